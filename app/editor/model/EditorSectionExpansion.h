#pragma once

#include <set>

#include <QObject>
#include <QString>

namespace ovelmere {

// Which inspector sections of one editor window are open; starts with none, never stored.
class EditorSectionExpansion : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::set<QString>& expandedKeys() const { return m_expandedKeys; }
    bool isExpanded(const QString& key) const { return m_expandedKeys.contains(key); }
    // Notifies only when the set changes.
    void setExpandedKeys(std::set<QString> keys);
    void setExpanded(bool expanded, const QString& key);

signals:
    void expandedKeysChanged();

private:
    std::set<QString> m_expandedKeys{};
};

}  // namespace ovelmere

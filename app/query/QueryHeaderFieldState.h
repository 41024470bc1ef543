#pragma once

#include <QObject>
#include <QString>

namespace ovelmere {

// The state of one tab's Description Search field: the text shown and whether the user has
// typed since the field was last synchronised with the query. Each setter notifies only when
// the value changes. Main thread.
class QueryHeaderFieldState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& draft() const { return m_draft; }
    bool isDirty() const { return m_isDirty; }
    // The compact step's Description Search popover is open.
    bool compactPopoverShown() const { return m_compactPopoverShown; }
    void setCompactPopoverShown(bool shown);

    void setDraft(const QString& draft);
    void setDirty(bool dirty);

    // After an apply: with `applied`, a field the user is not typing in shows the query's words;
    // without, the field always shows them and is no longer dirty.
    void synchronize(bool applied, const QString& descriptionWords);

signals:
    void draftChanged(const QString& draft);
    void compactPopoverShownChanged(bool shown);

private:
    QString m_draft{};
    bool m_isDirty = false;
    bool m_compactPopoverShown = false;
};

}  // namespace ovelmere

#pragma once

#include <cstdint>

#include <QObject>

namespace ovelmere {

// Marks that the watch choices changed, so that open menus read them again. Main thread.
class FolderWatchChoiceRevision : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int64_t value() const { return m_value; }
    void advance()
    {
        ++m_value;
        emit changed(m_value);
    }

signals:
    void changed(int64_t value);

private:
    int64_t m_value = 0;
};

}  // namespace ovelmere

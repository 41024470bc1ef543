#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/backup/SetAsideCopies.h"

class QPushButton;

namespace ovelmere {

// "Set aside <date> · 1.2 GB", "Left over from an interrupted restore".
QString setAsideDetailText(const SetAsideCopy& copy, std::optional<int64_t> sizeBytes);

// One folder a restore set aside: its name, what it is, its size once measured, and "Delete…".
class SetAsideCopyRow : public QWidget {
    Q_OBJECT
public:
    SetAsideCopyRow(SetAsideCopy copy, std::optional<int64_t> sizeBytes, bool deleteDisabled,
                    std::function<void()> onDelete, QWidget* parent = nullptr);

    QPushButton* deleteButton() const { return m_delete; }
    // Whether this row shows `copy` with `sizeBytes`, so it can stay as it is.
    bool shows(const SetAsideCopy& copy, std::optional<int64_t> sizeBytes) const;

private:
    SetAsideCopy m_copy;
    std::optional<int64_t> m_sizeBytes;
    QPushButton* m_delete = nullptr;
};

}  // namespace ovelmere

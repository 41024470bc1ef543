#pragma once

#include <functional>

#include "app/operationlog/strip/CancellableProgressItem.h"

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

// A running copy, with Cancel: the container cancels the copy task when there is one. Main thread.
class CopyProgressStatus : public CancellableProgressItem {
    Q_OBJECT
public:
    CopyProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const CopyProgressState& copy);

private:
    std::function<void()> m_onCancel;
    CopyProgressState m_state;
};

}  // namespace ovelmere

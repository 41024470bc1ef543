/*
 * Shows a running copy as a file count, a bar and a Cancel button. Each new state is stored before
 * it is drawn, so a click on Cancel is judged by the latest state received.
 */
#include "app/operationlog/strip/CopyProgressStatus.h"

#include <QLabel>
#include <QPushButton>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

CopyProgressStatus::CopyProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent)
    : CancellableProgressItem(QStringLiteral("Copying"), QStringLiteral("Copy progress"), false, textScale, parent)
    , m_onCancel(std::move(onCancel))
{
    connect(cancelButton(), &QPushButton::clicked, this, [this] {
        // Without a running task there is nothing to cancel.
        if (m_state.hasRunningTask && m_onCancel)
            m_onCancel();
    });
}

void CopyProgressStatus::setState(const CopyProgressState& copy)
{
    m_state = copy;
    // With a total of 0 the fraction is 0 rather than a division by zero; 30 of 120 files gives
    // 0.25.
    showProgress(QStringLiteral("Copying… ") + QString::fromStdString(formattedCount(copy.processedFiles)) +
                     QStringLiteral(" of ") + QString::fromStdString(formattedCount(copy.totalFiles)),
                 copy.totalFiles >= 1 ? double(copy.processedFiles) / double(copy.totalFiles) : 0);
}

}  // namespace ovelmere

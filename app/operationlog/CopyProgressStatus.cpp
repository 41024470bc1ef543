/*
 * Shows a running copy as a bar, a line of text and a Cancel button. setState redraws both and
 * also keeps the state, because the click handler consults it later to decide whether the callback
 * may run.
 */
#include "app/operationlog/CopyProgressStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/infrastructure/ChosenItemNotices.h"
#include "app/operationlog/EstimatedProgressStatus.h"
#include "app/operationlog/StripItemStyle.h"

namespace ovelmere {

CopyProgressStatus::CopyProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , m_onCancel(std::move(onCancel))
{
    setAccessibleName(QStringLiteral("Copying"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), false, this);
    m_bar->setAccessibleName(QStringLiteral("Copy progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_cancel = makeBorderlessButton(QStringLiteral("Cancel"), textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_cancel);
    // Captures this rather than the state, so a click is judged by the state of the latest
    // setState call, not by the one at construction.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Without a running task there is nothing to cancel.
        if (m_state.hasRunningTask && m_onCancel)
            m_onCancel();
    });
}

void CopyProgressStatus::setState(const CopyProgressState& copy)
{
    // Kept for the Cancel handler; without it a click would be judged by an outdated
    // hasRunningTask.
    m_state = copy;
    m_text->setText(QStringLiteral("Copying… ") + QString::fromStdString(formattedCount(copy.processedFiles))
                    + QStringLiteral(" of ") + QString::fromStdString(formattedCount(copy.totalFiles)));
    m_text->setAccessibleName(m_text->text());
    // A total of 0 gives an empty bar instead of a division by zero.
    setProgressFraction(*m_bar, copy.totalFiles >= 1 ? double(copy.processedFiles) / double(copy.totalFiles) : 0);
}

}  // namespace ovelmere

/*
 * Shows a running backup or restore as one row of the strip. Each setState picks one of two looks:
 * with a known fraction the real bar and title show and the estimate is deleted, otherwise both
 * hide and an EstimatedProgressStatus carrying the title takes their place. The estimate survives
 * repeated states of the same run and step, so updates do not reset it.
 */
#include "app/operationlog/strip/BackupRestoreStatus.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

std::string backupRestoreTitle(const BackupRestoreState& service)
{
    // The service's own text wins; the fixed titles stand in only while it is empty.
    if (!service.statusText.empty())
        return service.statusText;
    return service.isBackingUp ? "Backing up…" : "Restoring…";
}

BackupRestoreStatus::BackupRestoreStatus(double textScale, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , m_textScale(textScale)
{
    setAccessibleName(QStringLiteral("Backup and restore"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_bar->setAccessibleName(QStringLiteral("Backup progress"));
    m_title = makeCalloutLabel(textScale, this);
    m_cancel = makeBorderlessButton(QStringLiteral("Cancel"), textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_title);
    layout->addStretch(0);
    layout->addWidget(m_cancel);
    // The click reads the state left by the latest setState, not the one at construction.
    connect(m_cancel, &QPushButton::clicked, this, [this, onCancel = std::move(onCancel)] {
        // Only a backup that carries a cancel flag can be asked to stop.
        if (m_state.hasCancellation && onCancel)
            onCancel();
    });
}

void BackupRestoreStatus::setTextScale(double textScale)
{
    m_textScale = textScale;  // for the estimate of a later step
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_title, m_cancel});
    // An estimate exists only while the fraction is unknown; the QPointer reads null otherwise.
    if (m_estimate) {
        m_estimate->layout()->setSpacing(scaled(12, textScale));
        m_estimate->bar()->setFixedWidth(scaled(180, textScale));
        m_estimate->setFont(scaledFont(TextStyle::callout, textScale));
    }
}

void BackupRestoreStatus::setState(const BackupRestoreState& service)
{
    m_state = service;
    const std::string title = backupRestoreTitle(service);
    const bool known = service.progressFraction.has_value();
    m_bar->setVisible(known);
    m_title->setVisible(known);
    if (known) {
        setProgressFraction(*m_bar, *service.progressFraction);
        m_title->setText(QString::fromStdString(title));
        m_title->setAccessibleName(m_title->text());
        // Deleting null is harmless, and the QPointer clears itself, so a later unknown fraction
        // builds a fresh estimate.
        delete m_estimate;
        m_estimateIdentity.clear();
    } else {
        // A new backup or restore, or a new step, restarts the estimate from zero.
        const std::string identity = std::to_string(service.busyEpoch) + ":" + title;
        // Epoch 4 with "Restoring…" gives "4:Restoring…". The same text under epoch 5 differs, so
        // a second restore does not inherit the first one's elapsed time.
        if (!m_estimate || identity != m_estimateIdentity) {
            delete m_estimate;
            auto* estimate = new EstimatedProgressStatus(QString::fromStdString(title) + QStringLiteral(" (estimated)"),
                                                         60.0, Qt::Horizontal, scaled(180, m_textScale),
                                                         scaled(12, m_textScale), QDateTime::currentDateTimeUtc(), this);
            estimate->setFont(scaledFont(TextStyle::callout, m_textScale));  // its label, in the strip's text style
            // Index 0 puts it ahead of the hidden bar and title, where the bar would stand.
            static_cast<QHBoxLayout*>(layout())->insertWidget(0, estimate);
            estimate->show();
            m_estimate = estimate;
            m_estimateIdentity = identity;
        }
    }
    // A restore offers no Cancel.
    m_cancel->setVisible(service.isBackingUp);
}

}  // namespace ovelmere

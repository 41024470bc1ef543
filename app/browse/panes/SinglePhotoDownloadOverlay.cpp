/*
 * Shows a dark pill with a label, an estimated progress bar and a Cancel button while one photo is
 * downloaded or loaded. Both kinds of work go through present, which restarts the progress only
 * when the identity changes. The pill starts hidden, and giving it a download or a loading to
 * present does not make it visible.
 */
#include "app/browse/panes/SinglePhotoDownloadOverlay.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/cloud/SinglePhotoDownload.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

namespace ovelmere {

SinglePhotoDownloadOverlay::SinglePhotoDownloadOverlay(double textScale, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("singlePhotoDownloadOverlay"));
    // The selector matches the object name set above, which keeps the background and rounding off
    // the child widgets; the two names must change together.
    setStyleSheet(QStringLiteral("#singlePhotoDownloadOverlay { background: rgba(0,0,0,140); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    m_status = new EstimatedProgressStatus(QString(), 2, Qt::Vertical, 200, 8, QDateTime::currentDateTimeUtc(), this);
    for (QLabel* text : m_status->findChildren<QLabel*>()) {
        text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,242);"));
        text->setAlignment(Qt::AlignCenter);
    }
    m_status->bar()->setAccessibleName(QStringLiteral("Download progress"));
    layout->addWidget(m_status, 0, Qt::AlignCenter);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &SinglePhotoDownloadOverlay::cancelClicked);
    layout->addWidget(m_cancel, 0, Qt::AlignCenter);
    // Sets fonts on the status labels and the button, so both must exist by now.
    setTextScale(textScale);
    hide();
}

void SinglePhotoDownloadOverlay::setTextScale(double textScale)
{
    for (QLabel* text : m_status->findChildren<QLabel*>())
        text->setFont(scaledFont(TextStyle::caption2, textScale));
    m_cancel->setFont(scaledFont(TextStyle::caption2, textScale));
    adjustSize();
}

void SinglePhotoDownloadOverlay::showDownload(const QString& identity, std::optional<int64_t> byteCount,
                                              bool cancellable)
{
    present(QStringLiteral("download:") + identity, singlePhotoDownloadPillLabel(byteCount),
            singlePhotoDownloadEstimateSeconds(byteCount));
    // An earlier showLoading may have hidden the button. A download that cannot be cancelled keeps
    // it in view but disabled.
    m_cancel->setVisible(true);
    m_cancel->setEnabled(cancellable);
}

void SinglePhotoDownloadOverlay::showLoading(const QString& filePath, std::optional<int64_t> byteCount)
{
    // The prefix sets this apart from a download with the same identity text, so going from
    // downloading to loading restarts the progress.
    present(QStringLiteral("loading:") + filePath, singlePhotoLoadingLabel(byteCount),
            singlePhotoLoadingEstimateSeconds(byteCount));
    m_cancel->setVisible(false);
}

QString SinglePhotoDownloadOverlay::labelText() const
{
    return m_status->labelText();
}

void SinglePhotoDownloadOverlay::present(const QString& identity, const QString& label, double estimatedSeconds)
{
    m_status->setLabel(label);
    // Repeated calls for the same work renew the label but let the progress run on; their new
    // estimate is not used.
    if (identity != m_identity) {
        m_identity = identity;
        m_status->restart(estimatedSeconds);
    }
    setAccessibleName(label);
    adjustSize();
}

}  // namespace ovelmere

/*
 * Builds the pruning block once and redraws it from the prune service whenever that reports a
 * change. The buttons only pass the click on to the service; its answer comes back through
 * stateChanged into showState, which reads every shown value afresh. Showing the block while
 * nothing runs first drops the summary of the last run.
 */
#include "app/settings/ThumbnailCachePruneSection.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/launch/DialogButtonStyles.h"
#include "app/settings/SettingsControls.h"
#include "app/thumbnails/prune/ThumbnailCachePruneService.h"

namespace ovelmere {

ThumbnailCachePruneSection::ThumbnailCachePruneSection(ThumbnailCachePruneService& service, QWidget* parent)
    : QWidget(parent)
    , m_service(service)
{
    setAccessibleName(QStringLiteral("Thumbnail Cache"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    column->addWidget(headingLabel(QStringLiteral("Thumbnail Cache"), this));
    column->addWidget(captionLabel(
        QStringLiteral("Ovelmere keeps one small cached image for every photo and video in your catalog. If a photo "
                       "leaves your catalog its cached image can be left behind. Pruning finds those and deletes them; "
                       "your photos, videos, and catalog are never touched."),
        this));
    m_prune = new QPushButton(QStringLiteral("Prune Thumbnail Cache\u2026"), this);
    m_prune->setAccessibleName(m_prune->text());
    m_prune->setToolTip(QStringLiteral("Find cached thumbnails that no longer belong to any photo or video in your "
                                       "catalog, and offer to delete them"));
    m_prune->setDefault(true);
    applyPrimaryDialogButtonStyle(*m_prune);
    column->addWidget(m_prune, 0, Qt::AlignLeft);
    m_progress = new QProgressBar(this);
    // A thousand steps let the bar move by a tenth of a percent; showState scales the service's
    // fraction to this range, so the two numbers must change together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Pruning progress"));
    QPalette tint = m_progress->palette();
    tint.setColor(QPalette::Highlight, QColor::fromRgbF(0.5f, 0.82f, 0.5f));
    m_progress->setPalette(tint);
    column->addWidget(m_progress);
    m_status = captionLabel(QString(), this);
    column->addWidget(m_status);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setAccessibleName(QStringLiteral("Stop pruning"));
    applyCancelDialogButtonStyle(*m_stop);
    column->addWidget(m_stop, 0, Qt::AlignLeft);
    m_summary = captionLabel(QString(), this);
    column->addWidget(m_summary);

    // The button handlers capture the service pointer, while `this` as the context object ends the
    // connections with the section.
    ThumbnailCachePruneService* pruning = &service;
    connect(m_prune, &QPushButton::clicked, this, [pruning] {
        pruning->prune(&ThumbnailCachePruneService::confirmWithAlert, &ThumbnailCachePruneService::showAlert);
    });
    connect(m_stop, &QPushButton::clicked, this, [pruning] { pruning->requestStop(); });
    connect(&service, &ThumbnailCachePruneService::stateChanged, this, &ThumbnailCachePruneSection::showState);
    // A run may already be under way when the section is built, so the first state is read without
    // waiting for a signal.
    showState();
}

void ThumbnailCachePruneSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A result stays while the user watches the run end, and is gone the next time.
    if (!m_service.isRunning())
        m_service.clearLastSummary();
    // Redraws in both cases, whether or not a summary was cleared.
    showState();
}

void ThumbnailCachePruneSection::showState()
{
    const bool running = m_service.isRunning();
    m_prune->setEnabled(!running);
    m_progress->setVisible(running);
    // Clamped before scaling, so a fraction outside 0 to 1 stays on the bar: 0.4567 gives 456,
    // since the cast cuts off the rest, and 1.2 gives 1000.
    m_progress->setValue(static_cast<int>(std::clamp(m_service.fraction(), 0.0, 1.0) * 1000));
    m_status->setVisible(running);
    m_status->setText(QString::fromStdString(m_service.statusText()));
    m_status->setAccessibleName(m_status->text());
    m_stop->setVisible(running);
    // Every phase but deleting takes the second text, also when nothing runs and the button is
    // hidden.
    m_stop->setToolTip(m_service.phase() == ThumbnailCachePruneService::Phase::deleting
                           ? QStringLiteral("Stop deleting \u2014 thumbnails already removed stay removed")
                           : QStringLiteral("Stop checking the thumbnail cache \u2014 nothing has been deleted"));
    const std::optional<std::string>& summary = m_service.lastSummary();
    // An older summary the service still holds stays hidden during a run, so it cannot be taken
    // for the current result.
    m_summary->setVisible(!running && summary.has_value());
    m_summary->setText(summary ? QString::fromStdString(*summary) : QString());
    m_summary->setAccessibleName(m_summary->text());
}

}  // namespace ovelmere

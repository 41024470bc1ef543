#include "app/main/gallery/GalleryExportStrips.h"

#include <limits>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/cloud/CopyCloudGate.h"
#include "app/export/CopyService.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ZipExportService.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/infrastructure/files/FileByteCount.h"
#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/logviewer/FileManagerReveal.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

namespace {

using Engine = CopySelectionResolver::SummaryEngine;

QString fmt(int64_t count)
{
    return QString::fromStdString(formattedCount(count));
}

CopyProgressState progressOf(bool running, int64_t total, int64_t processed)
{
    return {.totalFiles = total, .processedFiles = processed, .hasRunningTask = running};
}

QString byteText(int64_t bytes)
{
    return QString::fromStdString(fileByteCountText(bytes));
}

// "Downloading… P of T", with the bytes when their total is known.
QString copyDownloadText(const CopyCloudGate& gate)
{
    QString text = QStringLiteral("Downloading\u2026 ") + fmt(gate.processedCount()) + QStringLiteral(" of ") +
                   fmt(gate.totalCount());
    if (gate.bytesTotal() >= 0 && gate.bytesTotal() < std::numeric_limits<int64_t>::max())
        text += QStringLiteral("  (") + byteText(gate.bytesDone()) + QStringLiteral(" of ") +
                byteText(gate.bytesTotal()) + QStringLiteral(")");
    return text;
}

template <typename Result>
std::optional<QUuid> identityOf(const std::optional<Result>& result)
{
    return result ? std::optional(result->id) : std::nullopt;
}

ExportTermination termination(bool completed)
{
    return completed ? ExportTermination::completed : ExportTermination::cancelled;
}

}  // namespace

GalleryExportStrips::GalleryExportStrips(GalleryBottomStrips& strips, CopyService& copy, ZipExportService& zip,
                                         ResizedExportService& resized, double textScale, QObject* parent)
    : QObject(parent)
    , m_copy(copy)
    , m_zip(zip)
    , m_resized(resized)
{
    m_endStates = new GalleryExportEndStates(
        {.takeSkippedRawOnly =
             [this](GalleryExportEndStates::Kind kind, const std::string& destination) {
                 return m_skipNotes.take(kind == GalleryExportEndStates::Kind::copy ? Engine::copy : Engine::zip,
                                         destination)
                     .value_or(0);
             },
         .reveal = [](const std::string& path) { revealInFileManager({path}); }},
        this);
    m_preparing = new GalleryLongJobStrip(textScale);
    m_preparing->setContent({.bar = LongJobStripContent::Bar::busy, .text = QStringLiteral("Preparing copy\u2026")});
    m_downloading = new GalleryLongJobStrip(textScale);
    m_copying = new GalleryLongJobStrip(textScale);
    m_zipping = new GalleryLongJobStrip(textScale);
    m_exporting = new GalleryLongJobStrip(textScale);
    connect(m_downloading, &GalleryLongJobStrip::buttonClicked, this, [this] {
        if (m_copyGate)
            m_copyGate->requestCancel();
    });
    connect(m_copying, &GalleryLongJobStrip::buttonClicked, this, [this] { m_copy.cancel(); });
    connect(m_zipping, &GalleryLongJobStrip::buttonClicked, this, [this] { m_zip.cancel(); });
    connect(m_exporting, &GalleryLongJobStrip::buttonClicked, this, [this] { m_resized.cancel(); });

    m_resultLine = new QWidget;
    auto* layout = new QHBoxLayout(m_resultLine);
    layout->setContentsMargins(0, 0, 0, 0);
    m_resultIcon = new QLabel;
    m_resultText = makeCalloutLabel(textScale, m_resultLine);
    layout->addWidget(m_resultIcon);
    layout->addWidget(m_resultText, 1);
    // Follows an export's result line while nothing runs.
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the export results"), nullptr);
    m_dismiss->hide();
    strips.setJobRowEnd(m_dismiss);
    connect(m_dismiss, &QPushButton::clicked, m_endStates, &GalleryExportEndStates::dismissEndStates);
    for (QWidget* strip : {static_cast<QWidget*>(m_downloading), static_cast<QWidget*>(m_preparing), static_cast<QWidget*>(m_copying),
                           static_cast<QWidget*>(m_zipping), static_cast<QWidget*>(m_exporting), m_resultLine}) {
        strip->hide();
        strips.addJobStrip(strip);
    }

    // A run clears its service's result as it starts and publishes the new one before it ends.
    connect(&m_copy, &CopyService::stateChanged, this, [this] {
        followCopyResult();
        emit changed();
    });
    connect(&m_zip, &ZipExportService::stateChanged, this, [this] {
        followZipResult();
        emit changed();
    });
    connect(&m_resized, &ResizedExportService::stateChanged, this, [this] {
        followResizedResult();
        emit changed();
    });
    connect(&m_copy, &CopyService::runFinished, this, &GalleryExportStrips::followCopyResult);
    connect(&m_zip, &ZipExportService::runFinished, this, &GalleryExportStrips::followZipResult);
    connect(&m_resized, &ResizedExportService::runFinished, this, &GalleryExportStrips::followResizedResult);
    connect(m_endStates, &GalleryExportEndStates::changed, this, &GalleryExportStrips::changed);
}

void GalleryExportStrips::followCopyDownloads(CopyCloudGate& gate)
{
    m_copyGate = &gate;
    connect(&gate, &CopyCloudGate::changed, this, &GalleryExportStrips::changed);
    emit changed();
}

void GalleryExportStrips::noteSkippedRawOnly(const std::string& destination, int64_t count)
{
    m_skipNotes.enqueue(Engine::copy, destination, count, !m_copy.state().isCopying);
}

void GalleryExportStrips::noteZipSkippedRawOnly(const std::string& archive, int64_t count)
{
    m_skipNotes.enqueue(Engine::zip, archive, count, !m_zip.state().isZipping);
}

void GalleryExportStrips::followCopyResult()
{
    const std::optional<CopyResult>& last = m_copy.lastResult();
    const std::optional<QUuid> id = identityOf(last);
    if (id == m_copyResultID)
        return;
    m_copyResultID = id;
    if (!last) {
        m_copyResult.reset();
        m_endStates->copyResultDidChange(std::nullopt);
        return;
    }
    const CopyResult& result = *last;
    const bool completed = result.termination == CopyResult::Termination::completed;
    m_copyResult = CopyResultCounts{.id = result.id.toString().toStdString(),
                                    .termination = termination(completed),
                                    .copiedCount = result.copiedCount,
                                    .totalSlots = result.totalSlots,
                                    .failureCount = static_cast<int64_t>(result.failures.size()),
                                    .identicalAtDestinationSkipped = result.identicalAtDestinationSkipped,
                                    .sourceSkippedOnlineOnly = result.sourceSkippedOnlineOnly,
                                    .sourceSkippedDamaged = result.sourceSkippedDamaged,
                                    .sourceSkippedUnchecked = result.sourceSkippedUnchecked};
    m_endStates->copyResultDidChange(GalleryExportResult{.id = m_copyResult->id,
                                                         .completed = completed,
                                                         .doneCount = result.copiedCount,
                                                         .hasFailures = !result.failures.empty(),
                                                         .destination = result.destination.string()});
}

void GalleryExportStrips::followZipResult()
{
    const std::optional<ZipResult>& last = m_zip.lastResult();
    const std::optional<QUuid> id = identityOf(last);
    if (id == m_zipResultID)
        return;
    m_zipResultID = id;
    if (!last) {
        m_zipResult.reset();
        m_endStates->zipResultDidChange(std::nullopt);
        return;
    }
    const ZipResult& result = *last;
    const bool completed = result.termination == ZipResult::Termination::completed;
    m_zipResult = ZipResultCounts{.id = result.id.toString().toStdString(),
                                  .termination = termination(completed),
                                  .zippedCount = result.zippedCount,
                                  .totalSlots = result.totalSlots,
                                  .failureCount = static_cast<int64_t>(result.failures.size()),
                                  .finalizeError = result.finalizeError,
                                  .sourceSkippedOnlineOnly = result.sourceSkippedOnlineOnly,
                                  .sourceSkippedDamaged = result.sourceSkippedDamaged,
                                  .sourceSkippedUnchecked = result.sourceSkippedUnchecked};
    m_endStates->zipResultDidChange(GalleryExportResult{.id = m_zipResult->id,
                                                        .completed = completed,
                                                        .doneCount = result.zippedCount,
                                                        .hasFailures = !result.failures.empty(),
                                                        .destination = result.destinationZipURL.string(),
                                                        .finalizeFailed = result.finalizeError.has_value()});
}

void GalleryExportStrips::followResizedResult()
{
    const std::optional<ResizedExportResult>& last = m_resized.lastResult();
    const std::optional<QUuid> id = identityOf(last);
    if (id == m_resizedResultID)
        return;
    m_resizedResultID = id;
    if (!last) {
        m_resizedResult.reset();
        m_endStates->resizedResultDidChange(std::nullopt);
        return;
    }
    const ResizedExportResult& result = *last;
    const bool completed = result.termination == ResizedExportResult::Termination::completed;
    m_resizedResult = ResizedExportResultCounts{.termination = termination(completed),
                                                .exportedCount = result.exportedCount,
                                                .totalSlots = result.totalSlots,
                                                .failureCount = static_cast<int64_t>(result.failures.size()),
                                                .sourceSkippedOnlineOnly = result.sourceSkippedOnlineOnly,
                                                .sourceSkippedDamaged = result.sourceSkippedDamaged,
                                                .sourceSkippedUnchecked = result.sourceSkippedUnchecked};
    m_endStates->resizedResultDidChange(GalleryExportResult{.id = result.id.toString().toStdString(),
                                                            .completed = completed,
                                                            .doneCount = result.exportedCount,
                                                            .hasFailures = !result.failures.empty(),
                                                            .destination = result.destinationRoot.string()});
}

void GalleryExportStrips::fill(GalleryJobActivity& activity, GalleryJobStripInputs& inputs) const
{
    const CopyServiceState& copy = m_copy.state();
    activity.copyCloudDownloading = m_copyGate && m_copyGate->isMaterializingForCopy();
    inputs.materializingForCopy = activity.copyCloudDownloading;
    activity.copyPreparing = copy.isPreparing;
    activity.copying = copy.isCopying;
    activity.zipping = m_zip.state().isZipping;
    activity.resizedExporting = m_resized.state().isExporting;
    activity.copyResultShown = m_copyResult && m_endStates->copyEndStateVisible();
    activity.zipResultShown = m_zipResult && m_endStates->zipEndStateVisible();
    activity.resizedResultShown = m_resizedResult && m_endStates->resizedEndStateVisible();
    inputs.copyPreparingOrCopying = activity.copyPreparing || activity.copying;
    inputs.copyResultShown = activity.copyResultShown;
    inputs.zipping = activity.zipping;
    inputs.zipResultShown = activity.zipResultShown;
    inputs.resizedExporting = activity.resizedExporting;
    inputs.resizedResultShown = activity.resizedResultShown;
}

QString GalleryExportStrips::resultText(GalleryJobStrip strip) const
{
    if (strip == GalleryJobStrip::copyResult && m_copyResult)
        return copyResultLine(*m_copyResult, m_endStates->copySkippedRawOnly()).text;
    if (strip == GalleryJobStrip::zipResult && m_zipResult)
        return zipResultLine(*m_zipResult, m_endStates->zipSkippedRawOnly()).text;
    if (strip == GalleryJobStrip::resizedResult && m_resizedResult)
        return resizedExportResultLine(*m_resizedResult).text;
    return {};
}

void GalleryExportStrips::show(GalleryJobStrip shown, const GalleryJobActivity& activity)
{
    if (shown == GalleryJobStrip::copyCloudDownload && m_copyGate) {
        const int64_t total = m_copyGate->totalCount();
        m_downloading->setContent(
            {.bar = LongJobStripContent::Bar::fraction,
             .fraction = total >= 1 ? static_cast<double>(m_copyGate->processedCount()) / total : 0.0,
             .text = copyDownloadText(*m_copyGate),
             .buttonTitle = QStringLiteral("Cancel")});
    }
    if (shown == GalleryJobStrip::copying) {
        const CopyServiceState& copy = m_copy.state();
        const int64_t total = copy.totalFiles;
        m_copying->setContent({.bar = LongJobStripContent::Bar::fraction,
                               .fraction = total >= 1 ? static_cast<double>(copy.processedFiles) / total : 0.0,
                               .text = QStringLiteral("Copying\u2026 ") + fmt(copy.processedFiles) +
                                       QStringLiteral(" of ") + fmt(total),
                               .buttonTitle = QStringLiteral("Cancel")});
    }
    if (shown == GalleryJobStrip::zipping) {
        const ZipServiceState& zip = m_zip.state();
        m_zipping->setContent(exportStrip(progressOf(zip.isZipping, zip.totalFiles, zip.processedFiles), false));
    }
    if (shown == GalleryJobStrip::resizedExport) {
        const ResizedServiceState& resized = m_resized.state();
        m_exporting->setContent(
            exportStrip(progressOf(resized.isExporting, resized.totalFiles, resized.processedFiles), true));
    }
    const bool result = shown == GalleryJobStrip::copyResult || shown == GalleryJobStrip::zipResult ||
                        shown == GalleryJobStrip::resizedResult;
    if (result) {
        const GalleryResultLine line = shown == GalleryJobStrip::copyResult
                                           ? copyResultLine(*m_copyResult, m_endStates->copySkippedRawOnly())
                                       : shown == GalleryJobStrip::zipResult
                                           ? zipResultLine(*m_zipResult, m_endStates->zipSkippedRawOnly())
                                           : resizedExportResultLine(*m_resizedResult);
        m_resultIcon->setPixmap(QIcon::fromTheme(line.symbol).pixmap(16, 16));
        m_resultText->setText(line.text);
        m_resultLine->setAccessibleName(line.text);
    }
    m_downloading->setVisible(shown == GalleryJobStrip::copyCloudDownload);
    m_preparing->setVisible(shown == GalleryJobStrip::copyPreparing);
    m_copying->setVisible(shown == GalleryJobStrip::copying);
    m_zipping->setVisible(shown == GalleryJobStrip::zipping);
    m_exporting->setVisible(shown == GalleryJobStrip::resizedExport);
    m_resultLine->setVisible(result);
    // Only beside an export's line: a newer outcome shown over it is not what the button hides.
    m_dismiss->setVisible(result && showsExportDismissButton(activity));
}

}  // namespace ovelmere

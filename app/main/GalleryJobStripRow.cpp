/*
 * Builds one widget per kind of long-running job, hands each to the bottom strips hidden, and
 * after each published change leaves at most one of them visible. Every signal ends in follow(),
 * whether it comes from the status sources or from a service attached later through a setter.
 * There the snapshot becomes two sets of flags: m_inputs, which the bottom strips read through a
 * callback, and an activity from which the chooser picks one strip. Only the chosen strip is
 * filled; then visibility is set for all of them and the bottom strips are refreshed.
 */
#include "app/main/GalleryJobStripRow.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/backup/BackupRestoreService.h"
#include "app/browse/SinglePhotoDownloadStates.h"
#include "app/culling/FocusWorkSetFailureReport.h"
#include "app/gallery/GalleryResultLines.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/fileimport/FileImportCarryOnStatus.h"
#include "app/fileimport/RemovableStorageImportService.h"
#include "app/operationlog/SinglePhotoDownloadStatus.h"
#include "app/fileimport/MaterializeService.h"
#include "app/gallery/GalleryBottomStrips.h"
#include "app/main/GalleryExportStrips.h"
#include "app/gallery/GalleryLongJobStrips.h"
#include "app/operationlog/NegativeDetectionStripStatus.h"
#include "app/operationlog/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/ScanProgressStatus.h"
#include "app/operationlog/BackupRestoreStatus.h"
#include "app/operationlog/EstimatedProgressStatus.h"
#include "app/operationlog/SearchIndexStripStatus.h"
#include "app/operationlog/SimilarStackFileTypeSplitStripStatus.h"

namespace ovelmere {

namespace {

// A finished job's line: its symbol, its text and a Dismiss button.
struct NoticeLine {
    QWidget* widget = nullptr;
    QLabel* icon = nullptr;
    QLabel* text = nullptr;
};

// The line's widget is made without a parent, so the caller has to hand it to an owner; the labels
// and the button are its children and go with it. `context` bounds the life of the click
// connection, not of the widget.
NoticeLine noticeLine(double textScale, std::function<void()> onDismiss, QObject* context)
{
    NoticeLine line;
    line.widget = new QWidget;
    auto* row = new QHBoxLayout(line.widget);
    row->setContentsMargins(0, 0, 0, 0);
    line.icon = new QLabel(line.widget);
    line.text = new QLabel(line.widget);
    line.text->setWordWrap(true);
    // The scale multiplies the label's own font size, so a 10 point font at a scale of 1.2 becomes
    // 12 points.
    QFont font = line.text->font();
    font.setPointSizeF(font.pointSizeF() * textScale);
    line.text->setFont(font);
    auto* dismiss = new QPushButton(line.widget);
    dismiss->setFlat(true);
    // The style's close icon is the fallback for an icon theme that has no "window-close".
    dismiss->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                      dismiss->style()->standardIcon(QStyle::SP_DialogCloseButton)));
    // The button shows only an icon, so without this name a screen reader would have no text for
    // it.
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    // The callback moves into the connection. An empty one is tested first because calling an
    // empty std::function throws; the click then does nothing.
    QObject::connect(dismiss, &QPushButton::clicked, context, [clear = std::move(onDismiss)] {
        if (clear)
            clear();
    });
    row->addWidget(line.icon);
    // The stretch of 1 gives the text all the spare width, which keeps the button at the far edge
    // and lets long messages wrap.
    row->addWidget(line.text, 1);
    row->addWidget(dismiss);
    return line;
}

}  // namespace

GalleryJobStripRow::GalleryJobStripRow(GalleryBottomStrips& strips, ProcessingStatusSources& sources, Actions actions,
                                       double textScale, QObject* parent)
    : QObject(parent)
    , m_strips(strips)
    , m_sources(sources)
    , m_textScale(textScale)
{
    // `actions` is taken by value, so its callbacks can be moved out one by one. Each is used up
    // by its move and must not be read again further down.
    m_scan = new ScanProgressStatus(textScale, false, std::move(actions.pauseScan));
    m_thumbnails = new PhotosThumbnailBuildStatus(textScale, std::move(actions.pauseThumbnails));
    m_culling = new GalleryLongJobStrip(textScale);
    connect(m_culling, &GalleryLongJobStrip::buttonClicked, this, [stop = std::move(actions.stopCulling)] {
        if (stop)
            stop();
    });
    const NoticeLine cullingSummary = noticeLine(textScale, std::move(actions.dismissCullingSummary), this);
    m_cullingSummary = cullingSummary.widget;
    m_cullingSummaryIcon = cullingSummary.icon;
    m_cullingSummaryText = cullingSummary.text;
    const NoticeLine thumbnailNotice = noticeLine(textScale, std::move(actions.dismissThumbnailNotice), this);
    m_thumbnailNotice = thumbnailNotice.widget;
    m_thumbnailNoticeText = thumbnailNotice.text;
    // The warning symbol is set once here because this line tells only of failures. The culling
    // summary's symbol depends on the result, so follow() sets that one.
    thumbnailNotice.icon->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                                     m_thumbnailNotice->style()->standardIcon(QStyle::SP_MessageBoxWarning))
                                        .pixmap(16, 16));
    m_searchIndex = new SearchIndexStripStatus(textScale, std::move(actions.pauseSearchIndex));
    m_dismissSearchIndexFailure = std::move(actions.dismissSearchIndexFailure);
    // The slot stays in the row for good while the notice inside it is deleted and remade for each
    // message. The strips therefore hold a widget whose pointer and place never change.
    m_searchFailureSlot = new QWidget;
    auto* failureColumn = new QVBoxLayout(m_searchFailureSlot);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    m_dismissNegativeSummary = std::move(actions.dismissNegativeSummary);
    m_negativeSummarySlot = new QWidget;
    auto* summaryColumn = new QVBoxLayout(m_negativeSummarySlot);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    m_faceIndex = new GalleryLongJobStrip(textScale);
    connect(m_faceIndex, &GalleryLongJobStrip::buttonClicked, this, [stop = std::move(actions.stopFaceIndex)] {
        if (stop)
            stop();
    });
    m_negatives = new NegativeDetectionStripStatus(textScale, std::move(actions.stopNegativeDetection));
    m_stackSplit = new SimilarStackFileTypeSplitStripStatus(textScale);
    // The casts give the list a single element type; with mixed pointer types it could not be
    // deduced. Each strip is hidden before it is added, so none shows until follow() has chosen
    // it.
    for (QWidget* strip : {static_cast<QWidget*>(m_scan), static_cast<QWidget*>(m_thumbnails),
                           static_cast<QWidget*>(m_culling), m_cullingSummary, static_cast<QWidget*>(m_faceIndex),
                           static_cast<QWidget*>(m_negatives), static_cast<QWidget*>(m_stackSplit),
                           static_cast<QWidget*>(m_searchIndex), m_thumbnailNotice, m_searchFailureSlot,
                           m_negativeSummarySlot}) {
        strip->hide();
        m_strips.addJobStrip(strip);
    }
    // The callback returns a copy of m_inputs as it stands at the time of the call, so follow()
    // has to finish updating m_inputs before it asks the strips to refresh.
    m_strips.setJobStripInputs([this] { return m_inputs; });
    connect(&m_sources, &ProcessingStatusSources::changed, this, &GalleryJobStripRow::follow);
    // This first pass picks up jobs that were already running before the connection above existed;
    // otherwise they would stay unseen until the next change.
    follow();
}

namespace {

// A pass shows progress once it knows what it checks; one with nothing to check stays out of sight.
bool negativeDetectionShowsProgress(const ProcessingStatusSnapshot& snapshot)
{
    // A running pass with 0 candidates gives false and one with 1 candidate gives true. An absent
    // state gives false before anything is read from it.
    return snapshot.negatives && snapshot.negatives->isRunning && snapshot.negatives->totalCandidateCount > 0;
}

}  // namespace

// Each state in the snapshot may be absent, and the test in front of each read turns absence into
// false. Flags for backups, materializing, single-photo downloads and carried-on imports are not
// set here; follow() adds them from their services.
GalleryJobStripInputs GalleryJobStripRow::inputsOf(const ProcessingStatusSnapshot& snapshot)
{
    GalleryJobStripInputs inputs;
    inputs.isScanning = snapshot.folderScan && snapshot.folderScan->isScanning;
    inputs.thumbnailsBuilding = snapshot.thumbnails && snapshot.thumbnails->isBuilding;
    inputs.cacheBuilding = snapshot.thumbnailCache && snapshot.thumbnailCache->isBuilding;
    inputs.cullingAnalyzing = snapshot.culling && snapshot.culling->isAnalyzing;
    // A finished pass keeps its result line until it is dismissed or the next pass starts.
    inputs.cullingSummary = snapshot.culling && !snapshot.culling->isAnalyzing && snapshot.culling->lastSummary;
    inputs.faceIndexBuilding = snapshot.faces && snapshot.faces->isBuilding;
    inputs.negativeDetectionProgress = negativeDetectionShowsProgress(snapshot);
    inputs.stackSplitRunning = snapshot.stackSplit && snapshot.stackSplit->isRunning;
    // Unlike the summaries, this notice does not depend on the build having stopped. It can be
    // true together with thumbnailsBuilding, and the chooser then settles which strip shows. The
    // search index's failure notice works the same way.
    inputs.thumbnailsFailureNotice = snapshot.thumbnails && snapshot.thumbnails->lastFailureMessage;
    inputs.searchIndexBuilding = snapshot.search && snapshot.search->isBuilding;
    inputs.searchIndexFailureNotice = snapshot.search && snapshot.search->lastFailureNotice;
    // Progress needs a running pass and the summary a stopped one, so the two are never true
    // together. While a pass runs with 0 candidates both are false, and the previous summary is
    // gone as well.
    inputs.negativeDetectionSummary =
        snapshot.negatives && !snapshot.negatives->isRunning && snapshot.negatives->lastSummary;
    return inputs;
}

void GalleryJobStripRow::setCardImport(RemovableStorageImportService& service)
{
    // The local name hides the member function, hence the explicit this->follow() inside. The
    // plain pointer to the service is enough because Qt drops the connection when the service, its
    // sender, is destroyed.
    const auto follow = [this, card = &service] {
        m_scan->setCardImportCataloging(card->isCardImportCataloging());
        this->follow();
    };
    connect(&service, &RemovableStorageImportService::isCardImportCatalogingChanged, this, follow);
    // Runs once by hand so that a card import already cataloguing is taken over at once.
    follow();
}

// Derived from inputsOf() rather than from the snapshot itself, so that the rule and the priority
// table cannot disagree about whether a job is active. A new kind of job in the snapshot needs its
// condition there and a copy of the flag here.
GalleryJobActivity GalleryJobStripRow::activityOf(const ProcessingStatusSnapshot& snapshot)
{
    const GalleryJobStripInputs inputs = inputsOf(snapshot);
    GalleryJobActivity activity;
    activity.scanning = inputs.isScanning;
    activity.photosThumbnailsBuilding = inputs.thumbnailsBuilding;
    activity.thumbnailCacheBuilding = inputs.cacheBuilding;
    activity.culling = inputs.cullingAnalyzing;
    activity.cullingSummary = inputs.cullingSummary;
    activity.faceIndexBuilding = inputs.faceIndexBuilding;
    activity.negativeDetectionShowingProgress = inputs.negativeDetectionProgress;
    activity.stackSplitRunning = inputs.stackSplitRunning;
    activity.thumbnailFailureNotice = inputs.thumbnailsFailureNotice;
    activity.searchIndexBuilding = inputs.searchIndexBuilding;
    activity.searchIndexFailureNotice = inputs.searchIndexFailureNotice;
    activity.negativeDetectionSummary = inputs.negativeDetectionSummary;
    return activity;
}

void GalleryJobStripRow::setExportStrips(GalleryExportStrips* exports)
{
    m_exports = exports;
    connect(m_exports, &GalleryExportStrips::changed, this, &GalleryJobStripRow::follow);
    follow();
}

// To be called once: each call makes and adds another strip, and only the latest would still be
// updated. follow() reads the service through a plain pointer, so the service has to live as long
// as this row follows changes.
void GalleryJobStripRow::setBackup(BackupRestoreService& service)
{
    m_backupService = &service;
    // The QPointer becomes null when the service is destroyed, so a late click on Cancel does
    // nothing.
    m_backup = new BackupRestoreStatus(m_textScale, [service = QPointer(&service)] {
        if (service)
            service->cancelBackup();
    });
    m_backup->hide();
    m_strips.addJobStrip(m_backup);
    connect(&service, &BackupRestoreService::stateChanged, this, &GalleryJobStripRow::follow);
    follow();
}

// Like setBackup(), this adds a new strip on each call and is meant for one call with a real
// service. The strip is a general one, so its button gets its meaning only from the connection
// made here.
void GalleryJobStripRow::setMaterialize(MaterializeService* service)
{
    m_materializeService = service;
    m_materialize = new GalleryLongJobStrip(m_textScale);
    m_materialize->hide();
    m_strips.addJobStrip(m_materialize);
    connect(m_materialize, &GalleryLongJobStrip::buttonClicked, this, [service = QPointer(service)] {
        if (service)
            service->requestCancel();
    });
    connect(service, &MaterializeService::stateChanged, this, &GalleryJobStripRow::follow);
    follow();
}

void GalleryJobStripRow::setSinglePhotoDownloads(SinglePhotoDownloadTracker& tracker)
{
    m_singlePhotoDownloads = &tracker;
    // The strip names a download by its position in the list. The captured tracker is a reference,
    // so it has to outlive the strip's clicks.
    m_singlePhotoStatus = new SinglePhotoDownloadStatus(
        m_textScale, [&tracker](size_t index) { cancelListedSinglePhotoDownload(tracker, index); });
    m_singlePhotoStatus->hide();
    m_strips.addJobStrip(m_singlePhotoStatus);
    connect(&tracker, &SinglePhotoDownloadTracker::downloadsChanged, this, &GalleryJobStripRow::follow);
    follow();
}

// State and display come apart here: `status` decides whether and how urgently the line shows,
// while `line` is a ready-made widget that this class only adds, shows and hides.
void GalleryJobStripRow::setFileImportStatus(FileImportCarryOnStatus* status, QWidget* line)
{
    m_carryOn = status;
    m_carryOnLine = line;
    m_carryOnLine->hide();
    m_strips.addJobStrip(m_carryOnLine);
    connect(status, &FileImportCarryOnStatus::changed, this, &GalleryJobStripRow::follow);
    follow();
}

// The order matters: collect the flags, let the export strips add theirs, choose, fill the chosen
// strip, set visibility, refresh. The unguarded reads of optional states after the choice rely on
// the chooser returning a strip only if its flag is set. For example, the scan strip reads
// folderScan, and `scanning` is true only when folderScan is present.
void GalleryJobStripRow::follow()
{
    const ProcessingStatusSnapshot& snapshot = m_sources.snapshot();
    // Both structs are made afresh on each pass, so no flag survives from the last one. Anything
    // taken from a service has to be added after these two lines and before the choice, and to
    // both structs where both have a field for it.
    m_inputs = inputsOf(snapshot);
    GalleryJobActivity activity = activityOf(snapshot);
    if (m_backupService) {
        activity.backingUp = m_backupService->isBackingUp();
        activity.restoring = m_backupService->isRestoring();
        m_inputs.isBackingUp = activity.backingUp;
        m_inputs.isRestoring = activity.restoring;
    }
    const bool materializing = m_materializeService && m_materializeService->isMaterializing();
    m_inputs.materializeServiceMaterializing = materializing;
    activity.materializing = materializing;
    if (m_singlePhotoDownloads) {
        activity.singlePhotoDownload = !m_singlePhotoDownloads->downloads().empty();
        m_inputs.hasSinglePhotoDownloads = activity.singlePhotoDownload;
    }
    if (m_carryOn) {
        const std::optional<FileImportWaitingItem> item = m_carryOn->shownItem();
        activity.carryOnShownLine = m_carryOn->shownMessage().has_value();
        // Attention means that a person can act: either a passing notice that answers a click or a
        // waiting item that needs someone. An item with needsPerson false and no such notice still
        // gets its line, but not the urgent place.
        activity.carryOnAttention = (m_carryOn->transientNotice() && m_carryOn->noticeAnswersClick()) ||
                                    (item && item->needsPerson);
        m_inputs.fileImportCarryOnLine = activity.carryOnShownLine;
    }
    // The export strips must add their flags before the choice, which could not pick them
    // otherwise, and are told the result after it so that they can show or hide their own widgets.
    if (m_exports)
        m_exports->fill(activity, m_inputs);
    m_shown = chooseGalleryJobStrip(activity);
    if (m_exports)
        m_exports->show(m_shown);
    // Without a carried-on import status, a default state stands in, and the strip describes the
    // scan alone.
    if (m_shown == GalleryJobStrip::scan)
        m_scan->setState(*snapshot.folderScan, m_carryOn ? m_carryOn->stripState() : FileImportCarryOnState{});
    if (m_shown == GalleryJobStrip::photosThumbnailBuild)
        m_thumbnails->setState(*snapshot.thumbnails);
    if (m_shown == GalleryJobStrip::culling)
        m_culling->setContent(intelligentCullingStrip(*snapshot.culling));
    if (m_shown == GalleryJobStrip::cullingSummary) {
        // Safe to read because the cullingSummary flag is true only when lastSummary is present
        // and no analysis runs.
        const CullingSummary& summary = *snapshot.culling->lastSummary;
        const QString stage =
            QString::fromStdString(FocusWorkSetFailureReport::focusAnalysisFailureText(summary.failureStage));
        const GalleryResultLine line = cullingSummaryLine(summary, snapshot.culling->totalCandidateCount, stage);
        m_cullingSummaryIcon->setPixmap(QIcon::fromTheme(line.symbol).pixmap(16, 16));
        m_cullingSummaryText->setText(line.text);
        // The accessible name repeats the whole line, so assistive tools get the result from the
        // strip itself and not only from its label.
        m_cullingSummary->setAccessibleName(line.text);
    }
    if (m_shown == GalleryJobStrip::faceIndex)
        m_faceIndex->setContent(faceIndexStrip(*snapshot.faces, snapshot.faces->embeddedFaces));
    if (m_shown == GalleryJobStrip::negativeDetection)
        m_negatives->setState(*snapshot.negatives);
    if (m_shown == GalleryJobStrip::stackSplit)
        m_stackSplit->setState(*snapshot.stackSplit);
    if (m_shown == GalleryJobStrip::searchIndex)
        m_searchIndex->setState(*snapshot.search);
    if (m_shown == GalleryJobStrip::thumbnailFailureNotice) {
        const QString message = QString::fromStdString(*snapshot.thumbnails->lastFailureMessage);
        m_thumbnailNoticeText->setText(message);
        m_thumbnailNotice->setAccessibleName(message);
    }
    // When another strip is chosen the argument is empty, which deletes the notice; it is made
    // again if its turn comes back. The state is read only in the branch where this strip was
    // chosen. The negative summary below follows the same pattern.
    showSearchFailure(m_shown == GalleryJobStrip::searchIndexFailure ? snapshot.search->lastFailureNotice
                                                                      : std::nullopt);
    showNegativeSummary(m_shown == GalleryJobStrip::negativeDetectionSummary ? snapshot.negatives->lastSummary
                                                                              : std::nullopt);
    if (m_backup) {
        // The backup's figures come straight from the service, since the snapshot does not carry
        // them. They are read only while this strip is the one on show.
        if (m_shown == GalleryJobStrip::backupRestore)
            m_backup->setState({.isBackingUp = m_backupService->isBackingUp(),
                                .isRestoring = m_backupService->isRestoring(),
                                .statusText = m_backupService->statusText(),
                                .progressFraction = m_backupService->progressFraction(),
                                .busyEpoch = m_backupService->busyEpoch(),
                                .hasCancellation = m_backupService->hasCancellation()});
        m_backup->setVisible(m_shown == GalleryJobStrip::backupRestore);
    }
    if (m_materialize) {
        if (m_shown == GalleryJobStrip::materialize)
            m_materialize->setContent(materializeStrip({.processedCount = m_materializeService->processedCount(),
                                                        .totalCount = m_materializeService->totalCount()},
                                                       false));
        m_materialize->setVisible(m_shown == GalleryJobStrip::materialize);
    }
    if (m_singlePhotoStatus) {
        if (m_shown == GalleryJobStrip::singlePhotoDownload)
            m_singlePhotoStatus->setState(singlePhotoDownloadStates(*m_singlePhotoDownloads));
        m_singlePhotoStatus->setVisible(m_shown == GalleryJobStrip::singlePhotoDownload);
    }
    // Every strip is set on each pass, so the one shown before needs no special handling. Going
    // from a scan to culling, this hides m_scan and shows m_culling. Contents were set above, so a
    // strip does not appear with its old text.
    m_scan->setVisible(m_shown == GalleryJobStrip::scan);
    m_thumbnails->setVisible(m_shown == GalleryJobStrip::photosThumbnailBuild);
    m_culling->setVisible(m_shown == GalleryJobStrip::culling);
    m_cullingSummary->setVisible(m_shown == GalleryJobStrip::cullingSummary);
    m_faceIndex->setVisible(m_shown == GalleryJobStrip::faceIndex);
    m_negatives->setVisible(m_shown == GalleryJobStrip::negativeDetection);
    m_stackSplit->setVisible(m_shown == GalleryJobStrip::stackSplit);
    m_searchIndex->setVisible(m_shown == GalleryJobStrip::searchIndex);
    m_thumbnailNotice->setVisible(m_shown == GalleryJobStrip::thumbnailFailureNotice);
    m_searchFailureSlot->setVisible(m_shown == GalleryJobStrip::searchIndexFailure);
    m_negativeSummarySlot->setVisible(m_shown == GalleryJobStrip::negativeDetectionSummary);
    // One widget serves two places in the priority table, the urgent one and the late one, so
    // either choice shows it.
    if (m_carryOnLine)
        m_carryOnLine->setVisible(m_shown == GalleryJobStrip::fileImportAttention ||
                                  m_shown == GalleryJobStrip::fileImportCarryOn);
    // Comes last because the strips' callback reads m_inputs, and by now both the inputs and the
    // visibility are settled.
    m_strips.refresh();
}

void GalleryJobStripRow::showSearchFailure(const std::optional<std::string>& message)
{
    // follow() runs on every change of any job, so an unchanged message keeps its widget instead
    // of rebuilding it each time. Two empty values also count as equal.
    if (message == m_shownSearchFailure)
        return;
    m_shownSearchFailure = message;
    // Deleting a null pointer is harmless on the first call, and a deleted widget leaves its
    // layout by itself. The pointer is cleared at once because the early return below would
    // otherwise leave it dangling.
    delete m_searchFailure;
    m_searchFailure = nullptr;
    if (!message)
        return;
    m_searchFailure = new SearchIndexFailureStatus(m_textScale, *message, [this] {
        if (m_dismissSearchIndexFailure)
            m_dismissSearchIndexFailure();
    });
    // Adding the widget to the slot's layout also makes the slot its parent, and so its owner.
    m_searchFailureSlot->layout()->addWidget(m_searchFailure);
}

void GalleryJobStripRow::showNegativeSummary(const std::optional<NegativeDetectionSummary>& summary)
{
    // Summaries are compared by value. Once a new pass starts, follow() passes an empty value and
    // the old widget goes, so a later pass that ends with the same figures still gets a new one.
    if (summary == m_shownNegativeSummary)
        return;
    m_shownNegativeSummary = summary;
    delete m_negativeSummary;
    m_negativeSummary = nullptr;
    if (!summary)
        return;
    m_negativeSummary = new NegativeDetectionSummaryStatus(m_textScale, *summary, [this] {
        if (m_dismissNegativeSummary)
            m_dismissNegativeSummary();
    });
    m_negativeSummarySlot->layout()->addWidget(m_negativeSummary);
}

}  // namespace ovelmere

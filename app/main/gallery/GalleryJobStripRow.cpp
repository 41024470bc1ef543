/*
 * Picks the one job strip to show for the current state and keeps that strip's content up to date.
 * The constructor builds the strips fed by the ProcessingStatusSources snapshot, and the set
 * methods attach further services one by one. The change signals connected here lead to follow(),
 * which rebuilds m_inputs and an activity record from scratch, asks chooseGalleryJobStrip for
 * m_shown, fills the matching strip and then updates visibility. GalleryBottomStrips holds the
 * strip widgets and reads m_inputs through a callback. Finished results compete for the same
 * place, ordered by the stamps that m_outcomes keeps.
 */
#include "app/main/gallery/GalleryJobStripRow.h"

#include <algorithm>
#include <map>
#include <string>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/backup/BackupRestoreService.h"
#include "app/browse/status/SinglePhotoDownloadStates.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/culling/FocusWorkSetFailureReport.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/gallery/panes/FolderSyncRollupProbe.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/gallery/panes/GalleryResultLines.h"
#include "app/main/gallery/GalleryExportStrips.h"
#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/operationlog/strip/BackupRestoreStatus.h"
#include "app/operationlog/strip/BuildProgressStatus.h"
#include "app/operationlog/strip/BuildSummaryStatus.h"
#include "app/operationlog/strip/CloudNoticeStatus.h"
#include "app/operationlog/strip/DownloadProgressStatus.h"
#include "app/operationlog/strip/ImportInterruptionStatus.h"
#include "app/operationlog/strip/NegativeDetectionStripStatus.h"
#include "app/operationlog/strip/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/strip/ScanProgressStatus.h"
#include "app/operationlog/strip/SearchIndexStripStatus.h"
#include "app/operationlog/strip/SimilarStackFileTypeSplitStripStatus.h"
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"

namespace ovelmere {

namespace {

// Invoking an empty std::function throws, so an action that was left unset is skipped here and its
// button simply does nothing.
void call(const std::function<void()>& action)
{
    if (action)
        action();
}

}  // namespace

// Actions comes in by value so that its callbacks can be moved into the strips and connections
// that use them. Strips for backup, cloud notices, materializing and the like are not built here,
// because their services arrive later through the set methods.
GalleryJobStripRow::GalleryJobStripRow(GalleryBottomStrips& strips, ProcessingStatusSources& sources, Actions actions,
                                       double textScale, QObject* parent)
    : QObject(parent)
    , m_strips(strips)
    , m_sources(sources)
    , m_textScale(textScale)
{
    m_scan = new ScanProgressStatus(textScale, false, std::move(actions.pauseScan));
    m_thumbnails = new PhotosThumbnailBuildStatus(textScale, std::move(actions.pauseThumbnails));
    m_culling = new GalleryLongJobStrip(textScale);
    // Passing this as the context object ends the connection when the row is destroyed, even if
    // the strip widget lives on.
    connect(m_culling, &GalleryLongJobStrip::buttonClicked, this, [stop = std::move(actions.stopCulling)] {
        if (stop)
            stop();
    });
    // The culling result has no strip class of its own, so its widget is assembled here from an
    // icon, a wrapping text and a dismiss button. follow() fills in the icon and text when the
    // result is chosen.
    m_cullingSummary = new QWidget;
    auto* summaryRow = new QHBoxLayout(m_cullingSummary);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    m_cullingSummaryIcon = new QLabel(m_cullingSummary);
    m_cullingSummaryText = new QLabel(m_cullingSummary);
    m_cullingSummaryText->setWordWrap(true);
    m_cullingSummaryText->setObjectName(QStringLiteral("cullingSummaryText"));
    // The unscaled size has to be recorded before the first setTextScale call, which multiplies
    // it. Reading it afterwards would make an already scaled size the base.
    m_cullingSummaryPoints = m_cullingSummaryText->font().pointSizeF();
    setTextScale(textScale);
    QPushButton* dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss"), m_cullingSummary);
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    connect(dismiss, &QPushButton::clicked, this, [clear = std::move(actions.dismissCullingSummary)] {
        if (clear)
            clear();
    });
    summaryRow->addWidget(m_cullingSummaryIcon);
    // The stretch of 1 gives the text the spare width, so a long result wraps there while the icon
    // and the button keep their own size.
    summaryRow->addWidget(m_cullingSummaryText, 1);
    summaryRow->addWidget(dismiss);
    m_faceIndex = new GalleryLongJobStrip(textScale);
    connect(m_faceIndex, &GalleryLongJobStrip::buttonClicked, this, [stop = std::move(actions.stopFaceIndex)] {
        if (stop)
            stop();
    });
    m_negatives = new NegativeDetectionStripStatus(textScale, std::move(actions.stopNegativeDetection));
    m_stackSplit = new SimilarStackFileTypeSplitStripStatus(textScale);
    // The library imports' strips carry no button.
    m_applePhotos = new GalleryLongJobStrip(textScale);
    m_applePhotos->setAccessibleName(QStringLiteral("Photos library import"));
    m_lightroom = new GalleryLongJobStrip(textScale);
    m_lightroom->setAccessibleName(QStringLiteral("Catalog import"));
    m_searchIndex = new SearchIndexStripStatus(textScale, std::move(actions.pauseSearchIndex));
    // The thumbnail builder's last notice: a warning symbol, its message and Dismiss.
    m_thumbnailFailure = new QWidget;
    auto* failureRow = new QHBoxLayout(m_thumbnailFailure);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(scaled(8, textScale));
    failureRow->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), m_thumbnailFailure));
    m_thumbnailFailureText = makeCalloutLabel(textScale, m_thumbnailFailure);
    m_thumbnailFailureText->setWordWrap(true);
    failureRow->addWidget(m_thumbnailFailureText, 1);
    QPushButton* dismissFailure =
        makeDismissButton(textScale, QStringLiteral("Dismiss the thumbnail notice"), m_thumbnailFailure);
    connect(dismissFailure, &QPushButton::clicked, this,
            [dismiss = std::move(actions.dismissThumbnailFailure)] { call(dismiss); });
    failureRow->addWidget(dismissFailure);
    // These slots are registered once and stay in place for good. followNotices swaps the status
    // widget inside them, so m_strips never has to learn of a replaced widget.
    m_searchFailureSlot = makeStripSlot();
    m_negativeSummarySlot = makeStripSlot();
    // This action and the two other slot dismissals are kept as members instead of being moved
    // into a widget, because their widgets are built anew whenever the notice changes and each new
    // one needs the action again.
    m_dismissSearchIndexFailure = std::move(actions.dismissSearchIndexFailure);
    m_dismissNegativeSummary = std::move(actions.dismissNegativeSummary);
    // The thumbnail cache: its build (Cancel asks first), the build plan's download of online-only
    // originals before it, and the last build's summary.
    m_cacheBuild = new BuildProgressStatus(
        textScale, [this, stop = std::move(actions.stopThumbnailCacheBuild)] { confirmStopCacheBuild(stop); });
    m_buildDownload = new DownloadProgressStatus(textScale, {});
    m_buildDownload->cancelButton()->hide();  // the build plan takes no request to stop its download
    m_buildSummarySlot = makeStripSlot();
    m_dismissBuildSummary = std::move(actions.dismissThumbnailBuildSummary);
    // No buttonClicked connection is made for this strip. follow() clears the button title
    // whenever it fills the strip, so there is no click to handle.
    m_applePhotosDownload = new GalleryLongJobStrip(textScale);
    // Each strip is hidden before it is handed over, since a widget hidden explicitly stays hidden
    // when its parent is shown. Otherwise a strip could appear without content before follow() has
    // chosen one. A new strip built in this constructor belongs in this list as well as in
    // follow().
    for (QWidget* strip : {static_cast<QWidget*>(m_scan), static_cast<QWidget*>(m_thumbnails),
                           static_cast<QWidget*>(m_culling), m_cullingSummary, static_cast<QWidget*>(m_faceIndex),
                           static_cast<QWidget*>(m_negatives), static_cast<QWidget*>(m_stackSplit),
                           static_cast<QWidget*>(m_applePhotos), static_cast<QWidget*>(m_lightroom),
                           static_cast<QWidget*>(m_searchIndex), m_thumbnailFailure, m_searchFailureSlot,
                           m_negativeSummarySlot, static_cast<QWidget*>(m_cacheBuild),
                           static_cast<QWidget*>(m_buildDownload), static_cast<QWidget*>(m_applePhotosDownload),
                           m_buildSummarySlot}) {
        strip->hide();
        m_strips.addJobStrip(strip);
    }
    // The callback returns a copy of m_inputs as it stands at the time of the call. It captures
    // this, so the row must exist for as long as m_strips may ask.
    m_strips.setJobStripInputs([this] { return m_inputs; });
    // The connection reports later changes only, so the direct call after it picks up work that
    // was already running when the row was built. The set methods end the same way.
    connect(&m_sources, &ProcessingStatusSources::changed, this, &GalleryJobStripRow::follow);
    follow();
}

namespace {

// A pass shows progress once it knows what it checks; one with nothing to check stays out of sight.
bool negativeDetectionShowsProgress(const ProcessingStatusSnapshot& snapshot)
{
    return snapshot.negatives && snapshot.negatives->isRunning && snapshot.negatives->totalCandidateCount > 0;
}

// The last culling pass's result line; the snapshot holds a summary.
GalleryResultLine cullingResultLine(const CullingState& culling)
{
    const CullingSummary& summary = *culling.lastSummary;
    const QString stage =
        QString::fromStdString(FocusWorkSetFailureReport::focusAnalysisFailureText(summary.failureStage));
    return cullingSummaryLine(summary, culling.totalCandidateCount, stage);
}

// The finished outcomes that hold, each with what it says, for the order they came in.
std::map<GalleryJobStrip, std::string> presentOutcomes(const GalleryJobActivity& activity,
                                                      const ProcessingStatusSnapshot& snapshot)
{
    using S = GalleryJobStrip;
    // Keyed by strip, so each kind of outcome appears at most once. An outcome that no longer
    // holds gets no entry, and that absence is what marks it as gone.
    std::map<S, std::string> outcomes;
    const auto add = [&outcomes](bool holds, S strip, std::string text) {
        if (holds)
            outcomes.emplace(strip, std::move(text));
    };
    // These three enter with an empty text, so the map says only that they are present. The
    // outcomes after them also carry their message, which lets a changed message be told apart
    // from the old one.
    add(activity.copyResultShown, S::copyResult, {});
    add(activity.zipResultShown, S::zipResult, {});
    add(activity.resizedResultShown, S::resizedResult, {});
    // The condition is repeated inside the argument because arguments are evaluated before add
    // runs. Its holds parameter could not stop a dereference of a missing message. The same goes
    // for the outcomes below.
    add(activity.thumbnailFailureNotice, S::thumbnailFailureNotice,
        activity.thumbnailFailureNotice ? *snapshot.thumbnails->lastFailureMessage : std::string());
    add(activity.cullingSummary, S::cullingSummary,
        activity.cullingSummary ? cullingResultLine(*snapshot.culling).text.toStdString() : std::string());
    add(activity.negativeDetectionSummary, S::negativeDetectionSummary,
        activity.negativeDetectionSummary ? snapshot.negatives->lastSummary->message : std::string());
    add(activity.searchIndexFailureNotice, S::searchIndexFailure,
        activity.searchIndexFailureNotice ? *snapshot.search->lastFailureNotice : std::string());
    add(activity.thumbnailBuildSummary, S::thumbnailBuildSummary,
        activity.thumbnailBuildSummary ? thumbnailCacheSummaryText(*snapshot.thumbnailCache->lastBuildSummary)
                                       : std::string());
    return outcomes;
}

}  // namespace

// Depends on the snapshot alone. A part that is absent from the snapshot leaves its flag false, so
// callers may dereference that part once the flag is true. Flags for services attached through the
// set methods are not touched here; follow() adds them afterwards.
GalleryJobStripInputs GalleryJobStripRow::inputsOf(const ProcessingStatusSnapshot& snapshot)
{
    GalleryJobStripInputs inputs;
    inputs.isScanning = snapshot.folderScan && snapshot.folderScan->isScanning;
    inputs.thumbnailsBuilding = snapshot.thumbnails && snapshot.thumbnails->isBuilding;
    inputs.cacheBuilding = snapshot.thumbnailCache && snapshot.thumbnailCache->isBuilding;
    // Not tied to isBuilding, unlike the culling and negative detection summaries. This flag and
    // cacheBuilding can therefore both be true, and the choice between them is left to
    // chooseGalleryJobStrip.
    inputs.cacheBuildSummary = snapshot.thumbnailCache && snapshot.thumbnailCache->lastBuildSummary.has_value();
    inputs.buildPlanMaterializing = snapshot.buildPlan && snapshot.buildPlan->isMaterializing;
    inputs.applePhotosMaterializing =
        snapshot.applePhotosMaterialize && snapshot.applePhotosMaterialize->isMaterializing;
    inputs.cullingAnalyzing = snapshot.culling && snapshot.culling->isAnalyzing;
    // A finished pass keeps its result line until it is dismissed or the next pass starts.
    inputs.cullingSummary = snapshot.culling && !snapshot.culling->isAnalyzing && snapshot.culling->lastSummary;
    inputs.faceIndexBuilding = snapshot.faces && snapshot.faces->isBuilding;
    inputs.negativeDetectionProgress = negativeDetectionShowsProgress(snapshot);
    inputs.stackSplitRunning = snapshot.stackSplit && snapshot.stackSplit->isRunning;
    inputs.applePhotosImportWorking = snapshot.applePhotos && applePhotosImporting(snapshot.applePhotos->phase);
    inputs.lightroomImportLatePhase = snapshot.lightroom && lightroomLateImporting(snapshot.lightroom->phase);
    inputs.searchIndexBuilding = snapshot.search && snapshot.search->isBuilding;
    inputs.searchIndexFailureNotice = snapshot.search && snapshot.search->lastFailureNotice.has_value();
    // A running pass holds back the previous summary. With isRunning true, totalCandidateCount 0
    // and an old summary present, both this flag and negativeDetectionProgress are false, so the
    // pass shows nothing until it has candidates.
    inputs.negativeDetectionSummary =
        snapshot.negatives && !snapshot.negatives->isRunning && snapshot.negatives->lastSummary.has_value();
    inputs.thumbnailsFailureNotice = snapshot.thumbnails && snapshot.thumbnails->lastFailureMessage.has_value();
    return inputs;
}

// Always scales from the recorded base size, so repeated calls do not build up: with a base of 12
// points, a scale of 1.5 gives 18, and a later scale of 1 gives 12 again. The stored scale is also
// used for strips and notices created after this call.
void GalleryJobStripRow::setTextScale(double textScale)
{
    m_textScale = textScale;
    QFont font = m_cullingSummaryText->font();
    font.setPointSizeF(m_cullingSummaryPoints * textScale);
    m_cullingSummaryText->setFont(font);
}

void GalleryJobStripRow::confirmStopCacheBuild(const std::function<void()>& stop)
{
    // exec() runs its own event loop, during which the row can be destroyed. The guarded pointer
    // is tested after the alert closes, before the stop action is called.
    QPointer self(this);
    QMessageBox alert(m_strips.window());
    alert.setIcon(QMessageBox::Question);
    alert.setText(QStringLiteral("Stop building thumbnails?"));
    alert.setInformativeText(QStringLiteral("Thumbnails already built are kept; you can resume later."));
    alert.setAccessibleName(QStringLiteral("Stop building thumbnails?"));
    // One role for both keeps them in the order given; closing the alert means keeping on.
    QPushButton* stopButton = alert.addButton(QStringLiteral("Stop"), QMessageBox::ActionRole);
    QPushButton* keep = alert.addButton(QStringLiteral("Keep Building"), QMessageBox::ActionRole);
    // Return and Escape both lead to Keep Building. The escape button has to be named explicitly,
    // because with two buttons of the same ActionRole Qt has no reject or cancel button to pick
    // for itself.
    alert.setDefaultButton(keep);
    alert.setEscapeButton(keep);
    alert.exec();
    if (self && alert.clickedButton() == stopButton)
        call(stop);
}

// Card imports add no strip of their own. They only change how the scan strip presents itself, so
// the flag goes straight to m_scan before the row is evaluated again.
void GalleryJobStripRow::setCardImport(RemovableStorageImportService& service)
{
    // The local name hides the member function, hence this->follow() inside. The raw service
    // pointer is used only by the direct call below and by a connection that Qt removes when the
    // service is destroyed.
    const auto follow = [this, card = &service] {
        m_scan->setCardImportCataloging(card->isCardImportCataloging());
        this->follow();
    };
    connect(&service, &RemovableStorageImportService::isCardImportCatalogingChanged, this, follow);
    follow();
}

// Goes through inputsOf, so the strip inputs and the activity record cannot disagree about the
// same snapshot. The result is partial: follow() still has to add the attached services, the
// export state and the outcome stamps before a strip is chosen.
GalleryJobActivity GalleryJobStripRow::activityOf(const ProcessingStatusSnapshot& snapshot)
{
    const GalleryJobStripInputs inputs = inputsOf(snapshot);
    GalleryJobActivity activity;
    activity.scanning = inputs.isScanning;
    activity.photosThumbnailsBuilding = inputs.thumbnailsBuilding;
    activity.thumbnailCacheBuilding = inputs.cacheBuilding;
    activity.thumbnailBuildSummary = inputs.cacheBuildSummary;
    activity.buildDownloading = inputs.buildPlanMaterializing;
    activity.applePhotosMaterializing = inputs.applePhotosMaterializing;
    activity.culling = inputs.cullingAnalyzing;
    activity.cullingSummary = inputs.cullingSummary;
    activity.faceIndexBuilding = inputs.faceIndexBuilding;
    activity.negativeDetectionShowingProgress = inputs.negativeDetectionProgress;
    activity.stackSplitRunning = inputs.stackSplitRunning;
    // The two library imports pass on their actual phase instead of the yes or no value held in
    // the inputs. With no import in the snapshot the phase keeps its default.
    if (snapshot.applePhotos)
        activity.applePhotosPhase = snapshot.applePhotos->phase;
    if (snapshot.lightroom) {
        activity.lightroomPhase = snapshot.lightroom->phase;
        activity.lightroomPreparingPostImport = snapshot.lightroom->isPreparingPostImport;
    }
    activity.searchIndexBuilding = inputs.searchIndexBuilding;
    activity.searchIndexFailureNotice = inputs.searchIndexFailureNotice;
    activity.negativeDetectionSummary = inputs.negativeDetectionSummary;
    activity.thumbnailFailureNotice = inputs.thumbnailsFailureNotice;
    return activity;
}

// Call this once. A second call would add another strip to m_strips and lose the row's pointer to
// the first, which follow() could then no longer hide.
void GalleryJobStripRow::setBackup(BackupRestoreService& service)
{
    m_backup = &service;
    // The guarded pointer lets the strip's cancel button outlive the service: once the service is
    // gone, a click does nothing.
    m_backupStatus = new BackupRestoreStatus(m_textScale, [service = QPointer(&service)] {
        if (service)
            service->cancelBackup();
    });
    m_backupStatus->hide();
    m_strips.addJobStrip(m_backupStatus);
    connect(&service, &BackupRestoreService::stateChanged, this, &GalleryJobStripRow::follow);
    follow();
}

void GalleryJobStripRow::setImportInterruption(ImportInterruptionNotice& notice, QWidget* status)
{
    m_interruption = &notice;
    // The widget comes from the caller and may be of any type. follow() drives its visibility in
    // any case, but sets the disabled state of the import button only if it really is an
    // ImportInterruptionStatus.
    m_interruptionStatus = status;
    status->hide();
    m_strips.addJobStrip(status);
    connect(&notice, &ImportInterruptionNotice::pendingChanged, this, &GalleryJobStripRow::follow);
    follow();
}

void GalleryJobStripRow::setCloudNotice(ThumbnailBuildPlanCoordinator& plan)
{
    m_plan = &plan;
    m_cloudNotice = new CloudNoticeStatus(
        m_textScale,
        [plan = QPointer(&plan)] {
            if (!plan)
                return;
            // The count is cleared before the plan is presented, so a notice for 3 items already
            // stands at 0 when present() runs. A count that is already 0 is not set again.
            if (plan->launchCloudNoticeCount() != 0)
                plan->setLaunchCloudNoticeCount(0);
            plan->present(ThumbnailBuildPlanCoordinator::Trigger::manual);
        },
        [plan = QPointer(&plan)] {
            if (plan)
                plan->dismissLaunchCloudNotice();
        });
    m_cloudNotice->hide();
    m_strips.addJobStrip(m_cloudNotice);
    connect(&plan, &ThumbnailBuildPlanCoordinator::stateChanged, this, &GalleryJobStripRow::follow);
    follow();
}

// The caller supplies a finished widget. The row never writes content to it and only decides when
// it is visible.
void GalleryJobStripRow::setFolderSyncPending(FolderSyncRollupProbe& probe, QWidget* status)
{
    m_syncProbe = &probe;
    m_syncStatus = status;
    status->hide();
    m_strips.addJobStrip(status);
    connect(&probe, &FolderSyncRollupProbe::isPendingChanged, this, &GalleryJobStripRow::follow);
    follow();
}

// Reads m_shown, so follow() must choose the strip before calling this. The notices come from the
// same snapshot the choice was based on.
void GalleryJobStripRow::followNotices(const ProcessingStatusSnapshot& snapshot)
{
    const bool thumbnailNotice = m_shown == GalleryJobStrip::thumbnailFailureNotice;
    if (thumbnailNotice) {
        const QString message = QString::fromStdString(*snapshot.thumbnails->lastFailureMessage);
        m_thumbnailFailureText->setText(message);
        m_thumbnailFailure->setAccessibleName(message);
    }
    m_thumbnailFailure->setVisible(thumbnailNotice);

    // The value is empty whenever another strip is shown, so losing the place counts as a change
    // too. If a failure is shown, a scan takes over and the failure then returns, its widget is
    // removed and later built again.
    const std::optional<std::string> failure = m_shown == GalleryJobStrip::searchIndexFailure
                                                   ? snapshot.search->lastFailureNotice
                                                   : std::nullopt;
    // follow() runs on every change of any source, including progress of unrelated jobs. Without
    // this comparison each run would replace the notice's widget even though its text is the same.
    // The two summaries below work the same way.
    if (failure != m_shownSearchFailure) {
        m_shownSearchFailure = failure;
        fillStripSlot(m_searchFailureSlot, m_searchFailure,
                      failure ? new SearchIndexFailureStatus(m_textScale, *failure,
                                                             [this] { call(m_dismissSearchIndexFailure); })
                              : nullptr);
    }
    const std::optional<NegativeDetectionSummary> summary = m_shown == GalleryJobStrip::negativeDetectionSummary
                                                                ? snapshot.negatives->lastSummary
                                                                : std::nullopt;
    if (summary != m_shownNegativeSummary) {
        m_shownNegativeSummary = summary;
        fillStripSlot(m_negativeSummarySlot, m_negativeSummary,
                      summary ? new NegativeDetectionSummaryStatus(m_textScale, *summary,
                                                                   [this] { call(m_dismissNegativeSummary); })
                              : nullptr);
    }
    const std::optional<ThumbnailCacheBuildSummary> build = m_shown == GalleryJobStrip::thumbnailBuildSummary
                                                                ? snapshot.thumbnailCache->lastBuildSummary
                                                                : std::nullopt;
    if (build != m_shownBuildSummary) {
        m_shownBuildSummary = build;
        fillStripSlot(m_buildSummarySlot, m_buildSummary,
                      build ? new BuildSummaryStatus(m_textScale, *build, [this] { call(m_dismissBuildSummary); })
                            : nullptr);
    }
}

// No strip is added here; follow() hands the shown value to the export object, which handles its
// own display. The pointer must not be null, as it is used as a signal sender at once.
void GalleryJobStripRow::setExportStrips(GalleryExportStrips* exports)
{
    m_exports = exports;
    connect(m_exports, &GalleryExportStrips::changed, this, &GalleryJobStripRow::follow);
    follow();
}

void GalleryJobStripRow::setMaterialize(MaterializeService* service)
{
    m_materializeService = service;
    m_materialize = new GalleryLongJobStrip(m_textScale);
    m_materialize->hide();
    m_strips.addJobStrip(m_materialize);
    // The connection's context is the row, not the service, so it would survive the service. The
    // guarded pointer covers that case.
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
    // The tracker is captured by reference, so it must live at least as long as this strip can be
    // clicked. The index is a position in the list of downloads that follow() hands to the strip.
    m_singlePhotoStatus = new SinglePhotoDownloadStatus(
        m_textScale, [&tracker](size_t index) { cancelListedSinglePhotoDownload(tracker, index); });
    m_singlePhotoStatus->hide();
    m_strips.addJobStrip(m_singlePhotoStatus);
    connect(&tracker, &SinglePhotoDownloadTracker::downloadsChanged, this, &GalleryJobStripRow::follow);
    follow();
}

void GalleryJobStripRow::setFileImportStatus(FileImportCarryOnStatus* status, QWidget* line)
{
    m_carryOn = status;
    m_carryOnLine = line;
    m_carryOnLine->hide();
    m_strips.addJobStrip(m_carryOnLine);
    connect(status, &FileImportCarryOnStatus::changed, this, &GalleryJobStripRow::follow);
    follow();
}

// Works out everything anew from current state instead of reacting to what changed, so it does not
// matter which signal arrived or in what order. The sequence is fixed: collect the state, note the
// outcomes, choose the strip, fill it, set visibility, refresh.
void GalleryJobStripRow::follow()
{
    const ProcessingStatusSnapshot& snapshot = m_sources.snapshot();
    // This replaces the whole record, which resets the fields of the attached services. Each block
    // below must therefore write its fields again on every run, to both the activity and m_inputs
    // where both have them.
    m_inputs = inputsOf(snapshot);
    GalleryJobActivity activity = activityOf(snapshot);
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
        // The import line asks for attention in two cases: a passing notice that reacts to a
        // click, or a waiting item that needs a person. Without either, the line can still be
        // shown through carryOnShownLine.
        activity.carryOnAttention = (m_carryOn->transientNotice() && m_carryOn->noticeAnswersClick()) ||
                                    (item && item->needsPerson);
        m_inputs.fileImportCarryOnLine = activity.carryOnShownLine;
    }
    if (m_backup) {
        activity.backingUp = m_backup->isBackingUp();
        activity.restoring = m_backup->isRestoring();
        m_inputs.isBackingUp = activity.backingUp;
        m_inputs.isRestoring = activity.restoring;
    }
    if (m_interruption) {
        activity.importInterruptionPending = m_interruption->pending().has_value();
        m_inputs.importInterruptionPending = activity.importInterruptionPending;
    }
    if (m_plan) {
        // The 64-bit count is capped at 1 << 30, which is 1,073,741,824, before it is narrowed to
        // int. A count of 3,000,000,000 would not fit in an int, but after the cap it still reads
        // as at least 1.
        activity.launchCloudNoticeCount = static_cast<int>(std::min<int64_t>(m_plan->launchCloudNoticeCount(), 1 << 30));
        m_inputs.launchCloudNotice = activity.launchCloudNoticeCount >= 1;
    }
    if (m_syncProbe) {
        activity.folderSyncRollupPending = m_syncProbe->isPending();
        m_inputs.folderSyncRollupPending = activity.folderSyncRollupPending;
    }
    // Nothing else in this row sets the copy, zip and resize result flags, and presentOutcomes
    // reads them next, so the export state has to be filled in before the outcomes are noted.
    if (m_exports)
        m_exports->fill(activity, m_inputs);
    // The newest outcome shows first; an older one waits under it until it is dismissed.
    m_outcomes.note(presentOutcomes(activity, snapshot));
    // The stamps are read after note(), so an outcome that first appeared in this very run already
    // takes part in the choice below.
    activity.outcomeStamps = m_outcomes.stamps();
    // From here on m_shown decides everything. The dereferences of snapshot parts below carry no
    // null checks and rely on a strip being chosen only when its activity flag is set.
    m_shown = chooseGalleryJobStrip(activity);
    // The strip exists only after setBackup. As with the other strips, state is written only while
    // it is the chosen one, and before it becomes visible, so it does not appear with figures from
    // an earlier run.
    if (m_backupStatus) {
        if (m_shown == GalleryJobStrip::backupRestore)
            m_backupStatus->setState({.isBackingUp = m_backup->isBackingUp(),
                                      .isRestoring = m_backup->isRestoring(),
                                      .statusText = m_backup->statusText(),
                                      .progressFraction = m_backup->progressFraction(),
                                      .busyEpoch = m_backup->busyEpoch(),
                                      .hasCancellation = m_backup->hasCancellation()});
        m_backupStatus->setVisible(m_shown == GalleryJobStrip::backupRestore);
    }
    if (m_shown == GalleryJobStrip::applePhotosImport)
        m_applePhotos->setContent(applePhotosImportStrip(*snapshot.applePhotos));
    m_applePhotos->setVisible(m_shown == GalleryJobStrip::applePhotosImport);
    if (m_shown == GalleryJobStrip::lightroomImport)
        m_lightroom->setContent(lightroomImportStrip(*snapshot.lightroom));
    m_lightroom->setVisible(m_shown == GalleryJobStrip::lightroomImport);
    if (m_shown == GalleryJobStrip::searchIndex)
        m_searchIndex->setState(*snapshot.search);
    m_searchIndex->setVisible(m_shown == GalleryJobStrip::searchIndex);
    followNotices(snapshot);
    // The disabled state is updated even while the notice is hidden, so the button is already
    // right when the notice next appears.
    if (m_interruptionStatus) {
        // Import Again waits while a library import, a scan, a backup or a catalogue pass runs.
        if (auto* interruption = qobject_cast<ImportInterruptionStatus*>(m_interruptionStatus))
            interruption->setImportDisabled(isImportAgainDisabled(activity));
        m_interruptionStatus->setVisible(m_shown == GalleryJobStrip::importInterruption);
    }
    if (m_cloudNotice) {
        if (m_shown == GalleryJobStrip::cloudNotice)
            m_cloudNotice->setCount(m_plan->launchCloudNoticeCount());
        m_cloudNotice->setVisible(m_shown == GalleryJobStrip::cloudNotice);
    }
    if (m_syncStatus)
        m_syncStatus->setVisible(m_shown == GalleryJobStrip::syncPending);
    if (m_exports)
        m_exports->show(m_shown, activity);
    // Without an attached import status the scan strip receives a default state, so scanning works
    // the same whether or not setFileImportStatus was called.
    if (m_shown == GalleryJobStrip::scan)
        m_scan->setState(*snapshot.folderScan, m_carryOn ? m_carryOn->stripState() : FileImportCarryOnState{});
    if (m_shown == GalleryJobStrip::photosThumbnailBuild)
        m_thumbnails->setState(*snapshot.thumbnails);
    if (m_shown == GalleryJobStrip::culling)
        m_culling->setContent(intelligentCullingStrip(*snapshot.culling));
    if (m_shown == GalleryJobStrip::cullingSummary) {
        // The same helper produced the text noted as an outcome, so the line shown and the line
        // compared for changes cannot drift apart.
        const GalleryResultLine line = cullingResultLine(*snapshot.culling);
        m_cullingSummaryIcon->setPixmap(QIcon::fromTheme(line.symbol).pixmap(16, 16));
        m_cullingSummaryText->setText(line.text);
        m_cullingSummary->setAccessibleName(line.text);
    }
    if (m_shown == GalleryJobStrip::faceIndex)
        m_faceIndex->setContent(faceIndexStrip(*snapshot.faces, snapshot.faces->embeddedFaces));
    if (m_shown == GalleryJobStrip::negativeDetection)
        m_negatives->setState(*snapshot.negatives);
    if (m_shown == GalleryJobStrip::stackSplit)
        m_stackSplit->setState(*snapshot.stackSplit);
    if (m_shown == GalleryJobStrip::thumbnailCacheBuild)
        m_cacheBuild->setState(*snapshot.thumbnailCache);
    if (m_shown == GalleryJobStrip::buildDownload)
        m_buildDownload->setState(snapshot.buildPlan->download);
    if (m_shown == GalleryJobStrip::applePhotosMaterialize) {
        // Uses the same strip builder as m_materialize, with the last argument true instead of
        // false. A local copy is needed because the button title is removed before the content is
        // handed over.
        LongJobStripContent content = materializeStrip({.processedCount = snapshot.applePhotosMaterialize->processedCount,
                                                        .totalCount = snapshot.applePhotosMaterialize->totalCount},
                                                       true);
        content.buttonTitle.clear();  // the gate takes no request to stop its downloads
        m_applePhotosDownload->setContent(content);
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
    // Filling comes first and visibility second for these strips too. Since m_shown holds a single
    // value, a change from scan to culling hides m_scan and shows m_culling in the same run.
    m_scan->setVisible(m_shown == GalleryJobStrip::scan);
    m_thumbnails->setVisible(m_shown == GalleryJobStrip::photosThumbnailBuild);
    m_culling->setVisible(m_shown == GalleryJobStrip::culling);
    m_cullingSummary->setVisible(m_shown == GalleryJobStrip::cullingSummary);
    m_faceIndex->setVisible(m_shown == GalleryJobStrip::faceIndex);
    m_negatives->setVisible(m_shown == GalleryJobStrip::negativeDetection);
    m_stackSplit->setVisible(m_shown == GalleryJobStrip::stackSplit);
    m_cacheBuild->setVisible(m_shown == GalleryJobStrip::thumbnailCacheBuild);
    m_buildDownload->setVisible(m_shown == GalleryJobStrip::buildDownload);
    m_applePhotosDownload->setVisible(m_shown == GalleryJobStrip::applePhotosMaterialize);
    // Two choices share this one widget: the import line appears both when it needs attention and
    // when it merely reports progress, and the choice differs only in rank.
    if (m_carryOnLine)
        m_carryOnLine->setVisible(m_shown == GalleryJobStrip::fileImportAttention ||
                                  m_shown == GalleryJobStrip::fileImportCarryOn);
    // Comes last because m_strips reads m_inputs through the callback set in the constructor. By
    // now the inputs are complete and the visibility of the strips is settled.
    m_strips.refresh();
}

}  // namespace ovelmere

/*
 * Creates the sources sidebar, places it in the gallery's side panel and links it to the gallery,
 * folder access and the services behind its menus. The constructor gathers callbacks into one
 * services struct; installMaterialize and installFolderCopies add further actions later. The free
 * coroutines do the work that has to wait for an answer, and test a tracked object again after a
 * wait before using it. Signals run both ways: the sidebar's selection narrows the gallery, and
 * the catalogue writers joined by followCatalogueWriters make the sidebar reload.
 */
#include "app/main/library/SourcesSidebarInstallation.h"

#include <QFile>

#include "app/cloud/CopyCloudGate.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/export/ExportServices.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/FolderAccessRequest.h"
#include "app/folders/actions/SourceFolderCopyActions.h"
#include "app/folders/locations/PostRestoreSourceAudit.h"
#include "app/folders/sidebar/NegativeFolderCountCache.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/folders/sidebar/SourcesMenuRing.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/folders/sync/FolderWatchChoiceRevision.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/main/passes/OwedThumbnailReport.h"
#include "app/main/photos/GalleryCopyStart.h"
#include "app/negatives/NegativeDetectionRecords.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/operationlog/logviewer/OperationLogWindowController.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

namespace ovelmere {
namespace {

QCoro::Task<std::optional<std::string>> askForAccess(QPointer<FolderAccessGrant> access, QPointer<QWidget> over,
                                                     std::string folder)
{
    auto asking = promptForAccess(access, folder, defaultFolderAccessMessage(folder), over);
    const std::optional<FolderAccessRequestResult> result = co_await std::move(asking);
    if (!result || result->failed)
        co_return std::nullopt;
    co_return result->text;
}

// How many of each folder's newest photos the probe looks at, as the gallery's own probe does.
constexpr int64_t kMaterializeProbeLimit = 2000;

QCoro::Task<bool> foldersHoldMaterializable(QPointer<MaterializeService> service, std::vector<std::string> prefixes)
{
    if (!service)
        co_return false;
    auto asking = service->hasMaterializableFiles(std::move(prefixes), {}, kMaterializeProbeLimit);
    co_return co_await std::move(asking);
}

QCoro::Task<void> materializeUnder(QPointer<MaterializeService> service, std::vector<std::string> prefixes)
{
    if (!service)
        co_return;
    auto reading = service->recordsForScope(std::move(prefixes), {});
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(reading);
    if (!service || !records)
        co_return;  // a shortfall has been reported
    auto running = service->materialize(std::move(*records));
    co_await std::move(running);
}

// Writes the audit in three awaited steps: open a run, append one warning per entry, close the
// run. The entries are held by value in the coroutine, so they survive each suspension, though the
// audit's record hook drops the task at once.
QCoro::Task<void> recordAudit(QPointer<OperationLogRecorder> log, std::vector<SourceAuditEntry> entries)
{
    if (!log)
        co_return;
    auto beginning = log->beginOperationLogRun(OperationLogRunKind::restore);
    const std::optional<int64_t> run = co_await std::move(beginning);
    if (!log)
        co_return;
    std::vector<OperationLogEvent> events;
    for (const SourceAuditEntry& entry : entries) {
        auto [reason, message] = PostRestoreSourceAudit::eventReasonAndMessage(entry.status);
        events.push_back({.severity = OperationLogSeverity::warning,
                          .filePath = entry.path,
                          .reasonCode = std::move(reason),
                          .message = std::move(message),
                          .readsFileFacts = true});
    }
    // Appended even when no run could be opened, with the empty run id passed along; only the
    // closing step below requires a run.
    auto appending = log->appendOperationLogEvents(run, std::move(events));
    co_await std::move(appending);
    if (!run || !log)
        co_return;
    // Taken from entries, since events has been moved away. For three entries the run is closed
    // with the numbers 3, 0, 3, 0 and the summary for three.
    const auto count = static_cast<int64_t>(entries.size());
    auto finishing = log->finishOperationLogRun(run, OperationLogOutcome::completed, count, 0, count, 0,
                                                PostRestoreSourceAudit::runSummary(entries.size()).toStdString());
    co_await std::move(finishing);
}

// Thumbnails missing for want of access are built now, over the whole library, as the person's
// own request (culling follows the build); a library that cannot be read leaves the pass owed,
// reported for "access granted".
QCoro::Task<void> buildOwedThumbnailsAfterGrant(QPointer<PhotosThumbnailBuilder> builder, ThumbnailCatalogue* catalogue,
                                                platform::Preferences* preferences)
{
    // The catalogue and preferences are plain pointers that must outlast the reading; only the
    // builder is tracked and tested again after it.
    if (!builder || !catalogue)
        co_return;
    ThumbnailRecordInventory library = co_await loadWholeLibraryRecords(*catalogue);
    if (!builder)
        co_return;
    if (library.failure) {
        reportOwedThumbnailPass(*builder, *preferences, "access granted", *library.failure);
        co_return;
    }
    builder->start(std::move(library.records), true, true, {}, false, std::nullopt, 200,
                   PhotosThumbnailBuilder::kWriterAdmissionWait);
}

}  // namespace

// Sets up what the sidebar borrows: the audit and, where needed, the watch cache are owned here,
// while the revision, ring and negative counts are children of this object. When Folder Sync
// brings its own watch cache, m_watchChoices stays null.
SourcesSidebarInstallation::SourcesSidebarInstallation(SourcesSidebarNeeds needs, QObject* parent)
    : QObject(parent)
    , m_volumes(VolumeStatus::sharedFor(needs.preferences))
    // Folder Sync's cache of the watch choices when it has one: two caches would lose each other's writes.
    , m_watchChoices(needs.folderSync && needs.folderSync->watchChoices()
                         ? nullptr
                         : std::make_unique<FolderSyncWatchMapCache>(needs.preferences))
    , m_watchRevision(new FolderWatchChoiceRevision(this))
    , m_ring(new SourcesMenuRingState(this))
    , m_negativeCounts(new NegativeFolderCountCache(this))
    , m_preferences(needs.preferences)
{
    PhotosView* photos = &needs.photos;
    // Made before the sidebar, whose afterSweep callback holds it by plain pointer. Its window is
    // read once, now; the access prompt further down asks for the window each time instead.
    m_audit = std::make_unique<PostRestoreSourceAudit>(
        needs.preferences,
        PostRestoreSourceAudit::Hooks{
            .window = photos->window(),
            .record = [log = needs.operationLog](std::vector<SourceAuditEntry> entries) { recordAudit(log, std::move(entries)); },
            .showOperationLog = [window = needs.operationLogWindow] {
                if (window)
                    window->show();
            }});
    PostRestoreSourceAudit* audit = m_audit.get();
    auto negatives = needs.negatives;
    auto culling = needs.culling;
    auto thumbnails = needs.thumbnails;
    auto backupOrRestore = needs.backupOrRestoreRunning;
    // needs.folderSync is dereferenced for watchChoices only when m_watchChoices is null, which
    // the initializer allows only if Folder Sync exists and has a cache. What goes in as a plain
    // pointer has to outlive the sidebar.
    SourceLocationsServices services{
        .preferences = &needs.preferences,
        .volumes = m_volumes.get(),
        .watchChoices = m_watchChoices ? m_watchChoices.get() : needs.folderSync->watchChoices(),
        .watchRevision = m_watchRevision,
        .access = needs.access,
        .folderSync = needs.folderSync,
        .coordinator = needs.editorSaves,
        .negativeCounts = m_negativeCounts,
        .ring = m_ring,
        .cacheURL = [](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); },
        .wholeMachineRunning = needs.wholeMachineRunning,
        .syncBlocked = needs.syncBlocked,
        .syncFolders = needs.syncFolders,
        .detectNegatives = [negatives](std::vector<int64_t> ids) {
            if (const auto scope = negatives::NegativeDetectionScope::selection(std::move(ids)); scope && negatives)
                negatives->start(*scope, true);
        },
        .negativeDetectionBusy = [negatives, culling, thumbnails, backupOrRestore] {
            // One of the four is enough: with negatives idle and a thumbnail build going, the
            // answer is true. A missing service counts as not busy.
            return (negatives && negatives->isRunning()) || (culling && culling->isAnalyzing()) ||
                   (thumbnails && thumbnails->isBuilding()) || (backupOrRestore && backupOrRestore());
        },
        .waitsForUserFaceIndexBuild = [negatives, faceIndex = needs.faceIndex] {
            // A face index build that started automatically does not count as the user's, so it
            // gives false; so does a missing service on either side.
            return negatives && faceIndex && faceIndex->isBuilding() &&
                   negatives->faceIndexBuildOrigin() != negatives::FaceIndexBuildOrigin::automatic;
        },
        .promptForAccess = [access = needs.access, photos](std::string folder) {
            return askForAccess(access, photos->window(), std::move(folder));
        },
        .buildThumbnailsAfterGrant = [thumbnails, catalogue = needs.thumbnailCatalogue, preferences = &needs.preferences] {
            // The task is not awaited: a QCoro task starts running at once and goes on after its
            // handle is dropped.
            buildOwedThumbnailsAfterGrant(thumbnails, catalogue, preferences);
        },
        .afterSweep = [audit](const BrokenSourceRoots& brokenRoots) { audit->check(brokenRoots); }};
    m_sidebar = new SourceLocationsView(std::move(services));
    photos->sourcesPanel()->setContent(m_sidebar);

    connect(m_sidebar, &SourceLocationsView::pathFiltersChanged, photos, &PhotosView::setSourceSelection);
    connect(m_sidebar, &SourceLocationsView::galleryReachabilityScopeChanged, photos, &PhotosView::setSourceScope);
    // The tab widened past the sidebar: no folder stays highlighted, and the scope of no selection follows.
    connect(photos, &PhotosView::sidebarSelectionDropped, m_sidebar, [sidebar = m_sidebar] { sidebar->setPathFilters({}); });
    connect(m_sidebar, &SourceLocationsView::catalogueDidChange, photos, &PhotosView::catalogueDidChange);
    // The sidebar counts what the gallery shows: stills, videos or both.
    m_sidebar->setMediaType(photos->tabState().mediaType);
    // The signal tells later changes only, which is why the current type was set by hand just
    // before.
    connect(photos, &PhotosView::mediaTypeChanged, m_sidebar, &SourceLocationsView::setMediaType);
    // Folder access is optional. Drives registered by registerScanEverythingDriveGrants on the
    // same access object reach the sidebar this way too, as it emits this signal.
    if (needs.access) {
        connect(needs.access, &FolderAccessGrant::folderAccessDidChange, m_sidebar,
                &SourceLocationsView::folderAccessChanged);
    }
}

void SourcesSidebarInstallation::installMaterialize(MaterializeService& service)
{
    if (!m_sidebar)
        return;
    // Captured as a QPointer: once the service is gone, the check answers false and the action
    // returns without doing anything.
    QPointer<MaterializeService> materialize(&service);
    m_sidebar->setMaterialize(
        {.canMaterialize = [materialize](std::vector<std::string> prefixes) {
             return foldersHoldMaterializable(materialize, std::move(prefixes));
         },
         .materializeFolders = [materialize](std::vector<std::string> prefixes) {
             return materializeUnder(materialize, std::move(prefixes));
         }});
}

void SourcesSidebarInstallation::installFolderCopies(SourceFolderCopyNeeds needs)
{
    QPointer<SourceLocationsView> sidebar = m_sidebar;
    m_folderCopies = new SourceFolderCopyActions(
        {.copy = needs.exports.copy(),
         .zip = needs.exports.zip(),
         .resized = needs.exports.resized(),
         .preferences = m_preferences,
         .recorder = needs.recorder,
         .copyToDefault = &needs.exports.copyToDefault(),
         .window = [sidebar]() -> QWidget* { return sidebar ? sidebar->window() : nullptr; },
         .gates = [gates = needs.gates](std::vector<coreapi::ImageRecord> records) {
             return passDownloadGates(gates, std::move(records));
         },
         .chooseFolder = std::move(needs.chooseFolder)},
        this);
    // The actions are a child of this object and are made in either case; just the hand-over needs
    // a living sidebar.
    if (m_sidebar)
        m_sidebar->setFolderCopies(m_folderCopies);
}

// The body runs before any member or child is destroyed, so the audit, the watch cache, the ring
// and the counts are all still there while the sidebar goes. m_sidebar is null if something else
// deleted the widget first, and deleting null does nothing.
SourcesSidebarInstallation::~SourcesSidebarInstallation()
{
    // The sidebar's monitor asks the volume service from its probe thread: it goes first.
    delete m_sidebar.data();
}

SourceLocationsView& SourcesSidebarInstallation::sidebar()
{
    // Valid only while the sidebar lives; installMaterialize, installFolderCopies and
    // catalogueDidChange test m_sidebar themselves and do without this accessor.
    return *m_sidebar;
}

// The entry point for writers outside the sidebar. The negative counts are told first, then the
// reload is requested; the counts are a child of this object and need no test.
void SourcesSidebarInstallation::catalogueDidChange()
{
    m_negativeCounts->catalogueDidChange();
    if (m_sidebar)
        m_sidebar->requestSourceTreeReload();
}

void SourcesSidebarInstallation::followCatalogueWriters(FileImportCommands& imports, WholeMachineDrivesCoordinator& drives)
{
    connect(&imports, &FileImportCommands::scanDidComplete, this, &SourcesSidebarInstallation::catalogueDidChange);
    connect(&drives.generalIngest(), &WholeMachineGeneralIngest::scanDidComplete, this,
            &SourcesSidebarInstallation::catalogueDidChange);
    // Only the end of a run is passed on from here, hence the fixed false; whether one is under
    // way the sidebar can ask through wholeMachineRunning.
    connect(&drives, &WholeMachineDrivesCoordinator::runEnded, this,
            [this] { sidebar().wholeMachineRunningChanged(false); });
}

}  // namespace ovelmere

/*
 * Keeps the broken source folders up to date by sweeping a snapshot of the catalogue's
 * directories. refreshCatalogueSnapshot loads the snapshot under a new revision; the timer, mount
 * changes and activation all end in requestSweep, which gathers the inputs and has runSweep work
 * through them on the probe thread. applySweep takes the result back on the main thread, drops it
 * if the revision has moved on, and otherwise publishes it and hands the observations to Folder
 * Sync. No sweep runs before the first snapshot is loaded, and a request made during a sweep is
 * served when that sweep ends.
 */
#include "app/folders/locations/SourceLocationMonitor.h"

#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/locations/SourceVolumeLocality.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/folders/sync/FolderWatchChoiceRevision.h"
#include "app/infrastructure/files/BookmarkDictionary.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/MountWatcher.h"

namespace ovelmere {
namespace {

QCoro::Task<std::vector<std::string>> catalogueDirectories()
{
    auto listing = coreapi::getDirectories();
    co_return co_await std::move(listing);
}

// How long the monitor's end waits for a sweep still running.
constexpr int kSweepWaitAtEnd = 2000;  // milliseconds

}  // namespace

SourceLocationMonitor::SourceLocationMonitor(platform::Preferences& preferences, SourceVolumeLocality& volumes,
                                             FolderSyncWatchMapCache& watchChoices, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_volumes(volumes)
    , m_watchChoices(watchChoices)
    , m_loadDirectories(catalogueDirectories)
    , m_mountRoots(platform::removableMountRoots())
{
    m_probe->setMaxThreadCount(1);
    m_probe->setObjectName(QStringLiteral("source-probe"));
    m_timer.setInterval(std::chrono::seconds(7));
    connect(&m_timer, &QTimer::timeout, this, &SourceLocationMonitor::requestSweep);
}

SourceLocationMonitor::~SourceLocationMonitor()
{
    // Stops the timer and the mount watcher first, so that neither asks for another sweep during
    // the wait below.
    stop();
    // A sweep blocked on a dead share must not hold the program's end for ever.
    if (m_probe->waitForDone(kSweepWaitAtEnd))
        delete m_probe;
    else
        platform::Logger(std::string(platform::kAppLogSubsystem), "FolderSync")
            .warning("A check of the source folders still waits on a drive that does not answer; it is left behind.");
}

void SourceLocationMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    // The watcher reports on its own thread; the monitor hears of it on the main thread.
    QPointer self(this);
    m_mountWatcher = std::make_unique<platform::MountWatcher>([self](const platform::MountChanges& changes) {
        std::vector<std::string> points = changes.mounted;
        points.insert(points.end(), changes.unmounted.begin(), changes.unmounted.end());
        QMetaObject::invokeMethod(
            self.data(),
            [self, points] {
                if (!self)
                    return;
                for (const std::string& point : points)
                    self->m_volumes.forget(sourceVolumeRoot(point, self->m_mountRoots).value_or(point));
                // The volumes have been forgotten above, so the empty mount point only forces one
                // full sweep for the whole batch of changes.
                self->volumeDidChange({});
            },
            Qt::QueuedConnection);
    });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_activation = connect(application, &QGuiApplication::applicationStateChanged, this,
                               [this](Qt::ApplicationState state) {
                                   if (state == Qt::ApplicationActive)
                                       applicationDidBecomeActive();
                               });
    if (m_folderSync)
        m_folderSync->loadBaselineIfNeeded();
    // The first tick comes a full interval from now; starting the monitor does not sweep by
    // itself.
    m_timer.start();
}

// Does not cancel a sweep already on the probe thread: its result is still applied if the monitor
// lives to receive it.
void SourceLocationMonitor::stop()
{
    m_timer.stop();
    m_mountWatcher.reset();
    disconnect(m_activation);
    m_started = false;
}

void SourceLocationMonitor::volumeDidChange(const std::string& mountPoint)
{
    if (!mountPoint.empty())
        m_volumes.forget(sourceVolumeRoot(mountPoint, m_mountRoots).value_or(mountPoint));
    m_forceFullSweep = true;
    requestSweep();
}

void SourceLocationMonitor::applicationDidBecomeActive()
{
    m_forceFullSweep = true;
    requestSweep();
}

QCoro::Task<void> SourceLocationMonitor::refreshCatalogueSnapshot()
{
    // Raised before the load begins, so a sweep still running on the old snapshot is recognised as
    // stale in applySweep, and of two overlapping reloads only the later one carries on. Zero
    // means that no reload has been asked for yet.
    const uint64_t revision = ++m_catalogueRevision;
    m_catalogueSnapshotReady = false;
    setAuthoritative(false);
    QPointer self(this);
    auto loading = m_loadDirectories();
    std::vector<std::string> directories = co_await std::move(loading);
    // The monitor may have been destroyed during the wait, so self is tested before any member is
    // read.
    if (!self || m_catalogueRevision != revision)
        co_return;  // a newer reload began meanwhile; it wins
    // Folders inside a Photos library are left out before counting, so they are neither swept nor
    // make their volume look bigger.
    std::erase_if(directories, [](const std::string& directory) { return pathIsInsidePhotosLibrary(directory); });
    std::map<std::string, int64_t> counts;
    for (const std::string& directory : directories)
        ++counts[sourceVolumeKey(directory, m_mountRoots)];
    m_catalogDirs = std::move(directories);
    m_volumeDirCounts = std::move(counts);
    if (m_folderSync)
        m_folderSync->adoptCatalogueSnapshot({m_catalogDirs.begin(), m_catalogDirs.end()});
    m_catalogueSnapshotReady = true;
    m_forceFullSweep = true;
    if (m_folderSync)
        m_folderSync->loadBaselineIfNeeded();
    requestSweep();
}

void SourceLocationMonitor::requestSweep()
{
    if (m_catalogueRevision == 0 || !m_catalogueSnapshotReady)
        return;
    if (m_sweepInFlight) {
        // However many requests arrive during a sweep, one more sweep serves them all.
        // m_forceFullSweep is left as it is, so a full sweep asked for now is still full when it
        // comes.
        m_refreshRequestedWhileSweeping = true;
        return;
    }
    m_sweepInFlight = true;
    m_refreshRequestedWhileSweeping = false;
    ++m_sweepTick;
    m_activatedRoots = m_access ? m_access->activatedRoots() : std::set<std::string>{};
    refreshBookmarkRoots();
    // All that the sweep needs is collected here on the main thread, because the probe thread is
    // given only these inputs and the volume locality, never the monitor itself.
    SourceSweepInputs inputs{.catalogDirs = m_catalogDirs,
                             .full = m_forceFullSweep,
                             .volumeDirCounts = m_volumeDirCounts,
                             .tick = m_sweepTick,
                             .previousStatuses = m_lastDirStatus,
                             .activatedRoots = m_activatedRoots,
                             .watchChoices = m_watchChoices.watchMap(),
                             .emptyFolderChildren = m_folderSync ? m_folderSync->emptyFolderChildren()
                                                                 : std::map<std::string, std::string>{},
                             .bookmarkRoots = m_bookmarkRoots,
                             .revision = m_catalogueRevision,
                             .mountRoots = m_mountRoots};
    m_forceFullSweep = false;
    runSweep(QPointer(this), std::move(inputs));
}

QCoro::Task<void> SourceLocationMonitor::runSweep(QPointer<SourceLocationMonitor> self, SourceSweepInputs inputs)
{
    // Fetched before the wait, while the monitor certainly exists; the probe thread then has no
    // need of self, which is looked at again only after the result is back.
    SourceVolumeLocality* volumes = &self->m_volumes;
    auto sweeping = QtConcurrent::run(self->m_probe, [inputs = std::move(inputs), volumes] {
        return runSourceLocationSweep(inputs, *volumes);
    });
    SourceSweepResult result = co_await std::move(sweeping);
    if (self)
        self->applySweep(std::move(result));
}

void SourceLocationMonitor::applySweep(SourceSweepResult result)
{
    if (result.revision != m_catalogueRevision) {
        // Taken from a snapshot that has since been reloaded: dropped, and asked for again.
        m_sweepInFlight = false;
        m_refreshRequestedWhileSweeping = false;
        // Does nothing while a reload is still loading; that reload asks for a sweep itself once
        // its snapshot is ready.
        requestSweep();
        return;
    }
    const bool changed = result.brokenRoots != m_brokenRoots;
    if (changed)
        m_brokenRoots = std::move(result.brokenRoots);
    m_hasCompletedAnySweep = true;
    // Comes after the new roots are stored, so a listener to authoritativeSweepChanged already
    // reads the current ones.
    setAuthoritative(true);
    if (changed)
        emit brokenRootsChanged();
    // The sweep still counts as in flight here. If the hook runs an event loop of its own, as a
    // modal alert does, a timer tick only leaves a request behind instead of starting a second
    // sweep.
    if (m_afterSweep)
        m_afterSweep(m_brokenRoots);
    // The next sweep carries these over for directories that are not due on its tick.
    m_lastDirStatus = std::move(result.statuses);
    m_sweepInFlight = false;
    if (m_folderSync)
        m_folderSync->ingestSweep(std::move(result.directoryObservations), std::move(result.emptyFolderObservations));
    emit sweepApplied();
    if (m_refreshRequestedWhileSweeping) {
        m_refreshRequestedWhileSweeping = false;
        requestSweep();
    }
}

void SourceLocationMonitor::refreshBookmarkRoots()
{
    const std::optional<nlohmann::json> stored = m_preferences.value(kBookmarksKey);
    // Compared as serialised text, so an unchanged store is not decoded again for each sweep. The
    // separate flag is needed because a store never read and a store found missing both leave the
    // text at nullopt.
    const std::optional<std::string> bytes = stored ? std::optional(stored->dump()) : std::nullopt;
    if (m_lastBookmarkStoreRead && bytes == m_lastBookmarkStoreData)
        return;
    m_lastBookmarkStoreRead = true;
    m_lastBookmarkStoreData = bytes;
    m_bookmarkRoots.clear();
    // Only a store that decodes as bookmarks names roots; an undecodable one names none.
    if (const std::optional<BookmarkDictionary> bookmarks = readBookmarkDictionary(m_preferences, kBookmarksKey))
        for (const auto& entry : *bookmarks)
            m_bookmarkRoots.insert(entry.first);
}

void SourceLocationMonitor::setAuthoritative(bool completed)
{
    // Repeated calls with the same value emit nothing, so listeners hear only real changes.
    if (m_hasCompletedAuthoritativeSweep == completed)
        return;
    m_hasCompletedAuthoritativeSweep = completed;
    emit authoritativeSweepChanged(completed);
}

std::optional<SourceLocationMonitor::FolderStatus> SourceLocationMonitor::status(const std::string& path) const
{
    if (const auto own = m_brokenRoots.find(path); own != m_brokenRoots.end())
        return FolderStatus{own->second, true};
    std::optional<FolderStatus> inherited;
    size_t longest = 0;
    for (const auto& [root, status] : m_brokenRoots) {
        // The slash test keeps siblings apart: a broken "/a/b" covers "/a/b/c" but not "/a/bc".
        // Broken roots can nest where a bookmark ended the climb, so the longest match, the
        // nearest root above the path, decides.
        if (root.size() > longest && path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
            inherited = FolderStatus{status, false};
            longest = root.size();
        }
    }
    return inherited;
}

bool SourceLocationMonitor::defaultWatchChoice(const std::string& root) const
{
    const auto found = m_volumeDirCounts.find(sourceVolumeKey(root, m_mountRoots));
    // Watching is the default up to and including 10000 folders on the volume, and also for a
    // volume that has none in the snapshot.
    return found == m_volumeDirCounts.end() || found->second < 10001;
}

}  // namespace ovelmere

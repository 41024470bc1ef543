/*
 * Turns stored folder bookmarks back into live access for the running process and keeps that
 * access in step with volumes that come and go. Requests funnel into restoreStoredGrants, which
 * runs one sequence of passes at a time on the main thread, merges requests that arrive meanwhile
 * into m_pending, and at the end schedules retries and announces mounted roots. A pass reads the
 * stores, activates bookmarks on the blocking queue, decides what to keep or prune, then saves the
 * result. Bookmarks on silent network mounts leave the pass for a separate pool and return as a
 * volume request once reached. Since the object may be destroyed while a coroutine is suspended,
 * members are touched after a wait only once the QPointer has been checked.
 */
#include "app/folders/access/FolderAccessGrant.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QGuiApplication>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

using Kind = ReactivationScope::Kind;

// The network mount that holds `key`, when it is one.
std::optional<std::string> networkMountOf(const std::vector<platform::MountEntry>& mounts, const std::string& key)
{
    const auto mount = platform::mountContaining(mounts, key);
    // A key on a local file system, or on no listed mount, gives nullopt, so callers treat it as
    // one that needs no probing.
    if (mount && platform::isNetworkFileSystem(mount->fsType))
        return mount->mountPoint;
    return std::nullopt;
}

// The network roots whose stat has not returned yet, across every pass.
struct NetworkProbesInFlight {
    std::mutex mutex;
    std::set<std::string> roots;
};

// Shared by the main thread, which inserts a root before its probe starts, and the probe threads,
// which erase it when stat returns; hold the mutex for either.
NetworkProbesInFlight& networkProbesInFlight()
{
    static NetworkProbesInFlight* inFlight = new NetworkProbesInFlight;  // outlives the probes' threads
    return *inFlight;
}

// Which of the mount points answer a stat within the limit. A peer that does not answer holds
// its probe thread until the kernel gives up, so each probe runs on a detached thread of its own,
// and a root whose earlier probe has not returned is not probed again: it has not answered.
QCoro::Task<std::set<std::string>> networkRootsNotAnswering(std::set<std::string> roots)
{
    struct Answers {
        std::mutex mutex;
        std::set<std::string> answered;
    };
    // Shared ownership, because a probe can return long after the coroutine has stopped waiting
    // and gone.
    auto answers = std::make_shared<Answers>();
    size_t probed = 0;
    for (const std::string& root : roots) {
        {
            NetworkProbesInFlight& inFlight = networkProbesInFlight();
            const std::lock_guard lock(inFlight.mutex);
            // A skipped root is not counted in probed, yet it ends up in the silent set because
            // nobody records an answer for it. With three roots, one still stuck from an earlier
            // pass, the wait can end after two answers and the third is reported silent.
            if (!inFlight.roots.insert(root).second)
                continue;
        }
        ++probed;
        std::thread([answers, root] {
            struct stat facts {};
            const bool answered = ::stat(root.c_str(), &facts) == 0;
            {
                NetworkProbesInFlight& inFlight = networkProbesInFlight();
                const std::lock_guard lock(inFlight.mutex);
                // Erased whether stat succeeded or failed, since only a probe that is still stuck
                // should keep the root from being probed again.
                inFlight.roots.erase(root);
            }
            // A stat that returns an error counts as no answer, so that root is treated like a
            // silent one and the wait below runs to its deadline.
            if (answered) {
                std::lock_guard lock(answers->mutex);
                answers->answered.insert(root);
            }
        }).detach();
    }
    // One limit for all roots together, as the probes run side by side: ten silent shares cost
    // half a second, not five.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (probed > 0 && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(answers->mutex);
            if (answers->answered.size() == probed)
                break;
        }
        // Sleeping through the event loop keeps the main thread responsive. The lock above is
        // confined to its own block so that it is not held across this suspension, which would
        // block the probe threads.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(answers->mutex);
    std::set<std::string> silent;
    for (const std::string& root : roots)
        if (!answers->answered.contains(root))
            silent.insert(root);
    co_return silent;
}

// Resolutions of bookmarks on network volumes, which may hang while a peer is away; kept apart
// from the blocking metadata queue so that they never hold it. Uncapped: each item starts at once
// on an idle thread or a new one, so however many shares are silent none waits behind another.
QThreadPool& networkReconnectQueue()
{
    // Allocated once and not destroyed: the destructor of QThreadPool waits for its running
    // threads, so a hung share could otherwise hold up the exit of the process.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName("folder-access.reconnect");
        made->setMaxThreadCount(std::numeric_limits<int>::max());
        return made;
    }();
    return *pool;
}

bool resolves(std::vector<uint8_t> data, const platform::VolumeDirectory* volumes)
{
    // A stale bookmark counts as resolved too; here the point is only whether the volume could be
    // reached.
    return platform::resolveBookmark(data, *volumes).state != platform::BookmarkState::failed;
}

StoredBookmarkOutcome activate(std::string key, std::vector<uint8_t> data, FolderAccessEnvironment environment)
{
    return StoredBookmarkActivation::activateStoredBookmark(key, data, true, environment);
}

std::optional<StoredBookmarkOutcome> activateShelved(std::string key, std::vector<uint8_t> data,
                                                     FolderAccessEnvironment environment)
{
    return StoredBookmarkActivation::activateIfVolumePresent(key, data, environment);
}

}  // namespace

// Folds the summary of a queued pass into that of the whole sequence. Counters add up and flags
// stay set once raised, but storeKeyCount takes the maximum because the passes read the same
// store: 5 keys seen twice are still 5, not 10. A folder activated in both passes appears twice in
// activatedRoots.
void ReactivationSummary::absorb(const ReactivationSummary& later)
{
    examined += later.examined;
    reminted += later.reminted;
    pruned += later.pruned;
    keptByNonPruningPass += later.keptByNonPruningPass;
    keptForRetry += later.keptForRetry;
    withheldPrunes += later.withheldPrunes;
    restoredFromBackup += later.restoredFromBackup;
    alreadyActive += later.alreadyActive;
    deferredToReconnect += later.deferredToReconnect;
    activatedRoots.insert(activatedRoots.end(), later.activatedRoots.begin(), later.activatedRoots.end());
    importMountRoots.insert(later.importMountRoots.begin(), later.importMountRoots.end());
    storeKeyCount = std::max(storeKeyCount, later.storeKeyCount);
    hasStoreKeyWithAbsentVolume = hasStoreKeyWithAbsentVolume || later.hasStoreKeyWithAbsentVolume;
    storeUnreadable = storeUnreadable || later.storeUnreadable;
}

// An empty clock falls back to the system clock. The stores sit behind a shared_ptr so that jobs
// on the blocking queue can keep them alive after this object is gone.
FolderAccessGrant::FolderAccessGrant(platform::Preferences& preferences, FolderAccessEnvironment environment,
                                     Clock clock, QObject* parent)
    : QObject(parent)
    , m_stores(std::make_shared<FolderAccessStores>(preferences))
    , m_environment(std::move(environment))
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
{
}

// Only the address of volumes is kept, so the directory must outlive this object and the
// background jobs that receive the pointer.
FolderAccessGrant::FolderAccessGrant(platform::Preferences& preferences, const platform::VolumeDirectory& volumes,
                                     QObject* parent)
    : FolderAccessGrant(preferences, FolderAccessEnvironment{.volumes = &volumes}, {}, parent)
{
}

// Runs a pass for the scope and then the passes queued while it was suspended, returning their
// combined summary. A caller that arrives during a sequence gets nullopt at once, and its request
// is served by the running sequence.
QCoro::Task<std::optional<ReactivationSummary>> FolderAccessGrant::restoreStoredGrants(ReactivationScope scope)
{
    if (m_inFlight) {
        // A retry request is dropped, not queued: the running sequence ends in
        // scheduleBookmarkRetry, which sets a new timer for whatever keys are still kept.
        if (scope.kind != Kind::keys)
            queueReactivationRequest(scope);
        co_return std::nullopt;
    }
    QPointer self(this);
    m_inFlight = true;
    auto first = runReactivationPass(scope);
    ReactivationSummary summary = co_await std::move(first);
    if (!self)
        co_return summary;
    // May fill m_pending, so it has to come before the loop condition is tested; the same call at
    // the end of the loop body serves the later passes.
    requestFallbackPassIfMountMatchedNothing(scope, summary);
    while (m_pending) {
        const ReactivationScope next = *m_pending;
        m_pending.reset();
        // A root that went away during the last pass must not be announced on the strength of that
        // pass. The set is then cleared, so that a remount found by the next pass counts again.
        for (const std::string& root : m_rootsUnmountedDuringPass)
            summary.importMountRoots.erase(root);
        m_rootsUnmountedDuringPass.clear();
        auto pass = runReactivationPass(next);
        const ReactivationSummary later = co_await std::move(pass);
        if (!self)
            co_return summary;
        summary.absorb(later);
        requestFallbackPassIfMountMatchedNothing(next, later);
    }
    m_lastFinishedAt = m_clock();
    scheduleBookmarkRetry();
    for (const std::string& root : summary.importMountRoots) {
        if (m_rootsUnmountedDuringPass.contains(root))
            continue;
        // Forgetting the earlier announcement lets the same root be announced again, which
        // announceImportRoot would otherwise suppress as a repeat.
        m_announcedRoots.erase(root);
        m_rootsToAnnounce.insert(root);
    }
    announceImportRoots();
    m_inFlight = false;
    m_rootsUnmountedDuringPass.clear();
    co_return summary;
}

// Keeps a single pending request wide enough for all that were merged into it. Two volume requests
// for /a and /b become one for both; a full non-pruning request then replaces them, and a later
// volume request is dropped because the full pass looks at every key. A launch request replaces
// anything, as it is also the only kind that may prune.
void FolderAccessGrant::queueReactivationRequest(const ReactivationScope& scope)
{
    if (!m_pending || scope.kind == Kind::launch) {
        m_pending = scope;
        return;
    }
    if (m_pending->kind == Kind::volumes) {
        if (scope.kind == Kind::volumes)
            m_pending->members.insert(scope.members.begin(), scope.members.end());
        else
            m_pending = scope;
    }
}

// Handles a volume that came back under another mount point. If the store holds a key below
// /media/disk and the volume mounts as /media/disk1, the volume pass examines nothing and finds
// nothing active, while the stored key's volume is absent, so one pass over all keys follows. That
// pass is not of the volumes kind and so cannot ask for another.
void FolderAccessGrant::requestFallbackPassIfMountMatchedNothing(const ReactivationScope& scope,
                                                                 const ReactivationSummary& summary)
{
    if (scope.kind != Kind::volumes || summary.storeUnreadable || summary.storeKeyCount < 1 || summary.examined != 0
        || summary.alreadyActive != 0 || !summary.hasStoreKeyWithAbsentVolume)
        return;
    printConsoleLine("Bookmark re-activation matched no stored key for the mounted volume — running one full "
                     "non-pruning pass (a stored key's volume is missing, so it may have remounted under a different "
                     "name)");
    // A pending launch pass stays, since it covers all keys as well and replacing it would lose
    // its right to prune.
    if (!m_pending || m_pending->kind != Kind::launch)
        m_pending = ReactivationScope::fullNonPruning();
}

void FolderAccessGrant::announceImportRoots()
{
    // The roots are moved out of the member set before anything is emitted, because a directly
    // connected slot may call back in and change the set during the loop. Roots that were
    // unmounted during the pass stay behind.
    std::vector<std::string> taken;
    for (auto root = m_rootsToAnnounce.begin(); root != m_rootsToAnnounce.end();) {
        if (m_rootsUnmountedDuringPass.contains(*root)) {
            ++root;
            continue;
        }
        taken.push_back(*root);
        root = m_rootsToAnnounce.erase(root);
    }
    for (const std::string& root : taken)
        announceImportRoot(root, true);
}

// Emits on a root's first announcement and on a change from not activated to activated. A repeat
// is dropped, and so is false after true: a failed reconnect does not take back a volume already
// reported as usable. The generation grows with each signal, so receivers can tell a newer
// announcement of the same root from an older one.
void FolderAccessGrant::announceImportRoot(const std::string& rootKey, bool activated)
{
    const auto found = m_announcedRoots.find(rootKey);
    if (found != m_announcedRoots.end() && (found->second == activated || !activated))
        return;
    m_announcedRoots[rootKey] = activated;
    ++m_announcementGeneration;
    emit importVolumeMounted(rootKey, m_announcementGeneration);
}

// Without a volume this asks for a launch pass, with one for a volume pass. When a sequence is
// already running the result is an empty summary, which means the request was queued and not that
// nothing was found.
QCoro::Task<ReactivationSummary> FolderAccessGrant::reactivateGrants(std::optional<std::string> volumePath)
{
    ReactivationScope scope = ReactivationScope::launch();
    if (volumePath) {
        const std::string path = normalizedGrantPath(*volumePath);
        const std::string key = StoredBookmarkActivation::mountRootKey(*volumePath);
        // Cancels an unmount noted earlier in the same sequence; otherwise a quick unmount and
        // remount would leave the root unannounced.
        m_rootsUnmountedDuringPass.erase(key);
        // Noted before any bookmark is tried, so a newly mounted volume is announced even if no
        // stored key belongs to it.
        m_rootsToAnnounce.insert(key);
        scope = ReactivationScope::volumes({path});
    }
    auto sequence = restoreStoredGrants(std::move(scope));
    const std::optional<ReactivationSummary> summary = co_await std::move(sequence);
    co_return summary.value_or(ReactivationSummary{});
}

// Drops the grants at or below a mount point that has gone and returns how many roots were
// released. Forgetting the matching store keys matters as much: a key left in m_activeStoreKeys
// would be skipped as already active when the volume returns.
size_t FolderAccessGrant::releaseGrants(const std::string& mountPath)
{
    const std::string path = normalizedGrantPath(mountPath);
    // The root directory covers every path, so letting it through would release all grants.
    if (path.empty() || path == "/")
        return 0;
    const std::string key = StoredBookmarkActivation::mountRootKey(path);
    m_announcedRoots.erase(key);
    m_rootsToAnnounce.erase(key);
    // Only a running sequence reads this set, and it clears the set when it ends, so there is
    // nothing to note while idle.
    if (m_inFlight)
        m_rootsUnmountedDuringPass.insert(key);
    const std::set<std::string> released = m_registry.releaseUnder(path);
    m_activeStoreKeys = GrantRegistry::pathsNotCoveredBy(m_activeStoreKeys, path);
    if (released.empty())
        return 0;
    printConsoleLine("Volume unmounted — released " + std::to_string(released.size()) + " activated root(s) under "
                     + path);
    // The empty list tells receivers that access changed without any root being gained.
    emit folderAccessDidChange({});
    return released.size();
}

// Records access gained outside a pass, treating the path as a directory. The store key is marked
// active as well, so that later passes count it as already active and do not activate it a second
// time.
void FolderAccessGrant::registerActivatedRoot(const std::string& path)
{
    m_registry.registerActiveGrant(path, true, true);
    m_activeStoreKeys.insert(normalizedGrantPath(path));
}

// Attempts 1 to 4 wait 10, 30, 120 and 600 seconds; any other number, such as 5 or 0, waits 1800.
std::chrono::seconds FolderAccessGrant::retryDelay(int attempt)
{
    static constexpr std::chrono::seconds delays[] = {std::chrono::seconds(10), std::chrono::seconds(30),
                                                      std::chrono::seconds(120), std::chrono::seconds(600)};
    if (attempt >= 1 && attempt <= 4)
        return delays[attempt - 1];
    return std::chrono::seconds(1800);
}

// Replaces any earlier timer with one for the keys still kept. With no keys left the count returns
// to zero, so the next failure starts again at 10 seconds.
void FolderAccessGrant::scheduleBookmarkRetry()
{
    if (m_retryTimer)
        m_retryTimer->stop();
    m_scheduledDelay.reset();
    if (m_keysKeptForRetry.empty()) {
        m_retryAttemptCount = 0;
        return;
    }
    installRetryOnActivationObserver();
    if (!m_retryTimer) {
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        // Very coarse timers keep whole-second accuracy, which is enough when the shortest delay
        // is 10 seconds.
        m_retryTimer->setTimerType(Qt::VeryCoarseTimer);
        // Connected once; the attempt number is read when the timer fires, so rescheduling only
        // has to update the member.
        connect(m_retryTimer, &QTimer::timeout, this, [this] { runBookmarkRetry(m_scheduledAttempt, false); });
    }
    // The count itself moves only when the timer fires. After attempt 1 has run and a key is still
    // kept, the count is 1 and the next delay is that of attempt 2, 30 seconds.
    m_scheduledAttempt = m_retryAttemptCount + 1;
    m_scheduledDelay = retryDelay(m_scheduledAttempt);
    printConsoleLine("Bookmark retry #" + std::to_string(m_scheduledAttempt) + " scheduled in "
                     + std::to_string(m_scheduledDelay->count()) + "s for "
                     + std::to_string(m_keysKeptForRetry.size()) + " entries");
    m_retryTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(*m_scheduledDelay));
}

// Tries just the kept keys again. Giving up while a sequence runs loses nothing, because that
// sequence schedules the next retry when it ends.
QCoro::Task<void> FolderAccessGrant::runBookmarkRetry(int attempt, bool fromActivation)
{
    if (m_keysKeptForRetry.empty() || m_inFlight)
        co_return;
    // A retry caused by the user returning to the application leaves the count alone, so switching
    // windows often does not stretch the delays.
    if (!fromActivation)
        m_retryAttemptCount = attempt;
    auto sequence = restoreStoredGrants(ReactivationScope::keys(m_keysKeptForRetry));
    const std::optional<ReactivationSummary> summary = co_await std::move(sequence);
    if (summary && !summary->activatedRoots.empty())
        printConsoleLine("Bookmark retry restored access to " + std::to_string(summary->activatedRoots.size())
                         + " root(s) — the Sources panel refreshes itself");
}

void FolderAccessGrant::installRetryOnActivationObserver()
{
    if (m_activationObserverInstalled)
        return;
    // Set even when the application object is not a QGuiApplication; in that case retries come
    // from the timer alone.
    m_activationObserverInstalled = true;
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                retryAfterActivation();
        });
}

void FolderAccessGrant::retryAfterActivation()
{
    if (m_keysKeptForRetry.empty())
        return;
    // Prevents a pass on each quick switch of windows: an activation 3 seconds after the last
    // sequence ended is ignored, one after 5 seconds is not.
    if (m_lastFinishedAt && std::chrono::duration<double>(m_clock() - *m_lastFinishedAt).count() < 5)
        return;
    // QCoro tasks start at once and run on when the returned task is discarded, so there is no
    // need to await this one.
    runBookmarkRetry(0, true);
}

// One pass over the stored bookmarks in the order activate, shelve, restore from the shelf, save
// the store, save the side stores. It works from the snapshot read at the start and collects
// changes in adding, confirmed and rekeyed, which are written together near the end. If the object
// is destroyed during a wait, the pass stops with the summary reached so far.
QCoro::Task<ReactivationSummary> FolderAccessGrant::runReactivationPass(ReactivationScope scope)
{
    QPointer self(this);
    const bool isLaunch = scope.kind == Kind::launch;
    // Local copies for the jobs on the blocking queue, which must not reach through this object.
    const std::shared_ptr<FolderAccessStores> stores = m_stores;
    const FolderAccessEnvironment environment = m_environment;
    ReactivationSummary summary;

    // The preferences live in memory (written out by their own synchronize), so the stores are
    // read here; only file-system work goes to the blocking queue.
    const std::optional<BookmarkDictionary> stored = stores->storedBookmarks();
    // Unreadable differs from empty: an empty dictionary goes on as a normal pass, while this case
    // ends before anything is pruned or saved.
    if (!stored) {
        summary.storeUnreadable = true;
        printConsoleLine("Bookmark re-activation skipped — saved folder permissions could not be read",
                         platform::LogLevel::error);
        co_return summary;
    }
    summary.storeKeyCount = static_cast<int64_t>(stored->size());

    const BookmarkSideStores sides = stores->readSideStores();
    // An unreadable side store is replaced by an empty map for this pass only. The original
    // optional is tested again before saving, so an incomplete map does not overwrite the stored
    // one.
    FailureCounts counts = sides.failureCounts.value_or(FailureCounts{});
    FirstFailureDates firstDates = sides.firstFailureDates.value_or(FirstFailureDates{});
    const bool shelfAvailable = sides.backups.has_value();

    // Keys on network mounts that do not answer within half a second are not held up for.
    std::vector<platform::MountEntry> mounts;
    std::set<std::string> silentRoots;
    // When all keys are already active, the mount listing and the wait for network roots are
    // skipped.
    const bool anyToActivate = std::any_of(stored->begin(), stored->end(), [&](const auto& entry) {
        return !m_activeStoreKeys.contains(normalizedGrantPath(entry.first));
    });
    // Volume and key passes leave silentRoots empty, so they defer nothing. This is what lets a
    // reconnect, which comes back as a volume pass, activate its key instead of being put off
    // again.
    if ((scope.kind == Kind::launch || scope.kind == Kind::fullNonPruning) && anyToActivate) {
        auto listing = QtConcurrent::run(&blockingMetadataQueue(), [] { return platform::currentMounts(); });
        mounts = co_await listing;
        if (!self)
            co_return summary;
        std::set<std::string> networkRoots;
        for (const auto& entry : *stored)
            if (!m_activeStoreKeys.contains(normalizedGrantPath(entry.first)))
                if (const auto root = networkMountOf(mounts, entry.first))
                    networkRoots.insert(*root);
        if (!networkRoots.empty()) {
            auto probing = networkRootsNotAnswering(networkRoots);
            silentRoots = co_await std::move(probing);
            if (!self)
                co_return summary;
        }
    }

    std::vector<PrunedBookmarkRecord> newRecords;
    std::vector<std::string> pruneList;
    std::vector<std::string> rekeyed;
    BookmarkDictionary adding;
    BookmarkDictionary deferred;

    // Records a success under both the store key and the path the bookmark resolved to, since a
    // moved folder can make the two differ. Clearing the failure counts and first dates for both
    // ends any chain of failures.
    const auto applyActivation = [&](const StoredBookmarkOutcome& outcome, const std::string& key) {
        const std::string& path = *outcome.activatedPath;
        m_registry.registerActiveGrant(path, outcome.isDirectory, true);
        summary.activatedRoots.push_back(path);
        if (outcome.importMountRoot)
            summary.importMountRoots.insert(*outcome.importMountRoot);
        m_activeStoreKeys.insert(normalizedGrantPath(key));
        m_activeStoreKeys.insert(normalizedGrantPath(path));
        for (const std::string& name : {key, path}) {
            counts.erase(name);
            firstDates.erase(name);
            m_keysKeptForRetry.erase(name);
        }
    };

    for (const auto& [key, bookmark] : *stored) {
        // A volume scope takes keys at or below its members, while the key scope below needs an
        // exact match.
        if (scope.kind == Kind::volumes && !GrantRegistry::isCovered(key, scope.members))
            continue;
        if (scope.kind == Kind::keys && !scope.members.contains(key))
            continue;
        if (m_activeStoreKeys.contains(normalizedGrantPath(key))) {
            ++summary.alreadyActive;
            m_keysKeptForRetry.erase(key);
            continue;
        }
        // A deferred key is neither examined nor failed: it earns no strike and does not enter the
        // retry set.
        if (const auto root = networkMountOf(mounts, key); root && silentRoots.contains(*root)) {
            {
                deferred.emplace(key, bookmark);
                ++summary.deferredToReconnect;
                printConsoleLine("Bookmark on a network volume that is not answering, reconnecting in the background "
                                 "instead of holding the launch: " + key);
                continue;
            }
        }
        ++summary.examined;
        // Started before co_await: GCC 12 mishandles temporaries built inside a co_await expression.
        auto activating = QtConcurrent::run(&blockingMetadataQueue(), activate, key, bookmark, environment);
        const StoredBookmarkOutcome outcome = co_await activating;
        if (!self)
            co_return summary;
        if (outcome.activatedPath)
            applyActivation(outcome, key);
        // A new bookmark is stored under the path it was made for; if that differs from the old
        // key, the old one is removed through rekeyed.
        if (outcome.remintedPath && outcome.remintedData) {
            adding[*outcome.remintedPath] = *outcome.remintedData;
            ++summary.reminted;
        }
        if (outcome.rekeyedFromStoreKey)
            rekeyed.push_back(*outcome.rekeyedFromStoreKey);
        if (!outcome.failure)
            continue;

        const StoredBookmarkFailure& failure = *outcome.failure;
        const auto now = m_clock();
        int64_t strikes = 0;
        double seconds = 0;
        const auto secondsSince = [&](std::chrono::system_clock::time_point first) {
            // Never negative, even if the system clock was set back after the first failure.
            return std::max(0.0, std::chrono::duration<double>(now - first).count());
        };
        // Passes other than launch read the chain of failures without changing it, so remounts and
        // retries within one session add no strikes.
        if (!isLaunch) {
            if (const auto found = counts.find(key); found != counts.end())
                strikes = found->second;
            if (const auto found = firstDates.find(key); found != firstDates.end())
                seconds = secondsSince(found->second);
        } else if (failure.kind.kind == BookmarkFailure::Kind::resolveFailed
                   && BookmarkPrunePolicy::resolveErrorMeansTargetGone(failure.kind.domain, failure.kind.code)
                   && failure.volumeRootPresent && !failure.pathExistsOnDisk) {
            // A strike needs a launch, an error that means the target is gone, a present volume
            // and a missing path. Two such launches give 1 and 2; if the volume is absent at the
            // third, the chain is erased and the next strike is 1 again.
            strikes = counts[key] + 1;
            counts[key] = strikes;
            // emplace leaves an existing date alone, so the time is measured from the first
            // failure of the chain.
            const auto first = firstDates.emplace(key, now).first->second;
            seconds = secondsSince(first);
        } else {
            counts.erase(key);
            firstDates.erase(key);
        }
        const PruneDecision decision = BookmarkPrunePolicy::evaluate(failure.kind, isLaunch, failure.volumeRootPresent,
                                                                     failure.pathExistsOnDisk, strikes, seconds);
        if (decision.mayPrune && shelfAvailable) {
            // Only a candidate so far. The key stays in the store until its record is known to be
            // on the shelf, and the pruned count is taken back if that fails.
            newRecords.push_back({.path = key, .bookmarkData = bookmark, .prunedAt = now, .reason = decision.reason,
                                  .failureCount = strikes});
            pruneList.push_back(key);
            ++summary.pruned;
            continue;
        }
        m_keysKeptForRetry.insert(key);
        ++summary.keptForRetry;
        if (decision.mayPrune) {
            ++summary.withheldPrunes;
            printConsoleLine("Bookmark prune withheld — backup shelf unavailable, keeping: " + key,
                             platform::LogLevel::warning);
        } else if (!isLaunch) {
            ++summary.keptByNonPruningPass;
            printConsoleLine("Bookmark could not be activated during a non-pruning pass — keeping it (only the launch "
                             "pass prunes): " + key);
        } else if (strikes > 0) {
            printConsoleLine("Bookmark could not be reactivated at launch — keeping it, will retry (failures in a row: "
                             + std::to_string(strikes) + "): " + key + " [" + decision.reason + "]");
        } else {
            printConsoleLine("Bookmark could not be reactivated at launch — keeping it, will retry (not a "
                             "missing-target failure; strike chain reset): " + key + " [" + decision.reason + "]");
        }
    }

    if (!deferred.empty()) {
        // A volume announced as activated that stops answering loses that announcement, so that the
        // reconnect's outcome reaches File Import either way.
        for (const auto& entry : deferred) {
            const auto root = networkMountOf(mounts, entry.first);
            if (!root)
                continue;
            const auto announced = m_announcedRoots.find(StoredBookmarkActivation::mountRootKey(*root));
            // Only an entry announced as activated is erased; with it in place, announceImportRoot
            // would drop the failure report of the reconnect.
            if (announced != m_announcedRoots.end() && announced->second)
                m_announcedRoots.erase(announced);
        }
        // If a volume is reached while this pass is still running, its request waits in m_pending
        // and is served by the same sequence.
        reconnectInBackground(deferred);
    }

    // Needed only for the fallback decision after a volume pass that matched nothing, so other
    // passes are spared the file-system check.
    if (scope.kind == Kind::volumes && summary.examined == 0 && summary.alreadyActive == 0) {
        std::vector<std::string> keys;
        for (const auto& entry : *stored)
            keys.push_back(entry.first);
        auto checking = QtConcurrent::run(&blockingMetadataQueue(), [keys, environment] {
            return StoredBookmarkActivation::hasStoreKeyWithAbsentVolume(keys, environment);
        });
        summary.hasStoreKeyWithAbsentVolume = co_await checking;
        if (!self)
            co_return summary;
    }

    std::vector<std::string> confirmed;
    // The shelf is written before the store is touched, so a bookmark about to be removed already
    // has its backup.
    if (!newRecords.empty()) {
        auto shelving = QtConcurrent::run(&blockingMetadataQueue(),
                                          [stores, newRecords] { return stores->updateBackupShelf(newRecords, {}, {}); });
        const std::set<std::string> shelved = co_await shelving;
        if (!self)
            co_return summary;
        for (const std::string& key : pruneList) {
            // A record that did not reach the shelf turns the prune into a kept key, and the
            // counters are moved to match.
            if (!shelved.contains(key)) {
                --summary.pruned;
                ++summary.withheldPrunes;
                ++summary.keptForRetry;
                m_keysKeptForRetry.insert(key);
                printConsoleLine("Bookmark prune withheld — its record could not be shelved, keeping: " + key,
                                 platform::LogLevel::warning);
                continue;
            }
            confirmed.push_back(key);
            counts.erase(key);
            firstDates.erase(key);
            m_keysKeptForRetry.erase(key);
            // Found for each key, because pruneList and newRecords are filled in the same step.
            const auto record = std::find_if(newRecords.begin(), newRecords.end(),
                                             [&](const PrunedBookmarkRecord& made) { return made.path == key; });
            printConsoleLine("Bookmark pruned to backup — target missing on a mounted volume for "
                             + std::to_string(record->failureCount) + " consecutive launches: " + key);
        }
    }

    // The keys the store should hold after this pass. Additions go in last, so a path that is both
    // removed as an old key and added again remains.
    std::set<std::string> storeKeys;
    for (const auto& entry : *stored)
        storeKeys.insert(entry.first);
    for (const std::string& key : confirmed)
        storeKeys.erase(key);
    for (const std::string& key : rekeyed)
        storeKeys.erase(key);
    for (const auto& entry : adding)
        storeKeys.insert(entry.first);

    std::set<std::string> restored;
    std::set<std::string> superseded;
    if (scope.kind == Kind::launch || scope.kind == Kind::keys) {
        // Uses the shelf as read at the start of the pass, so bookmarks pruned a moment ago are
        // not tried again here.
        for (const PrunedBookmarkRecord& record : sides.backups.value_or(std::vector<PrunedBookmarkRecord>{})) {
            // A record at or below a stored key has no further use and is marked for removal from
            // the shelf. The set grows as records are restored: once /data is back under its own
            // path, a later record for /data/photos is superseded.
            if (GrantRegistry::isCovered(record.path, storeKeys)) {
                superseded.insert(record.path);
                continue;
            }
            if (m_activeStoreKeys.contains(normalizedGrantPath(record.path)))
                continue;
            auto trying = QtConcurrent::run(&blockingMetadataQueue(), activateShelved, record.path, record.bookmarkData,
                                            environment);
            const std::optional<StoredBookmarkOutcome> outcome = co_await trying;
            if (!self)
                co_return summary;
            // A record that cannot be activated now stays on the shelf for a later launch or
            // retry.
            if (!outcome || !outcome->activatedPath)
                continue;
            // A fresh bookmark is preferred together with its path; without one, the shelved data
            // is stored again under the path it resolved to.
            const std::string newKey = outcome->remintedPath.value_or(*outcome->activatedPath);
            adding[newKey] = outcome->remintedData.value_or(record.bookmarkData);
            storeKeys.insert(newKey);
            applyActivation(*outcome, record.path);
            m_activeStoreKeys.insert(normalizedGrantPath(newKey));
            restored.insert(record.path);
            ++summary.restoredFromBackup;
            printConsoleLine("Restored previously pruned bookmark from backup: " + record.path);
        }
        // Keys that were pruned or re-keyed are no longer in the store, and keeping them would
        // schedule retries that match nothing.
        std::erase_if(m_keysKeptForRetry, [&](const std::string& key) { return !storeKeys.contains(key); });
    }

    bool storeConsistent = true;
    std::vector<std::string> removing = confirmed;
    removing.insert(removing.end(), rekeyed.begin(), rekeyed.end());
    if (!removing.empty() || !adding.empty()) {
        std::vector<std::string> clearing;
        for (const auto& entry : adding)
            clearing.push_back(entry.first);
        if (const auto error = m_stores->updateStoredBookmarks(adding, removing, clearing)) {
            printConsoleLine("Failed to save updated bookmarks dictionary: " + *error, platform::LogLevel::error);
            // Blocks the shelf cleanup below: if a restored bookmark did not get into the store,
            // its shelf record has to remain.
            storeConsistent = false;
        } else {
            printConsoleLine("Bookmarks store updated — pruned " + std::to_string(confirmed.size())
                             + " (backed up), re-keyed " + std::to_string(rekeyed.size()) + ", re-minted "
                             + std::to_string(summary.reminted) + ", kept for retry "
                             + std::to_string(summary.keptForRetry) + ", withheld "
                             + std::to_string(summary.withheldPrunes) + ", restored from backup "
                             + std::to_string(summary.restoredFromBackup));
        }
    } else if (summary.keptForRetry > 0 || summary.restoredFromBackup > 0 || summary.withheldPrunes > 0) {
        printConsoleLine("Bookmark pass — kept for retry " + std::to_string(summary.keptForRetry)
                         + ", restored from backup " + std::to_string(summary.restoredFromBackup) + ", withheld "
                         + std::to_string(summary.withheldPrunes) + " (store unchanged)");
    }

    // Failure records of keys that left the store are dropped only at launch, the one pass that
    // also writes new strikes.
    if (isLaunch) {
        std::erase_if(counts, [&](const auto& entry) { return !storeKeys.contains(entry.first); });
        std::erase_if(firstDates, [&](const auto& entry) { return !storeKeys.contains(entry.first); });
    }
    const bool countsChanged = sides.failureCounts && counts != *sides.failureCounts;
    const bool datesChanged = sides.firstFailureDates && firstDates != *sides.firstFailureDates;
    std::set<std::string> shelfRemovals = restored;
    shelfRemovals.insert(superseded.begin(), superseded.end());
    const bool cleanShelf = storeConsistent && shelfAvailable && !shelfRemovals.empty();
    if (countsChanged || datesChanged || cleanShelf) {
        // The job works on copies and writes only what changed. One job for all three keeps the
        // writes in sequence, with the shelf cleanup last.
        auto saving = QtConcurrent::run(&blockingMetadataQueue(), [=] {
            if (countsChanged)
                stores->saveBookmarkFailureCounts(counts);
            if (datesChanged)
                stores->saveBookmarkFirstFailureDates(firstDates);
            if (cleanShelf)
                stores->updateBackupShelf({}, shelfRemovals, {});
        });
        co_await saving;
        if (!self)
            co_return summary;
    }

    // One signal for the whole pass, sent after the stores were updated, so a receiver that reads
    // them sees the new keys.
    if (!summary.activatedRoots.empty())
        emit folderAccessDidChange(summary.activatedRoots);
    co_return summary;
}

void FolderAccessGrant::reconnectInBackground(const BookmarkDictionary& entries)
{
    // Side by side on the reconnect queue: a share that does not answer does not hold the others.
    for (const auto& [key, bookmark] : entries)
        reconnectNetworkVolume(key, bookmark);
}

// The arguments are taken by value because the coroutine outlives the map it was started from. It
// tries to reach the volume, then either asks for a normal volume pass or reports the volume as
// not activated.
QCoro::Task<void> FolderAccessGrant::reconnectNetworkVolume(std::string key, std::vector<uint8_t> bookmark)
{
    QPointer self(this);
    const platform::VolumeDirectory* volumes = m_environment.volumes;
    auto reaching = QtConcurrent::run(&networkReconnectQueue(), [key, bookmark, volumes] {
        const bool reached = resolves(bookmark, volumes);
        // The mount table is read after the resolve has returned, so it shows the mounts as they
        // are then and not as they were when the pass began.
        return std::make_pair(reached, networkMountOf(platform::currentMounts(), key));
    });
    const auto [reached, root] = co_await reaching;
    if (!self)
        co_return;
    if (reached && root) {
        printConsoleLine("Background reconnect reached the network volume for: " + key);
        // The bookmark is not activated here; the volume pass does that, so registration,
        // re-keying and announcement follow the usual path.
        reactivateGrants(*root);
        co_return;
    }
    printConsoleLine("Background reconnect could not reach the network volume for: " + key);
    // Without a mount there is no root to name, so nothing is announced.
    if (root)
        announceImportRoot(StoredBookmarkActivation::mountRootKey(*root), false);
}

}  // namespace ovelmere

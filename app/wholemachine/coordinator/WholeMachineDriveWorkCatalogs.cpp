/*
 * Refreshes the chosen drives, walks the ones set to be searched for catalogs, and turns the finds
 * into the candidate list held by m_orchestrator. refreshDrives starts a search for a drive,
 * runCatalogSearch files its outcome in maps keyed by root path, and rebuildCatalogList merges
 * those maps and settles which candidates stay ticked. Work on the queues gets copies of what it
 * needs. When an awaited reading, walk or load returns, the coroutine checks that the object still
 * exists and that run ID and drive work generation still match, and otherwise drops the result.
 */
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"

#include <algorithm>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWorkSupport.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"

// The chosen drives refreshed, the catalog searches one drive at a time and the catalog list
// rebuilt from their finds, with the ticks made by hand.

namespace ovelmere {

using namespace drivework;

namespace {

// Milliseconds between looks at the running searches' folder counts, so a row changes about three
// times a second however fast the walk goes.
constexpr int kRowProgressIntervalMs = 300;

}  // namespace

// Drive refresh and catalog searches

QCoro::Task<void> WholeMachineDriveWork::refreshDrives(std::vector<std::string> roots)
{
    // The object can be destroyed while the coroutine waits, so the pointer is taken before the
    // first suspension and tested before a member is touched again.
    QPointer self(this);
    const QUuid runID = m_host.runID ? m_host.runID() : QUuid();
    const QUuid generation = m_driveWorkGeneration;
    std::vector<std::string> granted;
    // Only chosen, readable drives have their identity read. The others are dealt with in the loop
    // after the wait.
    for (const std::string& root : roots)
        if (isDriveChosen(root) && hasReadAccess(root))
            granted.push_back(root);
    auto reading = offMain([granted, identity = m_services.driveIdentity] {
        std::map<std::string, std::string> identities;
        // A root without an identity gets no entry in the map, which the loop below takes as
        // unknown.
        for (const std::string& root : granted)
            if (const auto value = identity ? identity(root) : std::nullopt)
                identities[root] = *value;
        return identities;
    });
    const std::map<std::string, std::string> identities = co_await std::move(reading);
    if (!self || !isCurrent(runID, generation))
        co_return;
    // Goes over the roots passed in, not just the granted ones, and reads choice and access again,
    // since both may have changed during the wait.
    for (const std::string& root : roots) {
        const DriveChoice choice = choiceOf(root);
        // The activity and the result row go, but stored catalogs stay in their maps;
        // rebuildCatalogList passes over them because of the choice.
        if (choice == DriveChoice::dontScan) {
            m_driveActivity.erase(root);
            std::erase_if(m_results, [&](const WholeMachineVolumeResult& row) { return row.rootPath == root; });
            continue;
        }
        if (!hasReadAccess(root)) {
            forgetUngrantedDrive(root);
            continue;
        }
        // An identity that could not be read now also removes the earlier one, so no value stays
        // behind from a drive that may since have been replaced at the same path.
        if (const auto identity = identities.find(root); identity != identities.end())
            m_previewSourceIdentities[root] = identity->second;
        else
            m_previewSourceIdentities.erase(root);
        if (choice == DriveChoice::scanAndLookForCatalogs) {
            if (m_catalogSearches.count(root))
                continue;
            // Stored finds are not searched for again: three stored libraries put the row straight
            // to searched with 3. An empty stored list counts as searched too, because the test is
            // for the entry and not for its size.
            if (const auto found = m_catalogsByRoot.find(root); found != m_catalogsByRoot.end())
                m_driveActivity[root] = Activity{.kind = Activity::Kind::searched,
                                                 .catalogs = int64_t(found->second.size())};
            else
                startCatalogSearch(root);
        } else {
            // A drive that is only scanned has no search to follow, so just the connecting state
            // is cleared and another kind of activity stays.
            const auto activity = m_driveActivity.find(root);
            if (activity != m_driveActivity.end() && activity->second.kind == Activity::Kind::connecting)
                m_driveActivity.erase(activity);
        }
    }
    refreshLibrarySearchMessage();
    notify();
    // The task is not awaited. QCoro tasks start at once, so the preparation goes on by itself and
    // checks the run ID given here.
    refreshLibraryAccessPreparation(m_host.runID ? m_host.runID() : QUuid());
}

// Puts a drive that cannot be read back to dontScan and clears what is kept for it under its root.
// The choice is set first because forgetCatalogs, called last, can start a rebuild that goes by
// the drives' choices.
void WholeMachineDriveWork::forgetUngrantedDrive(const std::string& root)
{
    (*m_host.driveChoices)[root] = DriveChoice::dontScan;
    // root is used again after this erase, so a caller must not pass a reference to an element of
    // the set itself; refreshDrives passes one from its own vector.
    m_host.selectedRoots->erase(root);
    cancelCatalogSearch(root);
    m_driveProbes.erase(root);
    m_driveActivity.erase(root);
    m_previewSourceIdentities.erase(root);
    forgetCatalogs(root);
}

// Starts a walk of one drive and registers it under its root. A root that discoveryRoots does not
// list, or lists with a notWalkableReason, gets no search and loses its activity. Registration
// comes before the walk, because runCatalogSearch compares its ID with the registered one at the
// end.
void WholeMachineDriveWork::startCatalogSearch(const std::string& root)
{
    const std::vector<WholeMachineDiscoveryRoot> roots = discoveryRoots();
    const auto found = std::find_if(roots.begin(), roots.end(),
                                    [&](const WholeMachineDiscoveryRoot& r) { return r.rootPath == root; });
    if (found == roots.end() || found->notWalkableReason) {
        m_driveActivity.erase(root);
        notify();
        return;
    }
    // An older walk of this drive may still return a result; its ID then differs from the new one
    // and the result is dropped.
    cancelCatalogSearch(root);
    // Token and relay are shared because the walk goes on using them after its map entry has been
    // erased or replaced.
    CatalogSearch search{QUuid::createUuid(), std::make_shared<WholeMachineDiscoveryCancelToken>(),
                         std::make_shared<WholeMachineDiscoveryRelay>()};
    m_catalogSearches[root] = search;
    m_driveActivity[root] = Activity{.kind = Activity::Kind::searching, .since = wholeMachineNow()};
    startCatalogRowProgressTask();
    notify();
    runCatalogSearch(*found, search, m_host.runID ? m_host.runID() : QUuid(), m_driveWorkGeneration);
}

// Signals the walk and erases its entry at once, without waiting for it to end. The missing entry
// is what makes a late result be dropped. The row's activity is left to the caller.
void WholeMachineDriveWork::cancelCatalogSearch(const std::string& root)
{
    const auto search = m_catalogSearches.find(root);
    if (search == m_catalogSearches.end())
        return;
    search->second.token->cancel();
    m_catalogSearches.erase(search);
    notify();
}

void WholeMachineDriveWork::forgetCatalogs(const std::string& root)
{
    const auto found = m_catalogsByRoot.find(root);
    // Counted before the erase below, which makes the iterator invalid.
    const size_t had = found == m_catalogsByRoot.end() ? 0 : found->second.size();
    m_catalogsByRoot.erase(root);
    m_catalogBlockedReasonByRoot.erase(root);
    m_catalogSearchNotesByRoot.erase(root);
    refreshLibrarySearchMessage();
    notify();
    // Only when the drive had no finds and the list has no candidates is there nothing for a
    // rebuild to take away.
    if (had == 0 && m_orchestrator.candidates().empty())
        return;
    rebuildCatalogList();
}

// Runs on the scan queue and works from its arguments alone, since the object that started it may
// be gone by then. The drive's identity is read on both sides of the walk to notice a drive
// swapped in between.
WholeMachineDriveWork::SearchOutcome WholeMachineDriveWork::catalogSearchWalk(
    const WholeMachineDiscoveryRoot& root, std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
    std::shared_ptr<WholeMachineDiscoveryRelay> relay,
    const std::function<std::optional<std::string>(const std::string&)>& identity,
    const std::optional<WholeMachineWalkContext>& context)
{
    SearchOutcome outcome;
    outcome.identity = identity ? identity(root.rootPath) : std::nullopt;
    outcome.result = WholeMachineDiscovery::discover({.roots = {root},
                                                      .cancelToken = std::move(token),
                                                      .relay = std::move(relay),
                                                      .isLibrarySearch = true,
                                                      .context = context});
    // A drive whose identity could not be read before the walk cannot be judged afterwards: a
    // present drive without a file-system UUID (tmpfs, NFS, FUSE) has none here, and that is no
    // sign that it changed.
    if (identity && outcome.identity) {
        const std::optional<std::string> after = identity(root.rootPath);
        // Identity A before and B or nothing after counts as changed; A both times does not.
        outcome.changed = !after || *after != *outcome.identity;
    }
    return outcome;
}

// Root and search are taken by value, since the coroutine outlives the caller's own copies. The
// finds, blocked reason, identity, note and activity are all stored before the list is rebuilt
// from them.
QCoro::Task<void> WholeMachineDriveWork::runCatalogSearch(WholeMachineDiscoveryRoot root, CatalogSearch search,
                                                          QUuid runID, QUuid generation)
{
    QPointer self(this);
    auto walking = QtConcurrent::run(&blockingWholeMachineScanQueue(),
                                     [root, token = search.token, relay = search.relay,
                                      identity = m_services.driveIdentity, context = m_services.walkContext] {
                                         return catalogSearchWalk(root, token, relay, identity, context);
                                     });
    const SearchOutcome outcome = co_await std::move(walking);
    if (!self || !isCurrent(runID, generation))
        co_return;
    const std::string& path = root.rootPath;
    // A cancelled search has no entry and a restarted one has another ID. In both cases the state
    // now held for this drive is not this walk's to change.
    const auto entry = m_catalogSearches.find(path);
    if (entry == m_catalogSearches.end() || entry->second.id != search.id)
        co_return;
    m_catalogSearches.erase(entry);
    // Nothing from a cancelled walk is stored: a partial list would make refreshDrives take the
    // drive as searched and not look again.
    if (choiceOf(path) != DriveChoice::scanAndLookForCatalogs || outcome.result.cancelled) {
        m_driveActivity.erase(path);
        notify();
        co_return;
    }
    const std::map<std::string, std::string> blocked = WholeMachineDriveRows::librarySearchBlockedReasons(
        outcome.result.roots, outcome.changed ? std::set<std::string>{path} : std::set<std::string>{});
    std::vector<WholeMachineDiscoveredLibrary> libraries;
    // Finds from a drive that changed during the walk may name paths on another drive, so they are
    // left out. The empty list is still stored, and the drive shows as searched with 0 catalogs.
    if (!outcome.changed)
        for (const WholeMachineRootDiscovery& drive : outcome.result.roots)
            for (const WholeMachineLibrarySighting& sighting : drive.libraries)
                libraries.push_back({.path = sighting.path,
                                     .kind = sighting.kind,
                                     .classification = sighting.classification,
                                     .volumeName = drive.displayName,
                                     .isDatalessSkip = sighting.isDatalessSkip,
                                     .reachableOnlyViaSymlink = sighting.reachableOnlyViaSymlink});
    // Counted first, because the next line moves the contents away.
    const int64_t found = int64_t(libraries.size());
    m_catalogsByRoot[path] = std::move(libraries);
    if (const auto reason = blocked.find(path); reason != blocked.end())
        m_catalogBlockedReasonByRoot[path] = reason->second;
    else
        m_catalogBlockedReasonByRoot.erase(path);
    if (outcome.identity && !outcome.changed)
        m_previewSourceIdentities[path] = *outcome.identity;
    else
        m_previewSourceIdentities.erase(path);
    // The first reason that applies becomes the note: a blocked drive, then an unfinished walk,
    // then the number of errors. A walk with 2 errors that was blocked and unfinished mentions
    // only the block. discover was given one root, so the front entry stands for this drive.
    std::optional<std::string> note;
    if (!outcome.result.roots.empty()) {
        const WholeMachineRootDiscovery& first = outcome.result.roots.front();
        std::optional<std::string> reason;
        if (const auto blockedReason = blocked.find(path); blockedReason != blocked.end())
            reason = blockedReason->second;
        else if (const auto unfinished = first.unfinishedReason())
            reason = unfinished;
        else if (first.errorCount >= 1)
            reason = wholeMachineCountText(first.errorCount) + " errors while looking for catalogs. " +
                     "Some catalogs may be missing.";
        if (reason)
            note = first.displayName + ": " + *reason;
    }
    if (note) {
        m_catalogSearchNotesByRoot[path] = *note;
        if (m_services.logScanMessage)
            m_services.logScanMessage("Scan Everything, catalog search: " + *note, true);
    } else {
        m_catalogSearchNotesByRoot.erase(path);
    }
    m_driveActivity[path] = Activity{.kind = Activity::Kind::searched, .catalogs = found};
    notify();
    // Also brings the search message up to date with the note stored above. If a rebuild is
    // already running, this call only asks it for another round.
    co_await rebuildCatalogList();
}

// One timer serves all running searches, and a call while it exists does nothing. A tick copies
// the relays' folder counts into the activities and notifies only if a count moved.
void WholeMachineDriveWork::startCatalogRowProgressTask()
{
    if (m_catalogRowProgressTask)
        return;
    const QUuid generation = m_driveWorkGeneration;
    m_catalogRowProgressTask = std::make_unique<QTimer>();
    QTimer* timer = m_catalogRowProgressTask.get();
    timer->setInterval(kRowProgressIntervalMs);
    connect(timer, &QTimer::timeout, this, [this, generation, timer] {
        // After a generation change the reset that made it owns the loop's handle, which may
        // already be a newer loop's: this one only stops itself.
        if (m_driveWorkGeneration != generation) {
            timer->stop();
            return;
        }
        if (m_catalogSearches.empty()) {
            stopCatalogRowProgressTask();
            return;
        }
        bool moved = false;
        for (const auto& [root, search] : m_catalogSearches) {
            auto activity = m_driveActivity.find(root);
            // The activity can be gone or of another kind while the search is still registered;
            // such a row is left as it is.
            if (activity == m_driveActivity.end() || activity->second.kind != Activity::Kind::searching)
                continue;
            const int64_t folders = search.relay->snapshot().directoriesVisited;
            if (activity->second.foldersChecked != folders) {
                activity->second.foldersChecked = folders;
                moved = true;
            }
        }
        if (moved)
            notify();
    });
    m_catalogRowProgressTask->start();
}

void WholeMachineDriveWork::stopCatalogRowProgressTask()
{
    // release empties the handle at once, so a later search can start a new timer. The deletion
    // waits for the event loop because the tick handler calls this from the timer's own signal,
    // where a direct delete would destroy the timer and the running lambda in the middle of the
    // call.
    if (m_catalogRowProgressTask)
        m_catalogRowProgressTask.release()->deleteLater();
}

// The catalog list

bool WholeMachineDriveWork::libraryIsOnCatalogDrive(const std::string& path) const
{
    // Outside the choosing phase the drive choices no longer decide and any path passes.
    if (m_host.phase && m_host.phase() != Phase::choosing)
        return true;
    const WholeMachineVolume* drive = wholeMachineDeepestRoot(*m_host.volumes, path);
    return drive && choiceOf(drive->rootPath) == DriveChoice::scanAndLookForCatalogs;
}

// Loads the stored finds of the catalog drives as candidates and restores the ticks. Only one
// rebuild works at a time: a call made meanwhile leaves a request and returns before the list is
// new, and several such calls lead to a single further round.
QCoro::Task<void> WholeMachineDriveWork::rebuildCatalogList()
{
    m_catalogListRebuildRequested = true;
    if (m_isRebuildingCatalogList)
        co_return;
    QPointer self(this);
    const QUuid runID = m_host.runID ? m_host.runID() : QUuid();
    const QUuid generation = m_driveWorkGeneration;
    m_isRebuildingCatalogList = true;
    // While this is set, setCatalog and setAllCatalogs turn back, so no tick made through them
    // falls between the selection being copied and being put back.
    m_isFindingLibraries = true;
    notify();
    while (m_catalogListRebuildRequested) {
        // Cleared before the maps are read, so that finds arriving during the load set it again
        // and are picked up in the next round.
        m_catalogListRebuildRequested = false;
        std::vector<WholeMachineDiscoveredLibrary> sightings;
        std::map<std::string, std::string> blocked;
        for (const WholeMachineVolume& volume : *m_host.volumes) {
            if (choiceOf(volume.rootPath) != DriveChoice::scanAndLookForCatalogs)
                continue;
            if (const auto found = m_catalogsByRoot.find(volume.rootPath); found != m_catalogsByRoot.end())
                sightings.insert(sightings.end(), found->second.begin(), found->second.end());
            if (const auto reason = m_catalogBlockedReasonByRoot.find(volume.rootPath);
                reason != m_catalogBlockedReasonByRoot.end())
                blocked[volume.rootPath] = reason->second;
        }
        // Ticked and listed paths are copied before the load, as the steps after it compare the
        // new candidates with them.
        const std::set<std::string> previousSelection = m_orchestrator.selectedPaths();
        std::set<std::string> previousCandidates;
        for (const auto& candidate : m_orchestrator.candidates())
            previousCandidates.insert(candidate.path);
        co_await m_orchestrator.loadCandidates(sightings, blocked, discoveryRoots(), {}, std::nullopt, true);
        if (!self || !isCurrent(runID, generation))
            co_return;
        std::set<std::string> eligible;
        for (const auto& candidate : m_orchestrator.eligibleCandidates())
            eligible.insert(candidate.path);
        std::set<std::string> selection;
        bool appeared = false;
        for (const std::string& path : eligible) {
            if (previousSelection.count(path))
                selection.insert(path);
            if (!previousCandidates.count(path))
                appeared = true;
        }
        // A new candidate brings the automatic picks back in. Say A was ticked by hand and B
        // automatically, and new C is now the only automatic pick: A and C end up ticked, B does
        // not. A path unticked by hand stays off even when picked automatically.
        if (appeared) {
            const std::set<std::string> automatic = m_orchestrator.selectedPaths();
            std::set<std::string> kept;
            for (const std::string& path : selection)
                if (m_catalogsTickedByHand.count(path))
                    kept.insert(path);
            for (const std::string& path : automatic)
                if (!m_catalogsUntickedByHand.count(path))
                    kept.insert(path);
            selection = std::move(kept);
        }
        // Replaces what the load selected. With no new candidate, that means the earlier ticks
        // that are still eligible.
        m_orchestrator.setSelectedPaths(selection);
        m_discoveredLibraries = std::move(sightings);
        refreshLibrarySearchMessage();
    }
    // Both flags drop before the access preparation, so ticks and a further rebuild are possible
    // while it waits.
    m_isRebuildingCatalogList = false;
    m_isFindingLibraries = false;
    notify();
    co_await m_orchestrator.prepareSelectedAccess(std::nullopt, std::nullopt, m_materializeForMissingThumbnails);
}

// Does nothing while the list is being rebuilt, since a rebuild that completes prepares the access
// itself. A host without a phase function counts as choosing.
QCoro::Task<void> WholeMachineDriveWork::refreshLibraryAccessPreparation(QUuid runID)
{
    if (m_host.runID && m_host.runID() != runID)
        co_return;
    const Phase phase = m_host.phase ? m_host.phase() : Phase::choosing;
    if ((phase != Phase::choosing && phase != Phase::done) || m_isFindingLibraries || quitting())
        co_return;
    co_await m_orchestrator.prepareSelectedAccess(std::nullopt, std::nullopt, m_materializeForMissingThumbnails);
}

void WholeMachineDriveWork::setMaterializeForMissingThumbnails(bool materialize)
{
    // The flag is an argument of the access preparation, so a real change has to run that again;
    // an equal value does not.
    if ((m_host.phase && m_host.phase() != Phase::choosing) || materialize == m_materializeForMissingThumbnails)
        return;
    m_materializeForMissingThumbnails = materialize;
    notify();
    refreshLibraryAccessPreparation(m_host.runID ? m_host.runID() : QUuid());
}

// Records the tick in one of two sets and takes the path out of the other, so that a path is never
// in both and rebuildCatalogList can tell ticks made by hand from automatic ones.
void WholeMachineDriveWork::setCatalog(const std::string& path, bool ticked)
{
    const Phase phase = m_host.phase ? m_host.phase() : Phase::choosing;
    if ((phase != Phase::choosing && phase != Phase::done) || m_isFindingLibraries || !libraryIsOnCatalogDrive(path))
        return;
    if (ticked) {
        m_catalogsUntickedByHand.erase(path);
        m_catalogsTickedByHand.insert(path);
    } else {
        m_catalogsUntickedByHand.insert(path);
        m_catalogsTickedByHand.erase(path);
    }
    m_orchestrator.setSelected(ticked, path);
    notify();
    refreshLibraryAccessPreparation(m_host.runID ? m_host.runID() : QUuid());
}

void WholeMachineDriveWork::setAllCatalogs(bool ticked)
{
    const Phase phase = m_host.phase ? m_host.phase() : Phase::choosing;
    if ((phase != Phase::choosing && phase != Phase::done) || m_isFindingLibraries)
        return;
    // Each candidate is recorded as if ticked by hand, while a single notification and access
    // preparation after the loop cover them all.
    for (const auto& candidate : m_orchestrator.eligibleCandidates()) {
        if (!libraryIsOnCatalogDrive(candidate.path))
            continue;
        if (ticked) {
            m_catalogsUntickedByHand.erase(candidate.path);
            m_catalogsTickedByHand.insert(candidate.path);
        } else {
            m_catalogsUntickedByHand.insert(candidate.path);
            m_catalogsTickedByHand.erase(candidate.path);
        }
        m_orchestrator.setSelected(ticked, candidate.path);
    }
    notify();
    refreshLibraryAccessPreparation(m_host.runID ? m_host.runID() : QUuid());
}

// Joins the notes in the order of the volumes, one to a line, so a note whose drive is no longer
// listed does not show. An unchanged text sends no notification.
void WholeMachineDriveWork::refreshLibrarySearchMessage()
{
    std::string message;
    for (const WholeMachineVolume& volume : *m_host.volumes)
        if (const auto note = m_catalogSearchNotesByRoot.find(volume.rootPath); note != m_catalogSearchNotesByRoot.end())
            message += (message.empty() ? "" : "\n") + note->second;
    if (message != m_librarySearchMessage) {
        m_librarySearchMessage = message;
        notify();
    }
}

}  // namespace ovelmere

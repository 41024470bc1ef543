#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"

#include <algorithm>
#include <filesystem>

#include <QPointer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWorkSupport.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"

// While the user chooses: each chosen drive probed, queued and checked for access.

namespace ovelmere {

using namespace drivework;

namespace {

using Status = WholeMachineGrantStatus;
using WholeMachineVolumeInventory::normalizedRoot;

}  // namespace

WholeMachineDriveWork::WholeMachineDriveWork(Host host, Services services,
                                             WholeMachineLibraryOrchestrator& orchestrator, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_services(std::move(services)), m_orchestrator(orchestrator)
{
    if (m_services.homeFolder.empty())
        m_services.homeFolder = WholeMachineDriveRows::userHomeFolder();
}

WholeMachineDriveWork::~WholeMachineDriveWork()
{
    for (auto& [root, search] : m_catalogSearches)
        search.token->cancel();
}

void WholeMachineDriveWork::notify()
{
    if (m_host.changed)
        m_host.changed();
}

bool WholeMachineDriveWork::hasDriveWorkInFlight() const
{
    return m_isRunningDriveWork || !m_pendingDriveWork.empty() || !m_catalogSearches.empty() ||
           m_isRebuildingCatalogList || !m_driveProbes.empty();
}

std::optional<double> WholeMachineDriveWork::progressFraction() const
{
    if (m_progressTotal < 1)
        return std::nullopt;
    return std::min(1.0, double(m_progressCompleted) / double(m_progressTotal));
}

WholeMachineDriveWork::DriveChoice WholeMachineDriveWork::choiceOf(const std::string& root) const
{
    const auto choice = m_host.driveChoices->find(root);
    return choice == m_host.driveChoices->end() ? DriveChoice::dontScan : choice->second;
}

bool WholeMachineDriveWork::isDriveChosen(const std::string& root) const
{
    return choiceOf(root) != DriveChoice::dontScan;
}

bool WholeMachineDriveWork::isCurrent(const QUuid& runID, const QUuid& generation) const
{
    return (!m_host.runID || m_host.runID() == runID) && m_driveWorkGeneration == generation && !quitting();
}

std::string WholeMachineDriveWork::promptDirectory(const WholeMachineVolume& drive) const
{
    return drive.kind == WholeMachineVolumeKind::boot ? m_services.homeFolder : drive.rootPath;
}

void WholeMachineDriveWork::showSavedScanRows(std::vector<WholeMachineVolumeResult> rows)
{
    if (m_results == rows)
        return;
    m_results = std::move(rows);
    notify();
}

void WholeMachineDriveWork::beginSession()
{
    m_results.clear();
    m_reportNotes.clear();
    m_panelsPresented = 0;
    m_fallbackPanelsPresented = 0;
    m_progressCompleted = 0;
    m_progressTotal = 0;
    notify();
}

void WholeMachineDriveWork::resetRunState()
{
    resetDriveWork();
    m_librarySearchFinished = false;
    m_librarySearchMessage.clear();
    m_previewSourceIdentities.clear();
    m_declinedGrantRoots.clear();
    m_materializeForMissingThumbnails = false;
    m_discoveredLibraries.clear();
    notify();
}

void WholeMachineDriveWork::resetDriveWork()
{
    m_driveWorkGeneration = QUuid::createUuid();
    m_pendingDriveWork.clear();
    m_isRunningDriveWork = false;
    m_driveProbes.clear();
    for (auto& [root, search] : m_catalogSearches)
        search.token->cancel();
    m_catalogSearches.clear();
    stopCatalogRowProgressTask();
    m_driveActivity.clear();
    m_catalogsByRoot.clear();
    m_catalogBlockedReasonByRoot.clear();
    m_catalogSearchNotesByRoot.clear();
    // A rebuild in flight is abandoned: it sees the new generation when it resumes.
    m_isRebuildingCatalogList = false;
    m_isFindingLibraries = false;
    m_catalogListRebuildRequested = false;
    m_catalogsUntickedByHand.clear();
    m_catalogsTickedByHand.clear();
    notify();
}

// Probes and the queue

void WholeMachineDriveWork::startDriveWorkForSelection()
{
    m_librarySearchFinished = true;
    refreshLibrarySearchMessage();
    probeDrives(*m_host.selectedRoots, true, {});
}

void WholeMachineDriveWork::driveChoiceChanged(const std::string& root, DriveChoice old)
{
    const DriveChoice choice = choiceOf(root);
    if (choice == old)
        return;
    if (choice == DriveChoice::dontScan) {
        // The drive leaves every per-drive record at once; a probe still out is then stale.
        cancelCatalogSearch(root);
        m_driveProbes.erase(root);
        m_driveActivity.erase(root);
        std::erase_if(m_results, [&](const WholeMachineVolumeResult& row) { return row.rootPath == root; });
        m_declinedGrantRoots.erase(root);
        m_previewSourceIdentities.erase(root);
        forgetCatalogs(root);
    } else if (choice == DriveChoice::scan) {
        if (old == DriveChoice::scanAndLookForCatalogs) {
            cancelCatalogSearch(root);
            const auto activity = m_driveActivity.find(root);
            if (activity != m_driveActivity.end() && activity->second.kind != Activity::Kind::connecting)
                m_driveActivity.erase(activity);
            forgetCatalogs(root);
        } else {
            probeDrives({root}, true, {});
        }
    } else if (old == DriveChoice::scan && hasReadAccess(root) && !hasDriveWorkPending(root)) {
        startCatalogSearch(root);
    } else {
        // Its access check leads to the search.
        probeDrives({root}, true, {});
    }
    notify();
    refreshLibraryAccessPreparation(m_host.runID ? m_host.runID() : QUuid());
}

bool WholeMachineDriveWork::hasDriveWorkPending(const std::string& root) const
{
    if (const auto activity = m_driveActivity.find(root);
        activity != m_driveActivity.end() && activity->second.kind == Activity::Kind::connecting)
        return true;
    return std::any_of(m_pendingDriveWork.begin(), m_pendingDriveWork.end(),
                       [&](const DriveWorkItem& item) { return item.roots.count(root) > 0; });
}

void WholeMachineDriveWork::retryDeclinedDrives()
{
    if ((m_host.phase && m_host.phase() != Phase::choosing) || m_isFindingLibraries || quitting())
        return;
    std::set<std::string> roots;
    for (const WholeMachineVolumeResult& row : m_results)
        if (m_host.selectedRoots->count(row.rootPath) && row.status == Status::notGranted)
            roots.insert(row.rootPath);
    if (roots.empty())
        return;
    for (const std::string& root : roots)
        m_declinedGrantRoots.erase(root);
    probeDrives(roots, true, {});
}

void WholeMachineDriveWork::restartDriveWorkIfBusy()
{
    if ((m_host.phase && m_host.phase() != Phase::choosing) || m_host.volumes->empty())
        return;
    if (!hasDriveWorkInFlight() && !m_isFindingLibraries)
        return;
    resetDriveWork();
    startDriveWorkForSelection();
}

void WholeMachineDriveWork::keepActivityOfChosenDrives()
{
    const size_t before = m_driveActivity.size();
    std::erase_if(m_driveActivity, [&](const auto& entry) { return !isDriveChosen(entry.first); });
    if (m_driveActivity.size() != before)
        notify();
}

void WholeMachineDriveWork::forgetUnlistedDrives(const std::set<std::string>& listed)
{
    std::erase_if(m_results, [&](const WholeMachineVolumeResult& row) { return !listed.count(row.rootPath); });
    std::vector<std::string> gone;
    for (const auto& [root, catalogs] : m_catalogsByRoot)
        if (!listed.count(root))
            gone.push_back(root);
    for (const std::string& root : gone)
        forgetCatalogs(root);
    notify();
}

void WholeMachineDriveWork::probeDrives(const std::set<std::string>& roots, bool prompting,
                                        const std::set<std::string>& cloudFolders)
{
    std::vector<std::string> kept;
    for (const std::string& root : roots)
        if (isDriveChosen(root))
            kept.push_back(root);
    if (kept.empty() || quitting())
        return;
    const double now = wholeMachineNow();
    const QUuid generation = m_driveWorkGeneration;
    for (const std::string& root : kept) {
        const auto activity = m_driveActivity.find(root);
        if (activity == m_driveActivity.end() || activity->second.kind != Activity::Kind::searching)
            m_driveActivity[root] = Activity{.kind = Activity::Kind::connecting, .since = now};
        const QUuid probe = QUuid::createUuid();
        m_driveProbes[root] = probe;
        const auto volume = std::find_if(m_host.volumes->begin(), m_host.volumes->end(),
                                         [&](const WholeMachineVolume& v) { return v.rootPath == root; });
        const bool describeAgain = volume != m_host.volumes->end() && volume->wasDescribedWithoutAsking;
        probeDrive(root, generation, probe, describeAgain, prompting,
                   root == "/" ? cloudFolders : std::set<std::string>{});
    }
    notify();
}

QCoro::Task<void> WholeMachineDriveWork::probeDrive(std::string root, QUuid generation, QUuid probeID,
                                                    bool describeAgain, bool prompting,
                                                    std::set<std::string> cloudFolders)
{
    QPointer self(this);
    auto touching = offMain([root, describeAgain, describe = m_services.describeVolume]() -> std::optional<WholeMachineVolume> {
        std::error_code error;
        (void)std::filesystem::exists(root, error);  // reaches the drive
        if (describeAgain && describe)
            return describe(root);
        return std::nullopt;
    });
    const std::optional<WholeMachineVolume> fresh = co_await std::move(touching);
    if (!self || m_driveWorkGeneration != generation)
        co_return;
    const auto probe = m_driveProbes.find(root);
    if (probe == m_driveProbes.end() || probe->second != probeID)
        co_return;
    m_driveProbes.erase(probe);
    if (!isDriveChosen(root) || quitting()) {
        const auto activity = m_driveActivity.find(root);
        if (activity != m_driveActivity.end() && activity->second.kind == Activity::Kind::connecting)
            m_driveActivity.erase(activity);
        notify();
        co_return;
    }
    if (fresh) {
        const auto volume = std::find_if(m_host.volumes->begin(), m_host.volumes->end(),
                                         [&](const WholeMachineVolume& v) { return v.rootPath == root; });
        if (volume != m_host.volumes->end()) {
            *volume = *fresh;
            if (fresh->kind == WholeMachineVolumeKind::timeMachine) {
                m_host.driveChoices->erase(root);
                m_host.selectedRoots->erase(root);
                m_driveActivity.erase(root);
                std::erase_if(m_results, [&](const WholeMachineVolumeResult& row) { return row.rootPath == root; });
                notify();
                co_return;
            }
        }
    }
    enqueueDriveWork({root}, prompting ? std::set<std::string>{root} : std::set<std::string>{}, cloudFolders);
}

void WholeMachineDriveWork::enqueueDriveWork(std::set<std::string> roots, std::set<std::string> promptRoots,
                                             std::set<std::string> cloudFolders)
{
    m_pendingDriveWork.push_back({std::move(roots), std::move(promptRoots), std::move(cloudFolders)});
    if (m_isRunningDriveWork)
        return;
    m_isRunningDriveWork = true;
    notify();
    runPendingDriveWork(m_host.runID ? m_host.runID() : QUuid(), m_driveWorkGeneration);
}

QCoro::Task<void> WholeMachineDriveWork::runPendingDriveWork(QUuid runID, QUuid generation)
{
    QPointer self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_services.drainPauseMs));
    if (!self)
        co_return;
    while (isCurrent(runID, generation) && !m_pendingDriveWork.empty()) {
        std::vector<DriveWorkItem> items = std::move(m_pendingDriveWork);
        m_pendingDriveWork.clear();
        std::set<std::string> roots;
        std::set<std::string> promptRoots;
        std::set<std::string> cloudFolders;
        for (const DriveWorkItem& item : items) {
            roots.insert(item.roots.begin(), item.roots.end());
            promptRoots.insert(item.promptRoots.begin(), item.promptRoots.end());
            cloudFolders.insert(item.cloudFolders.begin(), item.cloudFolders.end());
        }
        co_await processDriveWork(roots, promptRoots, cloudFolders, runID, generation);
        if (!self)
            co_return;
    }
    if (m_driveWorkGeneration == generation) {
        m_isRunningDriveWork = false;
        notify();
    }
}

QCoro::Task<void> WholeMachineDriveWork::processDriveWork(std::set<std::string> roots, std::set<std::string> promptRoots,
                                                          std::set<std::string> cloudFolders, QUuid runID,
                                                          QUuid generation)
{
    QPointer self(this);
    std::vector<WholeMachineVolume> drives;
    for (const WholeMachineVolume& volume : *m_host.volumes)
        if (roots.count(volume.rootPath) && isDriveChosen(volume.rootPath) &&
            volume.kind != WholeMachineVolumeKind::timeMachine)
            drives.push_back(volume);
    if (drives.empty())
        co_return;
    co_await checkDriveAccess(drives, {}, {});
    if (!self || !isCurrent(runID, generation))
        co_return;
    std::vector<WholeMachineVolume> toAsk;
    std::set<std::string> askRoots;
    for (const WholeMachineVolume& drive : drives) {
        if (!promptRoots.count(drive.rootPath) || !isDriveChosen(drive.rootPath))
            continue;
        const auto row = std::find_if(m_results.begin(), m_results.end(),
                                      [&](const WholeMachineVolumeResult& r) { return r.rootPath == drive.rootPath; });
        if (row != m_results.end() && row->status == Status::notGranted) {
            toAsk.push_back(drive);
            askRoots.insert(drive.rootPath);
        }
    }
    std::vector<std::string> settled;
    for (const WholeMachineVolume& drive : drives)
        if (!askRoots.count(drive.rootPath))
            settled.push_back(drive.rootPath);
    co_await refreshDrives(settled);
    if (!self || !isCurrent(runID, generation))
        co_return;
    if (!cloudFolders.empty()) {
        const auto boot = std::find_if(drives.begin(), drives.end(), [](const WholeMachineVolume& v) {
            return v.kind == WholeMachineVolumeKind::boot;
        });
        if (boot != drives.end() && !askRoots.count(boot->rootPath))
            toAsk.push_back(*boot);
    }
    if (toAsk.empty())
        co_return;
    co_await checkDriveAccess(toAsk, askRoots, cloudFolders);
    if (!self || !isCurrent(runID, generation))
        co_return;
    std::vector<std::string> asked;
    for (const WholeMachineVolume& drive : toAsk)
        asked.push_back(drive.rootPath);
    co_await refreshDrives(asked);
}

// Access checks

QCoro::Task<bool> WholeMachineDriveWork::recheckTimeMachine(WholeMachineVolume drive)
{
    QPointer self(this);
    // The drive is described afresh now that it can be read; without a describer, its evidence alone.
    auto describing = offMain([drive, describe = m_services.describeVolume, tm = m_services.timeMachineEvidence] {
        if (describe)
            if (std::optional<WholeMachineVolume> fresh = describe(drive.rootPath))
                return *fresh;
        WholeMachineVolume fresh = drive;
        const WholeMachineTimeMachineEvidence evidence = tm ? tm(drive.rootPath) : timeMachineEvidence(drive.rootPath);
        fresh.timeMachineEvidence = evidence.evidence;
        if (evidence.isBackup)
            fresh.kind = WholeMachineVolumeKind::timeMachine;
        return fresh;
    });
    const WholeMachineVolume fresh = co_await std::move(describing);
    if (!self || fresh.kind != WholeMachineVolumeKind::timeMachine)
        co_return false;
    const auto listed = std::find_if(m_host.volumes->begin(), m_host.volumes->end(),
                                     [&](const WholeMachineVolume& v) { return v.rootPath == drive.rootPath; });
    if (listed != m_host.volumes->end())
        *listed = fresh;
    // A backup has no choice of its own and no activity line.
    m_host.driveChoices->erase(drive.rootPath);
    m_host.selectedRoots->erase(drive.rootPath);
    m_driveActivity.erase(drive.rootPath);
    m_reportNotes.push_back(drive.displayName +
                            " turned out to be a Time Machine backup drive once it could be read, so it is left out "
                            "and will not be scanned.");
    notify();
    co_return true;
}

QCoro::Task<void> WholeMachineDriveWork::excludeTimeMachineDrives(std::vector<std::string> folders)
{
    if (folders.empty())
        co_return;
    QPointer self(this);
    auto checking = offMain([folders, tm = m_services.timeMachineEvidence] {
        std::set<std::string> backups;
        for (const std::string& folder : folders) {
            const std::string path = normalizedRoot(folder);
            if ((tm ? tm(path) : timeMachineEvidence(path)).isBackup)
                backups.insert(path);
        }
        return backups;
    });
    const std::set<std::string> backups = co_await std::move(checking);
    if (!self)
        co_return;
    std::vector<std::string> remaining;
    for (const std::string& folder : folders) {
        if (!backups.count(normalizedRoot(folder))) {
            remaining.push_back(folder);
            continue;
        }
        m_reportNotes.push_back(std::filesystem::path(normalizedRoot(folder)).filename().string() +
                                " looks like a Time Machine backup drive, so no permission was saved for it.");
    }
    co_await recordDriveGrants(std::move(remaining));
}

QCoro::Task<void> WholeMachineDriveWork::recordDriveGrants(std::vector<std::string> folders)
{
    if (folders.empty())
        co_return;
    std::vector<std::string> paths;
    for (const std::string& folder : folders)
        paths.push_back(normalizedRoot(folder));
    QPointer self(this);
    auto minting = offMain([paths, mint = m_services.mintBookmark] {
        return WholeMachineDriveRows::mintBookmarks(paths, mint);
    });
    const BookmarkDictionary minted = co_await std::move(minting);
    if (!self)
        co_return;
    // Nothing minted leaves the store untouched; the change is still announced.
    if (!minted.empty() && m_services.storeGrants) {
        if (const std::optional<std::string> refused = m_services.storeGrants(minted))
            printConsoleLine("[WholeMachineDrives] Refusing to modify the folder-access bookmark store: " + *refused,
                             platform::LogLevel::error);
    }
    // A folder without a bookmark is neither saved nor granted.
    std::vector<std::string> granted;
    for (const std::string& path : paths)
        if (minted.count(path) && std::find(granted.begin(), granted.end(), path) == granted.end())
            granted.push_back(path);
    if (m_services.grantsRecorded)
        m_services.grantsRecorded(granted);
}

QCoro::Task<void> WholeMachineDriveWork::checkDriveAccess(std::vector<WholeMachineVolume> drives,
                                                          std::set<std::string> promptRoots,
                                                          std::set<std::string> cloudFolders)
{
    (void)cloudFolders;  // Linux has no cloud-storage folders to ask for with the startup disk
    QPointer self(this);
    const QUuid generation = m_driveWorkGeneration;
    if (quitting()) {
        m_host.setPhase(Phase::idle);
        co_return;
    }
    // A check that starts when the last one is done counts afresh; one that joins a check in
    // progress adds its drives to the count.
    if (m_progressCompleted >= m_progressTotal) {
        m_progressCompleted = 0;
        m_progressTotal = int(drives.size());
    } else {
        m_progressTotal += int(drives.size());
    }
    notify();

    std::map<std::string, Status> statuses;
    std::map<std::string, std::vector<std::string>> coveringKeysByRoot;
    std::map<std::string, bool> listableNow;
    const auto readKeys = [keys = m_services.savedPermissionKeys] { return keys ? keys() : std::set<std::string>{}; };
    const auto countOne = [this] {
        ++m_progressCompleted;
        notify();
    };
    const auto apply = [&] {
        m_results = WholeMachineDriveRows::appliedRows(
            m_results,
            WholeMachineDriveRows::driveRows(*m_host.volumes, drives, statuses, coveringKeysByRoot, listableNow,
                                             m_services.rememberVolumeIdentity),
            true, *m_host.volumes);
        if (m_progressCompleted != m_progressTotal)
            m_progressCompleted = m_progressTotal;
        notify();
    };

    std::vector<std::string> roots;
    for (const WholeMachineVolume& drive : drives)
        roots.push_back(drive.rootPath);
    auto testing = offMain([roots] { return WholeMachineDriveRows::existence(roots); });
    const std::map<std::string, bool> exists = co_await std::move(testing);
    if (!self)
        co_return;
    std::vector<WholeMachineVolume> connected;
    for (const WholeMachineVolume& drive : drives) {
        const auto answer = exists.find(drive.rootPath);
        if (answer != exists.end() && answer->second) {
            connected.push_back(drive);
            continue;
        }
        statuses[drive.rootPath] = Status::unavailable;
        m_reportNotes.push_back(drive.displayName + " is no longer connected, so " +
                                "it was left out. Reconnect it and run Scan Everything again.");
        countOne();
    }
    if (connected.empty()) {
        apply();
        co_return;
    }

    std::vector<std::string> directories;
    for (const WholeMachineVolume& drive : connected)
        directories.push_back(promptDirectory(drive));
    auto looking = offMain([directories, canList = m_services.canList] {
        return WholeMachineDriveRows::listability(directories, canList);
    });
    std::map<std::string, bool> listable = co_await std::move(looking);
    if (!self)
        co_return;
    std::set<std::string> keys = readKeys();
    // A drive this user can list is granted: its permission is recorded without a panel.
    std::vector<std::string> toRecord;
    for (const WholeMachineVolume& drive : connected)
        if (listable[promptDirectory(drive)] && !WholeMachineDriveRows::hasPermissionOfItsOwn(drive.rootPath, keys))
            toRecord.push_back(drive.rootPath);
    std::set<std::string> recordedNow;
    if (!toRecord.empty()) {
        co_await recordDriveGrants(toRecord);
        if (!self)
            co_return;
        keys = readKeys();
        recordedNow.insert(toRecord.begin(), toRecord.end());
    }
    for (const WholeMachineVolume& drive : connected) {
        const bool canRead = listable[promptDirectory(drive)];
        listableNow[drive.rootPath] = canRead;
        coveringKeysByRoot[drive.rootPath] = WholeMachineDriveRows::coveringPermissionKeys(drive.rootPath, keys);
        if (!canRead)
            continue;
        if (WholeMachineDriveRows::hasPermissionOfItsOwn(drive.rootPath, keys)) {
            statuses[drive.rootPath] = recordedNow.count(drive.rootPath) ? Status::grantedNow : Status::alreadyReadable;
            countOne();
        } else if (!coveringKeysByRoot[drive.rootPath].empty()) {
            m_reportNotes.push_back(drive.displayName +
                                    " had no permission of its own, so Ovelmere asked for it. It will keep working "
                                    "after a restart.");
        }
    }
    std::vector<WholeMachineVolume> toAsk;
    for (const WholeMachineVolume& drive : connected) {
        if (statuses.count(drive.rootPath))
            continue;
        if (promptRoots.count(drive.rootPath) && isDriveChosen(drive.rootPath)) {
            toAsk.push_back(drive);
        } else {
            statuses[drive.rootPath] = Status::notGranted;
            countOne();
        }
    }

    if (!toAsk.empty()) {
        if (quitting()) {
            m_host.setPhase(Phase::idle);
            co_return;
        }
        if (m_driveWorkGeneration != generation)
            co_return;
        ++m_panelsPresented;
        notify();
        const std::vector<std::string> chosen =
            m_services.askForDriveAccess ? m_services.askForDriveAccess(toAsk) : std::vector<std::string>{};
        if (!self)
            co_return;
        co_await excludeTimeMachineDrives(chosen);
        if (!self)
            co_return;
        std::vector<std::string> askDirectories;
        for (const WholeMachineVolume& drive : toAsk)
            askDirectories.push_back(promptDirectory(drive));
        auto relooking = offMain([askDirectories, canList = m_services.canList] {
            return WholeMachineDriveRows::listability(askDirectories, canList);
        });
        std::map<std::string, bool> newListable = co_await std::move(relooking);
        if (!self)
            co_return;
        const std::set<std::string> newKeys = readKeys();
        for (const WholeMachineVolume& drive : toAsk) {
            const bool canRead = newListable[promptDirectory(drive)];
            listableNow[drive.rootPath] = canRead;
            coveringKeysByRoot[drive.rootPath] = WholeMachineDriveRows::coveringPermissionKeys(drive.rootPath, newKeys);
            if (!canRead)
                continue;
            if (co_await recheckTimeMachine(drive)) {
                statuses[drive.rootPath] = Status::excludedTimeMachine;
                countOne();
            } else if (WholeMachineDriveRows::hasPermissionOfItsOwn(drive.rootPath, newKeys)) {
                statuses[drive.rootPath] = Status::grantedNow;
                countOne();
            }
            if (!self)
                co_return;
        }
        if (chosen.empty()) {
            for (const WholeMachineVolume& drive : connected)
                if (!statuses.count(drive.rootPath)) {
                    statuses[drive.rootPath] = Status::notGranted;
                    m_declinedGrantRoots.insert(drive.rootPath);
                    countOne();
                }
        }
        for (const WholeMachineVolume& drive : connected) {
            if (statuses.count(drive.rootPath))
                continue;
            if (quitting()) {
                m_host.setPhase(Phase::idle);
                co_return;
            }
            ++m_fallbackPanelsPresented;
            notify();
            const std::vector<std::string> picked = m_services.askForOneDriveAccess
                                                        ? m_services.askForOneDriveAccess(drive, promptDirectory(drive))
                                                    : m_services.askForDriveAccess
                                                        ? m_services.askForDriveAccess({drive})
                                                        : std::vector<std::string>{};
            if (!self)
                co_return;
            co_await excludeTimeMachineDrives(picked);
            if (!self)
                co_return;
            auto again = offMain([directory = promptDirectory(drive), canList = m_services.canList] {
                return WholeMachineDriveRows::listability({directory}, canList);
            });
            std::map<std::string, bool> listableAfter = co_await std::move(again);
            if (!self)
                co_return;
            const std::set<std::string> keysNow = readKeys();
            const bool canRead = listableAfter[promptDirectory(drive)];
            listableNow[drive.rootPath] = canRead;
            if (canRead && co_await recheckTimeMachine(drive)) {
                statuses[drive.rootPath] = Status::excludedTimeMachine;
                countOne();
                continue;
            }
            if (!self)
                co_return;
            coveringKeysByRoot[drive.rootPath] = WholeMachineDriveRows::coveringPermissionKeys(drive.rootPath, keysNow);
            const bool own = WholeMachineDriveRows::hasPermissionOfItsOwn(drive.rootPath, keysNow);
            if (canRead && own) {
                statuses[drive.rootPath] = Status::grantedNow;
            } else {
                statuses[drive.rootPath] = Status::notGranted;
                m_declinedGrantRoots.insert(drive.rootPath);
            }
            countOne();
            if (canRead && !own) {
                if (coveringKeysByRoot[drive.rootPath].empty())
                    m_reportNotes.push_back(drive.displayName + " can be read right now, but no permission " +
                                            "was saved for it, so Ovelmere will ask again next time.");
                else
                    m_reportNotes.push_back(drive.displayName + " can be read now only because the startup disk is " +
                                            "allowed. It has no permission of its own, so Ovelmere will ask " +
                                            "again next time, and then it keeps working after a restart.");
            }
        }
    }
    if (quitting()) {
        m_host.setPhase(Phase::idle);
        co_return;
    }
    if (m_driveWorkGeneration != generation)
        co_return;
    apply();
}

bool WholeMachineDriveWork::hasReadAccess(const std::string& root) const
{
    const auto row = std::find_if(m_results.begin(), m_results.end(),
                                  [&](const WholeMachineVolumeResult& r) { return r.rootPath == root; });
    return row != m_results.end() && row->isGranted();
}

std::vector<WholeMachineDiscoveryRoot> WholeMachineDriveWork::discoveryRoots() const
{
    if (m_host.savedWorklist)
        if (const ScanWorklistStore* store = m_host.savedWorklist())
            return store->header().roots;
    return WholeMachineDriveRows::discoveryRoots(m_results);
}

}  // namespace ovelmere

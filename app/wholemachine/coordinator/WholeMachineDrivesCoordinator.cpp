/*
 * Takes a drive scan from the choice of drives to its start, and answers stop and new-scan
 * requests while it runs. beginSession lists the mounted drives, rebuildDriveChoices and
 * setDriveChoice keep m_driveChoices and m_selectedRoots in step, and go creates the saved scan
 * and hands it to runAdmittedScan. m_phase decides which calls are accepted at a given moment.
 * m_runID marks the current run, so calls and reloads that carry an older ID are ignored. The
 * drive work shares the volume list, choices and selected roots through pointers set in
 * setUpDriveWork.
 */
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <filesystem>
#include <utility>

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/folders/access/FolderAccessStores.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanDriveIdentity.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

// The drive list and choices, Go, the live text, the drive work's wiring and the run's state.

namespace ovelmere {

namespace {

using Operation = coreapi::ScanWorklistOperation;

// Milliseconds between reads of the walk's progress, a little over three a second.
constexpr int kProgressIntervalMs = 300;
constexpr const char* kNoAccess = "no access";
constexpr const char* kNoLongerConnected = "This drive was no longer connected.";

// go writes these names into the saved scan's driveChoices, so changing one changes the stored
// format. A value outside the enum is written as dontScan.
const char* choiceName(WholeMachineDrivesCoordinator::DriveChoice choice)
{
    switch (choice) {
    case WholeMachineDrivesCoordinator::DriveChoice::dontScan: return "dontScan";
    case WholeMachineDrivesCoordinator::DriveChoice::scan: return "scan";
    case WholeMachineDrivesCoordinator::DriveChoice::scanAndLookForCatalogs: return "scanAndLookForCatalogs";
    }
    return "dontScan";
}

// The label goes into the discovery roots that chosenRoots builds; a kind not handled here becomes
// Unknown.
std::string kindLabel(WholeMachineVolumeKind kind)
{
    switch (kind) {
    case WholeMachineVolumeKind::boot: return "Boot drive";
    case WholeMachineVolumeKind::external: return "External";
    case WholeMachineVolumeKind::network: return "Network";
    case WholeMachineVolumeKind::timeMachine: return "Time Machine";
    }
    return "Unknown";
}

// Fills in the coordinator's pool and log only where the caller gave none. The services are taken
// by value, so the caller's own copy stays as it was.
WholeMachineIngestServices ingestServices(WholeMachineIngestServices services, QThreadPool& pool,
                                          OperationLogRecorder* log)
{
    if (!services.pool)
        services.pool = &pool;
    if (!services.operationLog)
        services.operationLog = log;
    return services;
}

// One look at the saved scan for the launch wait.
QCoro::Task<SavedScanLook> lookAtSavedScan(QPointer<WholeMachineDrivesCoordinator> coordinator)
{
    // The coordinator can go away during the reading, so it is tested before the call and again
    // after the wait. A failed reading gives a default look, while a reading that found no saved
    // scan gives one marked readable without a standing.
    if (!coordinator)
        co_return SavedScanLook{};
    auto reading = coordinator->readSavedScanStanding();
    const std::optional<SavedScanStanding> standing = co_await std::move(reading);
    if (!coordinator || coordinator->lastSavedScanReadFailed())
        co_return SavedScanLook{};
    if (!standing)
        co_return SavedScanLook{.readable = true};
    co_return SavedScanLook{.readable = true,
                            .standing = SavedScanStandingRead{.jobID = standing->jobID,
                                                              .position = standing->position,
                                                              .unfinished = standing->unfinished}};
}

// The ingest's check before each batch: the run's reservation still admits it.
QCoro::Task<std::optional<std::string>> confirmAdmissionOf(QPointer<WholeMachineDrivesCoordinator> coordinator)
{
    // With the coordinator gone nothing can confirm the reservation, so the answer is the
    // kNoAdmission text and not an empty value.
    if (!coordinator)
        co_return std::string(WholeMachineDrivesCoordinator::kNoAdmission);
    auto confirming = coordinator->confirmHeldAdmission();
    co_return co_await std::move(confirming);
}

}  // namespace

// The general ingest is made first, then the drive work together with the library orchestrator it
// refers to, then the hold on file imports. Services that come with the ingest take precedence
// over the coordinator's.
WholeMachineDrivesCoordinator::WholeMachineDrivesCoordinator(Services services, QThreadPool& pool, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_pool(pool),
      m_generalIngest(std::make_shared<WholeMachineGeneralIngest>(
          ingestServices(m_services.ingest, pool, m_services.operationLog)))
{
    if (!m_generalIngest->services().walkContext)
        m_generalIngest->services().walkContext = m_services.walkContext;
    connect(m_generalIngest.get(), &WholeMachineGeneralIngest::changed, this, &WholeMachineDrivesCoordinator::changed);
    // Without a saved scan binding there is no admission to confirm, and a check supplied by the
    // caller is kept. The ingest is shared and may outlive this object, hence the QPointer in the
    // stored function.
    if (m_services.savedScanBinding && !m_generalIngest->services().confirmAdmission)
        m_generalIngest->services().confirmAdmission = [self = QPointer(this)] { return confirmAdmissionOf(self); };
    m_progressTimer.setInterval(kProgressIntervalMs);
    // The walk's progress is read only while the drives are walked or feed a running ingest: the
    // library imports before a streaming walk leave it unread, and the run's end stops the timer.
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::discovering || m_isStreamingDiscovery)
            pollProgress();
    });
    setUpDriveWork();
    QPointer self(this);
    // The read and preparingToQuit functions go through the QPointer, so a look that is still
    // waiting when the coordinator goes ends with a default answer and touches no deleted object.
    m_fileImportHold = new WholeMachineFileImportHold(
        {.preferences = m_services.preferences,
         .read = [self]() -> QCoro::Task<SavedScanLook> { return lookAtSavedScan(self); },
         .preparingToQuit = [self] { return self && self->m_preparingToQuit; },
         .launchHeldByUnfinishedSave = m_services.launchHeldByUnfinishedSave,
         .fileImportTakesTurn = m_services.fileImportTakesTurn,
         .status = m_services.fileImportStatus,
         .pause = m_services.launchPause},
        this);
    connect(m_fileImportHold, &WholeMachineFileImportHold::changed, this, &WholeMachineDrivesCoordinator::changed);
}

WholeMachineDrivesCoordinator::~WholeMachineDrivesCoordinator()
{
    // A walk still running on the pool ends at its next folder; it holds its own copies.
    if (m_cancelToken)
        m_cancelToken->cancel();
}

// Used where a drive has no earlier choice. Kinds not named here, network drives among them, start
// as dontScan and are scanned only if chosen.
WholeMachineDrivesCoordinator::DriveChoice WholeMachineDrivesCoordinator::defaultChoice(WholeMachineVolumeKind kind)
{
    switch (kind) {
    case WholeMachineVolumeKind::boot: return DriveChoice::scanAndLookForCatalogs;
    case WholeMachineVolumeKind::external: return DriveChoice::scan;
    default: return DriveChoice::dontScan;
    }
}

void WholeMachineDrivesCoordinator::setPhase(Phase phase, QString message)
{
    // A repeat with the same phase and words emits no signal and writes no second log line.
    if (m_phase == phase && m_phaseMessage == message)
        return;
    m_phase = phase;
    m_phaseMessage = std::move(message);
    // stopImportAndIngest ignores a stop while this flag is set, so it must not stay on once the
    // run has ended.
    if (phase == Phase::finished || phase == Phase::failed || phase == Phase::idle)
        m_isFinalizingImports = false;
    // Each stop, and a stop with other words, is logged once.
    if (phase == Phase::failed)
        logSelfStart("Scan Everything stopped: " + m_phaseMessage.toStdString(), true);
    emit changed();
}

// A walk counts as busy only while m_savedChoices holds the choices of an accepted run. Choosing,
// loading and granting do not count.
bool WholeMachineDrivesCoordinator::isBusy() const
{
    return m_phase == Phase::importingLibraries || m_phase == Phase::ingesting || m_isProcessingFollowUp ||
           (m_phase == Phase::discovering && m_savedChoices.has_value());
}

// m_savedScanID is left alone, so canResumeSavedScan can still answer yes after this.
void WholeMachineDrivesCoordinator::forgetSavedScanState()
{
    m_savedWorklist.reset();
    m_savedChoices.reset();
    m_savedReceiptSummary.clear();
    m_savedDiscoveryHasBlockedSources = false;
    m_savedPendingFileCount = 0;
    m_savedRetryableFileCount = 0;
}

// Opens the window on a new run, lists the drives, reads the saved scan and then offers the
// choices. The window is presented in the loading phase, before the listing, so a drive that
// answers slowly does not hold it back.
QCoro::Task<void> WholeMachineDrivesCoordinator::beginSession()
{
    if (m_preparingToQuit)
        co_return;
    // A run shown, under way or ended only comes forward (its report stays); New Scan starts afresh.
    // The user asked for the window: it comes forward even when shown, and a new run's only once
    // the last run's state is gone.
    if (m_phase != Phase::idle) {
        present(m_runID, true);
        co_return;
    }
    forgetSavedScanState();  // a new run chooses its drives afresh
    m_volumes.clear();
    m_selectedRoots.clear();
    QPointer self(this);
    m_driveWork->beginSession();
    resetRunState();
    setPhase(Phase::loading);
    present(m_runID, true);
    auto listing = listMountedVolumes();
    std::vector<WholeMachineVolume> volumes = co_await std::move(listing);
    if (!self)
        co_return;
    // The saved scan the sheet offers beside the drive list, as it stands now.
    auto standing = loadSavedScan();
    co_await std::move(standing);
    if (!self)
        co_return;
    m_volumes = std::move(volumes);
    // With no earlier choices passed in, the drives get the default for their kind.
    rebuildDriveChoices({});
    if (m_volumes.empty())
        setPhase(Phase::failed, QString::fromUtf8(kNoVolumes));
    else
        setPhase(Phase::choosing);
    // With no drive found the phase is now failed, and there is nothing for the drive work to
    // start on.
    if (m_phase == Phase::choosing)
        m_driveWork->startDriveWorkForSelection();
}

// Asking about mounts can block on a slow drive, so it is done on the metadata queue. The lambda
// copies the listing function and uses no member.
QCoro::Task<std::vector<WholeMachineVolume>> WholeMachineDrivesCoordinator::listMountedVolumes()
{
    auto listing = QtConcurrent::run(&blockingMetadataQueue(), [list = m_services.listVolumes] {
        return list ? list() : WholeMachineVolumeInventory::mountedVolumes();
    });
    co_return co_await std::move(listing);
}

// Lists the drives again while keeping the choices made so far. It is refused while the drive work
// or the catalog list is still busy, and for a run that is no longer the current one.
void WholeMachineDrivesCoordinator::reloadDrives(const QUuid& runID)
{
    if (runID != m_runID || m_phase != Phase::choosing || m_driveWork->isFindingLibraries() ||
        m_driveWork->hasDriveWorkInFlight() || writersBlocked())
        return;
    std::map<std::string, DriveChoice> previous = m_driveChoices;
    // Leaving the choosing phase at once shuts out a second reload and further choice changes
    // until the new list is in place.
    setPhase(Phase::loading);
    reloadMountedVolumes(m_runID, std::move(previous));
}

// Both parameters are taken by value because the coroutine goes on after reloadDrives has
// returned. A drive that is still mounted keeps its earlier choice, and a new one gets its
// default.
QCoro::Task<void> WholeMachineDrivesCoordinator::reloadMountedVolumes(QUuid runID,
                                                                      std::map<std::string, DriveChoice> previousChoices)
{
    QPointer self(this);
    auto listing = listMountedVolumes();
    std::vector<WholeMachineVolume> volumes = co_await std::move(listing);
    if (!self || runID != m_runID)
        co_return;  // a new scan began meanwhile
    m_volumes = std::move(volumes);
    rebuildDriveChoices(previousChoices);
    std::set<std::string> listed;
    for (const WholeMachineVolume& volume : m_volumes)
        listed.insert(volume.rootPath);
    // The set is built from the mounted volumes and not from the choices, so a Time Machine drive
    // counts as listed although it has no choice.
    m_driveWork->forgetUnlistedDrives(listed);
    if (m_volumes.empty()) {
        setPhase(Phase::failed, QStringLiteral("No mounted volumes were found."));
        co_return;
    }
    setPhase(Phase::choosing);
    m_driveWork->startDriveWorkForSelection();
}

// Brings back to its start what belongs to one run. Volumes, choices and saved scan fields are not
// touched, and callers that begin afresh clear those themselves. m_runID stays as well, so a
// caller that wants work in flight to drop its result has to change the ID.
void WholeMachineDrivesCoordinator::resetRunState()
{
    m_driveWork->resetRunState();
    m_isProcessingFollowUp = false;
    m_acceptedRunStopRequested = false;
    m_isFinalizingImports = false;
    m_isStreamingDiscovery = false;
    m_completionMessages.clear();
    m_runCompletedSuccessfully = false;
    m_completionSnapshot.reset();
    m_lastScanSummary.reset();
    m_technicalText.clear();
    m_runFailureTechnicalNotes.clear();
    m_currentRunStartedByItself = false;
    m_progressTimer.stop();
    m_cancelToken.reset();
    m_progressFraction = 0;
    m_progressText.clear();
    m_reportText.clear();
    m_discoveryReportText.clear();
    m_discoveryHeadline.clear();
    m_isDiscoveryCancelRequested = false;
    m_lastResult.reset();
    m_walkStoppedBeforeStart = false;
    m_walkFailedUnrecorded = false;
    m_lastIngestOutcome.reset();
    m_cloudOfferRoots.clear();
    m_lastDiscoveryCandidateTotal = 0;
    m_cloudDownloadConsented = false;
    m_libraryOrchestrator->reset();
    m_generalIngest->resetForNewRun();
    emit changed();
}

void WholeMachineDrivesCoordinator::closeChoosing(const QUuid& runID)
{
    // A close sent for an earlier run, or after the choosing is over, leaves the present run
    // alone.
    if (runID != m_runID || m_phase != Phase::choosing)
        return;
    endPresentation();
    // Every probe, search and refresh still in flight for this choice drops its result.
    m_runID = QUuid::createUuid();
    m_driveWork->beginSession();
    resetRunState();
    forgetSavedScanState();
    m_selectedRoots.clear();
    m_driveChoices.clear();
    m_volumes.clear();
    setPhase(Phase::idle);
    emit changed();
}

// Builds the choices and the selected roots anew from m_volumes, so an unmounted drive drops out.
// earlier must not be m_driveChoices itself, which is cleared first. Take a boot drive at / and an
// external one at /mnt/a, with earlier holding only /mnt/a as dontScan: / gets
// scanAndLookForCatalogs and is selected, while /mnt/a keeps dontScan and is not.
void WholeMachineDrivesCoordinator::rebuildDriveChoices(const std::map<std::string, DriveChoice>& earlier)
{
    m_driveChoices.clear();
    for (const WholeMachineVolume& volume : m_volumes) {
        // A Time Machine drive gets no entry here and setDriveChoice refuses it too, so neither of
        // them can select one.
        if (volume.kind == WholeMachineVolumeKind::timeMachine)
            continue;
        const auto kept = earlier.find(volume.rootPath);
        m_driveChoices[volume.rootPath] = kept != earlier.end() ? kept->second : defaultChoice(volume.kind);
    }
    m_selectedRoots.clear();
    for (const auto& [root, choice] : m_driveChoices)
        if (choice != DriveChoice::dontScan)
            m_selectedRoots.insert(root);
    // Called after the selected roots are filled, since the drive work sees that same set through
    // its host pointer.
    m_driveWork->keepActivityOfChosenDrives();
    emit changed();
}

void WholeMachineDrivesCoordinator::setDriveChoice(DriveChoice choice, const std::string& root)
{
    if (m_phase != Phase::choosing || m_preparingToQuit)
        return;
    const auto volume = std::find_if(m_volumes.begin(), m_volumes.end(),
                                     [&](const WholeMachineVolume& v) { return v.rootPath == root; });
    if (volume == m_volumes.end() || volume->kind == WholeMachineVolumeKind::timeMachine)
        return;
    const auto found = m_driveChoices.find(root);
    // A drive without an entry counts as dontScan, so choosing dontScan for it changes nothing.
    const DriveChoice old = found == m_driveChoices.end() ? DriveChoice::dontScan : found->second;
    if (old == choice)
        return;
    m_driveChoices[root] = choice;
    if (choice == DriveChoice::dontScan)
        m_selectedRoots.erase(root);
    else
        m_selectedRoots.insert(root);
    emit changed();
    // Comes after both containers are updated, because the drive work reads them through its
    // pointers. The old choice is passed along since it can no longer be looked up.
    m_driveWork->driveChoiceChanged(root, old);
}

void WholeMachineDrivesCoordinator::endPresentation()
{
    // Only the presentation ends; the run and its phase go on. A second call emits nothing.
    if (!m_isPresenting)
        return;
    m_isPresenting = false;
    emit changed();
}

void WholeMachineDrivesCoordinator::requestPresentation(bool takesFocus)
{
    if (m_preparingToQuit)
        return;
    present(m_runID, takesFocus);
}

void WholeMachineDrivesCoordinator::setCloudDownloadConsented(bool consented)
{
    if (m_cloudDownloadConsented == consented)
        return;
    m_cloudDownloadConsented = consented;
    emit changed();
}

// The request number goes up even when the window is already presented, so that a repeated request
// can be told from the last one. A request for another run is ignored.
void WholeMachineDrivesCoordinator::present(const QUuid& runID, bool takesFocus)
{
    if (runID != m_runID)
        return;
    m_presentationTakesFocus = takesFocus;
    m_isPresenting = true;
    ++m_presentationRequest;
    emit changed();
}

// Builds a root for each selected drive in volume order. Drives that cannot be walked stay in the
// list with a reason, so they are not silently missing from the scan.
std::vector<WholeMachineDiscoveryRoot> WholeMachineDrivesCoordinator::chosenRoots(const std::set<std::string>& unreadable,
                                                                                const std::set<std::string>& gone) const
{
    std::vector<WholeMachineDiscoveryRoot> roots;
    for (const WholeMachineVolume& volume : m_volumes) {
        if (!m_selectedRoots.contains(volume.rootPath))
            continue;
        WholeMachineDiscoveryRoot root{.rootPath = volume.rootPath,
                                       .displayName = volume.displayName,
                                       .kindLabel = kindLabel(volume.kind),
                                       .isBootVolume = volume.kind == WholeMachineVolumeKind::boot};
        // Tested before the access case because go puts a vanished root in both sets; the other
        // way round, a disconnected drive would be listed as having no access.
        if (gone.contains(volume.rootPath))
            root.notWalkableReason = kNoLongerConnected;
        else if (unreadable.contains(volume.rootPath))
            root.notWalkableReason = kNoAccess;
        roots.push_back(std::move(root));
    }
    return roots;
}

// Starts a scan from the choices, or goes on from a finished look when the phase is done. The
// roots are probed, access is asked for, grants are recorded and admission is obtained before the
// saved scan is created, and only then does the scan run. The result is false when it was refused
// or failed on the way. The coordinator may be gone after each wait, hence the repeated checks.
QCoro::Task<bool> WholeMachineDrivesCoordinator::go()
{
    if (m_phase == Phase::done)
        co_return goOnFromLook();
    if (m_phase != Phase::choosing || m_preparingToQuit || m_selectedRoots.empty())
        co_return false;
    if (writersBlocked()) {
        showWritersBusyAlert();
        co_return false;
    }
    const auto binding = m_services.binding ? m_services.binding() : std::nullopt;
    if (!binding) {
        setPhase(Phase::failed, QStringLiteral("Scan Everything needs an open library."));
        co_return false;
    }
    QPointer self(this);
    // Both go and setDriveChoice need the choosing phase, so this keeps a second start and changed
    // choices out while the steps below wait.
    setPhase(Phase::granting);

    // A drive this user can list counts as granted and gets its record without asking.
    std::vector<std::string> selected(m_selectedRoots.begin(), m_selectedRoots.end());
    // A drive whose root is no longer there was disconnected: nothing to ask for.
    auto probing = QtConcurrent::run(&m_pool, [selected] {
        std::pair<std::set<std::string>, std::set<std::string>> found;  // unreadable, gone
        for (const std::string& root : selected) {
            if (WholeMachineVolumeInventory::isListable(root))
                continue;
            found.first.insert(root);
            // Gone only when the system says nothing is there; a root it may not look at is kept.
            std::error_code error;
            (void)std::filesystem::status(root, error);
            // A root whose mount point has vanished is thus in both sets, and one that is merely
            // refused by permissions is in the first only.
            if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
                found.second.insert(root);
        }
        return found;
    });
    auto [unreadable, gone] = co_await probing;
    if (!self)
        co_return false;
    if (!unreadable.empty() && m_services.askForDriveAccess) {
        std::vector<WholeMachineVolume> toAsk;
        for (const WholeMachineVolume& volume : m_volumes)
            if (unreadable.contains(volume.rootPath) && !gone.contains(volume.rootPath))
                toAsk.push_back(volume);
        // With no drive left to ask about, the request is skipped, so disconnected drives alone do
        // not bring it up.
        for (const std::string& picked : toAsk.empty() ? std::vector<std::string>{} : m_services.askForDriveAccess(toAsk)) {
            const std::string root = WholeMachineVolumeInventory::normalizedRoot(picked);
            // The user may pick a folder that was not asked about, so a pick counts only if its
            // root was unreadable before and can be listed now.
            if (unreadable.contains(root) && WholeMachineVolumeInventory::isListable(root))
                unreadable.erase(root);
        }
    }
    // The readable drives' grants: minted off the main thread, saved in one write and granted
    // for this process at once.
    std::vector<std::string> readable;
    // Worked out after the request, so drives opened up by it get their grants recorded as well.
    for (const std::string& root : selected)
        if (!unreadable.contains(root))
            readable.push_back(root);
    auto granting = m_driveWork->recordDriveGrants(std::move(readable));
    co_await std::move(granting);
    if (!self)
        co_return false;

    // Admission comes before anything is created, so a refusal ends in failGo with no new saved
    // scan written.
    auto admitting = admitSavedWork(std::nullopt);
    const std::optional<std::string> refused = co_await std::move(admitting);
    if (!self)
        co_return false;
    if (refused) {
        auto failing = failGo(*refused);
        co_await std::move(failing);
        co_return false;
    }
    // The binding held by the admission is preferred; the one read at the start is the fallback.
    const coreapi::ScanWorklistBinding admitted = admittedBinding().value_or(*binding);

    const std::vector<WholeMachineDiscoveryRoot> roots = chosenRoots(unreadable, gone);
    QJsonObject driveChoices;
    for (const std::string& root : m_selectedRoots) {
        const auto choice = m_driveChoices.find(root);
        driveChoices.insert(QString::fromStdString(root),
                            choiceName(choice == m_driveChoices.end() ? DriveChoice::dontScan : choice->second));
    }
    // The same text, upper case and without braces, goes to the store, the start record and
    // m_savedScanID, so the three can be matched as strings.
    const std::string jobID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The accepted choices go into the saved scan, in its header and as its "choices" value, so
    // that a run resumed after a relaunch imports the same libraries.
    ScanSavedChoices accepted;
    // A library can be selected while its drive is not set for catalog search; such a one is left
    // out of the accepted paths.
    for (const std::string& path : m_libraryOrchestrator->selectedPaths())
        if (libraryIsOnCatalogDrive(path))
            accepted.libraryPaths.insert(path);
    accepted.materializeForMissingThumbnails = m_driveWork->materializeForMissingThumbnails();
    accepted.otherFields.insert(QStringLiteral("driveChoices"), driveChoices);
    // The accepted libraries are written as full records too, taken from the candidates whose path
    // was accepted.
    QJsonArray acceptedLibraries;
    for (const WholeMachineLibraryCandidate& candidate : m_libraryOrchestrator->candidates())
        if (accepted.libraryPaths.contains(candidate.path))
            acceptedLibraries.append(
                WholeMachineDiscoveredLibrary{
                    .path = candidate.path,
                    .kind = candidate.kindLabel,
                    .classification = candidate.classification,
                    .volumeName = candidate.volumeName,
                    .isDatalessSkip = candidate.ineligibility &&
                                      candidate.ineligibility->reason == WholeMachineIneligibility::Reason::dataless,
                    .reachableOnlyViaSymlink = candidate.reachableOnlyViaSymlink}
                    .toJson());
    // The job holds copies of all it writes, because the coordinator may be gone before it has
    // run.
    auto creating = runOnSavedScanQueue<ScanWorklistStore::Result<ScanWorklistStore>>(
        [core = m_services.core, binding = admitted, roots, jobID, accepted, acceptedLibraries] {
            auto created = ScanWorklistStore::create(core, binding.incarnation, binding.fileIdentity, roots, jobID,
                                                     QJsonValue(encodeChoicesObject(accepted)),
                                                     QJsonValue(acceptedLibraries), std::nullopt);
            // If either extra write fails, the result carries a failure and no value. The caller
            // then stops in failGo and does not run a scan whose choices were not stored.
            if (created.value) {
                if (auto notSaved = WholeMachineRunCompletion::writeSavedChoices(accepted, *created.value))
                    return ScanWorklistStore::Result<ScanWorklistStore>{.failure = notSaved};
                // A resume of this scan walks its drives again in memory while it adds.
                if (auto notMarked = WholeMachineRunCompletion::writeInMemoryScan(*created.value))
                    return ScanWorklistStore::Result<ScanWorklistStore>{.failure = notMarked};
            }
            return created;
        });
    auto created = co_await creating;
    if (!self)
        co_return false;
    if (!created.value) {
        auto failing = failGo(created.failure->description());
        co_await std::move(failing);
        co_return false;
    }
    // The new saved scan replaces the resumable one.
    discardStaleAnalysisStage();
    // Without preferences the scan still runs; only the volume identities and the record of the
    // user's start are not written.
    if (m_services.preferences) {
        for (const WholeMachineVolume& volume : m_volumes)
            if (m_selectedRoots.contains(volume.rootPath) && volume.volumeUUID &&
                volume.kind != WholeMachineVolumeKind::timeMachine)
                WholeMachineVolumeInventory::rememberVolumeIdentity(*m_services.preferences, *volume.volumeUUID,
                                                                    volume.rootPath);
        SavedScanSelfStartRecord::recordUserStart(*m_services.preferences, jobID);
    }
    m_savedScanID = jobID;
    m_savedChoices = accepted;
    // Cuts the selection down to the accepted paths, so the orchestrator works with the same set
    // of libraries that was saved.
    m_libraryOrchestrator->setSelectedPaths(accepted.libraryPaths);
    runAdmittedScan(std::move(*created.value));
    co_return true;
}

bool WholeMachineDrivesCoordinator::libraryIsOnCatalogDrive(const std::string& path) const
{
    // The drive holding the library is the mounted volume with the longest root above it.
    const WholeMachineVolume* holder = nullptr;
    for (const WholeMachineVolume& volume : m_volumes) {
        const std::string& root = volume.rootPath;
        // The root has to end at a path boundary. /mnt/a holds /mnt/a/lib but not /mnt/ab/lib,
        // where the character after the first six is b and not a slash. A path equal to the root
        // is not held by it, except that / holds any path.
        const bool contains = root == "/" || (path.size() > root.size() && path.starts_with(root) &&
                                              (root.ends_with('/') || path[root.size()] == '/'));
        // With / and /mnt/a both above a library, /mnt/a wins by its length and its choice
        // decides.
        if (contains && (!holder || root.size() > holder->rootPath.size()))
            holder = &volume;
    }
    if (!holder)
        return false;
    const auto choice = m_driveChoices.find(holder->rootPath);
    return choice != m_driveChoices.end() && choice->second == DriveChoice::scanAndLookForCatalogs;
}

// Marks the stop and cancels the walk, but leaves the phase at discovering. A further call finds
// both flags set and does nothing.
void WholeMachineDrivesCoordinator::stopDiscovery()
{
    if (m_phase != Phase::discovering || (m_acceptedRunStopRequested && m_isDiscoveryCancelRequested))
        return;
    m_acceptedRunStopRequested = true;
    m_isDiscoveryCancelRequested = true;
    if (m_cancelToken)
        m_cancelToken->cancelByUser();  // a token the system cancelled first keeps that cause
    // Polled at once so that the text can show the stop without waiting for the next tick.
    pollProgress();
    emit changed();
}

// Turns the relay's snapshot into the text and fraction shown. It needs a relay and at least one
// root, so calls before a walk has been set up do nothing.
void WholeMachineDrivesCoordinator::pollProgress()
{
    if (!m_relay || m_rootsTotal < 1)
        return;
    const WholeMachineDiscoveryLiveSnapshot snapshot = m_relay->snapshot();
    // Drive lines come from the ingest only while the walk feeds it. When there are none, the
    // progress is worked out from the walk alone.
    const std::vector<InMemoryDriveLine> lines =
        m_isStreamingDiscovery ? m_generalIngest->liveDriveLines() : std::vector<InMemoryDriveLine>{};
    const WholeMachineIngestState& ingest = m_generalIngest->state();
    const double now = wholeMachineNow();
    const bool stopping = m_isDiscoveryCancelRequested || m_acceptedRunStopRequested;
    const WholeMachineWalkProgress progress =
        lines.empty() ? wholeMachineWalkProgress(snapshot, m_rootsTotal, stopping, now)
                      : wholeMachineStreamingProgress(lines, ingest.tallies, ingest.totalFailures(), snapshot.startedAt,
                                                      stopping, now, m_progressFraction);
    const QString text = QString::fromStdString(progress.text);
    const bool showsLines = !lines.empty();
    // With text, fraction and kind of display unchanged nothing is emitted; otherwise the window
    // would be told on every tick.
    if (text == m_progressText && progress.fraction == m_progressFraction && showsLines == m_isShowingDriveLines)
        return;
    m_progressText = text;
    m_progressFraction = progress.fraction;
    m_isShowingDriveLines = showsLines;
    emit changed();
}

// The library orchestrator is made first, because the drive work is given a reference to it.
void WholeMachineDrivesCoordinator::setUpDriveWork()
{
    // May be null, and the functions below capture it. Without preferences there are no saved
    // permission keys, grants are not stored and volume identities are not remembered.
    platform::Preferences* preferences = m_services.preferences;
    m_libraryOrchestrator = std::make_unique<WholeMachineLibraryOrchestrator>(
        WholeMachineLibraryOrchestrator::Services{
            .preferences = preferences,
            .operationLog = m_services.operationLog,
            .thumbnailFollowUp = m_services.thumbnailFollowUp,
            .timeMachineEvidence = [](const std::string& root) { return timeMachineEvidence(root); }});
    // The pointers and functions lead into this coordinator, so the drive work sees current values
    // without copies and must not be used after the coordinator is gone.
    WholeMachineDriveWork::Host host{
        .volumes = &m_volumes,
        .driveChoices = &m_driveChoices,
        .selectedRoots = &m_selectedRoots,
        .phase = [this] { return m_phase; },
        .setPhase = [this](Phase phase) { setPhase(phase); },
        .preparingToQuit = [this] { return m_preparingToQuit; },
        .runID = [this] { return m_runID; },
        .savedWorklist = [this]() -> const ScanWorklistStore* { return m_savedWorklist ? &*m_savedWorklist : nullptr; },
        .changed = [this] { emit changed(); }};
    WholeMachineDriveWork::Services services{
        .describeVolume = [](const std::string& root) -> std::optional<WholeMachineVolume> {
            return WholeMachineVolumeInventory::describeVolumeAtRoot(root);
        },
        .savedPermissionKeys = [preferences] {
            return preferences ? WholeMachineVolumeInventory::bookmarkedRoots(*preferences) : std::set<std::string>{};
        },
        .canList = m_services.canList,
        .storeGrants = [preferences](const BookmarkDictionary& bookmarks) -> std::optional<std::string> {
            if (!preferences)
                return std::nullopt;
            return FolderAccessStores(*preferences).updateStoredBookmarks(bookmarks, {});
        },
        .askForDriveAccess = m_services.askForDriveAccess,
        .askForOneDriveAccess = m_services.askForOneDriveAccess,
        .grantsRecorded = m_services.drivesGranted,
        .timeMachineEvidence = [](const std::string& root) { return timeMachineEvidence(root); },
        .driveIdentity = [](const std::string& root) { return ScanDriveIdentity::driveIdentity(root); },
        .rememberVolumeIdentity = [preferences](const std::string& uuid, const std::string& root) {
            if (preferences)
                WholeMachineVolumeInventory::rememberVolumeIdentity(*preferences, uuid, root);
        },
        .logScanMessage = [](const std::string& line, bool isError) {
            const platform::Logger log("com.quenmoor.Ovelmere", "Scan");
            if (isError)
                log.error(line);
            else
                log.info(line);
        },
        .walkContext = m_services.walkContext};
    m_driveWork = std::make_unique<WholeMachineDriveWork>(std::move(host), std::move(services), *m_libraryOrchestrator);
    // The finds, ticks and library import show in the window as they change.
    connect(m_libraryOrchestrator.get(), &WholeMachineLibraryOrchestrator::changed, this,
            &WholeMachineDrivesCoordinator::changed);
}

const platform::Logger& WholeMachineDrivesCoordinator::savedScanLog()
{
    // Made at the first call and shared from then on; C++ guarantees that such a static is
    // initialised once even if several threads arrive together.
    static const platform::Logger logger("com.quenmoor.Ovelmere", "SavedScan");
    return logger;
}

// Choosing is not among these phases, so a saved scan can be resumed from the drive list as well
// as from idle or an ended run.
bool WholeMachineDrivesCoordinator::isWorking(Phase phase)
{
    return phase == Phase::loading || phase == Phase::granting || phase == Phase::discovering ||
           phase == Phase::importingLibraries || phase == Phase::ingesting;
}

bool WholeMachineDrivesCoordinator::canStartNewScan() const
{
    if (m_preparingToQuit)
        return false;
    // Idle and choosing are refused too: a new scan replaces a run that has come to rest, and
    // beginSession opens the first one.
    if (m_phase != Phase::done && m_phase != Phase::finished && m_phase != Phase::failed)
        return false;
    if (m_isProcessingFollowUp || writersBlocked())
        return false;
    // Even a single deferred preparation after an import holds a new scan back, so the count has
    // to be 0.
    return m_libraryOrchestrator->deferredPostImportPreparations() < 1;
}

bool WholeMachineDrivesCoordinator::canResumeSavedScan() const
{
    if (!m_savedScanID || m_preparingToQuit || isWorking(m_phase))
        return false;
    // Both checks concern the list of libraries and its access, which have to settle before a
    // resume.
    if (m_driveWork->isFindingLibraries() || m_libraryOrchestrator->isCheckingSelectedAccess())
        return false;
    return !m_isProcessingFollowUp && !writersBlocked();
}

// When backupRestoreBlocksWriters is supplied its answer alone decides and the busy reason is not
// asked. Otherwise it is the presence of a reason that blocks, so even an empty text would count.
bool WholeMachineDrivesCoordinator::writersBlocked() const
{
    if (m_services.backupRestoreBlocksWriters)
        return m_services.backupRestoreBlocksWriters();
    return m_services.writersBusyReason && m_services.writersBusyReason();
}

void WholeMachineDrivesCoordinator::showWritersBusyAlert()
{
    // Writers can be blocked without a reason being given, and the alert then uses the
    // kOtherWriter text.
    const std::optional<std::string> reason = m_services.writersBusyReason ? m_services.writersBusyReason() : std::nullopt;
    if (m_services.showAlert)
        m_services.showAlert(QStringLiteral("Not right now: ") + QString::fromStdString(reason.value_or(kOtherWriter)),
                             QString::fromUtf8(kBusyInformative));
}

void WholeMachineDrivesCoordinator::startNewScan(const QUuid& afterRun)
{
    if (afterRun != m_runID || !canStartNewScan() || WholeMachineJobState::shared().isRunning())
        return;
    m_acceptedRunStopRequested = false;
    // A new ID makes requests for the ended run fall away. The phase must be idle before
    // beginSession is called, or it would only bring the old run forward.
    m_runID = QUuid::createUuid();
    setPhase(Phase::idle);
    beginSession();
}

// Passes the stop to whatever the current phase has running. A stop for an earlier run, or in a
// phase without such work, does nothing.
void WholeMachineDrivesCoordinator::requestStop(const QUuid& forRun)
{
    if (forRun != m_runID)
        return;
    if (m_phase == Phase::discovering)
        stopDiscovery();
    else if (m_phase == Phase::importingLibraries || m_phase == Phase::ingesting)
        stopImportAndIngest();
}

void WholeMachineDrivesCoordinator::stopImportAndIngest()
{
    // Once the imports are being finalized, a stop no longer has an effect.
    if (m_isFinalizingImports)
        return;
    m_acceptedRunStopRequested = true;
    // The walk, the library import and the ingest are all told to stop, because the phase does not
    // say which of them is at work: a streaming walk runs while the ingest takes in its files.
    if (m_cancelToken)
        m_cancelToken->cancelByUser();
    m_libraryOrchestrator->requestStop();
    m_generalIngest->requestStop();
    pollProgress();
    emit changed();
}

}  // namespace ovelmere

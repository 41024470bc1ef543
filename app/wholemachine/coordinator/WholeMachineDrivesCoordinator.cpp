#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/folders/access/FolderAccessStores.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanDriveIdentity.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/ingest/WholeMachineIngestTexts.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/ingest/WholeMachineStreamingRun.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/report/WholeMachineRunReportLog.h"
#include "app/wholemachine/report/WholeMachineScanSummary.h"
#include "app/wholemachine/report/WholeMachineTechnicalText.h"
#include "app/wholemachine/report/WholeMachineWalkReport.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The walk's technical text with the notes of a failed walk and of a failed read-back after it.
std::vector<std::string> walkFailureNotes(const WholeMachineStreamingOutcome& outcome)
{
    std::vector<std::string> notes;
    if (outcome.walkFailure && outcome.readBackFailure)
        notes.push_back("Reading back what the scan had looked through failed: " +
                        outcome.readBackFailure->description());
    if (outcome.walkFailure)
        notes.push_back("The look through the folders failed: " + outcome.walkFailure->description());
    return notes;
}

std::string walkTechnicalText(std::string technical, const WholeMachineStreamingOutcome& outcome)
{
    for (const std::string& note : walkFailureNotes(outcome))
        technical += (technical.empty() ? "" : "\n") + note;
    return technical;
}

using Operation = coreapi::ScanWorklistOperation;

constexpr int kProgressIntervalMs = 300;
constexpr const char* kNoAccess = "no access";

const char* choiceName(WholeMachineDrivesCoordinator::DriveChoice choice)
{
    switch (choice) {
    case WholeMachineDrivesCoordinator::DriveChoice::dontScan: return "dontScan";
    case WholeMachineDrivesCoordinator::DriveChoice::scan: return "scan";
    case WholeMachineDrivesCoordinator::DriveChoice::scanAndLookForCatalogs: return "scanAndLookForCatalogs";
    }
    return "dontScan";
}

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
    if (!coordinator)
        co_return std::string(WholeMachineDrivesCoordinator::kNoAdmission);
    auto confirming = coordinator->confirmHeldAdmission();
    co_return co_await std::move(confirming);
}

}  // namespace

WholeMachineDrivesCoordinator::WholeMachineDrivesCoordinator(Services services, QThreadPool& pool, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_pool(pool),
      m_generalIngest(std::make_shared<WholeMachineGeneralIngest>(
          ingestServices(m_services.ingest, pool, m_services.operationLog)))
{
    if (!m_generalIngest->services().walkContext)
        m_generalIngest->services().walkContext = m_services.walkContext;
    connect(m_generalIngest.get(), &WholeMachineGeneralIngest::changed, this, &WholeMachineDrivesCoordinator::changed);
    if (m_services.savedScanBinding && !m_generalIngest->services().confirmAdmission)
        m_generalIngest->services().confirmAdmission = [self = QPointer(this)] { return confirmAdmissionOf(self); };
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &WholeMachineDrivesCoordinator::pollProgress);
    setUpDriveWork();
    QPointer self(this);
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
    if (m_phase == phase && m_phaseMessage == message)
        return;
    m_phase = phase;
    m_phaseMessage = std::move(message);
    if (phase == Phase::finished || phase == Phase::failed || phase == Phase::idle)
        m_isFinalizingImports = false;
    emit changed();
}

QCoro::Task<void> WholeMachineDrivesCoordinator::beginSession()
{
    if (m_preparingToQuit)
        co_return;
    present(m_runID, true);  // the user asked for the window: it comes forward even when shown
    // While the work after a scan runs, the window shows the finished run.
    if (isWorking(m_phase) || m_phase == Phase::choosing || m_isProcessingFollowUp)
        co_return;
    m_savedWorklist.reset();  // a new run chooses its drives afresh
    QPointer self(this);
    m_reportText.clear();
    m_cloudOfferRoots.clear();
    m_cloudDownloadConsented = false;
    m_completionMessages.clear();
    m_runCompletedSuccessfully = false;
    m_driveWork->beginSession();
    m_libraryOrchestrator->reset();
    setPhase(Phase::loading);
    auto list = m_services.listVolumes;
    auto listing = QtConcurrent::run(&m_pool, [list] {
        return list ? list() : WholeMachineVolumeInventory::mountedVolumes();
    });
    std::vector<WholeMachineVolume> volumes = co_await listing;
    if (!self)
        co_return;
    m_volumes = std::move(volumes);
    rebuildDriveChoices({});
    if (m_volumes.empty())
        setPhase(Phase::failed, QString::fromUtf8(kNoVolumes));
    else
        setPhase(Phase::choosing);
    if (m_phase == Phase::choosing)
        m_driveWork->startDriveWorkForSelection();
}

void WholeMachineDrivesCoordinator::closeChoosing(const QUuid& runID)
{
    if (runID != m_runID || m_phase != Phase::choosing)
        return;
    endPresentation();
    // Every probe, search and refresh still in flight for this choice drops its result.
    m_runID = QUuid::createUuid();
    m_driveWork->beginSession();
    m_libraryOrchestrator->reset();
    m_selectedRoots.clear();
    m_driveChoices.clear();
    m_volumes.clear();
    setPhase(Phase::idle);
    emit changed();
}

void WholeMachineDrivesCoordinator::rebuildDriveChoices(const std::map<std::string, DriveChoice>& earlier)
{
    m_driveChoices.clear();
    for (const WholeMachineVolume& volume : m_volumes) {
        if (volume.kind == WholeMachineVolumeKind::timeMachine)
            continue;
        const auto kept = earlier.find(volume.rootPath);
        m_driveChoices[volume.rootPath] = kept != earlier.end() ? kept->second : defaultChoice(volume.kind);
    }
    m_selectedRoots.clear();
    for (const auto& [root, choice] : m_driveChoices)
        if (choice != DriveChoice::dontScan)
            m_selectedRoots.insert(root);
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
    const auto old = m_driveChoices.find(root);
    if ((old == m_driveChoices.end() ? DriveChoice::dontScan : old->second) == choice)
        return;
    m_driveChoices[root] = choice;
    if (choice == DriveChoice::dontScan)
        m_selectedRoots.erase(root);
    else
        m_selectedRoots.insert(root);
    emit changed();
    m_driveWork->driveChoiceChanged(root);
}

void WholeMachineDrivesCoordinator::endPresentation()
{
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

void WholeMachineDrivesCoordinator::present(const QUuid& runID, bool takesFocus)
{
    if (runID != m_runID)
        return;
    m_presentationTakesFocus = takesFocus;
    m_isPresenting = true;
    ++m_presentationRequest;
    emit changed();
}

std::vector<WholeMachineDiscoveryRoot> WholeMachineDrivesCoordinator::chosenRoots(const std::set<std::string>& unreadable) const
{
    std::vector<WholeMachineDiscoveryRoot> roots;
    for (const WholeMachineVolume& volume : m_volumes) {
        if (!m_selectedRoots.contains(volume.rootPath))
            continue;
        WholeMachineDiscoveryRoot root{.rootPath = volume.rootPath,
                                       .displayName = volume.displayName,
                                       .kindLabel = kindLabel(volume.kind),
                                       .isBootVolume = volume.kind == WholeMachineVolumeKind::boot};
        if (unreadable.contains(volume.rootPath))
            root.notWalkableReason = kNoAccess;
        roots.push_back(std::move(root));
    }
    return roots;
}

QCoro::Task<bool> WholeMachineDrivesCoordinator::go()
{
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
    setPhase(Phase::granting);

    // A drive this user can list counts as granted and gets its record without asking.
    std::vector<std::string> selected(m_selectedRoots.begin(), m_selectedRoots.end());
    auto probing = QtConcurrent::run(&m_pool, [selected] {
        std::set<std::string> unreadable;
        for (const std::string& root : selected)
            if (!WholeMachineVolumeInventory::isListable(root))
                unreadable.insert(root);
        return unreadable;
    });
    std::set<std::string> unreadable = co_await probing;
    if (!self)
        co_return false;
    if (!unreadable.empty() && m_services.askForDriveAccess) {
        std::vector<WholeMachineVolume> toAsk;
        for (const WholeMachineVolume& volume : m_volumes)
            if (unreadable.contains(volume.rootPath))
                toAsk.push_back(volume);
        for (const std::string& picked : m_services.askForDriveAccess(toAsk)) {
            const std::string root = WholeMachineVolumeInventory::normalizedRoot(picked);
            if (unreadable.contains(root) && WholeMachineVolumeInventory::isListable(root))
                unreadable.erase(root);
        }
    }
    if (m_services.preferences) {
        FolderAccessStores grants(*m_services.preferences);
        for (const std::string& root : selected)
            if (!unreadable.contains(root))
                grants.saveAccessGrant(root);
    }

    auto admitting = admitSavedWork(std::nullopt);
    const std::optional<std::string> refused = co_await std::move(admitting);
    if (!self)
        co_return false;
    if (refused) {
        savedScanLog().error("Saved scan stopped. job=" + m_runID.toString(QUuid::WithoutBraces).toStdString() +
                             " error=" + *refused);
        setPhase(Phase::failed, QString::fromStdString(kStoppedPrefix + *refused));
        co_return false;
    }
    const coreapi::ScanWorklistBinding admitted = admittedBinding().value_or(*binding);

    const std::vector<WholeMachineDiscoveryRoot> roots = chosenRoots(unreadable);
    QJsonObject choices;
    for (const std::string& root : m_selectedRoots) {
        const auto choice = m_driveChoices.find(root);
        choices.insert(QString::fromStdString(root),
                       choiceName(choice == m_driveChoices.end() ? DriveChoice::dontScan : choice->second));
    }
    const std::string jobID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The ticked libraries and the choices go into the saved scan, so that a run resumed after
    // a relaunch imports the same libraries.
    ScanSavedChoices accepted;
    for (const std::string& path : m_libraryOrchestrator->selectedPaths())
        if (libraryIsOnCatalogDrive(path))
            accepted.libraryPaths.insert(path);
    if (m_driveWork->materializeForMissingThumbnails())
        accepted.materializeForMissingThumbnails = true;
    accepted.otherFields.insert(QStringLiteral("driveChoices"), choices);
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
    auto creating = QtConcurrent::run(&m_pool, [core = m_services.core, binding = admitted, roots, jobID, accepted,
                                                acceptedLibraries,
                                                selection = QJsonValue(QJsonObject{{"choices", choices}})] {
        auto created = ScanWorklistStore::create(core, binding.incarnation, binding.fileIdentity, roots, jobID,
                                                 selection, QJsonValue(acceptedLibraries), std::nullopt);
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
        releaseAdmission();
        setPhase(Phase::failed, QString::fromStdString(kStoppedPrefix + created.failure->description()));
        co_return false;
    }
    // The new saved scan replaces the resumable one: an analysis that one began and never got
    // past adding photos is not carried on.
    if (ScanFollowUpServices* followUp = m_services.followUp ? m_services.followUp() : nullptr;
        followUp && followUp->followUp && followUp->followUp->analysisStage())
        followUp->followUp->analysisStage()->discardStale();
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
        const bool contains = root == "/" || (path.size() > root.size() && path.starts_with(root) &&
                                              (root.ends_with('/') || path[root.size()] == '/'));
        if (contains && (!holder || root.size() > holder->rootPath.size()))
            holder = &volume;
    }
    if (!holder)
        return false;
    const auto choice = m_driveChoices.find(holder->rootPath);
    return choice != m_driveChoices.end() && choice->second == DriveChoice::scanAndLookForCatalogs;
}

void WholeMachineDrivesCoordinator::stopDiscovery()
{
    if (!m_cancelToken || m_isDiscoveryCancelRequested)
        return;
    m_isDiscoveryCancelRequested = true;
    m_cancelToken->cancelByUser();
    m_libraryOrchestrator->requestStop();
    m_generalIngest->requestStop();
    pollProgress();
}

void WholeMachineDrivesCoordinator::pollProgress()
{
    if (!m_relay || m_rootsTotal < 1)
        return;
    const WholeMachineDiscoveryLiveSnapshot snapshot = m_relay->snapshot();
    const std::vector<InMemoryDriveLine> lines =
        m_isStreamingDiscovery ? m_generalIngest->liveDriveLines() : std::vector<InMemoryDriveLine>{};
    const WholeMachineIngestState& ingest = m_generalIngest->state();
    const double now = wholeMachineNow();
    const WholeMachineWalkProgress progress =
        lines.empty() ? wholeMachineWalkProgress(snapshot, m_rootsTotal, m_isDiscoveryCancelRequested, now)
                      : wholeMachineStreamingProgress(lines, ingest.tallies, ingest.totalFailures(), snapshot.startedAt,
                                                      m_isDiscoveryCancelRequested, now, m_progressFraction);
    const QString text = QString::fromStdString(progress.text);
    const bool showsLines = !lines.empty();
    if (text == m_progressText && progress.fraction == m_progressFraction && showsLines == m_isShowingDriveLines)
        return;
    m_progressText = text;
    m_progressFraction = progress.fraction;
    m_isShowingDriveLines = showsLines;
    emit changed();
}

QCoro::Task<void> WholeMachineDrivesCoordinator::runSavedScan(ScanWorklistStore store, bool startedByItself, bool isResume)
{
    QPointer self(this);
    m_currentRunStartedByItself = startedByItself;
    m_isDiscoveryCancelRequested = false;
    // A stop of an earlier run must not skip this one's libraries.
    m_acceptedRunStopRequested = false;
    m_isFinalizingImports = false;
    m_cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    m_relay = std::make_shared<WholeMachineDiscoveryRelay>();
    m_rootsTotal = static_cast<int64_t>(store.header().roots.size());
    m_reportText.clear();
    m_technicalText.clear();
    m_discoveryHeadline.clear();
    m_progressFraction = 0;
    m_lastIngestOutcome.reset();
    m_lastScanSummary.reset();
    m_completionSnapshot.reset();
    setPhase(Phase::discovering);
    m_progressTimer.start();
    const std::string jobID = store.header().jobID;
    m_isProcessingFollowUp = false;
    m_runCompletedSuccessfully = false;
    m_completionMessages.clear();
    m_runRecord = {};
    adoptSavedWorklist(store);
    std::set<std::string> missingLibraries;
    if (isResume) {
        missingLibraries = co_await restoreSavedLibraryChoices(store);
        if (!self)
            co_return;
    }
    if (startedByItself) {
        m_fileImportHold->selfStartedRunStarted();
    } else if (isResume) {
        // The user's resume runs the downloads a self-started run withheld: the mark goes.
        auto clearing = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
            [store] { return WholeMachineRunCompletion::writeDownloadsWithheldBySelfStart(false, store); });
        if (const auto notCleared = co_await std::move(clearing))
            savedScanLog().error("Scan Everything: " + notCleared->description());
        if (!self)
            co_return;
    }

    // The work after the scan is owed before any photo is added, and waits while they are.
    auto starting = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
        [store] { return WholeMachineRunCompletion::writeRunStarted(store); });
    if (const auto notStarted = co_await std::move(starting))
        savedScanLog().error("Scan Everything: " + notStarted->description());
    if (!self)
        co_return;
    if (ScanFollowUpServices* followUp = m_services.followUp ? m_services.followUp() : nullptr;
        followUp && followUp->followUp && followUp->followUp->analysisStage())
        followUp->followUp->analysisStage()->beginAnalysis(
            {.incarnation = store.header().incarnation, .fileIdentity = store.header().fileIdentity});

    OperationLogRecorder* log = m_services.operationLog;
    std::optional<int64_t> logRun;
    if (log) {
        logRun = co_await log->beginOperationLogRun(OperationLogRunKind::wholeMachineScan);
        if (!self)
            co_return;
    }

    // The chosen libraries come first; a stop or a quit skips them, and they count as not added.
    const bool librariesTurn = co_await importChosenLibraries(store);
    if (!self)
        co_return;

    // A resumed scan made by Go is carried on in memory; an older one through its worklist.
    bool inMemory = false;
    std::optional<ScanWorklistStore::Failure> markUnread;
    if (isResume && store.header().acceptedSelection) {
        auto reading = runOnSavedScanQueue<ScanWorklistStore::Result<bool>>(
            [store] { return WholeMachineRunCompletion::readsAsInMemoryScan(store); });
        const auto read = co_await std::move(reading);
        if (!self)
            co_return;
        inMemory = read.value.value_or(false);
        markUnread = read.failure;
    }
    // A run that carried on by itself downloads nothing.
    const bool materialize =
        !startedByItself && m_savedChoices && m_savedChoices->materializeForMissingThumbnails.value_or(false);

    setPhase(Phase::ingesting);
    m_isStreamingDiscovery = true;
    m_progressFraction = 0;
    emit changed();
    WholeMachineStreamingOutcome outcome;
    if (markUnread) {
        abandonStreamingDiscovery();
        outcome.ingestFailure = markUnread;
    } else if (inMemory) {
        std::optional<WholeMachineCloudDownloadPlan> cloudPlan;
        if (const QJsonValue plan = m_savedChoices ? m_savedChoices->otherFields.value(QStringLiteral("cloudPlan"))
                                                   : QJsonValue();
            !startedByItself && plan.isObject())
            cloudPlan = WholeMachineCloudDownloadPlan::fromJson(plan.toObject());
        // Each lane catalogues what its drive gives group by group: a kill keeps what was
        // added, and the next run finds it already in the library.
        auto carrying = runScanThroughIngest(store, std::move(cloudPlan), materialize);
        outcome = co_await std::move(carrying);
        if (!self)
            co_return;
    } else {
        // The walk fills the worklist while the ingest catalogues each finished folder: what is
        // staged, sealed and acknowledged survives a kill, and a later run carries on from there.
        auto streaming = streamDiscoveryAndIngest(
            m_generalIngest, m_pool,
            {.store = store,
             .token = m_cancelToken,
             .relay = m_relay,
             .materializeForMissingThumbnails = materialize,
             .walkContext = m_services.walkContext,
             .stopOrQuitPending = [self] { return !self || self->isStopOrQuitPending(); }});
        // The streaming run has set out its drives by now: their lines show at once.
        pollProgress();
        outcome = co_await std::move(streaming);
        if (!self)
            co_return;
        m_progressTimer.stop();
        // The drives' last lines, then the walk no longer streams.
        pollProgress();
        m_isStreamingDiscovery = false;
        m_generalIngest->setStreamingLive(std::nullopt);
        emit changed();
    }
    // From here on the run only reads and records what it did: a Stop has no effect.
    m_isFinalizingImports = true;
    emit changed();
    const bool stoppedByUser = m_cancelToken->wasStoppedByUser();
    const std::optional<ScanWorklistStore::Failure> failure = outcome.failure();
    const WholeMachineIngestState& ingested = m_generalIngest->state();
    if (outcome.walk) {
        m_lastResult = outcome.walk;
        m_lastDiscoveryCandidateTotal = outcome.walk->total(&WholeMachineRootDiscovery::mediaCandidates);
        if (!outcome.walk->isPartial())
            m_progressFraction = 1.0;
        m_discoveryHeadline =
            outcome.walk->cancelled    ? QStringLiteral("The scan of your folders was stopped. What was finished is kept.")
            : outcome.walk->isPartial() ? QStringLiteral("The scan of your folders was incomplete. See the results for each drive.")
                                        : QStringLiteral("The scan of your folders finished. See the results for each drive and each import.");
    }
    // A walk that failed is said as failed, also when what it recorded was read back.
    if (outcome.walkFailure || (failure && !outcome.walk))
        m_discoveryHeadline = QStringLiteral("The scan of your folders failed. What was finished is kept.");
    const bool walkFinished = outcome.walk && !outcome.walk->cancelled && !outcome.walk->isPartial();

    auto counting = runOnSavedScanQueue<ScanWorklistStore::Result<ScanWorklistStore::Counts>>(
        [store] { return store.counts(); });
    const auto counts = co_await std::move(counting);
    if (!self)
        co_return;
    // Settled only with nothing left: no stop, every found photo added and every chosen
    // library confirmed. A settled scan is not scanned again when it is resumed.
    const std::set<std::string> librariesLeftPaths = librariesNotFullyAddedPaths(missingLibraries, librariesTurn);
    const auto librariesLeft = int64_t(librariesLeftPaths.size());
    // A run in memory walked every drive again: files an older run left listed in the worklist
    // were found again, so they do not hold it back.
    const bool finished = !failure && walkFinished && counts.value && (inMemory || counts.value->pending == 0) &&
                          librariesLeft == 0 && !runStopRequested();
    const auto sum = [&ingested](int64_t WholeMachineIngestDriveTally::*field) { return ingested.sum(field); };
    const bool importSucceeded = finished && !(inMemory && ingested.downloadHaltedReason);

    if (counts.value) {
        m_savedPendingFileCount = counts.value->pending;
        m_savedRetryableFileCount = counts.value->retryable;
        m_savedReceiptSummary =
            inMemory ? WholeMachineRunCompletion::inMemoryReceipt(
                           sum(&WholeMachineIngestDriveTally::inserted),
                           sum(&WholeMachineIngestDriveTally::skippedAlreadyCatalogued),
                           sum(&WholeMachineIngestDriveTally::metadataFailures), librariesLeft)
                     : WholeMachineRunCompletion::acceptedRunReceipt(*counts.value, librariesLeft);
        if (!finished)
            m_savedReceiptSummary += " Looking for film negatives by itself waits until this scan is finished.";
    }
    const WholeMachineWalkReportTexts walkTexts =
        outcome.walk ? wholeMachineWalkReport(*outcome.walk, walkReportInputs(true)) : WholeMachineWalkReportTexts{};
    std::string report = walkTexts.report;
    const std::string walkTechnical = walkTechnicalText(walkTexts.technical, outcome);
    if (outcome.stoppedBeforeStart)
        report = "The scan stopped before it began looking through your folders.";
    if (outcome.walkFailure) {
        if (outcome.readBackFailure)
            report = "The record of what the scan had looked through could not be read. The technical details are "
                     "in View > Logging.";
        report += "\nThe look through your folders ran into a problem it could not get past. The technical details "
                  "are in View > Logging.";
    }
    m_technicalText = QString::fromStdString(walkTechnical);
    // A drive the walk never reached reads "not looked at yet", not a row of zeros.
    std::vector<std::string> unreached;
    if (outcome.walk)
        for (const WholeMachineRootDiscovery& drive : outcome.walk->roots)
            if (!drive.walked)
                unreached.push_back(drive.displayName);
    const std::string files = WholeMachineIngestTexts::markUnreachedRows(ingested.completionReportText, unreached);
    if (!ingested.completionHeadline.empty())
        report += (report.empty() ? "" : "\n\n") + ingested.completionHeadline + "\n\n" + files;
    if (counts.value)
        report += "\n\n" + m_savedReceiptSummary;
    if (failure) {
        const std::string text = kStoppedPrefix + failure->description();
        savedScanLog().error("Scan Everything: " + text);
        // A walk's failure is told by the walk's own lines; its wording is in the technical text.
        if (failure != outcome.walkFailure)
            report = text + (report.empty() ? "" : "\n\n" + report);
    } else {
        savedScanLog().notice(finished ? "Scan Everything: every chosen drive was looked through and every photo found "
                                         "was added."
                                       : "Scan Everything: the run stopped before everything was looked through and "
                                         "added; the saved scan keeps its place.");
    }
    m_reportText = QString::fromStdString(report);
    m_lastIngestOutcome = m_generalIngest->outcome();

    std::vector<std::string> messages;
    if (!ingested.completionHeadline.empty())
        messages.push_back(ingested.completionHeadline);
    if (failure)
        messages.push_back(failure->description());
    // What is left, in plain words: drives not read first (std::map: ascending paths).
    for (const auto& [root, reason] : ingested.savedBlockedRoots)
        messages.push_back(root + " was not read. " + reason);
    if (counts.value && counts.value->retryable >= 1) {
        const int64_t retryable = counts.value->retryable;
        messages.push_back(wholeMachineCountText(retryable) + (retryable == 1 ? " file was" : " files were") +
                           " not added and can be tried again. Open Scan Everything and choose Retry Failed Saved "
                           "Files.");
    }
    if (inMemory) {
        const int64_t unread = sum(&WholeMachineIngestDriveTally::failed) +
                               sum(&WholeMachineIngestDriveTally::metadataFailures);
        if (unread >= 1)
            messages.push_back(wholeMachineCountText(unread) + (unread == 1 ? " file" : " files") +
                               " could not be read and " + (unread == 1 ? "was" : "were") +
                               " not added. Running Scan Everything again tries " + (unread == 1 ? "it" : "them") +
                               " again.");
        if (ingested.downloadHaltedReason)
            messages.push_back(*ingested.downloadHaltedReason);
        const int64_t undelivered = sum(&WholeMachineIngestDriveTally::downloadFailed) +
                                    sum(&WholeMachineIngestDriveTally::downloadTimedOut) +
                                    sum(&WholeMachineIngestDriveTally::downloadStillPlaceholder);
        if (undelivered >= 1)
            messages.push_back(wholeMachineCountText(undelivered) + (undelivered == 1 ? " cloud file" : " cloud files") +
                               " you asked to download did not arrive. Running Scan Everything again tries " +
                               (undelivered == 1 ? "it" : "them") + " again.");
    }
    if (!inMemory && counts.value && counts.value->pending >= 1) {
        const int64_t pending = counts.value->pending;
        messages.push_back(wholeMachineCountText(pending) +
                           (pending == 1 ? " photo or video found by the scan is" : " photos and videos found by the scan are") +
                           " still to be added.");
    }
    if (!librariesLeftPaths.empty()) {
        std::string paragraph = "These photo libraries you chose have not been fully added yet:";
        for (const std::string& path : librariesLeftPaths)
            paragraph += "\n" + path;
        messages.push_back(paragraph);
    }
    const std::vector<WholeMachineVolumeResult>& rows = m_driveWork->results();
    if (std::any_of(rows.begin(), rows.end(), [](const WholeMachineVolumeResult& row) { return !row.isGranted(); }))
        messages.push_back("Some drives you chose were left out or could not be reached. They are named under WHAT "
                           "OVELMERE WAS ALLOWED TO READ below.");
    // A run that carried on by itself downloads nothing; when the user had asked for downloads
    // at Go, the saved scan is marked and the note comes first.
    if (startedByItself && !failure) {
        auto noting = runOnSavedScanQueue<ScanWorklistStore::Result<std::optional<std::string>>>(
            [store] { return WholeMachineRunCompletion::withheldDownloadsNote(store); });
        const auto note = co_await std::move(noting);
        if (!self)
            co_return;
        if (note.value && *note.value)
            messages.insert(messages.begin(), **note.value);
        else if (note.failure)
            savedScanLog().error("Scan Everything: the saved scan could not be marked as having downloaded nothing. " +
                                 note.failure->description());
    }
    const std::string technical = wholeMachineTechnicalDetailsText(
        {.forResults = true,
         .failureNotes = walkFailureNotes(outcome),
         .savedReceiptSummary = m_savedReceiptSummary,
         .librariesHeadline = m_libraryOrchestrator->completionHeadline(),
         .ingestHeadline = ingested.completionHeadline,
         .ingestReport = ingested.completionReportText,
         .ingestTechnical = m_generalIngest->technicalReportText(),
         .discoveryTechnical = walkTexts.technical});
    const WholeMachineRetainedReport retained = WholeMachineRunCompletion::retainedReport(
        finished, stoppedByUser || m_preparingToQuit, messages, std::nullopt, ingested.tallies);
    WholeMachineSummarySources sources{.metadataStopReason = ingested.metadataStopReason,
                                       .hasLastSavedFailure = failure.has_value(),
                                       .ingestStopRequested = ingested.isStopRequested,
                                       .librariesReportText = m_libraryOrchestrator->completionReportText(),
                                       .addedByLibrariesThisRun = m_libraryOrchestrator->addedByLibrariesThisRun(),
                                       .acceptedRunStopRequested = m_acceptedRunStopRequested,
                                       .preparingToQuit = m_preparingToQuit,
                                       .currentRunIsResume = isResume};
    for (const WholeMachineIngestDriveTally& tally : ingested.tallies) {
        sources.inserted += tally.inserted;
        sources.metadataFailures += tally.metadataFailures;
    }
    WholeMachineScanSummary summary;
    if (outcome.walk) {
        summary = wholeMachineMakeScanSummary(*outcome.walk, sources);
    } else {
        summary.stoppedEarly = true;
        summary.stoppedByUser = m_acceptedRunStopRequested || m_preparingToQuit;
        summary.hadLibraries = !sources.librariesReportText.empty();
    }
    m_lastScanSummary = summary;
    WholeMachineCompletionSnapshot snapshot{
        .discovery = walkTexts.report,
        .libraries = sources.librariesReportText,
        .files = files,
        .receipts = m_savedReceiptSummary,
        .importSucceeded = importSucceeded,
        .messages = messages,
        .total = retained.total,
        .succeeded = retained.succeeded,
        .skipped = retained.skipped,
        .failed = retained.failed,
        .layout = 2,
        .summary = QJsonDocument::fromJson(QByteArray::fromStdString(encodeScanSummary(summary))).object(),
        .technical = technical};
    m_completionSnapshot = snapshot;
    auto saving = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>([store, snapshot, finished] {
        if (auto written = WholeMachineRunCompletion::writeCompletionSnapshot(snapshot, store))
            return written;
        return WholeMachineRunCompletion::writeSavedPhase(finished, store);
    });
    if (const auto notSaved = co_await std::move(saving))
        savedScanLog().error("Saved scan stopped. job=" + jobID + " error=" + notSaved->description());
    if (!self)
        co_return;
    if (finished && m_services.followUp)
        if (ScanFollowUpServices* followUp = m_services.followUp(); followUp && followUp->followUp &&
                                                                   followUp->followUp->analysisStage())
            followUp->followUp->analysisStage()->write(SavedAnalysisStage::Stage::awaitingSearch,
                                                      {.incarnation = store.header().incarnation,
                                                       .fileIdentity = store.header().fileIdentity});
    m_runRecord = {.logRun = logRun,
                   .walk = outcome.walk,
                   .report = report,
                   .technical = technical,
                   .snapshot = snapshot,
                   .tallies = ingested.tallies};
    if (failure) {
        setPhase(Phase::failed, QString::fromStdString(kStoppedPrefix + failure->description()));
        m_runCompletedSuccessfully = false;
        m_completionMessages = messages;
        m_currentRunStartedByItself = false;
        auto ending = recordAndSettleRun(m_runID, startedByItself, stoppedByUser || m_preparingToQuit, jobID, false);
        co_await std::move(ending);
        if (self && startedByItself)
            m_fileImportHold->selfStartedRunEnded();
        if (self)
            emit runEnded();
        co_return;
    }
    const QUuid runID = m_runID;
    auto ending = endRun(store, runID, importSucceeded, messages, isResume);
    co_await std::move(ending);
    if (self && startedByItself)
        m_fileImportHold->selfStartedRunEnded();
}

void WholeMachineDrivesCoordinator::setUpDriveWork()
{
    platform::Preferences* preferences = m_services.preferences;
    m_libraryOrchestrator = std::make_unique<WholeMachineLibraryOrchestrator>(
        WholeMachineLibraryOrchestrator::Services{
            .preferences = preferences,
            .operationLog = m_services.operationLog,
            .thumbnailFollowUp = m_services.thumbnailFollowUp,
            .timeMachineEvidence = [](const std::string& root) { return timeMachineEvidence(root); }});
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
        .recordGrant = [preferences](const std::string& folder) {
            if (preferences)
                FolderAccessStores(*preferences).saveAccessGrant(folder);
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

QCoro::Task<bool> WholeMachineDrivesCoordinator::importChosenLibraries(ScanWorklistStore store)
{
    WholeMachineLibraryOrchestrator& libraries = *m_libraryOrchestrator;
    const auto stopping = [this] {
        return m_preparingToQuit || m_isDiscoveryCancelRequested || m_acceptedRunStopRequested;
    };
    if (libraries.stopIfRequested(stopping) || !libraries.hasSelection())
        co_return false;
    QPointer self(this);
    setPhase(Phase::importingLibraries);
    // Every chosen library counts as not added until its import, or the receipt an earlier run
    // of this scan left in the worklist, confirms it.
    libraries.setSavedUnverifiedLibraryPaths(libraries.selectedPaths());
    std::optional<WholeMachinePreparedSelectedAccess> access = libraries.preparedSelectedAccess();
    if (!access || !libraries.preparedAccessMatchesSelection()) {
        const bool downloads = !m_currentRunStartedByItself && m_savedChoices &&
                               m_savedChoices->materializeForMissingThumbnails.value_or(false);
        auto preparing = libraries.loadSavedCandidates(store, std::nullopt, downloads);
        access = co_await std::move(preparing);
        if (!self)
            co_return true;
    }
    libraries.setSavedRunContext(
        WholeMachineLibraryOrchestrator::SavedRunContext{.store = store, .preparedAccess = std::move(access)});
    co_await libraries.importSelectedLibraries(
        m_services.lightroomImports ? m_services.lightroomImports() : nullptr,
        m_services.applePhotosImports ? m_services.applePhotosImports() : nullptr, true, !m_currentRunStartedByItself,
        stopping);
    if (self)
        libraries.setSavedRunContext(std::nullopt);
    co_return true;
}

const platform::Logger& WholeMachineDrivesCoordinator::savedScanLog()
{
    static const platform::Logger logger("com.quenmoor.Ovelmere", "SavedScan");
    return logger;
}

bool WholeMachineDrivesCoordinator::isWorking(Phase phase)
{
    return phase == Phase::loading || phase == Phase::granting || phase == Phase::discovering ||
           phase == Phase::importingLibraries || phase == Phase::ingesting;
}

bool WholeMachineDrivesCoordinator::canStartNewScan() const
{
    if (m_preparingToQuit)
        return false;
    if (m_phase != Phase::done && m_phase != Phase::finished && m_phase != Phase::failed)
        return false;
    if (m_isProcessingFollowUp || writersBlocked())
        return false;
    return m_libraryOrchestrator->deferredPostImportPreparations() < 1;
}

bool WholeMachineDrivesCoordinator::canResumeSavedScan() const
{
    if (!m_savedScanID || m_preparingToQuit || isWorking(m_phase))
        return false;
    if (m_driveWork->isFindingLibraries() || m_libraryOrchestrator->isCheckingSelectedAccess())
        return false;
    return !m_isProcessingFollowUp && !writersBlocked() && hasResumableSavedScan();
}

bool WholeMachineDrivesCoordinator::writersBlocked() const
{
    if (m_services.backupRestoreBlocksWriters)
        return m_services.backupRestoreBlocksWriters();
    return m_services.writersBusyReason && m_services.writersBusyReason();
}

void WholeMachineDrivesCoordinator::showWritersBusyAlert()
{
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
    m_runID = QUuid::createUuid();
    setPhase(Phase::idle);
    beginSession();
}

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
    if (m_isFinalizingImports)
        return;
    m_acceptedRunStopRequested = true;
    if (m_cancelToken)
        m_cancelToken->cancelByUser();
    m_libraryOrchestrator->requestStop();
    m_generalIngest->requestStop();
    emit changed();
}

}  // namespace ovelmere

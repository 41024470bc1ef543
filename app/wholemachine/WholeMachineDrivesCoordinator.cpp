#include "app/wholemachine/WholeMachineDrivesCoordinator.h"

#include <QJsonObject>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/folders/FolderAccessStores.h"
#include "app/operationlog/OperationLogRecorder.h"
#include "app/savedscan/ScanDriveIdentity.h"
#include "app/wholemachine/WholeMachineDriveWork.h"
#include "app/wholemachine/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/WholeMachineProgressText.h"
#include "app/wholemachine/WholeMachineRunReportLog.h"
#include "app/wholemachine/WholeMachineWalkReport.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

using Operation = coreapi::ScanWorklistOperation;

constexpr int kProgressIntervalMs = 300;
constexpr const char* kNoAccess = "no access";
constexpr const char* kStoppedPrefix = "The scan stopped. What was finished is kept. ";

const platform::Logger& savedScanLog()
{
    static const platform::Logger logger("com.quenmoor.Ovelmere", "SavedScan");
    return logger;
}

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

std::string standingInWords(const ScanWorklistStore::Counts& counts, bool unfinishedDiscovery)
{
    if (unfinishedDiscovery)
        return "some drives were not looked through to the end yet; " + wholeMachineCountText(counts.total) +
               " photos and videos were found so far";
    return wholeMachineCountText(counts.pending) + " photos and videos are waiting to be catalogued";
}

// The run's outcome in the operation log: the walk report and its technical details in parts
// of 60 lines, and the counts of the walk. Nothing was catalogued, so only the total is counted.
QCoro::Task<void> recordRun(OperationLogRecorder* log, std::optional<int64_t> run, WholeMachineWorklistDiscovery outcome,
                            std::string report, std::string technical)
{
    co_await log->appendOperationLogEvents(run, wholeMachineRunReportEvents(report, technical, false));
    OperationLogOutcome result = OperationLogOutcome::failed;
    int64_t found = 0;
    std::string summary = report;
    if (outcome.result) {
        found = outcome.result->total(&WholeMachineRootDiscovery::mediaCandidates);
        result = outcome.result->isPartial() || outcome.result->cancelled ? OperationLogOutcome::cancelled
                                                                          : OperationLogOutcome::completed;
        summary = "Scan Everything looked through your drives. Nothing was cataloged.";
    }
    co_await log->finishOperationLogRun(run, result, found, 0, 0, 0, summary);
}

bool isWorkingPhase(DrivesPhase phase)
{
    return phase == DrivesPhase::loading || phase == DrivesPhase::granting || phase == DrivesPhase::discovering ||
           phase == DrivesPhase::importingLibraries || phase == DrivesPhase::ingesting;
}

}  // namespace

WholeMachineDrivesCoordinator::WholeMachineDrivesCoordinator(Services services, QThreadPool& pool, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_pool(pool)
{
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &WholeMachineDrivesCoordinator::pollProgress);
    setUpDriveWork();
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
    emit changed();
}

QCoro::Task<void> WholeMachineDrivesCoordinator::beginSession()
{
    if (m_preparingToQuit)
        co_return;
    if (!m_isPresenting) {
        m_isPresenting = true;
        emit changed();
    }
    if (isWorkingPhase(m_phase) || m_phase == Phase::choosing)
        co_return;
    QPointer self(this);
    m_reportText.clear();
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

void WholeMachineDrivesCoordinator::requestPresentation()
{
    if (m_isPresenting || m_preparingToQuit)
        return;
    m_isPresenting = true;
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
    if (const auto reason = m_services.writersBusyReason ? m_services.writersBusyReason() : std::nullopt) {
        if (m_services.showAlert)
            m_services.showAlert(QStringLiteral("Not right now: ") + QString::fromStdString(*reason),
                                 QString::fromUtf8(kBusyInformative));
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
        for (const std::string& picked :
             m_services.askForDriveAccess(std::vector<std::string>(unreadable.begin(), unreadable.end()))) {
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

    const std::vector<WholeMachineDiscoveryRoot> roots = chosenRoots(unreadable);
    QJsonObject choices;
    for (const auto& [root, choice] : m_driveChoices)
        choices.insert(QString::fromStdString(root), choiceName(choice));
    const std::string jobID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto creating = QtConcurrent::run(&m_pool, [core = m_services.core, binding = *binding, roots, jobID,
                                                selection = QJsonValue(QJsonObject{{"choices", choices}})] {
        return ScanWorklistStore::create(core, binding.incarnation, binding.fileIdentity, roots, jobID, selection,
                                         std::nullopt, std::nullopt);
    });
    auto created = co_await creating;
    if (!self)
        co_return false;
    if (!created.value) {
        setPhase(Phase::failed, QString::fromStdString(kStoppedPrefix + created.failure->description()));
        co_return false;
    }
    if (m_services.preferences) {
        for (const WholeMachineVolume& volume : m_volumes)
            if (m_selectedRoots.contains(volume.rootPath) && volume.volumeUUID &&
                volume.kind != WholeMachineVolumeKind::timeMachine)
                WholeMachineVolumeInventory::rememberVolumeIdentity(*m_services.preferences, *volume.volumeUUID,
                                                                    volume.rootPath);
        SavedScanSelfStartRecord::recordUserStart(*m_services.preferences, jobID);
    }
    m_savedScanID = jobID;
    runSavedScan(std::move(*created.value), false);
    co_return true;
}

void WholeMachineDrivesCoordinator::stopDiscovery()
{
    if (!m_cancelToken || m_isDiscoveryCancelRequested)
        return;
    m_isDiscoveryCancelRequested = true;
    m_cancelToken->cancelByUser();
    m_libraryOrchestrator->requestStop();
    pollProgress();
}

void WholeMachineDrivesCoordinator::pollProgress()
{
    if (!m_relay)
        return;
    const WholeMachineWalkProgress progress =
        wholeMachineWalkProgress(m_relay->snapshot(), m_rootsTotal, m_isDiscoveryCancelRequested, wholeMachineNow());
    const QString text = QString::fromStdString(progress.text);
    if (text == m_progressText && progress.fraction == m_progressFraction)
        return;
    m_progressText = text;
    m_progressFraction = progress.fraction;
    emit changed();
}

QCoro::Task<void> WholeMachineDrivesCoordinator::runSavedScan(ScanWorklistStore store, bool startedByItself)
{
    QPointer self(this);
    m_currentRunStartedByItself = startedByItself;
    m_isDiscoveryCancelRequested = false;
    m_cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    m_relay = std::make_shared<WholeMachineDiscoveryRelay>();
    m_rootsTotal = static_cast<int64_t>(store.header().roots.size());
    m_reportText.clear();
    m_technicalText.clear();
    setPhase(Phase::discovering);
    m_progressTimer.start();
    const std::string jobID = store.header().jobID;
    if (startedByItself)
        store.performExpectingDone({.value = Operation::WriteState{.key = "downloadsWithheldBySelfStart", .value = "true"}});

    OperationLogRecorder* log = m_services.operationLog;
    std::optional<int64_t> logRun;
    if (log) {
        logRun = co_await log->beginOperationLogRun(OperationLogRunKind::wholeMachineScan);
        if (!self)
            co_return;
    }

    auto walking = QtConcurrent::run(&m_pool, [store, token = m_cancelToken, relay = m_relay,
                                               context = m_services.walkContext] {
        return WholeMachineDiscovery::discoverWorklist(store, token, relay, {}, context);
    });
    WholeMachineWorklistDiscovery outcome = co_await walking;
    if (!self)
        co_return;
    m_progressTimer.stop();
    pollProgress();
    const bool stoppedByUser = m_cancelToken->wasStoppedByUser();
    bool finished = false;
    if (outcome.failure) {
        const std::string text = kStoppedPrefix + outcome.failure->description();
        savedScanLog().error("Scan Everything: " + text);
        setPhase(Phase::failed, QString::fromStdString(text));
        m_reportText = QString::fromStdString(text);
    } else {
        m_lastResult = outcome.result;
        const WholeMachineWalkReportTexts texts = wholeMachineWalkReport(*outcome.result, {});
        m_reportText = QString::fromStdString(texts.report);
        m_technicalText = QString::fromStdString(texts.technical);
        finished = !outcome.result->cancelled && !outcome.result->isPartial();
        savedScanLog().notice(finished ? "Scan Everything: every chosen drive was looked through."
                                       : "Scan Everything: the walk stopped before every drive was looked through; "
                                         "the saved scan keeps its place.");
        store.performExpectingDone(
            {.value = Operation::WriteState{.key = "phase", .value = finished ? "discovered" : "discovering"}});
        setPhase(Phase::done);
    }
    if (log && logRun)
        co_await recordRun(log, logRun, outcome, m_reportText.toStdString(), m_technicalText.toStdString());
    if (!self)
        co_return;
    if (startedByItself && m_services.preferences) {
        const int64_t photos = m_services.catalogPhotoCount ? m_services.catalogPhotoCount() : 0;
        SavedScanSelfStartRecord::settleRunEnd(*m_services.preferences, jobID, stoppedByUser || m_preparingToQuit,
                                               finished, jobID, SavedScanSelfStartRecord::Position{.photos = photos});
        if (m_heartbeat)
            m_heartbeat->stop();
    }
    if (finished)
        co_await importChosenLibraries();
    if (!self)
        co_return;
    m_currentRunStartedByItself = false;
    emit changed();
    emit runEnded();
}

QCoro::Task<std::optional<SavedScanStanding>> WholeMachineDrivesCoordinator::readSavedScanStanding()
{
    const auto binding = m_services.binding ? m_services.binding() : std::nullopt;
    if (!binding)
        co_return std::nullopt;
    QPointer self(this);
    auto reading = QtConcurrent::run(&m_pool, [core = m_services.core, binding = *binding]() -> std::optional<SavedScanStanding> {
        const auto header = ScanWorklistStore::currentHeader(core, binding);
        if (!header.value || !*header.value)
            return std::nullopt;
        const auto store = ScanWorklistStore::open(core, (*header.value)->jobID, binding);
        if (!store.value)
            return std::nullopt;
        const auto unfinished = store.value->hasUnfinishedWork();
        const auto counts = store.value->counts();
        if (!unfinished.value || !counts.value)
            return std::nullopt;
        const auto state = [&](const char* key) -> std::optional<std::string> {
            const auto value = store.value->performExpectingState({.value = Operation::ReadState{.key = key}});
            return value.value ? *value.value : std::nullopt;
        };
        SavedScanStanding standing{.jobID = (*header.value)->jobID, .unfinished = *unfinished.value};
        standing.position.rank = SavedScanSelfStartRecord::Position::rankOf(state("phase"), state("analysisStage"),
                                                                            state("followUpOwed") == "true");
        standing.inWords = standingInWords(*counts.value, *unfinished.value);
        return standing;
    });
    std::optional<SavedScanStanding> standing = co_await reading;
    if (!self)
        co_return std::nullopt;
    if (standing && m_services.catalogPhotoCount)
        standing->position.photos = m_services.catalogPhotoCount();
    co_return standing;
}

QCoro::Task<bool> WholeMachineDrivesCoordinator::checkSelfStartAtLaunch()
{
    m_pendingSelfStart.reset();
    if (m_phase != Phase::idle || m_preparingToQuit || !m_services.preferences)
        co_return false;
    QPointer self(this);
    const std::optional<SavedScanStanding> standing = co_await readSavedScanStanding();
    if (!self || !standing || !standing->unfinished)
        co_return false;
    const SavedScanSelfStartRecord record =
        SavedScanSelfStartRecord::settleAtLaunch(*m_services.preferences, standing->jobID, standing->position);
    m_savedScanID = standing->jobID;
    if (m_phase != Phase::idle)
        co_return false;
    if (!record.mayTakeItselfUp()) {
        logSelfStart("Scan Everything: the saved scan is not finished, but it took itself up " +
                         std::to_string(record.triesWithoutProgress) +
                         " times and got no further, so it is not started by itself again. It waits for Resume Saved "
                         "Scan.",
                     true);
        setPhase(Phase::failed,
                 QStringLiteral("This scan took itself up twice after Ovelmere was started and got no further, so it "
                                "was not started a third time. To continue it, choose Saved Scan, then Resume Saved "
                                "Scan."));
        co_return false;
    }
    m_pendingSelfStart = standing;
    co_return true;
}

bool WholeMachineDrivesCoordinator::takeUpPendingSelfStart()
{
    if (!m_pendingSelfStart)
        return false;
    const SavedScanStanding standing = *m_pendingSelfStart;
    m_pendingSelfStart.reset();
    if (m_phase != Phase::idle || m_savedScanID != standing.jobID || m_preparingToQuit || !m_services.preferences) {
        logSelfStart("Scan Everything: the saved scan was to carry on by itself, but something else had started first. "
                     "It waits for the next start, or for Resume Saved Scan.",
                     true);
        return false;
    }
    SavedScanSelfStartRecord::recordSelfStart(*m_services.preferences, standing.jobID, standing.position,
                                              SavedScanSelfStartRecord::now(), isDebuggerAttached());
    m_heartbeat = std::make_unique<SavedScanHeartbeat>(*m_services.preferences);
    m_heartbeat->start(standing.jobID);
    logSelfStart("Scan Everything: the saved scan was not finished when Ovelmere was last closed. It carries on by "
                 "itself now, from where it stood (" +
                     standing.inWords + "). Nothing is downloaded and no window is opened.",
                 false);
    resumeSavedScan(true);
    return true;
}

QCoro::Task<void> WholeMachineDrivesCoordinator::resumeSavedScan(bool startedByItself)
{
    if (isWorkingPhase(m_phase) || m_preparingToQuit)
        co_return;
    const auto binding = m_services.binding ? m_services.binding() : std::nullopt;
    if (!binding)
        co_return;
    QPointer self(this);
    auto opening = QtConcurrent::run(&m_pool, [core = m_services.core, binding = *binding] {
        ScanWorklistStore::Result<ScanWorklistStore> none;
        const auto header = ScanWorklistStore::currentHeader(core, binding);
        if (!header.value || !*header.value) {
            none.failure = header.failure ? header.failure
                                          : std::optional(ScanWorklistStore::Failure{.message = "There is no saved scan."});
            return none;
        }
        return ScanWorklistStore::open(core, (*header.value)->jobID, binding);
    });
    auto opened = co_await opening;
    if (!self)
        co_return;
    if (!opened.value) {
        setPhase(Phase::failed, QString::fromStdString(kStoppedPrefix + opened.failure->description()));
        co_return;
    }
    if (!startedByItself && m_services.preferences)
        SavedScanSelfStartRecord::recordUserStart(*m_services.preferences, opened.value->header().jobID);
    m_savedScanID = opened.value->header().jobID;
    co_await runSavedScan(std::move(*opened.value), startedByItself);
}

QCoro::Task<void> WholeMachineDrivesCoordinator::prepareForQuit()
{
    m_preparingToQuit = true;
    if (m_currentRunStartedByItself && m_savedScanID && m_services.preferences) {
        if (m_heartbeat)
            m_heartbeat->stop();
        SavedScanSelfStartRecord::settleQuit(*m_services.preferences, *m_savedScanID);
    }
    QPointer self(this);
    while (self && isWorkingPhase(m_phase)) {
        if (m_phase == Phase::discovering && m_cancelToken && !m_isDiscoveryCancelRequested)
            m_cancelToken->cancel();
        if (m_phase == Phase::importingLibraries)
            m_libraryOrchestrator->requestStop();  // the import in progress ends at its next batch
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(50);
        co_await timer;
    }
}

void WholeMachineDrivesCoordinator::quitWasCancelled()
{
    m_preparingToQuit = false;
}

void WholeMachineDrivesCoordinator::setUpDriveWork()
{
    platform::Preferences* preferences = m_services.preferences;
    m_libraryOrchestrator = std::make_unique<WholeMachineLibraryOrchestrator>(
        WholeMachineLibraryOrchestrator::Services{
            .preferences = preferences,
            .operationLog = m_services.operationLog,
            .startWholeCatalogueThumbnailPass = m_services.startWholeCatalogueThumbnailPass,
            .timeMachineEvidence = [](const std::string& root) { return timeMachineEvidence(root); }});
    WholeMachineDriveWork::Host host{
        .volumes = &m_volumes,
        .driveChoices = &m_driveChoices,
        .selectedRoots = &m_selectedRoots,
        .phase = [this] { return m_phase; },
        .setPhase = [this](Phase phase) { setPhase(phase); },
        .preparingToQuit = [this] { return m_preparingToQuit; },
        .runID = [this] { return m_runID; },
        .savedWorklist = {},
        .changed = [this] { emit changed(); }};
    WholeMachineDriveWork::Services services{
        .describeVolume = {},
        .savedPermissionKeys = [preferences] {
            return preferences ? WholeMachineVolumeInventory::bookmarkedRoots(*preferences) : std::set<std::string>{};
        },
        .canList = m_services.canList,
        .recordGrant = [preferences](const std::string& folder) {
            if (preferences)
                FolderAccessStores(*preferences).saveAccessGrant(folder);
        },
        .askForDriveAccess = m_services.askForDriveAccess,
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
}

QCoro::Task<void> WholeMachineDrivesCoordinator::importChosenLibraries()
{
    WholeMachineLibraryOrchestrator& libraries = *m_libraryOrchestrator;
    const auto stopping = [this] {
        return m_preparingToQuit || m_isDiscoveryCancelRequested || m_acceptedRunStopRequested;
    };
    if (libraries.stopIfRequested(stopping) || !libraries.hasSelection())
        co_return;
    QPointer self(this);
    setPhase(Phase::importingLibraries);
    co_await libraries.importSelectedLibraries(
        m_services.lightroomImports ? m_services.lightroomImports() : nullptr,
        m_services.applePhotosImports ? m_services.applePhotosImports() : nullptr, true, !m_currentRunStartedByItself,
        stopping);
    if (self)
        setPhase(Phase::done);
}

bool WholeMachineDrivesCoordinator::canStartNewScan() const
{
    if (m_preparingToQuit)
        return false;
    if (m_phase != Phase::done && m_phase != Phase::finished && m_phase != Phase::failed)
        return false;
    if (m_services.writersBusyReason && m_services.writersBusyReason())
        return false;
    return m_libraryOrchestrator->deferredPostImportPreparations() < 1;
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
    m_acceptedRunStopRequested = true;
    if (m_cancelToken)
        m_cancelToken->cancelByUser();
    m_libraryOrchestrator->requestStop();
    emit changed();
}

}  // namespace ovelmere

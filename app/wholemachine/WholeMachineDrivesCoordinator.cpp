/*
 * Runs a scan of the chosen drives from the drive list to the final report, and carries a saved
 * scan on after a restart. beginSession() lists the drives, go() checks access and creates a saved
 * worklist, and runSavedScan() walks and catalogues it, writes the reports and imports chosen
 * libraries; resuming joins at that last method. The phase says which actions are allowed. Slow
 * work runs on a thread pool or the saved-scan queue, and the coroutines check after waiting that
 * the coordinator still exists. Stopping and quitting share one cancel token but are recorded
 * differently.
 */
#include "app/wholemachine/WholeMachineDrivesCoordinator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/folders/FolderAccessStores.h"
#include "app/operationlog/OperationLogRecorder.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanDriveIdentity.h"
#include "app/wholemachine/WholeMachineDriveWork.h"
#include "app/wholemachine/WholeMachineIngestTexts.h"
#include "app/wholemachine/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/WholeMachineProgressText.h"
#include "app/wholemachine/WholeMachineRunCompletion.h"
#include "app/wholemachine/WholeMachineRunReportLog.h"
#include "app/wholemachine/WholeMachineStreamingRun.h"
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

// go() writes these names into the worklist's stored selection, so changing one changes what is
// saved with new scans.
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

// While folders are still to be walked the total is given as found so far, since the number
// waiting is not final. Once the walk is complete, the number still pending is what is left to do.
std::string standingInWords(const ScanWorklistStore::Counts& counts, bool unfinishedDiscovery)
{
    if (unfinishedDiscovery)
        return "some drives were not looked through to the end yet; " + wholeMachineCountText(counts.total) +
               " photos and videos were found so far";
    return wholeMachineCountText(counts.pending) + " photos and videos are waiting to be catalogued";
}

// The run's record in the operation log: the report and the technical details in parts of at
// most 60 lines, one warning for every drive that was not looked through to the end, the
// retained outcome and counts.
QCoro::Task<void> recordRun(OperationLogRecorder* log, std::optional<int64_t> run,
                            std::optional<WholeMachineDiscoveryResult> walk, WholeMachineRetainedReport retained,
                            std::string report, std::string technical)
{
    // The arguments are held by value because the coroutine outlives the caller's statement. The
    // recorder is a plain pointer and must live until both awaited calls are done.
    std::vector<OperationLogEvent> events = WholeMachineRunCompletion::reportEvents(report, true, false);
    for (OperationLogEvent& event : WholeMachineRunCompletion::reportEvents(technical, true, true))
        events.push_back(std::move(event));
    // unfinishedReason() has a value for drives that were not completed; the others add no event.
    if (walk)
        for (const WholeMachineRootDiscovery& drive : walk->roots)
            if (const auto reason = drive.unfinishedReason())
                events.push_back({.severity = OperationLogSeverity::warning,
                                  .filePath = drive.rootPath,
                                  .reasonCode = "drive_not_finished",
                                  .message = drive.displayName + ": " + *reason});
    // The events are appended and awaited before the run is closed, so the closing entry comes
    // after everything it sums up.
    auto appending = log->appendOperationLogEvents(run, std::move(events));
    co_await std::move(appending);
    auto finishing = log->finishOperationLogRun(run, retained.outcome, retained.total, retained.succeeded,
                                                retained.skipped, retained.failed, retained.summary);
    co_await std::move(finishing);
}

// The text of a saved state value stored as a JSON string; other values as they are.
std::optional<std::string> decodedStateText(std::optional<std::string> value)
{
    if (!value)
        return value;
    // A QJsonDocument holds an array or an object at its top, so the value is put in brackets
    // first: "done" with its quotes becomes an array of one string and comes back as done. A bare
    // true is no string and is returned as it was, as is text that does not parse.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + *value + "]"));
    if (document.isArray() && document.array().size() == 1 && document.array().at(0).isString())
        return document.array().at(0).toString().toStdString();
    return value;
}

WholeMachineIngestServices ingestServices(WholeMachineIngestServices services, QThreadPool& pool,
                                          OperationLogRecorder* log)
{
    // Values the caller has set win; the coordinator's pool and log fill the gaps.
    if (!services.pool)
        services.pool = &pool;
    if (!services.operationLog)
        services.operationLog = log;
    return services;
}

// These phases block a new session, a resume and a retry, and prepareForQuit() waits until they
// are over. A new phase that does work must be added here, or quitting would not wait for it.
bool isWorkingPhase(DrivesPhase phase)
{
    return phase == DrivesPhase::loading || phase == DrivesPhase::granting || phase == DrivesPhase::discovering ||
           phase == DrivesPhase::importingLibraries || phase == DrivesPhase::ingesting;
}

}  // namespace

// The ingest is built from m_services, not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_services must stay declared
// ahead of m_generalIngest. The ingest is shared because a streaming run holds it too.
WholeMachineDrivesCoordinator::WholeMachineDrivesCoordinator(Services services, QThreadPool& pool, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_pool(pool),
      m_generalIngest(std::make_shared<WholeMachineGeneralIngest>(
          ingestServices(m_services.ingest, pool, m_services.operationLog)))
{
    // Unless the ingest brought a walk context of its own, it uses the same one as the walk.
    if (!m_generalIngest->services().walkContext)
        m_generalIngest->services().walkContext = m_services.walkContext;
    connect(m_generalIngest.get(), &WholeMachineGeneralIngest::changed, this, &WholeMachineDrivesCoordinator::changed);
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &WholeMachineDrivesCoordinator::pollProgress);
    setUpDriveWork();
}

// This is cancel() and not cancelByUser(): closing the coordinator must not read as the user's
// Stop.
WholeMachineDrivesCoordinator::~WholeMachineDrivesCoordinator()
{
    // A walk still running on the pool ends at its next folder; it holds its own copies.
    if (m_cancelToken)
        m_cancelToken->cancel();
}

// Network drives are left out until the user chooses them. Time Machine volumes also land in the
// default case, though rebuildDriveChoices() skips them before asking.
WholeMachineDrivesCoordinator::DriveChoice WholeMachineDrivesCoordinator::defaultChoice(WholeMachineVolumeKind kind)
{
    switch (kind) {
    case WholeMachineVolumeKind::boot: return DriveChoice::scanAndLookForCatalogs;
    case WholeMachineVolumeKind::external: return DriveChoice::scan;
    default: return DriveChoice::dontScan;
    }
}

// Listeners are told when phase or message really differ, and after both are set, so they read the
// new pair. A call without a message clears the text of an earlier failure.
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
    // The window is asked for before the phase is looked at, so calling this during a run brings
    // the window back and leaves the run alone.
    if (!m_isPresenting) {
        m_isPresenting = true;
        emit changed();
    }
    if (isWorkingPhase(m_phase) || m_phase == Phase::choosing)
        co_return;
    // The object can be deleted while a coroutine waits, and the coroutine's frame lives on. The
    // QPointer then reads null, and the code must return before it touches a member. The same
    // check follows the waits in the methods below.
    QPointer self(this);
    m_reportText.clear();
    m_driveWork->beginSession();
    m_libraryOrchestrator->reset();
    setPhase(Phase::loading);
    // The worker gets its own copy of the function, so it does not reach into the coordinator from
    // another thread.
    auto list = m_services.listVolumes;
    auto listing = QtConcurrent::run(&m_pool, [list] {
        return list ? list() : WholeMachineVolumeInventory::mountedVolumes();
    });
    std::vector<WholeMachineVolume> volumes = co_await listing;
    if (!self)
        co_return;
    m_volumes = std::move(volumes);
    // With no earlier choices every drive starts at the default for its kind.
    rebuildDriveChoices({});
    if (m_volumes.empty())
        setPhase(Phase::failed, QString::fromUtf8(kNoVolumes));
    else
        setPhase(Phase::choosing);
    // setPhase() has just told its listeners, and one of them may have moved the phase on, so it
    // is read again before drive work starts.
    if (m_phase == Phase::choosing)
        m_driveWork->startDriveWorkForSelection();
}

void WholeMachineDrivesCoordinator::rebuildDriveChoices(const std::map<std::string, DriveChoice>& earlier)
{
    m_driveChoices.clear();
    for (const WholeMachineVolume& volume : m_volumes) {
        // A Time Machine volume gets no entry, which setDriveChoice() also sees to, so it cannot
        // become a selected root.
        if (volume.kind == WholeMachineVolumeKind::timeMachine)
            continue;
        const auto kept = earlier.find(volume.rootPath);
        m_driveChoices[volume.rootPath] = kept != earlier.end() ? kept->second : defaultChoice(volume.kind);
    }
    // The selection is derived from the choices: it holds the roots whose choice is not dontScan.
    // With a boot, an external and a network drive at their defaults, the first two are selected.
    // Code that changes one of the two containers must change the other.
    m_selectedRoots.clear();
    for (const auto& [root, choice] : m_driveChoices)
        if (choice != DriveChoice::dontScan)
            m_selectedRoots.insert(root);
    emit changed();
}

void WholeMachineDrivesCoordinator::setDriveChoice(DriveChoice choice, const std::string& root)
{
    // Once go() has left the choosing phase the selection is fixed. go() relies on that, as it
    // reads the selection again after its waits.
    if (m_phase != Phase::choosing || m_preparingToQuit)
        return;
    const auto volume = std::find_if(m_volumes.begin(), m_volumes.end(),
                                     [&](const WholeMachineVolume& v) { return v.rootPath == root; });
    if (volume == m_volumes.end() || volume->kind == WholeMachineVolumeKind::timeMachine)
        return;
    const auto old = m_driveChoices.find(root);
    // A drive without an entry counts as dontScan, so setting that on it changes nothing and sends
    // no signal.
    if ((old == m_driveChoices.end() ? DriveChoice::dontScan : old->second) == choice)
        return;
    m_driveChoices[root] = choice;
    if (choice == DriveChoice::dontScan)
        m_selectedRoots.erase(root);
    else
        m_selectedRoots.insert(root);
    // Choices and selection are both up to date before anyone hears of the change, and the drive
    // work is told last.
    emit changed();
    m_driveWork->driveChoiceChanged(root);
}

// This changes the window's flag alone; a run in progress goes on.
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

// Unreadable drives stay in the list and carry the reason, so they can be reported as not looked
// at. The order is that of the volume list, not the sorted order of the selection.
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

// True means that a run was started, not that it ended well. False leaves the phase at choosing
// when a condition was not met or another writer is busy, and at failed when there is no library
// or no worklist could be made.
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
    // The phase changes before the first wait. A second Go in the meantime finds it no longer at
    // choosing and is turned away.
    setPhase(Phase::granting);

    // A drive this user can list counts as granted and gets its record without asking.
    std::vector<std::string> selected(m_selectedRoots.begin(), m_selectedRoots.end());
    // Listing a drive can take long, so it is done on the pool, on a copy of the selection.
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
    // The user is asked once for all unreadable drives together. Without the callback they simply
    // stay unreadable.
    if (!unreadable.empty() && m_services.askForDriveAccess) {
        for (const std::string& picked :
             m_services.askForDriveAccess(std::vector<std::string>(unreadable.begin(), unreadable.end()))) {
            // The picked path is brought to the form the roots are kept in before it is compared.
            // A folder that was not asked for is ignored, and a picked drive must really be
            // listable now: picking it is not enough.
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

    // Drives that are still unreadable go into the worklist with their reason, so one refused
    // drive does not keep the others from being scanned.
    const std::vector<WholeMachineDiscoveryRoot> roots = chosenRoots(unreadable);
    QJsonObject choices;
    // The choices of all offered drives are stored, those set to dontScan too.
    for (const auto& [root, choice] : m_driveChoices)
        choices.insert(QString::fromStdString(root), choiceName(choice));
    const std::string jobID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The worker takes copies of all it needs, because the coordinator may be gone before the
    // worklist is written.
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
    // Identities and the user start are recorded after the worklist exists, so a failed creation
    // leaves no trace of a start.
    if (m_services.preferences) {
        for (const WholeMachineVolume& volume : m_volumes)
            if (m_selectedRoots.contains(volume.rootPath) && volume.volumeUUID &&
                volume.kind != WholeMachineVolumeKind::timeMachine)
                WholeMachineVolumeInventory::rememberVolumeIdentity(*m_services.preferences, *volume.volumeUUID,
                                                                    volume.rootPath);
        SavedScanSelfStartRecord::recordUserStart(*m_services.preferences, jobID);
    }
    m_savedScanID = jobID;
    // Not awaited on purpose of the answer below: the run goes on by itself after its first
    // suspension, and go() returns at once. The store is moved in, so the run owns it.
    runSavedScan(std::move(*created.value), false);
    co_return true;
}

// The first call counts; later ones return early. cancelByUser() is what lets the run's end tell a
// Stop from a quit. The library search and the ingest are told as well, since each has its own
// stop request.
void WholeMachineDrivesCoordinator::stopDiscovery()
{
    if (!m_cancelToken || m_isDiscoveryCancelRequested)
        return;
    m_isDiscoveryCancelRequested = true;
    m_cancelToken->cancelByUser();
    m_libraryOrchestrator->requestStop();
    m_generalIngest->requestStop();
    // Polled right away, so the text shows the stop without waiting up to 300 ms for the next
    // tick.
    pollProgress();
}

void WholeMachineDrivesCoordinator::pollProgress()
{
    // Before the first run there is no relay and nothing to show.
    if (!m_relay)
        return;
    const WholeMachineWalkProgress progress =
        wholeMachineWalkProgress(m_relay->snapshot(), m_rootsTotal, m_isDiscoveryCancelRequested, wholeMachineNow());
    const QString text = QString::fromStdString(progress.text);
    // The timer ticks all through a run; listeners hear of it when the text or the fraction
    // changed.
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
    // State of the previous run is cleared before the phase changes. A token left over from that
    // run would be cancelled already, so each run gets a new one, and a new relay with it.
    m_isDiscoveryCancelRequested = false;
    m_cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    m_relay = std::make_shared<WholeMachineDiscoveryRelay>();
    m_rootsTotal = static_cast<int64_t>(store.header().roots.size());
    m_reportText.clear();
    m_technicalText.clear();
    m_lastIngestOutcome.reset();
    setPhase(Phase::discovering);
    m_progressTimer.start();
    const std::string jobID = store.header().jobID;
    // A run that started itself notes in the worklist that downloads are withheld, and waits for
    // that before the walk can begin.
    if (startedByItself) {
        auto withholding = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
            [store] { return WholeMachineRunCompletion::writeDownloadsWithheldBySelfStart(true, store); });
        co_await std::move(withholding);
        if (!self)
            co_return;
    }

    OperationLogRecorder* log = m_services.operationLog;
    std::optional<int64_t> logRun;
    if (log) {
        logRun = co_await log->beginOperationLogRun(OperationLogRunKind::wholeMachineScan);
        if (!self)
            co_return;
    }

    // The walk fills the worklist while the ingest catalogues each finished folder: what is
    // staged, sealed and acknowledged survives a kill, and a later run carries on from there.
    setPhase(Phase::ingesting);
    // The run is given copies and shared pointers, so it can go on when the coordinator is
    // deleted. The callback treats a missing coordinator as a stop.
    auto streaming = streamDiscoveryAndIngest(
        m_generalIngest, m_pool,
        {.store = store,
         .token = m_cancelToken,
         .relay = m_relay,
         .walkContext = m_services.walkContext,
         .stopOrQuitPending = [self] { return !self || self->isStopOrQuitPending(); }});
    WholeMachineStreamingOutcome outcome = co_await std::move(streaming);
    if (!self)
        co_return;
    // The timer stops first, then one last poll shows the final figures.
    m_progressTimer.stop();
    pollProgress();
    const bool stoppedByUser = m_cancelToken->wasStoppedByUser();
    const std::optional<ScanWorklistStore::Failure> failure = outcome.failure();
    const WholeMachineIngestState& ingested = m_generalIngest->state();
    // A run without a walk result leaves the earlier result in place.
    if (outcome.walk)
        m_lastResult = outcome.walk;
    // Three things are asked here: there was a walk, it was not cancelled, and no drive was left
    // partly done.
    const bool walkFinished = outcome.walk && !outcome.walk->cancelled && !outcome.walk->isPartial();

    auto counting = runOnSavedScanQueue<ScanWorklistStore::Result<ScanWorklistStore::Counts>>(
        [store] { return store.counts(); });
    const auto counts = co_await std::move(counting);
    if (!self)
        co_return;
    // Finished asks for more than the absence of an error: the counts must be readable and nothing
    // may be pending. With 12 files still pending the run ends without failure, in the done phase,
    // but counts as unfinished and imports no libraries.
    const bool finished = !failure && walkFinished && counts.value && counts.value->pending == 0;

    if (counts.value) {
        m_savedPendingFileCount = counts.value->pending;
        m_savedRetryableFileCount = counts.value->retryable;
        m_savedReceiptSummary = WholeMachineRunCompletion::acceptedRunReceipt(*counts.value, 0);
    }
    const WholeMachineWalkReportTexts walkTexts =
        outcome.walk ? wholeMachineWalkReport(*outcome.walk, {}) : WholeMachineWalkReportTexts{};
    std::string report = walkTexts.report;
    m_technicalText = QString::fromStdString(walkTexts.technical);
    // A drive the walk never reached reads "not looked at yet", not a row of zeros.
    std::vector<std::string> unreached;
    // These names go to markUnreachedRows(), which rewords the rows of such drives in the files
    // report.
    if (outcome.walk)
        for (const WholeMachineRootDiscovery& drive : outcome.walk->roots)
            if (!drive.walked)
                unreached.push_back(drive.displayName);
    const std::string files = WholeMachineIngestTexts::markUnreachedRows(ingested.completionReportText, unreached);
    // The report is put together in a fixed order: the walk, the catalogued files with their
    // headline, then the receipt. Empty parts bring no blank lines with them at the front.
    if (!ingested.completionHeadline.empty())
        report += (report.empty() ? "" : "\n\n") + ingested.completionHeadline + "\n\n" + files;
    if (counts.value)
        report += "\n\n" + m_savedReceiptSummary;
    // The reason for a failure goes on top, and what was reached before it stays below.
    if (failure) {
        const std::string text = kStoppedPrefix + failure->description();
        savedScanLog().error("Scan Everything: " + text);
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
    // A quit counts as stopped here as much as the user's Stop does, so the retained outcome does
    // not take either for a run that ended by itself.
    const WholeMachineRetainedReport retained = WholeMachineRunCompletion::retainedReport(
        finished, stoppedByUser || m_preparingToQuit, messages, std::nullopt, ingested.tallies);
    const std::string technical =
        walkTexts.technical + (walkTexts.technical.empty() ? "" : "\n\n") + m_generalIngest->technicalReportText();
    WholeMachineCompletionSnapshot snapshot{
        .discovery = walkTexts.report,
        .files = files,
        .receipts = m_savedReceiptSummary,
        .importSucceeded = finished,
        .messages = messages,
        .total = retained.total,
        .succeeded = retained.succeeded,
        .skipped = retained.skipped,
        .failed = retained.failed,
        .layout = 2,
        .technical = technical};
    // The snapshot is written first and the phase second. If the snapshot fails, the phase is not
    // written, so the saved phase does not claim an end whose report is missing.
    auto saving = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>([store, snapshot, finished] {
        if (auto written = WholeMachineRunCompletion::writeCompletionSnapshot(snapshot, store))
            return written;
        return WholeMachineRunCompletion::writeSavedPhase(finished, store);
    });
    // A failed save is logged and goes no further: the files are catalogued by now, and the report
    // is still shown from memory.
    if (const auto notSaved = co_await std::move(saving))
        savedScanLog().error("Saved scan stopped. job=" + jobID + " error=" + notSaved->description());
    if (!self)
        co_return;
    // A run that was stopped or left files pending also ends as done; failed is kept for a real
    // failure and carries its text.
    setPhase(failure ? Phase::failed : Phase::done, failure ? QString::fromStdString(kStoppedPrefix + failure->description())
                                                            : QString());
    // The operation log is written after the phase is set, so the user sees the result without
    // waiting for it.
    if (log && logRun) {
        auto recording = recordRun(log, logRun, outcome.walk, retained, report, technical);
        co_await std::move(recording);
    }
    if (!self)
        co_return;
    // A self-started run settles its record with the catalogue's photo count as its position. The
    // heartbeat ends here too, as the run has reached a proper end.
    if (startedByItself && m_services.preferences) {
        const int64_t photos = m_services.catalogPhotoCount ? m_services.catalogPhotoCount() : 0;
        SavedScanSelfStartRecord::settleRunEnd(*m_services.preferences, jobID, stoppedByUser || m_preparingToQuit,
                                               finished, jobID, SavedScanSelfStartRecord::Position{.photos = photos});
        if (m_heartbeat)
            m_heartbeat->stop();
    }
    // Libraries chosen for import wait until every photo on the drives is in, and are skipped
    // after a stop, a failure or a partial walk.
    if (finished)
        co_await importChosenLibraries();
    if (!self)
        co_return;
    // Cleared this late because importChosenLibraries() and prepareForQuit() both read the flag
    // while the run is still under way.
    m_currentRunStartedByItself = false;
    emit changed();
    emit runEnded();
}

// Nullopt stands for several cases: no library, no saved scan, or a store that could not be read.
// Callers treat them alike and start nothing.
QCoro::Task<std::optional<SavedScanStanding>> WholeMachineDrivesCoordinator::readSavedScanStanding()
{
    const auto binding = m_services.binding ? m_services.binding() : std::nullopt;
    if (!binding)
        co_return std::nullopt;
    QPointer self(this);
    auto reading = QtConcurrent::run(&m_pool, [core = m_services.core, binding = *binding]() -> std::optional<SavedScanStanding> {
        const auto header = ScanWorklistStore::currentHeader(core, binding);
        // Two levels are checked: the outer one says that the read worked, the inner one that a
        // saved scan exists.
        if (!header.value || !*header.value)
            return std::nullopt;
        const auto store = ScanWorklistStore::open(core, (*header.value)->jobID, binding);
        if (!store.value)
            return std::nullopt;
        const auto unfinished = store.value->hasUnfinishedWork();
        const auto counts = store.value->counts();
        if (!unfinished.value || !counts.value)
            return std::nullopt;
        // A key that is missing and a key that could not be read both give nullopt.
        const auto state = [&](const char* key) -> std::optional<std::string> {
            const auto value = store.value->performExpectingState({.value = Operation::ReadState{.key = key}});
            return value.value ? *value.value : std::nullopt;
        };
        // Found files not yet catalogued keep the saved scan unfinished as much as folders do.
        SavedScanStanding standing{.jobID = (*header.value)->jobID,
                                   .unfinished = *unfinished.value || counts.value->pending > 0};
        // Phase and stage are stored as JSON strings and need their quotes taken off; followUpOwed
        // is a bare true and is compared as it stands.
        standing.position.rank = SavedScanSelfStartRecord::Position::rankOf(
            decodedStateText(state("phase")), decodedStateText(state("analysisStage")), state("followUpOwed") == "true");
        standing.inWords = standingInWords(*counts.value, *unfinished.value);
        return standing;
    });
    std::optional<SavedScanStanding> standing = co_await reading;
    if (!self)
        co_return std::nullopt;
    // The photo count is asked for here, after the wait, and not inside the worker.
    if (standing && m_services.catalogPhotoCount)
        standing->position.photos = m_services.catalogPhotoCount();
    co_return standing;
}

// This just decides and remembers. takeUpPendingSelfStart() does the starting, so the caller can
// choose the moment. Anything left from an earlier check is dropped first.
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
    // The user may have begun a session during the wait. The phase is therefore asked again, and a
    // session already open is left alone.
    if (m_phase != Phase::idle)
        co_return false;
    // A scan that keeps taking itself up without getting further would do so at every launch. Past
    // the limit it waits for the user, and the failed phase tells them how to continue.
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
    // Copied and cleared before anything else, so one check can lead to one start at most.
    const SavedScanStanding standing = *m_pendingSelfStart;
    m_pendingSelfStart.reset();
    // Time has passed since the check. Another phase, another saved scan or a quit in progress
    // each call the start off, and the log says so.
    if (m_phase != Phase::idle || m_savedScanID != standing.jobID || m_preparingToQuit || !m_services.preferences) {
        logSelfStart("Scan Everything: the saved scan was to carry on by itself, but something else had started first. "
                     "It waits for the next start, or for Resume Saved Scan.",
                     true);
        return false;
    }
    // Recorded before the run begins, so that a run which is killed leaves its start behind for
    // the next launch to judge.
    SavedScanSelfStartRecord::recordSelfStart(*m_services.preferences, standing.jobID, standing.position,
                                              SavedScanSelfStartRecord::now(), isDebuggerAttached());
    m_heartbeat = std::make_unique<SavedScanHeartbeat>(*m_services.preferences);
    m_heartbeat->start(standing.jobID);
    logSelfStart("Scan Everything: the saved scan was not finished when Ovelmere was last closed. It carries on by "
                 "itself now, from where it stood (" +
                     standing.inWords + "). Nothing is downloaded and no window is opened.",
                 false);
    // Not awaited: true says that the run was set going, and its end is announced by runEnded.
    resumeSavedScan(true);
    return true;
}

// Opens the current worklist of the open library and runs it. The task ends when the whole run has
// ended, because the run is awaited here, unlike in go().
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
            // A read error is passed on as it is. A read that worked but found no scan has no
            // failure of its own, so one is made, because the caller reads a description whenever
            // the value is missing.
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
    // Self starts have been recorded by takeUpPendingSelfStart() already; recording a user start
    // for them as well would mix up the two.
    if (!startedByItself && m_services.preferences)
        SavedScanSelfStartRecord::recordUserStart(*m_services.preferences, opened.value->header().jobID);
    m_savedScanID = opened.value->header().jobID;
    co_await runSavedScan(std::move(*opened.value), startedByItself);
}

QCoro::Task<void> WholeMachineDrivesCoordinator::retrySavedFiles()
{
    // Asked before and after the question to the user, because a phase, a quit or another scan may
    // change while the dialog is open. The job id is compared for the same reason.
    const auto mayRetry = [this] {
        return !isWorkingPhase(m_phase) && !m_preparingToQuit && m_savedScanID && m_savedRetryableFileCount >= 1;
    };
    if (!mayRetry() || !m_services.confirm)
        co_return;
    const std::string jobID = *m_savedScanID;
    if (!m_services.confirm(QStringLiteral("Retry failed or unavailable saved files?"),
                            QStringLiteral("The saved scan retries failed files and unfinished folders. Successfully "
                                           "processed files and completed folders stay completed."),
                            QStringLiteral("Retry Saved Files")))
        co_return;
    const auto binding = m_services.binding ? m_services.binding() : std::nullopt;
    if (!mayRetry() || m_savedScanID != jobID || !binding)
        co_return;
    QPointer self(this);
    // The loading phase keeps other actions out while the store is being reset.
    setPhase(Phase::loading);
    auto resetting = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
        [core = m_services.core, binding = *binding, jobID]() -> std::optional<ScanWorklistStore::Failure> {
            const auto store = ScanWorklistStore::open(core, jobID, binding);
            if (!store.value)
                return store.failure;
            return store.value->retryFailed();
        });
    const std::optional<ScanWorklistStore::Failure> failure = co_await std::move(resetting);
    if (!self)
        co_return;
    if (failure) {
        setPhase(Phase::failed, QString::fromStdString("The saved retry could not start: " + failure->description()));
        co_return;
    }
    // resumeSavedScan() turns away working phases, and loading is one of them. Without this step
    // back to done the retry would reset the files and then not run.
    setPhase(Phase::done);
    auto resuming = resumeSavedScan(false);
    co_await std::move(resuming);
}

// Completes once no working phase is left, so the caller can await it before closing. The flag set
// first keeps new sessions, runs and choices from starting in the meantime.
QCoro::Task<void> WholeMachineDrivesCoordinator::prepareForQuit()
{
    m_preparingToQuit = true;
    // The record of a self-started run is settled before the wait, so it is written even if the
    // process ends before the run has wound down.
    if (m_currentRunStartedByItself && m_savedScanID && m_services.preferences) {
        if (m_heartbeat)
            m_heartbeat->stop();
        SavedScanSelfStartRecord::settleQuit(*m_services.preferences, *m_savedScanID);
    }
    QPointer self(this);
    while (self && isWorkingPhase(m_phase)) {
        // The walk and the ingest share the token: both end at their next folder or batch.
        if ((m_phase == Phase::discovering || m_phase == Phase::ingesting) && m_cancelToken &&
            !m_isDiscoveryCancelRequested)
            m_cancelToken->cancel();
        if (m_phase == Phase::importingLibraries)
            m_libraryOrchestrator->requestStop();  // the import in progress ends at its next batch
        // The wait is a timer in the event loop, 50 ms at a time. The run's own coroutine needs
        // that loop to reach its end; a blocking sleep here would hold up the very phase change
        // this loop is waiting for.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(50);
        co_await timer;
    }
}

// This lifts the ban on new work. A run that was cancelled for the quit is not started again; its
// worklist is kept and can be resumed.
void WholeMachineDrivesCoordinator::quitWasCancelled()
{
    m_preparingToQuit = false;
}

// The library orchestrator is made first because the drive work takes a reference to it. The
// preferences may be null, so the callbacks that use them check for that; the pointer is copied
// into them and must stay valid as long as they do.
void WholeMachineDrivesCoordinator::setUpDriveWork()
{
    platform::Preferences* preferences = m_services.preferences;
    m_libraryOrchestrator = std::make_unique<WholeMachineLibraryOrchestrator>(
        WholeMachineLibraryOrchestrator::Services{
            .preferences = preferences,
            .operationLog = m_services.operationLog,
            .startWholeCatalogueThumbnailPass = m_services.startWholeCatalogueThumbnailPass,
            .timeMachineEvidence = [](const std::string& root) { return timeMachineEvidence(root); }});
    // The drive work sees the coordinator's own containers through pointers, not copies, so a
    // changed choice is visible there at once. The callbacks hold this, which ties the drive
    // work's life to the coordinator's.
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
            // Without preferences no permissions are known, which reads as an empty set.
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
    // Handed to the import as well, so a quit or a stop that comes while libraries are being read
    // is seen there, not just at the start.
    const auto stopping = [this] {
        return m_preparingToQuit || m_isDiscoveryCancelRequested || m_acceptedRunStopRequested;
    };
    // The stop is asked about first; without one, an empty selection ends the method with the
    // phase untouched.
    if (libraries.stopIfRequested(stopping) || !libraries.hasSelection())
        co_return;
    QPointer self(this);
    setPhase(Phase::importingLibraries);
    co_await libraries.importSelectedLibraries(
        m_services.lightroomImports ? m_services.lightroomImports() : nullptr,
        m_services.applePhotosImports ? m_services.applePhotosImports() : nullptr, true, !m_currentRunStartedByItself,
        stopping);
    // Done is set however the import ended, also after a stop, so the working phase does not stay
    // on and hold up a quit.
    if (self)
        setPhase(Phase::done);
}

bool WholeMachineDrivesCoordinator::canStartNewScan() const
{
    if (m_preparingToQuit)
        return false;
    // These three are the phases in which a run is over. Idle is not among them: there,
    // beginSession() is the way in.
    if (m_phase != Phase::done && m_phase != Phase::finished && m_phase != Phase::failed)
        return false;
    if (m_services.writersBusyReason && m_services.writersBusyReason())
        return false;
    // Work put off from an earlier library import must be through before a new scan may begin.
    return m_libraryOrchestrator->deferredPostImportPreparations() < 1;
}

void WholeMachineDrivesCoordinator::startNewScan(const QUuid& afterRun)
{
    // The id must be that of the run the caller was looking at. A second click with the same id
    // fails here, as the first one has replaced it.
    if (afterRun != m_runID || !canStartNewScan() || WholeMachineJobState::shared().isRunning())
        return;
    // The stop flag has to be cleared, or the next run's library import would take itself for
    // stopped before it began.
    m_acceptedRunStopRequested = false;
    m_runID = QUuid::createUuid();
    setPhase(Phase::idle);
    beginSession();
}

void WholeMachineDrivesCoordinator::requestStop(const QUuid& forRun)
{
    if (forRun != m_runID)
        return;
    // The phase decides which stop applies. In phases that are neither walking, ingesting nor
    // importing the request has no effect.
    if (m_phase == Phase::discovering)
        stopDiscovery();
    else if (m_phase == Phase::importingLibraries || m_phase == Phase::ingesting)
        stopImportAndIngest();
}

void WholeMachineDrivesCoordinator::stopImportAndIngest()
{
    // This flag is what importChosenLibraries() looks at, so a stop during the ingest also keeps
    // the library import from starting afterwards. The token ends the walk and the ingest, and the
    // orchestrator ends an import in progress.
    m_acceptedRunStopRequested = true;
    if (m_cancelToken)
        m_cancelToken->cancelByUser();
    m_libraryOrchestrator->requestStop();
    emit changed();
}

}  // namespace ovelmere

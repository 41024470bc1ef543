#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/SavedScanQueue.h"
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

// A run of a saved scan: the chosen libraries first, then the walk and the ingest (streamed
// through the worklist, or in memory; after a look, the ingest alone over the worklist), and
// what the run made of them for its report.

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

QCoro::Task<std::optional<std::string>> refusedAdmission()
{
    co_return std::string(WholeMachineDrivesCoordinator::kNoAdmission);
}

std::string walkTechnicalText(std::string technical, const WholeMachineStreamingOutcome& outcome)
{
    for (const std::string& note : walkFailureNotes(outcome))
        technical += (technical.empty() ? "" : "\n") + note;
    return technical;
}

}  // namespace

QCoro::Task<void> WholeMachineDrivesCoordinator::runAdmittedScan(ScanWorklistStore store)
{
    QPointer self(this);
    WholeMachineJobState::shared().enter();
    auto running = runSavedScan(std::move(store), false, false);
    co_await std::move(running);
    WholeMachineJobState::shared().leave();
    if (self)
        releaseAdmission();
}

bool WholeMachineDrivesCoordinator::hasWorkToAdd() const
{
    return m_savedWorklist && hasResumableSavedScan();
}

bool WholeMachineDrivesCoordinator::goOnFromLook()
{
    if (m_preparingToQuit || !hasWorkToAdd())
        return false;
    const WholeMachineLibraryOrchestrator& libraries = *m_libraryOrchestrator;
    if (!libraries.selectedPaths().empty() && !libraries.preparedAccessMatchesSelection())
        return false;
    if (writersBlocked()) {
        showWritersBusyAlert();
        return false;
    }
    // The ticked libraries and the download agreed to now; the run keeps the look's run ID.
    ScanSavedChoices choices{.libraryPaths = libraries.selectedPaths()};
    if (m_cloudDownloadConsented)
        if (const auto plan = WholeMachineCloudOffer{.roots = m_cloudOfferRoots}.offeredCloudDownloadPlan())
            choices.otherFields.insert(QStringLiteral("cloudPlan"), plan->toJson());
    m_savedChoices = choices;
    m_currentRunStartedByItself = false;
    m_generalIngest->resetForNewRun();
    // Set before anything is awaited: a second Go is refused by the phase.
    setPhase(Phase::importingLibraries);
    runLookedThroughScan(*m_savedWorklist, std::move(choices));
    return true;
}

QCoro::Task<void> WholeMachineDrivesCoordinator::runLookedThroughScan(ScanWorklistStore store, ScanSavedChoices choices)
{
    QPointer self(this);
    WholeMachineJobState::shared().enter();
    const ScanWorklistStore::Header& header = store.header();
    auto admitting = admitSavedWork(ScanCatalogueBindingValue{.incarnation = header.incarnation,
                                                              .fileIdentity = header.fileIdentity});
    std::optional<std::string> refused = co_await std::move(admitting);
    if (self && !refused) {
        auto saving = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
            [store, choices] { return WholeMachineRunCompletion::writeSavedChoices(choices, store); });
        if (const auto notSaved = co_await std::move(saving))
            refused = notSaved->description();
    }
    if (!self) {
        WholeMachineJobState::shared().leave();
        co_return;
    }
    if (refused) {
        auto failing = failGo(*refused);
        co_await std::move(failing);
        WholeMachineJobState::shared().leave();
        co_return;
    }
    auto running = runSavedScan(std::move(store), false, false);
    co_await std::move(running);
    WholeMachineJobState::shared().leave();
    if (self)
        releaseAdmission();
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
    m_discoveryReportText.clear();
    m_technicalText.clear();
    m_discoveryHeadline.clear();
    m_progressFraction = 0;
    m_lastIngestOutcome.reset();
    m_lastScanSummary.reset();
    m_completionSnapshot.reset();
    // A saved scan whose choices were never accepted was looked through already: its run only
    // adds what the worklist holds, and the look stands as what the run looked through.
    const bool addsFromWorklist = !store.header().acceptedSelection;
    const std::optional<WholeMachineDiscoveryResult> look = addsFromWorklist ? m_lastResult : std::nullopt;
    // A run that walks reads as neither stopped nor partial until its own walk ends; an earlier
    // walk's result is not this run's.
    if (!addsFromWorklist)
        m_lastResult.reset();
    m_walkStoppedBeforeStart = false;
    m_walkFailedUnrecorded = false;
    // A run that walks says so until the walk's first progress comes in.
    if (!addsFromWorklist)
        m_progressText = QStringLiteral("Discovering and cataloging photos and videos.");
    setPhase(addsFromWorklist ? Phase::importingLibraries : Phase::discovering);
    if (!addsFromWorklist)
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
        // A quit while the chosen libraries were looked for: nothing of the run has begun.
        if (m_preparingToQuit) {
            m_progressTimer.stop();
            setPhase(Phase::idle);
            co_return;
        }
    }
    if (startedByItself)
        m_fileImportHold->selfStartedRunStarted();

    // The run's choices are stored with its start (a resumed scan may hold them only in its
    // header); the work after the scan is owed before any photo is added, and waits while they are.
    auto starting = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
        [store, choices = m_savedChoices] { return WholeMachineRunCompletion::writeRunStarted(choices, store); });
    // A saved scan that cannot record the run's start ends the run before anything is imported.
    const std::optional<ScanWorklistStore::Failure> notStarted = co_await std::move(starting);
    if (!self)
        co_return;
    if (ScanFollowUpServices* followUp = m_services.followUp ? m_services.followUp() : nullptr;
        !notStarted && followUp && followUp->followUp && followUp->followUp->analysisStage())
        followUp->followUp->analysisStage()->beginAnalysis(
            {.incarnation = store.header().incarnation, .fileIdentity = store.header().fileIdentity});
    // The run, not the orchestrator, starts the work that follows a library import.
    m_libraryOrchestrator->setDefersPostImportChainToCaller(true);

    // The chosen libraries come first; a stop or a quit skips them, and they count as not added.
    const std::optional<int64_t> earlierLibrariesLogRun = m_libraryOrchestrator->jobLogRunId();
    LibraryTurn turn{.failure = notStarted};
    if (!notStarted) {
        auto importing = importChosenLibraries(store);
        turn = co_await std::move(importing);
        if (!self)
            co_return;
    }
    const bool librariesTurn = turn.ran;

    // The run keeps one log run: the one its library imports opened, else one of its own. A value
    // left from an earlier run's imports is not this run's.
    OperationLogRecorder* log = m_services.operationLog;
    std::optional<int64_t> logRun = m_libraryOrchestrator->jobLogRunId();
    if (logRun == earlierLibrariesLogRun)
        logRun.reset();
    if (log && !logRun) {
        logRun = co_await log->beginOperationLogRun(OperationLogRunKind::wholeMachineScan);
        if (!self)
            co_return;
    }

    // A resumed scan made by Go is carried on in memory; an older one through its worklist.
    // A library turn that could not go on ends the run before anything is catalogued.
    bool inMemory = false;
    std::optional<ScanWorklistStore::Failure> markUnread = turn.failure;
    if (!markUnread && isResume && store.header().acceptedSelection) {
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
    std::optional<WholeMachineCloudDownloadPlan> cloudPlan;
    if (const QJsonValue plan = m_savedChoices ? m_savedChoices->otherFields.value(QStringLiteral("cloudPlan"))
                                               : QJsonValue();
        !startedByItself && plan.isObject())
        cloudPlan = WholeMachineCloudDownloadPlan::fromJson(plan.toObject());

    setPhase(Phase::ingesting);
    m_isStreamingDiscovery = !addsFromWorklist;
    m_progressFraction = 0;
    emit changed();
    WholeMachineStreamingOutcome outcome;
    if (markUnread) {
        abandonStreamingDiscovery();
        outcome.ingestFailure = markUnread;
    } else if (addsFromWorklist) {
        // No walk and no census: the ingest drains what the look listed, with a token of its own.
        // It expects what the look found, then counts what the worklist still holds.
        auto adding = m_generalIngest->runIngest(store, m_lastDiscoveryCandidateTotal, std::move(cloudPlan),
                                                 materialize, nullptr, nullptr,
                                                 [self] { return !self || self->isStopOrQuitPending(); });
        outcome.ingestFailure = co_await std::move(adding);
        if (!self)
            co_return;
        outcome.walk = look;
        emit changed();
    } else if (inMemory) {
        // Each lane catalogues what its drive gives group by group: a kill keeps what was
        // added, and the next run finds it already in the library.
        auto carrying = runScanThroughIngest(store, std::move(cloudPlan), materialize);
        outcome = co_await std::move(carrying);
        if (!self)
            co_return;
    } else {
        // The run's reservation must still admit it before the walk starts and once both sides
        // are done; a hold lost at the end outweighs what the run found.
        const auto refusal = [](std::string text) { return ScanWorklistStore::Failure{.message = std::move(text)}; };
        auto confirming = confirmHeldAdmission();
        const std::optional<std::string> refused = co_await std::move(confirming);
        if (!self)
            co_return;
        if (refused) {
            outcome.ingestFailure = refusal(*refused);
        } else {
            // The walk fills the worklist while the ingest catalogues each finished folder: what is
            // staged, sealed and acknowledged survives a kill, and a later run carries on from there.
            auto streaming = streamDiscoveryAndIngest(
                m_generalIngest, m_pool,
                {.store = store,
                 .token = m_cancelToken,
                 .relay = m_relay,
                 .cloudPlan = cloudPlan,
                 .materializeForMissingThumbnails = materialize,
                 .walkContext = m_services.walkContext,
                 .stopOrQuitPending = [self] { return !self || self->isStopOrQuitPending(); }});
            // The streaming run has set out its drives by now: their lines show at once.
            pollProgress();
            outcome = co_await std::move(streaming);
            if (!self)
                co_return;
            if (!outcome.stoppedBeforeStart) {
                auto confirmingAgain = confirmHeldAdmission();
                const std::optional<std::string> lost = co_await std::move(confirmingAgain);
                if (!self)
                    co_return;
                if (lost)
                    outcome = WholeMachineStreamingOutcome{.ingestFailure = refusal(*lost)};
            }
        }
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
    m_walkStoppedBeforeStart = outcome.stoppedBeforeStart;
    // A walk that failed is partial, also when nothing of it could be read back.
    m_walkFailedUnrecorded = outcome.walkFailure && outcome.readBackFailure;
    const std::optional<ScanWorklistStore::Failure> failure = outcome.failure();
    const WholeMachineIngestState& ingested = m_generalIngest->state();
    if (outcome.walk) {
        m_lastResult = outcome.walk;
        m_savedDiscoveryHasBlockedSources =
            std::any_of(outcome.walk->roots.begin(), outcome.walk->roots.end(),
                        [](const WholeMachineRootDiscovery& root) { return root.notWalkedReason.has_value(); });
        m_lastDiscoveryCandidateTotal = outcome.walk->total(&WholeMachineRootDiscovery::mediaCandidates);
        if (!outcome.walk->isPartial())
            m_progressFraction = 1.0;
        m_discoveryHeadline =
            outcome.walk->cancelled    ? QStringLiteral("The scan of your folders was stopped. What was finished is kept.")
            : outcome.walk->isPartial() ? QStringLiteral("The scan of your folders was incomplete. See the results for each drive.")
                                        : QStringLiteral("The scan of your folders finished. See the results for each drive and each import.");
    }
    // A walk that failed is said as failed, also when what it recorded was read back. A run that
    // ended before a walk, or lost its hold on the catalogue, says nothing of the folders: its
    // failure is the phase's message.
    if (outcome.walkFailure)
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
    // A run after a look adds what the look listed: the look holds it back only when it was made
    // for another catalogue and left folders, with drives left out or not read by the ingest.
    std::optional<bool> lookHoldsBack;
    if (addsFromWorklist) {
        const std::optional<coreapi::ScanWorklistBinding> admitted = admittedBinding();
        lookHoldsBack = counts.value && counts.value->hasUnfinishedDiscovery && admitted &&
                        store.header().receiptIncarnation != admitted->incarnation &&
                        (m_savedDiscoveryHasBlockedSources || !ingested.savedBlockedRoots.empty());
    }
    // A stop of the library import or of the ingest (such as one for a writer that would not
    // admit it) counts as a stop.
    const bool finished = WholeMachineRunCompletion::hasSettled(
        {.failed = failure.has_value(),
         .stopAsked = runStopRequested() || (librariesTurn && m_libraryOrchestrator->isStopRequested()) ||
                      ingested.isStopRequested,
         .counts = counts.value,
         .inMemory = inMemory,
         .walkFinished = walkFinished,
         .walkReachedEveryDrive = outcome.walk && !outcome.walk->endedShortOfItsDrives(),
         .lookHoldsBack = lookHoldsBack,
         .librariesNotAdded = librariesLeft});
    const auto sum = [&ingested](int64_t WholeMachineIngestDriveTally::*field) { return ingested.sum(field); };
    // Files left to try again keep a settled run from counting as a success.
    const bool importSucceeded = finished && counts.value->retryable == 0 && !(inMemory && ingested.downloadHaltedReason);

    if (counts.value) {
        m_savedPendingFileCount = counts.value->pending;
        m_savedRetryableFileCount = counts.value->retryable;
        m_savedReceiptSummary =
            inMemory ? WholeMachineRunCompletion::inMemoryReceipt(
                           sum(&WholeMachineIngestDriveTally::inserted),
                           sum(&WholeMachineIngestDriveTally::skippedAlreadyCatalogued), ingested.totalFailures(),
                           librariesLeft)
                     : WholeMachineRunCompletion::acceptedRunReceipt(*counts.value, librariesLeft);
    }
    // The snapshot keeps the receipt as counted; the note on film negatives joins it once the
    // run's end is recorded.
    const char* const negativesWait = " Looking for film negatives by itself waits until this scan is finished.";
    const std::string shownReceipt = m_savedReceiptSummary + (counts.value && !finished ? negativesWait : "");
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
    m_discoveryReportText = report;
    m_technicalText = QString::fromStdString(walkTechnical);
    // A drive a stopped run never reached reads "not looked at yet", not a row of zeros; one
    // left out for another reason, such as no permission, keeps its row.
    const std::vector<std::string> unreached =
        outcome.walk ? wholeMachineUnreachedDriveNames(*outcome.walk) : std::vector<std::string>{};
    const std::string files = WholeMachineIngestTexts::markUnreachedRows(ingested.completionReportText, unreached);
    if (!ingested.completionHeadline.empty())
        report += (report.empty() ? "" : "\n\n") + ingested.completionHeadline + "\n\n" + files;
    if (counts.value)
        report += "\n\n" + shownReceipt;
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

    // What is left, in plain words: drives not read first (std::map: ascending paths). The
    // ingest's headline stands in the report and the technical details, a failure at the front
    // of the run's messages.
    std::vector<std::string> messages;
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
    // at Go, the saved scan is marked and the note comes first. A mark that cannot be written
    // ends the run on that failure.
    bool followUpOwed = false;
    // A count that cannot be read ends the run on that failure.
    std::optional<ScanWorklistStore::Failure> lateFailure = counts.failure;
    if (!lateFailure && !failure) {
        // Whether the work after a scan is owed is known before anything of the run's end is written.
        auto reading = runOnSavedScanQueue<ScanWorklistStore::Result<bool>>(
            [store] { return WholeMachineRunCompletion::readFollowUpOwed(store); });
        const auto owed = co_await std::move(reading);
        if (!self)
            co_return;
        followUpOwed = owed.value.value_or(false);
        lateFailure = owed.failure;
    }
    if (startedByItself && !failure && !lateFailure) {
        auto noting = runOnSavedScanQueue<ScanWorklistStore::Result<std::optional<std::string>>>(
            [store] { return WholeMachineRunCompletion::withheldDownloadsNote(store); });
        const auto note = co_await std::move(noting);
        if (!self)
            co_return;
        if (note.value && *note.value)
            messages.insert(messages.begin(), **note.value);
        lateFailure = note.failure;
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
        .discovery = m_discoveryReportText,  // as shown, a stop before the walk or its failure said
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
    m_runRecord = {.logRun = logRun,
                   .walk = outcome.walk,
                   .report = report,
                   .technical = technical,
                   .snapshot = snapshot,
                   .tallies = ingested.tallies};
    // The snapshot, then the run's end: a saved scan that could not record either ends the run
    // on that failure, and what was written stays.
    if (!lateFailure) {
        auto saving = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
            [store, snapshot] { return WholeMachineRunCompletion::writeCompletionSnapshot(snapshot, store); });
        lateFailure = co_await std::move(saving);
        if (!self)
            co_return;
    }
    if (!lateFailure) {
        m_completionSnapshot = snapshot;
        auto recording = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
            [store, finished] { return WholeMachineRunCompletion::writeSavedPhase(finished, store); });
        lateFailure = co_await std::move(recording);
        if (!self)
            co_return;
    }
    if (lateFailure && failure) {
        // The run already ends on the first failure.
        savedScanLog().error("Saved scan stopped. job=" + jobID + " error=" + lateFailure->description());
        lateFailure.reset();
    }
    if (!lateFailure)
        m_savedReceiptSummary = shownReceipt;
    if (finished && !lateFailure && m_services.followUp)
        if (ScanFollowUpServices* followUp = m_services.followUp(); followUp && followUp->followUp &&
                                                                   followUp->followUp->analysisStage())
            followUp->followUp->analysisStage()->write(SavedAnalysisStage::Stage::awaitingSearch,
                                                      {.incarnation = store.header().incarnation,
                                                       .fileIdentity = store.header().fileIdentity});
    const QUuid runID = m_runID;
    if (failure || lateFailure) {
        if (lateFailure) {
            const std::string text = kStoppedPrefix + lateFailure->description();
            m_reportText = QString::fromStdString(text + "\n\n") + m_reportText;
            m_runRecord.report = text + "\n\n" + m_runRecord.report;
        }
        const std::string description = (failure ? failure : lateFailure)->description();
        if (isResume) {
            // A resumed run ends finished with the stop's text, and its report is shown.
            auto ending = endResumedRun(runID, description);
            co_await std::move(ending);
        } else {
            auto ending = failRun(runID, startedByItself, stoppedByUser || m_preparingToQuit, jobID, description,
                                  messages);
            co_await std::move(ending);
        }
        if (self && startedByItself)
            m_fileImportHold->selfStartedRunEnded();
        co_return;
    }
    auto ending = endRun(store, runID, importSucceeded, messages, isResume, followUpOwed);
    co_await std::move(ending);
    if (self && startedByItself)
        m_fileImportHold->selfStartedRunEnded();
}

QCoro::Task<WholeMachineDrivesCoordinator::LibraryTurn> WholeMachineDrivesCoordinator::importChosenLibraries(
    ScanWorklistStore store)
{
    WholeMachineLibraryOrchestrator& libraries = *m_libraryOrchestrator;
    const auto stopping = [this] {
        return m_preparingToQuit || m_isDiscoveryCancelRequested || m_acceptedRunStopRequested;
    };
    if (libraries.stopIfRequested(stopping) || !libraries.hasSelection())
        co_return LibraryTurn{};
    const auto failed = [](std::string text) {
        return LibraryTurn{.ran = true, .failure = ScanWorklistStore::Failure{.message = std::move(text)}};
    };
    // Another saved run's import still holds the orchestrator: nothing is imported or unticked.
    if (libraries.holdsSavedRunContext())
        co_return failed("A library import is already running.");
    QPointer self(this);
    setPhase(Phase::importingLibraries);
    libraries.clearSavedRunFailure();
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
            co_return LibraryTurn{.ran = true};
    }
    // Each library's step confirms that the run still holds the catalogue.
    libraries.setSavedRunContext(WholeMachineLibraryOrchestrator::SavedRunContext{
        .store = store,
        .confirmAdmission = [self] { return self ? self->confirmHeldAdmission() : refusedAdmission(); },
        .preparedAccess = std::move(access)});
    auto confirming = confirmHeldAdmission();
    const std::optional<std::string> refused = co_await std::move(confirming);
    if (!self)
        co_return LibraryTurn{.ran = true};
    if (refused) {
        libraries.setSavedRunContext(std::nullopt);
        co_return failed(*refused);
    }
    co_await libraries.importSelectedLibraries(
        m_services.lightroomImports ? m_services.lightroomImports() : nullptr,
        m_services.applePhotosImports ? m_services.applePhotosImports() : nullptr, true, !m_currentRunStartedByItself,
        stopping);
    if (!self)
        co_return LibraryTurn{.ran = true};
    libraries.setSavedRunContext(std::nullopt);
    if (const std::optional<std::string>& failure = libraries.savedRunFailure())
        co_return failed(*failure);
    co_return LibraryTurn{.ran = true};
}

QCoro::Task<WholeMachineStreamingOutcome> WholeMachineDrivesCoordinator::runScanThroughIngest(
    ScanWorklistStore store, std::optional<WholeMachineCloudDownloadPlan> cloudPlan, bool materializeForMissingThumbnails)
{
    QPointer self(this);
    WholeMachineStreamingOutcome outcome;
    // The run's token: a stop accepted during the libraries has cancelled it already.
    const std::shared_ptr<WholeMachineDiscoveryCancelToken> token = m_cancelToken;
    if (m_acceptedRunStopRequested || m_preparingToQuit)
        token->cancelByUser();
    const auto refusal = [](std::string text) { return ScanWorklistStore::Failure{.message = std::move(text)}; };

    auto confirming = confirmHeldAdmission();
    if (const std::optional<std::string> refused = co_await std::move(confirming)) {
        if (self)
            abandonStreamingDiscovery();
        outcome.ingestFailure = refusal(*refused);
        co_return outcome;
    }
    if (!self)
        co_return outcome;
    if (token->isCancelled() || m_acceptedRunStopRequested || m_preparingToQuit) {
        outcome.stoppedBeforeStart = true;
        abandonStreamingDiscovery();
        co_return outcome;
    }

    auto running = m_generalIngest->runInMemory(std::move(store), std::move(cloudPlan), materializeForMissingThumbnails,
                                                token, m_relay, [self] {
                                                    return !self || self->isStopOrQuitPending() ||
                                                           self->m_acceptedRunStopRequested;
                                                });
    auto answered = co_await std::move(running);
    if (!self)
        co_return outcome;
    if (const auto* refused = std::get_if<ScanWorklistStore::Failure>(&answered)) {
        abandonStreamingDiscovery();
        outcome.ingestFailure = *refused;
        co_return outcome;
    }
    InMemoryRunResult& result = std::get<InMemoryRunResult>(answered);
    outcome.walk = std::move(result.discovery);
    if (result.failure) {
        abandonStreamingDiscovery();
        outcome.ingestFailure = std::move(result.failure);
        co_return outcome;
    }
    auto confirmingAgain = confirmHeldAdmission();
    const std::optional<std::string> lost = co_await std::move(confirmingAgain);
    if (!self)
        co_return outcome;
    if (lost)
        outcome.ingestFailure = refusal(*lost);
    abandonStreamingDiscovery();
    co_return outcome;
}

void WholeMachineDrivesCoordinator::abandonStreamingDiscovery()
{
    m_progressTimer.stop();
    pollProgress();
    m_isStreamingDiscovery = false;
    m_generalIngest->takeInMemoryLive();
    emit changed();
}

}  // namespace ovelmere

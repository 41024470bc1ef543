#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/ingest/WholeMachineIngestTexts.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/report/WholeMachineWalkReport.h"
#include "platform/files/AppFolders.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

// The saved scan's side of the coordinator: where it stands, the self-start at launch, resume,
// retry, and the quit.

namespace ovelmere {

namespace {

using Operation = coreapi::ScanWorklistOperation;

// Where the saved scan stands, for the self-start's log line.
std::string standingInWords(const std::optional<std::string>& phase, const std::optional<std::string>& stage,
                            bool followUpOwed, int64_t photos)
{
    return phase.value_or("not begun") + ", " + stage.value_or("no stage") + ", the work after the scan " +
           (followUpOwed ? "owed" : "not owed") + ", " + std::to_string(photos) + " photos and videos in the library";
}

// The text of a saved state value stored as a JSON string; other values as they are.
std::optional<std::string> decodedStateText(std::optional<std::string> value)
{
    if (!value)
        return value;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + *value + "]"));
    if (document.isArray() && document.array().size() == 1 && document.array().at(0).isString())
        return document.array().at(0).toString().toStdString();
    return value;
}

// The choices a saved scan carries on with: the stored ones, else those its header was accepted
// with. None when neither holds any (a header of an earlier version holds only the drive choices).
ScanWorklistStore::Result<std::optional<ScanSavedChoices>> resumedChoices(const ScanWorklistStore& store)
{
    auto read = WholeMachineRunCompletion::readSavedChoices(store);
    if (read.failure || *read.value)
        return read;
    read.value = decodeAcceptedSelection(store.header().acceptedSelection);
    return read;
}

// Where an earlier version kept its saved scans, one database file each; only looked at.
std::filesystem::path olderSavedScanFolder()
{
    return platform::applicationDataFolder() / "ScanWorklists";
}

// Whether that folder holds an older saved scan (an entry named *.sqlite or *.duckdb). A folder
// that is not there holds none; one that cannot be listed fails.
ScanWorklistStore::Result<bool> holdsOlderSavedScan(const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return {.value = false};
    const auto unlisted = [&folder](const std::error_code& why) {
        return ScanWorklistStore::Result<bool>{.failure = ScanWorklistStore::Failure{
                                                   .kind = ScanWorklistStore::Failure::Kind::database,
                                                   .message = "The folder \"" + folder.string() +
                                                              "\" could not be listed: " + why.message()}};
    };
    std::filesystem::directory_iterator entry(folder, error);
    if (error)
        return unlisted(error);
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string extension = entry->path().extension().string();
        if (extension == ".sqlite" || extension == ".duckdb")
            return {.value = true};
    }
    if (error)
        return unlisted(error);
    return {.value = false};
}

}  // namespace

QCoro::Task<std::optional<SavedScanStanding>> WholeMachineDrivesCoordinator::readSavedScanStanding()
{
    m_lastSavedScanReadFailed = false;
    const auto binding = m_services.binding ? m_services.binding() : std::nullopt;
    // While a catalogue is being replaced there is no catalogue to read the saved scan under.
    if (!binding || (savedScanBinding() && savedScanBinding()->isInvalidating())) {
        m_lastSavedScanReadFailed = true;
        co_return std::nullopt;
    }
    QPointer self(this);
    // The photos and videos in the catalogue: a self-started run that added some got further.
    int64_t photos = 0;
    if (m_services.catalogPhotoCount) {
        photos = m_services.catalogPhotoCount();
    } else {
        auto counting = coreapi::getImageCountAll(false, false, coreapi::MediaType::both);
        const uint64_t counted = co_await std::move(counting);
        if (!self)
            co_return std::nullopt;
        photos = int64_t(std::min<uint64_t>(counted, uint64_t(std::numeric_limits<int64_t>::max())));
    }
    // The read holds its own reservation: one a run holds stays as it is.
    QPointer admission = savedScanBinding();
    std::optional<QUuid> reservation;
    if (admission) {
        auto admitting = admission->admitSavedScan(
            ScanCatalogueBindingValue{.incarnation = binding->incarnation, .fileIdentity = binding->fileIdentity});
        const ScanCatalogueBinding::Admission admitted = co_await std::move(admitting);
        if (admitted.reservation)
            reservation = admitted.reservation->id;
        if (!self || !admitted.reservation) {
            if (admission && reservation)
                admission->release(*reservation);
            if (self) {
                m_lastSavedScanReadFailed = true;
                logSelfStart("Scan Everything: the saved scan could not be read to see whether it carries on by itself: " +
                                 (admitted.error ? admitted.error->description() : std::string(kNoAdmission)),
                             true);
            }
            co_return std::nullopt;
        }
    }
    struct Read {
        std::optional<std::string> failure{};  // why the saved scan could not be read
        std::optional<SavedScanStanding> standing{};
    };
    const auto failed = [](const std::optional<ScanWorklistStore::Failure>& failure) {
        return Read{.failure = failure ? failure->description() : std::string("The saved scan could not be read.")};
    };
    auto reading = runOnSavedScanQueue<Read>([core = m_services.core, binding = *binding, photos, failed]() -> Read {
        const auto header = ScanWorklistStore::currentHeader(core, binding);
        if (!header.value)
            return failed(header.failure);
        // A saved scan whose choices were never accepted does not carry on by itself.
        if (!*header.value || !(*header.value)->acceptedSelection)
            return {};
        const auto store = ScanWorklistStore::open(core, (*header.value)->jobID, binding);
        if (!store.value)
            return failed(store.failure);
        // The choices it carries on with, the saved ones or else those it was begun with, must
        // be of the one version this program writes.
        const auto saved = resumedChoices(*store.value);
        if (!saved.value)
            return failed(saved.failure);
        const std::optional<ScanSavedChoices>& choices = *saved.value;
        if (!choices || choices->version != 1)
            return {};
        // Only a scan made by Go carries on by itself: it walks and adds in memory.
        const auto inMemory = WholeMachineRunCompletion::readsAsInMemoryScan(*store.value);
        if (!inMemory.value)
            return failed(inMemory.failure);
        if (!*inMemory.value)
            return {};
        // A state that cannot be read leaves the saved scan unreadable, as a header that cannot.
        bool stateUnread = false;
        const auto state = [&](const char* key) -> std::optional<std::string> {
            const auto value = store.value->performExpectingState({.value = Operation::ReadState{.key = key}});
            stateUnread = stateUnread || !value.value;
            return value.value ? *value.value : std::nullopt;
        };
        const std::optional<std::string> phase = decodedStateText(state("phase"));
        const std::optional<std::string> stage = decodedStateText(state("analysisStage"));
        const auto owed = WholeMachineRunCompletion::readFollowUpOwed(*store.value);
        if (stateUnread || !owed.value)
            return failed(owed.failure);
        const bool followUpOwed = *owed.value;
        // The worklist's files do not tell what is left of a scan carried on in memory: its
        // phase and its work after the scan do.
        SavedScanStanding standing{.jobID = (*header.value)->jobID,
                                   .unfinished = !(phase == "ingestSettled" && stage == "complete") || followUpOwed};
        standing.position.rank = SavedScanSelfStartRecord::Position::rankOf(phase, stage, followUpOwed);
        standing.onlyTheTailIsLeft = phase == "ingestSettled" && !followUpOwed && stage != "complete";
        standing.inWords = standingInWords(phase, stage, followUpOwed, photos);
        return {.standing = standing};
    });
    Read read = co_await std::move(reading);
    if (admission && reservation)
        admission->release(*reservation);
    if (!self)
        co_return std::nullopt;
    m_lastSavedScanReadFailed = read.failure.has_value();
    if (read.failure)
        logSelfStart("Scan Everything: the saved scan could not be read to see whether it carries on by itself: " +
                         *read.failure,
                     true);
    std::optional<SavedScanStanding> standing = std::move(read.standing);
    if (standing)
        standing->position.photos = photos;
    co_return standing;
}

QCoro::Task<void> WholeMachineDrivesCoordinator::loadSavedScan()
{
    m_savedScanID.reset();
    m_savedScanDescription.clear();
    const auto binding = m_services.binding ? m_services.binding() : std::nullopt;
    if (!binding || (savedScanBinding() && savedScanBinding()->isInvalidating())) {
        forgetSavedScanState();
        emit changed();
        co_return;
    }
    QPointer self(this);
    struct Read {
        ScanWorklistStore::Result<std::optional<ScanWorklistStore::Header>> header{};
        bool olderScanKept = false;
    };
    auto reading = runOnSavedScanQueue<Read>(
        [core = m_services.core, binding = *binding, olderFolder = olderSavedScanFolder()] {
            Read read{.header = ScanWorklistStore::currentHeader(core, binding)};
            if (read.header.failure || *read.header.value)
                return read;
            const ScanWorklistStore::Result<bool> older = holdsOlderSavedScan(olderFolder);
            if (older.failure)
                read.header = {.failure = older.failure};
            else
                read.olderScanKept = *older.value;
            return read;
        });
    const Read read = co_await std::move(reading);
    if (!self)
        co_return;
    if (read.header.failure) {
        forgetSavedScanState();
        m_savedScanDescription = "A saved scan could not be read and was preserved: " + read.header.failure->description();
        emit changed();
        co_return;
    }
    // The catalogue changed, or began to be replaced, while the saved scan was read: nothing
    // read holds.
    if ((m_services.binding ? m_services.binding() : std::nullopt) != binding ||
        (savedScanBinding() && savedScanBinding()->isInvalidating())) {
        forgetSavedScanState();
        emit changed();
        co_return;
    }
    const std::optional<ScanWorklistStore::Header>& header = *read.header.value;
    // A held worklist that is no longer the saved scan of this catalogue is let go.
    if (m_savedWorklist &&
        (!header || header->jobID != m_savedWorklist->header().jobID ||
         m_savedWorklist->header().incarnation != binding->incarnation ||
         m_savedWorklist->header().fileIdentity != binding->fileIdentity))
        forgetSavedScanState();
    if (header) {
        m_savedScanID = header->jobID;
        m_savedScanDescription = WholeMachineRunCompletion::savedScanDescription(header->createdAt);
    } else if (read.olderScanKept) {
        m_savedScanDescription =
            "An older saved scan was kept, but this version of Ovelmere cannot continue it. Start a new scan.";
    }
    emit changed();
}

QCoro::Task<bool> WholeMachineDrivesCoordinator::checkSelfStartAtLaunch()
{
    QPointer self(this);
    // The window offers Resume for the saved scan whether or not it carries on by itself.
    if (m_phase == Phase::idle && !m_preparingToQuit) {
        auto loading = loadSavedScan();
        co_await std::move(loading);
        if (!self)
            co_return false;
    }
    bool armed = co_await armSelfStartAtLaunch();
    if (!self)
        co_return false;
    // A saved scan that could not be read while its run was under way is read again later;
    // File Import waits meanwhile.
    m_fileImportHold->waitForUnreadableSavedScanIfNeeded(m_lastSavedScanReadFailed);
    co_return armed;
}

bool WholeMachineDrivesCoordinator::savedScanAdmissionBusy() const
{
    const ScanCatalogueBinding* binding = m_services.savedScanBinding ? m_services.savedScanBinding() : nullptr;
    return binding && (!binding->reservationIDs().empty() || binding->isBootstrapping());
}

bool WholeMachineDrivesCoordinator::launchHeldByUnfinishedSave() const
{
    return m_services.launchHeldByUnfinishedSave && m_services.launchHeldByUnfinishedSave();
}

QCoro::Task<void> WholeMachineDrivesCoordinator::launchPause(std::chrono::milliseconds duration)
{
    if (m_services.launchPause)
        co_await m_services.launchPause(duration);
    else
        co_await QCoro::sleepFor(duration);
}

QCoro::Task<bool> WholeMachineDrivesCoordinator::armSelfStartAtLaunch()
{
    m_pendingSelfStart.reset();
    m_lastSavedScanReadFailed = false;
    if (m_phase != Phase::idle || m_preparingToQuit || !m_services.preferences ||
        WholeMachineJobState::shared().isRunning())
        co_return false;
    QPointer self(this);
    const std::optional<SavedScanStanding> standing = co_await readSavedScanStanding();
    if (!self || !standing || !standing->unfinished)
        co_return false;
    const SavedScanSelfStartRecord record =
        SavedScanSelfStartRecord::settleAtLaunch(*m_services.preferences, standing->jobID, standing->position);
    // The saved scan the window offers, read again now: it must still be the one that stands.
    auto loading = loadSavedScan();
    co_await std::move(loading);
    if (!self || m_phase != Phase::idle || m_savedScanID != standing->jobID)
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
    // Up to two seconds for the launch's other users of the saved-scan admission to let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!launchHeldByUnfinishedSave() && !canResumeSavedScan() && savedScanAdmissionBusy() &&
           std::chrono::steady_clock::now() < deadline) {
        auto pausing = launchPause(std::chrono::milliseconds(20));
        co_await std::move(pausing);
        if (!self)
            co_return false;
    }
    if (canResumeSavedScan()) {
        const platform::Preferences& preferences = *m_services.preferences;
        const bool passOwed = preferences.boolValue("thumbnailBuildInProgress") ||
                              preferences.boolValue("cullingPassPending") ||
                              preferences.boolValue("similarGroupingBackstopPending") ||
                              preferences.boolValue("faceIndexPassPending");
        if (standing->onlyTheTailIsLeft && passOwed) {
            logSelfStart("Scan Everything: the saved scan has only its search index or its look for film negatives "
                         "left, and thumbnails, Intelligent Culling or the face index have other work owed. That work "
                         "is taken up first, as at every start; the scan takes up its last steps when the search "
                         "index finishes.",
                         false);
            co_return false;
        }
        m_pendingSelfStart = standing;
        co_return true;
    }
    if (launchHeldByUnfinishedSave())
        logSelfStart("Scan Everything: the saved scan is not finished, but an unfinished photo save holds this start "
                     "of Ovelmere, so the scan did not take itself up. It waits for the next start, or for Resume "
                     "Saved Scan.",
                     true);
    else
        logSelfStart("Scan Everything: the saved scan is not finished, but other work was already under way at the "
                     "start of Ovelmere, so the scan did not take itself up. It waits for the next start, or for "
                     "Resume Saved Scan.",
                     true);
    co_return false;
}

bool WholeMachineDrivesCoordinator::takeUpPendingSelfStart()
{
    if (!m_pendingSelfStart)
        return false;
    const SavedScanStanding standing = *m_pendingSelfStart;
    m_pendingSelfStart.reset();
    if (m_phase != Phase::idle || m_savedScanID != standing.jobID || !canResumeSavedScan() ||
        !m_services.preferences) {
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
    if (isWorking(m_phase) || m_preparingToQuit || m_isProcessingFollowUp)
        co_return;
    if (!startedByItself && writersBlocked()) {
        showWritersBusyAlert();
        co_return;
    }
    if (!m_services.binding || !m_services.binding())
        co_return;
    QPointer self(this);
    // Drive checks and catalog searches of a choice in progress stop.
    m_driveWork->resetDriveWork();
    setPhase(Phase::loading);
    // The catalogue stays admitted for the saved scan until the resume's road has ended.
    auto admitting = admitSavedWork(std::nullopt);
    const std::optional<std::string> refused = co_await std::move(admitting);
    if (!self)
        co_return;
    const auto binding = admittedBinding();
    if (refused || !binding) {
        auto failing = failResume(refused.value_or("The library is not open."), startedByItself);
        co_await std::move(failing);
        co_return;
    }
    auto opening = runOnSavedScanQueue<ScanWorklistStore::Result<ScanWorklistStore>>([core = m_services.core,
                                                                                       binding = *binding] {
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
        auto failing = failResume(opened.failure->description(), startedByItself);
        co_await std::move(failing);
        co_return;
    }
    if (!startedByItself && m_services.preferences)
        SavedScanSelfStartRecord::recordUserStart(*m_services.preferences, opened.value->header().jobID);
    m_savedScanID = opened.value->header().jobID;
    auto choosing = runOnSavedScanQueue<ScanWorklistStore::Result<std::optional<ScanSavedChoices>>>(
        [store = *opened.value] { return resumedChoices(store); });
    const auto choices = co_await std::move(choosing);
    if (!self)
        co_return;
    if (choices.failure || (*choices.value && (*choices.value)->version != 1)) {
        auto failing = failResume(choices.failure ? choices.failure->description() : kOlderImportPolicyText,
                                  startedByItself);
        co_await std::move(failing);
        co_return;
    }
    // The stored folder grants are active again before the drive rows are built.
    if (m_services.restoreFolderGrants) {
        auto restoring = m_services.restoreFolderGrants();
        co_await std::move(restoring);
        if (!self)
            co_return;
    }
    auto rowing = showSavedScanRows(*opened.value);
    co_await std::move(rowing);
    if (!self)
        co_return;
    // Both roads carry on with the saved scan's own choices (or none), not with any held before.
    m_savedChoices = *choices.value;
    // A saved scan whose choices were never accepted is looked through again, not added.
    if (!opened.value->header().acceptedSelection) {
        auto looking = discoverSavedScan(std::move(*opened.value));
        co_await std::move(looking);
    } else {
        adoptSavedWorklist(*opened.value);
        // Nothing of an earlier run's report stays, not even in the log entry of a failure below;
        // nor in the ingest or the library import: the run ticks the saved scan's own libraries, or none.
        m_completionSnapshot.reset();
        m_completionMessages.clear();
        m_runCompletedSuccessfully = false;
        m_discoveryReportText.clear();
        m_savedReceiptSummary.clear();
        m_lastScanSummary.reset();
        m_technicalText.clear();
        m_runFailureTechnicalNotes.clear();
        m_generalIngest->resetForNewRun();
        m_libraryOrchestrator->reset();
        // A scan whose photos are all added is not scanned again: its work after the scan goes on.
        auto settling = takeUpSettledScan(*opened.value, startedByItself);
        const bool settled = co_await std::move(settling);
        if (self && !settled && m_preparingToQuit) {
            setPhase(Phase::idle);
        } else if (self && !settled) {
            WholeMachineJobState::shared().enter();
            auto running = runSavedScan(std::move(*opened.value), startedByItself, true);
            co_await std::move(running);
            WholeMachineJobState::shared().leave();
        }
    }
    if (self)
        releaseAdmission();
}

QCoro::Task<bool> WholeMachineDrivesCoordinator::takeUpSettledScan(ScanWorklistStore store, bool startedByItself)
{
    QPointer self(this);
    m_currentRunStartedByItself = startedByItself;
    struct Read {
        ScanWorklistStore::Result<WholeMachineSavedRunState> state{};
        ScanWorklistStore::Result<bool> withheld{};
        ScanWorklistStore::Result<bool> inMemory{};
    };
    auto reading = runOnSavedScanQueue<Read>([store] {
        return Read{.state = WholeMachineRunCompletion::readSavedRunState(store),
                    .withheld = WholeMachineRunCompletion::readDownloadsWithheldBySelfStart(store),
                    .inMemory = WholeMachineRunCompletion::readsAsInMemoryScan(store)};
    });
    const Read read = co_await std::move(reading);
    if (!self)
        co_return true;
    if (const auto& failure = read.state.failure ? read.state.failure : read.withheld.failure) {
        auto failing = failResumedRun(failure->description());
        co_await std::move(failing);
        co_return true;
    }
    // What else cannot be read here is met again, and reported, by the run itself.
    if (!read.inMemory.value)
        co_return false;
    const WholeMachineSavedRunState& state = *read.state.value;
    m_savedPendingFileCount = state.counts.pending;
    m_savedRetryableFileCount = state.counts.retryable;
    // The user's resume makes up the downloads a self-started run withheld: the mark goes
    // before anything else is decided, and the run below does the downloading.
    const bool madeUp = !startedByItself && *read.withheld.value;
    if (madeUp) {
        auto clearing = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
            [store] { return WholeMachineRunCompletion::writeDownloadsWithheldBySelfStart(false, store); });
        const std::optional<ScanWorklistStore::Failure> notCleared = co_await std::move(clearing);
        if (!self)
            co_return true;
        if (notCleared) {
            auto failing = failResumedRun(notCleared->description());
            co_await std::move(failing);
            co_return true;
        }
    }
    // A scan carried on in memory settled with its last run; the worklist's files are older.
    const bool worklistDone = *read.inMemory.value || (state.counts.pending == 0 && !state.discoveryUnfinished);
    const bool settled = state.phase == "ingestSettled" && worklistDone && state.completionSnapshot;
    if (!settled || madeUp)
        co_return false;
    if (!startedByItself && m_savedChoices && m_savedChoices->materializeForMissingThumbnails.value_or(false)) {
        std::vector<WholeMachineDiscoveredLibrary> selected;
        const ScanWorklistStore::Header& header = store.header();
        if (header.acceptedLibraries && header.acceptedLibraries->isArray())
            for (const QJsonValue& value : header.acceptedLibraries->toArray())
                if (auto library = WholeMachineDiscoveredLibrary::fromJson(value.toObject());
                    library && m_savedChoices->libraryPaths.contains(library->path))
                    selected.push_back(std::move(*library));
        auto preparing = m_libraryOrchestrator->loadSavedCandidates(store, selected, true);
        co_await std::move(preparing);
        if (!self)
            co_return true;
    }
    if (m_preparingToQuit) {
        setPhase(Phase::idle);
        co_return true;
    }
    std::vector<std::string> notes;
    if (startedByItself) {
        auto noting = runOnSavedScanQueue<ScanWorklistStore::Result<std::optional<std::string>>>(
            [store] { return WholeMachineRunCompletion::withheldDownloadsNote(store); });
        const auto note = co_await std::move(noting);
        if (!self)
            co_return true;
        if (note.failure) {
            auto failing = failResumedRun(note.failure->description());
            co_await std::move(failing);
            co_return true;
        }
        if (*note.value)
            notes.push_back(**note.value);
        m_fileImportHold->selfStartedRunStarted();
    }
    // The resumed run is logged as every run is, with the counts its scan saved.
    std::optional<int64_t> logRun;
    if (OperationLogRecorder* log = m_services.operationLog) {
        logRun = co_await log->beginOperationLogRun(OperationLogRunKind::wholeMachineScan);
        if (!self)
            co_return true;
    }
    const WholeMachineCompletionSnapshot& snapshot = *state.completionSnapshot;
    // The run's own messages follow the note; the follow-up's come after them.
    notes.insert(notes.end(), snapshot.messages.begin(), snapshot.messages.end());
    adoptSavedWorklist(store);
    m_currentRunStartedByItself = startedByItself;
    m_runRecord = {.logRun = logRun,
                   .report = snapshot.discovery,
                   .technical = snapshot.technical.value_or(""),
                   .snapshot = snapshot};
    m_completionSnapshot = snapshot;
    m_savedReceiptSummary = snapshot.receipts;
    m_reportText = QString::fromStdString(snapshot.discovery);
    m_discoveryReportText = snapshot.discovery;
    m_technicalText = QString::fromStdString(snapshot.technical.value_or(""));
    m_lastScanSummary = snapshot.summary
                            ? decodeScanSummary(QJsonDocument(*snapshot.summary).toJson(QJsonDocument::Compact).toStdString())
                            : std::nullopt;
    auto ending = endRun(store, m_runID, snapshot.importSucceeded, std::move(notes), true, true);
    co_await std::move(ending);
    if (self && startedByItself)
        m_fileImportHold->selfStartedRunEnded();
    co_return true;
}

QCoro::Task<void> WholeMachineDrivesCoordinator::showSavedScanRows(ScanWorklistStore store)
{
    QPointer self(this);
    const std::set<std::string> keys =
        m_services.preferences ? WholeMachineVolumeInventory::bookmarkedRoots(*m_services.preferences)
                               : std::set<std::string>{};
    // A saved permission this user can still list is an active grant here. The rows ask the
    // worklist whether each drive is still the one the scan began with, and the mount table
    // whether it is mounted.
    auto rowing = runOnSavedScanQueue<std::vector<WholeMachineVolumeResult>>(
        [store, keys, context = m_services.walkContext, canList = m_services.canList] {
            const WholeMachineWalkContext facts = context ? *context : WholeMachineWalkContext::current();
            const std::string home = facts.home.empty() ? WholeMachineDriveRows::userHomeFolder() : facts.home;
            std::optional<std::set<std::string>> mounted;
            if (!facts.mountPoints.empty())
                mounted = facts.mountPoints;
            return WholeMachineDriveRows::savedRootResults(store, keys, mounted, keys, home, canList);
        });
    std::vector<WholeMachineVolumeResult> rows = co_await std::move(rowing);
    if (self)
        m_driveWork->showSavedScanRows(std::move(rows));
}

WholeMachineWalkReportInputs WholeMachineDrivesCoordinator::walkReportInputs(bool addsPhotos) const
{
    WholeMachineWalkReportInputs inputs{.reportNotes = m_driveWork->reportNotes(),
                                        .cloudOffers = m_cloudOfferRoots,
                                        .panelsPresented = m_driveWork->panelsPresented(),
                                        .fallbackPanelsPresented = m_driveWork->fallbackPanelsPresented(),
                                        .addsPhotos = addsPhotos};
    for (const WholeMachineVolumeResult& row : m_driveWork->results())
        inputs.accessLines.push_back({.displayName = row.displayName,
                                      .statusLabel = wholeMachineStatusLabel(row.status, row.isListable),
                                      .detail = wholeMachineAccessDetail(row.status, row.isListable, row.ledgerRoot),
                                      .plainStatus = wholeMachinePlainStatus(row.status, row.isListable)});
    return inputs;
}

QCoro::Task<void> WholeMachineDrivesCoordinator::failResume(std::string reason, bool startedByItself)
{
    releaseAdmission();
    QPointer self(this);
    const std::optional<std::string> jobID = m_savedScanID;
    // The window shows the saved scan as it is stored.
    forgetSavedScanState();
    auto loading = loadSavedScan();
    co_await std::move(loading);
    if (!self)
        co_return;
    setPhase(Phase::failed, QString::fromStdString(kResumeFailedPrefix + reason));
    if (!startedByItself) {
        present(m_runID, false);
        co_return;
    }
    if (jobID) {
        auto settling = settleSelfStartedRun(*jobID, false, false);
        co_await std::move(settling);
    }
}

QCoro::Task<std::optional<std::string>> WholeMachineDrivesCoordinator::admitSavedWork(
    std::optional<ScanCatalogueBindingValue> expected)
{
    releaseAdmission();
    QPointer binding = savedScanBinding();
    if (!binding)
        co_return std::nullopt;
    QPointer self(this);
    auto admitting = binding->admitSavedScan(std::move(expected));
    const ScanCatalogueBinding::Admission admission = co_await std::move(admitting);
    if (!self) {
        if (binding && admission.reservation)
            binding->release(admission.reservation->id);
        co_return std::string(kNoAdmission);
    }
    if (admission.error || !admission.reservation)
        co_return admission.error ? admission.error->description() : std::string(kNoAdmission);
    m_reservation = admission.reservation;
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> WholeMachineDrivesCoordinator::confirmHeldAdmission()
{
    ScanCatalogueBinding* binding = savedScanBinding();
    if (!binding)
        co_return std::nullopt;
    if (!m_reservation)
        co_return std::string(kNoAdmission);
    auto confirming = binding->confirmAdmission(*m_reservation);
    const std::optional<ScanCatalogueBinding::BindingError> refused = co_await std::move(confirming);
    if (refused)
        co_return refused->description();
    co_return std::nullopt;
}

void WholeMachineDrivesCoordinator::releaseAdmission()
{
    if (ScanCatalogueBinding* binding = savedScanBinding(); m_reservation && binding)
        binding->release(m_reservation->id);
    m_reservation.reset();
}

ScanCatalogueBinding* WholeMachineDrivesCoordinator::savedScanBinding() const
{
    return m_services.savedScanBinding ? m_services.savedScanBinding() : nullptr;
}

std::optional<coreapi::ScanWorklistBinding> WholeMachineDrivesCoordinator::admittedBinding() const
{
    if (m_reservation)
        return coreapi::ScanWorklistBinding{m_reservation->binding.incarnation, m_reservation->binding.fileIdentity};
    return m_services.binding ? m_services.binding() : std::nullopt;
}

QCoro::Task<void> WholeMachineDrivesCoordinator::retrySavedFiles()
{
    // Asked again after the question: another job may have taken the library meanwhile.
    const auto mayRetry = [this] { return canResumeSavedScan() && m_savedRetryableFileCount >= 1; };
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
    setPhase(Phase::loading);
    const ScanCatalogueBindingValue expected{.incarnation = binding->incarnation, .fileIdentity = binding->fileIdentity};
    auto admitting = admitSavedWork(expected);
    const std::optional<std::string> refused = co_await std::move(admitting);
    if (!self)
        co_return;
    if (refused) {
        setPhase(Phase::failed, QString::fromStdString("The saved retry could not start: " + *refused));
        co_return;
    }
    auto resetting = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
        [core = m_services.core, binding = *binding, jobID]() -> std::optional<ScanWorklistStore::Failure> {
            const auto store = ScanWorklistStore::open(core, jobID, binding);
            if (!store.value)
                return store.failure;
            if (auto failure = store.value->retryFailed())
                return failure;
            // Files to try again unsettle the scan, also one carried on in memory.
            return WholeMachineRunCompletion::writeSavedPhase(false, *store.value);
        });
    const std::optional<ScanWorklistStore::Failure> failure = co_await std::move(resetting);
    if (!self)
        co_return;
    releaseAdmission();  // the resume takes its own
    if (failure) {
        setPhase(Phase::failed, QString::fromStdString("The saved retry could not start: " + failure->description()));
        co_return;
    }
    setPhase(Phase::finished);
    auto resuming = resumeSavedScan(false);
    co_await std::move(resuming);
}

QCoro::Task<bool> WholeMachineDrivesCoordinator::prepareForQuit()
{
    m_preparingToQuit = true;
    m_followUpStop->store(true);
    const std::optional<std::string> jobID =
        m_savedWorklist ? std::optional(m_savedWorklist->header().jobID) : m_savedScanID;
    if (m_currentRunStartedByItself && jobID && m_services.preferences) {
        if (m_heartbeat)
            m_heartbeat->stop();
        SavedScanSelfStartRecord::settleQuit(*m_services.preferences, *jobID);
    }
    QPointer self(this);
    while (self && !settledForQuit()) {
        // The walk and the ingest share the token: both end at their next folder or batch.
        if ((m_phase == Phase::discovering || m_phase == Phase::ingesting) && m_cancelToken &&
            !m_isDiscoveryCancelRequested)
            m_cancelToken->cancel();
        // A run still waiting to open its log runs stops waiting.
        if (m_phase == Phase::ingesting)
            m_generalIngest->endLogAdmissionWait();
        // The import in progress ends at its next batch.
        if (m_phase == Phase::importingLibraries || m_libraryOrchestrator->isRunning())
            m_libraryOrchestrator->requestStop();
        auto pausing = launchPause(std::chrono::milliseconds(50));
        co_await std::move(pausing);
    }
    if (!self)
        co_return true;
    // What the saved scan recorded is in the catalogue file before the program ends; a backup
    // or restore in progress makes its own checkpoint.
    const bool backupOrRestore = m_services.backupOrRestoreRunning && m_services.backupOrRestoreRunning();
    if (!m_savedWorklist || backupOrRestore || !m_services.checkpointCatalogue)
        co_return true;
    auto checkpointing = m_services.checkpointCatalogue();
    const bool saved = co_await std::move(checkpointing);
    if (!saved)
        savedScanLog().error("Scan Everything: The catalog checkpoint could not be saved.");
    co_return saved;
}

bool WholeMachineDrivesCoordinator::settledForQuit() const
{
    if (isWorking(m_phase) || WholeMachineJobState::shared().isRunning())
        return false;
    // Downloads after the scan stop at the follow-up's stop test; a ticket no longer current is over.
    const ScanFollowUpServices* followUp = m_services.followUp ? m_services.followUp() : nullptr;
    if (!followUp || !followUp->followUp)
        return true;
    const std::optional<CompletionTicket>& ticket = followUp->followUp->materializationTicket();
    return !ticket || !followUp->followUp->isCurrent(*ticket);
}

void WholeMachineDrivesCoordinator::quitWasCancelled()
{
    m_preparingToQuit = false;
    m_followUpStop->store(false);
    m_driveWork->restartDriveWorkIfBusy();  // drive work the quit preparation cut short
    // The run's task ends when it hands over the work after the scan: until that work is done
    // and the run settled, the turn stays owed (the settling gives it).
    if (m_fileImportHold->isTurnOwed() && (m_fileImportHold->selfStartedRunSettled() || m_phase == Phase::idle))
        m_fileImportHold->takeOwedImportTurn();
}

void WholeMachineDrivesCoordinator::discardStaleAnalysisStage()
{
    // An analysis that an earlier scan began and never got past adding photos is not carried on.
    if (ScanFollowUpServices* followUp = m_services.followUp ? m_services.followUp() : nullptr;
        followUp && followUp->followUp && followUp->followUp->analysisStage())
        followUp->followUp->analysisStage()->discardStale();
}

void WholeMachineDrivesCoordinator::adoptSavedWorklist(const ScanWorklistStore& store)
{
    m_savedWorklist = store;
    const ScanWorklistStore::Header& header = store.header();
    m_savedScanID = header.jobID;
    m_savedScanDescription = WholeMachineRunCompletion::savedScanDescription(header.createdAt);
    // A job ID that is not a UUID leaves the run's identity as it was.
    if (const QUuid parsed = QUuid::fromString(QString::fromStdString(header.jobID)); !parsed.isNull())
        m_runID = parsed;
    emit changed();
}

QCoro::Task<std::set<std::string>> WholeMachineDrivesCoordinator::restoreSavedLibraryChoices(ScanWorklistStore store)
{
    QPointer self(this);
    if (!m_savedChoices || m_savedChoices->libraryPaths.empty())
        co_return {};
    const ScanWorklistStore::Header& header = store.header();
    std::vector<WholeMachineDiscoveredLibrary> libraries;
    if (header.acceptedLibraries && header.acceptedLibraries->isArray())
        for (const QJsonValue& value : header.acceptedLibraries->toArray())
            if (auto library = WholeMachineDiscoveredLibrary::fromJson(value.toObject());
                library && m_savedChoices->libraryPaths.contains(library->path))
                libraries.push_back(std::move(*library));
    std::map<std::string, std::string> notWalked;
    for (const WholeMachineDiscoveryRoot& root : header.roots)
        if (root.notWalkableReason)
            notWalked[root.rootPath] = *root.notWalkableReason;
    co_await m_libraryOrchestrator->loadCandidates(libraries, notWalked, header.roots, libraries, std::nullopt, false);
    if (!self)
        co_return {};
    m_libraryOrchestrator->setSelectedPaths(m_savedChoices->libraryPaths);
    std::set<std::string> missing = m_savedChoices->libraryPaths;
    for (const WholeMachineLibraryCandidate& candidate : m_libraryOrchestrator->candidates())
        missing.erase(candidate.path);
    co_return missing;
}

int64_t WholeMachineDrivesCoordinator::librariesNotFullyAdded(const std::set<std::string>& missing, bool turnRan) const
{
    return int64_t(librariesNotFullyAddedPaths(missing, turnRan).size());
}

std::set<std::string> WholeMachineDrivesCoordinator::librariesNotFullyAddedPaths(const std::set<std::string>& missing,
                                                                                 bool turnRan) const
{
    const std::set<std::string>& chosen =
        m_savedChoices ? m_savedChoices->libraryPaths : m_libraryOrchestrator->selectedPaths();
    if (!turnRan)
        return chosen;
    std::set<std::string> notAdded = missing;
    for (const std::string& path : m_libraryOrchestrator->savedUnverifiedLibraryPaths())
        if (chosen.contains(path))
            notAdded.insert(path);
    return notAdded;
}

bool WholeMachineDrivesCoordinator::hasResumableSavedScan() const
{
    if (!m_savedScanID)
        return false;
    if (!m_lastResult || !m_lastResult->isPartial())
        return true;
    if (m_savedPendingFileCount >= 1)
        return true;
    if (m_libraryOrchestrator->isRunning())
        return false;
    return !m_libraryOrchestrator->selectedPaths().empty();
}

}  // namespace ovelmere

#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>

#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include "app/fileimport/common/VolumeStatus.h"
#include "app/fileimport/unfinished/FileImportRunClosing.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/BootClockWait.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/threading/BootClock.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

using State = FileImportCarryOn::State;
using Disposition = FileImportRootResult::Disposition;

// Whether a grant of `root` is one for the item's pick: its volume's, else a folder at or
// above its path ("/" only for the path "/" itself).
bool belongsToRoot(const FileImportCarryOn::Item& item, const std::string& root)
{
    if (const std::optional<std::string> volume = item.effectiveVolumeRoot())
        return *volume == root;
    const std::string& path = item.pick ? item.pick->path : item.path;
    if (root.empty() || root.front() != '/' || root == "/")
        return path == root;
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

platform::Logger scanLog()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "Scan");
}

bool stageMoveAllowed(FileImportStage from, FileImportStage to)
{
    return from == to || (from == FileImportStage::intake && to == FileImportStage::thumbnail) ||
           (from == FileImportStage::thumbnail && to == FileImportStage::cullingHandoff);
}

bool keepsAll(const std::set<QUuid>& now, const std::set<QUuid>& before)
{
    return std::includes(now.begin(), now.end(), before.begin(), before.end());
}

// A try that starts now, on top of what the stored record says.
FileImportTries startedTry(FileImportTries tries, const FileImportTries::Progress& progress, bool underDebugger)
{
    const double now = jobRecordDateNow();
    tries.running = true;
    tries.startedUnderDebugger = underDebugger;
    FileImportTries::StageEvidence evidence = tries.evidence.value_or(FileImportTries::StageEvidence{});
    evidence.best = progress;
    evidence.atStart = progress;
    evidence.startedAt = now;
    evidence.aliveAt = now;
    tries.evidence = evidence;
    return tries;
}

// The files and folders a settled item's pass could not read: its set-aside folders and its
// unreadable files.
uint64_t settledFailures(const ImportResult& result, const FileImportRootResult& root, const FileImportPick& pick)
{
    return uint64_t(std::max<int64_t>(root.setAsideDirectories, 0)) +
           UnfinishedJobs::unreadablePaths(result, pick).size();
}

// Counts a newly settled item's failures into the job's, within the signed 64-bit range.
void addSettledFailures(FileImportJobControl& control, uint64_t failures, uint64_t runFailedCount = 0)
{
    if (failures == 0)
        return;
    constexpr uint64_t largest = uint64_t(std::numeric_limits<int64_t>::max());
    const uint64_t base = std::min(std::max(control.settledFailureCount.value_or(0), runFailedCount), largest);
    control.settledFailureCount = failures > largest - base ? largest : base + failures;
}

FileImportTries::Progress bestOf(const FileImportTries& tries)
{
    return tries.evidence ? tries.evidence->best : FileImportTries::Progress{};
}

// A job saved in the version 1 form: one item per chosen path, with no pick (a path not yet
// settled or forgotten can be read again only once the user chooses it again). Its thumbnails
// are verified over the whole library; it needs that until its records are covered through the
// run's present count.
std::shared_ptr<FileImportCarryOn> legacyCarryOn(const coreapi::CarryOnJob& job,
                                                 const ScanCatalogueBindingValue& binding)
{
    const std::optional<FileImportChoice> choice = decodeLegacyChoice(job.choiceJson);
    const std::optional<FileImportControl> control = decodeLegacyControl(job.controlJson);
    if (!choice || !control)
        return nullptr;
    const std::set<std::string> settled(control->settledPaths.begin(), control->settledPaths.end());
    const std::set<int64_t> forgotten = control->forgottenIndices.value_or(std::set<int64_t>{});
    std::vector<FileImportCarryOn::Item> items;
    for (size_t i = 0; i < choice->paths.size(); ++i) {
        const std::string& path = choice->paths[i];
        const bool done = settled.contains(path) || forgotten.contains(int64_t(i));
        items.push_back({.id = legacyItemID(binding, job.runId, int64_t(i), path), .path = path, .ordinal = int64_t(i),
                         .state = done ? State::done : State::reselect});
    }
    auto made = std::make_shared<FileImportCarryOn>(job, binding, std::move(items));
    made->legacyCoverageCount = job.succeededCount;
    made->needsProcessing = control->coveredThrough != job.succeededCount;
    return made;
}

}  // namespace

UnfinishedJobs::Catalogue UnfinishedJobs::Catalogue::core()
{
    return {
        .openCarryOnJobs = [] { return coreapi::openCarryOnJobs(); },
        .setCarryOnControl = [](int64_t runId, std::string control) {
            return coreapi::setCarryOnControl(runId, std::move(control));
        },
        .beginCarryOnJob = [](std::string kind, std::string choice, std::string control) {
            return coreapi::beginCarryOnJob(std::move(kind), std::move(choice), std::move(control));
        },
        .closeRun = [](int64_t runId, std::string outcome, uint64_t total, uint64_t succeeded, uint64_t skipped,
                       uint64_t failed, std::string summary) {
            return coreapi::finishOperationLog(runId, std::move(outcome), total, succeeded, skipped, failed,
                                               std::optional<std::string>(std::move(summary)));
        },
        .updateRunCounts = [](int64_t runId, uint64_t total, uint64_t succeeded, uint64_t skipped, uint64_t failed) {
            return coreapi::updateOpenOperationLogCounts(runId, total, succeeded, skipped, failed);
        },
    };
}

std::string UnfinishedJobs::refusalTitle(MenuRefusal refusal)
{
    return refusal == MenuRefusal::uncertain ? "The import has not started" : "Nothing was imported";
}

std::string UnfinishedJobs::refusalMessage(MenuRefusal refusal)
{
    switch (refusal) {
    case MenuRefusal::quitting:
        return {};
    case MenuRefusal::anotherImport:
        return "Another import is already using your library. Wait for it to finish, then choose Import again.";
    case MenuRefusal::backupOrRestore:
        return "A backup or restore is using your library. Wait for it to finish, then choose Import again.";
    case MenuRefusal::libraryUnavailable:
        return "Ovelmere could not confirm which library is open, so it could not save your choices. Choose Import "
               "again in a moment.";
    case MenuRefusal::notSaved:
        return "Ovelmere could not save your choices, so the import did not start. Choose Import again in a moment.";
    case MenuRefusal::uncertain:
        return "Ovelmere could not confirm that it saved your choices, so the import has not started. If they were "
               "saved, the import will start by itself. If nothing has started in a minute, choose Import again.";
    case MenuRefusal::nothingCaptured:
        return "Ovelmere could not open the chosen items to start the import. You can choose them again with File > "
               "Import.";
    }
    return {};
}

std::string UnfinishedJobs::QuitReceipt::encoded() const
{
    nlohmann::ordered_json receipt;
    receipt["job"] = uuidRecordText(jobID);
    receipt["attempt"] = uuidRecordText(attemptID);
    receipt["stage"] = stageText(stage);
    receipt["binding"] = {{"incarnation", binding.incarnation}, {"fileIdentity", binding.fileIdentity}};
    return receipt.dump();
}

std::optional<UnfinishedJobs::QuitReceipt> UnfinishedJobs::QuitReceipt::decode(const std::string& text)
{
    const nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
    if (!o.is_object())
        return std::nullopt;
    // Receipts written before the keys were "job" and "attempt" named them "jobID" and "attemptID".
    const auto uuid = [&o](const char* key, const char* earlierKey) {
        const auto found = o.contains(key) ? o.find(key) : o.find(earlierKey);
        if (found == o.end() || !found->is_string())
            return QUuid();
        return QUuid::fromString(QString::fromStdString(found->get<std::string>()));
    };
    const QUuid job = uuid("job", "jobID");
    const QUuid attempt = uuid("attempt", "attemptID");
    const auto stage = o.contains("stage") && o["stage"].is_string() ? stageFromText(o["stage"].get<std::string>())
                                                                      : std::nullopt;
    if (job.isNull() || attempt.isNull() || !stage || !o.contains("binding") || !o["binding"].is_object())
        return std::nullopt;
    const nlohmann::json& binding = o["binding"];
    if (!binding.contains("incarnation") || !binding["incarnation"].is_string() || !binding.contains("fileIdentity") ||
        !binding["fileIdentity"].is_string())
        return std::nullopt;
    return QuitReceipt{.jobID = job,
                       .attemptID = attempt,
                       .stage = *stage,
                       .binding = {binding["incarnation"].get<std::string>(),
                                   binding["fileIdentity"].get<std::string>()}};
}

uint64_t UnfinishedJobs::mountStampNow(const std::string& root)
{
    const std::optional<platform::MountEntry> mount = platform::mountContaining(platform::currentMounts(), root);
    return mount && mount->mountPoint == root ? mount->device + 1 : 0;
}

bool UnfinishedJobs::tracedByDebugger()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("TracerPid:"))
            return std::stol(line.substr(10)) != 0;
    return false;
}

UnfinishedJobs::UnfinishedJobs(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_heartbeat(std::make_unique<QTimer>())
{
    m_heartbeat->setInterval(m_services.heartbeat);
    m_handoff = new FileImportThumbnailHandoff(handoffServices(), this);
}

FileImportThumbnailHandoff::Services UnfinishedJobs::handoffServices()
{
    using Facts = FileImportThumbnailHandoff::CarryOnFacts;
    return {
        .preferences = m_services.preferences,
        .bindings = m_services.bindings,
        .quitAccepted = [this] { return m_quitAccepted; },
        .isCurrentReservation = [this](const FileImportReservation& reservation) { return isHeld(reservation); },
        .libraryBusy = [this](const FileImportReservation& reservation) {
            return !m_isLibraryBusy || m_isLibraryBusy(reservation);
        },
        // Asked only once installed (the library step checks).
        .loadWholeLibraryRecords = [this] { return m_followUps.loadWholeLibraryRecords(); },
        .startThumbnailBuild = [this](std::vector<coreapi::ImageRecord> records, std::function<void()> completion) {
            if (m_followUps.startThumbnailBuild)
                m_followUps.startThumbnailBuild(std::move(records), std::move(completion));
        },
        .releaseAndScheduleCarryOnPass = [this](const FileImportReservation& reservation) { endPassStep(reservation); },
        .carryOns = [this] {
            std::vector<Facts> facts;
            for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
                facts.push_back({.runId = job->runId, .live = isCurrent(*job),
                                 .legacyCoverageCount = job->legacyCoverageCount,
                                 .processingStage = job->processingStage, .needsProcessing = job->needsProcessing});
            return facts;
        },
        .clearNeedsProcessing = [this](int64_t runId) {
            if (const std::shared_ptr<FileImportCarryOn> job = carryOn(runId))
                job->needsProcessing = false;
        },
        // A job at its culling hand-off owes no thumbnails.
        .anyNeedsProcessing = [this] { return anyNeedsProcessing(); },
        .settleLegacyCoverage = [this](std::vector<int64_t> runIDs) { settleLegacyCoverage(std::move(runIDs)); },
        .startResume = [this] { scheduleResume(); },
        .refreshWaitingLines = [this] { refreshWaitingLines(); },
    };
}

// The probe lanes wait for their running probes as they go.
UnfinishedJobs::~UnfinishedJobs() = default;

UnfinishedJobs::FollowUpIntent UnfinishedJobs::followUpIntentFromPreferences() const
{
    // Each second flag is read only when the first is false.
    const FileImportThumbnailHandoff::OwedFollowUps owed =
        FileImportThumbnailHandoff::readOwedFollowUps(m_services.preferences);
    return {.thumbnailBuildInProgress = owed.thumbnails,
            .owesAnalysis = owed.culling,
            .owesFaceIndex = owed.faceIndex,
            .readFromPreferences = true};
}

bool UnfinishedJobs::needsProcessingNow(const FileImportCarryOn& job, bool honourCheckGaveUp) const
{
    const std::vector<int64_t>& givenUp = m_handoff->thumbnailCheckWaitingRuns();
    const bool checkGaveUpOnRun = std::find(givenUp.begin(), givenUp.end(), job.runId) != givenUp.end();
    switch (job.processingStage) {
    case FileImportStage::intake:
        return job.needsProcessing && !(honourCheckGaveUp && m_handoff->thumbnailCheckStopped());
    case FileImportStage::thumbnail:
        // Held for Try Again with nothing pending: the job does nothing more by itself.
        if (job.heldProcessingStage == FileImportStage::thumbnail && !job.needsProcessing &&
            !job.waitsForProcessingRelease && !job.advanceRetry && !checkGaveUpOnRun)
            return false;
        return job.needsProcessing || job.heldProcessingStage || job.waitsForProcessingRelease ||
               job.waitsForProcessingReconnect || checkGaveUpOnRun;
    case FileImportStage::cullingHandoff:
        return false;  // the hand-off finishes without further File Import work
    }
    return false;
}

bool UnfinishedJobs::anyNeedsProcessing() const
{
    return std::any_of(m_carryOnsByRun.begin(), m_carryOnsByRun.end(), [this](const auto& entry) {
        return isCurrent(*entry.second) && needsProcessingNow(*entry.second, true);
    });
}

bool UnfinishedJobs::anyImportNeedsProcessing() const
{
    if (m_followUpRequested && m_savedJobsRead) {
        if (m_handoff->handoffStarted() && !m_handoff->thumbnailCheckStopped())
            return true;
        if (m_services.preferences && m_services.preferences->boolValue("thumbnailBuildInProgress"))
            return true;
        return anyNeedsProcessing();
    }
    return std::any_of(m_carryOnsByRun.begin(), m_carryOnsByRun.end(), [this](const auto& entry) {
        return isCurrent(*entry.second) && m_carriedRunIDs.contains(entry.first) &&
               needsProcessingNow(*entry.second, false);
    });
}

bool UnfinishedJobs::laneHasRoom(FileImportProbes::Lane lane) const
{
    const auto inLane = [lane](const auto& entry) { return entry.second == lane; };
    const auto openInLane = [lane](const auto& entry) {
        return entry.second && FileImportProbes::lane(entry.second->pick()) == lane;
    };
    const auto used = std::count_if(m_reacquisitionByRoot.begin(), m_reacquisitionByRoot.end(), inLane) +
                      std::count_if(m_readyScopes.begin(), m_readyScopes.end(), openInLane);
    return used < FileImportProbes::limit(lane);
}

void UnfinishedJobs::install(std::function<bool(const std::optional<FileImportReservation>&)> isLibraryBusy)
{
    m_isLibraryBusy = std::move(isLibraryBusy);
    if (m_carryOnAllowed)
        scheduleResume();
}

void UnfinishedJobs::installItemReader(ItemReader reader)
{
    m_itemReader = std::move(reader);
    scheduleResume();
}

void UnfinishedJobs::installProcessingRunner(ProcessingRunner runner)
{
    m_processingRunner = std::move(runner);
    scheduleResume();
}

void UnfinishedJobs::installLibraryFollowUps(LibraryFollowUps followUps)
{
    m_followUps = std::move(followUps);
    m_handoff->setAnalysisPasses(m_followUps.analysis);
    scheduleResume();
}

void UnfinishedJobs::installGrantedFolders(std::function<std::set<std::string>()> roots)
{
    m_grantedFolders = std::move(roots);
}

std::shared_ptr<FileImportCarryOn> UnfinishedJobs::carryOn(int64_t runId) const
{
    const auto found = m_carryOnsByRun.find(runId);
    return found == m_carryOnsByRun.end() ? nullptr : found->second;
}

bool UnfinishedJobs::isCurrent(const FileImportCarryOn& job) const
{
    const auto found = m_carryOnsByRun.find(job.runId);
    return found != m_carryOnsByRun.end() && found->second.get() == &job && m_services.bindings &&
           !m_services.bindings->isInvalidating() && m_services.bindings->baseline() == job.binding;
}

// Reservations -------------------------------------------------------------------------------

std::optional<std::pair<std::shared_ptr<FileImportCarryOn>, QUuid>> UnfinishedJobs::carriedOnItem(
    const FileImportPick& chosen) const
{
    const auto present = [](const std::optional<std::string>& bytes) { return bytes && !bytes->empty(); };
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (const FileImportCarryOn::Item& item : job->items) {
            if (item.path != chosen.path || item.state == State::done)
                continue;
            if (item.state == State::unverified || item.state == State::reselect) {
                if (!item.pick || !present(item.pick->volumeIdentity) ||
                    (present(chosen.volumeIdentity) && chosen.volumeIdentity == item.pick->volumeIdentity))
                    return std::make_pair(job, item.id);
                continue;
            }
            if (item.pick && chosen.matchesTarget(item.pick, true))
                return std::make_pair(job, item.id);
        }
    }
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (const FileImportCarryOn::Item& item : job->items)
            if (item.state != State::done && item.state != State::unverified && item.state != State::reselect &&
                item.pick && item.pick->kind == FileImportPick::Kind::directory && item.path != chosen.path &&
                item.pick->covers(chosen.path) && chosen.matchesTarget(item.pick, false))
                return std::make_pair(job, item.id);
    }
    return std::nullopt;
}

UnfinishedJobs::MenuReservation UnfinishedJobs::reserveMenuImport()
{
    if (m_quitAccepted)
        return MenuRefusal::quitting;
    // A catalogue binding being invalidated is a backup or restore replacing the library.
    if ((m_services.backupOrRestore && m_services.backupOrRestore()) ||
        (m_services.bindings && m_services.bindings->isInvalidating()))
        return MenuRefusal::backupOrRestore;
    if (!m_services.bindings || !m_services.bindings->baseline())
        return MenuRefusal::libraryUnavailable;
    if (m_reservation)
        return MenuRefusal::anotherImport;
    if (m_passRunning || (m_services.isScanning && m_services.isScanning()))
        return MenuRefusal::anotherImport;
    m_reservation = FileImportReservation{.token = QUuid::createUuid(), .proposedJobID = QUuid::createUuid()};
    return *m_reservation;
}

std::optional<FileImportReservation> UnfinishedJobs::reserveLibrary()
{
    if (m_reservation || m_quitAccepted)
        return std::nullopt;
    m_reservation = FileImportReservation{.token = QUuid::createUuid()};
    return m_reservation;
}

void UnfinishedJobs::releaseLibrary(const FileImportReservation& reservation)
{
    if (m_reservation != reservation)
        return;
    // A slot that began a job may leave bookmarks of picks no saved job took.
    if (m_intakeRequest && std::holds_alternative<IntakeBeginning>(*m_intakeRequest))
        scheduleImportBookmarkPrune();
    m_reservation.reset();
    m_intakeRequest.reset();
    // Deferred items wait until carried-on jobs may go on, and for the step that runs to end.
    if ((m_carryOnAllowed || !m_releasedRunIDs.empty()) && !m_passRunning)
        wakeDeferredItems();
    scheduleResume();
}

// Items of the current jobs that waited for the library check again.
void UnfinishedJobs::wakeDeferredItems()
{
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (FileImportCarryOn::Item& item : job->items)
            if (item.state == State::deferred)
                startItemCheck(job, item);
    }
}

bool UnfinishedJobs::attemptMayProceed(std::optional<QUuid> itemID, const FileImportAttempt& attempt,
                                       const FileImportJobControl& control) const
{
    if (!itemID)
        return control.stage != FileImportStage::intake || isHeld(attempt.owner);
    return isHeld(attempt.owner) && !m_quitAccepted;
}

QCoro::Task<bool> UnfinishedJobs::waitForLibrary(FileImportReservation reservation)
{
    QPointer self(this);
    const auto deadline = platform::BootClock::now() + std::chrono::seconds(5);
    while (self && isHeld(reservation) && !m_quitAccepted) {
        if (m_isLibraryBusy && !m_isLibraryBusy(reservation))
            co_return true;
        if (platform::BootClock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    co_return false;
}

// Saved-job access ---------------------------------------------------------------------------

QCoro::Task<std::optional<UnfinishedJobs::SavedJob>> UnfinishedJobs::savedJob(int64_t runId)
{
    auto reading = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
    if (!jobs.ok)
        co_return std::nullopt;
    for (const coreapi::CarryOnJob& job : jobs.jobs) {
        if (job.runId != runId)
            continue;
        std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
        if (!saved)
            co_return std::nullopt;
        co_return SavedJob{.job = job, .saved = std::move(*saved)};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<UnfinishedJobs::SavedJob>> UnfinishedJobs::currentSavedJob(
    std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    if (!isCurrent(*job))
        co_return std::nullopt;
    auto admitting = admitted(job->binding);
    std::optional<std::shared_ptr<void>> admission = co_await std::move(admitting);
    if (!self || !admission || !isCurrent(*job))
        co_return std::nullopt;
    auto reading = savedJob(job->runId);
    std::optional<SavedJob> found = co_await std::move(reading);
    // Only while its choice is the very text the job was read from, and its binding the job's.
    if (!self || !found || !isCurrent(*job) || found->job.choiceJson != job->choiceJSON ||
        (!found->saved.legacy && found->saved.choice.binding != job->binding))
        co_return std::nullopt;
    found->admission = std::move(*admission);
    co_return found;
}

QCoro::Task<std::optional<std::shared_ptr<void>>> UnfinishedJobs::admitted(ScanCatalogueBindingValue binding)
{
    QPointer self(this);
    if (!m_services.admitBinding)
        co_return std::shared_ptr<void>();
    auto admitting = m_services.admitBinding(std::move(binding));
    const std::optional<QUuid> admission = co_await std::move(admitting);
    if (!self || !admission)
        co_return std::nullopt;
    co_return std::shared_ptr<void>(this, [self, id = *admission](void*) {
        if (self && self->m_services.releaseBinding)
            self->m_services.releaseBinding(id);
    });
}

QCoro::Task<std::optional<coreapi::CarryOnJob>> UnfinishedJobs::readBackJob(QUuid jobID)
{
    FileImportCatalogue catalogue;
    catalogue.openCarryOnJobs = m_services.catalogue.openCarryOnJobs;
    auto reading = savedCarryOnJob(jobID, std::move(catalogue));
    co_return co_await std::move(reading);
}

QCoro::Task<bool> UnfinishedJobs::saveControl(const FileImportJobControl& control, const coreapi::CarryOnJob& job)
{
    const std::optional<std::string> text = encodedJobRecordJSON(control);
    if (!text)
        co_return false;
    auto saving = saveControlText(*text, job);
    co_return co_await std::move(saving);
}

QCoro::Task<bool> UnfinishedJobs::saveControlText(std::string text, coreapi::CarryOnJob job)
{
    auto writing = m_services.catalogue.setCarryOnControl(job.runId, text);
    co_await std::move(writing);  // the read-back decides
    auto reading = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
    if (!jobs.ok)
        co_return false;
    co_return std::any_of(jobs.jobs.begin(), jobs.jobs.end(), [&](const coreapi::CarryOnJob& open) {
        return open.runId == job.runId && open.kind == job.kind && open.choiceJson == job.choiceJson &&
               open.controlJson == text;
    });
}

QCoro::Task<void> UnfinishedJobs::settleLegacyCoverage(std::vector<int64_t> runIDs)
{
    QPointer self(this);
    for (const int64_t runId : runIDs) {
        const std::shared_ptr<FileImportCarryOn> job = carryOn(runId);
        if (!job || !job->legacyCoverageCount || !isCurrent(*job))
            continue;
        const uint64_t count = *job->legacyCoverageCount;
        auto recording = m_gate.withControlAccess(ControlQueue::forRow(runId),
                                                  [this, runId, count] { return recordLegacyCoverage(runId, count); });
        const bool recorded = co_await std::move(recording);
        if (!self)
            co_return;
        if (!recorded || !isCurrent(*job))
            continue;
        auto closing = closeIfFinished(job);
        co_await std::move(closing);
        if (!self)
            co_return;
    }
}

QCoro::Task<bool> UnfinishedJobs::recordLegacyCoverage(int64_t runId, uint64_t count)
{
    QPointer self(this);
    auto reading = savedJob(runId);
    const std::optional<SavedJob> found = co_await std::move(reading);
    // A run that has moved on since the count was taken keeps its record as it is.
    if (!self || !found || found->job.succeededCount != count)
        co_return false;
    if (!found->saved.legacy) {
        FileImportJobControl converted = found->saved.control;
        if (!converted.legacySelection)
            co_return false;
        converted.legacySelection->coveredThrough = count;
        converted.revision = QUuid::createUuid();
        auto saving = saveControl(converted, found->job);
        co_return co_await std::move(saving);
    }
    std::optional<FileImportControl> control = decodeLegacyControl(found->job.controlJson);
    if (!control)
        co_return false;
    control->coveredThrough = count;
    const std::optional<std::string> text = encodedJobRecordJSON(*control);
    if (!text)
        co_return false;
    auto saving = saveControlText(*text, found->job);
    co_return co_await std::move(saving);
}

QCoro::Task<std::optional<bool>> UnfinishedJobs::forgetVersionOnePath(std::shared_ptr<FileImportCarryOn> job,
                                                                       int64_t position, std::string path)
{
    QPointer self(this);
    auto body = [this, self, job, position, path]() -> QCoro::Task<std::optional<bool>> {
        if (!isCurrent(*job))
            co_return false;
        auto reading = m_services.catalogue.openCarryOnJobs();
        const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
        if (!self || !jobs.ok || !isCurrent(*job))
            co_return false;
        const auto row = std::find_if(jobs.jobs.begin(), jobs.jobs.end(),
                                      [&](const coreapi::CarryOnJob& open) { return open.runId == job->runId; });
        if (row == jobs.jobs.end() || row->choiceJson != job->choiceJSON)
            co_return false;
        const std::optional<FileImportSavedControl> saved = decodeSavedJob(*row);
        if (!saved || !saved->legacy)
            co_return std::nullopt;  // a tracked job: its own change records it
        std::optional<FileImportControl> control = decodeLegacyControl(row->controlJson);
        if (!control || std::find(control->settledPaths.begin(), control->settledPaths.end(), path) !=
                            control->settledPaths.end())
            co_return false;
        if (!control->forgottenIndices)
            control->forgottenIndices.emplace();
        if (!control->forgottenIndices->insert(position).second)
            co_return isCurrent(*job);  // already forgotten: nothing to write
        const std::optional<std::string> text = encodedJobRecordJSON(*control);
        if (!text)
            co_return false;
        auto saving = saveControlText(*text, *row);
        const bool confirmed = co_await std::move(saving);
        co_return self && confirmed && isCurrent(*job);
    };
    auto running = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::changeControl(std::shared_ptr<FileImportCarryOn> job,
                                                                               ControlChange change,
                                                                               std::optional<FileImportAttempt> attempt)
{
    QPointer self(this);
    auto body = [this, self, job, change = std::move(change),
                 attempt]() -> QCoro::Task<std::optional<FileImportJobControl>> {
        auto reading = currentSavedJob(job);
        const std::optional<SavedJob> found = co_await std::move(reading);
        if (!self || !found || found->saved.legacy)
            co_return std::nullopt;
        const coreapi::CarryOnJob* row = &found->job;
        const FileImportSavedControl* saved = &found->saved;
        const FileImportJobControl& old = saved->control;
        if (attempt && (attempt->jobID != saved->choice.jobID || attempt->attemptID != old.attemptID ||
                        attempt->cullingRequestID != old.cullingRequestID || !isHeld(attempt->owner)))
            co_return std::nullopt;
        FileImportJobControl copy = old;
        if (!change(*row, saved->choice, copy))
            co_return std::nullopt;
        if (!stageMoveAllowed(old.stage, copy.stage) || !keepsAll(copy.settledItemIDs, old.settledItemIDs) ||
            !keepsAll(copy.forgottenItemIDs, old.forgottenItemIDs) || !copy.isConsistent(saved->choice, job->runId))
            co_return std::nullopt;
        copy.revision = QUuid::createUuid();
        auto saving = saveControl(copy, *row);
        const bool confirmed = co_await std::move(saving);
        if (!self || !confirmed || !isCurrent(*job))
            co_return std::nullopt;
        co_return copy;
    };
    auto running = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::updateAttemptControl(
    FileImportAttempt attempt, std::optional<QUuid> newAttemptID, QUuid revision, std::optional<QUuid> intakeItemID,
    std::function<void(FileImportJobControl&)> change)
{
    auto running = m_gate.withControlAccess(
        ControlQueue::forRow(attempt.runId), [=, this, change = std::move(change)] {
            return updateAttemptControlHeld(attempt, newAttemptID, revision, intakeItemID, change);
        });
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::updateFileImportControl(
    FileImportAttempt attempt, std::function<void(FileImportJobControl&)> change)
{
    const QUuid revision = m_revisions[attempt.attemptID];
    co_return co_await updateAttemptControl(std::move(attempt), std::nullopt, revision, std::nullopt, std::move(change));
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::currentFileImportControl(FileImportAttempt attempt)
{
    QPointer self(this);
    auto body = [this, self, attempt]() -> QCoro::Task<std::optional<FileImportJobControl>> {
        const bool bound = m_services.bindings && !m_services.bindings->isInvalidating() &&
                           m_services.bindings->baseline() == attempt.binding;
        if (!bound)
            co_return std::nullopt;
        auto reading = savedJob(attempt.runId);
        const std::optional<SavedJob> found = co_await std::move(reading);
        if (!self || !found || found->saved.legacy || found->saved.choice.jobID != attempt.jobID ||
            found->saved.choice.binding != attempt.binding || found->saved.control.attemptID != attempt.attemptID ||
            found->saved.control.cullingRequestID != attempt.cullingRequestID)
            co_return std::nullopt;
        co_return found->saved.control;
    };
    auto running = m_gate.withControlAccess(ControlQueue::forRow(attempt.runId), std::move(body));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::updateAttemptControlHeld(
    FileImportAttempt attempt, std::optional<QUuid> newAttemptID, QUuid revision, std::optional<QUuid> intakeItemID,
    std::function<void(FileImportJobControl&)> change)
{
    QPointer self(this);
    if (newAttemptID && (!isHeld(attempt.owner) || m_quitAccepted || !m_isLibraryBusy || m_isLibraryBusy(attempt.owner)))
        co_return std::nullopt;
    const auto bindingHolds = [&] {
        return m_services.bindings && !m_services.bindings->isInvalidating() &&
               m_services.bindings->baseline() == attempt.binding;
    };
    if (!bindingHolds())
        co_return std::nullopt;
    // The catalogue cannot be replaced between the read and the confirmed write.
    auto admitting = admitted(attempt.binding);
    const std::optional<std::shared_ptr<void>> admission = co_await std::move(admitting);
    if (!self || !admission || !bindingHolds())
        co_return std::nullopt;
    auto reading = savedJob(attempt.runId);
    const std::optional<SavedJob> found = co_await std::move(reading);
    if (!self || !found || found->saved.legacy || !bindingHolds())
        co_return std::nullopt;
    const FileImportJobChoice& choice = found->saved.choice;
    const FileImportJobControl& old = found->saved.control;
    // The control must still be this attempt's, at the revision the caller read.
    if (choice.jobID != attempt.jobID || choice.binding != attempt.binding || old.attemptID != attempt.attemptID ||
        old.cullingRequestID != attempt.cullingRequestID || old.revision != revision ||
        !attemptMayProceed(newAttemptID, attempt, old))
        co_return std::nullopt;
    FileImportJobControl next = old;
    if (change)
        change(next);
    // Failures a change counted in are counted on from the run's own failed count when that is
    // larger: the run may have logged failures the control never saw.
    if (const uint64_t before = old.settledFailureCount.value_or(0), after = next.settledFailureCount.value_or(0);
        after > before) {
        next.settledFailureCount = old.settledFailureCount;
        addSettledFailures(next, after - before, found->job.failedCount);
    }
    if (next.jobID != old.jobID || next.attemptID != old.attemptID || next.revision != old.revision ||
        next.cullingRequestID != old.cullingRequestID)
        co_return std::nullopt;
    if (intakeItemID) {
        const bool chosen = std::any_of(choice.picks.begin(), choice.picks.end(),
                                        [&](const FileImportPick& pick) { return pick.itemID == *intakeItemID; });
        if (!newAttemptID || !chosen || old.settledItemIDs.contains(*intakeItemID) ||
            old.forgottenItemIDs.contains(*intakeItemID))
            co_return std::nullopt;
        // The old stage's try ends here without counting against it.
        if (old.stage != FileImportStage::intake) {
            if (std::optional<FileImportTries> tries = old.tries(old.stage); tries && tries->evidence) {
                tries->finishTry(bestOf(*tries), false);
                next.setTries(*tries, old.stage);
            }
            next.cullingRequestID = QUuid::createUuid();
        } else if (const auto intake = old.triesByStage.find("intake");
                   intake != old.triesByStage.end() && intake->second.running) {
            FileImportTries tries = intake->second;
            tries.finishTry(bestOf(tries), false);
            next.triesByStage["intake"] = tries;
        }
        if (old.intakeItemID &&
            (old.settledItemIDs.contains(*old.intakeItemID) || old.forgottenItemIDs.contains(*old.intakeItemID))) {
            if (!next.intakeTriesByItem)
                next.intakeTriesByItem.emplace();
            next.intakeTriesByItem->erase(uuidRecordText(*old.intakeItemID));
        }
        next.intakeItemID = *intakeItemID;
        next.stage = FileImportStage::intake;
    } else if (!stageMoveAllowed(old.stage, next.stage)) {
        co_return std::nullopt;
    }
    if (newAttemptID)
        next.attemptID = *newAttemptID;
    if (!keepsAll(next.settledItemIDs, old.settledItemIDs) || !keepsAll(next.forgottenItemIDs, old.forgottenItemIDs) ||
        !next.isConsistent(choice, attempt.runId))
        co_return std::nullopt;
    next.revision = QUuid::createUuid();
    const std::optional<std::string> text = encodedJobRecordJSON(next);
    if (!text)
        co_return std::nullopt;
    auto writing = m_services.catalogue.setCarryOnControl(attempt.runId, *text);
    co_await std::move(writing);
    auto confirming = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(confirming);
    if (!self || !jobs.ok || !bindingHolds() || !attemptMayProceed(newAttemptID, attempt, old))
        co_return std::nullopt;
    const auto row = std::find_if(jobs.jobs.begin(), jobs.jobs.end(), [&](const coreapi::CarryOnJob& open) {
        return open.runId == attempt.runId && open.kind == "file_import";
    });
    if (row == jobs.jobs.end() || row->controlJson != *text)
        co_return std::nullopt;
    const std::optional<FileImportSavedControl> readBack = decodeSavedJob(*row);
    if (!readBack || readBack->legacy || readBack->choice != choice)
        co_return std::nullopt;
    m_revisions[next.attemptID] = next.revision;
    co_return next;
}

// The menu import ----------------------------------------------------------------------------

QCoro::Task<std::optional<FileImportAttempt>> UnfinishedJobs::beginFileImportAttempt(std::vector<FileImportPick> picks,
                                                                               FileImportReservation reservation)
{
    QPointer self(this);
    if (!isHeld(reservation) || (m_services.backupOrRestore && m_services.backupOrRestore()))
        co_return std::nullopt;
    if (!m_services.bindings || m_services.bindings->isInvalidating() || !m_services.bindings->baseline())
        co_return std::nullopt;
    const ScanCatalogueBindingValue baseline = *m_services.bindings->baseline();
    // The binding's admission is held until the end, so that the catalogue cannot be replaced
    // while the job is begun.
    std::optional<QUuid> admission;
    if (m_services.admitBinding) {
        auto admitting = m_services.admitBinding(baseline);
        admission = co_await std::move(admitting);
        if (!self)
            co_return std::nullopt;
        if (!admission)
            co_return std::nullopt;
    }
    const auto release = [this, admission] {
        if (admission && m_services.releaseBinding)
            m_services.releaseBinding(*admission);
    };
    if (!isHeld(reservation) || m_quitAccepted) {
        release();
        co_return std::nullopt;
    }
    // A begin while the same picks' new job is being saved takes that job's records and run.
    std::optional<FileImportJobChoice> choice;
    std::optional<FileImportJobControl> control;
    bool reused = false;
    if (m_intakeRequest) {
        const auto* beginning = std::get_if<IntakeBeginning>(&*m_intakeRequest);
        if (!beginning || beginning->choice.picks != picks || beginning->choice.binding != baseline) {
            release();
            co_return std::nullopt;
        }
        choice = beginning->choice;
        control = beginning->control;
        reused = true;
    } else {
        choice = FileImportJobChoice{.jobID = reservation.proposedJobID.value_or(QUuid::createUuid()),
                                     .binding = baseline,
                                     .picks = picks};
        if (!choice->isWellFormed()) {
            release();
            co_return std::nullopt;
        }
        control = FileImportJobControl::fresh(choice->jobID);
    }
    const std::optional<std::string> choiceText = encodedJobRecordJSON(*choice);
    const std::optional<std::string> controlText = encodedJobRecordJSON(*control);
    if (!choiceText || !controlText) {
        release();
        co_return std::nullopt;
    }
    m_intakeRequest = IntakeBeginning{.choice = *choice, .control = *control};
    std::optional<int64_t> runId;
    if (!reused) {
        auto beginning = beginFileImportRun(reservation, baseline, *choiceText, *controlText);
        runId = co_await std::move(beginning);
        if (!self)
            co_return std::nullopt;
    }
    std::optional<coreapi::CarryOnJob> found;
    bool read = true;
    try {
        auto reading = readBackJob(choice->jobID);
        found = co_await std::move(reading);
    } catch (const LookupError&) {
        read = false;
    }
    if (!self)
        co_return std::nullopt;
    release();
    const bool accepted = read && found && isHeld(reservation) && !m_quitAccepted && m_services.bindings &&
                          !m_services.bindings->isInvalidating() && m_services.bindings->baseline() == baseline &&
                          (!runId || found->runId == *runId) && found->choiceJson == *choiceText &&
                          found->controlJson == *controlText;
    if (!accepted) {
        // Bookmarks stored for picks that no open job uses go.
        scheduleImportBookmarkPrune();
        co_return std::nullopt;
    }
    m_revisions[control->attemptID] = control->revision;
    co_return FileImportAttempt{.runId = found->runId, .jobID = choice->jobID, .attemptID = control->attemptID,
                                .binding = baseline, .owner = reservation,
                                .cullingRequestID = control->cullingRequestID};
}

QCoro::Task<std::optional<int64_t>> UnfinishedJobs::beginFileImportRun(FileImportReservation reservation,
                                                                        ScanCatalogueBindingValue binding,
                                                                        std::string choiceText, std::string controlText)
{
    QPointer self(this);
    if (!isHeld(reservation) || m_quitAccepted || !m_services.bindings || m_services.bindings->isInvalidating() ||
        m_services.bindings->baseline() != binding)
        co_return std::nullopt;
    // A quit accepted meanwhile does not end this wait: the acceptance after it refuses the job.
    if (m_services.waitForNewJobAdmission) {
        auto admitting = m_services.waitForNewJobAdmission();
        co_await std::move(admitting);
        if (!self)
            co_return std::nullopt;
    }
    auto beginning = m_services.catalogue.beginCarryOnJob("file_import", choiceText, controlText);
    const std::optional<int64_t> runId = co_await std::move(beginning);
    if (self && runId)
        emit operationLogDidChange();
    co_return runId;
}

QCoro::Task<UnfinishedJobs::MenuBegin> UnfinishedJobs::beginFromMenu(std::vector<FileImportPick> picks,
                                                                     FileImportReservation reservation)
{
    QPointer self(this);
    auto starting = beginFileImportAttempt(picks, reservation);
    std::optional<FileImportAttempt> attempt = co_await std::move(starting);
    if (!self)
        co_return MenuRefusal::anotherImport;
    if (attempt) {
        m_attemptRunIDs.insert(attempt->runId);
        co_return *attempt;
    }
    if (!isHeld(reservation) || m_quitAccepted)
        co_return m_quitAccepted ? MenuRefusal::quitting : MenuRefusal::anotherImport;
    if (!m_intakeRequest || !std::holds_alternative<IntakeBeginning>(*m_intakeRequest)) {
        const bool busy = (m_services.backupOrRestore && m_services.backupOrRestore()) ||
                          (m_services.bindings && m_services.bindings->isInvalidating());
        co_return busy ? MenuRefusal::backupOrRestore : MenuRefusal::libraryUnavailable;
    }
    // The new job's save may have reached the catalogue all the same: it is looked for by its id.
    using std::chrono::milliseconds;
    const QUuid jobID = std::get<IntakeBeginning>(*m_intakeRequest).choice.jobID;
    for (const milliseconds wait : {milliseconds(500), milliseconds(1000), milliseconds(2000)}) {
        bool read = true;
        std::optional<coreapi::CarryOnJob> found;
        try {
            auto reading = readBackJob(jobID);
            found = co_await std::move(reading);
        } catch (const LookupError&) {
            read = false;
        }
        if (!self)
            co_return MenuRefusal::uncertain;
        if (read && !found)
            co_return MenuRefusal::notSaved;
        if (read) {
            auto again = beginFileImportAttempt(picks, reservation);
            attempt = co_await std::move(again);
            if (!self)
                co_return MenuRefusal::uncertain;
            if (attempt) {
                m_attemptRunIDs.insert(attempt->runId);
                co_return *attempt;
            }
            if (!isHeld(reservation) || m_quitAccepted)
                break;
        }
        auto pausing = pause(wait);
        co_await std::move(pausing);
        if (!self)
            co_return MenuRefusal::uncertain;
    }
    scanLog().error("File Import could not confirm that its new job was saved. It will be looked for again and "
                    "carries on by itself if it was.");
    m_requestedJobIDs.insert(jobID);
    scheduleReadRetry();
    co_return MenuRefusal::uncertain;
}

QCoro::Task<UnfinishedJobs::MenuImportOutcome> UnfinishedJobs::beginMenuImport(std::vector<Selection> selections,
                                                                               FileImportReservation reservation)
{
    QPointer self(this);
    MenuImportOutcome outcome;
    std::vector<FileImportPick> picks;
    std::set<std::string> handled;
    for (const Selection& selection : selections) {
        if (!selection.second) {
            outcome.notCaptured.push_back(selection.first);
            continue;
        }
        const FileImportPick& pick = *selection.second;
        if (!handled.insert(pick.path).second)
            continue;
        // A chosen item that a carried-on job waits for goes back to that job.
        const std::optional<std::pair<std::shared_ptr<FileImportCarryOn>, QUuid>> carried = carriedOnItem(pick);
        if (!carried) {
            picks.push_back(pick);
            continue;
        }
        const std::shared_ptr<FileImportCarryOn> waiting = carried->first;
        const QUuid itemID = carried->second;
        const State before = waiting->item(itemID)->state;
        if (before == State::editing) {
            outcome.notReselected.push_back(selection.first);
            continue;
        }
        // The item takes the new pick where its state allows; where it does not (a held or
        // failed item that knows its place, a file chosen inside a missing folder), the choice
        // asks for one more try of the pick it has.
        auto rechecking = recheckItem(waiting->runId, itemID, pick);
        const bool taken = co_await std::move(rechecking);
        if (!self)
            co_return outcome;
        // A taken pick may have given the item a new id (a job begun in the version 1 form).
        QUuid now = itemID;
        if (taken)
            for (const FileImportCarryOn::Item& moved : waiting->items)
                if (moved.pick && moved.pick->itemID == pick.itemID)
                    now = moved.id;
        if (!taken && before != State::checking && before != State::ready && before != State::reading &&
            before != State::deferred) {
            auto retrying = tryAgain(waiting->runId, itemID);
            co_await std::move(retrying);
            if (!self)
                co_return outcome;
        }
        FileImportCarryOn::Item* item = waiting->item(now);
        if (item && (item->state == State::checking || item->state == State::ready || item->state == State::reading ||
                     item->state == State::deferred))
            ++outcome.reselected;
        else
            outcome.notReselected.push_back(selection.first);
    }
    if (picks.empty()) {
        if (outcome.reselected == 0 && outcome.notReselected.empty())
            outcome.refusal = MenuRefusal::nothingCaptured;
        releaseLibrary(reservation);
        co_return outcome;
    }
    auto beginning = beginFromMenu(picks, reservation);
    const MenuBegin begun = co_await std::move(beginning);
    if (!self)
        co_return outcome;
    if (const auto* refusal = std::get_if<MenuRefusal>(&begun)) {
        outcome.refusal = *refusal;
        releaseLibrary(reservation);
        co_return outcome;
    }
    const std::optional<FileImportAttempt> attempt = std::get<FileImportAttempt>(begun);
    auto waiting = waitForLibrary(reservation);
    const bool free = co_await std::move(waiting);
    if (!self)
        co_return outcome;
    if (free && m_itemReader) {
        // The intake's try is marked running first, so that a crash during it is counted.
        const FileImportTries::Progress none{};
        auto marking = updateAttemptControl(*attempt, std::nullopt, m_revisions[attempt->attemptID], std::nullopt,
                                            [this, attempt, none](FileImportJobControl& control) {
                                                FileImportTries tries = FileImportTries::reconciled(
                                                    control.tries(FileImportStage::intake), attempt->runId, none);
                                                control.setTries(startedTry(tries, none, m_services.underDebugger()),
                                                                 FileImportStage::intake);
                                            });
        co_await std::move(marking);
        if (!self)
            co_return outcome;
        m_quitReceipt = QuitReceipt{.jobID = attempt->jobID, .attemptID = attempt->attemptID,
                                    .stage = FileImportStage::intake, .binding = attempt->binding};
        startHeartbeat(*attempt, FileImportStage::intake);
        std::vector<std::string> urls;
        for (const FileImportPick& pick : picks)
            urls.push_back(pick.path);
        auto reading = m_itemReader(urls, *attempt, {});
        ImportResult result = co_await std::move(reading);
        if (!self)
            co_return outcome;
        stopHeartbeat();
        if (result.admissionDeferred) {
            m_quitReceipt.reset();
            outcome.waitsForOtherWork = !m_quitAccepted;
        } else {
            // The receipt stays until the try's end is recorded (a quit meanwhile leaves it on disk).
            // The finished items are settled in up to four tries, the later ones 0.5, 1 and 2 s apart.
            using std::chrono::milliseconds;
            bool recorded = false;
            for (const milliseconds wait : {milliseconds(0), milliseconds(500), milliseconds(1000), milliseconds(2000)}) {
                if (wait.count() > 0) {
                    if (!isHeld(reservation))
                        break;
                    auto pausing = pause(wait);
                    co_await std::move(pausing);
                    if (!self)
                        co_return outcome;
                }
                auto recording = recordIntakeResult(*attempt, m_revisions[attempt->attemptID], result, picks);
                recorded = co_await std::move(recording);
                if (!self)
                    co_return outcome;
                if (recorded)
                    break;
            }
            m_quitReceipt.reset();
            if (!recorded)
                scanLog().error("File Import could not save which chosen items of job " + std::to_string(attempt->runId) +
                                " are finished. They wait for Try Again or the next opening.");
            if (result.imported > 0)
                emit catalogueDidChange();
            outcome.result = std::move(result);
        }
    } else {
        outcome.waitsForOtherWork = !m_quitAccepted;
    }
    // The job is read back so that what is left of it carries on by itself.
    bool readBack = false;
    try {
        auto looking = readBackJob(attempt->jobID);
        const std::optional<coreapi::CarryOnJob> row = co_await std::move(looking);
        const std::optional<FileImportSavedControl> saved = row ? decodeSavedJob(*row) : std::nullopt;
        readBack = row && row->runId == attempt->runId && saved && !saved->legacy;
    } catch (const LookupError&) {
        readBack = false;
    }
    if (!self)
        co_return outcome;
    if (!readBack)
        scanLog().error("File Import could not read back job " + std::to_string(attempt->runId) +
                        " after its pass. It will be read again and carries on by itself.");
    m_attemptRunIDs.erase(attempt->runId);
    m_releasedRunIDs.insert(attempt->runId);
    m_requestedJobIDs.insert(attempt->jobID);
    auto readingBack = readSavedJobs();
    co_await std::move(readingBack);
    if (!self)
        co_return outcome;
    scheduleImportBookmarkPrune();
    // The whole job read in this one pass: its run will say how many files the pass discovered.
    if (const std::shared_ptr<FileImportCarryOn> job = carryOn(attempt->runId); job && outcome.result) {
        if (job->allItemsDone())
            job->discoveredInOnePass = outcome.result->discovered;
        for (const FileImportPick& pick : picks)
            job->notePassSkips(*outcome.result, pick);
        if (job->allItemsDone()) {
            auto closing = closeIfFinished(job);
            co_await std::move(closing);
            if (!self)
                co_return outcome;
        }
    }
    releaseLibrary(reservation);
    co_return outcome;
}

QCoro::Task<bool> UnfinishedJobs::recordIntakeResult(FileImportAttempt attempt, QUuid revision, ImportResult result,
                                                     std::vector<FileImportPick> items)
{
    auto updating = updateAttemptControl(
        attempt, std::nullopt, revision, std::nullopt, [this, result, items](FileImportJobControl& control) {
            // A metadata failure that stops the import, or an accepted quit that may have cut the
            // pass short, leaves every item unfinished; the quit's try does not count.
            const bool stopped =
                m_quitAccepted || std::any_of(result.metadataFailures.begin(), result.metadataFailures.end(),
                                              [](const ImportMetadataFailure& f) { return f.failure.stopsImport; });
            const bool severalRoots = result.rootResults.size() > 1;
            for (const FileImportPick& pick : items) {
                const auto root = std::find_if(
                    result.rootResults.begin(), result.rootResults.end(), [&pick](const FileImportRootResult& r) {
                        return r.itemID && *r.itemID == pick.itemID && r.path == pick.path;
                    });
                if (stopped || root == result.rootResults.end() || control.forgottenItemIDs.contains(pick.itemID) ||
                    FileImportCarryOn::Item::verdict(result, *root, pick, unreadablePaths(result, pick),
                                                     severalRoots) != State::done)
                    continue;
                if (control.settledItemIDs.insert(pick.itemID).second)
                    addSettledFailures(control, settledFailures(result, *root, pick));
                if (control.intakeTriesByItem)
                    control.intakeTriesByItem->erase(uuidRecordText(pick.itemID));
                if (control.retryItemID == pick.itemID)
                    control.retryItemID.reset();
            }
            if (std::optional<FileImportTries> tries = control.tries(FileImportStage::intake); tries && tries->running) {
                FileImportTries::Progress progress = bestOf(*tries);
                progress.settledItems = std::max<uint64_t>(progress.settledItems, control.settledItemIDs.size());
                progress.committedInserts += result.imported;
                tries->finishTry(progress, !m_quitAccepted);
                control.setTries(*tries, FileImportStage::intake);
            }
        });
    const std::optional<FileImportJobControl> saved = co_await std::move(updating);
    co_return saved.has_value();
}

// Launch -------------------------------------------------------------------------------------

std::vector<UnfinishedJobs::QuitReceipt> UnfinishedJobs::takeQuitReceipts()
{
    std::vector<QuitReceipt> receipts;
    if (!m_services.preferences)
        return receipts;
    // Each is used by this launch only: a receipt left behind would excuse every later crash of
    // the same try.
    bool stored = false;
    for (const char* key : {kAcceptedQuitKey, kUnconfirmedHeartbeatKey}) {
        if (const std::optional<std::string> text = m_services.preferences->stringValue(key))
            if (const std::optional<QuitReceipt> receipt = QuitReceipt::decode(*text))
                receipts.push_back(*receipt);
        if (m_services.preferences->hasStoredValue(key)) {
            m_services.preferences->remove(key);
            stored = true;
        }
    }
    if (stored)
        m_services.preferences->synchronize();
    return receipts;
}

QCoro::Task<std::vector<std::shared_ptr<FileImportCarryOn>>> UnfinishedJobs::resumeAtLaunch(bool mayRun)
{
    QPointer self(this);
    if (m_launchResumeCalled) {
        // After the launch only a catalogue given a new identity is read again.
        if (!mayRun || m_quitAccepted || !bindingChangedSinceRead())
            co_return {};
        m_launchSettled = true;
        auto rereading = rereadSavedJobsForNewIdentity();
        co_return co_await std::move(rereading);
    }
    m_launchResumeCalled = true;
    m_launchSettled = mayRun && !m_quitAccepted;
    if (!m_launchSettled)
        co_return {};
    m_lastOpeningReceipts = takeQuitReceipts();
    m_status.clearDismissedLines();
    if (bindingChangedSinceRead()) {
        auto rereading = rereadSavedJobsForNewIdentity();
        co_return co_await std::move(rereading);
    }
    auto reading = readSavedJobs();
    co_await std::move(reading);
    if (!self)
        co_return {};
    co_return carryOnsToLookAt();
}

void UnfinishedJobs::catalogueBindingChanged()
{
    if (m_launchResumeCalled && !m_quitAccepted && bindingChangedSinceRead())
        resumeAtLaunch(true);
}

bool UnfinishedJobs::bindingChangedSinceRead() const
{
    const std::optional<ScanCatalogueBindingValue>& memo = m_handoff->jobBinding();
    return memo && m_services.bindings && !m_services.bindings->isInvalidating() && m_services.bindings->baseline() &&
           *m_services.bindings->baseline() != *memo;
}

std::vector<std::shared_ptr<FileImportCarryOn>> UnfinishedJobs::carryOnsToLookAt() const
{
    std::vector<std::shared_ptr<FileImportCarryOn>> answer;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
        if (job->needsProcessing || std::any_of(job->items.begin(), job->items.end(), [](const FileImportCarryOn::Item& item) {
                return item.state == State::ready;
            }))
            answer.push_back(job);
    return answer;
}

QCoro::Task<std::vector<std::shared_ptr<FileImportCarryOn>>> UnfinishedJobs::rereadSavedJobsForNewIdentity()
{
    const std::optional<ScanCatalogueBindingValue> from = m_handoff->jobBinding();
    const std::optional<ScanCatalogueBindingValue> to = m_services.bindings ? m_services.bindings->baseline() : std::nullopt;
    if (!from || !to)
        co_return {};
    // Late probe answers of the dropped imports find them no longer current and are ignored.
    std::vector<std::shared_ptr<FileImportCarryOn>> kept;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (job->binding == *to) {
            kept.push_back(job);
            continue;
        }
        for (FileImportCarryOn::Item& item : job->items) {
            item.ticket = m_nextTicket++;
            item.heldReconnectRetry.reset();
            m_readyScopes.erase({job->runId, item.id});
        }
    }
    m_carryOns = std::move(kept);
    std::erase_if(m_carryOnsByRun, [&to](const auto& entry) { return entry.second->binding != *to; });
    m_unconfirmedRunIDs.clear();
    // The hand-off record of the old identity is the new identity's, unless it has its own.
    if (platform::Preferences* preferences = m_services.preferences) {
        const std::string oldKey = FileImportThumbnailHandoff::thumbnailVerificationKey(*from);
        const std::string newKey = FileImportThumbnailHandoff::thumbnailVerificationKey(*to);
        if (preferences->hasStoredValue(oldKey)) {
            if (!preferences->hasStoredValue(newKey))
                preferences->set(newKey, *preferences->value(oldKey));
            preferences->remove(oldKey);
            preferences->synchronize();
        }
    }
    m_handoff->thumbnailHandoffID().reset();
    m_handoff->setThumbnailHandoffInFlight(false);
    m_handoff->resetBinding();
    m_savedJobsRead = false;
    scanLog().notice("File Import read its saved jobs again because the library was given a new identity by an "
                     "additive restore.");
    QPointer self(this);
    auto reading = readSavedJobs();
    co_await std::move(reading);
    if (!self)
        co_return {};
    refreshWaitingLines();
    co_return carryOnsToLookAt();
}

bool UnfinishedJobs::takeOverOwedPasses(const std::vector<std::shared_ptr<FileImportCarryOn>>& carried)
{
    if (!m_launchSettled || m_quitAccepted)
        return false;
    if (std::any_of(carried.begin(), carried.end(), [this](const auto& job) { return !isCurrent(*job); }))
        return false;
    m_carryOnAllowed = true;
    m_followUpRequested = true;
    FileImportThumbnailHandoff& handoff = *m_handoff;
    if (!handoff.followUpIntent())
        handoff.followUpIntent() = followUpIntentFromPreferences();
    const FileImportThumbnailHandoff::OwedFollowUps owed =
        FileImportThumbnailHandoff::readOwedFollowUps(m_services.preferences);
    if (!m_savedJobsRead) {
        if (!handoff.thumbnailVerificationOwed())
            return false;
        if (!handoff.owedFollowUps())
            handoff.owedFollowUps() = owed;
        scheduleResume();
        return true;
    }
    bool takeOver = true;
    if (handoff.thumbnailVerificationOwed()) {
        runPassNow();
    } else {
        takeOver = anyNeedsProcessing() && (owed.thumbnails || owed.culling);
        if (!runPassNow() && !takeOver)
            return false;
    }
    if (!handoff.owedFollowUps())
        handoff.owedFollowUps() = owed;
    if (takeOver)
        scheduleResume();
    return true;
}

void UnfinishedJobs::allowCarryOn()
{
    if (!m_launchSettled || m_quitAccepted)
        return;
    m_carryOnAllowed = true;
    wakeDeferredItems();
    runPassNow();
}

bool UnfinishedJobs::runPassNow()
{
    const uint64_t before = m_passSteps;
    // The pass runs until its first wait, by which time a step it starts has begun.
    runPass();
    return m_passSteps != before;
}

FileImportTries::Progress UnfinishedJobs::progressMeasure(const coreapi::CarryOnJob& job,
                                                          const FileImportJobChoice& choice,
                                                          const FileImportJobControl& control)
{
    if (control.stage != FileImportStage::intake) {
        const std::optional<FileImportTries> tries = control.tries(control.stage);
        return tries ? bestOf(*tries) : FileImportTries::Progress{};
    }
    // The pick an item stands for now: the one chosen again for it, else the chosen one.
    const auto isDirectory = [&](const QUuid& id) -> std::optional<bool> {
        if (control.reselectedPicks)
            if (const auto again = control.reselectedPicks->find(id); again != control.reselectedPicks->end())
                return again->second.kind == FileImportPick::Kind::directory;
        const auto pick = std::find_if(choice.picks.begin(), choice.picks.end(),
                                       [&id](const FileImportPick& p) { return p.itemID == id; });
        if (pick == choice.picks.end())
            return std::nullopt;
        return pick->kind == FileImportPick::Kind::directory;
    };
    if (!control.intakeItemID) {
        uint64_t roots = 0;
        for (const FileImportPick& pick : choice.picks)
            if (control.settledItemIDs.contains(pick.itemID) && isDirectory(pick.itemID).value_or(false))
                ++roots;
        return {.settledItems = control.settledItemIDs.size(), .finishedRoots = roots,
                .committedInserts = job.succeededCount, .coveredThumbnails = 0};
    }
    const QUuid item = *control.intakeItemID;
    const std::optional<FileImportTries> tries = control.intakeTries(item);
    FileImportTries::Progress progress = tries ? bestOf(*tries) : FileImportTries::Progress{};
    if (tries && tries->running) {
        if (!tries->addedAtIntakeStart) {
            progress.committedInserts = std::max(progress.committedInserts, job.succeededCount);
        } else if (job.succeededCount >= *tries->addedAtIntakeStart) {
            const uint64_t atStart = tries->evidence ? tries->evidence->atStart.committedInserts : 0;
            const uint64_t added = job.succeededCount - *tries->addedAtIntakeStart;
            progress.committedInserts = added > UINT64_MAX - atStart ? UINT64_MAX : atStart + added;
        }
    }
    if (control.settledItemIDs.contains(item)) {
        progress.settledItems = std::max<uint64_t>(progress.settledItems, 1);
        if (isDirectory(item).value_or(false))
            progress.finishedRoots = std::max<uint64_t>(progress.finishedRoots, 1);
    }
    return progress;
}

QCoro::Task<void> UnfinishedJobs::readSavedJobs()
{
    ++m_openingGeneration;
    QPointer self(this);
    // One recovery retry at a time, each waiting twice as long as the last, up to a minute.
    if (!m_services.bindings || m_services.bindings->isInvalidating() || !m_services.bindings->baseline()) {
        scanLog().error("File Import could not identify the open catalog. Recovery is waiting.");
        scheduleReadRetry();
        co_return;
    }
    const ScanCatalogueBindingValue binding = *m_services.bindings->baseline();
    const bool adopting = !m_handoff->jobBinding();
    if (!m_handoff->verificationBindingMatches(binding)) {
        scanLog().error("File Import stopped reading saved jobs because the open catalog changed.");
        co_return;
    }
    if (adopting)
        m_handoff->setThumbnailVerificationOwed(m_handoff->handoffStarted());
    auto listing = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(listing);
    if (!self)
        co_return;
    if (!jobs.ok || m_services.bindings->isInvalidating() || m_services.bindings->baseline() != binding) {
        scanLog().error("File Import could not verify the open jobs in this catalog. Recovery is waiting.");
        scheduleReadRetry();
        co_return;
    }
    // The first full read of an opening reads every open job; later reads only those asked
    // for by their job id and those whose recovery could not be saved yet.
    const bool firstFullRead = m_launchSettled && !m_savedJobsRead;
    if (m_launchSettled)
        m_savedJobsRead = true;
    if (firstFullRead)
        scheduleImportBookmarkPrune();
    const std::set<QUuid> requestedJobIDs = std::exchange(m_requestedJobIDs, {});
    const auto requested = [&requestedJobIDs](const coreapi::CarryOnJob& job) {
        if (requestedJobIDs.empty())
            return false;
        const std::optional<FileImportSavedControl> decoded = decodeSavedJob(job);
        return decoded && !decoded->legacy && requestedJobIDs.contains(decoded->choice.jobID);
    };
    for (const coreapi::CarryOnJob& job : jobs.jobs) {
        if (job.kind != "file_import" || m_attemptRunIDs.contains(job.runId))
            continue;
        if (!firstFullRead && !m_unconfirmedRunIDs.contains(job.runId) && !requested(job))
            continue;
        if (const std::shared_ptr<FileImportCarryOn> known = carryOn(job.runId);
            known && isCurrent(*known) && !m_unconfirmedRunIDs.contains(job.runId))
            continue;
        const std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
        if (!saved) {
            scanLog().error("File Import: job " + std::to_string(job.runId) +
                            " has unreadable saved choices or control. Its row is still open.");
            m_status.setTransientNotice("A saved File Import could not be read. Its choices are still in the log.",
                                        false);
            continue;
        }
        if (saved->legacy) {
            if (const std::shared_ptr<FileImportCarryOn> made = legacyCarryOn(job, binding)) {
                m_carryOnsByRun[job.runId] = made;
                m_carryOns.erase(std::remove_if(m_carryOns.begin(), m_carryOns.end(),
                                                [&](const auto& other) { return other->runId == job.runId; }),
                                 m_carryOns.end());
                m_carryOns.push_back(made);
                if (!made->needsProcessing && made->allItemsDone()) {
                    auto closing = closeIfFinished(made);
                    co_await std::move(closing);
                    if (!self)
                        co_return;
                }
            }
            continue;
        }
        if (saved->choice.binding != binding)
            continue;
        const FileImportJobChoice& choice = saved->choice;
        FileImportJobControl control = saved->control;
        std::vector<FileImportCarryOn::Item> items;
        for (size_t i = 0; i < choice.picks.size(); ++i) {
            const FileImportPick& chosen = choice.picks[i];
            FileImportPick pick = chosen;
            if (control.reselectedPicks)
                if (const auto found = control.reselectedPicks->find(chosen.itemID);
                    found != control.reselectedPicks->end())
                    pick = found->second;
            const bool done =
                control.settledItemIDs.contains(chosen.itemID) || control.forgottenItemIDs.contains(chosen.itemID);
            items.push_back({.id = chosen.itemID, .pick = pick, .path = pick.path, .ordinal = int64_t(i),
                             .state = done ? State::done : State::checking});
        }
        // A job converted from the version 1 form has one item per chosen path: its pick where
        // one was recorded, else a pick-less item like those of a version 1 job.
        const std::optional<FileImportChoice> legacyChoice =
            control.legacySelection ? decodeLegacyChoice(job.choiceJson) : std::nullopt;
        if (legacyChoice) {
            const FileImportLegacySelection& selection = *control.legacySelection;
            std::vector<FileImportCarryOn::Item> byPath;
            for (size_t i = 0; i < legacyChoice->paths.size(); ++i) {
                const std::string& path = legacyChoice->paths[i];
                const auto picked = selection.picks.find(int64_t(i));
                const auto item = std::find_if(items.begin(), items.end(), [&](const FileImportCarryOn::Item& made) {
                    return picked != selection.picks.end() && made.id == picked->second.itemID;
                });
                if (item != items.end()) {
                    byPath.push_back(*item);
                    byPath.back().ordinal = int64_t(i);
                    continue;
                }
                const bool done =
                    selection.settledPaths.contains(path) || selection.forgottenIndices.contains(int64_t(i));
                byPath.push_back({.id = legacyItemID(binding, job.runId, int64_t(i), path), .path = path,
                                  .ordinal = int64_t(i), .state = done ? State::done : State::reselect});
            }
            items = std::move(byPath);
        }
        auto made = std::make_shared<FileImportCarryOn>(job, binding, std::move(items));
        if (legacyChoice)
            made->legacyCoverageCount = job.succeededCount;
        // At intake a job owes processing once its run added photos; a converted version 1 job
        // until its coverage reached the run's count.
        const bool coverageOwed = legacyChoice ? control.legacySelection->coveredThrough != job.succeededCount
                                               : made->needsProcessing;
        made->processingStage = control.stage;
        made->forgottenIDs = control.forgottenItemIDs;
        if (std::none_of(made->items.begin(), made->items.end(),
                         [&](const FileImportCarryOn::Item& item) { return item.id == choice.jobID; }))
            made->stageActionID = choice.jobID;
        m_carryOnsByRun[job.runId] = made;
        if (requestedJobIDs.contains(choice.jobID))
            m_releasedRunIDs.insert(job.runId);
        if (control.settledFailureCount && *control.settledFailureCount > job.failedCount) {
            auto confirming = confirmLoggedFailureCount(made);
            co_await std::move(confirming);
            if (!self)
                co_return;
        }

        // A try the last run left running is judged now: one that died soon after it started,
        // without progress and outside a debugger, counts against its stage or item; one that
        // was running when the user quit does not. The judgement is made again on the tries the
        // saved control holds when it is saved, so a count another writer stored since this read
        // is carried on rather than written over.
        if (const std::optional<FileImportTries> stored = control.tries(control.stage)) {
            const auto judge = [this, &choice](const coreapi::CarryOnJob& row, const FileImportJobControl& saved,
                                               const FileImportTries& tries) {
                const FileImportTries::Progress progress = progressMeasure(row, choice, saved);
                const QuitReceipt current{.jobID = choice.jobID, .attemptID = saved.attemptID, .stage = saved.stage,
                                          .binding = choice.binding};
                const bool quitDuringIt =
                    tries.running && std::find(m_lastOpeningReceipts.begin(), m_lastOpeningReceipts.end(),
                                                current) != m_lastOpeningReceipts.end();
                if (!quitDuringIt)
                    return FileImportTries::reconciled(tries, row.runId, progress);
                FileImportTries closed = tries;
                closed.finishTry(progress, false);
                return closed;
            };
            if (judge(job, control, *stored) != *stored) {
                std::optional<FileImportJobControl> unchanged;
                auto saving = changeControl(made, [judge, &unchanged](const coreapi::CarryOnJob& row,
                                                                      const FileImportJobChoice&, FileImportJobControl& c) {
                    const std::optional<FileImportTries> atSave = c.tries(c.stage);
                    const FileImportTries judged = atSave ? judge(row, c, *atSave) : FileImportTries{};
                    if (!atSave || judged == *atSave) {
                        unchanged = c;
                        return false;
                    }
                    c.setTries(judged, c.stage);
                    return true;
                });
                const std::optional<FileImportJobControl> savedControl = co_await std::move(saving);
                if (!self)
                    co_return;
                if (savedControl || unchanged) {
                    control = savedControl ? *savedControl : *unchanged;
                } else {
                    scanLog().error("File Import could not confirm recovery for job " + std::to_string(job.runId) +
                                    ". Its row is still open.");
                    // Kept under its run, outside the carried-on list, for its waiting line.
                    m_unconfirmedRunIDs.insert(job.runId);
                    scheduleReadRetry();
                    continue;
                }
            }
        }
        for (FileImportCarryOn::Item& item : made->items)
            if (item.state == State::checking)
                if (const std::optional<FileImportTries> tries = control.intakeTries(item.id);
                    tries && tries->triesWithoutProgress >= kHeldAfterTries)
                    item.state = State::held;
        if (control.stage != FileImportStage::intake) {
            const std::optional<FileImportTries> tries = control.tries(control.stage);
            made->needsProcessing = !tries || tries->triesWithoutProgress < kHeldAfterTries;
            if (!made->needsProcessing) {
                made->heldProcessingStage = control.stage;
                made->processingItemID = made->namedItem();
            }
        } else {
            // Photos already added owe their thumbnails; a job that added none may close at its intake.
            made->needsProcessing = legacyChoice ? coverageOwed : job.succeededCount != 0;
        }
        if (carryOn(job.runId) != made)
            continue;
        m_unconfirmedRunIDs.erase(job.runId);
        m_carryOns.erase(std::remove_if(m_carryOns.begin(), m_carryOns.end(),
                                        [&](const auto& other) { return other->runId == job.runId; }),
                         m_carryOns.end());
        m_carryOns.push_back(made);
        for (FileImportCarryOn::Item& item : made->items) {
            if (item.state == State::checking)
                startItemCheck(made, item);
            else if (item.state == State::held)
                scheduleHeldItemRetry(made, item);
        }
        // A job that imported nothing and has nothing left to read closes (the menu import closes its own).
        if (made->allItemsDone() && !made->needsProcessing && !requestedJobIDs.contains(choice.jobID)) {
            auto closing = closeIfFinished(made);
            co_await std::move(closing);
            if (!self)
                co_return;
        }
    }
    std::set<int64_t> stillOpen;
    for (const coreapi::CarryOnJob& job : jobs.jobs)
        if (m_unconfirmedRunIDs.contains(job.runId))
            stillOpen.insert(job.runId);
    m_unconfirmedRunIDs = std::move(stillOpen);
    if (m_unconfirmedRunIDs.empty())
        m_readRetrySeconds = 1;
    if (firstFullRead) {
        auto waiting = waitForFirstChecks();
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    refreshWaitingLines();
    scheduleResume();
}

void UnfinishedJobs::scheduleReadRetry()
{
    // One recovery retry at a time, each waiting twice as long as the last, up to a minute.
    if (m_readRetryPending || m_quitAccepted)
        return;
    m_readRetryPending = true;
    const std::chrono::seconds wait{m_readRetrySeconds};
    m_readRetrySeconds = std::min(m_readRetrySeconds * 2, 60);
    retryReadAfter(wait);
}

QCoro::Task<void> UnfinishedJobs::retryReadAfter(std::chrono::seconds wait)
{
    QPointer self(this);
    auto pausing = pause(wait);
    co_await std::move(pausing);
    if (!self)
        co_return;
    m_readRetryPending = false;
    if (m_quitAccepted)
        co_return;
    auto reading = readSavedJobs();
    co_await std::move(reading);
    if (self)
        scheduleResume();
}

QCoro::Task<void> UnfinishedJobs::waitForFirstChecks()
{
    // The pass starts from known answers: up to 5 seconds for the first item to be found, or
    // for every check to answer, unless a job has processing to do anyway.
    const auto anyItem = [this](State state) {
        for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
            for (const FileImportCarryOn::Item& item : job->items)
                if (item.state == state && isCurrent(*job))
                    return true;
        return false;
    };
    if (std::any_of(m_carryOns.begin(), m_carryOns.end(), [](const auto& job) { return job->needsProcessing; }))
        co_return;
    QPointer self(this);
    const auto deadline = platform::BootClock::now() + m_services.firstCheckWait;
    while (self && anyItem(State::checking) && !anyItem(State::ready) && platform::BootClock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// Item checks --------------------------------------------------------------------------------

void UnfinishedJobs::startItemCheck(std::shared_ptr<FileImportCarryOn> job, FileImportCarryOn::Item& item)
{
    if (m_quitAccepted)
        return;
    m_readyScopes.erase({job->runId, item.id});
    // Without its volume's and its own identity a pick cannot be told from whatever lies at its
    // path now: it is chosen again, never probed.
    if (!item.pick || item.pick->volumeIdentity.value_or("").empty() || item.pick->itemIdentity.value_or("").empty()) {
        item.state = State::reselect;
        item.userCheck = false;
        return;
    }
    item.state = State::checking;
    item.ticket = m_nextTicket++;
    if (item.userCheck)
        startUserCheckDeadline(job, item.id, item.ticket);
    // One probe of an item at a time: a check asked while one runs waits for it and then looks
    // again, so checks of a drive that does not answer do not pile up in its lane.
    const std::pair<int64_t, QUuid> key{job->runId, item.id};
    if (const auto running = m_probesInFlight.find(key); running != m_probesInFlight.end()) {
        running->second = true;
        return;
    }
    m_probesInFlight[key] = false;
    checkItem(std::move(job), item.id, item.ticket, *item.pick);
}

QCoro::Task<void> UnfinishedJobs::checkItem(std::shared_ptr<FileImportCarryOn> job, QUuid itemID, uint64_t ticket,
                                           FileImportPick pick)
{
    QPointer self(this);
    const std::pair<int64_t, QUuid> key{job->runId, itemID};
    const FileImportProbes::Lane lane = FileImportProbes::lane(pick);
    const auto cancellation = std::make_shared<FileImportProbes::Cancellation>();
    m_probeCalls[key] = cancellation;
    auto probing = FileImportProbes::run(pick, nullptr, probeOptions(FileImportProbes::kWait, cancellation));
    const FileImportProbeAnswer answer = co_await std::move(probing);
    if (!self)
        co_return;
    if (const auto call = m_probeCalls.find(key); call != m_probeCalls.end() && call->second == cancellation)
        m_probeCalls.erase(call);
    if (cancellation->isCancelled())
        co_return;  // withdrawn: whoever withdrew it has settled the item
    const auto running = m_probesInFlight.find(key);
    const bool again = running != m_probesInFlight.end() && running->second;
    if (running != m_probesInFlight.end())
        m_probesInFlight.erase(running);
    FileImportCarryOn::Item* checked = job->item(itemID);
    if (checked)
        endReacquisition(*checked);
    if (!isCurrent(*job))
        co_return;
    if (!checked || checked->state != State::checking || !checked->pick)
        co_return;
    if (again) {
        // Asked again while this probe ran: its answer may be older than the question.
        m_probesInFlight[key] = false;
        checkItem(job, itemID, checked->ticket, *checked->pick);
        co_return;
    }
    if (checked->ticket != ticket)
        co_return;
    checked->userCheck = false;
    checked->pickLetGo = false;
    switch (answer.result) {
    case FileImportProbeResult::ready:
        checked->state = State::ready;
        // A lane keeps only so many items open; the pass opens this one again when its lane
        // has room.
        if (laneHasRoom(lane))
            m_readyScopes[key] = answer.scope;
        else
            checked->pickLetGo = true;
        if (const std::optional<std::string> root = checked->effectiveVolumeRoot())
            if (const auto retry = m_missingRootRetries.find(*root); retry != m_missingRootRetries.end())
                retry->second.waits = 0;
        break;
    case FileImportProbeResult::unavailable:
        checked->state = State::missing;
        noteMissingItem(*checked);
        break;
    case FileImportProbeResult::needsReselection:
        checked->state = State::reselect;
        break;
    }
    refreshWaitingLines();
    scheduleResume();
}

void UnfinishedJobs::withdrawProbe(int64_t runId, QUuid itemID)
{
    const std::pair<int64_t, QUuid> key{runId, itemID};
    const auto call = m_probeCalls.find(key);
    if (call == m_probeCalls.end())
        return;
    const std::shared_ptr<FileImportProbes::Cancellation> cancellation = call->second;
    m_probeCalls.erase(call);
    m_probesInFlight.erase(key);
    cancellation->cancel();
}

FileImportProbes::RunOptions UnfinishedJobs::probeOptions(std::chrono::milliseconds wait,
                                                          std::shared_ptr<FileImportProbes::Cancellation> cancellation)
{
    FileImportProbeBody body;
    if (m_services.probe)
        body = [probe = m_services.probe](const FileImportPick& pick, const std::shared_ptr<FileImportScopedPick>&) {
            return probe(pick);
        };
    return {.isCancelled = [self = QPointer(this)] { return !self; },
            .cancellation = std::move(cancellation),
            .body = std::move(body),
            .wait = wait,
            .scheduler = m_services.probeScheduler};
}

void UnfinishedJobs::endReacquisition(FileImportCarryOn::Item& item)
{
    if (!item.reacquiring)
        return;
    item.reacquiring = false;
    if (item.pick)
        m_reacquisitionByRoot.erase(FileImportProbeRoot::forPick(*item.pick));
}

QCoro::Task<std::vector<std::shared_ptr<FileImportScopedPick>>> UnfinishedJobs::reopenUngrantedPicks(
    std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    // A root is one folder however it is written: a trailing "/" is ignored.
    std::set<std::string> granted;
    for (std::string root : m_grantedFolders ? m_grantedFolders() : std::set<std::string>{}) {
        if (root.size() > 1 && root.ends_with('/'))
            root.pop_back();
        granted.insert(std::move(root));
    }
    // Every probe starts at once; the lanes decide how many run. The opened items come in the
    // order their probes answered.
    const auto opened = std::make_shared<std::vector<std::shared_ptr<FileImportScopedPick>>>();
    std::vector<QCoro::Task<void>> probes;
    for (const FileImportCarryOn::Item& item : job->items) {
        if (!item.pick)
            continue;
        const QString text = QString::fromUtf8(item.pick->path.data(), qsizetype(item.pick->path.size()));
        if (GrantRegistry::isCovered(text.toStdString(), granted))
            continue;
        probes.push_back([](QCoro::Task<FileImportProbeAnswer> probing,
                            std::shared_ptr<std::vector<std::shared_ptr<FileImportScopedPick>>> into)
                             -> QCoro::Task<void> {
            const FileImportProbeAnswer answer = co_await std::move(probing);
            if (answer.result == FileImportProbeResult::ready && answer.scope)
                into->push_back(answer.scope);
        }(FileImportProbes::run(*item.pick, nullptr, probeOptions(m_services.userCheckDeadline)), opened));
    }
    for (QCoro::Task<void>& probe : probes)
        co_await std::move(probe);
    if (!self)
        co_return {};
    co_return *opened;
}

void UnfinishedJobs::startUserCheckDeadline(std::shared_ptr<FileImportCarryOn> job, QUuid itemID, uint64_t ticket)
{
    afterOnBootClock(this, m_services.userCheckDeadline, [this, job, itemID, ticket] {
        FileImportCarryOn::Item* item = job->item(itemID);
        if (!isCurrent(*job) || !item || item->ticket != ticket || item->state != State::checking || !item->userCheck)
            return;
        // The probe's answer, if it still comes, carries an old ticket and is ignored; one
        // still waiting in its lane leaves it.
        withdrawProbe(job->runId, itemID);
        endReacquisition(*item);
        item->ticket = m_nextTicket++;
        item->userCheck = false;
        item->state = State::missing;
        scanLog().notice("File Import: the check of a chosen place did not answer within " +
                         std::to_string(kUserCheckSeconds.count()) + " seconds. It waits for its drive or Try Again.");
        noteMissingItem(*item);
        refreshWaitingLines();
        scheduleResume();
    });
}

void UnfinishedJobs::volumesChanged()
{
    ++m_volumeChanges;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        watchProcessingRoots(job);
        for (FileImportCarryOn::Item& item : job->items)
            if (item.state == State::missing || item.state == State::unverified || item.state == State::reselect)
                startItemCheck(job, item);
    }
    refreshWaitingLines();
}

QCoro::Task<void> UnfinishedJobs::pause(std::chrono::milliseconds wait)
{
    if (m_services.pause) {
        auto pausing = m_services.pause(wait);
        co_await std::move(pausing);
        co_return;
    }
    auto sleeping = sleepOnBootClock(wait);
    co_await std::move(sleeping);
}

std::optional<uint64_t> UnfinishedJobs::reconnectStamp(const FileImportCarryOn::Item& item) const
{
    return reconnectStampOf(item, m_accessStamps);
}

std::optional<uint64_t> UnfinishedJobs::reconnectStampOf(const FileImportCarryOn::Item& item,
                                                         const std::map<std::string, uint64_t>& stamps)
{
    if (!item.pick)
        return std::nullopt;
    // A pick on a removable volume (as recorded, or by its path) takes that volume's stamp alone.
    // Any other recorded root is the mount of the boot volume or of another fixed disk, while
    // access returns folder by folder there: those picks take the newest grant above them.
    if (const std::optional<std::string> volume = item.effectiveVolumeRoot()) {
        const auto found = stamps.find(*volume);
        return found == stamps.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<uint64_t> newest;
    for (const auto& [root, stamp] : stamps)
        if (belongsToRoot(item, root) && (!newest || stamp > *newest))
            newest = stamp;
    return newest;
}

void UnfinishedJobs::scheduleHeldItemRetry(const std::shared_ptr<FileImportCarryOn>& job, FileImportCarryOn::Item& item)
{
    if (m_quitAccepted || !isCurrent(*job) || item.heldReconnectRetry || !item.pick || item.state != State::held)
        return;
    const std::optional<uint64_t> stamp = reconnectStamp(item);
    if (!stamp || stamp == item.lastReconnect)
        return;
    const uint64_t token = m_nextTicket++;
    item.heldReconnectRetry = token;
    retryHeldItemOnReconnect(job, item.id, *item.pick, token);
}

QCoro::Task<void> UnfinishedJobs::retryHeldItemOnReconnect(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                                           FileImportPick pick, uint64_t token)
{
    QPointer self(this);
    // The item while this retry is still its own (Forget and a new identity end it).
    const auto ours = [&]() -> FileImportCarryOn::Item* {
        FileImportCarryOn::Item* item = self ? job->item(itemID) : nullptr;
        return item && item->heldReconnectRetry == token ? item : nullptr;
    };
    std::chrono::seconds wait{1};
    while (true) {
        FileImportCarryOn::Item* item = ours();
        // Try Again that saved records the grant it answered: then the place has not moved since.
        if (!item || m_quitAccepted || !isCurrent(*job) || item->pick != pick || item->state != State::held ||
            reconnectStamp(*item) == item->lastReconnect)
            break;
        auto retrying = tryAgain(job->runId, itemID);
        co_await std::move(retrying);
        item = ours();
        if (!item || item->state != State::held)
            break;
        auto pausing = pause(wait);
        co_await std::move(pausing);
        wait = std::min(wait * 2, std::chrono::seconds(60));
    }
    if (FileImportCarryOn::Item* item = ours()) {
        item->heldReconnectRetry.reset();
        if (item->state == State::held && item->pick != pick)
            scheduleHeldItemRetry(job, *item);
    }
}

void UnfinishedJobs::noteMissingItem(const FileImportCarryOn::Item& item)
{
    const std::optional<std::string> root = item.effectiveVolumeRoot();
    if (!root || m_quitAccepted)
        return;
    MissingRootRetry& retry = m_missingRootRetries[*root];
    if (retry.pending || retry.waits > 5)
        return;
    const std::chrono::seconds after{std::min<int64_t>(int64_t(5) << retry.waits, 60)};
    retry.pending = true;
    ++retry.waits;
    recheckMissingItems(*root, after);
}

QCoro::Task<void> UnfinishedJobs::recheckMissingItems(std::string root, std::chrono::seconds after)
{
    QPointer self(this);
    auto pausing = pause(after);
    co_await std::move(pausing);
    if (!self)
        co_return;
    m_missingRootRetries[root].pending = false;
    // Reading the mount table does not touch the drives.
    if (m_quitAccepted || reconnectStamps({root}).at(root) == 0)
        co_return;
    const std::vector<std::shared_ptr<FileImportCarryOn>> jobs = m_carryOns;
    for (const std::shared_ptr<FileImportCarryOn>& job : jobs) {
        if (!isCurrent(*job))
            continue;
        for (FileImportCarryOn::Item& item : job->items)
            if (item.state == State::missing && item.effectiveVolumeRoot() == root)
                startItemCheck(job, item);
    }
    refreshWaitingLines();
}

void UnfinishedJobs::noteAccessReturned(std::string root, uint64_t stamp)
{
    const auto known = m_accessStamps.find(root);
    if (known != m_accessStamps.end() && known->second >= stamp)
        return;  // this grant was handled
    m_accessStamps[root] = stamp;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (FileImportCarryOn::Item& item : job->items) {
            if (!item.pick || item.lastReconnect == stamp || !belongsToRoot(item, root))
                continue;
            switch (item.state) {
            case State::missing:
            case State::unverified:
            case State::reselect:
            case State::checking:  // a check running now looks once more when it ends
                item.lastReconnect = stamp;
                startItemCheck(job, item);
                break;
            case State::reading:
                item.checkAgain = true;
                break;
            case State::held:
                // An item held after failed reads is tried again now that its place is back.
                scheduleHeldItemRetry(job, item);
                break;
            default:
                break;
            }
        }
    }
    refreshWaitingLines();
}

void UnfinishedJobs::refreshWaitingLines()
{
    std::vector<FileImportWaitingItem> lines;
    const bool checkStopped = m_handoff->thumbnailCheckStopped();
    const std::string stopToken = uuidRecordText(m_handoff->thumbnailCheckStopToken());
    bool stopReported = false;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (FileImportWaitingItem& line : job->waitingLines())
            lines.push_back(std::move(line));
        // A version 1 job whose thumbnails the stopped whole-library check still owes says so itself.
        const bool heldLater = job->heldProcessingStage && *job->heldProcessingStage != FileImportStage::intake &&
                               job->processingItemID;
        if (checkStopped && !heldLater && job->legacyCoverageCount && job->processingStage == FileImportStage::intake &&
            job->needsProcessing && !job->items.empty()) {
            stopReported = true;
            lines.push_back({.runID = job->runId,
                             .itemID = stopToken,
                             .path = job->items.front().path,
                             .message = "File Import is waiting to finish thumbnails for " +
                                        pathText(job->items.front().path) + ". Choose Try Again to continue.",
                             .canTryAgain = true,
                             .needsPerson = true});
        }
    }
    for (const int64_t runId : m_unconfirmedRunIDs)  // ascending
        if (const std::shared_ptr<FileImportCarryOn> job = carryOn(runId); job && isCurrent(*job) && !job->items.empty())
            lines.push_back({.runID = runId,
                             .itemID = uuidRecordText(job->items.front().id),
                             .path = job->items.front().path,
                             .message = "File Import is waiting to verify its saved progress for " +
                                        pathText(job->items.front().path) + "."});
    if (checkStopped && !stopReported)
        lines.push_back({.itemID = stopToken,
                         .message = "Ovelmere could not finish checking your library's thumbnails. Choose Try Again "
                                    "to continue.",
                         .canTryAgain = true,
                         .needsPerson = true});
    m_status.setWaitingItems(std::move(lines));
}

// The carry-on pass --------------------------------------------------------------------------

void UnfinishedJobs::scheduleResume()
{
    if (m_resumeScheduled)
        return;
    m_resumeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_resumeScheduled = false;
        m_handoff->resumeRan();
        refreshWaitingLines();
        runPass();
    });
}

void UnfinishedJobs::waitForOtherWork()
{
    if (m_otherWorkWait)
        return;
    m_otherWorkWait = true;
    QTimer::singleShot(std::chrono::seconds(1), this, [this] {
        m_otherWorkWait = false;
        scheduleResume();
    });
}

void UnfinishedJobs::endPassStep(const FileImportReservation& reservation)
{
    m_passRunning = false;
    m_status.setCarryingOnByItself(false, false);
    if (isHeld(reservation))
        releaseLibrary(reservation);
    else
        scheduleResume();
}

QCoro::Task<void> UnfinishedJobs::runPass()
{
    QPointer self(this);
    if (m_quitAccepted || m_passRunning || (!m_carryOnAllowed && m_releasedRunIDs.empty()))
        co_return;
    // Nothing carries on under a catalogue other than the one the jobs were read under.
    if (const std::optional<ScanCatalogueBindingValue>& memo = m_handoff->jobBinding();
        memo && (!m_services.bindings || m_services.bindings->isInvalidating() || m_services.bindings->baseline() != *memo))
        co_return;
    std::vector<std::shared_ptr<FileImportCarryOn>> candidates;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
        if (isCurrent(*job) && !m_attemptRunIDs.contains(job->runId) &&
            (runsByItself() || m_releasedRunIDs.contains(job->runId)))
            candidates.push_back(job);
    const bool libraryWorkOwed =
        m_carryOnAllowed && (m_handoff->owedFollowUps() || m_handoff->thumbnailVerificationOwed());
    if (candidates.empty() && !libraryWorkOwed)
        co_return;
    // Other library work comes first: look again in a second.
    const bool busy = m_reservation || !m_attemptRunIDs.empty() || (m_services.isScanning && m_services.isScanning()) ||
                      !m_isLibraryBusy || m_isLibraryBusy(std::nullopt);
    if (busy) {
        waitForOtherWork();
        co_return;
    }
    // Until the saved jobs are read, the owed follow-ups that need no verified job go ahead.
    if (m_carryOnAllowed && !m_savedJobsRead && m_handoff->thumbnailVerificationOwed())
        if (const std::optional<FileImportThumbnailHandoff::OwedFollowUps> owed = m_handoff->owedFollowUps())
            m_handoff->runOwedFollowUps(*owed, true);
    // A recorded hand-off that no thumbnail build serves any more is abandoned and tried again.
    if (runsByItself() && m_handoff->thumbnailHandoffID() && !m_handoff->thumbnailHandoffInFlight() &&
        !(m_services.preferences && m_services.preferences->boolValue("thumbnailBuildInProgress"))) {
        m_handoff->thumbnailHandoffID().reset();
        m_handoff->scheduleThumbnailCheckRetry(false);
    }
    if (!m_itemReader) {
        auto stepping = runLibraryStep(std::move(candidates));
        co_await std::move(stepping);
        co_return;
    }
    // An item that comes back after its job moved past its intake is read too: the read takes
    // the job back to its intake.
    for (const std::shared_ptr<FileImportCarryOn>& job : candidates) {
        for (FileImportCarryOn::Item& item : job->items) {
            if (item.state != State::ready)
                continue;
            const auto scope = m_readyScopes.find({job->runId, item.id});
            if (scope == m_readyScopes.end() || !scope->second) {
                if (!item.pickLetGo || !item.pick) {
                    // Nothing holds the item open: it waits for its volume or Try Again.
                    item.state = State::missing;
                    refreshWaitingLines();
                    continue;
                }
                // Its opened pick was let go for want of room in its lane: it is opened again
                // once the lane has room, one re-acquisition a drive.
                const FileImportProbeRoot root = FileImportProbeRoot::forPick(*item.pick);
                const FileImportProbes::Lane lane = FileImportProbes::lane(*item.pick);
                if (m_reacquisitionByRoot.contains(root) || !laneHasRoom(lane))
                    continue;
                startItemCheck(job, item);
                if (item.state == State::checking) {
                    item.reacquiring = true;
                    m_reacquisitionByRoot[root] = lane;
                }
                continue;
            }
            const std::optional<FileImportReservation> reservation = reserveLibrary();
            if (!reservation)
                co_return;
            std::shared_ptr<FileImportScopedPick> held = scope->second;
            m_readyScopes.erase(scope);
            // The grace counts from the last item read: one pending now starts again later.
            m_checkingGraceElapsed = false;
            m_checkingGracePending = false;
            ++m_checkingGraceGeneration;
            m_passRunning = true;
            ++m_passSteps;
            m_status.setCarryingOnByItself(true, true);
            auto reading = readItem(job, item.id, held);
            co_await std::move(reading);
            if (!self)
                co_return;
            m_passRunning = false;
            m_status.setCarryingOnByItself(false, false);
            releaseLibrary(*reservation);
            co_return;
        }
    }
    // A job at its culling hand-off waits while thumbnails are still owed.
    const bool thumbnailsOwed = runsByItself() && m_processingRunner && m_handoff->thumbnailsStillOwed();
    if (thumbnailsOwed)
        for (const std::shared_ptr<FileImportCarryOn>& job : candidates)
            if (job->needsProcessing && job->processingStage == FileImportStage::cullingHandoff) {
                m_handoff->waitForThumbnails();
                break;
            }
    // Checks that do not answer hold a job's intake for a grace only, counted from the last item read.
    if (m_processingRunner && !m_checkingGraceElapsed && !m_checkingGracePending)
        for (const std::shared_ptr<FileImportCarryOn>& job : candidates)
            if (job->needsProcessing && job->processingStage == FileImportStage::intake && !job->legacyCoverageCount &&
                hasItemIn(*job, {State::checking}) &&
                !hasItemIn(*job, {State::ready, State::reading, State::editing, State::deferred})) {
                startCheckingGrace();
                break;
            }
    for (const std::shared_ptr<FileImportCarryOn>& job : candidates) {
        // A version 1 job's intake is finished by the whole-library check, never by a turn.
        if (!job->needsProcessing || job->heldProcessingStage ||
            (job->processingStage == FileImportStage::intake && (job->legacyCoverageCount || intakeBlocked(*job))) ||
            (thumbnailsOwed && job->processingStage == FileImportStage::cullingHandoff))
            continue;
        const std::optional<FileImportReservation> reservation = reserveLibrary();
        if (!reservation)
            co_return;
        m_passRunning = true;
        ++m_passSteps;
        m_status.setCarryingOnByItself(true, false);
        auto turning = runProcessingTurn(job);
        co_await std::move(turning);
        if (!self)
            co_return;
        m_passRunning = false;
        m_status.setCarryingOnByItself(false, false);
        releaseLibrary(*reservation);
        co_return;
    }
    auto stepping = runLibraryStep(std::move(candidates));
    co_await std::move(stepping);
}

void UnfinishedJobs::startCheckingGrace()
{
    m_checkingGracePending = true;
    afterOnBootClock(this, m_services.checkingGrace, [this, generation = m_checkingGraceGeneration] {
        if (generation != m_checkingGraceGeneration)
            return;
        m_checkingGracePending = false;
        m_checkingGraceElapsed = true;
        scheduleResume();
    });
}

bool UnfinishedJobs::hasItemIn(const FileImportCarryOn& job, std::initializer_list<State> states)
{
    return std::any_of(job.items.begin(), job.items.end(), [states](const FileImportCarryOn::Item& item) {
        return std::find(states.begin(), states.end(), item.state) != states.end();
    });
}

bool UnfinishedJobs::intakeBlocked(const FileImportCarryOn& job) const
{
    // Items waiting for their drive, for a person or for Try Again do not hold the intake: their
    // photos are processed when they are read.
    return hasItemIn(job, {State::ready, State::reading, State::deferred, State::editing}) ||
           (!m_checkingGraceElapsed && hasItemIn(job, {State::checking}));
}

QCoro::Task<void> UnfinishedJobs::runLibraryStep(std::vector<std::shared_ptr<FileImportCarryOn>> candidates)
{
    if (!runsByItself())
        co_return;
    FileImportThumbnailHandoff& handoff = *m_handoff;
    const auto runOwed = [&handoff](bool stillSettling) {
        if (const std::optional<FileImportThumbnailHandoff::OwedFollowUps> owed = handoff.owedFollowUps())
            handoff.runOwedFollowUps(*owed, stillSettling);
    };
    if (handoff.thumbnailHandoffID()) {
        handoff.waitForThumbnails();
        runOwed(false);
        co_return;
    }
    std::vector<int64_t> legacy;
    for (const std::shared_ptr<FileImportCarryOn>& job : candidates)
        if (job->needsProcessing && job->processingStage == FileImportStage::intake && job->legacyCoverageCount)
            legacy.push_back(job->runId);
    // Checks still out get a grace before the whole-library check of version 1 jobs goes ahead
    // without them; every item read opens a new one.
    const bool checking = std::any_of(candidates.begin(), candidates.end(), [](const auto& job) {
        return std::any_of(job->items.begin(), job->items.end(),
                           [](const FileImportCarryOn::Item& item) { return item.state == State::checking; });
    });
    if (!legacy.empty() && m_itemReader && checking && !m_checkingGraceElapsed) {
        if (!m_checkingGracePending)
            startCheckingGrace();
        co_return;
    }
    const bool buildOwed = m_services.preferences && m_services.preferences->boolValue("thumbnailBuildInProgress");
    bool due = !legacy.empty();
    if (handoff.thumbnailVerificationOwed())
        due = true;
    else if (handoff.owedFollowUps() && handoff.owedFollowUps()->thumbnails)
        due = !legacy.empty() || buildOwed;
    if (!due) {
        runOwed(false);
        co_return;
    }
    if (handoff.thumbnailCheckRetryPending()) {
        runOwed(true);
        co_return;
    }
    const std::vector<int64_t>& waiting = handoff.thumbnailCheckWaitingRuns();
    if (handoff.thumbnailCheckStopped() && !legacy.empty() &&
        std::any_of(legacy.begin(), legacy.end(), [&waiting](int64_t runId) {
            return std::find(waiting.begin(), waiting.end(), runId) == waiting.end();
        })) {
        handoff.resetThumbnailCheckRetries();
        refreshWaitingLines();
    }
    if (handoff.thumbnailCheckStopped()) {
        runOwed(false);
        co_return;
    }
    // The build of the last hand-off still runs, or its settle does; either asks for the pass
    // again when it ends.
    if (handoff.thumbnailBuildInFlight() || handoff.thumbnailHandoffInFlight() || !m_followUps.loadWholeLibraryRecords)
        co_return;
    const std::optional<FileImportReservation> reservation = reserveLibrary();
    if (!reservation) {
        waitForOtherWork();
        co_return;
    }
    m_passRunning = true;
    ++m_passSteps;
    m_status.setCarryingOnByItself(true, true);
    // Every way out of the hand-off ends the step and hands the library back.
    auto handing = handoff.handOffThumbnails(*reservation, std::move(legacy));
    co_await std::move(handing);
}

QCoro::Task<std::optional<FileImportAttempt>> UnfinishedJobs::beginIntake(std::shared_ptr<FileImportCarryOn> job,
                                                                          std::optional<QUuid> itemID,
                                                                          std::optional<FileImportTries>* heldTries,
                                                                          bool* stageMoved)
{
    QPointer self(this);
    if (!m_reservation || m_quitAccepted)
        co_return std::nullopt;
    auto reading = savedJob(job->runId);
    const std::optional<SavedJob> found = co_await std::move(reading);
    if (!self || !found || found->saved.legacy || !m_reservation)
        co_return std::nullopt;
    const FileImportJobChoice& choice = found->saved.choice;
    const FileImportJobControl& control = found->saved.control;
    // A stage runs only while the saved job is at it; one that moved on is for the caller to follow.
    if (!itemID && control.stage != job->processingStage) {
        if (stageMoved)
            *stageMoved = true;
        co_return std::nullopt;
    }
    const FileImportAttempt current{.runId = job->runId, .jobID = choice.jobID, .attemptID = control.attemptID,
                                    .binding = choice.binding, .owner = *m_reservation,
                                    .cullingRequestID = control.cullingRequestID};
    const FileImportStage stage = itemID ? FileImportStage::intake : job->processingStage;
    // The try starts on top of the stored one; one that already failed twice holds instead.
    FileImportJobControl probe = control;
    if (itemID)
        probe.intakeItemID = *itemID;
    const FileImportTries::Progress progress = progressMeasure(found->job, choice, probe);
    const FileImportTries tries = FileImportTries::reconciled(probe.tries(stage), job->runId, progress);
    if (tries.triesWithoutProgress >= kHeldAfterTries) {
        *heldTries = tries;
        co_return std::nullopt;
    }
    const bool debugger = m_services.underDebugger();
    const FileImportStage jobStage = job->processingStage;
    // What the run had added when an item's try began: the try's own inserts are counted from it.
    const uint64_t addedAtStart = found->job.succeededCount;
    auto updating = updateAttemptControl(
        current, QUuid::createUuid(), control.revision, itemID,
        [itemID, tries, progress, debugger, stage, jobStage, addedAtStart](FileImportJobControl& c) {
            FileImportTries started = startedTry(tries, progress, debugger);
            if (itemID) {
                started.addedAtIntakeStart = addedAtStart;
                if (!c.intakeTriesByItem)
                    c.intakeTriesByItem.emplace();
                (*c.intakeTriesByItem)[uuidRecordText(*itemID)] = started;
            } else {
                c.stage = jobStage;
                c.setTries(started, stage);
            }
        });
    const std::optional<FileImportJobControl> saved = co_await std::move(updating);
    if (!self || !saved || !isHeld(current.owner) || m_quitAccepted)
        co_return std::nullopt;
    co_return FileImportAttempt{.runId = job->runId, .jobID = choice.jobID, .attemptID = saved->attemptID,
                                .binding = choice.binding, .owner = current.owner,
                                .cullingRequestID = saved->cullingRequestID};
}

FileImportCarryOn::State UnfinishedJobs::itemState(const std::optional<ImportResult>& result, QUuid itemID,
                                                   const FileImportPick& pick, const std::set<std::string>& unreadable)
{
    if (!result)
        return State::missing;
    if (!result->verificationFailures.empty())
        return State::unverified;
    if (result->rootResults.empty()) {
        if (!result->storageIssues.empty())
            return State::failed;
        return result->lookupIssues.count != 0 ? State::missing : State::done;
    }
    if (result->rootResults.size() > 1)
        return State::failed;
    const FileImportRootResult& root = result->rootResults.front();
    if (root.path != pick.path || root.itemID != itemID)
        return State::failed;
    return FileImportCarryOn::Item::verdict(*result, root, pick, unreadable, false);
}

std::set<std::string> UnfinishedJobs::unreadablePaths(const ImportResult& result, const FileImportPick& pick)
{
    std::set<std::string> paths;
    for (const std::string& path : result.unreadablePaths)
        if (pick.covers(path))
            paths.insert(path);
    for (const ImportMetadataFailure& failure : result.metadataFailures)
        if (!failure.failure.stopsImport && pick.covers(failure.path))
            paths.insert(failure.path);
    return paths;
}

void UnfinishedJobs::reportUnsavedLogDetails(const ImportResult& result)
{
    if (result.unsavedLogEvents.empty() && !result.scanLogCloseUnconfirmed)
        return;
    scanLog().error("File Import: " + std::to_string(result.unsavedLogEvents.size()) +
                    " import detail(s) could not be saved to Logging; the scanner wrote them to the system log.");
    if (result.scanLogCloseUnconfirmed)
        scanLog().error("File Import: Logging could not confirm that it recorded the end of this import.");
    m_status.setTransientNotice(
        "Logging could not save every detail of a File Import. The details were written to the system log.", false);
}

QCoro::Task<void> UnfinishedJobs::readItem(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                           std::shared_ptr<FileImportScopedPick> scope)
{
    QPointer self(this);
    FileImportCarryOn::Item* item = job->item(itemID);
    if (!item)
        co_return;
    item->state = State::reading;
    item->lastReconnect = reconnectStamp(*item);
    item->checkAgain = false;
    m_status.setPassInFlight(true, true);
    refreshWaitingLines();
    std::optional<FileImportTries> held;
    auto beginning = beginIntake(job, itemID, &held);
    const std::optional<FileImportAttempt> attempt = co_await std::move(beginning);
    if (!self)
        co_return;
    m_status.setPassInFlight(false, false);
    item = job->item(itemID);
    if (!item)
        co_return;
    if (!attempt || !attemptMayProceed(itemID, *attempt, {})) {
        item->state = held ? State::held : State::checking;
        if (!held)
            startItemCheck(job, *item);
        refreshWaitingLines();
        co_return;
    }
    m_status.setPassInFlight(true, true);
    // The read takes a job that had moved on back to its intake: what it adds is processed after
    // it, and whatever held its later stage is over.
    if (job->processingStage != FileImportStage::intake)
        job->liftProcessingHold();
    job->processingStage = FileImportStage::intake;
    job->heldProcessingStage.reset();
    job->processingItemID.reset();
    m_quitReceipt = QuitReceipt{.jobID = attempt->jobID, .attemptID = attempt->attemptID,
                                .stage = FileImportStage::intake, .binding = attempt->binding};
    startHeartbeat(*attempt, FileImportStage::intake);
    const std::string url = scope->url();
    const FileImportPick readPick = scope->pick();
    auto reading = m_itemReader({url}, *attempt, {scope});
    ImportResult result = co_await std::move(reading);
    scope.reset();
    if (!self)
        co_return;
    // The receipt stays until the try's end is recorded: a quit accepted meanwhile leaves it on
    // disk, so the next opening does not count a try that the quit cut short.
    stopHeartbeat();
    m_status.setPassInFlight(false, false);
    if (result.imported > 0)
        emit catalogueDidChange();
    reportUnsavedLogDetails(result);
    job->notePassSkips(result, readPick);
    // The pass names its root by the pick it read, which for an item chosen again is the new
    // pick rather than the item the job knows it by.
    const State verdict = itemState(result, readPick.itemID, readPick, unreadablePaths(result, readPick));
    // A pass paused before it reached every file settles nothing and counts no try against the item.
    const bool paused = result.pausedEarly && !result.admissionDeferred;
    const bool finishedReading = !result.admissionDeferred && !paused && verdict == State::done;
    const uint64_t failures = finishedReading && !result.rootResults.empty()
                                  ? settledFailures(result, result.rootResults.front(), readPick)
                                  : 0;
    std::optional<FileImportTries> after;
    bool firstSettled = false;  // nothing of the job was settled before this pass
    bool settled = false;
    // A read put off before it began, or one ended by an accepted quit, ends its try uncounted;
    // a quit also keeps the item from settling, as the pass may have stopped short.
    auto recording = updateAttemptControl(
        *attempt, std::nullopt, m_revisions[attempt->attemptID], std::nullopt,
        [this, itemID, finishedReading, paused, failures, &result, &after, &firstSettled, &settled](FileImportJobControl& c) {
            const std::string key = uuidRecordText(itemID);
            if (finishedReading && !m_quitAccepted) {
                settled = true;
                firstSettled = c.settledItemIDs.empty();
                if (c.settledItemIDs.insert(itemID).second)
                    addSettledFailures(c, failures);
                if (c.intakeTriesByItem)
                    c.intakeTriesByItem->erase(key);
                return;
            }
            if (std::optional<FileImportTries> tries = c.intakeTries(itemID)) {
                FileImportTries::Progress progress = bestOf(*tries);
                progress.committedInserts += result.imported;
                tries->finishTry(progress, !result.admissionDeferred && !paused && !m_quitAccepted);
                (*c.intakeTriesByItem)[key] = *tries;
                after = *tries;
            }
        });
    const std::optional<FileImportJobControl> saved = co_await std::move(recording);
    if (!self)
        co_return;
    m_quitReceipt.reset();
    if (!result.admissionDeferred) {
        if (!saved)
            scanLog().error("File Import could not record what job " + std::to_string(job->runId) +
                            " read. It will try again.");
        item = job->item(itemID);
        if (!item)
            co_return;
        if (saved && settled) {
            item->state = State::done;
            if (failures > 0) {
                auto confirming = confirmLoggedFailureCount(job);
                co_await std::move(confirming);
                if (!self)
                    co_return;
                item = job->item(itemID);
                if (!item)
                    co_return;
            }
            // What this pass imported owes thumbnails; a job that imported nothing may close at its intake.
            if (result.imported > 0 || result.savedAddedCount.value_or(0) > 0)
                job->needsProcessing = true;
            if (firstSettled && job->allItemsDone())
                job->discoveredInOnePass = result.discovered;
            if (job->allItemsDone() && !job->needsProcessing) {
                refreshWaitingLines();
                auto closing = closeIfFinished(job);
                co_await std::move(closing);
                if (!self)
                    co_return;
            }
        } else if (paused) {
            // What paused the pass stops the job's other items too until Try Again.
            item->state = State::failed;
            for (FileImportCarryOn::Item& other : job->items) {
                if (other.id == itemID || !other.pick || other.state == State::editing || other.state == State::done)
                    continue;
                withdrawProbe(job->runId, other.id);
                endReacquisition(other);
                other.ticket = m_nextTicket++;
                m_readyScopes.erase({job->runId, other.id});
                other.state = State::failed;
            }
        } else if (const bool gone = verdict == State::missing ||
                                     (!result.rootResults.empty() && result.rootResults[0].driveFoundGone);
                   gone || verdict == State::unverified) {
            item->state = gone ? State::missing : State::unverified;
            // Access that came back during the read is looked at now rather than at the next grant.
            if (item->checkAgain && !m_quitAccepted) {
                item->checkAgain = false;
                item->lastReconnect = reconnectStamp(*item);
                startItemCheck(job, *item);
            }
        } else {
            item->state = after && after->triesWithoutProgress >= kHeldAfterTries ? State::held : State::failed;
        }
    } else if ((item = job->item(itemID))) {
        item->state = State::deferred;
    }
    refreshWaitingLines();
}

QCoro::Task<void> UnfinishedJobs::runProcessingTurn(std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    m_carriedRunIDs.insert(job->runId);
    job->processingTurnInFlight = true;
    job->advanceRetry.reset();
    const auto finish = [&] {
        job->processingTurnInFlight = false;
        refreshWaitingLines();
    };
    if (job->processingStage == FileImportStage::intake && !m_quitAccepted &&
        (job->legacyCoverageCount || intakeBlocked(*job))) {
        // Items still to be read first; a version 1 job's intake closes through the library check.
        job->needsProcessing = true;
        finish();
        co_return;
    }
    if (job->processingStage == FileImportStage::intake) {
        // No item is still to be read now: the intake closes and its tries end. A run that added
        // nothing has no thumbnails to make and closes at its intake instead, once every item is in.
        bool nothingImported = false;
        auto closing = changeControl(job, [this, &nothingImported](const coreapi::CarryOnJob& row,
                                                                   const FileImportJobChoice&,
                                                                   FileImportJobControl& c) {
            if (m_quitAccepted || c.legacySelection)
                return false;
            if (row.succeededCount == 0) {
                nothingImported = true;
                return false;
            }
            if (auto intake = c.triesByStage.find("intake"); intake != c.triesByStage.end())
                intake->second.finishTry(bestOf(intake->second), false);
            if (c.intakeTriesByItem)
                for (auto& [key, tries] : *c.intakeTriesByItem)
                    tries.finishTry(bestOf(tries), false);
            c.stage = FileImportStage::thumbnail;
            return true;
        });
        const std::optional<FileImportJobControl> moved = co_await std::move(closing);
        if (!self)
            co_return;
        if (nothingImported) {
            job->needsProcessing = false;
            auto closingAtIntake = closeIfFinished(job);
            co_await std::move(closingAtIntake);
            if (!self)
                co_return;
            finish();
            co_return;
        }
        if (!moved && m_quitAccepted) {
            finish();
            co_return;
        }
        if (!moved) {
            scanLog().error("File Import could not record the thumbnail stage of job " + std::to_string(job->runId) +
                            ". It will try again.");
            scheduleAdvanceRetry(job);
            finish();
            co_return;
        }
        job->processingStage = FileImportStage::thumbnail;
        job->advanceRetrySeconds = 1;
    }
    while (!m_quitAccepted && isCurrent(*job)) {
        const FileImportStage stage = job->processingStage;
        std::optional<FileImportTries> held;
        bool stageMoved = false;
        auto beginning = beginIntake(job, std::nullopt, &held, &stageMoved);
        const std::optional<FileImportAttempt> attempt = co_await std::move(beginning);
        if (!self)
            co_return;
        if (!attempt) {
            if (held) {
                job->heldProcessingStage = stage;
                job->processingItemID = job->namedItem();
                job->needsProcessing = false;
            } else if (stageMoved) {
                // Another writer moved the saved job on: the job follows it.
                auto holding = holdProcessing(job, stage);
                co_await std::move(holding);
                if (!self)
                    co_return;
                if (job->processingStage != stage)
                    job->advanceRetrySeconds = 1;
            }
            break;
        }
        m_quitReceipt = QuitReceipt{.jobID = attempt->jobID, .attemptID = attempt->attemptID, .stage = stage,
                                    .binding = attempt->binding};
        startHeartbeat(*attempt, stage);
        bool finished = true;
        bool cullingHandedOver = false;
        // Only a step that failed counts against the stage: one paused, put off, waiting for a
        // drive or kept out by other work tried nothing, and two of those must not hold the job.
        bool countsWithoutProgress = false;
        const uint64_t generation = m_openingGeneration;
        const uint64_t volumeChanges = m_volumeChanges;
        // Nothing when the turn found the library busy and did not run the stage.
        std::optional<ProcessingResult> result;
        // The thumbnails are made from the items as they were chosen: those outside granted
        // folders are held open until the stage has run (one that is gone is not waited for).
        std::vector<std::shared_ptr<FileImportScopedPick>> reopened;
        if (stage == FileImportStage::thumbnail && m_processingRunner) {
            auto reopening = reopenUngrantedPicks(job);
            reopened = co_await std::move(reopening);
            if (!self)
                co_return;
        }
        FileImportJobControl step;
        step.stage = stage;
        if (m_processingRunner && ((m_isLibraryBusy && m_isLibraryBusy(attempt->owner)) ||
                                   !attemptMayProceed(std::nullopt, *attempt, step))) {
            finished = false;
        } else if (m_processingRunner) {
            if (stage == FileImportStage::thumbnail)
                m_thumbnailStageOwner = attempt->owner;
            auto running = m_processingRunner(stage, *attempt);
            result = co_await std::move(running);
            if (!self)
                co_return;
            m_thumbnailStageOwner.reset();
            finished = result->finished();
            countsWithoutProgress = result->kind == ProcessingResult::Kind::stationaryFailure;
            cullingHandedOver = finished && stage == FileImportStage::thumbnail;
        }
        reopened.clear();
        stopHeartbeat();
        std::optional<FileImportTries> after;
        // The try ends with what the stage reports it reached; one cut short by an accepted quit
        // never counts. The receipt stays until the end is recorded.
        auto recording = updateAttemptControl(
            *attempt, std::nullopt, m_revisions[attempt->attemptID], std::nullopt,
            [this, stage, finished, countsWithoutProgress, &result, &after](FileImportJobControl& c) {
                if (std::optional<FileImportTries> tries = c.tries(stage)) {
                    tries->finishTry(result ? result->progress : bestOf(*tries),
                                     countsWithoutProgress && !m_quitAccepted);
                    c.setTries(*tries, stage);
                    after = tries;
                }
                if (finished && stage == FileImportStage::thumbnail)
                    c.stage = FileImportStage::cullingHandoff;
            });
        const std::optional<FileImportJobControl> saved = co_await std::move(recording);
        if (!self)
            co_return;
        m_quitReceipt.reset();
        if (!saved) {
            // The try's end may or may not have been written: held until the saved job says more.
            job->unconfirmedStageTryID = attempt->attemptID;
            auto holding = holdProcessing(job, stage);
            co_await std::move(holding);
            if (!self)
                co_return;
            if (job->processingStage != stage)
                job->advanceRetrySeconds = 1;
            break;
        }
        job->forgottenIDs = saved->forgottenItemIDs;
        if (!finished && !(after && after->triesWithoutProgress >= kHeldAfterTries)) {
            const ProcessingResult::Kind kind = result ? result->kind : ProcessingResult::Kind::deferred;
            if (kind == ProcessingResult::Kind::paused ||
                (kind == ProcessingResult::Kind::deferred && !advanceRetryFits(generation, !result)) ||
                kind == ProcessingResult::Kind::waiting) {
                endTurnWaiting(job, stage, generation, result.value_or(ProcessingResult::of(kind)));
                // A drive mounted while the stage ran may be one it waits for: it looks again.
                if (job->waitsForProcessingReconnect && m_volumeChanges != volumeChanges) {
                    job->reconnectStamps.clear();
                    watchProcessingRoots(job);
                }
                break;
            }
        }
        if (!finished) {
            // A stage that failed waits for Try Again (or the next opening, which tries it once
            // more unless it has failed twice); one put off by other work is looked at again.
            if ((after && after->triesWithoutProgress >= kHeldAfterTries) || countsWithoutProgress) {
                job->heldProcessingStage = stage;
                job->processingItemID = job->namedItem();
                job->needsProcessing = false;
            } else {
                scheduleAdvanceRetry(job);
            }
            break;
        }
        job->advanceRetrySeconds = 1;
        if (stage == FileImportStage::thumbnail) {
            job->processingStage = FileImportStage::cullingHandoff;
            if (!cullingHandedOver)
                continue;
        }
        job->needsProcessing = false;
        auto closing = closeIfFinished(job);
        co_await std::move(closing);
        if (!self)
            co_return;
        break;
    }
    finish();
}

QCoro::Task<void> UnfinishedJobs::holdProcessing(std::shared_ptr<FileImportCarryOn> job, FileImportStage stage)
{
    if (!isCurrent(*job))
        co_return;
    job->heldProcessingStage = stage;
    job->processingItemID = job->namedItem();
    job->needsProcessing = false;
    QPointer self(this);
    auto listing = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult open = co_await std::move(listing);
    if (!self || !open.ok || !isCurrent(*job))
        co_return;
    // The same job is the same run with the very same choice text.
    const auto row = std::find_if(open.jobs.begin(), open.jobs.end(), [&job](const coreapi::CarryOnJob& candidate) {
        return candidate.runId == job->runId && candidate.choiceJson == job->choiceJSON;
    });
    if (row == open.jobs.end()) {
        dropCarryOn(job);
        co_return;
    }
    const std::optional<FileImportSavedControl> saved = decodeSavedJob(*row);
    if (!saved || saved->legacy || saved->control.stage == stage)
        co_return;
    // Another writer moved the job on: it follows the saved stage.
    const FileImportStage now = saved->control.stage;
    job->processingStage = now;
    job->unconfirmedStageTryID.reset();
    job->heldProcessingStage.reset();
    job->processingItemID.reset();
    const std::optional<FileImportTries> tries = saved->control.tries(now);
    if (now != FileImportStage::intake && tries && tries->triesWithoutProgress >= kHeldAfterTries) {
        job->heldProcessingStage = now;
        job->processingItemID = job->namedItem();
        co_return;
    }
    job->needsProcessing = now != FileImportStage::intake;
}

void UnfinishedJobs::dropCarryOn(const std::shared_ptr<FileImportCarryOn>& job)
{
    if (const auto registered = m_carryOnsByRun.find(job->runId);
        registered != m_carryOnsByRun.end() && registered->second == job) {
        m_carryOnsByRun.erase(registered);
        // Its items let go of what they hold open; their probes still waiting leave their lanes.
        for (FileImportCarryOn::Item& item : job->items) {
            m_readyScopes.erase({job->runId, item.id});
            withdrawProbe(job->runId, item.id);
            endReacquisition(item);
        }
    }
    m_carryOns.erase(std::remove(m_carryOns.begin(), m_carryOns.end(), job), m_carryOns.end());
    scheduleImportBookmarkPrune();
    refreshWaitingLines();
}

void UnfinishedJobs::scheduleAdvanceRetry(const std::shared_ptr<FileImportCarryOn>& job)
{
    if (job->advanceRetry)
        return;
    job->needsProcessing = false;
    const int wait = job->advanceRetrySeconds;
    job->advanceRetrySeconds = std::min(wait * 2, 60);
    const uint64_t token = m_nextTicket++;
    job->advanceRetry = token;
    runAdvanceRetry(std::chrono::seconds(wait), job, token);
}

QCoro::Task<void> UnfinishedJobs::runAdvanceRetry(std::chrono::seconds wait, std::shared_ptr<FileImportCarryOn> job,
                                                  uint64_t token)
{
    QPointer self(this);
    auto pausing = pause(wait);
    co_await std::move(pausing);
    if (!self || job->advanceRetry != token)
        co_return;  // a turn started meanwhile
    job->advanceRetry.reset();
    if (!isCurrent(*job) || m_quitAccepted)
        co_return;
    job->needsProcessing = true;
    scheduleResume();
}

bool UnfinishedJobs::advanceRetryFits(uint64_t generation, bool deferredBeforeRun) const
{
    return generation == m_openingGeneration && !m_quitAccepted && !deferredBeforeRun && m_isLibraryBusy &&
           !m_isLibraryBusy(m_reservation);
}

void UnfinishedJobs::endTurnWaiting(const std::shared_ptr<FileImportCarryOn>& job, FileImportStage stage,
                                    uint64_t generation, const ProcessingResult& result)
{
    job->heldProcessingStage = stage;
    job->processingItemID = job->namedItem();
    job->needsProcessing = false;
    switch (result.kind) {
    case ProcessingResult::Kind::paused:
        if (!m_quitAccepted)
            scanLog().notice("File Import job " + std::to_string(job->runId) +
                           ": its thumbnail work was paused. It waits for Try Again or the next opening.");
        job->processingPaused = true;
        return;
    case ProcessingResult::Kind::deferred:
        if (generation == m_openingGeneration || m_quitAccepted) {
            job->waitsForProcessingRelease = true;
            if (!m_quitAccepted)
                startReleaseWatch();
        } else {
            job->liftProcessingHold();  // the saved jobs were read again meanwhile
        }
        return;
    case ProcessingResult::Kind::waiting: {
        std::set<std::string> pickRoots;
        for (const FileImportCarryOn::Item& item : job->items)
            if (item.pick && !job->forgottenIDs.contains(item.id))
                pickRoots.insert(FileImportCarryOn::processingRoot(item));
        auto [roots, changed] = job->prunedProcessingRoots(result.roots);
        if (result.roots.empty() && pickRoots.size() == 1)
            roots = pickRoots;
        job->processingRoots = roots;
        if (roots.empty() && changed && !m_quitAccepted) {
            job->liftProcessingHold();  // only forgotten items needed those drives
            return;
        }
        job->processingNamedItems = result.items;
        const std::vector<const FileImportCarryOn::Item*> named = job->stageItems(job->forgottenIDs, result.items);
        if (!named.empty()) {
            const FileImportCarryOn::Item& first = *named.front();
            job->processingLabelPath = first.path;
            if (first.state == State::done)
                job->processingItemID = first.id;
            const size_t others = named.size() - 1;
            if (others == 0)
                job->processingLabelText.reset();
            else
                job->processingLabelText = pathText(first.path) + " and " + std::to_string(others) + " other chosen " +
                                           (others == 1 ? "item" : "items");
        }
        job->waitsForProcessingReconnect = true;
        job->reconnectStamps = reconnectStamps(job->processingRoots);
        return;
    }
    case ProcessingResult::Kind::verified:
    case ProcessingResult::Kind::stationaryFailure:
        return;
    }
}

void UnfinishedJobs::startReleaseWatch()
{
    if (m_releaseWatchPending)
        return;
    m_releaseWatchPending = true;
    QTimer::singleShot(std::chrono::seconds(1), this, [this] {
        m_releaseWatchPending = false;
        if (m_quitAccepted)
            return;
        if (m_isLibraryBusy && m_isLibraryBusy(std::nullopt)) {
            startReleaseWatch();
            return;
        }
        bool woke = false;
        for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
            if (job->waitsForProcessingRelease && isCurrent(*job)) {
                job->liftProcessingHold();
                woke = true;
            }
        if (woke) {
            refreshWaitingLines();
            scheduleResume();
        }
    });
}

std::map<std::string, uint64_t> UnfinishedJobs::reconnectStamps(const std::set<std::string>& roots) const
{
    std::map<std::string, uint64_t> stamps;
    for (const std::string& root : roots)
        stamps[root] = m_services.mountStamp ? m_services.mountStamp(root) : 0;
    return stamps;
}

void UnfinishedJobs::watchProcessingRoots(const std::shared_ptr<FileImportCarryOn>& job)
{
    if (!job->waitsForProcessingReconnect)
        return;
    std::map<std::string, uint64_t> now = reconnectStamps(job->processingRoots);
    if (now == job->reconnectStamps)
        return;
    job->liftProcessingHold();
    scheduleResume();
}

QCoro::Task<bool> UnfinishedJobs::confirmLoggedFailureCount(std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    auto body = [this, self, job]() -> QCoro::Task<bool> {
        auto reading = savedJob(job->runId);
        const std::optional<SavedJob> found = co_await std::move(reading);
        if (!self || !found || found->saved.legacy || found->job.choiceJson != job->choiceJSON ||
            !m_services.catalogue.updateRunCounts)
            co_return false;
        const std::optional<FileImportRunClose> counts = reconciledOpenRunCounts(found->job, found->saved);
        if (!counts)
            co_return true;
        auto updating = m_services.catalogue.updateRunCounts(found->job.runId, counts->total, counts->succeeded,
                                                             counts->skipped, counts->failed);
        const bool updated = co_await std::move(updating);
        if (self && updated)
            emit operationLogDidChange();
        co_return updated;
    };
    auto confirming = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    const bool confirmed = co_await std::move(confirming);
    if (self && !confirmed)
        scanLog().error("File Import could not confirm the logged failure count for job " + std::to_string(job->runId) +
                        ".");
    co_return confirmed;
}

QCoro::Task<void> UnfinishedJobs::closeIfFinished(std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    if (!job->allItemsDone())
        co_return;
    // A version 1 job closes once its coverage is recorded; a job that imported nothing at its
    // intake; any other at its culling hand-off.
    const bool legacy = job->legacyCoverageCount.has_value();
    const bool atIntake = !legacy && job->processingStage == FileImportStage::intake;
    if (legacy || atIntake ? job->needsProcessing : job->processingStage != FileImportStage::cullingHandoff) {
        // Its later stages are still owed and not held: the pass takes the job on.
        if (!legacy && !atIntake && !job->needsProcessing && !job->heldProcessingStage && isCurrent(*job)) {
            job->needsProcessing = true;
            scheduleResume();
        }
        co_return;
    }
    bool owesProcessing = false;
    bool notDue = false;  // the saved job is not ready to close yet: nothing to report
    auto body = [this, self, job, legacy, atIntake, &owesProcessing, &notDue]() -> QCoro::Task<bool> {
        auto reading = savedJob(job->runId);
        const std::optional<SavedJob> found = co_await std::move(reading);
        const FileImportStage expected = atIntake ? FileImportStage::intake : FileImportStage::cullingHandoff;
        if (!self || !found || found->job.choiceJson != job->choiceJSON || (found->saved.legacy && !legacy) ||
            (!legacy && found->saved.control.stage != expected) || !isCurrent(*job))
            co_return false;
        // What an earlier pass imported still owes its thumbnails and culling.
        if (atIntake && found->job.succeededCount > 0) {
            owesProcessing = true;
            co_return false;
        }
        const std::optional<FileImportRunClose> close =
            atIntake              ? emptyIntakeClose(found->job, found->saved, job->discoveredInOnePass)
            : !legacy             ? cullingHandoffClose(found->job, found->saved, job->discoveredInOnePass)
            : found->saved.legacy ? legacyIntakeClose(found->job)
                                  : legacySelectionIntakeClose(found->job, found->saved);
        if (!close) {
            notDue = true;
            co_return false;
        }
        auto closing = m_services.catalogue.closeRun(job->runId, close->outcome, close->total, close->succeeded,
                                                     close->skipped, close->failed, close->summary);
        const bool closedNow = co_await std::move(closing);
        if (!self)
            co_return false;
        // Whatever the answer, the run may have changed.
        emit operationLogDidChange();
        if (closedNow)
            co_return true;
        // A close the core did not confirm stands when the run is no longer open.
        auto listing = m_services.catalogue.openCarryOnJobs();
        const coreapi::CarryOnJobsResult open = co_await std::move(listing);
        co_return open.ok && std::none_of(open.jobs.begin(), open.jobs.end(), [&job](const coreapi::CarryOnJob& row) {
            return row.runId == job->runId;
        });
    };
    auto closing = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    const bool closed = co_await std::move(closing);
    if (!self)
        co_return;
    if (owesProcessing && isCurrent(*job)) {
        job->needsProcessing = true;
        scheduleResume();
        co_return;
    }
    if (atIntake && !closed)
        co_return;
    if (!closed && !legacy && !notDue && isCurrent(*job))
        scanLog().error("File Import could not close job " + std::to_string(job->runId) +
                        " after its photos were handed to Intelligent Culling. It closes at the next opening.");
    if (!closed || !isCurrent(*job))
        co_return;
    m_carryOnsByRun.erase(job->runId);
    m_carryOns.erase(std::remove(m_carryOns.begin(), m_carryOns.end(), job), m_carryOns.end());
    m_releasedRunIDs.erase(job->runId);
    scheduleImportBookmarkPrune();
    refreshWaitingLines();
    FileImportThumbnailHandoff::announceSkippedItems(job->runId, job->passSkips, {job->runId}, m_status);
    emit jobClosed(job->runId);
}

void UnfinishedJobs::scheduleImportBookmarkPrune()
{
    if (m_prunePending)
        return;
    m_prunePending = true;
    QTimer::singleShot(0, this, [this] { pruneImportBookmarks(); });
}

QCoro::Task<void> UnfinishedJobs::pruneImportBookmarks()
{
    QPointer self(this);
    if (!m_services.storedImportPickIDs || !m_services.removeImportPickBookmarks) {
        m_prunePending = false;
        co_return;
    }
    auto body = [this, self]() -> QCoro::Task<bool> {
        // Pending until the pass runs: schedules while an earlier pass holds the key make one pass.
        m_prunePending = false;
        std::set<QUuid> unused = m_services.storedImportPickIDs();
        if (unused.empty())
            co_return true;
        // Whenever a bookmark cannot be proved unused, every one is kept.
        const CatalogueBindingRegistry* bindings = m_services.bindings;
        if (!bindings || bindings->isInvalidating() || !bindings->baseline()) {
            scanLog().error("File Import kept its picker grants because it could not verify the open catalog.");
            co_return false;
        }
        const ScanCatalogueBindingValue binding = *bindings->baseline();
        std::optional<QUuid> admission;
        if (m_services.admitBinding) {
            auto admitting = m_services.admitBinding(binding);
            admission = co_await std::move(admitting);
            if (!self)
                co_return false;
            if (!admission) {
                scanLog().error("File Import kept its picker grants because it could not verify the open catalog.");
                co_return false;
            }
        }
        // The admission is held until the bookmarks were removed or kept.
        const std::shared_ptr<void> release(nullptr, [this, self, admission](void*) {
            if (self && admission && m_services.releaseBinding)
                m_services.releaseBinding(*admission);
        });
        auto reading = m_services.catalogue.openCarryOnJobs();
        const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
        if (!self)
            co_return false;
        if (!jobs.ok || bindings->isInvalidating() || bindings->baseline() != binding) {
            scanLog().error("File Import kept its picker grants because the open jobs could not be read.");
            co_return false;
        }
        for (const coreapi::CarryOnJob& job : jobs.jobs) {
            if (job.kind != "file_import")
                continue;
            const std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
            if (!saved) {
                scanLog().error("File Import kept its picker grants because job " + std::to_string(job.runId) +
                                " could not be read.");
                co_return false;
            }
            if (saved->legacy)
                continue;  // a version 1 job has no picks
            // Each pick not forgotten needs its bookmark, or its replacement's when it was chosen again.
            for (const FileImportPick& pick : saved->choice.picks) {
                if (saved->control.forgottenItemIDs.contains(pick.itemID))
                    continue;
                QUuid needed = pick.itemID;
                if (const auto& reselected = saved->control.reselectedPicks)
                    if (const auto found = reselected->find(pick.itemID); found != reselected->end())
                        needed = found->second.itemID;
                unused.erase(needed);
            }
        }
        if (!unused.empty())
            m_services.removeImportPickBookmarks(unused, [self] {
                if (self)
                    self->scheduleImportBookmarkPrune();
            });
        co_return true;
    };
    auto pruning = m_gate.withControlAccess(ControlQueue::forBookmarks(), std::move(body));
    co_await std::move(pruning);
}

// Try Again and Forget -----------------------------------------------------------------------

QCoro::Task<void> UnfinishedJobs::tryAgain(int64_t runID, QUuid itemID)
{
    QPointer self(this);
    if (m_quitAccepted)
        co_return;
    if (m_handoff->thumbnailCheckStopped() && itemID == m_handoff->thumbnailCheckStopToken()) {
        m_handoff->resetThumbnailCheckRetries();
        refreshWaitingLines();
        scheduleResume();
        co_return;
    }
    const std::shared_ptr<FileImportCarryOn> job = carryOn(runID);
    if (!job || !isCurrent(*job))
        co_return;
    if (job->heldProcessingStage && job->processingItemID == itemID) {
        const FileImportStage stage = *job->heldProcessingStage;
        const std::optional<QUuid> unconfirmed = job->unconfirmedStageTryID;
        bool alreadyRunning = false;
        auto retrying = changeControl(job, [stage, unconfirmed, &alreadyRunning](
                                               const coreapi::CarryOnJob& row, const FileImportJobChoice& choice,
                                               FileImportJobControl& c) {
            if (c.stage != stage)
                return false;
            const FileImportTries::Progress now = progressMeasure(row, choice, c);
            std::optional<FileImportTries> tries = c.tries(stage);
            if (!tries)
                tries = FileImportTries::reconciled(std::nullopt, row.runId, now);
            if (tries->running) {
                // Only the try this job could not confirm as ended is ended here; any other runs.
                if (unconfirmed != c.attemptID) {
                    alreadyRunning = true;
                    return false;
                }
                tries->finishTry(now, false);
            }
            tries->triesWithoutProgress = std::min<int64_t>(tries->triesWithoutProgress, 1);
            c.setTries(*tries, stage);
            return true;
        });
        const std::optional<FileImportJobControl> saved = co_await std::move(retrying);
        if (!self)
            co_return;
        if (!saved) {
            m_status.setTransientNotice(alreadyRunning
                                            ? "That step of the File Import is already running."
                                            : "File Import could not save that change just now. Please try again in a "
                                              "moment.",
                                        true);
            co_return;
        }
        job->unconfirmedStageTryID.reset();
        job->liftProcessingHold();
        refreshWaitingLines();
        scheduleResume();
        co_return;
    }
    FileImportCarryOn::Item* item = job->item(itemID);
    if (!item || !item->pick)
        co_return;
    switch (item->state) {
    case State::checking:
        item->userCheck = true;
        startItemCheck(job, *item);
        refreshWaitingLines();
        co_return;
    case State::ready:
    case State::reading:
    case State::editing:
    case State::done:
        co_return;
    default:
        break;
    }
    const State before = item->state;
    item->editingFrom = before;
    item->state = State::editing;
    item->userCheck = true;
    item->ticket = m_nextTicket++;
    refreshWaitingLines();
    // An item that is not stopped needs no write; one whose try is under way is not touched.
    bool notStopped = false;
    auto retrying = changeControl(job, [itemID, &notStopped](const coreapi::CarryOnJob&, const FileImportJobChoice&,
                                                             FileImportJobControl& c) {
        if (c.settledItemIDs.contains(itemID) || c.forgottenItemIDs.contains(itemID))
            return false;
        std::optional<FileImportTries> tries = c.intakeTries(itemID);
        if (!tries || tries->triesWithoutProgress < 2) {
            notStopped = true;
            return false;
        }
        if (tries->running)
            return false;
        tries->triesWithoutProgress = 1;
        if (!c.intakeTriesByItem)
            c.intakeTriesByItem.emplace();
        (*c.intakeTriesByItem)[uuidRecordText(itemID)] = *tries;
        return true;
    });
    const bool saved = (co_await std::move(retrying)).has_value() || notStopped;
    if (!self)
        co_return;
    item = job->item(itemID);
    if (!item)
        co_return;
    item->editingFrom.reset();
    if (saved && isCurrent(*job) && !m_quitAccepted) {
        item->lastReconnect = reconnectStamp(*item);
        item->checkAgain = false;
        if (const std::optional<std::string> root = item->effectiveVolumeRoot())
            if (const auto retry = m_missingRootRetries.find(*root); retry != m_missingRootRetries.end())
                retry->second.waits = 0;
        startItemCheck(job, *item);
    } else {
        item->state = before;
        item->userCheck = false;
        if (before == State::held)
            scheduleHeldItemRetry(job, *item);
    }
    refreshWaitingLines();
}

QCoro::Task<bool> UnfinishedJobs::forget(int64_t runID, QUuid itemID)
{
    QPointer self(this);
    std::shared_ptr<FileImportCarryOn> job = carryOn(runID);
    if (m_quitAccepted || !job || !isCurrent(*job))
        co_return false;
    if (FileImportCarryOn::Item* item = job->item(itemID); item && item->state == State::editing) {
        const auto deadline = platform::BootClock::now() + std::chrono::seconds(5);
        while (self && !m_quitAccepted && isCurrent(*job) && (item = job->item(itemID)) &&
               item->state == State::editing && platform::BootClock::now() < deadline)
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (!self || m_quitAccepted || !isCurrent(*job))
            co_return false;
        item = job->item(itemID);
        if (item && item->state == State::editing) {
            m_status.setTransientNotice("File Import is saving a change to that item. Choose Forget again in a moment.",
                                        true);
            co_return false;
        }
        if (item && item->state == State::done)
            co_return job->forgottenIDs.contains(itemID);
    }
    FileImportCarryOn::Item* item = job->item(itemID);
    if (item && item->state == State::reading) {
        m_status.setTransientNotice("File Import is reading that item now, so it was not forgotten.", true);
        co_return false;
    }
    if (job->processingItemID == itemID || !item || item->state == State::editing || item->state == State::done)
        co_return false;
    const State before = item->state;
    item->editingFrom = before;
    item->state = State::editing;
    item->ticket = m_nextTicket++;
    // A pick-less item stands for a path of a version 1 job: it is forgotten by its position
    // among the job's paths. In a job converted from that form, an item that is the selection's
    // at its position (both without a pick, or with equal picks) is too; any other by its id.
    const std::optional<FileImportPick> ownPick = item->pick;
    const int64_t position = item->ordinal;
    const std::string path = item->path;
    std::optional<bool> saved;
    if (!ownPick) {
        auto forgettingPath = forgetVersionOnePath(job, position, path);
        saved = co_await std::move(forgettingPath);
        if (!self)
            co_return false;
    }
    if (!saved) {
        // An item the saved job already has forgotten is not written again.
        bool alreadyForgotten = false;
        auto forgetting = changeControl(job, [itemID, ownPick, position, path, &alreadyForgotten](
                                                 const coreapi::CarryOnJob&, const FileImportJobChoice& choice,
                                                 FileImportJobControl& c) {
            const auto forgetByID = [&](const QUuid& id) {
                if (c.settledItemIDs.contains(id))
                    return false;
                if (c.forgottenItemIDs.contains(id)) {
                    alreadyForgotten = true;
                    return false;
                }
                c.forgottenItemIDs.insert(id);
                if (c.intakeTriesByItem)
                    c.intakeTriesByItem->erase(uuidRecordText(id));
                if (c.retryItemID == id)
                    c.retryItemID.reset();
                return true;
            };
            if (c.legacySelection) {
                FileImportLegacySelection& selection = *c.legacySelection;
                const auto recorded = selection.picks.find(position);
                const bool selections = recorded == selection.picks.end() ? !ownPick
                                                                          : ownPick && recorded->second == *ownPick;
                if (selections) {
                    if (selection.settledPaths.contains(path))
                        return false;
                    if (!selection.forgottenIndices.insert(position).second) {
                        alreadyForgotten = true;
                        return false;
                    }
                    // A recorded pick forgotten by its position reads back as a forgotten item,
                    // which the copy says too, so that it is checked as it will be read.
                    return recorded == selection.picks.end() || forgetByID(recorded->second.itemID);
                }
            }
            const bool chosen = std::any_of(choice.picks.begin(), choice.picks.end(),
                                            [&](const FileImportPick& pick) { return pick.itemID == itemID; });
            return chosen && forgetByID(itemID);
        });
        saved = (co_await std::move(forgetting)).has_value() || alreadyForgotten;
    }
    if (!self)
        co_return false;
    item = job->item(itemID);
    if (!item)
        co_return false;
    item->editingFrom.reset();
    if (*saved && isCurrent(*job)) {
        m_readyScopes.erase({job->runId, itemID});
        item->heldReconnectRetry.reset();
        item->state = State::done;
        job->forgottenIDs.insert(itemID);
        // A version 1 job owes only its coverage, which forgetting a path does not change.
        if (!job->legacyCoverageCount)
            job->needsProcessing = true;
        job->releaseForgottenProcessingRoots();
        scheduleImportBookmarkPrune();
        refreshWaitingLines();
        scheduleResume();
        auto closing = closeIfFinished(job);
        co_await std::move(closing);
        co_return true;
    }
    item->state = before;
    if (before == State::checking || before == State::missing || before == State::reselect ||
        before == State::unverified)
        startItemCheck(job, *item);
    else if (before == State::held)
        scheduleHeldItemRetry(job, *item);
    refreshWaitingLines();
    co_return false;
}

// Re-checking an item with a newly chosen pick ------------------------------------------------

namespace {

bool present(const std::optional<std::string>& bytes)
{
    return bytes && !bytes->empty();
}

// Whether an item in its present state may take a newly chosen pick.
bool mayTakeNewPick(const FileImportCarryOn::Item& item, const FileImportPick& chosen)
{
    switch (item.state) {
    case State::held:
        // A pick that knows its volume and itself is tried again, never replaced.
        return !item.pick || !present(item.pick->volumeIdentity) || !present(item.pick->itemIdentity);
    case State::checking:
    case State::missing:
        return chosen.matchesTarget(item.pick, true);
    case State::unverified:
    case State::reselect:
        return !item.pick || !present(item.pick->volumeIdentity) || chosen.matchesTarget(item.pick, false);
    default:
        return false;
    }
}

// What recording a newly chosen pick changes in a saved job: the id the job then knows the item
// by, and the control to save with the choice it must be valid for (none: the pick is recorded
// already).
struct Reselection {
    QUuid itemID{};
    std::optional<FileImportJobControl> control{};
    FileImportJobChoice choice{};
};

// A current job: the pick replaces the chosen one under the item's id.
std::optional<Reselection> reselectInJob(const FileImportSavedControl& saved, const QUuid& itemID,
                                         const FileImportPick& chosen)
{
    const FileImportJobControl& control = saved.control;
    const bool chosenBefore = std::any_of(saved.choice.picks.begin(), saved.choice.picks.end(),
                                          [&](const FileImportPick& pick) { return pick.itemID == itemID; });
    if (!chosenBefore || control.settledItemIDs.contains(itemID) || control.forgottenItemIDs.contains(itemID))
        return std::nullopt;
    if (control.reselectedPicks)
        if (const auto found = control.reselectedPicks->find(itemID);
            found != control.reselectedPicks->end() && found->second == chosen)
            return Reselection{.itemID = itemID};
    FileImportJobControl changed = control;
    if (!changed.reselectedPicks)
        changed.reselectedPicks.emplace();
    (*changed.reselectedPicks)[itemID] = chosen;
    if (!changed.intakeTriesByItem)
        changed.intakeTriesByItem.emplace();
    changed.intakeTriesByItem->erase(uuidRecordText(itemID));
    return Reselection{.itemID = itemID, .control = std::move(changed), .choice = saved.choice};
}

// A job converted from the version 1 form: the pick becomes the one of the item's path index.
std::optional<Reselection> reselectInConvertedJob(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                  const FileImportCarryOn::Item& item, const FileImportPick& chosen)
{
    const FileImportJobControl& control = saved.control;
    const FileImportLegacySelection& selection = *control.legacySelection;
    if (selection.forgottenIndices.contains(item.ordinal) || selection.settledPaths.contains(item.path))
        return std::nullopt;
    const std::optional<FileImportChoice> paths = decodeLegacyChoice(row.choiceJson);
    if (!paths)
        return std::nullopt;
    FileImportJobControl changed = control;
    if (const auto found = selection.picks.find(item.ordinal); found != selection.picks.end()) {
        const QUuid& replaced = found->second.itemID;
        if (control.settledItemIDs.contains(replaced) || control.forgottenItemIDs.contains(replaced))
            return std::nullopt;
        if (found->second == chosen)
            return Reselection{.itemID = replaced};
        if (!changed.intakeTriesByItem)
            changed.intakeTriesByItem.emplace();
        changed.intakeTriesByItem->erase(uuidRecordText(replaced));
        if (changed.intakeItemID == replaced)
            changed.intakeItemID.reset();
    }
    changed.legacySelection->picks[item.ordinal] = chosen;
    std::optional<FileImportJobChoice> choice =
        convertingLegacyChoice(paths->paths, changed.jobID, *changed.legacySelection);
    if (!choice)
        return std::nullopt;
    return Reselection{.itemID = chosen.itemID, .control = std::move(changed), .choice = std::move(*choice)};
}

// A job still in the version 1 form is converted: a new current control in intake whose legacy
// selection holds the pick at the item's path index; the version 1 choice stays as it is.
std::optional<Reselection> reselectInVersionOneJob(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                   const FileImportCarryOn& job, const FileImportCarryOn::Item& item,
                                                   const FileImportPick& chosen)
{
    const std::optional<FileImportChoice> paths = decodeLegacyChoice(row.choiceJson);
    const std::optional<FileImportControl> old = decodeLegacyControl(row.controlJson);
    if (!paths || !old)
        return std::nullopt;
    const std::set<int64_t> forgotten = old->forgottenIndices.value_or(std::set<int64_t>{});
    if (forgotten.contains(item.ordinal) || saved.settledPaths.contains(item.path))
        return std::nullopt;
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    control.legacySelection = FileImportLegacySelection{.binding = job.binding,
                                                        .picks = {{item.ordinal, chosen}},
                                                        .settledPaths = saved.settledPaths,
                                                        .forgottenIndices = forgotten,
                                                        .coveredThrough = old->coveredThrough};
    std::optional<FileImportJobChoice> choice =
        convertingLegacyChoice(paths->paths, control.jobID, *control.legacySelection);
    if (!choice)
        return std::nullopt;
    return Reselection{.itemID = chosen.itemID, .control = std::move(control), .choice = std::move(*choice)};
}

}  // namespace

QCoro::Task<bool> UnfinishedJobs::recheckItem(int64_t runID, QUuid itemID, FileImportPick newPick)
{
    QPointer self(this);
    if (m_quitAccepted)
        co_return false;
    const std::shared_ptr<FileImportCarryOn> job = carryOn(runID);
    if (!job || !isCurrent(*job))
        co_return false;
    FileImportCarryOn::Item* item = job->item(itemID);
    if (!item || !mayTakeNewPick(*item, newPick))
        co_return false;
    const State restore = item->state;
    // A check still out is stopped: its answer, if it comes, carries an old ticket.
    if (restore == State::checking)
        item->ticket = m_nextTicket++;
    item->editingFrom = restore == State::checking ? State::missing : restore;
    item->state = State::editing;
    refreshWaitingLines();

    auto probing = probeChosenPick(newPick);
    const FileImportProbeResult opened = co_await std::move(probing);
    if (!self || !(item = job->item(itemID)))
        co_return false;
    if (opened != FileImportProbeResult::ready || !isCurrent(*job) || m_quitAccepted) {
        endEditing(job, *item, restore);
        co_return false;
    }
    auto recording = m_gate.withControlAccess(ControlQueue::forRow(runID), [this, job, itemID, newPick] {
        return recordReselectedPick(job, itemID, newPick);
    });
    const std::optional<QUuid> recorded = co_await std::move(recording);
    if (!self || !(item = job->item(itemID)))
        co_return false;
    if (!recorded || !isCurrent(*job)) {
        endEditing(job, *item, restore);
        co_return false;
    }
    // The item moves to the new pick; a held item's retry of its old pick ends.
    m_readyScopes.erase({job->runId, itemID});
    item->heldReconnectRetry.reset();
    item->id = *recorded;
    item->pick = newPick;
    item->path = newPick.path;
    item->lastReconnect.reset();
    item->userCheck = false;
    startItemCheck(job, *item);
    endEditing(job, *item, restore);
    co_return true;
}

QCoro::Task<FileImportProbeResult> UnfinishedJobs::probeChosenPick(FileImportPick pick)
{
    // Only the answer's kind counts: the opened item is let go at once.
    auto probing = FileImportProbes::run(std::move(pick), nullptr, probeOptions(m_services.userCheckDeadline));
    const FileImportProbeAnswer answer = co_await std::move(probing);
    co_return answer.result;
}

void UnfinishedJobs::endEditing(const std::shared_ptr<FileImportCarryOn>& job, FileImportCarryOn::Item& item,
                                State restore)
{
    item.editingFrom.reset();
    if (item.state == State::editing) {
        item.state = restore;
        if (restore == State::checking) {
            startItemCheck(job, item);
        } else if (restore == State::held) {
            scheduleHeldItemRetry(job, item);
        } else if (item.pick) {
            // Access to its place returned while it was being edited: it looks again.
            const std::optional<uint64_t> stamp = reconnectStamp(item);
            if (stamp != item.lastReconnect) {
                item.lastReconnect = stamp;
                startItemCheck(job, item);
            }
        }
    }
    refreshWaitingLines();
    scheduleResume();
}

QCoro::Task<std::optional<QUuid>> UnfinishedJobs::recordReselectedPick(std::shared_ptr<FileImportCarryOn> job,
                                                                        QUuid itemID, FileImportPick newPick)
{
    QPointer self(this);
    auto reading = currentSavedJob(job);
    const std::optional<SavedJob> found = co_await std::move(reading);
    const FileImportCarryOn::Item* item = self ? job->item(itemID) : nullptr;
    if (!found || !item)
        co_return std::nullopt;
    const coreapi::CarryOnJob* row = &found->job;
    const FileImportSavedControl* saved = &found->saved;
    std::optional<Reselection> change;
    if (saved->legacy)
        change = reselectInVersionOneJob(*row, *saved, *job, *item, newPick);
    else if (saved->control.legacySelection)
        change = reselectInConvertedJob(*row, *saved, *item, newPick);
    else
        change = reselectInJob(*saved, itemID, newPick);
    if (!change)
        co_return std::nullopt;
    if (!change->control)
        co_return change->itemID;  // recorded already: nothing to write
    change->control->revision = QUuid::createUuid();
    if (m_quitAccepted || !change->control->isConsistent(change->choice, job->runId))
        co_return std::nullopt;
    auto saving = m_gate.withControlAccess(ControlQueue::forBookmarks(), [this, job, itemID, change, row = *row] {
        return saveReselection(job, itemID, *change->control, row);
    });
    const bool confirmed = co_await std::move(saving);
    if (!self)
        co_return std::nullopt;
    // The replaced pick's bookmark is no longer needed.
    scheduleImportBookmarkPrune();
    if (!confirmed)
        co_return std::nullopt;
    co_return change->itemID;
}

QCoro::Task<bool> UnfinishedJobs::saveReselection(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                                  FileImportJobControl control, coreapi::CarryOnJob row)
{
    const FileImportCarryOn::Item* item = job->item(itemID);
    if (m_quitAccepted || !isCurrent(*job) || !item || item->state != State::editing)
        co_return false;
    // The new pick's bookmark is still owned by the open panel (File > Import gives it up only
    // once `beginMenuImport` has ended), so no prune removes it before this save records it.
    auto saving = saveControl(control, row);
    co_return co_await std::move(saving);
}

// Quitting and the heartbeat -----------------------------------------------------------------

void UnfinishedJobs::acceptQuit()
{
    m_quitAccepted = true;
    stopHeartbeat();
    if (m_quitReceipt && m_services.preferences) {
        m_services.preferences->setString(kAcceptedQuitKey, m_quitReceipt->encoded());
        m_services.preferences->synchronize();
    }
}

void UnfinishedJobs::startHeartbeat(FileImportAttempt attempt, FileImportStage stage)
{
    stopHeartbeat();
    m_heartbeatReceiptWritten = false;
    m_heartbeatRemoveWhenConfirmed = false;
    connect(m_heartbeat.get(), &QTimer::timeout, this, [this, attempt, stage, generation = m_heartbeatGeneration] {
        if (!m_beatInFlight)
            beat(attempt, stage, generation);
    });
    m_heartbeat->start();
}

void UnfinishedJobs::stopHeartbeat()
{
    m_heartbeat->stop();
    m_heartbeat->disconnect();
    ++m_heartbeatGeneration;  // a beat still saving ends without a word
}

bool UnfinishedJobs::heartbeatMayBeat(const FileImportAttempt& attempt) const
{
    if (m_quitAccepted || !isHeld(attempt.owner))
        return false;
    if (!m_services.bindings || m_services.bindings->isInvalidating() || m_services.bindings->baseline() != attempt.binding)
        return false;
    // A menu import's attempt runs before its job is carried on.
    const std::shared_ptr<FileImportCarryOn> job = carryOn(attempt.runId);
    return !job || isCurrent(*job);
}

QCoro::Task<void> UnfinishedJobs::beat(FileImportAttempt attempt, FileImportStage stage, uint64_t generation)
{
    QPointer self(this);
    if (!heartbeatMayBeat(attempt)) {
        stopHeartbeat();
        co_return;
    }
    m_beatInFlight = true;
    const double now = jobRecordDateNow();
    auto beating = updateAttemptControl(attempt, std::nullopt, m_revisions[attempt.attemptID], std::nullopt,
                                        [stage, now](FileImportJobControl& c) {
                                            if (std::optional<FileImportTries> tries = c.tries(stage)) {
                                                tries->markAlive(now);
                                                c.setTries(*tries, stage);
                                            }
                                        });
    const bool confirmed = (co_await std::move(beating)).has_value();
    if (!self)
        co_return;
    m_beatInFlight = false;
    if (generation != m_heartbeatGeneration || !heartbeatMayBeat(attempt))
        co_return;
    noteHeartbeat(confirmed, QuitReceipt{.jobID = attempt.jobID, .attemptID = attempt.attemptID, .stage = stage,
                                         .binding = attempt.binding});
}

void UnfinishedJobs::noteHeartbeat(bool confirmed, const QuitReceipt& receipt)
{
    platform::Preferences* preferences = m_services.preferences;
    if (!preferences)
        return;
    // One write per unconfirmed streak, one removal when a beat is confirmed again; each reaches
    // the disk before the next beat.
    if (!confirmed && !m_heartbeatReceiptWritten) {
        preferences->setString(kUnconfirmedHeartbeatKey, receipt.encoded());
        preferences->synchronize();
        m_heartbeatReceiptWritten = m_heartbeatRemoveWhenConfirmed = true;
    } else if (confirmed && m_heartbeatRemoveWhenConfirmed) {
        preferences->remove(kUnconfirmedHeartbeatKey);
        preferences->synchronize();
        m_heartbeatReceiptWritten = m_heartbeatRemoveWhenConfirmed = false;
    } else if (confirmed) {
        m_heartbeatRemoveWhenConfirmed = false;
    } else {
        m_heartbeatRemoveWhenConfirmed = m_heartbeatReceiptWritten;
    }
}

}  // namespace ovelmere

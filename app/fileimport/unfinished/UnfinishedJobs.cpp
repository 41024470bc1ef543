/*
 * Binds the saved import jobs to the core calls, the thumbnail hand-off and the collaborators
 * installed later, and works out which jobs still have work to do. The constructor gives the
 * hand-off callbacks into this object, so both sides see the same job list, reservation and quit
 * flag. Installers store their collaborator first and may then schedule the carry-on pass, which
 * can use it. Whether a job still counts is decided by isCurrent, so one that was dropped, read
 * anew or bound to another catalogue no longer does.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>
#include <fstream>

#include <QTimer>

#include "app/fileimport/common/VolumeStatus.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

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
            // The core takes an optional summary; wrapping the string here means one is passed for
            // every closed job, even when its text is empty.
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
    // An uncertain save may still have reached the catalogue and start later, so its title must
    // not claim that nothing was imported.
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
    // Reached only by a value outside the enumerators; with no default case above, the compiler
    // can warn when a new refusal lacks its text.
    return {};
}

uint64_t UnfinishedJobs::mountStampNow(const std::string& root)
{
    const std::optional<platform::MountEntry> mount = platform::mountContaining(platform::currentMounts(), root);
    // The lookup answers the mount that contains the root, so the mount points must match: with
    // nothing mounted at /media/usb it may find "/", and the stamp is 0. Adding one keeps a
    // mounted device numbered 0 (stamp 1) apart from that.
    return mount && mount->mountPoint == root ? mount->device + 1 : 0;
}

bool UnfinishedJobs::tracedByDebugger()
{
    // Linux reports the tracing process here, as 0 when there is none. The label "TracerPid:" is
    // 10 characters long and stol skips the whitespace after it. If the file cannot be opened, the
    // loop never runs and the answer is false.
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
    // Armed again when each beat ends, so that beats are a full interval apart however long one takes.
    m_heartbeat->setSingleShot(true);
    // Qt's default coarse timer may be off by up to 5%, which is 3 s on the default 60 s interval.
    m_heartbeat->setTimerType(Qt::PreciseTimer);
    m_heartbeat->setInterval(m_services.heartbeat);
    // Needs m_services already filled, since handoffServices copies the preferences and bindings
    // pointers out of it. As a child of this object the hand-off is deleted by the QObject base,
    // so the callbacks' captured pointer is not outlived by much and must not be used from its
    // destructor.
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
            // Until install has supplied the test the library counts as busy, so the hand-off
            // cannot take a missing answer for a free library.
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
            // A snapshot by value: the hand-off holds no job, only run ids, and `live` is true
            // only as of this call. Jobs that are no longer current are listed too, with `live`
            // false.
            std::vector<Facts> facts;
            for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
                facts.push_back({.runId = job->runId, .live = isCurrent(*job),
                                 .legacyCoverageCount = job->legacyCoverageCount,
                                 .processingStage = job->processingStage, .needsProcessing = job->needsProcessing});
            return facts;
        },
        .clearNeedsProcessing = [this](int64_t runId) {
            // The job may have been dropped since its facts were taken; its run id then finds
            // nothing and the call has no effect.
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
        // With needsProcessing set and the thumbnail check stopped, this is false for
        // anyNeedsProcessing, which passes true, but true for the last branch of
        // anyImportNeedsProcessing, which passes false.
        return job.needsProcessing && !(honourCheckGaveUp && m_handoff->thumbnailCheckStopped());
    case FileImportStage::thumbnail:
        // Held for Try Again with nothing pending: the job does nothing more by itself.
        if (job.heldProcessingStage == FileImportStage::thumbnail && !job.needsProcessing &&
            !job.waitsForProcessingRelease && !job.advanceRetry && !checkGaveUpOnRun)
            return false;
        // A pending advance retry is not tested here by name: a job held at thumbnail with only
        // advanceRetry set passes the check above and counts through heldProcessingStage.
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
        // The flag lives in the preferences, not in a job, so this can answer true when no
        // carried-on job is left.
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
    // Both maps draw on one limit: with a limit of 3, two re-acquisitions and one open scope make
    // 3, and the lane is full. Entries whose scope is null take no room.
    const auto used = std::count_if(m_reacquisitionByRoot.begin(), m_reacquisitionByRoot.end(), inLane) +
                      std::count_if(m_readyScopes.begin(), m_readyScopes.end(), openInLane);
    return used < FileImportProbes::limit(lane);
}

void UnfinishedJobs::install(std::function<bool(const std::optional<FileImportReservation>&)> isLibraryBusy)
{
    m_isLibraryBusy = std::move(isLibraryBusy);
    // Before carrying on is allowed the test is only stored, unlike the other installers here,
    // which schedule at once.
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

void UnfinishedJobs::installProcessingRunner(UnstoppableRunner runner)
{
    // The three-parameter lambda fits only the ProcessingRunner overload, so this call does not
    // come back to itself. The stop token is dropped, so cancelling it never reaches the runner.
    installProcessingRunner([runner = std::move(runner)](FileImportStage stage, FileImportAttempt attempt,
                                                         std::shared_ptr<AdmissionCancellationToken>) {
        return runner(stage, std::move(attempt));
    });
}

void UnfinishedJobs::installLibraryFollowUps(LibraryFollowUps followUps)
{
    m_followUps = std::move(followUps);
    // Must follow the move above, because the passes are handed over from the stored member. The
    // other follow-ups are looked up in m_followUps at each call and need no such step.
    m_handoff->setAnalysisPasses(m_followUps.analysis);
    scheduleResume();
}

void UnfinishedJobs::installGrantedFolders(std::function<std::set<std::string>()> roots)
{
    // Schedules nothing: the new function matters from the next time the granted folders are asked
    // for.
    m_grantedFolders = std::move(roots);
}

std::shared_ptr<FileImportCarryOn> UnfinishedJobs::carryOn(int64_t runId) const
{
    const auto found = m_carryOnsByRun.find(runId);
    // The caller shares ownership, so the job stays alive after it is dropped from the map;
    // holding it does not prove that it is still carried on, which is what isCurrent tells.
    return found == m_carryOnsByRun.end() ? nullptr : found->second;
}

bool UnfinishedJobs::isCurrent(const FileImportCarryOn& job) const
{
    // Compares the object, not just the run id: if run 7 is dropped and read again, a step still
    // holding the old object finds the new one here and gets false. Without bindings, or while
    // they are being invalidated, no job is current.
    const auto found = m_carryOnsByRun.find(job.runId);
    return found != m_carryOnsByRun.end() && found->second.get() == &job && m_services.bindings &&
           !m_services.bindings->isInvalidating() && m_services.bindings->baseline() == job.binding;
}

}  // namespace ovelmere

/*
 * Drives a sequence of library imports as one long coroutine on the orchestrator, handing each
 * library to a coordinator and polling that coordinator's phase until it ends. The outcome goes
 * back into the candidate list by path, while shared counters, a cancel token and the stop flag
 * tie the steps together. A timer separately turns the coordinators' counters into progress text
 * as long as the run flag is set. After the last library the run composes its texts, closes its
 * log entry, clears the job marker and lowers the run flag, in that order. Since objects can be
 * destroyed during any wait, the code checks guarded pointers after waiting before it touches them
 * again.
 */
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"

#include <algorithm>
#include <exception>

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/applephotos/ApplePhotosPreviewLift.h"
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestratorSupport.h"
#include "app/wholemachine/libraries/WholeMachineLibraryReport.h"

// The run: the chosen libraries imported one after another through the Lightroom and Apple
// Photos import services, its progress, the completion texts and the thumbnail pass afterwards.

namespace ovelmere {

using namespace libraryorchestrator;

namespace {

using WholeMachineLibraryReport::groupedInteger;

constexpr int kProgressIntervalMs = 300;
constexpr const char* kEllipsis = "\u2026";

// Post-import preparation counts as busy even when the phase itself no longer says running, so
// both have to be asked before the coordinator is reused or its phase is reset.
bool isLightroomBusy(const LightroomImportCoordinator& coordinator)
{
    return coordinator.isPreparingPostImport() || coordinator.phase().isRunning();
}

// Idle is not an end state. A wait on this test alone would never return for an import that did
// not start, which is why the import methods first wait for the phase to leave idle.
bool isLightroomFinished(const LightroomImportPhase& phase)
{
    return phase.kind == LightroomImportPhaseKind::done || phase.kind == LightroomImportPhaseKind::cancelled ||
           phase.kind == LightroomImportPhaseKind::failed;
}

bool isAppleFinished(ApplePhotosImportPhase phase)
{
    return phase == ApplePhotosImportPhase::done || phase == ApplePhotosImportPhase::cancelled ||
           phase == ApplePhotosImportPhase::failed;
}

// Puts the separator before every part except the first, so three parts get two separators, one
// part gets none and an empty list gives an empty string.
std::string joinParts(const std::vector<std::string>& parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? kWholeMachineSeparator : "") + parts[i];
    return text;
}

// The lines a catalog's preview lift adds to its result: the package issue, then one count each.
std::vector<std::string> previewIssueLines(const PreviewLiftSummary& lift)
{
    // Zero counts add no line: onlineOnly 3, damaged 0 and readFail 1 give two lines, and a lift
    // with nothing to tell gives an empty vector, which leaves the result text unchanged.
    std::vector<std::string> lines;
    if (lift.packageIssue)
        lines.push_back(*lift.packageIssue);
    if (lift.onlineOnly > 0)
        lines.push_back("Previews only in the cloud: " + groupedInteger(lift.onlineOnly));
    if (lift.damaged > 0)
        lines.push_back("Previews empty or out of reach: " + groupedInteger(lift.damaged));
    if (lift.readFail > 0)
        lines.push_back("Previews that could not be read: " + groupedInteger(lift.readFail));
    return lines;
}

}  // namespace

// The run

void WholeMachineLibraryOrchestrator::setOutcome(const Outcome& outcome, const std::string& path)
{
    // Looks the candidate up by path because the run works on copies. Only the first match is
    // updated, and a path that is no longer in the list changes nothing and emits nothing.
    for (Candidate& candidate : m_candidates)
        if (candidate.path == path) {
            candidate.outcome = outcome;
            emit changed();
            return;
        }
}

// Returns false when the orchestrator was destroyed during the sleep. Callers must test the result
// before using any member; nothing after the sleep here reads through `this`.
QCoro::Task<bool> WholeMachineLibraryOrchestrator::poll()
{
    QPointer self(this);
    co_await QCoro::sleepFor(m_services.pollInterval);
    co_return bool(self);
}

QCoro::Task<void> WholeMachineLibraryOrchestrator::importSelectedLibraries(LightroomImportCoordinator* lightroom,
                                                                           ApplePhotosImportCoordinator* applePhotos,
                                                                           bool requiresPreparedAccess,
                                                                           bool stepOption, ShouldStop shouldStop)
{
    // Refuses a second run while one is suspended at a wait. There is no wait between this test
    // and setting the flag below, so two calls on the same thread cannot both get through.
    if (m_isRunning)
        co_return;
    if (stopIfRequested(shouldStop))
        co_return;
    // Copies of the candidates, held in the coroutine's own frame, so the loop stays valid if
    // m_candidates changes during a wait. The number is the zero-based place among the chosen:
    // with A, B and C listed and A and C selected, the pairs are (0, A) and (1, C).
    std::vector<std::pair<int, Candidate>> chosen;
    for (const Candidate& candidate : m_candidates)
        if (m_selectedPaths.count(candidate.path) && (!candidate.ineligibility || m_savedRunContext))
            chosen.emplace_back(int(chosen.size()), candidate);
    if (chosen.empty())
        co_return;
    const int total = int(chosen.size());

    // Shared ownership lets the member, this run and the import all hold the token, so a stop
    // request can still reach it while a coordinator is working.
    auto token = std::make_shared<WholeMachineImportCancelToken>();
    m_activeCancelToken = token;
    assign(m_isRunning, true);
    assign(m_isStopRequested, false);
    assign(m_didWriteRowsInAnyLibrary, false);
    // Starts as a known zero. It becomes empty once a library fails or stops midway, which means
    // the total is unknown, not zero.
    assign(m_addedByLibrariesThisRun, std::optional<int64_t>(0));
    assign(m_progressFraction, 0.0);
    assign(m_currentPosition, 0);
    assign(m_currentName, std::string());
    assign(m_progressText, "Library 1 of " + groupedInteger(total) + "\nstarting" + kEllipsis);
    WholeMachineJobState::shared().enter();
    if (lightroom)
        lightroom->setOrchestrated(true);
    if (applePhotos)
        applePhotos->setOrchestrated(true);

    // Raw pointers cannot be trusted after a wait, so the rest of the run goes through these
    // guards. A null argument and a coordinator destroyed later look the same: the guard is null
    // and its libraries are marked failed.
    QPointer self(this);
    QPointer<LightroomImportCoordinator> lightroomGuard(lightroom);
    QPointer<ApplePhotosImportCoordinator> appleGuard(applePhotos);
    // Stays empty without an operation log; then no marker is saved here and no log entry is
    // finished at the end.
    std::optional<int64_t> runId;
    if (m_services.operationLog) {
        m_admissionCancellation = std::make_shared<AdmissionCancellationToken>();
        if (m_isStopRequested)
            m_admissionCancellation->cancel();
        auto beginning = m_services.operationLog->beginOperationLogRun(OperationLogRunKind::wholeMachineScan,
                                                                        m_admissionCancellation);
        runId = co_await std::move(beginning);
        if (!self)
            co_return;  // the application went away: the marker stays for the next launch
    }
    assign(m_jobLogRunId, runId);
    if (runId && m_services.preferences)
        WholeMachineJobMarker::save(*m_services.preferences, *runId);
    // Must come after m_isRunning is set, because the follower ticks once immediately and shuts
    // itself down when no run is active.
    startProgressFollower(lightroom, applePhotos, total);

    // The three references are names for the fields of counts, so the loop's own tallies and the
    // object handed to the saved-run helpers stay one and the same.
    RunCounts counts;
    int& imported = counts.imported;
    int& failed = counts.failed;
    int& stopped = counts.stopped;
    // Once a stop is requested the loop is not broken off; each remaining library is still visited
    // and marked stopped. With five chosen and a stop during the second, the third, fourth and
    // fifth are marked and counted here. The caller's shouldStop is turned into requestStop(), so
    // both ways of stopping end in the same flag.
    const auto stopCheck = [&](const Candidate& candidate) {
        if (shouldStop && shouldStop())
            requestStop();
        if (!m_isStopRequested)
            return false;
        setOutcome(Outcome::of(OutcomeKind::stopped), candidate.path);
        ++stopped;
        return true;
    };
    for (const auto& [position, candidate] : chosen) {
        if (stopCheck(candidate))
            continue;
        if (m_savedRunContext) {
            // True means this library needs no import in this run, so the loop moves on; false
            // lets it fall through to the normal import below.
            const bool settled = co_await checkSavedLibrary(candidate, position, counts, requiresPreparedAccess,
                                                            shouldStop);
            if (!self)
                co_return;
            if (settled)
                continue;
        } else if (stopCheck(candidate)) {
            continue;
        }
        setOutcome(Outcome::of(OutcomeKind::running), candidate.path);
        assign(m_currentPosition, position);
        assign(m_currentName, candidate.displayName);
        Outcome outcome;
        if (candidate.kind == Kind::unsupported) {
            // Replaces the running outcome set just above. No counter is raised, so the library
            // ends up in the remainder given to the operation log.
            setOutcome(Outcome::skipped(kLeftOutUnsupported), candidate.path);
            assign(m_currentPosition, position + 1);
            continue;
        }
        if (candidate.kind == Kind::lightroomCatalog) {
            if (!lightroomGuard)
                outcome = Outcome::failed("Another Lightroom import was already running.");
            else
                outcome = co_await importLightroomCatalog(candidate, *lightroomGuard, token, requiresPreparedAccess,
                                                          stepOption);
        } else {
            if (!appleGuard)
                outcome = Outcome::failed("Another Apple Photos import was already running.");
            else
                outcome = co_await importApplePhotosLibrary(candidate, *appleGuard, token, requiresPreparedAccess,
                                                            stepOption);
        }
        if (!self)
            co_return;  // the application went away: the marker stays for the next launch
        // In a saved run a successful import is handed to recordSavedImport and skips the switch
        // below. Its failures and midway stops still go through that switch and are counted there.
        if (m_savedRunContext && outcome.kind == OutcomeKind::imported) {
            const bool lightroomStep = candidate.kind == Kind::lightroomCatalog;
            const bool eligible = lightroomStep ? lightroomGuard && lightroomGuard->savedReceiptEligible()
                                                : appleGuard && appleGuard->savedReceiptEligible();
            // The detail is the result text with each exclusion appended after "; ", while
            // outcome.text is passed on unchanged beside it.
            std::string detail = outcome.text;
            for (const std::string& exclusion : lightroomStep && lightroomGuard ? lightroomGuard->savedReceiptExclusions()
                                                : appleGuard ? appleGuard->savedReceiptExclusions()
                                                             : std::vector<std::string>{})
                detail += "; " + exclusion;
            // The coordinator's counters are read after the import method may have put its phase
            // back to idle, so they have to survive that reset and be read before the next import
            // starts.
            const int64_t added = lightroomStep ? (lightroomGuard ? lightroomGuard->insertedImages() +
                                                                        lightroomGuard->insertedVideos()
                                                                  : 0)
                                                : (appleGuard ? appleGuard->insertedAssets() : 0);
            // An import keeps its photos' thumbnail sources for the receipt when asked to.
            std::optional<std::vector<ScanLibraryThumbnailSource>> sources;
            if (lightroomStep && lightroomGuard)
                sources = lightroomGuard->savedThumbnailSources();
            else if (!lightroomStep && appleGuard)
                sources = appleGuard->savedThumbnailSources();
            co_await recordSavedImport(candidate, position, outcome.text, detail, counts, eligible, added,
                                       std::move(sources));
            if (!self)
                co_return;
            continue;
        }
        setOutcome(outcome, candidate.path);
        switch (outcome.kind) {
        case OutcomeKind::imported:
            ++imported;
            // Once emptied, the total is not revived: after 120 added, then a failure, then 30
            // more added, it stays empty, since the failed library's share was not counted.
            if (m_addedByLibrariesThisRun) {
                int64_t added = 0;
                if (candidate.kind == Kind::lightroomCatalog && lightroomGuard)
                    added = lightroomGuard->insertedImages() + lightroomGuard->insertedVideos();
                else if (appleGuard)
                    added = appleGuard->insertedAssets();
                assign(m_addedByLibrariesThisRun, std::optional<int64_t>(*m_addedByLibrariesThisRun + added));
            }
            break;
        case OutcomeKind::failed:
            ++failed;
            assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
            break;
        case OutcomeKind::stoppedMidway:
            ++stopped;
            assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
            break;
        default: break;
        }
        // Moves the bar past this library: after the second of four the base becomes 2 / 4 = 0.5.
        assign(m_currentPosition, position + 1);
    }

    if (lightroomGuard)
        lightroomGuard->setOrchestrated(false);
    if (appleGuard)
        appleGuard->setOrchestrated(false);
    // The follower has to stop before the fraction is set to 1.0. Libraries skipped by a stop do
    // not advance the position, so after one of four a further tick would pull the bar back to
    // 0.25.
    stopProgressFollower();
    assign(m_progressFraction, 1.0);
    // A failed or midway-stopped library may have written rows too, so the follow-up does not
    // depend on a successful import. When the chain is deferred to the caller, nothing is started
    // here.
    if ((imported > 0 || m_didWriteRowsInAnyLibrary) && !m_defersPostImportChainToCaller)
        startPostImportFollowUp();
    // Has to run before the log entry is finished, because the headline composed here is stored
    // with it.
    composeCompletionTexts(imported, failed, stopped);
    const bool wasStopped = m_isStopRequested;
    const int64_t allCandidates = int64_t(m_candidates.size());
    if (runId && m_services.operationLog) {
        // A stop outranks failures: a stopped run with two failed libraries is logged as
        // cancelled, not failed.
        const OperationLogOutcome result = wasStopped   ? OperationLogOutcome::cancelled
                                           : failed > 0 ? OperationLogOutcome::failed
                                                        : OperationLogOutcome::completed;
        // The remainder is taken from all candidates, not just the chosen ones. With 10
        // candidates, 3 imported and 1 failed it is 6, which covers stopped, left-out and
        // unselected libraries alike.
        auto finishing = m_services.operationLog->finishOperationLogRun(
            runId, result, allCandidates, imported, allCandidates - imported - failed, failed, m_completionHeadline);
        co_await std::move(finishing);
        if (!self)
            co_return;
    }
    // Cleared only after the log entry's finish has been awaited, so an application that goes away
    // during that wait leaves the marker behind.
    if (m_services.preferences)
        WholeMachineJobMarker::clear(*m_services.preferences);
    stopProgressFollower();
    m_activeCancelToken.reset();
    if (lightroomGuard)
        lightroomGuard->setOrchestrated(false);
    if (appleGuard)
        appleGuard->setOrchestrated(false);
    WholeMachineJobState::shared().leave();
    // Lowered last, so a call arriving during the final wait is still refused and a new run finds
    // the token, marker and coordinators already reset.
    assign(m_isRunning, false);
}

// Runs one catalog in three stages: start it, wait for the phase to leave idle, then wait for an
// end state and turn the coordinator's counters into an outcome. The candidate is taken by value
// because the coroutine outlives the call that created it.
QCoro::Task<WholeMachineLibraryOutcome> WholeMachineLibraryOrchestrator::importLightroomCatalog(
    Candidate candidate, LightroomImportCoordinator& coordinator, std::shared_ptr<WholeMachineImportCancelToken> token,
    bool requiresPreparedAccess, bool stepOption)
{
    if (isLightroomBusy(coordinator))
        co_return Outcome::failed("Another Lightroom import was already running.");
    QPointer<LightroomImportCoordinator> guard(&coordinator);
    // Clears the end state left by an earlier import. Otherwise an old done phase would be taken
    // at once for the end of this catalog.
    coordinator.setPhase({LightroomImportPhaseKind::idle});
    coordinator.startImport({.catalog = candidate.path,
                             .stopToken = token,
                             .preventsCloudDownloads = requiresPreparedAccess,
                             .collectsThumbnailSources = stepOption});
    QPointer self(this);
    // Reached when the orchestrator or the coordinator vanished during a wait. If the orchestrator
    // is still there, the stop flag is raised, so the remaining libraries are marked stopped
    // instead of being tried.
    const auto stoppedWaiting = [this, self] {
        if (self)
            assign(m_isStopRequested, true);
        return Outcome::failed(kStoppedWaiting);
    };
    // The start can be deferred, leaving the phase idle after startImport returns. The phase is
    // tested before the poll is counted, so a start noticed on the last permitted poll is still
    // followed.
    if (coordinator.phase().kind == LightroomImportPhaseKind::idle) {
        int polls = 0;
        while (true) {
            if (!co_await poll() || !guard)
                co_return stoppedWaiting();
            if (guard->phase().kind != LightroomImportPhaseKind::idle)
                break;
            if (++polls < kStartPolls)
                continue;
            // A successful withdrawal settles that the import will not begin later on its own, so
            // the library can be reported as never started and the run can go on.
            if (guard->withdrawDeferredStart()) {
                if (!isLightroomBusy(*guard))
                    guard->setPhase({LightroomImportPhaseKind::idle});
                co_return Outcome::failed(kNeverStarted);
            }
            break;  // the deferred start had already gone ahead: follow it to its end
        }
    }
    while (!isLightroomFinished(guard->phase()))
        if (!co_await poll() || !guard)
            co_return stoppedWaiting();

    LightroomImportCoordinator& c = *guard;
    // Noted before the outcome is decided, so rows written by an import that then failed or was
    // cancelled still lead to the thumbnail follow-up.
    if (c.insertedImages() > 0 || c.updatedImages() > 0 || c.insertedVideos() > 0 || c.updatedVideos() > 0)
        assign(m_didWriteRowsInAnyLibrary, true);
    Outcome outcome;
    const LightroomImportPhase phase = c.phase();
    if (phase.kind == LightroomImportPhaseKind::failed) {
        outcome = Outcome::failed(phase.failureMessage);
    } else if (phase.kind == LightroomImportPhaseKind::cancelled) {
        // Differs from stopped, which marks libraries the loop did not begin importing; this one
        // was under way and may have left rows behind.
        outcome = Outcome::of(OutcomeKind::stoppedMidway);
    } else {
        std::vector<std::string> parts{"Photos added: " + groupedInteger(c.insertedImages()) +
                                       kWholeMachineSeparator + "Photos updated: " + groupedInteger(c.updatedImages()) +
                                       kWholeMachineSeparator + "Videos added: " + groupedInteger(c.insertedVideos()) +
                                       kWholeMachineSeparator + "Videos updated: " + groupedInteger(c.updatedVideos()) +
                                       kWholeMachineSeparator +
                                       "Keywords carried over: " + groupedInteger(c.keywordsAssigned()) +
                                       kWholeMachineSeparator +
                                       "Collections carried over: " + groupedInteger(c.collectionsAssigned())};
        if (requiresPreparedAccess) {
            for (std::string& line : previewIssueLines(c.previewLiftSummary()))
                parts.push_back(std::move(line));
        }
        const std::string joined = joinParts(parts);
        // Rolled-back records turn a finished import into a failure, but the counts are kept after
        // the failure line so the user still sees what was carried over.
        if (c.rolledBackRecords() != 0)
            outcome = Outcome::failed(catalogWriteFailureStatusLine(c.rolledBackRecords()) + kWholeMachineSeparator +
                                      joined);
        else
            outcome = Outcome::imported(joined);
    }
    // Done last, after the phase and counters have been read. While post-import preparation is
    // going on the phase is left alone.
    if (!isLightroomBusy(c))
        c.setPhase({LightroomImportPhaseKind::idle});
    co_return outcome;
}

// Follows the same three stages as the Lightroom import, with a plain phase value and a separate
// stop flag in place of the shared token.
QCoro::Task<WholeMachineLibraryOutcome> WholeMachineLibraryOrchestrator::importApplePhotosLibrary(
    Candidate candidate, ApplePhotosImportCoordinator& coordinator, std::shared_ptr<WholeMachineImportCancelToken> token,
    bool requiresPreparedAccess, bool stepOption)
{
    if (isBusy(coordinator.phase()))
        co_return Outcome::failed("Another Apple Photos import was already running.");
    QPointer<ApplePhotosImportCoordinator> guard(&coordinator);
    coordinator.setPhase(ApplePhotosImportPhase::idle);
    // The Photos import reads a flag of its own; it starts as the run's token stands and
    // `requestStop()` sets it with the token.
    m_applePhotosStop = std::make_shared<std::atomic<bool>>(token && token->cancelled());
    // The import shares ownership of the flag. Since it was created from the token's current
    // state, a stop made before this point is not lost.
    coordinator.startImport(candidate.path, {.skipsOnlineOnlyPreviews = requiresPreparedAccess,
                                             .recordsThumbnailSources = stepOption,
                                             .cancelToken = m_applePhotosStop});
    QPointer self(this);
    const auto stoppedWaiting = [this, self] {
        if (self)
            assign(m_isStopRequested, true);
        return Outcome::failed(kStoppedWaiting);
    };
    // Same wait for a deferred start as for Lightroom: after kStartPolls idle polls the start is
    // withdrawn, or followed if it can no longer be withdrawn.
    if (coordinator.phase() == ApplePhotosImportPhase::idle) {
        int polls = 0;
        while (true) {
            if (!co_await poll() || !guard)
                co_return stoppedWaiting();
            if (guard->phase() != ApplePhotosImportPhase::idle)
                break;
            if (++polls < kStartPolls)
                continue;
            if (guard->withdrawDeferredStart()) {
                if (!isBusy(guard->phase()))
                    guard->setPhase(ApplePhotosImportPhase::idle);
                co_return Outcome::failed(kNeverStarted);
            }
            break;  // the deferred start had already gone ahead: follow it to its end
        }
    }
    while (!isAppleFinished(guard->phase()))
        if (!co_await poll() || !guard)
            co_return stoppedWaiting();

    ApplePhotosImportCoordinator& c = *guard;
    if (c.insertedAssets() > 0 || c.updatedAssets() > 0)
        assign(m_didWriteRowsInAnyLibrary, true);
    Outcome outcome;
    if (c.phase() == ApplePhotosImportPhase::failed) {
        outcome = Outcome::failed(c.failureMessage());
    } else if (c.phase() == ApplePhotosImportPhase::cancelled) {
        outcome = Outcome::of(OutcomeKind::stoppedMidway);
    } else {
        // The video count is given as a share of the added items, with the verb matched to it: 12
        // added with 1 video reads "Added: 12 (1 of them is a video)".
        const int64_t videos = c.videoCount();
        std::vector<std::string> parts{
            "Added: " + groupedInteger(c.insertedAssets()) + " (" + groupedInteger(videos) + " of them " +
            (videos == 1 ? "is a video" : "are videos") + ")" + kWholeMachineSeparator +
            "Updated: " + groupedInteger(c.updatedAssets()) + kWholeMachineSeparator +
            "Stored on this computer: " + groupedInteger(c.localCount()) + kWholeMachineSeparator +
            "Stored only in iCloud: " + groupedInteger(c.cloudOnlyCount())};
        // Why some of the library's photos have no thumbnail yet, in the lift's own sentences.
        if (requiresPreparedAccess)
            for (std::string& line : applephotoslift::withoutThumbnailNotes(c.liftSummary()))
                parts.push_back(std::move(line));
        const std::string joined = joinParts(parts);
        // As with Lightroom, any rolled-back record makes the result a failure that still carries
        // the counts.
        if (c.rolledBackRecords() != 0)
            outcome = Outcome::failed(catalogWriteFailureStatusLine(c.rolledBackRecords()) + kWholeMachineSeparator +
                                      joined);
        else
            outcome = Outcome::imported(joined);
    }
    if (!isBusy(c.phase()))
        c.setPhase(ApplePhotosImportPhase::idle);
    co_return outcome;
}

// Progress

void WholeMachineLibraryOrchestrator::startProgressFollower(const LightroomImportCoordinator* lightroom,
                                                            const ApplePhotosImportCoordinator* applePhotos, int total)
{
    // Removes an earlier timer first, so two followers never write the progress fields side by
    // side.
    stopProgressFollower();
    m_progressTask = std::make_unique<QTimer>();
    m_progressTask->setInterval(kProgressIntervalMs);
    QPointer<const LightroomImportCoordinator> lr(lightroom);
    QPointer<const ApplePhotosImportCoordinator> ap(applePhotos);
    const auto tick = [this, lr, ap, total] {
        // Ends the follower by itself if the run flag has dropped without an explicit stop.
        if (!m_isRunning) {
            stopProgressFollower();
            return;
        }
        refreshProgress(lr.data(), ap.data(), total);
    };
    // Using `this` as the context object disconnects the tick when the orchestrator is destroyed,
    // so the captured pointer is not used afterwards.
    connect(m_progressTask.get(), &QTimer::timeout, this, tick);
    m_progressTask->start();
    tick();
}

void WholeMachineLibraryOrchestrator::stopProgressFollower()
{
    // The tick can call this from inside the timer's own signal, so the timer is deleted later by
    // the event loop, not on the spot. Releasing it empties the member, which makes a repeated
    // call harmless.
    if (m_progressTask)
        m_progressTask.release()->deleteLater();
}

void WholeMachineLibraryOrchestrator::refreshProgress(const LightroomImportCoordinator* lightroom,
                                                      const ApplePhotosImportCoordinator* applePhotos, int total)
{
    // Also keeps the division by total below away from zero.
    if (total < 1)
        return;
    double fraction = 0;
    std::string detail = std::string("starting") + kEllipsis;
    // Lightroom is asked first, so its figures win if both coordinators are busy. With neither
    // busy the fraction stays 0 and the text says starting.
    if (lightroom && (lightroom->isPreparingPostImport() || lightroom->phase().isRunning())) {
        fraction = lightroom->progressFraction();
        detail = groupedInteger(lightroom->processed()) + " of " + groupedInteger(lightroom->total());
    } else if (applePhotos && isBusy(applePhotos->phase())) {
        fraction = applePhotos->progressFraction();
        detail = groupedInteger(applePhotos->processed()) + " of " + groupedInteger(applePhotos->total());
    }
    const int position = std::min(total, m_currentPosition);
    // Each library has an equal share whatever its size. With one of four done and the second half
    // way, this gives (0.5 + 1) / 4 = 0.375. The limits keep the bar at or below 1.0 if a
    // coordinator reports more than a full fraction.
    assign(m_progressFraction, std::min(1.0, (std::min(fraction, 1.0) + position) / total));
    // The position counts from zero and the text from one. After the last library the position
    // equals total, and the limit keeps the text at "Library 4 of 4" instead of 5 of 4.
    std::string text = "Library " + groupedInteger(std::min(m_currentPosition + 1, total)) + " of " +
                       groupedInteger(total);
    if (!m_currentName.empty())
        text += ": " + m_currentName;
    text += "\n" + detail;
    if (m_isStopRequested)
        text += std::string("\nStopping at the next safe point") + kEllipsis;
    assign(m_progressText, text);
}

void WholeMachineLibraryOrchestrator::composeCompletionTexts(int imported, int failed, int stopped)
{
    // Uses the same condition on imports and written rows as the run does, but does not look at
    // whether the follow-up is deferred to the caller.
    const bool followUp = imported >= 1 || m_didWriteRowsInAnyLibrary;
    assign(m_completionHeadline,
           WholeMachineLibraryReport::headline(imported, failed, stopped, m_isStopRequested, followUp));
    // Reads the outcomes out of m_candidates, so the libraries' final outcomes must have been set
    // before this is called.
    assign(m_completionReportText, WholeMachineLibraryReport::report(m_candidates, followUp));
}

void WholeMachineLibraryOrchestrator::startPostImportFollowUp(std::optional<std::string> statusJobIdentity)
{
    // Raised here and lowered at the end of runPostImportFollowUp, so that coroutine relies on
    // having been started through this method.
    ++m_deferredPostImportPreparations;
    emit changed();
    // Not awaited: the run composes its completion texts right away.
    runPostImportFollowUp(m_services.thumbnailFollowUp, std::move(statusJobIdentity));
}

// Takes its callbacks by value, so they live in the coroutine's frame and can still be called
// after the orchestrator and its m_services are gone.
QCoro::Task<void> WholeMachineLibraryOrchestrator::runPostImportFollowUp(WholeMachineThumbnailFollowUp followUp,
                                                                         std::optional<std::string> statusJobIdentity)
{
    QPointer self(this);
    ++m_deferredPostImportReads;
    emit changed();
    // The pass is the application's: it is asked for even when the orchestrator went away.
    if (followUp.loadWholeLibraryRecords) {
        FollowUpRecords read;
        try {
            read = co_await followUp.loadWholeLibraryRecords();
        } catch (const std::exception& error) {
            // The exception is turned into an error value, so a thrown failure and one returned by
            // the loader take the same path below.
            read.error = std::string(error.what());
        }
        // An empty record list without an error still starts the pass; only an error leads to the
        // report that a pass is owed. A callback that is not set is skipped.
        if (!read.error) {
            if (followUp.startWholeCatalogueThumbnailPass)
                followUp.startWholeCatalogueThumbnailPass(std::move(read.records), std::move(statusJobIdentity));
        } else if (followUp.reportOwedThumbnailPass) {
            followUp.reportOwedThumbnailPass(WholeMachineThumbnailFollowUp::kOwedRoute, *read.error);
        }
    }
    if (!self)
        co_return;
    // Both counters fall together before a single signal, so listeners do not see the read
    // finished while its preparation still counts as pending.
    --m_deferredPostImportReads;
    --m_deferredPostImportPreparations;
    emit changed();
}

}  // namespace ovelmere

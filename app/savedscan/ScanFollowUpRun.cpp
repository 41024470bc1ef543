/*
 * Runs the work that follows a saved scan: library thumbnails, the culling follow-up and settling
 * both in the worklist store. startFollowUp() and resumeScanByItself() claim the job in
 * inFlightJobIDs() and start run(), which holds a binding reservation while it reads the saved
 * state and starts the thumbnail build. The build's completion leads to settleThumbnails() and
 * from there to settleAnalysis(), each with its own reservation. The generation from run() travels
 * along, so a save can tell that it was overtaken. After each co_await the coroutines ask lost()
 * before using the follow-up or the binding again.
 */
#include "app/savedscan/ScanFollowUpRun.h"

#include <QPointer>
#include <QUuid>

#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpOwners.h"
#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/savedscan/ScanFollowUpState.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::ScanFollowUpRun {

namespace {

using State = ScanFollowUpState::SavedState;
template <typename T>
using Result = ScanWorklistStore::Result<T>;
using Stage = SavedAnalysisStage::Stage;

constexpr const char* kStoppedBeforeAny = "Getting ready to make thumbnails stopped before any were made.";

const platform::Logger& scanLogger()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    return logger;
}

bool stopRequested(const FollowUpStopTest& stop)
{
    return stop && stop();
}

// An absent stage equals none of these and counts as unknown; run() then reports that photos are
// still to be added.
bool knownStage(const std::optional<std::string>& stage)
{
    return stage == "importing" || stage == "awaitingSearch" || stage == "awaitingNegatives" || stage == "complete";
}

ScanCatalogueBindingValue bindingOf(const ScanWorklistStore& store)
{
    return {.incarnation = store.header().incarnation, .fileIdentity = store.header().fileIdentity};
}

// Where a run stands, so every way out gives back what it holds.
struct RunExit {
    ScanFollowUpServices* services;
    std::string job;
    // Set once admission is granted. No destructor gives it back: a return has to go through
    // leave() or fail(), except where lost() has already released it.
    std::optional<QUuid> reservation{};
    // Set once the listener is installed with the follow-up. From then on fail() reports through
    // the ticket and no longer calls the listener itself.
    std::optional<CompletionTicket> ticket{};
    bool downloading = false;

    // Ends the run's hold without reporting anything. Clearing the reservation keeps a second call
    // from releasing it twice. An open download phase is not closed here, so endDownloads() has to
    // come first.
    void leave()
    {
        if (reservation)
            services->binding->release(*reservation);
        reservation.reset();
        services->followUp->inFlightJobIDs().erase(job);
    }

    // Does nothing unless a download phase is open, so fail() can call it at any point; clearing
    // the flag makes the activity end once.
    void endDownloads()
    {
        if (downloading && ticket)
            services->followUp->endMaterializationActivity(*ticket);
        downloading = false;
    }

    // Takes the place of leave() for a run that failed. The reservation goes back before anyone is
    // told, and the job's claim goes last, so a listener that reacts at once still finds the job
    // in flight.
    void fail(const Listener& listener, const std::string& description)
    {
        endDownloads();
        if (reservation)
            services->binding->release(*reservation);
        reservation.reset();
        ScanSavedFollowUp& followUp = *services->followUp;
        followUp.recordFailure(description);
        const std::string text = "Getting ready to make thumbnails stopped. " + description;
        if (ticket)
            followUp.enrichmentStopped(*ticket, text, false);
        else if (listener)
            listener(TerminalResult{.completed = false, .messages = {text}});
        followUp.inFlightJobIDs().erase(job);
    }
};

// Fills in the steps that the saved stage already decides. With nothing owed, "awaitingNegatives"
// sets enrichment as finished, takes search from its receipt and leaves negatives alone;
// "complete" fills in all three. "awaitingSearch" leaves both search and negatives alone.
void presetSteps(ScanSavedFollowUp& followUp, const State& state, bool owed)
{
    CompletionProgress& progress = *followUp.progress();
    const std::optional<std::string>& stage = state.analysisStage;
    if (stage == "importing") {
        progress.search = FollowUpStep{false, "The search index waits until the scan has finished adding photos."};
        progress.negatives =
            FollowUpStep{false, "Looking for film negatives waits until the scan has finished adding photos."};
    }
    if (!owed)
        progress.enrichment = FollowUpStep{
            true, "Thumbnails, sharpness scores, groups of similar photos and face recognition are finished."};
    if (stage == "awaitingNegatives" || stage == "complete") {
        const auto [usable, line] =
            ScanSavedFollowUp::stepFromReceipt(state.searchReceipt, progress.ticket, "building the search index");
        progress.search = FollowUpStep{usable, line};
        // While enrichment is owed, the negatives step has to wait for its end. With nothing owed
        // this is false, and run() emits resumeNegativesRequested() itself.
        progress.resumeNegativesOnEnrichmentEnd = owed && stage == "awaitingNegatives";
    }
    if (stage == "complete") {
        const auto [usable, line] =
            ScanSavedFollowUp::stepFromReceipt(state.negativesReceipt, progress.ticket, "looking for film negatives");
        progress.negatives = FollowUpStep{usable, line};
    }
}

}  // namespace

void startFollowUp(ScanFollowUpServices* services, ScanWorklistStore store, Listener listener, FollowUpStopTest stop,
                   std::optional<bool> allowsExplicitSearchResume)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    const std::string job = store.header().jobID;
    // When the follow-up takes the listener for this job, no second run is started.
    if (listener && followUp.attachListener(job, listener))
        return;
    // insert() is test and claim in one: it succeeds for one caller until the job is erased from
    // the set again.
    if (followUp.inFlightJobIDs().insert(job).second) {
        // The optional carries two answers: its presence turns on the thumbnail downloads and its
        // value permits a retry. Absent means neither, false means downloads without a retry, true
        // means both.
        run(services, std::move(store), std::move(listener), allowsExplicitSearchResume.value_or(false),
            std::move(stop), allowsExplicitSearchResume.has_value());
        return;
    }
    // The job is in flight but took no listener, so this caller gets its answer at once; no later
    // result would reach it. The listener is still intact here, as it is moved from just in the
    // branch that returns.
    if (listener)
        listener(TerminalResult{.completed = false, .messages = {ScanSavedFollowUp::kAlreadyUnderWayText}});
}

void resumeScanByItself(ScanFollowUpServices* services, ScanWorklistStore store, const std::string& work)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    if (followUp.progress())
        return;
    const std::string job = store.header().jobID;
    // A job already recorded is not started from here again in this process, so a scan that keeps
    // failing cannot restart itself in a loop.
    if (followUp.startedJobIDs().contains(job)) {
        scanLogger().error("Scan Everything: " + work +
                           " finished with no run of the saved scan alive, and this scan already had a run since "
                           "Ovelmere started. It is left for Resume Saved Scan in the Scan Everything window, or for "
                           "the next start of Ovelmere.");
        return;
    }
    if (platform::Preferences* preferences = followUp.preferences()) {
        for (const char* key : {"thumbnailBuildInProgress", "cullingPassPending", "similarGroupingBackstopPending",
                                "faceIndexPassPending"}) {
            // Returning here comes before the job is recorded as started, so a later call can
            // still start it once the owed work is done.
            if (preferences->boolValue(key)) {
                scanLogger().notice("Scan Everything: " + work +
                                    " finished with no run of the saved scan alive, but thumbnails, Intelligent "
                                    "Culling or face recognition still have work owed, so the scan waits for them. "
                                    "Nothing was started.");
                return;
            }
        }
    }
    // Recorded before the claim below, so a job that turns out to be in flight counts as started
    // too.
    followUp.startedJobIDs().insert(job);
    scanLogger().notice("Scan Everything: " + work +
                        " finished with no run of the saved scan alive (Ovelmere was restarted). The scan now takes "
                        "up its remaining work by itself. Nothing is downloaded.");
    const Listener logEnd = [](const TerminalResult& result) {
        ScanSavedFollowUp::logSelfStartedEnd(result.completed, result.messages);
    };
    // The arguments mean no retry, no stop test and no downloads. A refused claim is logged by the
    // same function that the listener uses for the end of a run.
    if (followUp.inFlightJobIDs().insert(job).second)
        run(services, std::move(store), logEnd, false, {}, false);
    else
        ScanSavedFollowUp::logSelfStartedEnd(false, {ScanSavedFollowUp::kAlreadyUnderWayText});
}

// The store, listener and stop test are taken by value because the coroutine outlives its caller's
// locals. `services` is a bare pointer that goes with the follow-up, so after a wait it may be
// read only once lost() has returned false.
QCoro::Task<void> run(ScanFollowUpServices* services, ScanWorklistStore store, Listener listener,
                      bool allowsExplicitSearchResume, FollowUpStopTest stop, bool materializesLibraryThumbnails)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    ScanCatalogueBinding& binding = *services->binding;
    const ScanCatalogueBindingValue pair = bindingOf(store);
    RunExit exit{.services = services, .job = store.header().jobID};
    // The guarded pointers have to be taken before the first wait, since afterwards `services`
    // itself may be gone.
    const ScanFollowUpOwners owners(services);

    const ScanCatalogueBinding::Admission admission = co_await binding.admitSavedScan(pair);
    // `exit` does not hold the reservation yet, so its id is handed over here for lost() to
    // release.
    if (owners.lost(admission.reservation ? std::optional(admission.reservation->id) : std::nullopt))
        co_return;
    if (admission.error) {
        exit.fail(listener, admission.error->description());
        co_return;
    }
    exit.reservation = admission.reservation->id;
    const ScanCatalogueBinding::Reservation reservation = *admission.reservation;

    std::function<Result<int64_t>()> readGeneration = [store] {
        return ScanFollowUpState::readFollowUpGeneration(store);
    };
    const Result<int64_t> generationRead = co_await runOnSavedScanQueue(std::move(readGeneration));
    if (owners.lost(exit.reservation))
        co_return;
    if (generationRead.failure) {
        exit.fail(listener, generationRead.failure->description());
        co_return;
    }
    // Later saves carry this number, and a save that returns false is taken to mean that a newer
    // run has replaced this one.
    int64_t generation = *generationRead.value;

    // Without a listener there is no ticket, no progress and no download phase: the run goes
    // straight on to loading the records and building thumbnails.
    if (listener) {
        std::function<Result<State>()> readState = [store] { return ScanFollowUpState::readSavedState(store); };
        const Result<State> read = co_await runOnSavedScanQueue(std::move(readState));
        if (owners.lost(exit.reservation))
            co_return;
        if (read.failure) {
            exit.fail(listener, read.failure->description());
            co_return;
        }
        // The binding may have changed while the read waited on the queue, so the admission is
        // confirmed before the state is acted on. The rearm, the record load and the downloads are
        // followed by the same check.
        const auto refused = co_await binding.confirmAdmission(reservation);
        if (owners.lost(exit.reservation))
            co_return;
        if (refused) {
            exit.fail(listener, refused->description());
            co_return;
        }
        State state = *read.value;
        // This is an answer and not a failure: the listener hears that the work is waiting, no
        // failure is recorded, and leave() frees the job for a later try.
        if (!knownStage(state.analysisStage)) {
            listener(TerminalResult{.completed = false,
                                    .messages = {"The scan still has photos to add, so thumbnails and the rest of "
                                                 "the work that follows are waiting."}});
            exit.leave();
            co_return;
        }
        bool owed = state.followUpOwed;
        const std::optional<MaterializationReceipt>& receipt = state.materializationReceipt;
        // A retry needs permission and an unfinished receipt of this very job and generation. With
        // the store at generation 5, a receipt from generation 4 does not count.
        if (allowsExplicitSearchResume && receipt && !receipt->completed && receipt->jobID == exit.job &&
            receipt->generation == generation) {
            // A stop is honoured before the rearm, so the saved state stays as it was. The
            // listener gets the receipt's messages with one more added.
            if (stopRequested(stop)) {
                TerminalResult stopped{.completed = false, .messages = receipt->messages};
                stopped.messages.push_back("Getting ready to make thumbnails stopped before the new try began.");
                listener(stopped);
                exit.leave();
                co_return;
            }
            // "importing" stays as it is. Any other known stage, "complete" included, goes back to
            // "awaitingSearch", so presetSteps() no longer takes over the old search and negatives
            // receipts.
            const std::string restartStage = state.analysisStage == "importing" ? "importing" : "awaitingSearch";
            std::function<Result<int64_t>()> rearm = [store, generation, stage = state.analysisStage, restartStage] {
                return ScanFollowUpState::rearmForRetry(store, generation, stage, restartStage);
            };
            const Result<int64_t> rearmed = co_await runOnSavedScanQueue(std::move(rearm));
            if (owners.lost(exit.reservation))
                co_return;
            if (rearmed.failure) {
                exit.fail(listener, rearmed.failure->description());
                co_return;
            }
            const auto refused = co_await binding.confirmAdmission(reservation);
            if (owners.lost(exit.reservation))
                co_return;
            if (refused) {
                exit.fail(listener, refused->description());
                co_return;
            }
            // The shared analysis stage follows the saved one, but not before the rearm is stored
            // and the admission confirmed; a failure above leaves it untouched.
            if (SavedAnalysisStage* stage = followUp.analysisStage()) {
                stage->beginAnalysis(pair);
                if (restartStage == "awaitingSearch")
                    stage->write(Stage::awaitingSearch, pair);
            }
            // The local copy is brought in line with the rearm, because the ticket and
            // presetSteps() below work from it and from the new generation.
            state.analysisStage = restartStage;
            state.terminalResult.reset();
            owed = true;
            generation = *rearmed.value;
        } else if (state.analysisStage == "complete" && !owed && state.terminalResult &&
                   state.terminalResult->completed && state.terminalResult->jobID == exit.job &&
                   state.terminalResult->generation == generation) {
            // A finished result of this job and generation is handed over as it was saved; no
            // ticket is installed and no work starts.
            listener(*state.terminalResult);
            exit.leave();
            co_return;
        }

        // The fresh attempt id tells two runs of the same job and generation apart.
        const CompletionTicket ticket{
            .jobID = exit.job, .binding = pair, .generation = generation, .attempt = QUuid::createUuid()};
        followUp.install(ticket, {listener}, store, &binding);
        exit.ticket = ticket;
        followUp.progress()->allowsExplicitSearchResume = allowsExplicitSearchResume;
        // After a rearm this compares with the new number, so a receipt under another generation
        // is not carried into the new progress.
        if (receipt && receipt->jobID == exit.job && receipt->generation == generation)
            followUp.progress()->materialization = receipt;
        presetSteps(followUp, state, owed);
        // Enrichment is settled, so at most the search or negatives step remains. The job leaves
        // the in-flight set before either is started, while the reservation is held until leave().
        if (!owed) {
            followUp.inFlightJobIDs().erase(exit.job);
            if (state.analysisStage == "awaitingNegatives")
                emit followUp.resumeNegativesRequested();
            else if (state.analysisStage == "importing" || state.analysisStage == "awaitingSearch")
                ScanFollowUpSettlements::startSearchStep(services);
            followUp.publishIfFinished();
            exit.leave();
            co_return;
        }
    }

    FollowUpRecords loaded;
    // Without a loader the records stay empty and the run goes on.
    if (services->loadWholeLibraryRecords) {
        auto loading = services->loadWholeLibraryRecords();
        loaded = co_await std::move(loading);
        if (owners.lost(exit.reservation))
            co_return;
    }
    if (loaded.error) {
        exit.fail(listener, *loaded.error);
        co_return;
    }
    const auto refused = co_await binding.confirmAdmission(reservation);
    if (owners.lost(exit.reservation))
        co_return;
    if (refused) {
        exit.fail(listener, refused->description());
        co_return;
    }

    if (exit.ticket) {
        const CompletionTicket ticket = *exit.ticket;
        if (!followUp.confirmResult(ticket)) {
            exit.leave();
            co_return;
        }
        // Downloads are skipped when the caller did not ask for them, a stop came or no service is
        // set. A stop then ends the run further down, before the build.
        if (materializesLibraryThumbnails && !stopRequested(stop) && services->materialize) {
            followUp.beginMaterializationActivity(ticket);
            exit.downloading = true;
            auto materializing = services->materialize(store, loaded.records, stop);
            const ScopedScanThumbnailMaterialization::Report report = co_await std::move(materializing);
            if (owners.lost(exit.reservation))
                co_return;
            if (!followUp.confirmResult(ticket)) {
                exit.endDownloads();
                exit.leave();
                co_return;
            }
            const std::optional<MaterializationReceipt>& earlier = followUp.progress()->materialization;
            // A success without messages needs no receipt, unless an earlier one is unfinished:
            // that one has to be replaced, or it would go on permitting a retry. Failures and
            // successes with messages are saved too.
            if (!(report.completed && report.messages.empty() && (!earlier || earlier->completed))) {
                const MaterializationReceipt saved{.jobID = ticket.jobID,
                                                   .generation = ticket.generation,
                                                   .completed = report.completed,
                                                   .messages = report.messages};
                followUp.progress()->materialization = saved;
                std::function<Result<bool>()> save = [store, ticket, saved] {
                    return ScanFollowUpState::saveMaterializationReceipt(store, ticket, saved);
                };
                const Result<bool> written = co_await runOnSavedScanQueue(std::move(save));
                if (owners.lost(exit.reservation))
                    co_return;
                if (written.failure) {
                    exit.fail(listener, written.failure->description());
                    co_return;
                }
                // A refused save is told to the follow-up as a run that was overtaken, whereas a
                // save that failed goes through exit.fail() above.
                if (!*written.value) {
                    followUp.fail(ticket,
                                  "A newer run took the place of this one before the thumbnail downloads were finished.");
                    exit.endDownloads();
                    exit.leave();
                    co_return;
                }
            }
            const auto refused = co_await binding.confirmAdmission(reservation);
            if (owners.lost(exit.reservation))
                co_return;
            if (refused) {
                exit.fail(listener, refused->description());
                co_return;
            }
            // Ended before the ticket is confirmed again, so both ways on from here have closed
            // the download phase.
            exit.endDownloads();
            if (!followUp.confirmResult(ticket)) {
                exit.leave();
                co_return;
            }
        } else if (!followUp.confirmResult(ticket)) {
            exit.leave();
            co_return;
        }
        // Asked again because a stop may have come during the downloads; any receipt they needed
        // is saved by now.
        if (stopRequested(stop)) {
            followUp.enrichmentStopped(ticket, kStoppedBeforeAny, false);
            exit.leave();
            co_return;
        }
    }

    std::function<void()> completion = thumbnailsDidFinish(services, store, pair, generation, exit.ticket);
    if (services->startThumbnailBuild)
        services->startThumbnailBuild(loaded.records, exit.job, std::move(completion));
    exit.leave();
    // The completion puts the job back into the in-flight set, so without a builder it has to run
    // after leave(), which would otherwise erase that claim.
    if (!services->startThumbnailBuild)
        completion();
}

std::function<void()> thumbnailsDidFinish(ScanFollowUpServices* services, ScanWorklistStore store,
                                          ScanCatalogueBindingValue binding, int64_t generation,
                                          std::optional<CompletionTicket> ticket)
{
    // The build may end after the follow-up, and `services` with it, went at quit.
    return [services, followUp = QPointer(services->followUp), store, binding, generation, ticket] {
        if (!followUp)
            return;
        // run() gave up its claim when it handed over to the build, so the job is claimed again
        // for the settling. settleThumbnails() erases it on its ways out, except when an owner is
        // gone.
        services->followUp->inFlightJobIDs().insert(store.header().jobID);
        settleThumbnails(services, store, binding, generation, ticket);
    };
}

QCoro::Task<void> settleThumbnails(ScanFollowUpServices* services, ScanWorklistStore store,
                                   ScanCatalogueBindingValue binding, int64_t generation,
                                   std::optional<CompletionTicket> ticket)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    const std::string job = store.header().jobID;
    std::optional<std::string> failure;
    const ScanFollowUpOwners owners(services);
    if (owners.lost())
        co_return;
    // The reservation of run() is not carried over to here, so the scan is admitted anew and may
    // be refused.
    const ScanCatalogueBinding::Admission admission = co_await services->binding->admitSavedScan(binding);
    const std::optional<QUuid> held = admission.reservation ? std::optional(admission.reservation->id) : std::nullopt;
    if (owners.lost(held))
        co_return;
    if (admission.error) {
        failure = admission.error->description();
    } else {
        std::function<Result<bool>()> save = [store, generation] {
            return ScanFollowUpState::saveThumbnailsSettled(store, generation);
        };
        const Result<bool> saved = co_await runOnSavedScanQueue(std::move(save));
        if (owners.lost(held))
            co_return;
        if (saved.failure) {
            services->binding->release(admission.reservation->id);
            failure = saved.failure->description();
        } else if (*saved.value) {
            // The culling passes are started while the reservation is held. Without that service
            // the completion runs after the release, and settleAnalysis() asks for a reservation
            // of its own.
            std::function<void()> completion = analysisDidFinish(services, store, binding, generation, ticket);
            if (services->startCullingFollowUp)
                services->startCullingFollowUp(job, std::move(completion));
            services->binding->release(admission.reservation->id);
            followUp.inFlightJobIDs().erase(job);
            if (!services->startCullingFollowUp)
                completion();
            // The thumbnails are settled: the search step may begin beside the enrichment passes.
            ScanFollowUpSettlements::startSearchStep(services);
            co_return;
        } else {
            // An overtaken generation gets no culling passes, yet the search step is still
            // started.
            if (ticket)
                followUp.fail(*ticket, "A newer run took the place of this one before the thumbnails were finished.");
            services->binding->release(admission.reservation->id);
            followUp.inFlightJobIDs().erase(job);
            ScanFollowUpSettlements::startSearchStep(services);
            co_return;
        }
    }
    // Reached when the admission or the save failed. The enrichment ends with that reason, and the
    // search step starts nonetheless.
    followUp.recordFailure(*failure);
    if (ticket)
        followUp.enrichmentStopped(*ticket, *failure, true);
    followUp.inFlightJobIDs().erase(job);
    ScanFollowUpSettlements::startSearchStep(services);
}

std::function<void()> analysisDidFinish(ScanFollowUpServices* services, ScanWorklistStore store,
                                        ScanCatalogueBindingValue binding, int64_t generation,
                                        std::optional<CompletionTicket> ticket)
{
    return [services, followUp = QPointer(services->followUp), store, binding, generation, ticket] {
        // Unlike thumbnailsDidFinish() this does not claim the job, and settleAnalysis()
        // accordingly erases nothing from the in-flight set.
        if (followUp)
            settleAnalysis(services, store, binding, generation, ticket);
    };
}

QCoro::Task<void> settleAnalysis(ScanFollowUpServices* services, ScanWorklistStore store,
                                 ScanCatalogueBindingValue binding, int64_t generation,
                                 std::optional<CompletionTicket> ticket)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    std::optional<std::string> failure;
    const ScanFollowUpOwners owners(services);
    if (owners.lost())
        co_return;
    const ScanCatalogueBinding::Admission admission = co_await services->binding->admitSavedScan(binding);
    const std::optional<QUuid> held = admission.reservation ? std::optional(admission.reservation->id) : std::nullopt;
    if (owners.lost(held))
        co_return;
    if (admission.error) {
        failure = admission.error->description();
    } else {
        std::function<Result<bool>()> settle = [store, generation] {
            return ScanFollowUpState::settleFollowUp(store, generation);
        };
        const Result<bool> settled = co_await runOnSavedScanQueue(std::move(settle));
        if (owners.lost(held))
            co_return;
        if (settled.failure) {
            // Released here because the reporting below is shared with a refused admission, which
            // has no reservation to give back.
            services->binding->release(admission.reservation->id);
            failure = settled.failure->description();
        } else {
            // True finishes the enrichment for the ticket; false tells it that a newer run took
            // over. Without a ticket nobody is told, and the outcome stands in the store alone.
            if (ticket && *settled.value)
                followUp.finishEnrichment(*ticket);
            else if (ticket)
                followUp.fail(*ticket, "A newer run took the place of this one before sharpness scores, groups of "
                                       "similar photos and face recognition were finished.");
            services->binding->release(admission.reservation->id);
            co_return;
        }
    }
    followUp.recordFailure(*failure);
    if (ticket)
        followUp.enrichmentStopped(*ticket, *failure, true);
}

}  // namespace ovelmere::ScanFollowUpRun

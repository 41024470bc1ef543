// The File Import side of PhotosThumbnailBuilder: the hand-over and its answers, the
// preparation of a request, the closing verdict with its silent-folder checks, and the closing
// of the job's thumbnail stage; and the saved-scan returns a run collects before it builds.

#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilderState.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

using Kind = FileImportProcessingResult::Kind;
using Result = FileImportProcessingResult;

// The read loop in prepareFileImport() steps by this number, so 1200 added photos take three calls
// of 500, 500 and 200 ids, with the progress count moving after each one.
constexpr size_t kRecordChunk = 500;
constexpr uint32_t kAddedPage = 2000;
constexpr const char* kAddedUnreadable = "The photos added by this import could not be read.";
constexpr size_t kListedIds = 20;

const platform::Logger& thumbnailLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Thumbnails");
    return logger;
}

// Names ids for a log line and keeps the line short however many there are: 23 ids give the first
// 20 followed by "and more". An empty list gives "unknown", because a page can report a count of
// skipped rows separately from their ids.
std::string listedIds(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return "unknown";
    std::string text;
    for (size_t index = 0; index < std::min(ids.size(), kListedIds); ++index)
        text += (index == 0 ? "" : ", ") + std::to_string(ids[index]);
    if (ids.size() > kListedIds)
        text += " and more";
    return text;
}

// The photos a File Import run added, read page by page.
struct AddedEntries {
    bool cancelled = false;  // the read stopped before a page; the lists are then partial
    std::optional<std::string> error{};
    std::vector<FileImportThumbnailProof::Photo> entries{};
    // Count and ids come from two separate fields of a page. Decisions and messages use the count;
    // the ids serve the log line and the later check whether a missing photo is still listed.
    uint64_t unreadableCount = 0;
    std::vector<int64_t> unreadableIDs{};
};

// `cancelled` is asked before every page: a stop ends the read of a large import at the next page.
QCoro::Task<AddedEntries> fileImportAddedEntries(ThumbnailCatalogue& catalogue, FileImportAttempt attempt,
                                                 std::function<bool()> cancelled)
{
    AddedEntries added;
    // The cursor starts at 0 and takes each page's nextAfterId, so the next page begins where the
    // last one ended.
    int64_t after = 0;
    for (;;) {
        if (cancelled()) {
            added.cancelled = true;
            co_return added;
        }
        const coreapi::FileImportAddedPhotosResult page =
            co_await catalogue.fileImportAddedPhotosPage(attempt.binding.key(), attempt.runId, after, kAddedPage);
        if (!page.ok) {
            // Pages already collected stay in the lists, so a caller must look at the error before
            // it uses the entries.
            added.error = page.errorMessage && !page.errorMessage->empty() ? *page.errorMessage : kAddedUnreadable;
            co_return added;
        }
        // Skipped rows are gathered before the test for an empty page, so those reported on the
        // last page, which has no photos, are still counted.
        added.unreadableCount += page.skippedCount;
        added.unreadableIDs.insert(added.unreadableIDs.end(), page.skippedIds.begin(), page.skippedIds.end());
        if (page.photos.empty())
            co_return added;
        // A cursor that stands still would end the list early and let a partial list pass for all.
        if (page.nextAfterId <= after) {
            added.error = kAddedUnreadable;
            co_return added;
        }
        for (const coreapi::FileImportAddedPhoto& photo : page.photos)
            added.entries.push_back({.id = photo.imageId, .path = photo.filePath});
        after = page.nextAfterId;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // one turn of the event loop per page
    }
}

// Compares job, binding, attempt and culling request together, and never accepts a legacy record.
// It is asked before the preparation and again before the stage is closed, because the saved job
// can pass to another attempt while the builder is suspended.
bool sameAttemptJob(const FileImportSavedControl& saved, const FileImportAttempt& attempt)
{
    return !saved.legacy && saved.choice.jobID == attempt.jobID && saved.choice.binding == attempt.binding &&
           saved.control.attemptID == attempt.attemptID && saved.control.cullingRequestID == attempt.cullingRequestID;
}

}  // namespace

// How a preparation of a request ended: a cancellation, or a failure with its description.
struct PhotosThumbnailBuilder::PreparationEnd {
    // True by default, so the empty braces in cancellation() give a cancelled end. Only failure()
    // carries a description, which goes to the log.
    bool cancelled = true;
    std::string description{};
    static PreparationEnd cancellation() { return {}; }
    static PreparationEnd failure(std::string description) { return {false, std::move(description)}; }
};

// The hand-over -------------------------------------------------------------------------------

bool PhotosThumbnailBuilder::bindingMatches(const ScanCatalogueBindingValue& binding) const
{
    // False when there is no registry, while it is invalidating, or when it has no baseline. Of
    // the two bindings only the incarnation and the file identity are compared.
    const CatalogueBindingRegistry* registry = m_services.fileImport.bindings;
    return registry && !registry->isInvalidating() && registry->baseline() &&
           registry->baseline()->incarnation == binding.incarnation &&
           registry->baseline()->fileIdentity == binding.fileIdentity;
}

// Queues the request, starts a preparation if the builder is idle, then sleeps until reply() has
// stored an answer in the request. The coroutine itself does no thumbnail work; whichever path
// ends the request decides the result.
QCoro::Task<PhotosThumbnailBuilder::ProcessingResult> PhotosThumbnailBuilder::startImportedRecords(
    std::vector<int64_t> imageIds, std::optional<uint32_t> expectedInsertedCount, FileImportAttempt importAttempt,
    bool requiresWholeLibraryPass, std::shared_ptr<AdmissionCancellationToken> callerCancel)
{
    auto request = std::make_shared<FileImportThumbnailRequest>();
    request->attempt = std::move(importAttempt);
    request->ids = std::move(imageIds);
    request->expected = expectedInsertedCount;
    request->requiresWholeLibraryPass = requiresWholeLibraryPass;
    // This refusal and the binding check below come before the request is queued or given a reply
    // channel, so they leave nothing to withdraw or release.
    if (callerCancel && callerCancel->isCancelled())
        co_return Result::of(Kind::deferred);
    if (!bindingMatches(request->attempt.binding))
        co_return Result::of(Kind::deferred);

    auto channel = std::make_shared<FileImportReplyChannel>();
    request->reply = channel;
    m_queuedFileImports.push_back(request);
    // The local channel pointer keeps the awaited object alive after reply() has taken the
    // request's own copy.
    emit stateChanged();
    std::optional<uint64_t> observation;
    if (callerCancel) {
        // The request's own token at once, on the cancelling thread; the queue on the main thread.
        QPointer self(this);
        // The observer holds the request weakly: it does not prolong the request's life, and a
        // cancellation that arrives after the request has gone finds nothing to do.
        std::weak_ptr<FileImportThumbnailRequest> weak = request;
        observation = callerCancel->observe([self, weak] {
            if (auto held = weak.lock())
                held->cancellation->cancel();
            // The call is posted to the application object and not to the builder, because this
            // lambda may run on another thread, where the builder's lifetime cannot be checked.
            // The check of self happens on the main thread, inside the posted call.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, weak] {
                    if (auto held = weak.lock(); held && self)
                        self->withdraw(held);
                },
                Qt::QueuedConnection);
        });
    }
    // During a running build the request only waits in the queue; starting a second preparation
    // here would break the rule of one build at a time.
    if (!m_isBuilding) {
        newStatusJob();
        assign(m_importedRecordResolutionFailed, false);
        // If the mark is already set, an earlier build still owes thumbnails that this import does
        // not cover. This run may therefore clear the mark only when it was unset at the start.
        m_currentRunMayClearInProgressFlag = !m_services.preferences.boolValue(kInProgressKey);
        beginPreparation(false, {}, m_currentRunMayClearInProgressFlag, 200);
    }
    // beginPreparation() can end in an answer before it returns, in which case there is nothing
    // left to wait for.
    if (!request->answer)
        co_await qCoro(channel.get(), &FileImportReplyChannel::answered);
    // Removed once answered, so that a later cancellation by the caller no longer posts a
    // withdrawal. From the wait on, no member of the builder is touched, since the builder may
    // have been destroyed meanwhile.
    if (callerCancel && observation)
        callerCancel->removeObserver(*observation);
    co_return request->answer.value_or(Result::of(Kind::deferred));
}

// Ends a request. The reservation is given back first, whether or not a caller still waits. Taking
// the reply channel out of the request makes the first answer final: a second call finds no
// channel and returns.
void PhotosThumbnailBuilder::reply(const Request& request, ProcessingResult result)
{
    if (request->lease) {
        if (m_services.fileImport.release)
            m_services.fileImport.release(*request->lease);
        request->lease.reset();
    }
    if (!request->reply)
        return;
    // The caller resumes from the event loop, never inside the builder's own step.
    std::shared_ptr<FileImportReplyChannel> channel = std::exchange(request->reply, {});
    // The answer is stored before the signal is queued, because the woken caller reads it from the
    // request. The queued lambda owns the channel, so the signal's sender lives until it has been
    // emitted.
    request->answer = std::move(result);
    QMetaObject::invokeMethod(channel.get(), [channel] { emit channel->answered(); }, Qt::QueuedConnection);
}

void PhotosThumbnailBuilder::withdraw(Request request)
{
    // The active request cannot be taken out of its build, so the whole build is stopped and the
    // request is answered as that build ends. A request that is neither active nor queued has been
    // answered already, and nothing happens.
    if (request == m_activeFileImport) {
        stop();
        return;
    }
    const auto queued = std::find(m_queuedFileImports.begin(), m_queuedFileImports.end(), request);
    if (queued == m_queuedFileImports.end())
        return;
    // The request was passed by value, so it survives the removal of the queue's pointer and can
    // still be answered below.
    m_queuedFileImports.erase(queued);
    emit stateChanged();
    reply(request, Result::of(Kind::deferred));
}

// The order of the tests is the precedence: with a full disk and a pause both noted, the answer is
// stationaryFailure, not paused. A stop with neither gives deferred.
PhotosThumbnailBuilder::ProcessingResult::Kind PhotosThumbnailBuilder::stoppedKind() const
{
    if (m_diskGateTripped)
        return Kind::stationaryFailure;
    return m_pauseRequestedForPass ? Kind::paused : Kind::deferred;
}

void PhotosThumbnailBuilder::answerFileImportsOnStop()
{
    const Kind active = stoppedKind();
    // The member is emptied before the answer goes out, so the same request cannot be answered
    // again as the active one.
    if (Request request = std::exchange(m_activeFileImport, {}))
        reply(request, Result::of(active));
    // A queued request never had a build of its own to fail.
    const Kind queued = m_pauseRequestedForPass && !m_diskGateTripped ? Kind::paused : Kind::deferred;
    // The queue is swapped out first: the loop walks a local deque, and the member is already
    // empty when the answers and reservations are handled.
    std::deque<Request> waiting = std::exchange(m_queuedFileImports, {});
    for (const Request& request : waiting)
        reply(request, Result::of(queued));
    emit stateChanged();
}

// Without a result the active request stays in place. closingVerdict() gives none when the run had
// no File Import request or the builder has gone.
void PhotosThumbnailBuilder::answerActiveFileImport(std::optional<ProcessingResult> result)
{
    if (!result)
        return;
    if (Request request = std::exchange(m_activeFileImport, {})) {
        emit stateChanged();
        reply(request, std::move(*result));
    }
}

// Winds down a preparation that did not lead to a run. The state must be cleared before
// runFollowUps(), because the next build may begin inside that call and set the same fields for
// itself.
void PhotosThumbnailBuilder::endPreparation(bool culling, Observers completions, bool mayClearInProgressFlag, double side)
{
    assign(m_isPreparingRecords, false);
    assign(m_preparationWaitingForWriter, false);
    assign(m_isResolvingRecords, false);
    m_preparation.reset();
    assign(m_isBuilding, false);
    runFollowUps(culling, std::move(completions), mayClearInProgressFlag, side);
    // m_isBuilding is true again here if a follow-up has started; the end is then announced by the
    // last build of the chain, not by this one.
    if (!m_isBuilding)
        emit buildEnded();
}

// The preparation of one request --------------------------------------------------------------

void PhotosThumbnailBuilder::endFileImportRequest(const Request& request, const std::shared_ptr<Preparation>& preparation,
                                                  const PreparationEnd& end)
{
    // A cancellation is answered by the reason for the stop and leaves no log line. Any other end
    // is logged with its description and answered as a stationary failure.
    Kind outcome = Kind::stationaryFailure;
    if (end.cancelled) {
        outcome = stoppedKind();
    } else {
        thumbnailLog().error("File Import could not prepare the thumbnails of its photos: " + end.description +
                             " The job remains open.");
    }
    assign(m_isResolvingRecords, false);
    // Answered before the builder goes on or stops: once the request is no longer active, a later
    // answerFileImportsOnStop() cannot replace this outcome with the general one.
    answerActiveFileImport(Result::of(outcome));
    // Tells a stop of the builder from the withdrawal of one caller. If the request's own token is
    // cancelled and no pause was asked, only this caller left, so the code goes on to
    // endPreparation() and the work still waiting. A cancellation without that token, or with a
    // pause, stops everything.
    if (preparation->cancelled && (!request->cancellation->isCancelled() || m_pauseRequestedForPass)) {
        stopPreparation(preparation->completions);
        return;
    }
    // Records of another import could not be resolved, so no follow-up is started even though this
    // preparation was not cancelled.
    if (m_importedRecordResolutionFailed) {
        stopPreparation(preparation->completions);
        return;
    }
    endPreparation(preparation->cullingAfterwards, std::move(preparation->completions),
                   preparation->mayClearInProgressFlag, preparation->side);
}

// The counterpart of endFileImportRequest() for a request that went through
// closeFileImportStage(): that result is passed on as it is, and a withdrawal by one caller is
// again kept apart from a stop of the whole builder.
void PhotosThumbnailBuilder::endClosedFileImportRequest(const Request& request,
                                                        const std::shared_ptr<Preparation>& preparation,
                                                        ProcessingResult result)
{
    assign(m_isResolvingRecords, false);
    answerActiveFileImport(std::move(result));
    if (preparation->cancelled && (!request->cancellation->isCancelled() || m_pauseRequestedForPass)) {
        stopPreparation(preparation->completions);
        return;
    }
    endPreparation(preparation->cullingAfterwards, std::move(preparation->completions),
                   preparation->mayClearInProgressFlag, preparation->side);
}

QCoro::Task<void> PhotosThumbnailBuilder::prepareFileImport(Request request, std::shared_ptr<Preparation> preparation)
{
    // Every suspension may outlast the builder, so self is checked after each co_await before a
    // member is touched. While the builder lives, each path ends once, through end(), through
    // endClosed() or by handing over to beginRun().
    QPointer self(this);
    const FileImportAttempt attempt = request->attempt;
    // Holds the preparation by shared pointer, so the function stays valid when it is handed to
    // other coroutines, even after m_preparation has been reset.
    const std::function<bool()> taskCancelled = [preparation] { return preparation->cancelled; };
    const auto end = [&](const PreparationEnd& how) { endFileImportRequest(request, preparation, how); };
    const auto endClosed = [&](Result result) { endClosedFileImportRequest(request, preparation, std::move(result)); };

    // 1-2. Admission for the job's catalogue, held until the request is answered.
    if (m_services.fileImport.admit) {
        const std::pair<std::optional<QUuid>, std::string> admitted = co_await m_services.fileImport.admit(attempt.binding);
        if (!self)
            co_return;
        if (!admitted.first) {
            end(PreparationEnd::failure(admitted.second));
            co_return;
        }
        // Kept on the request and not in a local, because reply() gives it back on whichever path
        // the request ends, including the end of a run started below.
        request->lease = admitted.first;
    }

    // 3-4. The saved job must still be this attempt's, bound here, past its intake.
    const coreapi::CarryOnJobsResult open = co_await m_services.catalogue.openCarryOnJobs();
    if (!self)
        co_return;
    if (!open.ok) {
        end(PreparationEnd::failure("The saved File Import job could not be read."));
        co_return;
    }
    const auto row = std::find_if(open.jobs.begin(), open.jobs.end(),
                                  [&](const coreapi::CarryOnJob& job) { return job.runId == attempt.runId; });
    const std::optional<FileImportSavedControl> saved =
        row == open.jobs.end() ? std::nullopt : decodeSavedJob(*row);
    // A job that has moved on is not an error: it ends as a cancellation, so nothing is logged and
    // the answer is deferred unless a pause or a full disk was noted.
    if (!saved || !sameAttemptJob(*saved, attempt) || saved->control.stage == FileImportStage::intake ||
        request->cancellation->isCancelled()) {
        end(PreparationEnd::cancellation());
        co_return;
    }
    const coreapi::CarryOnJob job = *row;
    const FileImportJobControl control = saved->control;

    // 5-8. What the run added, and the rows of that list the library could not read.
    request->insertCount = job.succeededCount;
    AddedEntries added = co_await fileImportAddedEntries(m_services.catalogue, attempt, taskCancelled);
    if (!self)
        co_return;
    if (added.error) {
        end(PreparationEnd::failure(*added.error));
        co_return;
    }
    // A stop can come during the read's last page, after its own check, so the preparation is
    // asked again as well.
    if (added.cancelled || taskCancelled()) {
        end(PreparationEnd::cancellation());
        co_return;
    }
    if (added.unreadableCount > 0) {
        const std::string count =
            std::to_string(std::min<uint64_t>(added.unreadableCount, std::numeric_limits<int64_t>::max()));
        thumbnailLog().error("File Import run " + std::to_string(attempt.runId) + ": the library could not read " + count +
                             " row(s) of the list of photos this import added, IDs " + listedIds(added.unreadableIDs) +
                             ".");
        // The event waits on the request until closeFileImportStage() has moved the job's stage. A
        // preparation that ends before that does not write it to the operation log.
        request->setAsideEvents.push_back(
            {.severity = OperationLogSeverity::warning,
             .reasonCode = "file_import_record_unreadable",
             .message = "File Import added " + count +
                        " photo(s) whose record the library could not read, so Ovelmere cannot make their "
                        "thumbnails, and the import does not wait for them.",
             .readsFileFacts = true});
    }

    // 9. Nothing to build: close the stage at once.
    if (control.stage == FileImportStage::cullingHandoff || added.entries.empty()) {
        // Culling is still owed when the import added anything, readable or not: no entries but 3
        // unreadable rows hand it on, while no entries and no unreadable rows close the stage
        // without it.
        const bool handOff = !added.entries.empty() || added.unreadableCount > 0;
        Result closed = co_await closeFileImportStage(request, {}, handOff, taskCancelled);
        if (!self)
            co_return;
        endClosed(std::move(closed));
        co_return;
    }

    // 10. The picks in force and the forgotten ones, re-chosen picks after the job's own.
    std::vector<FileImportPick> owed;
    std::vector<FileImportPick> forgotten;
    std::map<QUuid, QUuid> aliases;
    // Both groups go into the proof, but separately, so that it can tell photos below a forgotten
    // pick from those whose thumbnails are owed.
    for (const FileImportPick& pick : saved->choice.picks)
        (control.forgottenItemIDs.contains(pick.itemID) ? forgotten : owed).push_back(pick);
    // A re-chosen pick is stored under the item it replaces and has an id of its own. If item A
    // was re-chosen as pick B, the forgotten set is asked about A, and the alias leads from B back
    // to A.
    if (control.reselectedPicks)
        for (const auto& [item, pick] : *control.reselectedPicks) {
            (control.forgottenItemIDs.contains(item) ? forgotten : owed).push_back(pick);
            aliases.try_emplace(pick.itemID, item);
        }

    // 11-12. The records of the added photos, 500 ids per call.
    assign(m_isResolvingRecords, true);
    // The total counts the listed photos, while the completed count below follows the records
    // obtained. Skipped or missing records therefore leave completed below total.
    assign(m_preparationTotal, static_cast<int64_t>(added.entries.size()));
    assign(m_preparationCompleted, int64_t{0});
    std::vector<coreapi::ImageRecord> resolved;
    std::vector<int64_t> skipped;
    std::vector<int64_t> missing;
    for (size_t start = 0; start < added.entries.size(); start += kRecordChunk) {
        if (taskCancelled()) {
            end(PreparationEnd::cancellation());
            co_return;
        }
        const size_t stop = std::min(added.entries.size(), start + kRecordChunk);
        std::vector<int64_t> chunk;
        for (size_t index = start; index < stop; ++index)
            chunk.push_back(added.entries[index].id);
        const coreapi::ImageRecordsByIdsResult read = co_await m_services.catalogue.imageRecordsByIdsChecked(chunk);
        if (!self)
            co_return;
        // One failed call fails the whole preparation, as going on would treat up to 500 unread
        // photos as if they were missing.
        if (!read.success) {
            end(PreparationEnd::failure("The records of the photos added by this import could not be read."));
            co_return;
        }
        // Accepts a record only if its id was asked for in this chunk and has not been seen yet,
        // so an extra or repeated record cannot get a photo built twice.
        const std::set<int64_t> inChunk(chunk.begin(), chunk.end());
        std::set<int64_t> found;
        for (const coreapi::ImageRecord& record : read.records)
            if (inChunk.contains(record.id) && found.insert(record.id).second)
                resolved.push_back(record);
        // Ids without a record are split in two: those the library lists as skipped exist but
        // cannot be read and are set aside, while those it does not mention are checked against
        // the import's list again below.
        const std::set<int64_t> listedSkipped(read.skippedIds.begin(), read.skippedIds.end());
        for (int64_t id : chunk)
            if (!found.contains(id))
                (listedSkipped.contains(id) ? skipped : missing).push_back(id);
        assign(m_preparationCompleted, static_cast<int64_t>(resolved.size()));
    }

    // 13. Records the library could not read are set aside, each with its event.
    if (!skipped.empty()) {
        std::map<int64_t, std::string> paths;
        for (const auto& entry : added.entries)
            paths[entry.id] = entry.path;
        thumbnailLog().error("File Import run " + std::to_string(attempt.runId) +
                             ": the library could not read the records of " + std::to_string(skipped.size()) +
                             " added photo(s), IDs " + listedIds(skipped) +
                             ". They are named in View > Logging when this stage settles, and the import does not "
                             "wait for them.");
        for (int64_t id : skipped) {
            const auto path = paths.find(id);
            const std::optional<std::string> known = path == paths.end() ? std::nullopt : std::optional(path->second);
            request->setAsideEvents.push_back(
                {.severity = OperationLogSeverity::warning,
                 .filePath = known,
                 .reasonCode = "file_import_record_unreadable",
                 .message = "File Import added " + known.value_or("a photo") +
                            ", but the library could not read its record, so Ovelmere cannot make its thumbnail, and "
                            "the import does not wait for it."});
        }
        // The proof is made from the entries. An unreadable photo left among them would be waited
        // for, although no record for it reaches the run.
        const std::set<int64_t> gone(skipped.begin(), skipped.end());
        std::erase_if(added.entries, [&](const auto& entry) { return gone.contains(entry.id); });
        if (taskCancelled()) {
            end(PreparationEnd::cancellation());
            co_return;
        }
    }

    // 14-15. Ids neither returned nor listed as skipped: gone from the import, or a failure.
    if (added.entries.empty() && missing.empty()) {
        Result closed = co_await closeFileImportStage(request, {}, false, taskCancelled);
        if (!self)
            co_return;
        endClosed(std::move(closed));
        co_return;
    }
    if (!missing.empty()) {
        if (taskCancelled()) {
            end(PreparationEnd::cancellation());
            co_return;
        }
        // The list is read a second time to learn why records are missing. A photo that is no
        // longer listed has left the import and is dropped; one that is still listed should have
        // had a record. With 3 missing and 1 still listed, the preparation fails and names 1
        // photo.
        const AddedEntries again = co_await fileImportAddedEntries(m_services.catalogue, attempt, taskCancelled);
        if (!self)
            co_return;
        if (again.cancelled) {  // a partial list would count the photos it did not reach as gone
            end(PreparationEnd::cancellation());
            co_return;
        }
        if (again.error) {
            end(PreparationEnd::failure(*again.error));
            co_return;
        }
        // Unreadable rows count as listed too, so a photo whose row merely cannot be read is not
        // mistaken for one that has left the import.
        std::set<int64_t> listed(again.unreadableIDs.begin(), again.unreadableIDs.end());
        for (const auto& entry : again.entries)
            listed.insert(entry.id);
        const auto stillListed = std::count_if(missing.begin(), missing.end(), [&](int64_t id) { return listed.contains(id); });
        if (stillListed > 0) {
            end(PreparationEnd::failure(std::to_string(stillListed) +
                                        " photo(s) added by this import could not be read from the library."));
            co_return;
        }
        const std::set<int64_t> gone(missing.begin(), missing.end());
        std::erase_if(added.entries, [&](const auto& entry) { return gone.contains(entry.id); });
        if (added.entries.empty()) {
            Result closed = co_await closeFileImportStage(request, {}, false, taskCancelled);
            if (!self)
                co_return;
            endClosed(std::move(closed));
            co_return;
        }
    }
    if (taskCancelled()) {
        end(PreparationEnd::cancellation());
        co_return;
    }

    // 17. The proof, built off the main thread; a stop of the preparation stops it too.
    auto stopProof = std::make_shared<std::atomic<bool>>(false);
    // Written by the worker and read only after it has finished. Shared ownership keeps the text
    // valid for the worker even if this coroutine ends first.
    auto proofError = std::make_shared<std::optional<std::string>>();
    auto making = QtConcurrent::run([entries = added.entries, owed, forgotten, aliases, stopProof, proofError] {
        try {
            // The worker gets copies of the entries, picks and aliases and no pointer to the
            // builder, so it can run while the main thread goes on.
            return FileImportThumbnailProof::make(entries, owed, forgotten, aliases, stopProof.get());
        } catch (const std::exception& error) {
            *proofError = error.what();
            return Proof();
        }
    });
    // Polled so that a cancelled preparation can be passed on to the worker's stop flag. Even then
    // the loop waits until the worker has returned, since the result is taken right after it.
    while (!making.isFinished()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (!self)
            co_return;
        if (taskCancelled())
            stopProof->store(true);
    }
    Proof proof = making.result();
    // Looked at before the null test: an exception also leaves a null proof, and would otherwise
    // pass for a cancellation and never reach the log.
    if (*proofError) {
        end(PreparationEnd::failure("The File Import thumbnail proof could not be made: " + **proofError));
        co_return;
    }
    if (!proof || taskCancelled()) {
        end(PreparationEnd::cancellation());
        co_return;
    }

    // 18. Confirmed once more under the run's control access.
    if (m_services.fileImport.currentControl) {
        const std::optional<FileImportJobControl> current = co_await m_services.fileImport.currentControl(attempt);
        if (!self)
            co_return;
        // The read of the library and the making of the proof take time, during which the job may
        // have been closed or changed hands. A build for a job that is no longer at its thumbnail
        // stage would have nothing to close.
        if (!current || current->stage != FileImportStage::thumbnail) {
            end(PreparationEnd::cancellation());
            co_return;
        }
    }

    // 19. Waits while another catalogue writer or a prepared scope is open, then builds.
    const Clock::time_point deadline = now() + m_services.fileImport.writerWaitLimit;
    // Each turn looks for a free catalogue before it looks at the deadline, so a build that can
    // start does so even if the limit has just passed. Any held writer admission counts as busy
    // here.
    for (;;) {
        const bool writerBusy = (m_services.writerBusy && m_services.writerBusy()) ||
                                (m_services.writerAdmissionHeld && m_services.writerAdmissionHeld());
        if (!writerBusy && m_preparedScopes.empty()) {
            // Between this check and beginRun() nothing suspends, so what was tested still holds
            // on the main thread when the run begins.
            if (taskCancelled() || request->cancellation->isCancelled() || m_importedRecordResolutionFailed) {
                end(PreparationEnd::cancellation());
                co_return;
            }
            request->proof = proof;
            // Remembered so that closingVerdict() can tell whether the run that ends is the one
            // started for this request. The records are put in ascending id order, whatever order
            // the library returned them in.
            std::sort(resolved.begin(), resolved.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
            // The member lets go of the preparation before the run begins; the local shared
            // pointer keeps it alive for the arguments that follow.
            m_preparation.reset();
            beginRun(std::move(resolved), preparation->cullingAfterwards, false, preparation->mayClearInProgressFlag,
                     std::move(preparation->completions), preparation->side, proof);
            assign(m_isResolvingRecords, false);
            co_return;
        }
        assign(m_preparationWaitingForWriter, true);
        if (m_preparedScopes.anyExpired(now())) {
            stopPreparationForTimeOut();
            end(PreparationEnd::cancellation());
            co_return;
        }
        // Running out of time is not a failure of the import: it ends as a cancellation, without a
        // log line, and the job stays at its stage.
        if (now() >= deadline) {
            end(PreparationEnd::cancellation());
            co_return;
        }
        co_await QCoro::sleepFor(m_services.writerPoll);
        if (!self)
            co_return;
        if (taskCancelled()) {
            end(PreparationEnd::cancellation());
            co_return;
        }
    }
}

// Closing the thumbnail stage ------------------------------------------------------------------

QCoro::Task<PhotosThumbnailBuilder::ProcessingResult> PhotosThumbnailBuilder::closeFileImportStage(
    Request request, FileImportTries::Progress progress, bool handOffCulling, std::function<bool()> taskCancelled)
{
    // Closes the stage in two steps: the job moves from thumbnail to cullingHandoff, then culling
    // is offered the request. A job found at cullingHandoff skips the first step, so a closing
    // that got only halfway can be taken up again.
    QPointer self(this);
    const FileImportAttempt attempt = request->attempt;
    const auto withProgress = [&](Kind kind) { return Result::of(kind, progress); };
    const auto cancelledNow = [&] { return (taskCancelled && taskCancelled()) || request->cancellation->isCancelled(); };

    const coreapi::CarryOnJobsResult open = co_await m_services.catalogue.openCarryOnJobs();
    if (!self)
        co_return withProgress(Kind::deferred);
    if (!open.ok) {
        thumbnailLog().error("File Import could not read its saved job to finish its thumbnails: The catalogue did "
                             "not answer. The job remains open.");
        co_return withProgress(Kind::stationaryFailure);
    }
    const auto row = std::find_if(open.jobs.begin(), open.jobs.end(),
                                  [&](const coreapi::CarryOnJob& job) { return job.runId == attempt.runId; });
    // The count was noted when the preparation read the job. If it was 40 then and is 42 now, two
    // photos are not covered by this work, and the stage must not be closed on it.
    if (row == open.jobs.end() || row->succeededCount != request->insertCount)
        co_return withProgress(Kind::deferred);
    const std::optional<FileImportSavedControl> saved = decodeSavedJob(*row);
    if (!saved || !sameAttemptJob(*saved, attempt) || saved->control.jobID != attempt.jobID ||
        saved->control.stage == FileImportStage::intake)
        co_return withProgress(Kind::deferred);
    // The last look at a stop before the saved job is changed. Once the stage has moved, a stop
    // can only hold back the culling hand-over.
    if (cancelledNow())
        co_return withProgress(stoppedKind());

    if (saved->control.stage == FileImportStage::thumbnail) {
        std::optional<FileImportJobControl> moved;
        if (m_services.fileImport.updateControl) {
            // Named before the co_await: GCC 12 double-frees a capturing lambda built inside one.
            std::function<void(FileImportJobControl&)> finishStage = [progress](FileImportJobControl& control) {
                // Only a try still marked as running takes the progress and is ended. The stage
                // moves on whether or not there was one.
                if (std::optional<FileImportTries> tries = control.tries(FileImportStage::thumbnail); tries && tries->running) {
                    tries->noteProgress(progress);
                    tries->running = false;
                    tries->addedAtIntakeStart.reset();
                    control.setTries(*tries, FileImportStage::thumbnail);
                }
                control.stage = FileImportStage::cullingHandoff;
            };
            auto moving = m_services.fileImport.updateControl(attempt, std::move(finishStage));
            moved = co_await std::move(moving);
            if (!self)
                co_return withProgress(Kind::deferred);
        }
        // Covers a missing control service as well as a job that is gone or no longer this
        // attempt's: in each case the stage was not moved by this call.
        if (!moved)
            co_return withProgress(Kind::stationaryFailure);
        // Taken out of the request, so that they are written once, and only after the stage has
        // moved.
        std::vector<OperationLogEvent> events = std::exchange(request->setAsideEvents, {});
        if (!events.empty()) {
            co_await m_services.operationLog.appendOperationLogEvents(attempt.runId, std::move(events));
            if (!self)
                co_return withProgress(Kind::deferred);
        }
        if (!handOffCulling)
            co_return withProgress(Kind::verified);
    } else if (!handOffCulling) {
        co_return withProgress(Kind::verified);
    }

    // The culling request goes over inside the run's control access: 0 taken, 1 not, 2 refused.
    auto handOver = std::make_shared<int>(1);
    // The value starts at 1, so a callback that returns early, or culling without a receiver, is
    // answered deferred. Nothing in the callback changes the stage, so the job remains at
    // cullingHandoff.
    std::optional<FileImportJobControl> handled;
    if (m_services.fileImport.updateControl) {
        std::function<void(FileImportJobControl&)> handCullingOver =
            [handOver, request, taskCancelled, accept = m_services.fileImport.acceptCulling,
             attempt](FileImportJobControl& control) {
                // The stage and the stop are tested again inside the control access, because
                // either can have changed since the first step and culling must not take over a
                // request that is no longer waiting.
                if (control.stage != FileImportStage::cullingHandoff)
                    return;
                if ((taskCancelled && taskCancelled()) || request->cancellation->isCancelled())
                    return;
                *handOver = accept ? accept(attempt) : 1;
            };
        auto handing = m_services.fileImport.updateControl(attempt, std::move(handCullingOver));
        handled = co_await std::move(handing);
        if (!self)
            co_return withProgress(Kind::deferred);
    }
    // Noted before the stop is looked at: once culling has taken the request it is owed, even if
    // this call goes on to answer with a stop.
    if (*handOver == 0)
        assign(m_fileImportCullingOwed, true);
    if (cancelledNow())
        co_return withProgress(stoppedKind());
    if (!handled)
        co_return withProgress(Kind::stationaryFailure);
    // Only a request that culling took counts as verified. One it did not take is deferred, and a
    // refusal is a stationary failure.
    co_return withProgress(*handOver == 0 ? Kind::verified : *handOver == 1 ? Kind::deferred : Kind::stationaryFailure);
}

// The closing verdict ---------------------------------------------------------------------------

QCoro::Task<std::vector<std::pair<FileImportPick, SilentFolderVerdict>>> PhotosThumbnailBuilder::checkSilentFolders(
    std::vector<FileImportThumbnailProof::SilentFolder> folders, std::shared_ptr<AdmissionCancellationToken> stop,
    std::function<bool()> taskCancelled)
{
    // Returns one verdict per folder, or an empty list when stopped. The empty list alone does not
    // say that nothing waits, so closingVerdict() asks about a stop before it reads the verdicts.
    QPointer self(this);
    const FileImportServices& services = m_services.fileImport;
    SilentPhotoSlots& probeSlots = services.probeSlots ? *services.probeSlots : SilentPhotoSlots::shared();
    const auto check = services.probe ? services.probe : [](FileImportPick pick, std::string relative) {
        return checkPhotoInFolder(pick, relative);
    };
    // One token shared by the default folder access and judgeSilentFolders(): cancelling it there
    // also makes a running access see that it should end.
    auto cancel = std::make_shared<AdmissionCancellationToken>();
    const FileImportProbe access =
        services.folderAccess ? services.folderAccess
                              : [cancel](FileImportPick pick, std::shared_ptr<FileImportScopedPick> scope) {
                                    return FileImportProbes::run(std::move(pick), std::move(scope),
                                                                 {.isCancelled = [cancel] { return cancel->isCancelled(); }});
                                };

    if (taskCancelled && taskCancelled())
        co_return {};
    // The folders are passed without a move because the loop below pairs each judgement with the
    // pick at the same index.
    auto judging = judgeSilentFolders(folders, access, probeSlots, check, services.probeLimit, cancel, std::move(stop));
    const std::optional<std::vector<SilentFolderJudgement>> judgements = co_await std::move(judging);
    if (!self || !judgements || (taskCancelled && taskCancelled()))
        co_return {};
    std::vector<std::pair<FileImportPick, SilentFolderVerdict>> verdicts;
    for (size_t index = 0; index < folders.size(); ++index) {
        thumbnailLog().error((*judgements)[index].message);
        verdicts.emplace_back(folders[index].pick, (*judgements)[index].verdict);
    }
    co_return verdicts;
}

QCoro::Task<std::optional<PhotosThumbnailBuilder::ProcessingResult>> PhotosThumbnailBuilder::closingVerdict(
    Request request, Proof proof, std::shared_ptr<AdmissionCancellationToken> stop, std::function<bool()> taskCancelled)
{
    // Turns the end of a run into the answer for its request, in a fixed order: stale or repeated
    // calls, a stop, hard failures, silent folders, waiting folders, and last the proof. No result
    // means there is no request to answer.
    QPointer self(this);
    if (!request)
        co_return std::nullopt;
    if (request != m_activeFileImport || !proof)
        co_return Result::of(Kind::deferred, proof ? proof->summary().progress : FileImportTries::Progress{});
    // A proof belonging to another run must not close this request, and a verdict already under
    // way must not be given twice.
    if (request->proof != proof || request->finishing)
        co_return Result::of(Kind::deferred, proof->summary().progress);
    // Set before the first suspension, so a second call that arrives while folders are being
    // checked is turned away above.
    request->finishing = true;
    FileImportThumbnailProof::Summary summary = proof->summary();
    const auto stopped = [&] { return (taskCancelled && taskCancelled()) || request->cancellation->isCancelled(); };
    if (stopped())
        co_return Result::of(stoppedKind(), summary.progress);
    // These ends do not depend on the folders, so none is probed for them. With 9 write failures
    // the verdict goes on; with 10 it is a stationary failure.
    if (m_diskGateTripped || m_importedRecordResolutionFailed || m_writeFailures >= 10)
        co_return Result::of(Kind::stationaryFailure, summary.progress);

    std::vector<FileImportThumbnailProof::SilentFolder> silent = proof->silentFolders();
    if (!silent.empty()) {
        const std::vector<std::pair<FileImportPick, SilentFolderVerdict>> verdicts =
            co_await checkSilentFolders(std::move(silent), std::move(stop), taskCancelled);
        if (!self)
            co_return std::nullopt;
        // Asked straight after the checks, because a stop during them yields no verdicts and the
        // proof would be judged without them.
        if (stopped())
            co_return Result::of(stoppedKind(), proof->summary().progress);
        std::vector<FileImportPick> waiting;
        std::vector<FileImportPick> again;
        for (const auto& [pick, verdict] : verdicts) {
            if (verdict == SilentFolderVerdict::waits)
                waiting.push_back(pick);
            else if (verdict == SilentFolderVerdict::tryAgain)
                again.push_back(pick);
        }
        // The verdicts are entered into the proof and not judged here. Folders with any other
        // verdict leave it unchanged.
        proof->markWaiting(waiting);
        proof->markTryAgain(again);
    }
    // Taken again, as the summary from before the checks knows nothing of the folders just marked.
    summary = proof->summary();
    // Comes before the test for proved: a single waiting folder keeps the stage open, and the
    // answer names the folders and items it waits for.
    if (!summary.waiting.empty()) {
        Result result = Result::of(Kind::waiting, summary.progress);
        result.roots = summary.waiting;
        result.items = proof->waitingItemIDs();
        co_return result;
    }
    if (summary.proved) {
        Result closed = co_await closeFileImportStage(request, summary.progress, true, taskCancelled);
        if (!self)
            co_return std::nullopt;
        co_return closed;
    }
    co_return Result::of(Kind::stationaryFailure, summary.progress);
}

// Saved-scan returns before a build ---------------------------------------------------------------

QCoro::Task<void> PhotosThumbnailBuilder::collectSavedScanReturns(std::function<bool()> taskCancelled)
{
    QPointer self(this);
    const size_t count = m_currentRunCleanCompletions.size();
    // The count is fixed at the start, so observers that join during a suspension are not handled
    // in this pass. The current size is tested too, because the list may have become shorter in
    // the meantime.
    for (size_t index = 0; index < count && index < m_currentRunCleanCompletions.size(); ++index) {
        if (taskCancelled && taskCancelled())
            continue;
        if (!m_currentRunCleanCompletions[index].scanReturns)
            continue;
        // Taken out of the observer and copied before anything suspends: the returns are brought
        // back at most once for it, and no reference into the list is held while the list can
        // change.
        const ThumbnailCompletionObserver::ScanReturns pair =
            *std::exchange(m_currentRunCleanCompletions[index].scanReturns, std::nullopt);
        const auto fail = [&](std::string description) {
            // Runs after suspensions, so the index is checked again. A failure also withdraws the
            // observer's verified state, so its scan is not told that its returns are confirmed.
            if (index >= m_currentRunCleanCompletions.size())
                return;
            m_currentRunCleanCompletions[index].scanReturnFailure = std::move(description);
            m_currentRunCleanCompletions[index].verified = false;
            emit stateChanged();
        };
        if (!pair.binding) {
            fail("The saved scan's library could not be confirmed.");
            continue;
        }
        std::optional<QUuid> reservation;
        if (m_services.admitSavedScan) {
            const std::pair<std::optional<QUuid>, std::string> admitted = co_await m_services.admitSavedScan(*pair.binding);
            if (!self)
                co_return;
            if (!admitted.first) {
                fail(admitted.second);
                continue;
            }
            reservation = admitted.first;
        }
        std::optional<std::string> failure;
        if (m_services.bringBackReturningPhotos) {
            failure = co_await m_services.bringBackReturningPhotos(pair.jobID, *pair.binding, taskCancelled);
            if (!self)
                co_return;
        }
        // Given back before the failure is looked at, so the reservation is released whether or
        // not the photos came back.
        if (reservation && m_services.releaseSavedScan)
            m_services.releaseSavedScan(*reservation);
        if (failure)
            fail(std::move(*failure));
    }
}

void PhotosThumbnailBuilder::requestWholeLibraryFollowUp()
{
    // A repeated request changes nothing and announces nothing, so several settlements during one
    // build lead to a single further pass.
    if (!m_followUpCoversWholeCatalogue) {
        m_followUpCoversWholeCatalogue = true;
        emit stateChanged();
    }
    assign(m_followUpRequested, true);
}

QCoro::Task<std::optional<int64_t>> PhotosThumbnailBuilder::buildRestoredThumbnails(
    std::map<int64_t, std::string> restored, RestoredRepair repair, std::function<bool()> cancelled)
{
    QPointer self(this);
    std::vector<int64_t> ids;
    ids.reserve(restored.size());
    for (const auto& entry : restored)
        ids.push_back(entry.first);
    const auto count = static_cast<int64_t>(ids.size());
    const std::vector<coreapi::ImageRecord> records = co_await m_services.catalogue.imagesForIds(ids);
    if (!self)
        co_return std::nullopt;
    std::set<int64_t> returned;
    for (const coreapi::ImageRecord& record : records)
        returned.insert(record.id);
    // Photos the catalogue did not return are counted at once, as the loop below never sees them.
    // With 5 restored and 4 returned the count starts at 1, and one failed decode makes it 2.
    int64_t stillToMake = 0;
    for (const int64_t id : ids)
        stillToMake += returned.contains(id) ? 0 : 1;
    // Added to the running totals, not set, because these photos come on top of what the counters
    // already hold.
    assign(m_recordsTotal, m_recordsTotal + count);
    assign(m_total, m_total + count);

    // Captures values and not the builder, as it runs on the build lane. 40 photos at 500000 bytes
    // each ask for 20000000 bytes. Only a clear no counts as no room: a volume that cannot be
    // measured lets the work go on.
    auto roomCheck = [hasRoom = m_services.hasRoom, count, each = m_roomPerThumbnail] {
        return count == 0 || hasRoom(static_cast<uint64_t>(count) * each) != false;
    };
    const bool room = co_await runOnBuildLane(std::move(roomCheck), *m_services.scheduler);
    if (!self)
        co_return std::nullopt;
    // Nothing was tried, so every restored photo is still to make, including those the catalogue
    // did not return.
    if (!room)
        co_return count;

    for (const coreapi::ImageRecord& record : records) {
        const auto found = restored.find(record.id);
        if (found == restored.end())
            continue;
        // The work owns copies of the record and the root, so it does not depend on the loop's
        // variables. Without a repair function each photo counts as a failed decode and stays to
        // be made.
        auto work = [repair, record, root = found->second, cancelled] {
            return repair ? repair(record, root, cancelled) : ThumbnailBuildOutcome::decodeFailed;
        };
        const std::optional<ThumbnailBuildOutcome> outcome =
            co_await runAdmittedOnBuildLane(std::move(work), cancelled, *m_services.scheduler);
        // A cancellation gives no number at all, even if some thumbnails were made before it, so a
        // caller cannot take a partial count for the final one.
        if (!self || !outcome || (cancelled && cancelled()))
            co_return std::nullopt;
        // Counts each photo that was tried, whatever came of it. Only a built one raises the built
        // count, and only a failed decode adds to those still to make.
        assign(m_completed, m_completed + 1);
        if (*outcome == ThumbnailBuildOutcome::built)
            assign(m_built, m_built + 1);
        else if (*outcome == ThumbnailBuildOutcome::decodeFailed)
            ++stillToMake;
    }
    co_return stillToMake;
}

}  // namespace ovelmere

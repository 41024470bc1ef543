/*
 * Walks the saved scan's pending tickets in ascending order, one page at a time, until a page
 * without tickets arrives. Each page is checked, its photos are read on the build lane, stale
 * thumbnails are cleared, the observations are settled through the catalogue, and thumbnails of
 * restored photos are built before the cursor moves on. WorkListReads links the concurrent reads
 * to the one coroutine waiting for them, and its state needs no lock because it is touched on the
 * main thread alone. Set-aside events pile up across pages and are handed to the recorder once, at
 * whichever exit the road takes.
 */
#include "app/thumbnails/returning/ReturningPhotoRoad.h"

#include <memory>
#include <set>
#include <utility>

#include <QObject>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/scan/reading/ScanUtilities.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/returning/ReturnThumbnailCache.h"
#include "app/thumbnails/returning/ReturningPhotoSettlement.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

constexpr uint32_t kPage = 32;
constexpr size_t kReadsAtOnce = 3;
constexpr size_t kListedTickets = 20;
const char* const kCancelled = "cancelled";

platform::Logger scanLog()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "Scan");
}

std::optional<coreapi::ScanReturnFileFacts> factsOf(const std::optional<ThumbnailReturnRead::Source>& source)
{
    if (!source)
        return std::nullopt;
    return coreapi::ScanReturnFileFacts{.sourceIdentity = source->identity,
                                        .objectId = source->facts.objectID,
                                        .fileSize = source->facts.size,
                                        .createdTimestamp = source->facts.created,
                                        .modifiedTimestamp = source->facts.modified};
}

// Without a path the event's own filePath stays empty, and the message says the location could not
// be read.
OperationLogEvent setAsideEvent(const coreapi::SetAsideScanReturn& entry)
{
    return {.severity = OperationLogSeverity::warning,
            .filePath = entry.filePath,
            .reasonCode = "scan_return_unreadable",
            .message = "Scan Everything found " + entry.filePath.value_or("a returning photo whose location could not be read") +
                       " again, but the library could not read its saved record, so it was not brought back. A later "
                       "scan of its folder can bring it back."};
}

// The reads of one work list: their results by position, how many run, and the one wake-up of
// the list's reader, which waits for any of them to end. Main thread.
class WorkListReads : public QObject {
    Q_OBJECT
public:
    explicit WorkListReads(size_t count)
        : reads(count)
    {
    }

    // Sized up front, so each read fills its own slot and list order holds whichever read ends
    // first.
    std::vector<ThumbnailReturnRead> reads;
    // Raised before a read starts and lowered in readEnded. Waiters test this count in a loop, so
    // a read that ends while nobody waits is not missed.
    size_t running = 0;
    bool cancelled = false;  // a read found the road cancelled and did not run
    bool readerWaits = false;

    // An empty result means the build lane did not run the read because of cancellation. The count
    // is lowered before the signal goes out, since the woken coroutine may resume inside the emit
    // and test it at once.
    void readEnded(std::optional<ThumbnailReturnRead> read, size_t position)
    {
        if (read)
            reads[position] = std::move(*read);
        else
            cancelled = true;
        --running;
        // One signal per wait: a second queued one would reach a wait that has already ended.
        if (std::exchange(readerWaits, false))
            emit oneEnded();
    }

signals:
    void oneEnded();
};

// Takes its arguments by value so that the coroutine frame owns them across the wait. The
// scheduler is the exception: it is a plain pointer and must outlive the read.
QCoro::Task<void> readOne(std::function<ThumbnailReturnRead(const coreapi::PendingScanReturn&)> reader,
                          coreapi::PendingScanReturn ticket, std::function<bool()> cancelled,
                          ThumbnailLaneScheduler* scheduler, std::shared_ptr<WorkListReads> reads, size_t position)
{
    // The closure owns its reader and ticket because it runs on the build lane. An empty reader
    // yields an empty result, which counts as a finished read and not as a cancelled one.
    auto read = [reader = std::move(reader), ticket = std::move(ticket)] {
        return reader ? reader(ticket) : ThumbnailReturnRead{};
    };
    auto reading = runAdmittedOnBuildLane(std::move(read), std::move(cancelled), *scheduler);
    std::optional<ThumbnailReturnRead> result = co_await std::move(reading);
    reads->readEnded(std::move(result), position);
}

// Call this only while a read is running, and from one waiter at a time: with nothing running no
// signal would come, and the single flag records just one wait.
QCoro::Task<void> oneReadEnded(std::shared_ptr<WorkListReads> reads)
{
    reads->readerWaits = true;
    co_await qCoro(reads.get(), &WorkListReads::oneEnded);
}

// Reads the work list at most three at a time, each read as admitted build-lane work, and
// starts the next as soon as any one has ended; the results come in list order. Nothing when
// the road was cancelled before every read ran (the started ones are awaited all the same).
QCoro::Task<std::optional<std::vector<ThumbnailReturnRead>>> readWorkList(const ReturningPhotoRoad& road,
                                                                          std::vector<coreapi::PendingScanReturn> work)
{
    auto reads = std::make_shared<WorkListReads>(work.size());
    std::vector<QCoro::Task<void>> started;
    const auto isCancelled = [&] { return reads->cancelled || (road.cancelled && road.cancelled()); };
    for (size_t index = 0; index < work.size() && !isCancelled(); ++index) {
        while (reads->running >= kReadsAtOnce)
            co_await oneReadEnded(reads);
        // Asked again because the road may have been cancelled during the wait above.
        if (isCancelled())
            break;
        // Counted before the call because a QCoro task starts at once and could end before the
        // call returns; counting afterwards would let readEnded lower the number first.
        ++reads->running;
        started.push_back(readOne(road.readPhoto, work[index], road.cancelled, &road.scheduler, reads, index));
    }
    while (reads->running > 0)
        co_await oneReadEnded(reads);
    // Two signs of an incomplete list: a started read that was cancelled, or a loop that stopped
    // early. With 10 photos and a stop after 4 starts, 4 < 10 gives nothing, even if those 4 reads
    // succeeded.
    if (reads->cancelled || started.size() < work.size())
        co_return std::nullopt;
    co_return std::move(reads->reads);
}

// A separate coroutine with value parameters, so the recorder, events and outcome live in its own
// frame until the recording ends.
QCoro::Task<void> recordEvents(
    std::function<QCoro::Task<void>(std::vector<OperationLogEvent>, std::string)> recorder,
    std::vector<OperationLogEvent> events, std::string outcome)
{
    if (recorder)
        co_await recorder(std::move(events), std::move(outcome));
}

}  // namespace

coreapi::ObservedScanReturn observationFor(const coreapi::PendingScanReturn& ticket, const ThumbnailReturnRead& read)
{
    coreapi::ObservedScanReturn observation{.ticket = ticket.ticket,
                                            .scanId = ticket.scanId,
                                            .sourceKey = ticket.sourceKey,
                                            .filePath = ticket.filePath,
                                            .before = factsOf(read.before),
                                            .after = factsOf(read.after)};
    // The label carries the facts seen after the read. If the second look failed, the details are
    // dropped, as there are no facts to tie them to.
    if (read.values && read.after)
        observation.label = imageMetadataForPendingLabel(
            {.filePath = ticket.filePath,
             .values = *read.values,
             .observation = LabelObservation{.fileSize = read.after->facts.size,
                                             .createdTimestamp = read.after->facts.created,
                                             .modifiedTimestamp = read.after->facts.modified,
                                             .captureDateWasRead = true}});
    return observation;
}

QCoro::Task<std::optional<std::string>> bringBackReturningPhotos(ReturningPhotoRoad road, std::string jobID,
                                                                 ScanCatalogueBindingValue binding)
{
    const std::string bindingKey = binding.key();
    std::vector<OperationLogEvent> events;
    // Source key and path of photos the settlement reported as restaged. If one turns up again
    // under a later ticket, it is skipped, so this road neither reads it nor counts it as kept a
    // second time.
    std::set<std::pair<std::string, std::string>> handled;
    int64_t cursor = 0;
    int64_t stillToCheck = 0;
    int64_t thumbnailsStillToMake = 0;
    const auto isCancelled = [&] { return road.cancelled && road.cancelled(); };
    // Empties `events` as it hands them over, leaving nothing behind to be recorded twice.
    const auto record = [&](const char* outcome) {
        return recordEvents(road.recordEvents, std::exchange(events, {}), outcome);
    };
    for (;;) {
        if (isCancelled()) {
            co_await record("cancelled");
            co_return kCancelled;
        }
        const coreapi::PendingReturnPage page = co_await road.catalogue.pendingScanReturnsAfter(bindingKey, jobID, cursor, kPage);
        // The detail goes to the log alone; the caller receives the shorter message as the reason
        // work is left.
        if (page.errorMessage) {
            if (page.errorDetail)
                scanLog().error("Scan Everything: the returning photos of the saved scan could not be read. Detail: " +
                                *page.errorDetail);
            co_await record("failed");
            co_return *page.errorMessage;
        }
        std::vector<int64_t> placeless;
        for (const coreapi::SetAsideScanReturn& entry : page.skippedTickets) {
            events.push_back(setAsideEvent(entry));
            if (!entry.filePath && entry.ticket)
                placeless.push_back(*entry.ticket);
        }
        if (!placeless.empty()) {
            std::string listed;
            // Caps the log line: 23 unreadable records list the first 20 tickets followed by "and
            // more", while the total still says 23.
            for (size_t index = 0; index < std::min(placeless.size(), kListedTickets); ++index)
                listed += (index == 0 ? "" : ", ") + std::to_string(placeless[index]);
            if (placeless.size() > kListedTickets)
                listed += " and more";
            scanLog().error("Scan Everything: the library could not read the saved records of " +
                            std::to_string(placeless.size()) + " returning photo(s), including where they are. Their "
                            "tickets: " + listed + ".");
        }
        // Comes after the set-aside entries are gathered, so those on the final page are recorded
        // too.
        if (page.tickets.empty()) {
            co_await record("completed");
            break;
        }
        std::vector<coreapi::PendingScanReturn> work;
        int64_t last = cursor;
        for (const coreapi::PendingScanReturn& ticket : page.tickets) {
            // Tickets must rise strictly from the cursor and belong to this job. After cursor 40,
            // tickets 41 and 45 pass, while 41 and 41, or a first ticket of 40, end the road. This
            // guarantees that each page moves the cursor forward.
            if (ticket.ticket <= last || ticket.scanId != jobID) {
                co_await record("failed");
                co_return std::string("The library could not verify the next page of returning photos.");
            }
            if (!handled.contains({ticket.sourceKey, ticket.filePath}))
                work.push_back(ticket);
            last = ticket.ticket;
        }
        // The page may point beyond its last ticket, but never behind it: with last ticket 45, a
        // nextAfterTicket of 48 gives 48 and one of 0 gives 45.
        const int64_t next = std::max(page.nextAfterTicket, last);

        const std::optional<std::vector<ThumbnailReturnRead>> reads = co_await readWorkList(road, work);
        if (!reads) {
            co_await record("cancelled");
            co_return kCancelled;
        }
        std::vector<coreapi::ObservedScanReturn> observations;
        for (size_t index = 0; index < work.size(); ++index)
            observations.push_back(observationFor(work[index], (*reads)[index]));
        // Has to precede the settlement, because it may strip labels from the observations about
        // to be sent.
        co_await clearStaleReturnThumbnails(road.catalogue, road.scheduler, observations);
        const std::optional<ReturnSettlement> settled =
            co_await settleReturningPhotos(road.catalogue, std::move(observations), bindingKey, road.cancelled);
        if (!settled) {
            co_await record("cancelled");
            co_return kCancelled;
        }
        handled.insert(settled->handled.begin(), settled->handled.end());
        stillToCheck += static_cast<int64_t>(settled->keptCount);
        if (settled->needsWholeLibraryCheck && road.wholeLibraryCheckOwed)
            road.wholeLibraryCheckOwed();
        if (!settled->restored.empty()) {
            // Announced before the build starts, so listeners hear of the restored photos even if
            // the build is then cancelled.
            if (road.catalogueDidChange)
                road.catalogueDidChange();
            if (road.buildRestored) {
                const std::optional<int64_t> unmade = co_await road.buildRestored(settled->restored);
                if (!unmade) {
                    co_await record("cancelled");
                    co_return kCancelled;
                }
                thumbnailsStillToMake += *unmade;
            }
        }
        cursor = next;
    }
    // Kept photos and unmade thumbnails are summed over all pages. Either one alone makes the road
    // report unfinished work, although its events were recorded as completed.
    if (stillToCheck > 0 || thumbnailsStillToMake > 0)
        co_return "Returning photos still to check: " + std::to_string(stillToCheck) + ". " +
            "Thumbnails still to make for returned photos: " + std::to_string(thumbnailsStillToMake) +
            ". The saved scan keeps this work.";
    co_return std::nullopt;
}

QCoro::Task<void> recordReturningPhotoEvents(OperationLogRecorder& log, std::vector<OperationLogEvent> events,
                                             std::string outcome, std::function<bool()> cancelled)
{
    if (events.empty() || (cancelled && cancelled()))
        co_return;
    // The wait for a new run ends when the road is cancelled meanwhile, and then opens no run.
    auto stop = std::make_shared<AdmissionCancellationToken>();
    QTimer watch;
    watch.setInterval(100);
    // Polls every 100 ms and turns the road's cancelled answer into a cancelled token, which is
    // what the wait for a run listens to. Both captures are copies, so the handler does not depend
    // on the parameters.
    QObject::connect(&watch, &QTimer::timeout, [stop, cancelled] {
        if (cancelled && cancelled())
            stop->cancel();
    });
    watch.start();
    const std::optional<int64_t> runId = co_await log.beginOperationLogRun(OperationLogRunKind::wholeMachineScan, stop);
    watch.stop();
    if (!runId)
        co_return;
    // Taken before the events are moved away, since the closing totals and message still need it.
    const auto count = static_cast<int64_t>(events.size());
    co_await log.appendOperationLogEvents(runId, std::move(events));
    // An outcome matching neither candidate's token, "failed" included, closes the run as failed.
    OperationLogOutcome ending = OperationLogOutcome::failed;
    for (const OperationLogOutcome candidate : {OperationLogOutcome::completed, OperationLogOutcome::cancelled})
        if (outcomeToken(candidate) == outcome)
            ending = candidate;
    co_await log.finishOperationLogRun(runId, ending, count, 0, count, 0,
                                       std::to_string(count) +
                                           " returning photo(s) of the saved scan could not be brought back, because "
                                           "the library could not read their saved records.");
}

}  // namespace ovelmere

#include "ReturningPhotoRoad.moc"

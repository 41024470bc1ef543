#include "app/thumbnails/returning/ReturningPhotoRoad.h"

#include <deque>
#include <set>
#include <utility>

#include <QTimer>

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

OperationLogEvent setAsideEvent(const coreapi::SetAsideScanReturn& entry)
{
    return {.severity = OperationLogSeverity::warning,
            .filePath = entry.filePath,
            .reasonCode = "scan_return_unreadable",
            .message = "Scan Everything found " + entry.filePath.value_or("a returning photo whose location could not be read") +
                       " again, but the library could not read its saved record, so it was not brought back. A later "
                       "scan of its folder can bring it back."};
}

// Reads the work list at most three at a time, each read as admitted build-lane work; in list
// order. Nothing when the road was cancelled before every read ran (the started ones are
// awaited all the same).
QCoro::Task<std::optional<std::vector<ThumbnailReturnRead>>> readWorkList(const ReturningPhotoRoad& road,
                                                                          std::vector<coreapi::PendingScanReturn> work)
{
    std::vector<ThumbnailReturnRead> reads(work.size());
    std::deque<std::pair<size_t, QCoro::Task<std::optional<ThumbnailReturnRead>>>> running;
    bool cancelled = false;
    for (size_t index = 0; index < work.size() || !running.empty();) {
        while (!cancelled && index < work.size() && running.size() < kReadsAtOnce) {
            auto read = [reader = road.readPhoto, ticket = work[index]] {
                return reader ? reader(ticket) : ThumbnailReturnRead{};
            };
            running.emplace_back(index, runAdmittedOnBuildLane(std::move(read), road.cancelled, road.scheduler));
            ++index;
        }
        if (running.empty())
            break;
        auto [position, task] = std::move(running.front());
        running.pop_front();
        std::optional<ThumbnailReturnRead> read = co_await std::move(task);
        if (read)
            reads[position] = std::move(*read);
        else
            cancelled = true;
    }
    if (cancelled)
        co_return std::nullopt;
    co_return reads;
}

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
    std::set<std::pair<std::string, std::string>> handled;
    int64_t cursor = 0;
    int64_t stillToCheck = 0;
    int64_t thumbnailsStillToMake = 0;
    const auto isCancelled = [&] { return road.cancelled && road.cancelled(); };
    const auto record = [&](const char* outcome) {
        return recordEvents(road.recordEvents, std::exchange(events, {}), outcome);
    };
    for (;;) {
        if (isCancelled()) {
            co_await record("cancelled");
            co_return kCancelled;
        }
        const coreapi::PendingReturnPage page = co_await road.catalogue.pendingScanReturnsAfter(bindingKey, jobID, cursor, kPage);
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
            for (size_t index = 0; index < std::min(placeless.size(), kListedTickets); ++index)
                listed += (index == 0 ? "" : ", ") + std::to_string(placeless[index]);
            if (placeless.size() > kListedTickets)
                listed += " and more";
            scanLog().error("Scan Everything: the library could not read the saved records of " +
                            std::to_string(placeless.size()) + " returning photo(s), including where they are. Their "
                            "tickets: " + listed + ".");
        }
        if (page.tickets.empty()) {
            co_await record("completed");
            break;
        }
        std::vector<coreapi::PendingScanReturn> work;
        int64_t last = cursor;
        for (const coreapi::PendingScanReturn& ticket : page.tickets) {
            if (ticket.ticket <= last || ticket.scanId != jobID) {
                co_await record("failed");
                co_return std::string("The library could not verify the next page of returning photos.");
            }
            if (!handled.contains({ticket.sourceKey, ticket.filePath}))
                work.push_back(ticket);
            last = ticket.ticket;
        }
        const int64_t next = std::max(page.nextAfterTicket, last);

        const std::optional<std::vector<ThumbnailReturnRead>> reads = co_await readWorkList(road, work);
        if (!reads) {
            co_await record("cancelled");
            co_return kCancelled;
        }
        std::vector<coreapi::ObservedScanReturn> observations;
        for (size_t index = 0; index < work.size(); ++index)
            observations.push_back(observationFor(work[index], (*reads)[index]));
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
    QObject::connect(&watch, &QTimer::timeout, [stop, cancelled] {
        if (cancelled && cancelled())
            stop->cancel();
    });
    watch.start();
    const std::optional<int64_t> runId = co_await log.beginOperationLogRun(OperationLogRunKind::wholeMachineScan, stop);
    watch.stop();
    if (!runId)
        co_return;
    const auto count = static_cast<int64_t>(events.size());
    co_await log.appendOperationLogEvents(runId, std::move(events));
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

/*
 * Passes the thumbnail units' catalogue reads and operation-log writes on to the core API. Reads
 * are awaited by the caller, while log appends and finishes run as detached tasks whose callers do
 * not wait. The optional run id from beginRun links the log calls: without one, appendEvents and
 * finishRun do nothing.
 */
#include "app/thumbnails/CoreThumbnailServices.h"

#include <sys/stat.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

constexpr uint32_t kPage = 5000;

const char* severityText(ThumbnailOperationLog::Severity severity)
{
    switch (severity) {
    case ThumbnailOperationLog::Severity::info: return "info";
    case ThumbnailOperationLog::Severity::warning: return "warning";
    case ThumbnailOperationLog::Severity::error: return "error";
    }
    return "warning";
}

// The parameters are taken by value because the caller drops the task and returns, so the
// coroutine frame has to own the data until the write ends.
QCoro::Task<void> appendInBackground(int64_t runId, std::vector<coreapi::OperationLogEntryInput> entries)
{
    co_await coreapi::appendOperationLogEntries(runId, std::move(entries));
}

QCoro::Task<void> finishInBackground(int64_t runId, std::string outcome, uint64_t total, uint64_t succeeded,
                                     uint64_t skipped, uint64_t failed, std::string summary)
{
    if (!co_await coreapi::finishOperationLog(runId, outcome, total, succeeded, skipped, failed, summary))
        platform::Logger(std::string(platform::kAppLogSubsystem), "Thumbnails")
            .error("The operation-log run " + std::to_string(runId) + " could not be closed.");
}

}  // namespace

QCoro::Task<std::vector<coreapi::ImageRecord>> CoreThumbnailCatalogue::loadAllImageRecords()
{
    std::vector<coreapi::ImageRecord> records;
    int64_t after = 0;
    while (true) {
        // A short page does not end the read; only an empty page or a cursor that fails to advance
        // does. With 12,000 records in full pages that is three pages of data and a fourth, empty
        // read.
        std::vector<coreapi::ImageRecord> page = co_await coreapi::imageRecordsAfter(after, kPage, coreapi::MediaType::both);
        if (page.empty())
            break;
        // Read before the records are moved out, since afterwards page.back() is a moved-from
        // record.
        const int64_t last = page.back().id;
        records.insert(records.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        // The cursor must advance; a page that does not ends the read with what came so far.
        if (last <= after)
            break;
        after = last;
    }
    co_return records;
}

QCoro::Task<int64_t> CoreThumbnailCatalogue::imageCount()
{
    co_return co_await coreapi::getImageCountForFilters("", "", false, false, coreapi::MediaType::both);
}

QCoro::Task<coreapi::FilePathsResult> CoreThumbnailCatalogue::filePaths()
{
    co_return co_await coreapi::getFilePathsForFilters("", "", false, false, coreapi::MediaType::both);
}

QCoro::Task<std::vector<coreapi::ImagePathSize>> CoreThumbnailCatalogue::imagePathsAndSizesAfter(int64_t afterId,
                                                                                                   uint32_t limit)
{
    co_return co_await coreapi::imagePathsAndSizesAfter(afterId, limit);
}

QCoro::Task<std::vector<coreapi::ImageRecord>> CoreThumbnailCatalogue::imagesForIds(std::vector<int64_t> ids)
{
    co_return co_await coreapi::getImagesForIds(std::move(ids));
}

QCoro::Task<void> CoreThumbnailOperationLog::waitForNewJobAdmission()
{
    // Completes at once, so a run is never held back here.
    co_return;
}

QCoro::Task<std::optional<int64_t>> CoreThumbnailOperationLog::beginRun(std::string kindToken)
{
    co_return co_await coreapi::beginOperationLog(std::move(kindToken));
}

void CoreThumbnailOperationLog::appendEvents(std::vector<Event> events, std::optional<int64_t> runId)
{
    if (!runId || events.empty())
        return;
    std::vector<coreapi::OperationLogEntryInput> entries;
    for (Event& event : events) {
        coreapi::OperationLogEntryInput entry{.severity = severityText(event.severity), .filePath = event.filePath,
                                              .reasonCode = std::move(event.reasonCode),
                                              .message = std::move(event.message)};
        struct stat facts {};
        // The path was copied into the entry, not moved, because it is still needed here. lstat
        // does not follow symbolic links, so a link reports its own size, and a failed call leaves
        // fileByteSize unset.
        if (event.readsFileFacts && event.filePath && ::lstat(event.filePath->c_str(), &facts) == 0)
            entry.fileByteSize = static_cast<int64_t>(facts.st_size);
        entries.push_back(std::move(entry));
    }
    appendInBackground(*runId, std::move(entries));
}

void CoreThumbnailOperationLog::finishRun(std::optional<int64_t> runId, std::string outcome, int64_t total,
                                          int64_t succeeded, int64_t skipped, int64_t failed, std::string summary)
{
    if (!runId)
        return;
    // Negative counts become 0 before the cast; -1 would otherwise turn into 18446744073709551615.
    const auto count = [](int64_t value) { return static_cast<uint64_t>(std::max<int64_t>(0, value)); };
    finishInBackground(*runId, std::move(outcome), count(total), count(succeeded), count(skipped), count(failed),
                       std::move(summary));
}

}  // namespace ovelmere

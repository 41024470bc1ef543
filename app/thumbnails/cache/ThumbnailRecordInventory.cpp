/*
 * Reads the catalogue page by page behind an id cursor and gathers the records into one list. Each
 * page is checked before its records are added, and a failure or cancellation returns a fresh
 * result, so a caller never gets part of a list with either. Rows that could not be decoded are
 * only logged.
 */
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"

#include <qcoro/qcorotimer.h>

#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"

namespace ovelmere {

namespace {

constexpr uint32_t kPage = 5000;
constexpr const char* kNotVerified = "Thumbnail record inventory could not be verified.";
constexpr const char* kDidNotAdvance = "Thumbnail record inventory did not advance.";

}  // namespace

std::string unreadableRecordsMessage(uint64_t count, const std::vector<int64_t>& sampleIDs)
{
    std::string text = "Thumbnails: the library could not read " + std::to_string(count) +
                       " photo record(s), so they were left out of this check, which goes on with the rest of the "
                       "library.";
    if (sampleIDs.empty())
        return text;
    text += " Their IDs: ";
    for (size_t i = 0; i < sampleIDs.size(); ++i)
        text += (i ? ", " : "") + std::to_string(sampleIDs[i]);
    // The ids may be only a sample: a count of 12 with 10 ids ends in ", and 2 more."
    if (count > sampleIDs.size())
        text += ", and " + std::to_string(count - sampleIDs.size()) + " more.";
    else
        text += ".";
    return text;
}

QCoro::Task<ThumbnailRecordInventory> loadWholeLibraryRecords(ThumbnailCatalogue& catalogue,
                                                              std::function<bool()> cancelled)
{
    const auto stopped = [&cancelled] { return cancelled && cancelled(); };
    ThumbnailRecordInventory inventory;
    int64_t afterId = 0;
    for (;;) {
        if (stopped())
            co_return ThumbnailRecordInventory{.cancelled = true};
        coreapi::ImageRecordsPageResult page = co_await catalogue.imageRecordsAfterChecked(afterId, kPage);
        // Asked again because the caller may have cancelled while the page was being read.
        if (stopped())
            co_return ThumbnailRecordInventory{.cancelled = true};
        if (!page.success)
            co_return ThumbnailRecordInventory{.failure = kNotVerified};
        if (page.skippedCount != 0)
            logThumbnailMessage(unreadableRecordsMessage(page.skippedCount, page.skippedIds), true);
        if (page.records.empty())
            co_return inventory;
        // Starting from the cursor checks the first record against the page before as well: after
        // 5000, the ids 5001, 5001 fail at the second.
        int64_t previous = afterId;
        for (const coreapi::ImageRecord& record : page.records) {
            if (record.id <= previous)
                co_return ThumbnailRecordInventory{.failure = kDidNotAdvance};
            previous = record.id;
        }
        // The cursor may lie beyond the last record, but one before it would read the same records
        // again. As that record is above the old cursor, each round moves forward.
        if (page.nextAfterId < previous)
            co_return ThumbnailRecordInventory{.failure = kDidNotAdvance};
        // The records are moved out, so this has to come after the checks that read page.records.
        inventory.records.insert(inventory.records.end(), std::make_move_iterator(page.records.begin()),
                                 std::make_move_iterator(page.records.end()));
        afterId = page.nextAfterId;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // one turn of the event loop per page
    }
}

}  // namespace ovelmere

/*
 * In-memory replacements for the thumbnail catalogue and the operation log, for tests that need no
 * real core. The catalogue answers from `records` and a few scripted lists; optional results and
 * functions replace single answers, and several calls note their arguments first so that a test
 * can check what was asked. The log keeps each run with its events and closing totals. The
 * coroutines await nothing, so an answer is ready as soon as the call returns, and no lock guards
 * the fields.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/scan/testing/CoreApplication.h"
#include "app/scan/testing/EventLoopWait.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/cache/ThumbnailOperationLog.h"

namespace ovelmere::testing {

// A catalogue held in memory; `reportedCount` and `pathsResult` stand in for a core that
// disagrees with itself.
class FakeThumbnailCatalogue : public ThumbnailCatalogue {
public:
    // Kept in the order they were added. The paged reads walk this order, so ids should be added
    // in rising order: with ids 5 then 2 and a limit of 1, the first page ends at 5 and id 2 is
    // never reached.
    std::vector<coreapi::ImageRecord> records;
    // When set, replaces the number of records, so the count and the listed paths can be made to
    // differ.
    std::optional<int64_t> reportedCount{};
    std::optional<coreapi::FilePathsResult> pathsResult{};
    std::function<void()> whileReadingPaths{};  // runs inside the path read
    // Both reads by id add to this list, the checked and the unchecked one.
    std::vector<std::vector<int64_t>> idReads{};  // every id list asked for, in order

    // Nothing checks for duplicates: an id added twice gives two records, and a read by id returns
    // both.
    void add(int64_t id, std::string path, int64_t modified = 0, uint64_t size = 0)
    {
        coreapi::ImageRecord record;
        record.id = id;
        record.filePath = std::move(path);
        record.modifiedTimestamp = modified;
        record.fileSize = size;
        records.push_back(std::move(record));
    }

    QCoro::Task<std::vector<coreapi::ImageRecord>> loadAllImageRecords() override
    {
        // A copy: QCoro moves from whatever co_return names, members included.
        co_return std::vector<coreapi::ImageRecord>(records);
    }
    // The checked pages answer from `records`; `checkedPage` replaces them.
    std::function<coreapi::ImageRecordsPageResult(int64_t afterId, uint32_t limit)> checkedPage{};
    // Cursors are noted even when `checkedPage` supplies the answer, so a test can follow the
    // paging in both cases.
    std::vector<int64_t> checkedCursors{};
    QCoro::Task<coreapi::ImageRecordsPageResult> imageRecordsAfterChecked(int64_t afterId, uint32_t limit) override
    {
        checkedCursors.push_back(afterId);
        if (checkedPage)
            co_return checkedPage(afterId, limit);
        // The cursor starts as the one asked with and moves to the last record taken. With ids 1,
        // 2, 3 and a limit of 2, the first page returns 2, the next 3, and a further one is empty
        // and returns 3 again.
        coreapi::ImageRecordsPageResult page{.success = true, .nextAfterId = afterId};
        for (const auto& record : records)
            if (record.id > afterId && page.records.size() < limit) {
                page.records.push_back(record);
                page.nextAfterId = record.id;
            }
        co_return page;
    }
    QCoro::Task<int64_t> imageCount() override { co_return reportedCount.value_or(static_cast<int64_t>(records.size())); }
    QCoro::Task<coreapi::FilePathsResult> filePaths() override
    {
        // Runs before the answer is chosen, so records added or a `pathsResult` set here already
        // show in this very answer.
        if (whileReadingPaths)
            whileReadingPaths();
        if (pathsResult)
            co_return coreapi::FilePathsResult(*pathsResult);
        coreapi::FilePathsResult result{.ok = true};
        for (const auto& record : records)
            result.paths.push_back(record.filePath);
        co_return result;
    }
    // Records come back in stored order, not in the order of `ids`. Unknown ids are left out, and
    // an id asked for twice gives its record once.
    QCoro::Task<std::vector<coreapi::ImageRecord>> imagesForIds(std::vector<int64_t> ids) override
    {
        idReads.push_back(ids);
        std::vector<coreapi::ImageRecord> found;
        for (const auto& record : records)
            if (std::find(ids.begin(), ids.end(), record.id) != ids.end())
                found.push_back(record);
        co_return found;
    }
    // The checked read answers from `records`; `checkedRead` replaces it.
    std::function<coreapi::ImageRecordsByIdsResult(const std::vector<int64_t>&)> checkedRead{};
    // Each batch of labels as it was handed in, noted before `labelFill` decides the answer, so
    // refused batches are here too.
    std::vector<std::vector<coreapi::ImageMetadata>> labelWrites{};
    std::function<coreapi::LabelFillResult(const std::vector<coreapi::ImageMetadata>&)> labelFill{};
    std::map<int64_t, std::vector<coreapi::FileImportAddedPhoto>> added{};  // by run
    // Ids reported as skipped, together with their count, on the first page of added photos.
    std::vector<int64_t> addedUnreadable{};
    bool addedCursorStands = false;  // pages of added photos give back the cursor they were asked with
    std::vector<coreapi::CarryOnJob> jobs{};
    // Plays the core when returning photos are settled; it sees one slice per call and may answer
    // differently each time.
    std::function<coreapi::PendingReturnResult(const std::vector<coreapi::ObservedScanReturn>&)> settle{};

    QCoro::Task<coreapi::ImageRecordsByIdsResult> imageRecordsByIdsChecked(std::vector<int64_t> ids) override
    {
        idReads.push_back(ids);
        if (checkedRead)
            co_return checkedRead(ids);
        // Missing ids do not clear `success`; a caller has to compare the records with what it
        // asked for.
        coreapi::ImageRecordsByIdsResult result{.success = true};
        for (const auto& record : records)
            if (std::find(ids.begin(), ids.end(), record.id) != ids.end())
                result.records.push_back(record);
        co_return result;
    }
    QCoro::Task<coreapi::LabelFillResult> fillMissingImageLabels(std::vector<coreapi::ImageMetadata> labels) override
    {
        labelWrites.push_back(labels);
        if (labelFill)
            co_return labelFill(labels);
        // Claims that every label matched, but `records` is left as it was, so a later read does
        // not show the labels.
        co_return coreapi::LabelFillResult{.ok = true, .matchedCount = static_cast<uint32_t>(labels.size())};
    }
    QCoro::Task<coreapi::FileImportAddedPhotosResult> fileImportAddedPhotosPage(std::string, int64_t runId,
                                                                                 int64_t afterId, uint32_t limit) override
    {
        coreapi::FileImportAddedPhotosResult page{.ok = true, .nextAfterId = afterId};
        // Looking up a run that was never filled creates an empty list for it, and the answer is
        // an empty page with `ok` set.
        for (const auto& photo : added[runId])
            if (photo.imageId > afterId && page.photos.size() < limit) {
                page.photos.push_back(photo);
                page.nextAfterId = photo.imageId;
            }
        // A cursor of 0 means the first page, so the unreadable ids are reported once and not
        // again on later pages.
        if (afterId == 0) {
            page.skippedIds = addedUnreadable;
            page.skippedCount = addedUnreadable.size();
        }
        // Undoes the progress made above while the photos stay in the page, so a caller meets a
        // page with content whose cursor stands still.
        if (addedCursorStands)
            page.nextAfterId = afterId;
        co_return page;
    }
    QCoro::Task<coreapi::CarryOnJobsResult> openCarryOnJobs() override
    {
        co_return coreapi::CarryOnJobsResult{.ok = true, .jobs = std::vector<coreapi::CarryOnJob>(jobs)};
    }
    std::vector<coreapi::PendingReturnPage> pages{};  // answered in order; then empty pages
    // Also decides which page comes next, so clearing it starts the pages over.
    std::vector<int64_t> pageCursors{};
    QCoro::Task<coreapi::PendingReturnPage> pendingScanReturnsAfter(std::string, std::string, int64_t afterTicket,
                                                                    uint32_t) override
    {
        // Noted before the lookup: the first call makes the size 1 and gets pages[0]. The cursor's
        // value does not choose the page, so a caller that asks with a wrong cursor still gets the
        // next one, and only `pageCursors` shows it.
        pageCursors.push_back(afterTicket);
        if (pageCursors.size() <= pages.size())
            co_return coreapi::PendingReturnPage(pages[pageCursors.size() - 1]);
        co_return coreapi::PendingReturnPage{};
    }
    std::optional<coreapi::FilePathsResult> uncatalogued{};  // empty: the paths no record holds
    // Compares full path strings with the records; the order and any repeats of the input are
    // kept.
    QCoro::Task<coreapi::FilePathsResult> filterUncataloguedPaths(std::vector<std::string> paths) override
    {
        if (uncatalogued)
            co_return coreapi::FilePathsResult(*uncatalogued);
        coreapi::FilePathsResult result{.ok = true};
        for (const std::string& path : paths)
            if (std::none_of(records.begin(), records.end(), [&](const auto& record) { return record.filePath == path; }))
                result.paths.push_back(path);
        co_return result;
    }
    QCoro::Task<coreapi::PendingReturnResult> finishPendingScanReturns(
        std::string, std::vector<coreapi::ObservedScanReturn> observations) override
    {
        // Without `settle` the answer holds no outcomes. For a settlement these are missing
        // outcomes, so it splits the slice and finally keeps each photo pending.
        if (settle)
            co_return settle(observations);
        co_return coreapi::PendingReturnResult{};
    }
    // The answer has neither a cursor nor a success flag: the caller goes on from the last id it
    // received, and an empty list means the end.
    QCoro::Task<std::vector<coreapi::ImagePathSize>> imagePathsAndSizesAfter(int64_t afterId, uint32_t limit) override
    {
        std::vector<coreapi::ImagePathSize> page;
        for (const auto& record : records)
            if (record.id > afterId && page.size() < limit)
                page.push_back({.id = record.id, .filePath = record.filePath, .fileSize = record.fileSize});
        co_return page;
    }
};

// Records every run, event and close.
class FakeThumbnailOperationLog : public ThumbnailOperationLog {
public:
    // `outcome` stays empty until the run is closed, which tells an open run from a finished one
    // whose totals happen to be 0.
    struct Run {
        int64_t id = 0;
        std::string kind{};
        std::vector<Event> events{};
        std::optional<std::string> outcome{};
        int64_t total = 0, succeeded = 0, skipped = 0, failed = 0;
        std::string summary{};
    };
    std::vector<Run> runs;
    // Makes `beginRun` answer without an id. Events and a close sent under that empty id are then
    // dropped.
    bool refuseRuns = false;

    QCoro::Task<void> waitForNewJobAdmission() override { co_return; }
    QCoro::Task<std::optional<int64_t>> beginRun(std::string kindToken) override
    {
        if (refuseRuns)
            co_return std::nullopt;
        // The id is the run's position plus one, so the first run is 1. That holds as long as no
        // run is removed from `runs`.
        runs.push_back({.id = static_cast<int64_t>(runs.size()) + 1, .kind = kindToken});
        co_return runs.back().id;
    }
    void appendEvents(std::vector<Event> events, std::optional<int64_t> runId) override
    {
        // Events for an empty or unknown id are ignored without an error, so a test that expects
        // events must look at the right run.
        if (Run* run = find(runId))
            run->events.insert(run->events.end(), events.begin(), events.end());
    }
    void finishRun(std::optional<int64_t> runId, std::string outcome, int64_t total, int64_t succeeded,
                   int64_t skipped, int64_t failed, std::string summary) override
    {
        // A second close of the same run overwrites the first; the number of closes is not kept.
        if (Run* run = find(runId)) {
            run->outcome = outcome;
            run->total = total;
            run->succeeded = succeeded;
            run->skipped = skipped;
            run->failed = failed;
            run->summary = summary;
        }
    }

private:
    // The pointer leads into `runs` and becomes invalid when a new run makes the vector grow, so
    // it is used at once and not stored.
    Run* find(std::optional<int64_t> runId)
    {
        if (!runId)
            return nullptr;
        auto found = std::find_if(runs.begin(), runs.end(), [&](const Run& run) { return run.id == *runId; });
        return found == runs.end() ? nullptr : &*found;
    }
};

}  // namespace ovelmere::testing

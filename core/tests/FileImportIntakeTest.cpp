// File Import intake on a real catalogue file: pieces, settled inputs, run counters, halving,
// the added-photos pages and the uncatalogued-path filter.
#include "ingest/FileImportIntake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/MetadataIngest.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

constexpr const char* kBinding = "incarnation-1:device:42";
// 2^63 is one more than a signed 64-bit integer can hold.
constexpr uint64_t kUnstorableSize = 1ull << 63;

class FileImportIntake : public testing::IngestCatalogue {
protected:
    // An open File Import run in its intake stage; `addedCount` NULL models a run from before
    // the intake counters.
    int64_t beginRun(std::optional<int64_t> addedCount = 0, const std::string& stage = "intake")
    {
        // The succeeded count starts at 3, a value that differs from the added count, so tests can
        // see whether an intake replaced it or added to it. The attempt is stored in capitals
        // while most calls pass it in lower case, so it must match regardless of case.
        Expected<int64_t> id = db().queryValue<int64_t>(
            "INSERT INTO operation_log (kind, total_count, succeeded_count, skipped_count, failed_count, work_binding, "
            "work_attempt, file_import_stage, file_import_added_count) VALUES ('file_import', 0, 3, 0, 0, ?, "
            "'ATTEMPT-1', ?, ?) RETURNING id",
            {kBinding, stage, addedCount});
        // ASSERT macros need a function returning void, so a failed insert is recorded here and
        // the caller gets -1.
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        return id.ok() ? *id : -1;
    }

    // Reads as added/settled/present/succeeded. Joining NULL to text gives NULL, so each nullable
    // counter is turned into 'null' first; otherwise one unknown counter would blank the whole
    // string.
    std::string counts(int64_t run)
    {
        return text("SELECT COALESCE(CAST(file_import_added_count AS VARCHAR), 'null') || '/' || "
                    "COALESCE(CAST(file_import_settled_count AS VARCHAR), 'null') || '/' || "
                    "COALESCE(CAST(file_import_present_count AS VARCHAR), 'null') || '/' || succeeded_count FROM "
                    "operation_log WHERE id = ?",
                    {run});
    }

    // Sorted by path, so the expected lists do not depend on the order of insertion.
    std::vector<std::string> settled(int64_t run)
    {
        return texts("SELECT file_path || ' ' || disposition FROM file_import_settled_input WHERE run_id = ? ORDER BY "
                     "file_path",
                     {run});
    }
};

TEST_F(FileImportIntake, AddsNewPhotosSettlesEveryPathOnceAndCountsTheRun)
{
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/in/old.jpg")}).insertedCount, 1u);
    // Two of these paths are in the batch below and one is not, to show that only settled paths
    // lose their unreadable mark, whether the photo was added or already present.
    exec("INSERT INTO unreadable_file VALUES ('/in/a.jpg', 1, 1, 1, 1, 'x'), ('/in/old.jpg', 1, 1, 1, 1, 'x'), "
         "('/elsewhere.jpg', 1, 1, 1, 1, 'x')");
    const int64_t run = beginRun();
    // Four entries but three paths: a.jpg comes twice and old.jpg is already in the catalogue, so
    // two are added and one is present.
    const std::vector<ImageMetadata> batch = {photo("/in/a.jpg"), photo("/in/old.jpg"), photo("/in/b.jpg"),
                                              photo("/in/a.jpg")};

    const FileImportBatchResult first = ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", batch);

    EXPECT_TRUE(first.ok) << first.errorMessage.value_or("");
    EXPECT_TRUE(first.outcomeKnown);
    EXPECT_EQ(first.insertedCount, 2u);
    // Compared as sets because the order of the inserted paths is not part of the check.
    EXPECT_EQ(std::set<std::string>(first.insertedPaths.begin(), first.insertedPaths.end()),
              (std::set<std::string>{"/in/a.jpg", "/in/b.jpg"}));
    EXPECT_EQ(first.imageIds.size(), 2u);
    EXPECT_EQ(first.savedAddedCount, std::optional<uint64_t>(2));
    EXPECT_EQ(settled(run), (std::vector<std::string>{"/in/a.jpg added", "/in/b.jpg added", "/in/old.jpg present"}));
    // Two added, three settled, one present. The succeeded count goes from 3 to 2: with a known
    // added count it is set to that count, not increased.
    EXPECT_EQ(counts(run), "2/3/1/2");
    EXPECT_EQ(texts("SELECT file_path FROM unreadable_file"), std::vector<std::string>{"/elsewhere.jpg"});

    // A replay of the same batch in the same run changes nothing.
    const FileImportBatchResult replay = ingestFileImportBatchImpl(db(), kBinding, run, "ATTEMPT-1", batch);
    EXPECT_TRUE(replay.ok);
    // The inserted count belongs to this call, while the saved added count is the run's total. By
    // now a.jpg and b.jpg are in the catalogue, but they stay settled as added, so the present
    // count remains 1.
    EXPECT_EQ(replay.insertedCount, 0u);
    EXPECT_EQ(replay.savedAddedCount, std::optional<uint64_t>(2));
    EXPECT_EQ(counts(run), "2/3/1/2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 3);
}

// With nothing to insert, the call still checks the run and returns its saved total. The succeeded
// count moves from 3 to 5, in line with the added count.
TEST_F(FileImportIntake, AnEmptyBatchStillConfirmsTheRun)
{
    const int64_t run = beginRun(5);
    const FileImportBatchResult result = ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", {});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.savedAddedCount, std::optional<uint64_t>(5));
    EXPECT_EQ(counts(run), "5/0/0/5");
}

TEST_F(FileImportIntake, RefusesARunThatIsNotOpenInIntakeForThisBindingAndAttempt)
{
    const int64_t intake = beginRun();
    const int64_t later = beginRun(0, "thumbnails");
    // Each case departs from an acceptable call in a single respect, so a refusal can be traced to
    // that one condition.
    struct Case { const char* name; int64_t run; const char* binding; const char* attempt; };
    const Case cases[] = {
        {"stage moved on", later, kBinding, "attempt-1"},
        {"another binding", intake, "incarnation-2:device:42", "attempt-1"},
        {"another attempt", intake, kBinding, "attempt-2"},
        {"no such run", 999, kBinding, "attempt-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportBatchResult result =
            ingestFileImportBatchImpl(db(), c.binding, c.run, c.attempt, {photo("/in/a.jpg")});
        EXPECT_FALSE(result.ok);
        // The refusal is a definite answer: nothing was written, so the outcome is known even
        // though the call failed.
        EXPECT_TRUE(result.outcomeKnown);
        EXPECT_EQ(result.insertedCount, 0u);
        EXPECT_FALSE(result.savedAddedCount);
        ASSERT_TRUE(result.errorMessage);
        // Searching backwards from position 0 can only match at the start, so this checks the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(result.errorMessage->rfind("Could not confirm this open File Import intake attempt: ", 0), 0u)
            << *result.errorMessage;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_import_settled_input"), 0);
}

TEST_F(FileImportIntake, AnUnconfirmedTransactionLeavesTheOutcomeUnknown)
{
    // The run is inserted before the outer BEGIN, so the later ROLLBACK does not remove it.
    const int64_t run = beginRun();
    // A transaction already open makes BEGIN fail, as a broken connection would.
    ASSERT_TRUE(db().execute("BEGIN TRANSACTION;").ok());
    const FileImportBatchResult result = ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", photos("/in", 2));
    // Rolled back before the checks, so the image count below is read outside the blocked
    // transaction.
    ASSERT_TRUE(db().execute("ROLLBACK;").ok());

    EXPECT_FALSE(result.ok);
    // Unlike a refused run, a transaction that could not start leaves the caller unable to rely on
    // what was saved, so no total is given either.
    EXPECT_FALSE(result.outcomeKnown);
    EXPECT_FALSE(result.savedAddedCount);
    ASSERT_TRUE(result.errorMessage);
    EXPECT_EQ(result.errorMessage->rfind("The library could not start the photo transaction: ", 0), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 0);
}

TEST_F(FileImportIntake, HalvingIsolatesARecordThatCannotBeInserted)
{
    const int64_t run = beginRun();
    std::vector<ImageMetadata> batch = photos("/in", 8);
    // Only the first of eight records is bad. Splitting by halves around it leaves groups of 4, 2
    // and 1 that can go in, which makes the 7 inserted photos.
    batch[0].fileSize = kUnstorableSize;

    const FileImportBatchResult result = ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", batch);

    // Not ok does not mean nothing was stored: a caller has to read the inserted count as well.
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.outcomeKnown);
    EXPECT_EQ(result.insertedCount, 7u);
    ASSERT_TRUE(result.errorMessage);
    // The rejected size in decimal, which shows that the message carries the cause from the
    // failing record.
    EXPECT_NE(result.errorMessage->find("9223372036854775808"), std::string::npos) << *result.errorMessage;
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 7);
    // The failed path stays unsettled, so the run does not count it as handled: 7 settled, not 8.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_import_settled_input WHERE file_path = '/in/IMG_0.jpg'"), 0);
    EXPECT_EQ(counts(run), "7/7/0/7");
}

TEST_F(FileImportIntake, ARunWithoutAnAddedCountKeepsItUnknown)
{
    // With no added count to build on, the total stays NULL and is not started from zero. The
    // succeeded count is then raised by the two new photos, from 3 to 5.
    const int64_t run = beginRun(std::nullopt);
    const FileImportBatchResult result =
        ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", {photo("/in/a.jpg"), photo("/in/b.jpg")});
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.savedAddedCount);
    EXPECT_EQ(counts(run), "null/2/0/5");
}

TEST_F(FileImportIntake, GivesARemovedPhotoItsCurationBack)
{
    // The removed photo's record must exist before the import, as the intake is what brings the
    // rating, label and keyword back.
    tombstone("/in/back.jpg", 1000, "2020:09:13 12:26:40", true, 4, std::nullopt, "blue", 0, {"Holiday"});
    const int64_t run = beginRun();
    ASSERT_TRUE(ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", {photo("/in/back.jpg")}).ok);
    // Needs no WHERE clause because the restored photo is the only row in images.
    EXPECT_EQ(text("SELECT CAST(rating AS VARCHAR) || color_label FROM images"), "4blue");
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE path = 'Holiday'"), 1);
}

TEST_F(FileImportIntake, ListsTheRunsAddedPhotosWholeAndByPage)
{
    const int64_t run = beginRun();
    ASSERT_EQ(ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", photos("/in", 5)).insertedCount, 5u);
    exec("DELETE FROM images WHERE file_path = '/in/IMG_2.jpg'");  // removed since: not listed

    const FileImportAddedPhotosResult all = fileImportAddedPhotosImpl(db(), kBinding, run, std::nullopt);
    ASSERT_TRUE(all.ok) << all.errorMessage.value_or("");
    ASSERT_EQ(all.photos.size(), 4u);
    // Ascending ids are what make the last id usable as the starting point of the next page.
    EXPECT_TRUE(std::is_sorted(all.photos.begin(), all.photos.end(),
                               [](const auto& a, const auto& b) { return a.imageId < b.imageId; }));
    EXPECT_EQ(all.nextAfterId, all.photos.back().imageId);

    std::vector<FileImportAddedPhoto> paged;
    int64_t after = 0;
    // The walk ends on an empty page, so every page with photos must move nextAfterId forward.
    // Four photos at a limit of 3 give pages of 3 and 1, then an empty one that returns the same
    // position.
    while (true) {
        const FileImportAddedPhotosResult page =
            fileImportAddedPhotosImpl(db(), kBinding, run, FileImportPage{.afterId = after, .limit = 3});
        ASSERT_TRUE(page.ok);
        if (page.photos.empty()) {
            EXPECT_EQ(page.nextAfterId, after);
            break;
        }
        paged.insert(paged.end(), page.photos.begin(), page.photos.end());
        after = page.nextAfterId;
    }
    ASSERT_EQ(paged.size(), all.photos.size());
    for (std::size_t i = 0; i < paged.size(); ++i)
        EXPECT_EQ(paged[i].filePath, all.photos[i].filePath);

    // A limit of 0 is refused; an empty page in its place would look like the end of the list.
    const FileImportAddedPhotosResult zero = fileImportAddedPhotosImpl(db(), kBinding, run, FileImportPage{0, 0});
    EXPECT_FALSE(zero.ok);
    EXPECT_EQ(zero.errorMessage, std::optional<std::string>("invalid page limit"));
    EXPECT_FALSE(fileImportAddedPhotosImpl(db(), "other:binding", run, std::nullopt).ok);
    // Once the run has an outcome it is no longer open, and its photos can no longer be listed,
    // even with the right binding.
    exec("UPDATE operation_log SET outcome = 'completed' WHERE id = ?", {run});
    EXPECT_FALSE(fileImportAddedPhotosImpl(db(), kBinding, run, std::nullopt).ok);
}

TEST_F(FileImportIntake, SetsAsideAddedRowsThatCannotBeRead)
{
    const int64_t run = beginRun();
    ASSERT_EQ(ingestFileImportBatchImpl(db(), kBinding, run, "attempt-1", photos("/in", 25)).insertedCount, 25u);
    // Settled paths stored as bytes still join their photos, but cannot be read as text.
    exec("CREATE OR REPLACE TABLE file_import_settled_input AS SELECT run_id, CAST(file_path AS BLOB) AS file_path, "
         "disposition FROM file_import_settled_input");

    const FileImportAddedPhotosResult all = fileImportAddedPhotosImpl(db(), kBinding, run, std::nullopt);
    ASSERT_TRUE(all.ok) << all.errorMessage.value_or("");
    EXPECT_TRUE(all.photos.empty());
    EXPECT_EQ(all.skippedCount, 25u);
    // The count covers all 25 skipped rows, but the list of ids stops at 20.
    EXPECT_EQ(all.skippedIds.size(), 20u);
    // The position moves past skipped rows too, so a later call does not meet them again.
    EXPECT_EQ(all.nextAfterId, count("SELECT MAX(id) FROM images"));

    // A page made only of unreadable rows moves on instead of ending the walk early.
    const FileImportAddedPhotosResult page =
        fileImportAddedPhotosImpl(db(), kBinding, run, FileImportPage{.afterId = 0, .limit = 10});
    ASSERT_TRUE(page.ok);
    EXPECT_TRUE(page.photos.empty());
    // All 25 rows are passed in one call despite the limit of 10. Stopping after 10 would return
    // an empty page, which a paging caller takes as the end.
    EXPECT_EQ(page.skippedCount, 25u);
    EXPECT_EQ(page.nextAfterId, count("SELECT MAX(id) FROM images"));
    // Two listings skip 25 rows each. At least 50 is checked, not exactly 50, which leaves room
    // for failures already counted.
    EXPECT_GE(failureCount("file_import_added_photos"), 50u);
}

TEST_F(FileImportIntake, FiltersUncataloguedPathsInOrderAcrossLookups)
{
    std::vector<ImageMetadata> catalogued;
    std::vector<std::string> paths;
    // Numbers run downwards from 1199, so a result sorted by path would differ from the input
    // order. Every third path is catalogued: i = 0 gives /f/1199.jpg, which is, and i = 1 gives
    // /f/1198.jpg, which is not.
    for (int i = 0; i < 1200; ++i) {
        paths.push_back("/f/" + std::to_string(1199 - i) + ".jpg");
        if (i % 3 == 0)
            catalogued.push_back(photo(paths.back()));
    }
    // Paths that differ only in case are separate, and a path given twice comes back twice.
    paths.push_back("/f/NEW.jpg");
    paths.push_back("/f/new.jpg");
    paths.push_back("/f/NEW.jpg");
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), catalogued).insertedCount, 400u);

    Expected<std::vector<std::string>> fresh = filterUncataloguedPathsImpl(db(), paths);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    std::vector<std::string> expected;
    // The extra paths start at index 1200, which also divides by 3, so they need their own
    // condition to be expected. That makes 800 + 3 paths.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (i >= 1200 || i % 3 != 0)
            expected.push_back(paths[i]);
    EXPECT_EQ(*fresh, expected);
    EXPECT_TRUE(filterUncataloguedPathsImpl(db(), {})->empty());
}

}  // namespace
}  // namespace ovelmere::core

/*
 * Drives the loader of the whole library's records with scripted pages, a large made-up library
 * and a real catalogue. The loader starts at cursor 0, asks for the page after the cursor, takes
 * the next cursor from each answer and ends at an empty page. A page that failed, or whose ids or
 * cursor do not move forward, discards everything read so far and sets a failure. Rows the core
 * had to skip cost only a logged error.
 */
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"

#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/CoreThumbnailServices.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

coreapi::ImageRecord record(int64_t id)
{
    coreapi::ImageRecord made;
    made.id = id;
    made.filePath = "/photos/" + std::to_string(id) + ".jpg";
    return made;
}

// Builds a successful page. The skipped count is separate from the sample of ids, since a page may
// report more unreadable rows than it lists.
coreapi::ImageRecordsPageResult page(std::vector<int64_t> ids, int64_t nextAfterId, uint64_t skipped = 0,
                                     std::vector<int64_t> sample = {})
{
    coreapi::ImageRecordsPageResult made{.success = true, .skippedCount = skipped, .skippedIds = std::move(sample),
                                         .nextAfterId = nextAfterId};
    for (int64_t id : ids)
        made.records.push_back(record(id));
    return made;
}

// What one scripted read left behind: its result, the cursors it asked for in order, and the error
// texts it logged.
struct Read {
    ThumbnailRecordInventory inventory;
    std::vector<int64_t> cursors;
    std::vector<std::string> errors;
};

// Answers the pages in order, then empty pages.
Read readPages(std::vector<coreapi::ImageRecordsPageResult> pages)
{
    testing::ensureCoreApplication();
    testing::FakeThumbnailCatalogue catalogue;
    size_t next = 0;
    catalogue.checkedPage = [&](int64_t afterId, uint32_t) {
        // After the script runs out, the empty page repeats the cursor it was asked with, so the
        // loader sees the end of the library and not a step backwards.
        return next < pages.size() ? pages[next++] : coreapi::ImageRecordsPageResult{.success = true, .nextAfterId = afterId};
    };
    Read read;
    // Has to be in place before the load starts. It keeps only errors of the "Thumbnails"
    // category, so other messages do not disturb the comparisons.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        if (message.category == "Thumbnails" && message.level == platform::LogLevel::error)
            read.errors.push_back(message.text);
    });
    read.inventory = QCoro::waitFor(loadWholeLibraryRecords(catalogue));
    read.cursors = catalogue.checkedCursors;
    return read;
}

std::vector<int64_t> idsOf(const ThumbnailRecordInventory& inventory)
{
    std::vector<int64_t> ids;
    for (const auto& made : inventory.records)
        ids.push_back(made.id);
    return ids;
}

}  // namespace

TEST(ThumbnailRecordInventory, ReadsEveryPageBehindAnAdvancingCursorAndFailsOnAPageItCannotVouchFor)
{
    const std::string notVerified = "Thumbnail record inventory could not be verified.";
    const std::string didNotAdvance = "Thumbnail record inventory did not advance.";
    struct Case {
        const char* name;
        std::vector<coreapi::ImageRecordsPageResult> pages;
        std::optional<std::string> failure;
        std::vector<int64_t> ids;
        std::vector<int64_t> cursors;
    };
    coreapi::ImageRecordsPageResult unreadable = page({}, 0);
    unreadable.success = false;
    // In the second row the page ends at id 5 but the core says 6, and 6 is what the next request
    // must use. In the fourth, id 5 is not greater than cursor 5; in the last, cursor 4 lies
    // before id 5 and would read it again. Where a second page fails, the good first page is
    // dropped too, so no ids remain.
    const Case cases[] = {
        {"empty catalogue", {}, std::nullopt, {}, {0}},
        {"two pages, the cursor from the core", {page({2, 5}, 6), page({9}, 9)}, std::nullopt, {2, 5, 9}, {0, 6, 9}},
        {"a page that cannot be read", {page({2}, 2), unreadable}, notVerified, {}, {0, 2}},
        {"first id equal to the cursor", {page({2, 5}, 5), page({5, 7}, 7)}, didNotAdvance, {}, {0, 5}},
        {"ids out of order", {page({4, 3}, 4)}, didNotAdvance, {}, {0}},
        {"cursor behind the page", {page({2, 5}, 4)}, didNotAdvance, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readPages(c.pages);
        EXPECT_EQ(read.inventory.failure, c.failure);
        EXPECT_EQ(idsOf(read.inventory), c.ids);
        EXPECT_EQ(read.cursors, c.cursors);
        // A failure is reported through the result alone; none of these cases may log an error as
        // well.
        EXPECT_TRUE(read.errors.empty());
    }
}

TEST(ThumbnailRecordInventory, UnreadableRowsAreLoggedOncePerPageAndTheReadGoesOn)
{
    // The three pages cover the forms of the message: 7 skipped with 3 listed leaves "and 4 more",
    // 2 skipped with no ids listed ends without the list, and 3 skipped with all 3 listed has no
    // remainder.
    const Read read = readPages({page({1, 2}, 2, 7, {4, 9, 12}), page({3}, 3, 2), page({6}, 6, 3, {20, 21, 22})});
    EXPECT_FALSE(read.inventory.failure);
    EXPECT_EQ(idsOf(read.inventory), (std::vector<int64_t>{1, 2, 3, 6}));
    const std::string opening = "Thumbnails: the library could not read ";
    const std::string rest = " photo record(s), so they were left out of this check, which goes on with the rest of "
                             "the library.";
    EXPECT_EQ(read.errors, (std::vector<std::string>{opening + "7" + rest + " Their IDs: 4, 9, 12, and 4 more.",
                                                     opening + "2" + rest,
                                                     opening + "3" + rest + " Their IDs: 20, 21, 22."}));
}

TEST(ThumbnailRecordInventory, ALibraryLargerThanAPageIsReadInPagesOfFiveThousand)
{
    testing::ensureCoreApplication();
    testing::FakeThumbnailCatalogue catalogue;
    // Ids without gaps make each cursor the last id of its page: 5,000, 10,000 and 12,001. The
    // third page holds only 2,001 records, yet one more request follows, because an empty page and
    // not a short one ends the read.
    for (int64_t id = 1; id <= 12001; ++id)
        catalogue.add(id, "/photos/" + std::to_string(id) + ".jpg");
    const ThumbnailRecordInventory inventory = QCoro::waitFor(loadWholeLibraryRecords(catalogue));
    EXPECT_FALSE(inventory.failure);
    EXPECT_EQ(inventory.records.size(), 12001u);
    EXPECT_EQ(catalogue.checkedCursors, (std::vector<int64_t>{0, 5000, 10000, 12001}));
}

TEST(ThumbnailRecordInventory, ACatalogueIsReadThroughTheCoresCheckedPages)
{
    testing::ensureCoreApplication();
    testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    std::vector<coreapi::ImageMetadata> photos(3);
    for (size_t i = 0; i < photos.size(); ++i) {
        photos[i].fileName = "photo" + std::to_string(i) + ".jpg";
        photos[i].filePath = (folders.root() / photos[i].fileName).string();
        photos[i].fileExtension = "jpg";
        photos[i].fileSize = 10;
    }
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadata(photos)), 3u);
    CoreThumbnailCatalogue catalogue;
    const ThumbnailRecordInventory inventory = QCoro::waitFor(loadWholeLibraryRecords(catalogue));
    EXPECT_FALSE(inventory.failure);
    // ASSERT, because the lines below index the records and must not run on a shorter list.
    ASSERT_EQ(inventory.records.size(), 3u);
    EXPECT_LT(inventory.records[0].id, inventory.records[1].id);
    EXPECT_LT(inventory.records[1].id, inventory.records[2].id);
    // The photo ingested last has the highest id, so it comes last in the inventory too.
    EXPECT_EQ(inventory.records[2].filePath, photos[2].filePath);
}

}  // namespace ovelmere

#include "app/browse/view/BrowsePageWindow.h"

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(BrowsePageWindow, ClampsThePageAndCapsTheWindow)
{
    struct Case {
        int64_t requested;
        int64_t pageSize;
        uint64_t count;
        std::optional<uint64_t> cap;
        uint64_t total, pages;
        int64_t page;
        uint32_t offset, limit;
    };
    const Case cases[] = {
        {1, 100, 0, std::nullopt, 0, 1, 1, 0, 100},             // empty catalogue
        {0, 100, 250, std::nullopt, 250, 3, 1, 0, 100},          // below 1 reads page 1
        {-3, 100, 250, std::nullopt, 250, 3, 1, 0, 100},
        {3, 100, 250, std::nullopt, 250, 3, 3, 200, 100},        // the core returns the last 50
        {50, 100, 700, std::nullopt, 700, 7, 7, 600, 100},       // past the end reads the last page
        {2, 100, 500, 120u, 120, 2, 2, 100, 20},                 // the last capped page stops at the cap
        {2, 100, 500, 100u, 100, 1, 1, 0, 100},
        {1, 0, 5, std::nullopt, 5, 5, 1, 0, 1},                  // a page size of 0 counts as 1
        {2, 100, 50, 0u, 0, 1, 1, 0, 0},                         // a cap of 0 reads nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.requested << " of " << c.count << " at " << c.pageSize);
        const BrowsePageWindow window = browsePageWindow(c.requested, c.pageSize, c.count, c.cap);
        EXPECT_EQ(window.effectiveTotal, c.total);
        EXPECT_EQ(window.pageCount, c.pages);
        EXPECT_EQ(window.page, c.page);
        EXPECT_EQ(window.offset, c.offset);
        EXPECT_EQ(window.limit, c.limit);
    }
}

TEST(BrowsePageWindow, HugeValuesDoNotOverflow)
{
    const BrowsePageWindow window = browsePageWindow(INT64_MAX, INT64_MAX, UINT64_MAX, std::nullopt);
    EXPECT_EQ(window.pageCount, 3u);  // UINT64_MAX = 2 × INT64_MAX + 1
    EXPECT_EQ(window.page, 3);
    EXPECT_EQ(window.offset, UINT32_MAX);
    EXPECT_EQ(window.limit, UINT32_MAX);
    EXPECT_EQ(browseTotalPages(UINT64_MAX, 1), UINT64_MAX);
}

TEST(BrowsePageWindow, PageSizeChangesKeepTheFirstRecordInView)
{
    EXPECT_EQ(browsePageAfterPageSizeChange(3, 100, 50), 5);
    EXPECT_EQ(browsePageAfterPageSizeChange(5, 50, 100), 3);
    EXPECT_EQ(browsePageAfterPageSizeChange(1, 100, 7), 1);
    EXPECT_EQ(browsePageAfterPageSizeChange(4, 0, 0), 4);
    EXPECT_EQ(browseTotalPages(0, 100), 1u);
    EXPECT_EQ(browseTotalPages(100, 100), 1u);
    EXPECT_EQ(browseTotalPages(101, 100), 2u);
}

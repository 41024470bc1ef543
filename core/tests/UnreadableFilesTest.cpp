// The unreadable-file memory on a real catalogue file: recording, matching, listing, forgetting.
#include "ingest/UnreadableFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"

namespace ovelmere::core {
namespace {

using UnreadableFiles = testing::IngestCatalogue;

constexpr uint64_t kTooLarge = 1ull << 63;

TEST_F(UnreadableFiles, RecordingKeepsTheFirstFailureAndTheLatestFacts)
{
    EXPECT_EQ(recordUnreadableFilesImpl(db(), {{"/a/x.cr2", 10, 100, "decode"}, {"/a/y.jpg", 20, 200, "io"}}, 1000),
              2u);
    // One path twice: one row with the later facts; empty paths and unstorable sizes are dropped.
    EXPECT_EQ(recordUnreadableFilesImpl(db(),
                                        {{"/a/x.cr2", 11, 101, "first"},
                                         {"", 1, 1, "empty"},
                                         {"/a/huge.mov", kTooLarge, 1, "size"},
                                         {"/a/x.cr2", 12, 102, "second"}},
                                        2000),
              1u);
    EXPECT_EQ(texts("SELECT file_path || ' ' || file_size || ' ' || modified_epoch || ' ' || first_failed_at || ' ' "
                    "|| last_failed_at || ' ' || reason FROM unreadable_file ORDER BY file_path"),
              (std::vector<std::string>{"/a/x.cr2 12 102 1000 2000 second", "/a/y.jpg 20 200 1000 1000 io"}));
    EXPECT_EQ(recordUnreadableFilesImpl(db(), {{"", 1, 1, "x"}}, 5), 0u);
}

TEST_F(UnreadableFiles, RecordingManyFilesWritesThemAll)
{
    std::vector<UnreadableFileRecord> records;
    for (int i = 0; i < 450; ++i)
        records.push_back({"/many/" + std::to_string(i) + ".jpg", 1, 1, "x"});
    EXPECT_EQ(recordUnreadableFilesImpl(db(), records, 7), 450u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unreadable_file"), 450);
}

TEST_F(UnreadableFiles, MatchesOnlyFilesThatAreUnchangedSinceTheyFailed)
{
    ASSERT_EQ(recordUnreadableFilesImpl(db(), {{"/a/x.cr2", 10, 100, "decode"}, {"/a/y.jpg", 20, 200, "io"}}, 1), 2u);
    struct Case {
        const char* name;
        std::vector<UnreadableFileProbe> probes;
        std::vector<std::string> matching;
    };
    const Case cases[] = {
        {"same size and time", {{"/a/x.cr2", 10, 100}}, {"/a/x.cr2"}},
        {"other size", {{"/a/x.cr2", 11, 100}}, {}},
        {"other time", {{"/a/x.cr2", 10, 101}}, {}},
        {"not remembered", {{"/a/z.jpg", 10, 100}}, {}},
        {"size beyond signed range", {{"/a/x.cr2", kTooLarge, 100}}, {}},
        {"empty path ignored", {{"", 10, 100}, {"/a/y.jpg", 20, 200}}, {"/a/y.jpg"}},
        {"a repeated path is judged by its last probe, placed by its first",
         {{"/a/x.cr2", 1, 1}, {"/a/y.jpg", 20, 200}, {"/a/x.cr2", 10, 100}},
         {"/a/x.cr2", "/a/y.jpg"}},
        {"a repeated path whose last probe differs", {{"/a/x.cr2", 10, 100}, {"/a/x.cr2", 10, 99}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expected<std::vector<std::string>> matching = unreadableFilesMatchingImpl(db(), c.probes);
        ASSERT_TRUE(matching.ok()) << matching.error();
        EXPECT_EQ(*matching, c.matching);
    }
}

TEST_F(UnreadableFiles, AFailedReadAnswersItsTextAndOnlyEmptyProbesSkipTheRead)
{
    exec("DROP TABLE unreadable_file");
    Expected<std::vector<std::string>> matching = unreadableFilesMatchingImpl(db(), {{"/a/x.cr2", 1, 1}});
    ASSERT_FALSE(matching.ok());
    EXPECT_EQ(matching.error().rfind("could not read unreadable_file: ", 0), 0u) << matching.error();
    EXPECT_FALSE(rememberedUnreadablePathsImpl(db()).ok());

    Expected<std::vector<std::string>> nothing = unreadableFilesMatchingImpl(db(), {{"", 1, 1}});
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing->empty());
}

TEST_F(UnreadableFiles, ListsRememberedPathsInByteOrder)
{
    Expected<std::vector<std::string>> none = rememberedUnreadablePathsImpl(db());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    ASSERT_EQ(recordUnreadableFilesImpl(db(), {{"/a/b.jpg", 1, 1, "x"}, {"/a/B.jpg", 1, 1, "x"}, {"/a/a.jpg", 1, 1, "x"}},
                                        1),
              3u);
    Expected<std::vector<std::string>> paths = rememberedUnreadablePathsImpl(db());
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(*paths, (std::vector<std::string>{"/a/B.jpg", "/a/a.jpg", "/a/b.jpg"}));
}

TEST_F(UnreadableFiles, ForgettingRemovesOnlyRememberedWrittenPaths)
{
    std::vector<UnreadableFileRecord> records;
    std::vector<std::string> written;
    for (int i = 0; i < 620; ++i) {
        records.push_back({"/f/" + std::to_string(i), 1, 1, "x"});
        if (i % 2 == 0)
            written.push_back("/f/" + std::to_string(i));
    }
    written.push_back("/f/never-remembered");
    written.push_back("/f/0");
    ASSERT_EQ(recordUnreadableFilesImpl(db(), records, 1), 620u);

    forgetWrittenUnreadablePaths(db(), "test", written);

    EXPECT_EQ(count("SELECT COUNT(*) FROM unreadable_file"), 310);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unreadable_file WHERE CAST(substr(file_path, 4) AS INTEGER) % 2 = 0"), 0);
}

TEST(UnreadableFileClock, ReadsWholeSecondsSince1970)
{
    const int64_t now = unreadableFileNowSeconds();
    EXPECT_GT(now, 1'700'000'000);
    EXPECT_LT(now, 4'000'000'000);
}

}  // namespace
}  // namespace ovelmere::core

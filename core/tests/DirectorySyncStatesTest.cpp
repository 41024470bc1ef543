// Folder-sync baselines and the first-comparison generations, on a real catalogue.
#include "saved_work/DirectorySyncStates.h"

#include <gtest/gtest.h>

#include "OpenCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

using D = DirectoryComparisonDisposition;

class DirectorySync : public testing::OpenCatalogue {
protected:
    // Gives the folder one catalogued photo, which keeps its baseline from being pruned.
    void addPhotoIn(const std::string& folder) { addPhoto(folder + "/x.jpg"); }

    // Reads a single folder through the same batch call that the application has, and answers
    // nullopt when there is no row. The error text is read only when the check fails, so an empty
    // optional is not dereferenced.
    std::optional<CheckedDirectorySyncState> row(const std::string& path)
    {
        DirectorySyncStatesResult result = directorySyncStatesForPaths(coreRuntime().workers(), {path}).wait();
        EXPECT_FALSE(result.errorMessage) << *result.errorMessage;
        if (result.rows.empty())
            return std::nullopt;
        return result.rows.front();
    }

    // A claim: it names the generation it expects to find, or nullopt for none, and the new one to
    // put there. The last field, the verified zero, stays false because it belongs to completions.
    DirectoryComparisonChange start(const std::string& path, std::optional<std::string> expected, std::string replacement,
                                    int64_t mtime = 5)
    {
        return {path, std::move(expected), std::move(replacement), mtime, false};
    }
    // A completion: without a replacement the generation is cleared, and the time becomes the
    // folder's baseline. Passing false for verifiedZero makes the change invalid.
    DirectoryComparisonChange complete(const std::string& path, std::string expected, int64_t mtime, bool verifiedZero = true)
    {
        return {path, std::move(expected), std::nullopt, mtime, verifiedZero};
    }
};

TEST_F(DirectorySync, BaselinesSkipClaimedFoldersAndPruneEmptiedOnes)
{
    addPhotoIn("/a");
    EXPECT_EQ(updateDirectorySyncStates({}), 0u);
    // The answer is 2 although "/b" is gone right afterwards: it counts the baselines written, not
    // the rows that survive the pruning.
    EXPECT_EQ(updateDirectorySyncStates({{"/a", 10}, {"/b", 20}}), 2u);
    EXPECT_FALSE(row("/b").has_value());  // pruned: no catalogued photo there
    EXPECT_EQ(row("/a")->lastSyncMtime, 10);

    // "/c" has no photo either, so only its claim can keep it alive through the next baseline
    // update.
    ASSERT_EQ(compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {start("/c", std::nullopt, "G1", 7)}).wait()
                  .dispositions,
              std::vector<D>{D::applied});
    EXPECT_EQ(updateDirectorySyncStates({{"/c", 99}}), 0u);
    EXPECT_EQ(row("/c")->lastSyncMtime, 7);  // claimed rows are neither updated nor pruned
    EXPECT_EQ(row("/c")->firstComparisonGeneration, "G1");
    // "/a" has its photo and "/c" its claim; "/b" is the one that went.
    EXPECT_EQ(directorySyncStates().size(), 2u);
}

// The generation of "/n" moves from none to G1, to G2 and back to none. Between these steps comes
// a change with an outdated expectation, which answers superseded and leaves the row as it was.
TEST_F(DirectorySync, ComparisonsApplyOnlyAgainstTheExpectedGeneration)
{
    const auto first
        = compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {start("/n", std::nullopt, "G1")}).wait();
    EXPECT_EQ(first.dispositions, std::vector<D>{D::applied});
    EXPECT_FALSE(first.errorMessage);
    // Expecting none fails now, because G1 already holds the folder; a second claimant can't take
    // it over without naming G1.
    EXPECT_EQ(compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {start("/n", std::nullopt, "G9")}).wait()
                  .dispositions,
              std::vector<D>{D::superseded});
    EXPECT_EQ(compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {start("/n", std::string("G1"), "G2")}).wait()
                  .dispositions,
              std::vector<D>{D::applied});
    EXPECT_EQ(compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {start("/n", std::string("G1"), "G3")}).wait()
                  .dispositions,
              std::vector<D>{D::superseded});
    EXPECT_EQ(row("/n")->firstComparisonGeneration, "G2");
    EXPECT_EQ(
        compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {complete("/n", "G1", 42)}).wait().dispositions,
        std::vector<D>{D::superseded});
    EXPECT_EQ(
        compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {complete("/n", "G2", 42)}).wait().dispositions,
        std::vector<D>{D::applied});
    EXPECT_EQ(row("/n")->lastSyncMtime, 42);
    EXPECT_FALSE(row("/n")->firstComparisonGeneration.has_value());

    // A generation is an opaque text: without an expected one, any non-empty text claims.
    const std::string nul(1, '\0');
    // The text is a single zero byte, so its length is 1 and it isn't empty. It comes back whole
    // only if it is handled by length; read as a C string it would end at once.
    EXPECT_EQ(compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), {start("/z", std::nullopt, nul)}).wait()
                  .dispositions,
              std::vector<D>{D::applied});
    EXPECT_EQ(row("/z")->firstComparisonGeneration, nul);
}

TEST_F(DirectorySync, InvalidChangesFailAloneWithTheRefusalText)
{
    // The first two entries fail together because they name the same folder. Then come a relative
    // path, a path with a zero byte (the length 6 keeps the byte and the x after it), an empty
    // expected generation, a replacement equal to the expected one, a verified zero with a
    // replacement, a completion without a verified zero, and a change that asks for nothing. Only
    // "/fine" is valid.
    const auto result
        = compareExchangeFirstDirectoryComparisons(coreRuntime().workers(),
                                                   {
                                                       start("/dup", std::nullopt, "G1"),
                                                       start("/dup", std::nullopt, "G2"),
                                                       start("relative", std::nullopt, "G1"),
                                                       start(std::string("/nul\0x", 6), std::nullopt, "G1"),
                                                       start("/empty-expected", std::string(""), "G1"),
                                                       start("/same", std::string("G1"), "G1"),
                                                       {"/zero-with-replacement", std::nullopt, "G1", 0, true},
                                                       complete("/unverified", "G1", 1, false),
                                                       {"/nothing", std::nullopt, std::nullopt, 0, false},
                                                       start("/fine", std::nullopt, "G1"),
                                                   }).wait();
    // Answers stand in the order of the changes, one each, and nine failures don't hold back the
    // tenth. The batch has a single error text for all of them.
    EXPECT_EQ(result.dispositions, (std::vector<D>{D::failed, D::failed, D::failed, D::failed, D::failed, D::failed,
                                       D::failed, D::failed, D::failed, D::applied}));
    EXPECT_EQ(result.errorMessage,
        "Submit one change per exact directory with a new generation or a verified zero for its expected generation.");
    EXPECT_TRUE(row("/fine").has_value());
    // Neither of the two was stored; the first one doesn't win by coming first.
    EXPECT_FALSE(row("/dup").has_value());
}

TEST_F(DirectorySync, ReadsChunkPathsAndSetAsideUnreadableRows)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 1200; ++i) {
        paths.push_back("/f/" + std::to_string(i));
        // Values go in by column order: path, time, generation. NULL leaves the folder unclaimed.
        exec("INSERT INTO directory_sync_state VALUES (?, ?, NULL)", {paths.back(), int64_t{i}});
    }
    paths.push_back("/f/7");  // asked twice, answered once
    DirectorySyncStatesResult all = directorySyncStatesForPaths(coreRuntime().workers(), paths).wait();
    // 1201 paths are asked for and 1200 rows come back.
    EXPECT_EQ(all.rows.size(), 1200u);
    EXPECT_TRUE(directorySyncStatesForPaths(coreRuntime().workers(), {}).wait().rows.empty());

    // A time too large for a 64-bit integer cannot be read: the row is set aside.
    exec("ALTER TABLE directory_sync_state ALTER last_sync_mtime TYPE HUGEINT");
    // The column was widened first, since a 64-bit column couldn't take this value, the largest a
    // HUGEINT holds.
    exec("UPDATE directory_sync_state SET last_sync_mtime = 170141183460469231731687303715884105727 WHERE directory_path = '/f/3'");
    platform::testing::startLogLines();
    const DirectorySyncStatesResult checked = directorySyncStatesChecked(coreRuntime().workers()).wait();
    const std::string diagnostics = platform::testing::takeLogLines();
    // One bad row costs just itself: 1200 rows less "/f/3" leaves 1199, and its path is reported
    // separately so a caller can tell unreadable from absent.
    EXPECT_EQ(checked.rows.size(), 1199u);
    EXPECT_EQ(checked.unreadablePaths, std::vector<std::string>{"/f/3"});
    // Searched for and not compared whole, because what follows "first error: " is the wording of
    // the read failure, which this test doesn't fix.
    EXPECT_NE(diagnostics.find("directory_sync_states_checked: set aside 1 folder row(s) that could not be read ([\"/f/3\"]); first error: "),
        std::string::npos);
    EXPECT_EQ(failureCount("directory_sync_states_checked"), 1u);
}

}  // namespace
}  // namespace ovelmere::core

/*
 * Checks the one-line report of a search index run and the byte count of the index folder. The
 * report is split at its separators, so an expectation names a part by its position; a part with
 * nothing to say is left out, which moves the later ones forward. The folder test builds up one
 * temporary tree step by step, so its expected sums depend on the files written before.
 */
#include "app/search/SearchIndexSummaryLine.h"

#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere::search {
namespace {

std::vector<std::string> partsOf(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    const std::string separator = " · ";
    // The step adds the separator's size in bytes, which is 4 in UTF-8 because the middle dot
    // takes two. A line without a separator comes back as a single part.
    for (size_t found; (found = line.find(separator, start)) != std::string::npos; start = found + separator.size())
        parts.push_back(line.substr(start, found - start));
    parts.push_back(line.substr(start));
    return parts;
}

TEST(SearchIndexSummaryLine, ListsWhatHappenedInOrder)
{
    SearchIndexSummary built{.outcome = SearchIndexRunOutcome::clean, .attemptedCount = 1210, .storedCount = 1204,
                             .missingThumbnailCount = 6};
    const auto parts = partsOf(searchIndexSummaryLine(built, 16000, 2500000, 73.6));
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0], "Search index built");
    EXPECT_NE(parts[1].find(" photos indexed"), std::string::npos);
    EXPECT_NE(parts[2].find(" with no cached thumbnail (listed below; they stay on the to-do list)"), std::string::npos);
    EXPECT_NE(parts[3].find(" vectors in the index ("), std::string::npos);
    // 73.6 seconds round to 74, and the 0.4 of the paused run below to 0.
    EXPECT_EQ(parts[4], "74 s");

    const SearchIndexSummary paused{.outcome = SearchIndexRunOutcome::cancelled};
    EXPECT_EQ(searchIndexSummaryLine(paused, std::nullopt, std::nullopt, 0.4),
              "Search index paused · 0 of 0 photos indexed · 0 s");

    SearchIndexSummary failed{.outcome = SearchIndexRunOutcome::failed, .embeddingFailedCount = 1};
    EXPECT_EQ(partsOf(searchIndexSummaryLine(failed, std::nullopt, std::nullopt, 1))[0], "Search index stopped");
    EXPECT_EQ(partsOf(searchIndexSummaryLine(failed, std::nullopt, std::nullopt, 1))[2], "1 photo could not be indexed");
    failed.embeddingFailedCount = 2;
    failed.failureMessage = "The store broke.";
    // With a vector count but no byte size, the vectors part ends without the bracket seen above.
    const auto two = partsOf(searchIndexSummaryLine(failed, 5, std::nullopt, 1));
    EXPECT_EQ(two[0], "The store broke.");
    EXPECT_EQ(two[2], "2 photos could not be indexed");
    EXPECT_EQ(two[3], "5 vectors in the index");
}

TEST(SearchIndexSummaryLine, MeasuresOnlyRegularFiles)
{
    ovelmere::testing::TempDir folder;
    EXPECT_FALSE(imageEmbeddingsOnDiskBytes(folder / "absent"));
    std::filesystem::create_directories(folder / "store" / "sub");
    EXPECT_FALSE(imageEmbeddingsOnDiskBytes(folder / "store"));
    std::ofstream(folder / "store" / "a.db") << std::string(100, 'x');
    std::ofstream(folder / "store" / "sub" / "b.wal") << std::string(23, 'y');
    // 100 bytes in the folder plus 23 in its subfolder, so subfolders are walked too.
    EXPECT_EQ(imageEmbeddingsOnDiskBytes(folder / "store"), 123);

    // A folder this user cannot read is passed over; the files around it still count.
    if (::geteuid() != 0) {
        // Root is not held back by permission bits: the closed folder would be read and its 7
        // bytes counted, giving 140 instead of 133.
        std::filesystem::create_directories(folder / "store" / "closed");
        std::ofstream(folder / "store" / "closed" / "c.db") << std::string(7, 'z');
        std::filesystem::permissions(folder / "store" / "closed", std::filesystem::perms::none);
        std::ofstream(folder / "store" / "z.db") << std::string(10, 'x');
        EXPECT_EQ(imageEmbeddingsOnDiskBytes(folder / "store"), 133);
        // Without its permissions back, the folder could be neither listed nor emptied when the
        // temporary tree is removed.
        std::filesystem::permissions(folder / "store" / "closed", std::filesystem::perms::owner_all);
    }
}

}  // namespace
}  // namespace ovelmere::search

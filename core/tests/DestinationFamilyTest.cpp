// The destination family condition evaluated on a real catalogue file.
#include "catalogue/DestinationFamily.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/MetadataIngest.h"

namespace ovelmere::core {
namespace {

using DestinationFamily = testing::IngestCatalogue;

// Each stored path beyond the expected ones is a near miss for one part of the condition: one or
// three digits instead of two, another ending, another folder, or a character standing where the
// dot or the apostrophe belongs.
TEST_F(DestinationFamily, SelectsTheFileAndItsTwoDigitVersionsInItsFolder)
{
    std::vector<ImageMetadata> records;
    for (const char* path : {"/a/b/IMG_1.jpg", "/a/b/01_version_IMG_1.jpg", "/a/b/12_version_IMG_1.jpg",
                             "/a/b/1_version_IMG_1.jpg", "/a/b/123_version_IMG_1.jpg", "/a/b/IMG_1.jpeg",
                             "/a/b/IMG_1xjpg", "/a/b/c/IMG_1.jpg", "/a/IMG_1.jpg", "/a/b/it's.jpg",
                             "/a/b/07_version_it's.jpg", "/a/b/it.s.jpg", "/a/b/(x)+[y].jpg",
                             "/a/b/03_version_(x)+[y].jpg", "plain.jpg"})
        records.push_back(photo(path));
    // All 15 records must be inserted as rows of their own, or an absent path below would prove
    // nothing.
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), records).insertedCount, records.size());

    const auto family = [&](const std::string& path, const std::string& name) {
        return texts("SELECT file_path FROM images WHERE " + buildDestinationFamilyPredicate(path, name) +
                     " ORDER BY file_path");
    };
    EXPECT_EQ(family("/a/b/IMG_1.jpg", "IMG_1.jpg"),
              (std::vector<std::string>{"/a/b/01_version_IMG_1.jpg", "/a/b/12_version_IMG_1.jpg", "/a/b/IMG_1.jpg"}));
    EXPECT_EQ(family("/a/b/it's.jpg", "it's.jpg"),
              (std::vector<std::string>{"/a/b/07_version_it's.jpg", "/a/b/it's.jpg"}));
    // Brackets, parentheses and the plus sign are matched as plain characters.
    EXPECT_EQ(family("/a/b/(x)+[y].jpg", "(x)+[y].jpg"),
              (std::vector<std::string>{"/a/b/(x)+[y].jpg", "/a/b/03_version_(x)+[y].jpg"}));
    // The condition is joined into the statement as text. If the quote ended the literal, the OR
    // part would hold for every row and return all 15 paths instead of none.
    EXPECT_EQ(family("/a/b/x' OR '1'='1", "x' OR '1'='1"), std::vector<std::string>{});
    EXPECT_EQ(family("plain.jpg", "plain.jpg"), std::vector<std::string>{"plain.jpg"});
    // An empty path gives the same family as a bare file name: the photo stored without a folder.
    EXPECT_EQ(family("", "plain.jpg"), std::vector<std::string>{"plain.jpg"});
}

}  // namespace
}  // namespace ovelmere::core

// Giving removed photos' curation back from their tombstones across statement chunks.
#include "ingest/RemovalTombstones.h"

#include <gtest/gtest.h>

#include "IngestCatalogueFixture.h"

namespace ovelmere::core {
namespace {

class TombstoneReattach : public testing::IngestCatalogue {};

TEST_F(TombstoneReattach, LongListsRunInChunks)
{
    std::vector<std::string> paths;
    exec("INSERT INTO images (file_path, file_size, file_name, created_timestamp, modified_timestamp) SELECT '/r/' || i "
         "|| '.jpg', 1000, 'x.jpg', 1, 1 FROM range(450) t(i)");
    exec("INSERT INTO removed_image_tombstone (file_path, rating, rotation) SELECT '/r/' || i || '.jpg', 1 + i % 5, 0 "
         "FROM range(450) t(i)");
    for (int i = 0; i < 450; ++i)
        paths.push_back("/r/" + std::to_string(i) + ".jpg");
    Expected<uint64_t> done = reattachRemovalTombstones(db(), paths);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(*done, 450u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE rating IS NOT NULL"), 450);
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
}

}  // namespace
}  // namespace ovelmere::core

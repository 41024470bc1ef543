// Giving removed photos' curation back from their tombstones, inside the caller's transaction.
#include "lib/RemovalTombstones.h"

#include <gtest/gtest.h>

#include "IngestCatalogueFixture.h"

namespace ovelmere::core {
namespace {

class TombstoneReattach : public testing::IngestCatalogue {
protected:
    int64_t catalogued(const std::string& path, std::optional<int> rating, int rotation)
    {
        exec("INSERT INTO images (file_path, file_size, file_name, created_timestamp, modified_timestamp, rating, "
             "rotation) VALUES (?, 1000, 'x.jpg', 1, 1, ?, ?)",
             {path, rating, rotation});
        return count("SELECT id FROM images WHERE file_path = ?", {path});
    }
};

TEST_F(TombstoneReattach, RecordedValuesWinExceptAZeroRotation)
{
    const int64_t id = catalogued("/r/a.jpg", 2, 90);
    tombstone("/r/a.jpg", 1000, std::nullopt, true, 4, std::nullopt, "blue", 0, {"Kept"});
    Expected<uint64_t> done = reattachRemovalTombstones(db(), {"/r/a.jpg"});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(*done, 1u);
    EXPECT_EQ(text("SELECT rating || '|' || COALESCE(flag, '-') || '|' || color_label || '|' || rotation FROM images "
                   "WHERE id = ?",
                   {id}),
              "4|-|blue|90");
    EXPECT_EQ(text("SELECT CAST(created_at AS VARCHAR) FROM keyword WHERE image_id = ?", {id}), "2023-05-06 07:08:09");
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
}

TEST_F(TombstoneReattach, APathWithoutAPhotoFailsAndKeepsTheTombstones)
{
    catalogued("/r/here.jpg", std::nullopt, 0);
    tombstone("/r/here.jpg", 1000, std::nullopt, true, 3, std::nullopt, std::nullopt, 0, {"A"});
    tombstone("/r/gone.jpg", 1000, std::nullopt, true, 5, std::nullopt, std::nullopt, 0, {"B"});
    exec("BEGIN TRANSACTION");
    Expected<uint64_t> done = reattachRemovalTombstones(db(), {"/r/here.jpg", "/r/gone.jpg"});
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "the re-attached work did not land on the table (0 keyword row(s) and 1 curation row(s) "
                            "missing); the tombstones are kept");
    exec("ROLLBACK");
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 0);
}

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

// Removal tombstones on a real catalogue file: the probe, the lookup of returning photos and
// giving their curation back.
#include "ingest/RemovalTombstones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/MetadataIngest.h"

namespace ovelmere::core {
namespace {

using RemovalTombstones = testing::IngestCatalogue;

// Checks the probe, the lookup and the re-attach of removal tombstones by writing tombstones,
// ingesting photos and calling each function on the same connection. The ingest re-attaches
// tombstones by itself, so two tests rename the tombstone table before ingesting and rename it
// back before the call they examine. A missing table is a normal state for the probe, which then
// answers false. A successful re-attach uses the tombstones up, while a failed one keeps them.
TEST_F(RemovalTombstones, TheProbeIsFalseOnlyWhenNoTombstoneCanExist)
{
    EXPECT_FALSE(tombstonesMayExist(db()));
    tombstone("/t/a.jpg", 1, std::nullopt, true, 1, std::nullopt, std::nullopt, 0);
    EXPECT_TRUE(tombstonesMayExist(db()));
    exec("DROP TABLE removed_image_tombstone");
    EXPECT_FALSE(tombstonesMayExist(db()));
}

TEST_F(RemovalTombstones, LooksUpManyPathsAndOnlyTheSamePhotograph)
{
    std::vector<ImageMetadata> records;
    std::vector<std::string> paths;
    for (int i = 0; i < 450; ++i) {
        paths.push_back("/t/" + std::to_string(i) + ".jpg");
        records.push_back(photo(paths.back()));
    }
    // Every third tombstone is of another photograph (another capture date).
    exec("INSERT INTO removed_image_tombstone (file_path, file_size, capture_datetime, rating, capture_date_was_read) "
         "SELECT '/t/' || i || '.jpg', 1000, CASE WHEN i % 3 = 0 THEN '1999:01:01 00:00:00' ELSE "
         "'2020:09:13 12:26:40' END, 2, TRUE FROM range(450) r(i)");
    // Insert without the ingest's own re-attach, so the lookup sees every tombstone.
    exec("ALTER TABLE removed_image_tombstone RENAME TO parked");
    // The lookup compares against catalogued photos, so all 450 must be in place before the table
    // gets its name back.
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), records).insertedCount, 450u);
    exec("ALTER TABLE parked RENAME TO removed_image_tombstone");

    Expected<std::vector<std::string>> same = lookupRemovalTombstones(db(), paths);
    ASSERT_TRUE(same.ok()) << same.error();
    // Of the indexes 0 to 449, 150 are divisible by 3 and carry the 1999 date; the other 300
    // match.
    EXPECT_EQ(same->size(), 300u);
    // An empty list of paths is a success with an empty result.
    EXPECT_TRUE(lookupRemovalTombstones(db(), {})->empty());
}

TEST_F(RemovalTombstones, ReattachSetsRecordedCurationAndKeepsUnrecordedValues)
{
    tombstone("/t/a.jpg", 1000, "2020:09:13 12:26:40", true, 4, std::nullopt, std::nullopt, 0, {"One", "Two"});
    exec("ALTER TABLE removed_image_tombstone RENAME TO parked");
    ImageMetadata returning = photo("/t/a.jpg");
    returning.rating = 2;
    returning.rotation = 90;
    returning.flag = "reject";
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {returning}).insertedCount, 1u);
    exec("ALTER TABLE parked RENAME TO removed_image_tombstone");

    Expected<uint64_t> reattached = reattachRemovalTombstones(db(), {"/t/a.jpg"});
    ASSERT_TRUE(reattached.ok()) << reattached.error();
    EXPECT_EQ(*reattached, 1u);
    // The recorded rating 4 replaces the photo's 2. The tombstone has no value for rotation or
    // flag, so the 90 and "reject" that came with the photo stay.
    EXPECT_EQ(text("SELECT rating || '/' || rotation || '/' || flag FROM images"), "4/90/reject");
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 2);
    // Both the tombstone and its keyword rows must be gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone_keyword"), 0);
}

TEST_F(RemovalTombstones, ReattachWithoutTheReturnedPhotoFailsAndKeepsTheTombstone)
{
    tombstone("/t/absent.jpg", 1000, std::nullopt, true, 4, std::nullopt, std::nullopt, 0, {"Kept"});
    Expected<uint64_t> reattached = reattachRemovalTombstones(db(), {"/t/absent.jpg"});
    ASSERT_FALSE(reattached.ok());
    // The photo was never ingested, so its one curation row is missing and no keyword row is
    // counted.
    EXPECT_EQ(reattached.error(), "the re-attached work did not land on the table (0 keyword row(s) and 1 curation "
                                  "row(s) missing); the tombstones are kept");
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone_keyword"), 1);
}

}  // namespace
}  // namespace ovelmere::core

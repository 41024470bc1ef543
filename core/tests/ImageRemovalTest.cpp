// Removing photos on the process catalogue: all or nothing, tombstones that a later ingest
// gives back, dependent rows and vector queues, and the drains afterwards.
#include "removal/ImageRemoval.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "ingest/ImageMetadata.h"
#include "ingest/IngestOperations.h"
#include "keywords/KeywordReads.h"
#include "platform/log/testing/LogLines.h"
#include "vector_records/VectorStoreHooks.h"

namespace ovelmere::core {
namespace {

using V = std::vector<std::string>;

// Runs without the fixture, so nothing in this test opens a catalogue. The removal then has to
// answer 0 and log a single line instead of failing, with default hooks that hold no drains.
TEST(ImageRemovalClosed, AnswersZeroWithTheLine)
{
    platform::testing::startLogLines();
    EXPECT_EQ(removeImagesByIds({1}, CatalogueVectorHooks{}), 0u);
    EXPECT_EQ(platform::testing::takeLogLines(), "Catalogue not initialized\n");
}

// Shared ground for the removal tests. Rows reach the catalogue in two ways: straight SQL for
// dependent tables, and a real ingest for photos that must be able to meet their tombstone again.
class ImageRemoval : public testing::CurationCatalogue {
protected:
    // These tests check what a removal queues: the vector store's drains stay out unless a test sets its own.
    const CatalogueVectorHooks noStore{};

    // Giving `analyzed` ties the face to a second photo: it belongs to `imageId` but was detected
    // on another image. A removal has to follow both links.
    int64_t face(int64_t imageId, int index, std::optional<int64_t> analyzed = std::nullopt)
    {
        return addFace({.imageId = imageId, .faceIndex = index, .analyzedImageId = analyzed});
    }

    // Ranks follow the order of `members`, starting at 0. Nothing checks that the representative
    // is a member, so the caller has to pass a consistent set.
    void stack(int64_t group, std::vector<int64_t> members, int64_t representative)
    {
        int rank = 0;
        for (int64_t id : members)
            exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                 "algorithm_version, threshold, origin) VALUES (?, ?, ?, ?, 'fp1', 0.5, 2)",
                 {id, group, representative, rank++});
    }

    // Size and capture date are the same for every path. The merge test relies on this: it writes
    // tombstones with size 1000 and this date to stand for the same photograph, and changes the
    // date to stand for another.
    static ImageMetadata record(const std::string& path)
    {
        ImageMetadata r;
        r.filePath = path;
        r.fileSize = 1000;
        r.fileName = path.substr(path.rfind('/') + 1);
        r.fileExtension = "jpg";
        r.createdTimestamp = 1600000000;
        r.modifiedTimestamp = 1600000100;
        r.captureDatetime = "2020:09:13 12:26:40";
        r.captureDateWasRead = true;
        return r;
    }

    // Goes through ingest and not a plain insert, because ingest is what looks for a waiting
    // tombstone and gives its curation back. `at(0)` throws if ingest returned no id, which ends
    // the test at the cause.
    int64_t catalogued(const std::string& path)
    {
        const int64_t id = ingestMetadataWithResult({record(path)}).imageIds.at(0);
        return id;
    }
};

TEST_F(ImageRemoval, TombstonesGiveTheCurationBackWhenTheSamePhotoReturns)
{
    const int64_t id = catalogued("/p/a.jpg");
    // Sets each of the four columns a tombstone carries to a distinct value, so that a swapped or
    // dropped column shows in the joined text "4pickred90".
    exec("UPDATE images SET rating = 4, flag = 'pick', color_label = 'red', rotation = 90 WHERE id = ?", {id});
    // The optional arguments of `keywordRow` are status, origin and the collection mark, in that
    // order. "Trips/Rome" therefore has status 0, and "People/Ann" has status 1 with origin 6.
    keywordRow(id, "Trips");
    keywordRow(id, "Trips/Rome", 0);
    keywordRow(id, "People", 1, 4);
    keywordRow(id, "People/Ann", 1, 6);
    keywordRow(id, "Best", 1, 1, true);

    // The id is passed twice but the photo counts once: the result is the number of photos
    // removed, not the length of the list.
    EXPECT_EQ(removeImagesByIds({id, id}, noStore), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 0);
    EXPECT_EQ(value<std::string>("SELECT rating || flag || color_label || rotation FROM removed_image_tombstone "
                                 "WHERE file_path = '/p/a.jpg'"),
              "4pickred90");
    // The people projection is kept as the user's own keyword: 4 becomes 1, 6 becomes 3.
    EXPECT_EQ(value<std::string>("SELECT string_agg(replace(path, chr(31), '/') || ':' || origin || ':' || status, ' ' "
                                 "ORDER BY path) FROM removed_image_tombstone_keyword"),
              "Best:1:1 People:1:1 People/Ann:3:1 Trips:1:1 Trips/Rome:1:0");
    // The photo's row is gone by now, so this queue entry is what still tells the vector store
    // which id to delete.
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_vector_pending_delete WHERE image_id = ?", {id}), 1);

    // The same path, size and date come in again. The photo gets a fresh id, so the vector delete
    // still queued for the old id does not name the returned photo.
    const int64_t back = catalogued("/p/a.jpg");
    EXPECT_NE(back, id);
    EXPECT_EQ(value<std::string>("SELECT rating || flag || color_label || rotation FROM images WHERE id = ?", {back}),
              "4pickred90");
    // `rowsOf` prints path, status, origin, whereas the tombstone query above prints path, origin,
    // status. "People/Ann:3:1" there and "People/Ann:1:3" here are the same state.
    EXPECT_EQ(rowsOf(back), (V{"Best:1:1", "People:1:1", "People/Ann:1:3", "Trips:1:1", "Trips/Rome:0:1"}));
    EXPECT_TRUE(value<bool>("SELECT collection FROM keyword WHERE image_id = ? AND path = 'Best'", {back}));
    // Giving the curation back uses the tombstone up, keywords included. If it stayed, a later
    // ingest could apply old values again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone_keyword"), 0);
}

TEST_F(ImageRemoval, OnlyCuratedPhotosLeaveATombstone)
{
    const int64_t plain = catalogued("/p/plain.jpg");
    const int64_t turned0 = catalogued("/p/zero.jpg");
    const int64_t tagged = catalogued("/p/tagged.jpg");
    // A rotation of 0 is written explicitly to show that it counts as no curation, just like a
    // photo that was never turned.
    exec("UPDATE images SET rotation = 0 WHERE id = ?", {turned0});
    keywordRow(tagged, "Only");
    // Id 999 names no photo, so four ids give a count of 3. It neither fails the call nor stops
    // the other removals.
    EXPECT_EQ(removeImagesByIds({plain, turned0, tagged, 999}, noStore), 3u);
    EXPECT_EQ(value<std::string>("SELECT string_agg(file_path, ',') FROM removed_image_tombstone"), "/p/tagged.jpg");
}

// Three photos meet a waiting tombstone on their path: one curated with matching size and date,
// one curated with a different date, and one without any curation. They end as merged, replaced
// and untouched.
TEST_F(ImageRemoval, AWaitingTombstoneOfTheSamePhotographIsMerged)
{
    const int64_t same = catalogued("/p/same.jpg");
    const int64_t other = catalogued("/p/other.jpg");
    const int64_t bare = catalogued("/p/bare.jpg");
    exec("UPDATE images SET flag = 'reject' WHERE id IN (?, ?)", {same, other});
    keywordRow(same, "Now");
    // Status 0 here against status 1 in the waiting tombstone sets up a conflict on the same
    // keyword path.
    keywordRow(same, "Both", 0);
    // The tombstones are written after the photos were ingested. Written earlier, a matching one
    // would be given back by the ingest and be gone before the removal could meet it.
    for (const char* path : {"/p/same.jpg", "/p/other.jpg", "/p/bare.jpg"}) {
        // Only the capture date tells the second photo apart. The path and the size of 1000 agree
        // in all three cases, so the date alone has to make it another photograph.
        const std::string date = std::string(path) == "/p/other.jpg" ? "1999:01:01 00:00:00" : "2020:09:13 12:26:40";
        exec("INSERT INTO removed_image_tombstone (file_path, file_size, capture_datetime, rating, flag, rotation, "
             "capture_date_was_read) VALUES (?, 1000, ?, 4, 'pick', 180, TRUE)",
             {path, date});
        exec("INSERT INTO removed_image_tombstone_keyword (file_path, label, path, status, origin, created_at, "
             "collection, color) VALUES (?, 'Then', 'Then', 1, 2, TIMESTAMP '2020-01-01', FALSE, FALSE), (?, 'Both', "
             "'Both', 1, 1, TIMESTAMP '2020-01-01', TRUE, FALSE)",
             {path, path});
    }

    EXPECT_EQ(removeImagesByIds({same, other, bare}, noStore), 3u);
    // The photo's own flag wins; the waiting tombstone fills the rating and rotation.
    EXPECT_EQ(value<std::string>("SELECT rating || flag || rotation FROM removed_image_tombstone WHERE file_path = "
                                 "'/p/same.jpg'"),
              "4reject180");
    // "Now" comes from the photo and "Then" from the waiting tombstone, with its origin 2 kept.
    // "Both" exists on each side and ends as one row with the waiting row's status 1 and
    // collection mark, although the photo's own row had status 0.
    EXPECT_EQ(value<std::string>("SELECT string_agg(path || ':' || status || ':' || origin || ':' || collection, ' ' "
                                 "ORDER BY path) FROM removed_image_tombstone_keyword WHERE file_path = '/p/same.jpg'"),
              "Both:1:1:true Now:1:1:false Then:1:2:false");
    // Another photograph's tombstone is replaced; an uncurated photo leaves the waiting one alone.
    EXPECT_EQ(value<std::string>("SELECT COALESCE(CAST(rating AS VARCHAR), '-') || flag FROM removed_image_tombstone "
                                 "WHERE file_path = '/p/other.jpg'"),
              "-reject");
    // The old tombstone's two keywords must go with it. The photo had none of its own, so the
    // count is 0; leftovers would hand one photograph's keywords to another.
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone_keyword WHERE file_path = '/p/other.jpg'"), 0);
    EXPECT_EQ(value<std::string>("SELECT capture_datetime FROM removed_image_tombstone WHERE file_path = "
                                 "'/p/bare.jpg'"),
              "2020:09:13 12:26:40");
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone_keyword WHERE file_path = '/p/bare.jpg'"), 2);
}

// Builds rows in the tables that hang on a photo, removes photos 0 and 4 in one call, and checks
// what is left. Photos 1, 2, 3 and 5 stay and carry rows that must survive or be repaired.
TEST_F(ImageRemoval, DependentRowsGoStacksAreRepairedAndVectorsQueued)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(photo("/p/" + std::to_string(i) + ".jpg"));
    const int64_t kept = face(ids[1], 0);
    const int64_t doomedFace = face(ids[0], 0);
    // The face sits on photo 2, which stays, but was analysed from photo 0, which goes. A cleanup
    // that looked at the owning photo alone would miss it.
    const int64_t analysedFromDoomed = face(ids[2], 0, ids[0]);
    exec("INSERT INTO person (display_name, normalized_name) VALUES ('Ann', 'ann')");
    exec("INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, face_index, "
         "assignment_source) VALUES (?, 1, ?, ?, 0, 'manual'), (?, 1, ?, ?, 0, 'manual')",
         {doomedFace, ids[0], ids[0], kept, ids[1], ids[1]});
    exec("INSERT INTO face_cluster_run (run_id, face_algorithm_version, model_version, preprocessing_version, "
         "threshold, cluster_count, member_count) VALUES ('r1', 'v1', 'm', 'p', 0.5, 1, 2), ('r2', 'v1', 'm', 'p', "
         "0.5, 1, 1)");
    // Run r1 holds the kept face and the doomed one, and the kept face even names the doomed one
    // as its nearest neighbour. Run r2 holds the kept face alone, so it has no tie to a removed
    // photo.
    exec("INSERT INTO face_cluster_member (run_id, cluster_id, face_observation_id, image_id, analyzed_image_id, "
         "face_index, member_rank, cluster_size, nearest_neighbor_face_observation_id) VALUES ('r1', 1, ?, ?, ?, 0, 0, "
         "2, ?), ('r1', 1, ?, ?, ?, 0, 1, 2, NULL), ('r2', 1, ?, ?, ?, 0, 0, 1, NULL)",
         {kept, ids[1], ids[1], doomedFace, doomedFace, ids[0], ids[0], kept, ids[1], ids[1]});
    stack(ids[0], {ids[0], ids[1], ids[2]}, ids[0]);  // loses its representative
    stack(ids[3], {ids[3], ids[4]}, ids[3]);           // falls below two members
    exec("INSERT INTO similar_photo_featureprint (image_id, algorithm_version, source_stamp, featureprint_blob) VALUES "
         "(?, 'fp1', 's', '\\x00'::BLOB), (?, 'fp1', 's', '\\x00'::BLOB)",
         {ids[0], ids[5]});
    exec("INSERT INTO similar_photo_unit_checkpoint (algorithm_version, unit_key, start_image_id, end_image_id, "
         "anchor_count, member_count) VALUES ('fp1', 'u', 1, 9, 1, 1)");
    exec("INSERT INTO image_vector_stale (image_id, generation) VALUES (?, 1), (?, 2)", {ids[0], ids[5]});
    // This row carries no image id. Its file path, the one of photo 4, is all that links it to the
    // removal.
    exec("INSERT INTO scan_pending_return (ticket, binding, scan_id, source_key, file_path, file_name, file_size, "
         "created_timestamp, modified_timestamp, removed_at) VALUES (1, 'b', 's', 'k', '/p/4.jpg', '4.jpg', 1, 1, 1, "
         "CURRENT_TIMESTAMP)");

    EXPECT_EQ(removeImagesByIds({ids[4], ids[0]}, noStore), 2u);
    // Of the stack 0, 1, 2, photos 1 and 2 remain. Photo 1 becomes the representative and its id
    // also becomes the group id, since the old group was named after photo 0. The stack 3, 4 would
    // keep one member, so it has no rows left.
    EXPECT_EQ(value<std::string>("SELECT string_agg(image_id || '>' || group_id || '/' || representative_id, ' ' "
                                 "ORDER BY image_id) FROM similar_photo_group_member"),
              std::to_string(ids[1]) + ">" + std::to_string(ids[1]) + "/" + std::to_string(ids[1]) + " " +
                  std::to_string(ids[2]) + ">" + std::to_string(ids[1]) + "/" + std::to_string(ids[1]));
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation"), 1);  // the face analysed from a removed photo goes too
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE id = ?", {kept}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_vector_pending_delete WHERE face_observation_id IN (?, ?)",
                    {doomedFace, analysedFromDoomed}),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM person_face_assignment"), 1);
    // Losing one member drops the whole run r1, including the kept face's membership, because its
    // stored cluster and member counts no longer hold.
    EXPECT_EQ(value<std::string>("SELECT string_agg(run_id, ',') FROM face_cluster_run"), "r2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_cluster_member WHERE run_id = 'r1'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM similar_photo_featureprint"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM similar_photo_unit_checkpoint"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_vector_stale"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_vector_pending_delete"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_pending_return"), 0);
    // The removal's temporary working tables must be gone afterwards, or they would be there to
    // meet the next removal on the same connection.
    EXPECT_EQ(count("SELECT COUNT(*) FROM duckdb_tables() WHERE temporary AND table_name LIKE 'qx_removal%'"), 0);

    // Removing a photo outside any stack still clears every checkpoint.
    exec("INSERT INTO similar_photo_unit_checkpoint (algorithm_version, unit_key, start_image_id, end_image_id, "
         "anchor_count, member_count) VALUES ('fp1', 'u', 1, 9, 1, 1)");
    EXPECT_EQ(removeImagesByIds({ids[5]}, noStore), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM similar_photo_unit_checkpoint"), 0);
}

TEST_F(ImageRemoval, ManyIdsAreFrozenInChunks)
{
    // One statement adds all the rows. The loop below counts ids from 1 to 1234, which relies on a
    // fresh catalogue numbering its photos from 1.
    exec("INSERT INTO images (file_path, file_size, file_name, created_timestamp, modified_timestamp) SELECT '/m/' || i "
         "|| '.jpg', 1, i || '.jpg', 1, 1 FROM range(1234) t(i)");
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= 1234; ++id)
        ids.push_back(id);
    // A negative id matches no photo: 1235 ids go in and 1234 photos are counted.
    ids.push_back(-3);
    EXPECT_EQ(removeImagesByIds(ids, noStore), 1234u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 0);
}

TEST_F(ImageRemoval, FiltersMatchLiterallyAndSpareLibraryPackages)
{
    // The folder names hold characters that mean something in SQL: `_` and `%` are LIKE wildcards
    // and the apostrophe ends a string literal.
    for (const char* path : {"/Photos/a_b/1.jpg", "/Photos/axb/2.jpg", "/Photos/Lib.photoslibrary/originals/3.jpg",
                             "/Photos/it's/4.jpg", "/Photos/100%/5.jpg"})
        photo(path);
    exec("UPDATE images SET capture_datetime = '2021:05:01 10:00:00' WHERE file_path LIKE '%/3.jpg'");

    // With `_` read as a wildcard, this prefix would match "/Photos/axb" too and the count would
    // be 2.
    EXPECT_EQ(removeImagesForFilters("/Photos/a_b", "", noStore), 1u);
    EXPECT_EQ(removeImagesForFilters("/Photos/it's", "", noStore), 1u);
    EXPECT_EQ(removeImagesForFilters("/Photos/100%", "", noStore), 1u);
    EXPECT_EQ(removeImagesForFilters("/Photos", "", noStore), 1u);  // axb; the package is left alone
    EXPECT_EQ(value<std::string>("SELECT string_agg(file_path, ',') FROM images"),
              "/Photos/Lib.photoslibrary/originals/3.jpg");
    EXPECT_EQ(removeImagesForFilters("", "2021:05", noStore), 1u);  // a date alone has no package exclusion

    photo("/Photos/Lib.photoslibrary/originals/6.jpg");
    // The package exclusion gives way when the prefix names the package itself, so the photo
    // inside it is removed.
    EXPECT_EQ(removeImagesForFilters("/Photos/Lib.photoslibrary", "", noStore), 1u);

    platform::testing::startLogLines();
    // Two empty filters would match the whole catalogue, so the call is refused and logged. The
    // empty id list on the next line also answers 0 but adds no log line.
    EXPECT_EQ(removeImagesForFilters("", "", noStore), 0u);
    EXPECT_EQ(removeImagesByIds({}, noStore), 0u);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "remove_images_for_filters refused: empty predicate (path_prefix and date_prefix both empty)\n");
}

TEST_F(ImageRemoval, AFailureMidwayLeavesEverythingInPlace)
{
    const int64_t id = catalogued("/p/a.jpg");
    keywordRow(id, "Kept");
    face(id, 0);
    // A stored-search table the removal cannot clean makes its step fail after the tombstones.
    exec("CREATE OR REPLACE TEMP TABLE semantic_match (other_column INTEGER)");
    platform::testing::startLogLines();
    EXPECT_EQ(removeImagesByIds({id}, noStore), 0u);
    const std::string lines = platform::testing::takeLogLines();
    // Searches for the fixed start of the message instead of comparing the whole line, because the
    // database's own error text follows it.
    EXPECT_NE(lines.find("remove_images_by_ids failed and was rolled back \u2014 nothing was removed: removing the "
                         "photos from stored search results failed: "),
              std::string::npos)
        << lines;
    exec("DROP TABLE semantic_match");
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation"), 1);
    // The tombstone step had already run when the later step failed, so a count of 0 shows that
    // its rows were rolled back too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_vector_pending_delete"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_vector_pending_delete"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM duckdb_tables() WHERE temporary AND table_name LIKE 'qx_removal%'"), 0);
}

TEST_F(ImageRemoval, DrainsRunAfterTheRemovalAndOnlyReportLeftovers)
{
    int faceDrains = 0;
    // The face drain cannot start and the image drain finishes with one delete left over, which
    // covers both kinds of report. The first lambda captures `faceDrains` by reference, so the
    // hooks must not outlive this test.
    const CatalogueVectorHooks hooks{
        .drainFaceVectorDeletes =
            [&] {
                ++faceDrains;
                return VectorStoreStep<FaceVectorDeleteRetryResult>{
                    .kind = VectorStoreStep<FaceVectorDeleteRetryResult>::Kind::runtimeUnavailable,
                    .reason = "no runtime"};
            },
        .drainImageVectorDeletes =
            [] {
                return VectorStoreStep<ImageVectorDeleteRetryResult>{
                    .kind = VectorStoreStep<ImageVectorDeleteRetryResult>::Kind::done,
                    .value = {.status = FaceVectorDeleteRetryStatus::deleted, .pendingCount = 3,
                              .acknowledgedCount = 2, .remainingCount = 1, .message = "one left", .orphansEnqueued = 4}};
            },
    };
    const int64_t id = photo("/p/a.jpg");
    face(id, 0);
    face(id, 1);
    platform::testing::startLogLines();
    // The photo counts as removed although neither drain cleared its queue; drain results reach
    // the log, not the return value.
    EXPECT_EQ(removeImagesByIds({id}, hooks), 1u);
    // Faces are reported before images. The step that never ran has no value, so its counters read
    // 0 and its reason becomes the message. The image line shows 3 pending, 2 acknowledged and 1
    // remaining.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "[WARN faceVectorCleanup] after remove_images_by_ids of 2 face observation(s): Failed pending=0 "
              "acknowledged=0 remaining=0 message=Face-vector cleanup could not start: no runtime\n"
              "[WARN imageVectorCleanup] after remove_images_by_ids of 1 photo(s): Deleted pending=3 acknowledged=2 "
              "remaining=1 orphans_enqueued=4 message=one left\n");

    // Ids that name no photo still drain; an empty list does not.
    platform::testing::startLogLines();
    EXPECT_EQ(removeImagesByIds({424242}, hooks) + removeImagesByIds({}, hooks), 0u);
    // One drain comes from the first removal and one from the unknown id. The empty list adds
    // none.
    EXPECT_EQ(faceDrains, 2);
    platform::testing::takeLogLines();
}

}  // namespace
}  // namespace ovelmere::core

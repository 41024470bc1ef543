// The editor-saved image upsert on a real catalogue file: insert, refresh with everything that
// depended on the old pixels, and the refusals that write nothing.
#include "ingest/EditorSavedImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueRows.h"
#include "IngestCatalogueFixture.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "ingest/MetadataIngest.h"
#include "platform/log/testing/LogLines.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core {
namespace {

using Status_ = EditorSavedImageCatalogueStatus;

// Adds helpers that put faces and keywords straight into the tables, so a test can set up exactly
// what a refresh has to clear, and that read states back as short text.
class EditorSavedImage : public testing::IngestCatalogue {
protected:
    int64_t idOf(const std::string& path) { return count("SELECT id FROM images WHERE file_path = ?", {path}); }

    // The caller picks the face id, so later checks can name the faces that were removed, queued
    // or kept.
    void face(int64_t faceId, int64_t imageId)
    {
        testing::insertFace(db(),
                            {.imageId = imageId, .id = faceId, .algorithmVersion = "faces-v1", .analysisRunId = "run-1"});
    }

    // The label is the last part of the path after the \x1F separator: "People", \x1F, "Ada" gives
    // "Ada", while "Sky" has no separator and is its own label. Each keyword starts with status 1
    // and not as hidden.
    void keyword(int64_t imageId, const std::string& path, int origin, bool collection = false)
    {
        exec("INSERT INTO keyword (image_id, label, path, status, origin, collection, color, is_video) VALUES (?, ?, "
             "?, 1, ?, ?, FALSE, FALSE)",
             {imageId, path.substr(path.rfind('\x1F') == std::string::npos ? 0 : path.rfind('\x1F') + 1), path,
              origin, collection});
    }

    // Joins origin, status and visibility into one string, so a single comparison covers all
    // three: "0/0/hidden" is origin 0, status 0 and a hidden_at that is set.
    std::string keywordState(int64_t imageId, const std::string& path)
    {
        return text("SELECT CAST(origin AS VARCHAR) || '/' || CAST(status AS VARCHAR) || '/' || CASE WHEN hidden_at "
                    "IS NULL THEN 'shown' ELSE 'hidden' END FROM keyword WHERE image_id = ? AND path = ?",
                    {imageId, path});
    }
};

TEST_F(EditorSavedImage, RefusesEmptyNamesAndLeavesUncataloguedFilesAloneUnlessAsked)
{
    ImageMetadata blank = photo("/s/new.jpg");
    // The path is valid and the name is only spaces, so it is the blank name that must be refused.
    // Inserting is allowed in this call, which rules out the other reason for writing nothing.
    blank.fileName = "   ";
    EditorSavedImageUpsert refused = upsertEditorSavedImageDatabase(db(), blank, true);
    EXPECT_EQ(refused.result.status, Status_::failed);
    EXPECT_EQ(refused.result.logDetail,
              std::optional<std::string>("The editor-saved image path and file name must not be empty."));

    // With false as the last argument a file without a row is reported as notCatalogued and not
    // inserted.
    EditorSavedImageUpsert notCatalogued = upsertEditorSavedImageDatabase(db(), photo("/s/new.jpg"), false);
    EXPECT_EQ(notCatalogued.result.status, Status_::notCatalogued);
    EXPECT_FALSE(notCatalogued.result.imageId);
    EXPECT_EQ(notCatalogued.result.message, "The saved photo is not in the catalog, so import its folder to add it.");
    // Covers both calls above: neither the refusal nor the notCatalogued answer left a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 0);
}

TEST_F(EditorSavedImage, InsertsANewFileWithoutTheCallersJudgements)
{
    // An earlier note that this same path could not be read. A successful insert has to remove it,
    // which the last check of this test confirms.
    exec("INSERT INTO unreadable_file VALUES ('/s/new.jpg', 1, 1, 1, 1, 'x')");
    ImageMetadata saved = photo("/s/new.jpg");
    // Values that must not reach the new row: the insert is expected to drop the rating, flag,
    // colour label, rotation and external id that the caller sends.
    saved.rating = 5;
    saved.flag = "pick";
    saved.colorLabel = "red";
    saved.rotation = 90;
    saved.externalSourceId = "asset-1";

    const EditorSavedImageUpsert upsert = upsertEditorSavedImageDatabase(db(), saved, true);

    ASSERT_EQ(upsert.result.status, Status_::inserted) << upsert.result.logDetail.value_or("");
    EXPECT_EQ(upsert.result.imageId, std::optional<int64_t>(idOf("/s/new.jpg")));
    EXPECT_EQ(upsert.result.message, "The saved photo was added to the catalog.");
    // Each missing value reads as "-", so four NULL columns followed by rotation 0 make "----0".
    EXPECT_EQ(text("SELECT COALESCE(CAST(rating AS VARCHAR), '-') || COALESCE(flag, '-') || COALESCE(color_label, "
                   "'-') || COALESCE(external_source_id, '-') || CAST(rotation AS VARCHAR) FROM images"),
              "----0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM unreadable_file"), 0);
}

TEST_F(EditorSavedImage, RefreshDropsWhatTheOldPixelsGaveAndKeepsTheUsersWork)
{
    // IMG_1.jpg and IMG_1.cr2 share folder and stem and so count as one photo with its RAW
    // partner; other.jpg is the unrelated photo whose data must survive.
    ImageMetadata jpeg = photo("/s/IMG_1.jpg");
    jpeg.rating = 4;
    jpeg.rotation = 90;
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {jpeg, photo("/s/IMG_1.cr2"), photo("/s/other.jpg")}).insertedCount,
              3u);
    const int64_t saved = idOf("/s/IMG_1.jpg");
    const int64_t raw = idOf("/s/IMG_1.cr2");
    const int64_t other = idOf("/s/other.jpg");
    // Sets the user's marks and the analysis results on both partners. The refresh must keep the
    // first kind and clear the second, on the RAW file as well.
    exec("UPDATE images SET flag = 'pick', color_label = 'green', focus_score = 0.9, focus_analysis_status = "
         "'complete', negative_detection_status = 'complete' WHERE id IN (?, ?)",
         {saved, raw});
    // One face for each photo: 101 and 102 belong to the pair and must go, 103 must stay.
    face(101, saved);
    face(102, raw);
    face(103, other);
    exec("INSERT INTO person (id, display_name, normalized_name) VALUES (7, 'Ada', 'ada')");
    // A person assigned by hand still hangs on a face of the old pixels, so this row is expected
    // to go together with face 101.
    exec("INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, "
         "face_index, assignment_source) VALUES (101, 7, ?, ?, 0, 'manual_label')",
         {saved, saved});
    // The origins cover each outcome checked below. Origins 4 and 3 turn into origin 1 and stay
    // shown; origin 2 is withdrawn to 0/0 and hidden, unless the keyword is a collection, which
    // keeps status 1 and stays shown.
    keyword(saved, "People", 4);
    // The literal is split because A, d and a are hex digits: written as one string, the \x1F
    // escape would swallow the whole name.
    keyword(saved, "People\x1F" "Ada", 4);
    keyword(saved, "Sky", 2);
    keyword(saved, "Trip", 3);
    keyword(saved, "Favourites", 2, true);
    keyword(raw, "Beach", 2);
    // Only the saved photo's featureprint describes the old pixels; the one for other.jpg has to
    // remain.
    exec("INSERT INTO similar_photo_featureprint (image_id, algorithm_version, source_stamp, featureprint_blob) "
         "VALUES (?, 'fp-v1', 's', '\\x00'::BLOB), (?, 'fp-v1', 's', '\\x00'::BLOB)",
         {saved, other});
    // An automatic stack represented by the saved photo, and a hand-made one holding its partner.
    exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
         "algorithm_version, threshold, origin) VALUES (?, ?, ?, 0, 'v', 0.5, 2), (?, ?, ?, 1, 'v', 0.5, 2)",
         {saved, saved, saved, other, saved, saved});
    // hand1.jpg and the RAW file form the hand-made stack, stored with origin 1 where the
    // automatic one has origin 2. The refresh clears the RAW partner's analysis too, so its place
    // in this stack shows that hand-made grouping is left alone.
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/s/hand1.jpg"), photo("/s/hand2.jpg")}).insertedCount, 2u);
    const int64_t hand = idOf("/s/hand1.jpg");
    exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
         "algorithm_version, threshold, origin) VALUES (?, ?, ?, 0, 'v', 0, 1), (?, ?, ?, 1, 'v', 0, 1)",
         {hand, hand, hand, raw, hand, hand});
    // A finished similar-photo unit. It has to be dropped when a photo changes, even though the
    // row itself names no image.
    exec("INSERT INTO similar_photo_unit_checkpoint VALUES ('v', 'u', 1, 2, 1, 1, CURRENT_TIMESTAMP)");
    exec("INSERT INTO face_cluster_run VALUES ('cluster-1', 'faces-v1', 'm', 'p', 0.5, 1, 2, CURRENT_TIMESTAMP)");
    // The cluster holds face 101, which is removed, and face 103, which is not. The checks expect
    // the whole run to go, including the member row of the surviving face.
    exec("INSERT INTO face_cluster_member (run_id, cluster_id, face_observation_id, image_id, analyzed_image_id, "
         "face_index, member_rank, cluster_size) VALUES ('cluster-1', 1, 101, ?, ?, 0, 0, 2), ('cluster-1', 1, 103, "
         "?, ?, 0, 1, 2)",
         {saved, saved, other, other});

    // The second argument is the file size: 7777 here against the 1000 that photo() gives by
    // default.
    ImageMetadata rewritten = photo("/s/IMG_1.jpg", 7777);
    rewritten.fileName = "IMG_1.jpg";
    // Upper case on purpose: the row is expected to hold "jpg".
    rewritten.fileExtension = "JPG";
    rewritten.pixelWidth = 3000;
    rewritten.rating = 1;  // the editor's reading never overrides the user's rating
    // False is enough here, because the row exists and a refresh does not need leave to insert.
    const EditorSavedImageUpsert upsert = upsertEditorSavedImageDatabase(db(), rewritten, false);

    ASSERT_EQ(upsert.result.status, Status_::refreshed) << upsert.result.logDetail.value_or("");
    EXPECT_EQ(upsert.result.imageId, std::optional<int64_t>(saved));
    // Faces 101 and 102: the count includes the RAW partner's face, not just the saved photo's
    // own.
    EXPECT_EQ(upsert.queuedFaceObservations, 2u);
    // Size, width and extension come from the rewritten file and rotation ends at 0, while rating
    // 4, the flag and the colour label are the user's. A rating of 1 here would mean the editor's
    // reading had won.
    EXPECT_EQ(text("SELECT file_size || '/' || pixel_width || '/' || file_extension || '/' || rotation || '/' || "
                   "rating || '/' || flag || '/' || color_label FROM images WHERE id = ?",
                   {saved}),
              "7777/3000/jpg/0/4/pick/green");
    // Counts a row if even one of the three analysis columns is still set, so 0 proves all of them
    // cleared on both partners.
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE id IN (?, ?) AND (focus_score IS NOT NULL OR "
                    "focus_analysis_status IS NOT NULL OR negative_detection_status IS NOT NULL)",
                    {saved, raw}),
              0);
    // The partner loses its analysis but not its file details: its own file was not rewritten, so
    // the size stays 1000.
    EXPECT_EQ(text("SELECT CAST(file_size AS VARCHAR) FROM images WHERE id = ?", {raw}), "1000");
    // Faces of the photo and its RAW partner are gone and queued; another photo's face stays.
    EXPECT_EQ(texts("SELECT CAST(id AS VARCHAR) FROM face_observation"), std::vector<std::string>{"103"});
    // The ids wait in this table so that their vectors can be removed from the separate vector
    // store later.
    EXPECT_EQ(texts("SELECT CAST(face_observation_id AS VARCHAR) FROM face_vector_pending_delete ORDER BY 1"),
              (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM person_face_assignment"), 0);
    // Empty although face 103 still exists, since a cluster that lost one of its faces is not kept
    // in part.
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_cluster_member"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_cluster_run"), 0);
    // People keywords become the user's; automatic ones are withdrawn and hidden.
    EXPECT_EQ(keywordState(saved, "People"), "1/1/shown");
    EXPECT_EQ(keywordState(saved, "People\x1F" "Ada"), "1/1/shown");
    EXPECT_EQ(keywordState(saved, "Sky"), "0/0/hidden");
    EXPECT_EQ(keywordState(saved, "Trip"), "1/1/shown");
    // Same origin 2 as "Sky" above, but the collection flag keeps it in use; only the origin drops
    // to 0.
    EXPECT_EQ(keywordState(saved, "Favourites"), "0/1/shown");
    EXPECT_EQ(keywordState(raw, "Beach"), "0/0/hidden");
    // The automatic stack is dissolved for all its members; the hand-made one stays.
    EXPECT_EQ(texts("SELECT CAST(image_id AS VARCHAR) FROM similar_photo_group_member ORDER BY image_id"),
              (std::vector<std::string>{std::to_string(raw), std::to_string(hand)}));
    // The checkpoint must not outlast the stack and the featureprint it was recorded for.
    EXPECT_EQ(count("SELECT COUNT(*) FROM similar_photo_unit_checkpoint"), 0);
    EXPECT_EQ(texts("SELECT CAST(image_id AS VARCHAR) FROM similar_photo_featureprint"),
              std::vector<std::string>{std::to_string(other)});
}

TEST_F(EditorSavedImage, AFailedRefreshLeavesTheOldRow)
{
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/s/a.jpg")}).insertedCount, 1u);
    // Takes away a table that the refresh has to clear, which makes it fail after the photo was
    // found in the catalogue.
    exec("DROP TABLE similar_photo_unit_checkpoint");

    const EditorSavedImageUpsert upsert = upsertEditorSavedImageDatabase(db(), photo("/s/a.jpg", 5), true);

    // The insert flag is true, yet the failure must neither fall back to an insert nor answer an
    // id.
    EXPECT_EQ(upsert.result.status, Status_::failed);
    EXPECT_FALSE(upsert.result.imageId);
    EXPECT_EQ(upsert.result.message, "The catalog still holds this photo's earlier details and analysis, and "
                                     "Ovelmere will try to update them the next time it opens.");
    ASSERT_TRUE(upsert.result.logDetail);
    // Only the start is compared, as the rest is the database's own wording.
    EXPECT_EQ(upsert.result.logDetail->rfind("editor saved similar-photo invalidation failed: ", 0), 0u);
    // The new size was 5, so 1000 shows that nothing of the failed refresh stayed in the row.
    EXPECT_EQ(text("SELECT CAST(file_size AS VARCHAR) FROM images"), "1000");
}

// Calls the entry point that finds the process's catalogue by itself, where the tests above hand
// over a connection. It has to run before a test of this process opens that catalogue.
TEST(EditorSavedImageOperation, AnswersTryAgainWithoutACatalogue)
{
    ImageMetadata saved;
    saved.filePath = "/s/x.jpg";
    saved.fileName = "x.jpg";
    const EditorSavedImageCatalogueResult result = upsertEditorSavedImage(saved, true, {});
    EXPECT_EQ(result.status, Status_::failed);
    EXPECT_EQ(result.logDetail, std::optional<std::string>("Catalogue not initialized."));
}

// Runs after the closed-catalogue test above: opens the process's catalogue.
TEST(EditorSavedImageOperation, WarnsWhenOldFaceVectorsAreStillQueued)
{
    ovelmere::testing::IsolatedUserFolders folders;
    // Opening is asynchronous; wait() blocks until it ends and tells whether it worked.
    ASSERT_TRUE(coreRuntime().openCatalogue((folders.root() / "data" / "catalogue.db").string()).wait());
    ImageMetadata saved;
    saved.filePath = "/s/x.jpg";
    saved.fileName = "x.jpg";
    int drains = 0;
    // Stands in for the vector store: it counts its calls and answers that the step ran but one
    // deletion is still deferred. The message ends in a source position so that the test can check
    // what becomes of it.
    const CatalogueVectorHooks hooks{.drainFaceVectorDeletes = [&] {
        ++drains;
        return VectorStoreStep<FaceVectorDeleteRetryResult>{
            .kind = VectorStoreStep<FaceVectorDeleteRetryResult>::Kind::done,
            .value = {.status = FaceVectorDeleteRetryStatus::deferred, .pendingCount = 1, .remainingCount = 1,
                      .message = "the vector store is busy, FaceVectors.cpp:12:5"}};
    }};
    const EditorSavedImageCatalogueResult added = upsertEditorSavedImage(saved, true, hooks);
    ASSERT_EQ(added.status, Status_::inserted);
    {
        // The block ends the guard's life, so the catalogue lock is free again before the next
        // upsert.
        CatalogueGuard guard = lockCatalogue();
        testing::insertFace(guard.connection(), {.imageId = *added.imageId});
    }
    // The insert had no old faces behind it, so it must not have asked for a drain.
    EXPECT_EQ(drains, 0);

    platform::testing::startLogLines();
    const EditorSavedImageCatalogueResult refreshed = upsertEditorSavedImage(saved, false, hooks);
    // The counts in the line are the hook's own: pending 1, acknowledged 0 because the hook leaves
    // it unset, remaining 1. The text after "message=" is not compared.
    EXPECT_NE(platform::testing::takeLogLines().find("[WARN faceVectorCleanup] after upsert_editor_saved_image: "
                                                     "Deferred pending=1 acknowledged=0 remaining=1 message="),
              std::string::npos);

    // A drain that is put off does not turn the refresh into a failure: status and message stay
    // those of a success, and the leftover is told separately.
    EXPECT_EQ(refreshed.status, Status_::refreshed);
    EXPECT_EQ(refreshed.message, "The catalog record for the saved photo was updated.");
    EXPECT_EQ(drains, 1);
    EXPECT_EQ(refreshed.vectorCleanupWarning,
              std::optional<std::string>("The saved photo is in the catalog, but some old face recognition data is "
                                         "still waiting to be removed, and Ovelmere will try again the next time it "
                                         "opens."));
    // The hook's message is appended without ", FaceVectors.cpp:12:5": the source position is cut
    // off the detail.
    EXPECT_EQ(refreshed.logDetail,
              std::optional<std::string>("The catalogue was refreshed, but obsolete face-vector cleanup is still "
                                         "queued. Ovelmere will retry at launch and before the next face-index build. "
                                         "the vector store is busy"));

    // Without faces to clean up, the drain is not asked.
    const EditorSavedImageCatalogueResult again = upsertEditorSavedImage(saved, false, hooks);
    // The first refresh already removed the only face, so this one queues nothing. The drain count
    // stays at 1 and the earlier warning is not repeated.
    EXPECT_EQ(again.status, Status_::refreshed);
    EXPECT_FALSE(again.vectorCleanupWarning);
    EXPECT_EQ(drains, 1);
}

// The application's own steps drain what a refresh queued. Without a vector store beside the
// catalogue the drain acknowledges the queued ids, so none are left waiting and nothing is reported.
TEST(EditorSavedImageOperation, TheApplicationRuntimeDrainsTheFacesARefreshQueued)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(coreRuntime().openCatalogue((folders.root() / "data" / "catalogue.db").string()).wait());
    ImageMetadata saved;
    saved.filePath = "/s/y.jpg";
    saved.fileName = "y.jpg";
    const EditorSavedImageCatalogueResult added = upsertEditorSavedImage(saved, true, coreRuntime().vectorHooks());
    ASSERT_EQ(added.status, Status_::inserted);
    // Takes the catalogue lock for one query and gives it back on return, so it does not hold up
    // the upsert.
    auto count = [](const char* sql) {
        CatalogueGuard guard = lockCatalogue();
        return guard.connection().queryValue<int64_t>(sql).value();
    };
    {
        CatalogueGuard guard = lockCatalogue();
        // Gives the photo a face, so that the refresh below has something to queue and the real
        // hooks have something to drain.
        testing::insertFace(guard.connection(), {.imageId = *added.imageId});
    }

    const EditorSavedImageCatalogueResult refreshed =
        upsertEditorSavedImage(saved, false, coreRuntime().vectorHooks());
    EXPECT_EQ(refreshed.status, Status_::refreshed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation"), 0);
    // Together with the check above this shows both steps: the face left the catalogue, and its
    // queued id was acknowledged rather than left waiting.
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_vector_pending_delete"), 0);
    EXPECT_FALSE(refreshed.vectorCleanupWarning);
}

}  // namespace
}  // namespace ovelmere::core

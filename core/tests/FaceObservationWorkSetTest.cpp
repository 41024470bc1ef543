// The page of face observations the embedding pass still owes, over a real catalogue and
// vector store: walked to the end as the pass walks it, and each half's failure.
#include "vector_store/FaceObservationWorkSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "VectorStoreFixture.h"
#include "platform/log/testing/LogLines.h"
#include "vector_store/FaceEmbeddings.h"

namespace ovelmere::core {
namespace {

// The page matches stored embeddings by these two versions, so the records written and the pages
// asked for must use the same pair.
constexpr const char* kModel = "face-v1";
constexpr const char* kCrop = "crop-v1";

// Takes the identity from the face and fills the rest with fixed values. The vector is the same
// for each face, as only its presence matters to the page.
FaceEmbeddingVectorRecord embedding(const FaceObservationRecord& face)
{
    return {.faceObservationId = face.id,
            .imageId = face.imageId,
            .analyzedImageId = face.analyzedImageId,
            .faceIndex = face.faceIndex,
            .modelName = "faces",
            .modelVersion = kModel,
            .preprocessingVersion = kCrop,
            .inputSize = 112,
            .colorOrder = "rgb",
            .normalization = "unit",
            .embeddingDimension = 2,
            .embeddingL2Norm = 1,
            .vector = {1, 0}};
}

class MissingFacePage : public testing::OpenCatalogue {
protected:
    // `count` canonical faces of "v1", one per photo 1..count, inserted in reverse so that
    // id order and the page's photo order differ. Answers the ids in photo order.
    std::vector<int64_t> addFaces(int count)
    {
        // The range counts down: for 3 faces it gives 3, 2, 1, so photo 3 is inserted first. A
        // page sorted by face id would therefore come out in the wrong order and be noticed.
        exec("INSERT INTO face_observation (image_id, analyzed_image_id, face_index, algorithm_version, "
             "analysis_run_id, bounding_box_x, bounding_box_y, bounding_box_width, bounding_box_height) SELECT i, i, 0, "
             "'v1', 'run', 0, 0, 1, 1 FROM range(?, 0, -1) t(i)",
             {count});
        std::vector<int64_t> ids;
        // Asks photo by photo, which puts the ids in the order the page is expected to use.
        for (int photo = 1; photo <= count; ++photo)
            ids.push_back(value<int64_t>("SELECT id FROM face_observation WHERE image_id = ?", {photo}));
        return ids;
    }
};

TEST_F(MissingFacePage, AWalkEmbeddingEachPageListsEveryFaceOnceInPhotoOrder)
{
    // More faces than one DuckDB chunk (2048 rows), so pages cross chunk boundaries.
    const std::vector<int64_t> ids = addFaces(2300);
    std::vector<int64_t> walked;
    int pages = 0;
    for (;;) {
        // The call carries no position from one page to the next. What moves the walk on is that
        // the faces of the last page have their embeddings by now.
        const FaceObservationWorkSet page = faceEmbeddingMissingObservationPage("v1", kModel, kCrop, 500);
        ASSERT_TRUE(page.storeOk) << page.storeError.value_or("");
        EXPECT_EQ(page.droppedRows, 0u);
        // The empty page ends the walk before the counter goes up, so it is not counted.
        if (page.observations.empty())
            break;
        ASSERT_LE(page.observations.size(), 500u);
        std::vector<FaceEmbeddingVectorRecord> records;
        for (const FaceObservationRecord& face : page.observations) {
            walked.push_back(face.id);
            records.push_back(embedding(face));
        }
        // Without this store step the next page would list the same faces again.
        ASSERT_EQ(upsertFaceEmbeddings(records).status, "stored");
        // Stops a walk that makes no progress, which would otherwise loop forever.
        ASSERT_LT(++pages, 10) << "the walk does not advance";
    }
    // 2300 faces at 500 a page make four full pages and one of 300.
    EXPECT_EQ(pages, 5);
    // Comparing the whole list checks three things at once: no face missing, none listed twice,
    // and photo order across the page borders.
    EXPECT_EQ(walked, ids);
}

TEST_F(MissingFacePage, ScatteredEmbeddingsLeaveExactlyTheOthersAndOtherContractsDoNotCount)
{
    // Again just above one chunk of 2048 rows, so the gaps left by embedded faces run across its
    // border.
    const std::vector<int64_t> ids = addFaces(2100);
    std::vector<FaceEmbeddingVectorRecord> everyThird;
    std::vector<int64_t> expected;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The ids are in photo order and photos count from 1, so index i belongs to photo i + 1.
        FaceObservationRecord face{.id = ids[i], .imageId = int64_t(i + 1), .analyzedImageId = int64_t(i + 1)};
        // Indexes 0, 3, 6 and so on are embedded, 700 of the 2100; the other 1400 must be listed.
        if (i % 3 == 0)
            everyThird.push_back(embedding(face));
        else
            expected.push_back(ids[i]);
    }
    ASSERT_EQ(upsertFaceEmbeddings(everyThird).status, "stored");
    // Index 1 is among the faces expected as missing. An embedding made by another model version
    // must not take it off the list.
    FaceEmbeddingVectorRecord otherModel = embedding({.id = ids[1], .imageId = 2, .analyzedImageId = 2});
    otherModel.modelVersion = "face-v2";
    ASSERT_EQ(upsertFaceEmbeddings({otherModel}).status, "stored");

    // A limit of 0 means no limit: all 1400 faces have to come back in one page.
    const FaceObservationWorkSet page = faceEmbeddingMissingObservationPage("v1", kModel, kCrop, 0);
    ASSERT_TRUE(page.storeOk);
    std::vector<int64_t> listed;
    for (const FaceObservationRecord& face : page.observations)
        listed.push_back(face.id);
    EXPECT_EQ(listed, expected);
    // No face was recorded under "v2", so nothing is owed and the page is empty.
    EXPECT_TRUE(faceEmbeddingMissingObservationPage("v2", kModel, kCrop, 0).observations.empty());
}

TEST_F(MissingFacePage, EachHalfThatFailsIsNamed)
{
    // With three faces still owed, an empty list below can only come from the failure.
    addFaces(3);
    platform::testing::startLogLines();
    {
        // A temporary table of that name hides the catalogue's: the read cannot be bound.
        exec("CREATE TEMPORARY TABLE face_observation (unrelated INTEGER)");
        const FaceObservationWorkSet page = faceEmbeddingMissingObservationPage("v1", kModel, kCrop, 10);
        EXPECT_FALSE(page.storeOk);
        EXPECT_EQ(page.unreadableHalf, "catalogue");
        EXPECT_EQ(page.storeError->rfind("face_embedding_missing_observations: prepare ", 0), 0u) << *page.storeError;
        EXPECT_TRUE(page.observations.empty());
        // The temp prefix drops just the hiding table. The catalogue can be read again, so the
        // next failure must come from the other half.
        exec("DROP TABLE temp.face_observation");
    }
    // Puts a plain file where the store's folder belongs, so the embeddings cannot be opened while
    // the catalogue still works.
    std::filesystem::remove_all(folder() / "vector-store");
    std::ofstream(folder() / "vector-store") << "not a folder";
    const FaceObservationWorkSet page = faceEmbeddingMissingObservationPage("v1", kModel, kCrop, 10);
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_FALSE(page.storeOk);
    EXPECT_EQ(page.unreadableHalf, "index");
    EXPECT_EQ(page.storeError, "stored_face_embeddings: face-embedding store path is not a directory: " +
                                   (folder() / "vector-store").string());
    // The text handed to the caller must also appear in the log, followed directly by the line
    // end.
    EXPECT_NE(lines.find(*page.storeError + "\n"), std::string::npos) << lines;
}

}  // namespace
}  // namespace ovelmere::core

// The face-recognition menu states: the vector store's indexed faces joined with the
// catalogue's photos and faces, on real catalogue and vector-store files.
#include "vector_store/FaceRecognitionMenu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OperationBodyRunner.h"
#include "VectorStoreFixture.h"
#include "boundary/CoreOperationBodies.h"
#include "platform/log/testing/LogLines.h"
#include "runtime/CoreRuntime.h"
#include "vector_store/FaceEmbeddings.h"

namespace ovelmere::core {
namespace {

// The operation as the boundary runs it: the vector store asked first, then the worker's job.
std::vector<FaceRecognitionMenuState> menuStates(std::vector<int64_t> ids, std::string algorithm, std::string model,
                                                 std::string preprocessing)
{
    return testing::bodyValue(api::bodies::face_recognition_menu_states(std::move(ids), std::move(algorithm),
                                                                        std::move(model), std::move(preprocessing)));
}

std::string stateText(const std::vector<FaceRecognitionMenuState>& states)
{
    std::string text;
    for (const FaceRecognitionMenuState& state : states)
        text += (text.empty() ? "" : ", ") + std::to_string(state.imageId) + ":" +
                state.analysisStatus.value_or("-") + ":" + std::to_string(state.faceObservationCount) + "/" +
                std::to_string(state.indexedFaceCount) + (state.storeUnavailable ? ":unavailable" : "");
    return text;
}

// Runs first: nothing has opened the process's catalogue yet.
TEST(FaceRecognitionMenuStatesClosed, AnswerNothingWithoutACatalogue)
{
    platform::testing::startLogLines();
    EXPECT_TRUE(menuStates({}, "v1", "m1", "p1").empty());
    EXPECT_TRUE(menuStates({1, 2}, "v1", "m1", "p1").empty());
    // The store beside no catalogue cannot be asked either; the states answer nothing.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "face_recognition_menu_states: catalogue path is not initialized\nCatalogue not initialized\n");
}

class FaceRecognitionMenuStates : public testing::OpenCatalogue {
protected:
    int64_t addFaceSeenThrough(int64_t image, int64_t analyzed, int faceIndex, const std::string& algorithm = "v1")
    {
        return addFace({.imageId = image, .faceIndex = faceIndex, .analyzedImageId = analyzed,
                        .algorithmVersion = algorithm});
    }
    static FaceEmbeddingVectorRecord embedding(int64_t face, int64_t analyzed, uint32_t index,
                                               const std::string& model = "m1")
    {
        return {.faceObservationId = face, .imageId = analyzed, .analyzedImageId = analyzed, .faceIndex = index,
                .modelName = "faces", .modelVersion = model, .preprocessingVersion = "p1", .inputSize = 112,
                .colorOrder = "rgb", .normalization = "unit", .embeddingDimension = 2, .embeddingL2Norm = 1,
                .vector = {1, 0}};
    }
};

TEST_F(FaceRecognitionMenuStates, CountFacesAndIndexedFacesPerRequestedPhotoInRequestOrder)
{
    const int64_t jpeg = addPhoto("/m/a.jpg");
    const int64_t raw = addPhoto("/m/a.cr2");
    const int64_t bare = addPhoto("/m/b.jpg");
    exec("UPDATE images SET focus_analysis_status = 'scored' WHERE id = ?", {bare});
    const int64_t first = addFace({.imageId = jpeg, .faceIndex = 0});
    const int64_t second = addFace({.imageId = jpeg, .faceIndex = 1});
    addFaceSeenThrough(jpeg, jpeg, 2, "v0");
    addFaceSeenThrough(raw, jpeg, 0);
    ASSERT_EQ(upsertFaceEmbeddings({embedding(first, jpeg, 0)}).status, "stored");
    ASSERT_EQ(upsertFaceEmbeddings({embedding(second, jpeg, 1, "m2")}).status, "stored");

    // An unknown photo yields no state, a repeated one a single state; the face seen through
    // its partner counts as indexed because its analysed face is.
    const std::vector<FaceRecognitionMenuState> states
        = menuStates({bare, 999, jpeg, raw, jpeg}, "v1", "m1", "p1");
    EXPECT_EQ(stateText(states), std::to_string(bare) + ":scored:0/0, " + std::to_string(jpeg) + ":-:2/1, " +
                                     std::to_string(raw) + ":-:1/1");
    EXPECT_EQ(stateText(menuStates({jpeg}, "v1", "m3", "p1")),
              std::to_string(jpeg) + ":-:2/0");
}

TEST_F(FaceRecognitionMenuStates, AnUnavailableStoreStillCountsTheCataloguesFaces)
{
    const int64_t photo = addPhoto("/u/a.jpg");
    addFace({.imageId = photo, .faceIndex = 0});
    std::ofstream(std::filesystem::path(folder().path()) / "vector-store") << "not a folder";

    platform::testing::startLogLines();
    const std::vector<FaceRecognitionMenuState> states
        = menuStates({photo}, "v1", "m1", "p1");
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_EQ(stateText(states), std::to_string(photo) + ":-:1/0:unavailable");
    EXPECT_EQ(lines.rfind("face_recognition_menu_states: ", 0), 0u) << lines;
}

}  // namespace
}  // namespace ovelmere::core

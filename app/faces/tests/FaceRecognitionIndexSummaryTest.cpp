#include "app/faces/FaceRecognitionIndexSummary.h"

#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

TEST(FaceRecognitionIndexSummary, VerifiedCompleteOnlyWhenEveryFaceIsAccountedFor)
{
    const FaceRecognitionIndexSummary stored{.candidateCount = 4, .embeddedCount = 3, .cropFailedCount = 1,
                                             .storeStatus = "stored", .storedCount = 3, .workSetVerified = true};
    EXPECT_TRUE(stored.isVerifiedComplete());
    auto unverified = stored;
    unverified.workSetVerified = false;
    EXPECT_FALSE(unverified.isVerifiedComplete());
    auto missing = stored;
    missing.cropFailedCount = 0;
    EXPECT_FALSE(missing.isVerifiedComplete()) << "one face unaccounted for";
    auto model = stored;
    model.modelUnavailableFaceCount = 1;
    EXPECT_FALSE(model.isVerifiedComplete());

    const FaceRecognitionIndexSummary allFailed{.candidateCount = 3, .decodeFailedCount = 3, .storeStatus = "empty",
                                                .workSetVerified = true};
    EXPECT_TRUE(allFailed.isVerifiedComplete());
    auto none = allFailed;
    none.candidateCount = 0;
    none.decodeFailedCount = 0;
    EXPECT_FALSE(none.isVerifiedComplete());
    const FaceRecognitionIndexSummary upToDate{.storeStatus = "up_to_date", .workSetVerified = true};
    EXPECT_TRUE(upToDate.isVerifiedComplete());
    const FaceRecognitionIndexSummary incomplete{.storeStatus = "work_set_incomplete", .workSetVerified = true};
    EXPECT_FALSE(incomplete.isVerifiedComplete());
}

TEST(FaceRecognitionIndexSummary, TheAlertListsTheCountsAndEndsWithTheStoreMessage)
{
    const FaceRecognitionIndexSummary upToDate{.storeStatus = "up_to_date",
                                               .storeMessage = "Face recognition index is already up to date.",
                                               .totalStoredCount = 19,
                                               .workSetVerified = true};
    const FaceIndexSummaryAlertText text = summaryAlertText(upToDate);
    EXPECT_EQ(text.title, "Face recognition index build complete");
    EXPECT_FALSE(text.isWarning);
    EXPECT_EQ(text.body,
              "Candidate faces: 0\nEmbeddings stored: 0\nMissing thumbnails: 0\nMissing source records: 0\n"
              "Decode failed: 0\nCrop failed: 0\nEmbedding failed: 0\nVector store status: up_to_date\n"
              "Vectors already in the index: 19\n\nFace recognition index is already up to date.");

    FaceRecognitionIndexSummary oneMissing{.candidateCount = 2, .embeddedCount = 1, .missingThumbnailCount = 1,
                                           .storeStatus = "stored"};
    EXPECT_TRUE(summaryAlertText(oneMissing).isWarning);
    EXPECT_FALSE(summaryAlertText({.storeStatus = "work_set_incomplete"}).isWarning);
    EXPECT_TRUE(summaryAlertText({.storeStatus = "write_failed"}).isWarning);

    // Faces given up for the model change the title and the note, never add a line.
    const FaceRecognitionIndexSummary model{.candidateCount = 2, .embeddingFailedCount = 2, .storeStatus = "empty",
                                            .modelUnavailableFaceCount = 2};
    const FaceIndexSummaryAlertText modelText = summaryAlertText(model);
    EXPECT_EQ(modelText.title, "Face recognition index build could not finish");
    EXPECT_TRUE(modelText.body.starts_with("Ovelmere could not use face recognition during this build, so 2 faces"));
    EXPECT_NE(modelText.body.find("\n\nCandidate faces: 2\n"), std::string::npos);
}

}  // namespace
}  // namespace ovelmere::faces

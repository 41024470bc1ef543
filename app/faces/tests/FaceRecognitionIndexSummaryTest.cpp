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

TEST(FaceRecognitionIndexSummary, TheAlertSaysInSentencesWhatTheBuildDid)
{
    struct Case {
        const char* name;
        FaceRecognitionIndexSummary summary;
        const char* body;
    };
    const Case cases[] = {
        {"up to date",
         {.storeStatus = "up_to_date", .storeMessage = "Face recognition index is already up to date.",
          .totalStoredCount = 19, .workSetVerified = true},
         "The face index is up to date. 19 faces are ready for face search."},
        {"one face stored",
         {.candidateCount = 1, .embeddedCount = 1, .storeStatus = "stored",
          .storeMessage = "The face embeddings were stored in the vector database.", .storedCount = 1,
          .totalStoredCount = 1},
         "This build looked at 1 face and added 1 to the face index. 1 face is ready for face search."},
        {"some not added",
         {.candidateCount = 5, .embeddedCount = 2, .missingThumbnailCount = 1, .decodeFailedCount = 1,
          .cropFailedCount = 1, .storeStatus = "stored", .storedCount = 2, .totalStoredCount = 2},
         "This build looked at 5 faces and added 2 to the face index. 3 could not be added: 1 had no thumbnail to "
         "read the face from, 1 could not be read from their photo and 1 could not be cut out of their photo. 2 faces "
         "are ready for face search."},
        {"records left out",
         {.candidateCount = 2, .embeddedCount = 2, .storeStatus = "stored",
          .storeMessage = "Stored.\n\n3 face records could not be read from the catalog and were not embedded, so the "
                          "face recognition index may still be incomplete.",
          .storedCount = 2, .totalStoredCount = 2},
         "This build looked at 2 faces and added 2 to the face index. 2 faces are ready for face search. Some face "
         "records could not be read from the catalog and were left out, so face search may be missing some faces."},
        {"save failed",
         {.candidateCount = 1, .storeStatus = "store_failed", .storeMessage = "The vector store refused the write."},
         "Ovelmere could not save this build to the face recognition index, so none of the faces it embedded were "
         "indexed. It will try again the next time the index builds.\n\nThis build looked at 1 face and added 0 to "
         "the face index. What went wrong: The vector store refused the write."},
        {"nothing to do", {.storeStatus = "empty", .storeMessage = "No face embeddings were provided."},
         "No faces needed adding to the face index."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaceIndexSummaryAlertText text = summaryAlertText(c.summary);
        EXPECT_EQ(text.body, c.body);
        for (const char* internal : {"up_to_date", "store_failed", "Vector store", "vector database"})
            EXPECT_EQ(text.body.find(internal), std::string::npos) << internal;
    }
    EXPECT_EQ(summaryAlertText(cases[0].summary).title, "Face recognition index build complete");
    EXPECT_FALSE(summaryAlertText(cases[0].summary).isWarning);
    EXPECT_TRUE(summaryAlertText(cases[2].summary).isWarning);
    EXPECT_FALSE(summaryAlertText({.storeStatus = "work_set_incomplete"}).isWarning);
    EXPECT_TRUE(summaryAlertText({.storeStatus = "write_failed"}).isWarning);

    // Faces given up for the model change the title and lead with the note.
    const FaceRecognitionIndexSummary model{.candidateCount = 2, .embeddingFailedCount = 2, .storeStatus = "empty",
                                            .modelUnavailableFaceCount = 2};
    const FaceIndexSummaryAlertText modelText = summaryAlertText(model);
    EXPECT_EQ(modelText.title, "Face recognition index build could not finish");
    EXPECT_TRUE(modelText.body.starts_with("Ovelmere could not use face recognition during this build, so 2 faces"));
    EXPECT_NE(modelText.body.find("\n\nThis build looked at 2 faces and added 0 to the face index. 2 could not be "
                                  "added: 2 could not be recognized."),
              std::string::npos);
}

}  // namespace
}  // namespace ovelmere::faces

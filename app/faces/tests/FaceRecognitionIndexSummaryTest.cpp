/*
 * Checks two things about a summary of a face index build: whether it counts as verified complete,
 * and what alert text it turns into. The first test copies a passing summary and changes one or
 * two fields at a time, so a failure points to the rule that broke. The second runs whole
 * summaries through summaryAlertText and compares title, body and warning flag, down to the blank
 * lines between sections.
 */
#include "app/faces/FaceRecognitionIndexSummary.h"

#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

TEST(FaceRecognitionIndexSummary, VerifiedCompleteOnlyWhenEveryFaceIsAccountedFor)
{
    // The baseline balances: 3 embedded plus 1 crop failure make the 4 candidates, and the 3
    // stored match the 3 embedded. A known failure therefore does not stop a build from being
    // complete.
    const FaceRecognitionIndexSummary stored{.candidateCount = 4, .embeddedCount = 3, .cropFailedCount = 1,
                                             .storeStatus = "stored", .storedCount = 3, .workSetVerified = true};
    EXPECT_TRUE(stored.isVerifiedComplete());
    auto unverified = stored;
    unverified.workSetVerified = false;
    EXPECT_FALSE(unverified.isVerifiedComplete());
    // Without the crop failure just 3 of the 4 candidates have an outcome, so the sum no longer
    // reaches candidateCount.
    auto missing = stored;
    missing.cropFailedCount = 0;
    EXPECT_FALSE(missing.isVerifiedComplete()) << "one face unaccounted for";
    // The counts still add up to 4 here, yet a single face given up for the model is enough to
    // refuse completeness.
    auto model = stored;
    model.modelUnavailableFaceCount = 1;
    EXPECT_FALSE(model.isVerifiedComplete());

    // A build that stored nothing can be complete when each candidate has a recorded failure: 3
    // decode failures for 3 candidates, under the status "empty".
    const FaceRecognitionIndexSummary allFailed{.candidateCount = 3, .decodeFailedCount = 3, .storeStatus = "empty",
                                                .workSetVerified = true};
    EXPECT_TRUE(allFailed.isVerifiedComplete());
    // Zero candidates against zero outcomes also balances, so the sum alone is not enough: "empty"
    // with no candidates is refused.
    auto none = allFailed;
    none.candidateCount = 0;
    none.decodeFailedCount = 0;
    EXPECT_FALSE(none.isVerifiedComplete());
    // The same zero counts pass under "up_to_date", so the status decides how a build without
    // candidates is judged.
    const FaceRecognitionIndexSummary upToDate{.storeStatus = "up_to_date", .workSetVerified = true};
    EXPECT_TRUE(upToDate.isVerifiedComplete());
    // The status can veto completeness even though workSetVerified is set.
    const FaceRecognitionIndexSummary incomplete{.storeStatus = "work_set_incomplete", .workSetVerified = true};
    EXPECT_FALSE(incomplete.isVerifiedComplete());
}

TEST(FaceRecognitionIndexSummary, TheAlertListsTheCountsAndEndsWithTheStoreMessage)
{
    struct Case {
        const char* name;
        FaceRecognitionIndexSummary summary;
        const char* body;
        bool isWarning;
    };
    // The first row is used again after the loop for the title check, so it must stay the
    // ordinary, successful one. The second row gives the five failure counts the values 1 to 5, so
    // a line that prints the wrong count fails.
    const Case cases[] = {
        {"up to date",
         {.storeStatus = "up_to_date", .storeMessage = "Face recognition index is already up to date.",
          .totalStoredCount = 19, .workSetVerified = true},
         "Candidate faces: 0\nEmbeddings stored: 0\nMissing thumbnails: 0\nMissing source records: 0\n"
         "Decode failed: 0\nCrop failed: 0\nEmbedding failed: 0\nVector store status: up_to_date\n"
         "Vectors already in the index: 19\n\nFace recognition index is already up to date.",
         false},
        {"each count on its own line",
         {.candidateCount = 21, .embeddedCount = 15, .missingThumbnailCount = 1, .missingSourceCount = 2,
          .decodeFailedCount = 3, .cropFailedCount = 4, .embeddingFailedCount = 5, .storeStatus = "stored",
          .storeMessage = "Stored.", .storedCount = 15, .totalStoredCount = 120},
         "Candidate faces: 21\nEmbeddings stored: 15\nMissing thumbnails: 1\nMissing source records: 2\n"
         "Decode failed: 3\nCrop failed: 4\nEmbedding failed: 5\nVector store status: stored\n"
         "Vectors already in the index: 120\n\nStored.",
         true},
        {"records unread, nothing failed", {.storeStatus = "work_set_incomplete", .storeMessage = "Incomplete."},
         "Candidate faces: 0\nEmbeddings stored: 0\nMissing thumbnails: 0\nMissing source records: 0\n"
         "Decode failed: 0\nCrop failed: 0\nEmbedding failed: 0\nVector store status: work_set_incomplete\n"
         "Vectors already in the index: 0\n\nIncomplete.",
         false},
        {"save failed",
         {.candidateCount = 1, .storeStatus = "store_failed", .storeMessage = "The vector store refused the write."},
         "Ovelmere could not save this build to the face recognition index, so none of the faces it embedded were "
         "indexed. It will try again the next time the index builds.\n\nCandidate faces: 1\nEmbeddings stored: 0\n"
         "Missing thumbnails: 0\nMissing source records: 0\nDecode failed: 0\nCrop failed: 0\nEmbedding failed: 0\n"
         "Vector store status: store_failed\nVectors already in the index: 0\n\nThe vector store refused the write.",
         true},
    };
    for (const Case& c : cases) {
        // Names the row in any failure below, since all rows share the same expectations.
        SCOPED_TRACE(c.name);
        const FaceIndexSummaryAlertText text = summaryAlertText(c.summary);
        EXPECT_EQ(text.body, c.body);
        EXPECT_EQ(text.isWarning, c.isWarning);
    }
    EXPECT_EQ(summaryAlertText(cases[0].summary).title, "Face recognition index build complete");

    // Faces given up for the model change the title and lead with the note; they have no line of their own.
    const FaceRecognitionIndexSummary model{.candidateCount = 2, .embeddingFailedCount = 2, .storeStatus = "empty",
                                            .modelUnavailableFaceCount = 2};
    const FaceIndexSummaryAlertText modelText = summaryAlertText(model);
    EXPECT_EQ(modelText.title, "Face recognition index build could not finish");
    EXPECT_TRUE(modelText.body.starts_with("Ovelmere could not use face recognition during this build, so 2 faces"));
    // The note comes first, then a blank line, then the counts. The assertion must stop the test
    // when nothing is found, because npos + 2 wraps round to 1 and the next check would compare
    // the wrong text.
    const size_t lines = modelText.body.find("\n\nCandidate faces: 2\n");
    ASSERT_NE(lines, std::string::npos);
    // Skips the two newlines that were part of the match. This summary sets no store message, and
    // the body still ends with the blank line that would separate one.
    EXPECT_EQ(modelText.body.substr(lines + 2),
              "Candidate faces: 2\nEmbeddings stored: 0\nMissing thumbnails: 0\nMissing source records: 0\n"
              "Decode failed: 0\nCrop failed: 0\nEmbedding failed: 2\nVector store status: empty\n"
              "Vectors already in the index: 0\n\n");
}

}  // namespace
}  // namespace ovelmere::faces

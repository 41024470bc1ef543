/*
 * Pins the exact wording and choices of the face index report functions: count phrases, notes on
 * the work set, titles and notes of an ended build, and severity names. The functions are called
 * directly with plain values, and most cases sit in tables whose rows run through the same checks.
 * Changing a user-facing sentence means changing it here too.
 */
#include "app/faces/FaceIndexReports.h"

#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

// One takes the singular, while zero takes the plural like any larger number. 1234 is written
// without a thousands separator.
TEST(FaceIndexReports, CountPhrasesUsePlainDigitsAndPlurals)
{
    EXPECT_EQ(faceRecordCountPhrase(1), "1 face record");
    EXPECT_EQ(faceRecordCountPhrase(0), "0 face records");
    EXPECT_EQ(faceVectorCountPhrase(1234), "1234 face vectors");
    EXPECT_EQ(faceVectorCountPhrase(1), "1 face vector");
}

// A reported half of "index" or "catalogue" decides by itself, even against the error text.
// Anything else, such as "other", falls back to how the text begins.
TEST(FaceIndexReports, AnUnreadableWorkSetNamesTheHalfThatFailed)
{
    struct Case {
        std::optional<std::string> reported;
        const char* error;
        UnreadableHalf half;
    };
    // The missing-observations prefix alone does not settle the half: followed by "query failed"
    // or "prepare" it means the catalogue, followed by "embedding task died" it means the index.
    // The stored-embeddings prefix means the index. Empty text or a capital S matches nothing and
    // leaves both halves open.
    const Case cases[] = {
        {"index", "whatever", UnreadableHalf::index},
        {"catalogue", "stored_face_embeddings: x", UnreadableHalf::catalogue},
        {std::nullopt, "face_embedding_missing_observations: query failed badly", UnreadableHalf::catalogue},
        {"other", "face_embedding_missing_observations: prepare", UnreadableHalf::catalogue},
        {std::nullopt, "stored_face_embeddings: table gone", UnreadableHalf::index},
        {std::nullopt, "face_embedding_missing_observations: embedding task died", UnreadableHalf::index},
        {std::nullopt, "", UnreadableHalf::indexOrCatalogue},
        {std::nullopt, "Stored_face_embeddings:", UnreadableHalf::indexOrCatalogue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(unreadableHalf(c.reported, c.error), c.half);
    }
    // The raw error is kept, placed after a blank line below the plain explanation.
    const WorkSetNote note = workSetNote(WorkSetUnreadable{UnreadableHalf::catalogue, "query: no table"});
    EXPECT_EQ(note.reasonCode, "work_set_unreadable");
    EXPECT_EQ(note.message,
              "Ovelmere could not read the face records in its catalog, so no faces were embedded. This is not the same "
              "as the index being up to date — the app does not know which faces still need indexing. It will try "
              "again the next time the index builds.\n\nquery: no table");
}

TEST(FaceIndexReports, WorkSetNotes)
{
    // A work set that is ready has nothing to tell, so it carries no reason code.
    EXPECT_FALSE(workSetNote(WorkSetReady{}).reasonCode);
    EXPECT_EQ(workSetNote(WorkSetUpToDate{}).message, "Face recognition index is already up to date.");
    EXPECT_EQ(workSetNote(WorkSetIncomplete{1}).message,
              "Everything the app could read is already indexed, but 1 face record could not be read from the "
              "catalog, so the face recognition index may be incomplete.");
    EXPECT_EQ(workSetNote(WorkSetIncomplete{2}).reasonCode, "work_set_incomplete");
}

// Title and note are chosen separately. A cancelled build is titled as stopped whatever its
// status, yet if its write failed the note speaks of the failed save, because saying that
// everything embedded is saved would be untrue.
TEST(FaceIndexReports, TitlesAndNotesOfAFinishedBuild)
{
    const std::string notSaved =
        "Ovelmere could not save this build to the face recognition index, so none of the faces it embedded were "
        "indexed. It will try again the next time the index builds.\n\n";
    const std::string stopped = "You stopped this build, so it covered only part of the catalog. Everything it "
                                "embedded is saved; the rest is picked up the next time the index builds.\n\n";
    struct Case {
        bool cancelled;
        const char* status;
        int64_t unavailable;
        const char* title;
        std::string note;
    };
    // Unavailable faces outrank a good status: "up_to_date" with 2 of them could not finish, while
    // "stored" with 0 is complete. The rows with 2 and 1 also cover "them" against "that face".
    const Case cases[] = {
        {true, "write_failed", 0, "Face recognition index build stopped", notSaved},
        {true, "stored", 0, "Face recognition index build stopped", stopped},
        {false, "work_set_unreadable", 0, "Face recognition index couldn't be built", ""},
        {false, "stored", 0, "Face recognition index build complete", ""},
        {false, "up_to_date", 2, "Face recognition index build could not finish",
         "Ovelmere could not use face recognition during this build, so 2 faces were not added. It will try them "
         "again by itself, usually the next time Ovelmere opens.\n\n"},
        {false, "empty", 1, "Face recognition index build could not finish",
         "Ovelmere could not use face recognition during this build, so 1 face was not added. It will try that face "
         "again by itself, usually the next time Ovelmere opens.\n\n"},
        {false, "vector_store_unavailable", 0, "Face recognition index build could not finish", notSaved},
    };
    for (const Case& c : cases) {
        // The status alone would not tell the two "stored" rows apart in a failure message.
        SCOPED_TRACE(std::string(c.status) + (c.cancelled ? " cancelled" : ""));
        EXPECT_EQ(outcomeTitle(c.cancelled, c.status, c.unavailable), c.title);
        EXPECT_EQ(outcomeNote(c.cancelled, c.status, c.unavailable), c.note);
    }
}

// Matching is case-sensitive, and an unknown word gives no value instead of a default severity.
TEST(FaceIndexReports, SeverityTextsAreExact)
{
    EXPECT_EQ(severityFromText("warning"), FaceIndexLogReport::Severity::warning);
    EXPECT_EQ(severityText(FaceIndexLogReport::Severity::error), "error");
    EXPECT_FALSE(severityFromText("Warning"));
    EXPECT_FALSE(severityFromText("fault"));
}

}  // namespace
}  // namespace ovelmere::faces

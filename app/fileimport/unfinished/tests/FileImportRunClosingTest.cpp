/*
 * Checks when a File Import run may be closed and which counts, summary and outcome it is closed
 * with. Each test combines a run row with the saved choice and control, calls one of the closing
 * or count functions, and treats an empty result as nothing to close or send. Current jobs are
 * judged by their stage and by their picks being settled or forgotten; older forms by paths,
 * indices and how far the import is covered. Counts are raised to agree with each other and kept
 * within the signed 64-bit range.
 */
#include "app/fileimport/unfinished/FileImportRunClosing.h"

#include <tuple>

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

// Holds the two halves the closing functions take: the run's own counts and the saved choice with
// its control. Tests change either half after jobAtHandoff to break one condition at a time.
struct Job {
    coreapi::CarryOnJob row{};
    FileImportSavedControl saved{};
};

// A current job of three picks at its culling hand-off: `settled` of them settled, the rest forgotten.
Job jobAtHandoff(size_t settled, uint64_t imported)
{
    Job job;
    job.row.runId = 7;
    job.row.succeededCount = imported;
    // The total equals the imported count, so the run starts with nothing skipped or failed and a
    // test sees only the differences it adds.
    job.row.totalCount = imported;
    job.saved.control.stage = FileImportStage::cullingHandoff;
    // With settled = 2, picks 0 and 1 are settled and pick 2 is forgotten. Every pick ends up in
    // exactly one of the sets, so the job is ready to close until a test removes one.
    for (size_t i = 0; i < 3; ++i) {
        const FileImportPick pick{.itemID = QUuid::createUuid(), .path = "/p/" + std::to_string(i)};
        job.saved.choice.picks.push_back(pick);
        (i < settled ? job.saved.control.settledItemIDs : job.saved.control.forgottenItemIDs).insert(pick.itemID);
    }
    return job;
}

// Forgotten items take precedence over discovered files: with 2 settled, 1 imported and 40
// discovered, the summary speaks of the item left out and not of the 40. The outcome is cancelled
// only in the row where all three picks were forgotten and nothing was imported.
TEST(FileImportRunClosing, TheSummaryNamesForgottenItemsThenDiscoveredFilesThenRecords)
{
    struct Case { size_t settled; uint64_t imported; std::optional<int64_t> discovered; const char* summary; const char* outcome; };
    const Case cases[] = {
        {3, 2000, 2000, "Imported 2000 of 2000 discovered files.", "completed"},
        {3, 1500, std::nullopt, "Imported 1500 new records.", "completed"},
        {3, 1, std::nullopt, "Imported 1 new record.", "completed"},
        {2, 1, 40, "Imported 1 new record. 1 chosen item was left out with Forget.", "completed"},
        {1, 0, std::nullopt, "Imported 0 new records. 2 chosen items were left out with Forget.", "completed"},
        {0, 0, std::nullopt, "Imported 0 new records. 3 chosen items were left out with Forget.", "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        const Job job = jobAtHandoff(c.settled, c.imported);
        const std::optional<FileImportRunClose> close = cullingHandoffClose(job.row, job.saved, c.discovered);
        ASSERT_TRUE(close);
        EXPECT_EQ(close->summary, c.summary);
        EXPECT_EQ(close->outcome, c.outcome);
        EXPECT_EQ(close->succeeded, c.imported);
    }
}

// At intake the same wording applies as at the hand-off, except when every pick was forgotten:
// then the summary says that no selected items remain and the outcome is cancelled.
TEST(FileImportRunClosing, AJobThatImportedNothingClosesAtItsIntake)
{
    struct Case { size_t settled; std::optional<int64_t> discovered; const char* summary; const char* outcome; };
    const Case cases[] = {
        {3, 12, "Imported 0 of 12 discovered files.", "completed"},
        {3, std::nullopt, "Imported 0 new records.", "completed"},
        {2, 12, "Imported 0 new records. 1 chosen item was left out with Forget.", "completed"},
        {0, std::nullopt, "No selected items remain for this File Import.", "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        Job job = jobAtHandoff(c.settled, 0);
        job.saved.control.stage = FileImportStage::intake;
        const std::optional<FileImportRunClose> close = emptyIntakeClose(job.row, job.saved, c.discovered);
        ASSERT_TRUE(close);
        EXPECT_EQ(close->summary, c.summary);
        EXPECT_EQ(close->outcome, c.outcome);
    }
    // Three jobs that each miss one condition: four photos were added, the stage is past intake,
    // or a pick is still open. Each must give no close.
    Job imported = jobAtHandoff(3, 4);
    imported.saved.control.stage = FileImportStage::intake;
    Job moved = jobAtHandoff(3, 0);
    moved.saved.control.stage = FileImportStage::thumbnail;
    Job open = jobAtHandoff(3, 0);
    open.saved.control.stage = FileImportStage::intake;
    // The pick is taken out of the settled set without being put into the forgotten one, so it is
    // in neither and still has to be read.
    open.saved.control.settledItemIDs.erase(open.saved.choice.picks[0].itemID);
    for (const Job* job : {&imported, &moved, &open})
        EXPECT_EQ(emptyIntakeClose(job->row, job->saved, 10), std::nullopt) << "photos added, past intake, or unread";
}

TEST(FileImportRunClosing, ANotDueJobIsNotClosed)
{
    Job early = jobAtHandoff(3, 5);
    early.saved.control.stage = FileImportStage::thumbnail;
    Job open = jobAtHandoff(3, 5);
    open.saved.control.settledItemIDs.erase(open.saved.choice.picks[0].itemID);
    // This job meets the conditions on stage and picks, and is turned down only for being marked
    // as the old form.
    Job legacy = jobAtHandoff(3, 5);
    legacy.saved.legacy = true;
    for (const Job* job : {&early, &open, &legacy})
        EXPECT_EQ(cullingHandoffClose(job->row, job->saved, 10), std::nullopt);
}

// Failures are the larger of 2 in the run and 5 in the control. The total then has to cover 3
// succeeded + 1 skipped + 5 failed = 9, although the row says 4.
TEST(FileImportRunClosing, CountsCoverFailuresAndDiscoveredFilesWithinTheSignedRange)
{
    Job job = jobAtHandoff(3, 3);
    job.row.totalCount = 4;
    job.row.skippedCount = 1;
    job.row.failedCount = 2;
    job.saved.control.settledFailureCount = 5;
    std::optional<FileImportRunClose> close = cullingHandoffClose(job.row, job.saved, std::nullopt);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->failed, 5u) << "the larger of the settled and the run's failures";
    EXPECT_EQ(close->total, 9u) << "at least succeeded + skipped + failed";
    close = cullingHandoffClose(job.row, job.saved, 50);
    EXPECT_EQ(close->total, 50u) << "raised to the files discovered";

    // Adding these values as they stand would wrap around to a small total. Each count and the
    // total must stop at INT64_MAX instead.
    job.row.succeededCount = UINT64_MAX;
    job.row.failedCount = UINT64_MAX;
    close = cullingHandoffClose(job.row, job.saved, std::nullopt);
    EXPECT_EQ(close->succeeded, uint64_t(INT64_MAX));
    EXPECT_EQ(close->total, uint64_t(INT64_MAX));
}

// Counts are sent only if the control knows more failures than the run does. With 3 succeeded, 1
// skipped and 4 settled failures in place of 1, the total grows from 5 to 8, while a total of 20
// already covers them and is kept.
TEST(FileImportRunClosing, AnOpenRunIsRaisedToTheControlsFailuresWithATotalCoveringItsCounts)
{
    constexpr uint64_t largest = uint64_t(INT64_MAX);
    struct Case {
        const char* what;
        bool legacy;
        std::optional<uint64_t> settledFailures;
        uint64_t total, succeeded, skipped, failed;
        std::optional<std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>> sent;  // total, succeeded, skipped, failed
    };
    const Case cases[] = {
        {"no failures recorded", false, std::nullopt, 5, 5, 0, 0, std::nullopt},
        {"a job of the old form", true, 4, 5, 5, 0, 0, std::nullopt},
        {"the run already counts them", false, 3, 5, 2, 0, 3, std::nullopt},
        {"the total grows to the sum", false, 4, 5, 3, 1, 1, std::tuple{8, 3, 1, 4}},
        {"a larger total is kept", false, 4, 20, 3, 1, 1, std::tuple{20, 3, 1, 4}},
        {"counts beyond the signed range", false, UINT64_MAX, 0, UINT64_MAX, 1, 0,
         std::tuple{largest, largest, 1, largest}},
    };
    for (const Case& c : cases) {
        Job job = jobAtHandoff(3, c.succeeded);
        job.saved.legacy = c.legacy;
        job.saved.control.settledFailureCount = c.settledFailures;
        job.row.totalCount = c.total;
        job.row.skippedCount = c.skipped;
        job.row.failedCount = c.failed;
        const std::optional<FileImportRunClose> counts = reconciledOpenRunCounts(job.row, job.saved);
        // The presence is asserted first, so that the expected tuple is read only in rows that
        // have one.
        ASSERT_EQ(counts.has_value(), c.sent.has_value()) << c.what;
        if (counts) {
            EXPECT_EQ(std::tuple(counts->total, counts->succeeded, counts->skipped, counts->failed), *c.sent) << c.what;
        }
    }
}

}  // namespace
}  // namespace ovelmere

namespace ovelmere {

// Skipped, failed and total are each raised to what the pass found and never lowered. Two
// online-only files beside 3 succeeded give 2 skipped and a total of 5; 12 discovered files lift a
// total of 3 to 12. If nothing would change, nothing is sent.
TEST(FileImportRunClosing, AfterAPassTheOpenRunCountsItsOnlineOnlyFilesAndWhatItDiscovered)
{
    constexpr uint64_t largest = uint64_t(INT64_MAX);
    struct Case {
        const char* what;
        bool legacy;
        int64_t discovered;
        size_t onlineOnly;
        std::optional<uint64_t> settledFailures;
        uint64_t total, succeeded, skipped, failed;
        // An empty value means that the run's counts already stand, or that the job has the old
        // form.
        std::optional<std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>> sent;  // total, succeeded, skipped, failed
    };
    const Case cases[] = {
        {"every count already stands", false, 4, 1, 1, 6, 4, 1, 1, std::nullopt},
        {"a job of the old form", true, 9, 2, 4, 0, 0, 0, 0, std::nullopt},
        {"online-only files are skipped", false, 3, 2, std::nullopt, 3, 3, 0, 0, std::tuple{5, 3, 2, 0}},
        {"the run's own larger skipped count stays", false, 3, 1, std::nullopt, 7, 3, 4, 0, std::nullopt},
        {"the total covers what was discovered", false, 12, 0, std::nullopt, 3, 3, 0, 0, std::tuple{12, 3, 0, 0}},
        {"settled failures are counted", false, 2, 0, 3, 2, 2, 0, 1, std::tuple{5, 2, 0, 3}},
        {"a negative discovered count counts as none", false, -5, 0, std::nullopt, 0, 0, 0, 0, std::nullopt},
        {"counts beyond the signed range", false, 1, 0, UINT64_MAX, 0, 1, UINT64_MAX, 0,
         std::tuple{largest, 1, largest, largest}},
    };
    for (const Case& c : cases) {
        Job job = jobAtHandoff(3, c.succeeded);
        job.saved.legacy = c.legacy;
        job.saved.control.stage = FileImportStage::intake;
        job.saved.control.settledFailureCount = c.settledFailures;
        job.row.totalCount = c.total;
        job.row.skippedCount = c.skipped;
        job.row.failedCount = c.failed;
        // The same path is repeated onlineOnly times. Entries are counted and not distinct paths,
        // so two equal ones give 2 skipped.
        ImportResult result{.discovered = c.discovered, .onlineOnlyPaths = std::vector<std::string>(c.onlineOnly, "/p/x")};
        const std::optional<FileImportRunClose> counts = passRunCounts(job.row, job.saved, result);
        ASSERT_EQ(counts.has_value(), c.sent.has_value()) << c.what;
        if (counts) {
            EXPECT_EQ(std::tuple(counts->total, counts->succeeded, counts->skipped, counts->failed), *c.sent) << c.what;
        }
    }
}

// The old form names settled items by path and forgotten ones by their index in the choice, so
// index 1 stands for /b. With 3 imported, coveredThrough must have reached 3; a value of 2 or none
// at all leaves the job open.
TEST(FileImportRunClosing, AVersionOneJobClosesOnceCoveredAndEveryPathIsSettledOrForgotten)
{
    const std::string choice = R"({"paths":["/a","/b"],"version":1})";
    struct Case {
        const char* name;
        std::string control;
        uint64_t imported;
        std::optional<std::string> outcome;  // none: not finished
    };
    const Case cases[] = {
        {"covered, settled and forgotten",
         R"({"coveredThrough":3,"forgottenIndices":[1],"settledPaths":["/a"],"version":1})", 3, "completed"},
        {"not covered", R"({"forgottenIndices":[1],"settledPaths":["/a"],"version":1})", 3, std::nullopt},
        {"covered through an earlier count",
         R"({"coveredThrough":2,"forgottenIndices":[1],"settledPaths":["/a"],"version":1})", 3, std::nullopt},
        {"a path neither settled nor forgotten", R"({"coveredThrough":0,"settledPaths":["/a"],"version":1})", 0,
         std::nullopt},
        {"everything forgotten, nothing imported",
         R"({"coveredThrough":0,"forgottenIndices":[0,1],"settledPaths":[],"version":1})", 0, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coreapi::CarryOnJob row{.runId = 4, .kind = "file_import", .choiceJson = choice, .controlJson = c.control};
        row.succeededCount = c.imported;
        // One failure is added to every row, so a closed run must report a total of imported + 1,
        // although the row's own total is left at its default.
        row.failedCount = 1;
        const std::optional<FileImportRunClose> close = legacyIntakeClose(row);
        ASSERT_EQ(close.has_value(), c.outcome.has_value());
        if (!close)
            continue;
        EXPECT_EQ(close->outcome, *c.outcome);
        EXPECT_EQ(close->summary, "No selected items remain for this File Import.");
        EXPECT_EQ(close->succeeded, c.imported);
        EXPECT_EQ(close->failed, 1u);
        EXPECT_EQ(close->total, c.imported + 1);
    }
}

}  // namespace ovelmere

namespace ovelmere {

// A converted job has picks of the current form but still carries the old list of paths. Both
// sides must be finished: the pick has to be settled, and each old index has to be either tied to
// a pick or forgotten.
TEST(FileImportRunClosing, AConvertedJobClosesOnceItsPicksAndPathsAreFinishedAndCovered)
{
    const FileImportPick pick{.itemID = QUuid::createUuid(), .path = "/a"};
    struct Case {
        const char* name;
        bool pickSettled;
        std::set<int64_t> forgottenIndices;
        std::optional<uint64_t> coveredThrough;
        uint64_t imported;
        std::optional<std::string> summary;  // none: not finished
    };
    // Unlike the version one close, the summary depends on the count: 4 imported gives the number
    // of new records, and 0 gives the text that no items remain. The outcome is completed in both
    // because the pick was settled.
    const Case cases[] = {
        {"covered through the present count", true, {1}, 4, 4, "Imported 4 new records."},
        {"covered through an earlier count", true, {1}, 3, 4, std::nullopt},
        {"nothing imported, a path forgotten", true, {1}, 0, 0, "No selected items remain for this File Import."},
        {"a path neither picked nor forgotten", true, {}, 4, 4, std::nullopt},
        {"its pick not finished", false, {1}, 4, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileImportSavedControl saved;
        saved.choice.picks = {pick};
        if (c.pickSettled)
            saved.control.settledItemIDs = {pick.itemID};
        // Index 0, the path /a, is tied to the pick. Index 1, the path /b, has no pick, so the job
        // can close only if the row lists 1 as forgotten.
        saved.control.legacySelection = FileImportLegacySelection{
            .picks = {{0, pick}}, .forgottenIndices = c.forgottenIndices, .coveredThrough = c.coveredThrough};
        coreapi::CarryOnJob row{.runId = 4, .kind = "file_import", .choiceJson = R"({"paths":["/a","/b"],"version":1})"};
        row.succeededCount = c.imported;
        const std::optional<FileImportRunClose> close = legacySelectionIntakeClose(row, saved);
        ASSERT_EQ(close.has_value(), c.summary.has_value());
        if (close) {
            EXPECT_EQ(close->summary, *c.summary);
            EXPECT_EQ(close->outcome, "completed");
        }
    }
}

}  // namespace ovelmere

/*
 * Checks which waiting code an idle step gets from two inputs: the pending flags stored in the
 * preferences and the facts about what runs now. A flag decides whether the step owes work; the
 * facts then decide what it waits for, and the nearest earlier pass wins over those further back.
 * The second test covers the rule behind one of those facts, that a saved scan is still importing.
 */
#include "app/operationlog/processingstatus/IdleWaiting.h"

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using ProcessingStatusWording::IdleStep;

TEST(IdleWaiting, NamesTheNearestEarlierPassThatStillRuns)
{
    struct Case {
        const char* name;
        IdleStep step;
        std::vector<const char*> pending;
        IdleWaitingFacts facts;
        int expected;
    };
    const IdleWaitingFacts everythingRuns{.thumbnailsBuilding = true, .cullingAnalyzing = true, .searchBuilding = true};
    const IdleWaitingFacts nothingRuns{};
    // Without a flag the result is 0 even while everything runs. For negatives the saved scan (5)
    // comes before the search index (4), and that before culling (3), so a live search build
    // together with an unfinished scan gives 5. Either of the two face flags is enough by itself.
    const Case cases[] = {
        {"no pending flag: thumbnails", IdleStep::thumbnails, {}, everythingRuns, 0},
        {"no pending flag: culling", IdleStep::culling, {}, everythingRuns, 0},
        {"no pending flag: faces", IdleStep::faces, {}, everythingRuns, 0},
        {"no pending flag: negatives", IdleStep::negatives, {}, everythingRuns, 0},
        {"thumbnails owed", IdleStep::thumbnails, {"thumbnailBuildInProgress"}, nothingRuns, 1},
        {"grouping backstop alone, idle", IdleStep::culling, {"similarGroupingBackstopPending"}, nothingRuns, 1},
        {"grouping backstop alone, thumbnails build", IdleStep::culling, {"similarGroupingBackstopPending"},
         {.thumbnailsBuilding = true}, 2},
        {"faces owed while culling and thumbnails run", IdleStep::faces, {"faceIndexPassPending"},
         {.thumbnailsBuilding = true, .cullingAnalyzing = true}, 3},
        {"face model retry alone", IdleStep::faces, {"faceIndexModelRetryOwed"}, {.thumbnailsBuilding = true}, 2},
        {"search is always 0", IdleStep::search, {"searchIndexPassPending"}, everythingRuns, 0},
        {"negatives behind an unfinished saved scan", IdleStep::negatives, {"negativeDetectionPassPending"},
         {.searchBuilding = true, .savedScanStillImporting = true}, 5},
        {"negatives behind the search index", IdleStep::negatives, {"negativeDetectionPassPending"}, everythingRuns, 4},
        {"negatives behind culling", IdleStep::negatives, {"negativeDetectionPassPending"},
         {.thumbnailsBuilding = true, .cullingAnalyzing = true}, 3},
        {"negatives, nothing earlier runs", IdleStep::negatives, {"negativeDetectionPassPending"}, nothingRuns, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own preferences file, so a flag set for one case cannot make a later
        // step owe work.
        ovelmere::testing::TempDir folder;
        platform::Preferences preferences(folder / "preferences.json");
        for (const char* key : c.pending)
            preferences.setBool(key, true);
        EXPECT_EQ(idleWaiting(c.step, preferences, c.facts), c.expected);
    }
}

// The first argument tells whether a job runs. The hold needs that to be false, the binding not to
// be invalidating and the stage to be importing; changing one of the three is enough to lift it.
TEST(IdleWaiting, ASavedScanHoldsNegativesOnlyWhileNoJobRunsAndItsStageIsImporting)
{
    const SavedScanState importing{.savedAnalysisStage = SavedScanStage::importing};
    EXPECT_TRUE(savedScanStillImporting(false, importing));
    EXPECT_FALSE(savedScanStillImporting(true, importing));
    EXPECT_FALSE(savedScanStillImporting(false, {.bindingIsInvalidating = true,
                                                 .savedAnalysisStage = SavedScanStage::importing}));
    EXPECT_FALSE(savedScanStillImporting(false, {.savedAnalysisStage = SavedScanStage::awaitingSearch}));
    EXPECT_FALSE(savedScanStillImporting(false, {}));
}

}  // namespace
}  // namespace ovelmere

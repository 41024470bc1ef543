/*
 * Checks two decisions taken at launch: what to tell the user about photo saves that are still
 * pending, and which unfinished background pass to start first. Both are made from counts or
 * preference flags and come back as values, so the tests show no dialog and start no pass. The
 * cases are tables, and the trace names the row that failed.
 */
#include "app/launch/LaunchRecoveryReport.h"

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(EditorSaveRecoveryAlert, WordsOpenAndStalledSavesApart)
{
    // The opening words tell the two kinds of alert apart; apart from the closing sentence, the
    // rest of the text is not compared.
    const std::string openText = "Ovelmere preserved the incomplete save state";
    const std::string stalledText = "Ovelmere tried on several launches";
    const std::string stopSentence =
        "\n\nSaves that repeated launches could not verify can be dropped with Stop Tracking; no files are changed.";
    struct Case {
        const char* name;
        // Stalled saves are part of the pending ones: 3, 1, 0 means three pending, one of them
        // stalled, and none that stalled at this launch.
        int64_t pending, stalled, newlyStalled;
        const char* title;  // nullptr: no alert
        std::string textStart;
        bool stopSentenceAppended;
        size_t buttons;
    };
    // With 3 pending and 1 stalled, 2 are still open, so the open wording is used and the stop
    // sentence covers the stalled one. If the pending save stalled just now, the stalled wording
    // is used without that sentence. With 2 pending, both stalled earlier, there is nothing new to
    // say and no alert.
    const Case cases[] = {
        {"nothing pending", 0, 0, 0, nullptr, "", false, 0},
        {"three pending, one stalled", 3, 1, 0, "Previous photo saves still need attention", openText, true, 2},
        {"one pending, stalled at this launch", 1, 1, 1, "A previous photo save could not be verified", stalledText,
         false, 2},
        {"two pending", 2, 0, 0, "Previous photo saves still need attention", openText, false, 1},
        {"one pending", 1, 0, 0, "A previous photo save still needs attention", openText, false, 1},
        {"stalled before, nothing new", 2, 2, 0, nullptr, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorSaveRecoverySummary summary{
            .pendingCount = c.pending, .stalledPendingCount = c.stalled, .newlyStalledCount = c.newlyStalled};
        const auto alert = editorSaveRecoveryAlert(summary);
        // Past this check a present alert implies a title that is not null, which the comparison
        // below needs.
        ASSERT_EQ(alert.has_value(), c.title != nullptr);
        if (!alert)
            continue;
        EXPECT_EQ(alert->title, c.title);
        EXPECT_TRUE(alert->text.starts_with(c.textStart));
        EXPECT_EQ(alert->text.ends_with(stopSentence), c.stopSentenceAppended);
        ASSERT_EQ(alert->buttons.size(), c.buttons);
        EXPECT_EQ(alert->buttons[0], "OK");
        // Stop Tracking comes with a stalled save, and OK stays first either way.
        if (c.buttons == 2) {
            EXPECT_EQ(alert->buttons[1], "Stop Tracking Stalled Saves");
        }
    }
    EXPECT_EQ(editorSaveRecoveryLine({.pendingCount = 0}), std::nullopt);
    EXPECT_EQ(editorSaveRecoveryLine({.recoveredCount = 4, .preCommitRecordCount = 1, .pendingCount = 3,
                                      .stalledPendingCount = 1, .newlyStalledCount = 0}),
              "[WARN editorSaveRecovery] launch replay: recovered=4 preCommit=1 pending=3 stalled=1 newlyStalled=0");
}

TEST(OwedPasses, OneLaunchStartsOnlyTheFirstPassOwed)
{
    ovelmere::testing::TempDir folder;
    struct Case {
        std::vector<const char*> flags;
        bool retryAttempted;
        OwedPass pass;
    };
    // The order is thumbnails, culling, face index, then the model retry, and the first one owed
    // wins. Either of two flags makes culling owed. A model retry that was already attempted
    // yields none although its flag is still set.
    const Case cases[] = {
        {{}, false, OwedPass::none},
        {{"thumbnailBuildInProgress", "faceIndexPassPending"}, false, OwedPass::thumbnails},
        {{"similarGroupingBackstopPending", "faceIndexPassPending"}, false, OwedPass::culling},
        {{"cullingPassPending"}, false, OwedPass::culling},
        {{"faceIndexPassPending", "faceIndexModelRetryOwed"}, false, OwedPass::faceIndex},
        {{"faceIndexModelRetryOwed"}, false, OwedPass::faceIndexModelRetry},
        {{"faceIndexModelRetryOwed"}, true, OwedPass::none},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        // A file for each case keeps flags set by one row out of the next.
        platform::Preferences preferences(folder.path() / ("prefs" + std::to_string(index++) + ".json"));
        for (const char* flag : c.flags)
            preferences.setBool(flag, true);
        EXPECT_EQ(firstOwedPass(preferences, c.retryAttempted), c.pass);
    }
}

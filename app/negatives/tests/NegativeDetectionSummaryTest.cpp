/*
 * Checks the one-line status text that a detection summary produces, by running a table of
 * filled-in summaries through statusText() and comparing each result with the full expected
 * sentence. The rows cover the notice, failure, cancellation, coverage and selection wordings,
 * along with singular forms and digit grouping. Expected strings are exact, so a change to
 * wording, punctuation or separators in the summary has to be matched here.
 */
#include "app/negatives/NegativeDetectionSummary.h"

#include <QLocale>
#include <gtest/gtest.h>

using ovelmere::negatives::NegativeDetectionSummary;

TEST(NegativeDetectionSummary, StatusTextFollowsTheFirstRuleThatApplies)
{
    // The grouping row expects "1,000" and "1,200", so the default locale is pinned before any
    // text is produced; a machine set to another locale could group digits differently.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Starts from a default summary and lets the row's lambda change it by reference, so a row
    // names just the fields that matter to it.
    const auto summary = [](auto fill) {
        NegativeDetectionSummary s;
        fill(s);
        return s;
    };
    struct Case { const char* name; NegativeDetectionSummary summary; const char* text; };
    // Counts combine differently by rule. After a failure, 2 complete plus 1 failed reads "3
    // photos", while the cancelled row keeps "2 photos" and lists "1 failed" apart. In the
    // coverage row 1 + 1 + 2 gives "4 photos not checked"; the missing verdict follows a
    // semicolon, outside that total.
    const Case cases[] = {
        {"notice wins", summary([](auto& s) { s.notice = "Wait."; s.failureMessage = "x"; s.completeCount = 4; }), "Wait."},
        {"one photo", summary([](auto& s) { s.completeCount = 1; }), "Film negatives: 0 found in 1 photo"},
        {"only skipped", summary([](auto& s) { s.unreadableCount = 3; }),
         "Film negatives: 0 found in 0 photos \u00b7 3 skipped (no usable thumbnail)"},
        {"failure after work", summary([](auto& s) { s.failureMessage = "x"; s.completeCount = 2; s.failedCount = 1; s.detectedCount = 1; }),
         "Film-negative detection stopped after 3 photos, 1 found. Check View \u25b8 Logging for details."},
        {"failure before work", summary([](auto& s) { s.failureMessage = "x"; s.willResumeAtNextLaunch = true; }),
         "Film-negative detection stopped because the catalog could not be read or written. It will resume at the "
         "next launch. Check View \u25b8 Logging for details."},
        {"resume only with cancel", summary([](auto& s) { s.completeCount = 2; s.willResumeAtNextLaunch = true; }),
         "Film negatives: 0 found in 2 photos"},
        {"cancelled with work", summary([](auto& s) { s.completeCount = 2; s.failedCount = 1; s.wasCancelled = true; s.willResumeAtNextLaunch = true; }),
         "Film negatives: 0 found in 2 photos \u00b7 1 failed \u00b7 cancelled. It will resume at the next launch."},
        {"cancelled without work", summary([](auto& s) { s.wasCancelled = true; }), "Film-negative detection cancelled."},
        {"five not indexed", summary([](auto& s) { s.notIndexedCount = 5; }),
         "Film negatives: no photos needed checking. 5 photos not checked: 5 aren't in the search index yet."},
        {"coverage after work", summary([](auto& s) { s.completeCount = 1; s.notIndexedCount = 1; s.waitingReindexCount = 1; s.unreadableVectorCount = 2; s.noVerdictCount = 1; }),
         "Film negatives: 0 found in 1 photo \u00b7 4 photos not checked: 1 isn't in the search index yet, 1 is "
         "waiting to be re-indexed, 2 couldn't be read from the search index; 1 has no film-negative verdict yet"},
        {"no verdict alone says nothing", summary([](auto& s) { s.noVerdictCount = 7; }),
         "Film negatives: no photos needed checking."},
        {"selection", summary([](auto& s) { s.isSelection = true; }),
         "Film negatives: none of the selected photos needed checking (videos, and photos already checked, are skipped)."},
        {"grouping", summary([](auto& s) { s.completeCount = 1200; s.detectedCount = 1000; }),
         "Film negatives: 1,000 found in 1,200 photos"},
    };
    for (const Case& c : cases) {
        // All rows share one expectation, so the row name is what identifies a mismatch; EXPECT_EQ
        // lets the remaining rows run after one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.summary.statusText(), c.text);
    }
}

/*
 * Checks the wording shown to the user when catalogue reads or writes fail during culling, and the
 * counter arithmetic behind it. failureCounterDelta compares two snapshots of named failure
 * counters, and catalogueReadReport turns such a delta, with the work set's own count, into
 * sentences. The expected texts are written out in full, so a change of wording has to be made
 * here too.
 */
#include "app/culling/FocusWorkSetFailureReport.h"

#include <limits>

#include <gtest/gtest.h>

using namespace ovelmere;
using namespace ovelmere::FocusWorkSetFailureReport;

TEST(FocusWorkSetFailureReport, StagePhrasesCompareTheStageExactly)
{
    struct Case {
        std::optional<std::string> stage;
        const char* phrase;
    };
    // A stage that differs in case, one without its own phrase and an absent stage end in the same
    // general phrase, so the caller gets a text in every one of these cases.
    const Case cases[] = {
        {"grouping", "similar-photo grouping could not be verified"},
        {"work_set", "the catalog couldn't be read"},
        {"vision_unavailable", "Apple's image analysis is unavailable on this computer"},
        {"Work_set", "catalog write failure"},
        {"commit", "catalog write failure"},
        {std::nullopt, "catalog write failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage.value_or("(none)"));
        EXPECT_EQ(focusAnalysisFailureText(c.stage), c.phrase);
    }
}

TEST(FocusWorkSetFailureReport, AnUnreadableWorkSetIsCalledUnknownNotEmpty)
{
    const std::string head = "Intelligent Culling could not read its work set from the catalog, so what remains to "
                             "analyse is UNKNOWN — not empty. Nothing was analysed or written in this fetch, nothing "
                             "was deleted, and the run will resume the next time Intelligent Culling runs. Catalog "
                             "detail: ";
    EXPECT_EQ(workSetUnreadableText("focus_analysis_candidates: query IO Error"),
              head + "focus_analysis_candidates: query IO Error");
    // Without a reason a fixed sentence fills the gap, so the text does not break off after
    // "Catalog detail:".
    EXPECT_EQ(workSetUnreadableText(std::nullopt), head + "the catalog returned no reason.");
}

TEST(FocusWorkSetFailureReport, CounterGrowthSplitsFailedLookupsFromUnreadRecords)
{
    // The work set's own counter is never counted; lookups end in ".query_failed".
    FailureCounterDelta delta = failureCounterDelta({"x.worker.query_failed"}, {2},
                                                    {"x.worker.query_failed", "y", "focus_analysis_candidates"},
                                                    {5, 1, 9});
    // The arguments are names and counts before, then names and counts after. The lookup grew from
    // 2 to 5, which makes 3; "y" had no earlier count, which makes 1; the 9 of the work set
    // appears in neither total.
    EXPECT_EQ(delta.failedLookupCount, 3U);
    EXPECT_EQ(delta.failedLookupSites, "x.worker.query_failed: 3");
    EXPECT_EQ(delta.unreadRecordCount, 1U);
    EXPECT_EQ(delta.unreadRecordSites, "y: 1");

    // Absent before counts from 0; no growth is not listed; sites are sorted by name.
    delta = failureCounterDelta({"c.read"}, {7}, {"zero", "b.read", "a.read", "c.read", "new"}, {0, 1, 2, 7, 4});
    // 2 + 1 + 4 = 7. "c.read" stood at 7 in both snapshots and "zero" at 0, so neither adds
    // anything nor is named.
    EXPECT_EQ(delta.unreadRecordCount, 7U);
    EXPECT_EQ(delta.unreadRecordSites, "a.read: 2, b.read: 1, new: 4");
    EXPECT_EQ(delta.failedLookupCount, 0U);
    EXPECT_EQ(delta.failedLookupSites, "");

    // A name twice before is summed; lists of unequal length pair up to the shorter one.
    delta = failureCounterDelta({"d", "d", "e"}, {1, 2}, {"d", "e"}, {5, 9, 11});
    // "d" stood at 1 + 2 = 3 before and is 5 now, so it grew by 2. "e" had a name but no count
    // before, so it starts from 0 and grew by 9. The trailing 11 has no name and is ignored.
    EXPECT_EQ(delta.unreadRecordSites, "d: 2, e: 9");

    // Sums stop at the largest value instead of wrapping.
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    delta = failureCounterDelta({}, {}, {"p", "q"}, {most, 5});
    // Plain unsigned addition would wrap here: the largest value plus 5 gives 4, and a huge loss
    // would be reported as a tiny one.
    EXPECT_EQ(delta.unreadRecordCount, most);
}

TEST(FocusWorkSetFailureReport, TheReportNamesEachKindOfLossAndEndsWithNothingDeleted)
{
    const std::string workSetOne = "1 catalog record could not be read when Intelligent Culling built its list of "
                                   "photos to analyse, so they were not analysed. They are counted as failed in this "
                                   "run's totals and will be offered again on the next run. ";
    // Fields left out of these initialisers keep their defaults, so each delta describes just the
    // losses it names.
    const FailureCounterDelta records{.unreadRecordCount = 2, .unreadRecordSites = "a.read: 2"};
    const FailureCounterDelta lookup{.failedLookupCount = 1, .failedLookupSites = "x.query_failed: 1"};
    const FailureCounterDelta both{.unreadRecordCount = 1,
                                   .unreadRecordSites = "b.read: 1",
                                   .failedLookupCount = 4,
                                   .failedLookupSites = "x.query_failed: 4"};
    struct Case {
        uint64_t workSet;
        FailureCounterDelta delta;
        std::string report;
    };
    // The parts come in a fixed order: work set, unread records, failed lookups, closing sentence.
    // A part with a count of zero is left out, and a count of 1 changes noun and verb to the
    // singular.
    const Case cases[] = {
        {0, {}, "Nothing was deleted."},
        {1, {}, workSetOne + "Nothing was deleted."},
        {3, {}, "3 catalog records could not be read when Intelligent Culling built its list of photos to analyse, so "
                "they were not analysed. They are counted as failed in this run's totals and will be offered again on "
                "the next run. Nothing was deleted."},
        {0, records, "2 catalog records could not be read while Intelligent Culling was running (a.read: 2). That "
                     "figure covers everything the app did during the run, not only Intelligent Culling. Nothing was "
                     "deleted."},
        {0, lookup, "1 catalog lookup failed while Intelligent Culling was running, so some records may be missing "
                    "(x.query_failed: 1). Nothing was deleted."},
        {1, both, workSetOne + "1 catalog record could not be read while Intelligent Culling was running (b.read: 1). "
                               "That figure covers everything the app did during the run, not only Intelligent "
                               "Culling. 4 catalog lookups failed while Intelligent Culling was running, so some "
                               "records may be missing (x.query_failed: 4). Nothing was deleted."},
    };
    for (const Case& c : cases) {
        // The expected report doubles as the label of the case.
        SCOPED_TRACE(c.report);
        EXPECT_EQ(catalogueReadReport(c.workSet, c.delta), c.report);
    }
}

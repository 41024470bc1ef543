/*
 * Checks how the result of making comparison prints becomes operation-log events and log messages.
 * A PrintStep holds the candidates, the prints made and the photos without one;
 * unverifiedEndingEvents picks its reason code from that step and the ending context, while
 * setAsideEvents serves a pass that was verified. The last test goes through the ledger, where
 * record stores a step and an ending function takes it out again, so the order of these calls
 * decides what the next ending can report.
 */
#include "app/operationlog/ledgers/SimilarGroupingLedger.h"

#include <gtest/gtest.h>

#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

using PrintStep = SimilarGroupingLedger::PrintStep;
using MissingPrint = SimilarGroupingLedger::MissingPrint;

// A pass that ended partway through comparing: 4 of 45 comparisons, 45 being the pairs among 10
// photos (10 * 9 / 2). It does not set atFirstStep.
SimilarGroupingEndingContext comparing()
{
    return {.stageText = "comparing photos", .candidateCount = 10, .comparisonsDone = 4, .comparisonTotal = 45,
            .groupMembersWritten = 0};
}

TEST(SimilarGroupingLedger, UnverifiedEndingsNameTheirCase)
{
    // 8 prints and 2 set-aside photos make up the 10 candidates and the writes are confirmed, so
    // the print step is not the cause and the code points to the comparison or the save.
    const PrintStep allAccounted{.candidateCount = 10, .printCount = 8, .printWritesConfirmed = true,
                                 .missing = {{1, "/a.jpg", SimilarPrintFailure::noCachedThumbnail},
                                             {2, "/b.jpg", SimilarPrintFailure::thumbnailUnreadable}},
                                 .missingTotal = 2, .setAsideTotal = 2};
    // Changes the flag alone, so a different reason code can come from nothing else.
    PrintStep writesUnconfirmed = allAccounted;
    writesUnconfirmed.printWritesConfirmed = false;
    // 9 prints and no set-aside photo leave 1 of 10 open. A timeout is not counted in
    // setAsideTotal, unlike a missing or unreadable thumbnail.
    const PrintStep oneTimedOut{.candidateCount = 10, .printCount = 9, .printWritesConfirmed = true,
                                .missing = {{7, "/t.jpg", SimilarPrintFailure::timedOut}}, .missingTotal = 1};
    struct Case {
        const char* name;
        SimilarGroupingEndingContext context;
        std::optional<PrintStep> step;
        const char* code;
        // One summary plus one event for each missing photo: 1 + 2 = 3, 1 + 1 = 2, and 1 when
        // there is no record.
        size_t events;
    };
    SimilarGroupingEndingContext loading = comparing();
    // The two cases without a record differ in this flag alone: at the first step the candidates
    // could not be read, later the cause stays open.
    loading.atFirstStep = true;
    const Case cases[] = {
        {"no record at the first step", loading, std::nullopt, "similar_grouping_candidates_unreadable", 1},
        {"no record later", comparing(), std::nullopt, "similar_grouping_unverified", 1},
        {"prints and set-asides add up, writes confirmed", comparing(), allAccounted,
         "similar_grouping_comparison_or_save_unverified", 3},
        {"writes unconfirmed, nothing else missing", comparing(), writesUnconfirmed,
         "similar_grouping_print_writes_unconfirmed", 3},
        {"a photo timed out", comparing(), oneTimedOut, "similar_grouping_prints_incomplete", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = unverifiedEndingEvents(c.context, c.step);
        // Stops the test on a wrong size, since front() on an empty vector is undefined.
        ASSERT_EQ(events.size(), c.events);
        EXPECT_EQ(events.front().reasonCode, c.code);
        EXPECT_EQ(events.front().severity, OperationLogSeverity::error);
    }
    const auto timedOut = unverifiedEndingEvents(comparing(), oneTimedOut);
    // Index 0 is the summary; the photos follow from index 1 in the order of the step's missing
    // list.
    EXPECT_EQ(timedOut[1].reasonCode, "similar_print_timed_out");
    EXPECT_EQ(timedOut[1].message,
              "No comparison print: making it from the cached thumbnail did not finish within the per-photo time limit. "
              "(image id 7)");
    // 10 candidates less 9 prints.
    EXPECT_NE(timedOut[0].message.find(" 1 of those have no print"), std::string::npos);
    const auto setAside = unverifiedEndingEvents(comparing(), allAccounted);
    EXPECT_TRUE(setAside[1].message.ends_with("once it has a thumbnail that opens. (image id 1)"));
    EXPECT_TRUE(setAside[0].message.ends_with(" 2 photo(s) have no usable thumbnail, which does not fail a pass; they "
                                              "are among the entries that follow."));
}

TEST(SimilarGroupingLedger, AVerifiedPassListsTwoHundredPhotosAndCountsTheRest)
{
    // The total of 250 is larger than the 200 entries added below: the step carries a shortened
    // list, and the true number comes from missingTotal.
    PrintStep step{.candidateCount = 1000, .printCount = 750, .printWritesConfirmed = true, .missingTotal = 250,
                   .setAsideTotal = 250};
    for (int64_t id = 1; id <= 200; ++id)
        step.missing.push_back({id, "/p/" + std::to_string(id) + ".jpg", SimilarPrintFailure::noCachedThumbnail});
    const auto events = setAsideEvents(step);
    ASSERT_EQ(events.size(), 1u + 200u + 1u);
    EXPECT_EQ(events.front().reasonCode, "similar_grouping_photos_set_aside");
    EXPECT_EQ(events.back().reasonCode, "similar_print_not_listed");
    // 250 missing less 200 listed.
    EXPECT_EQ(events.back().message,
              "50 more photo(s) without a comparison print are not listed one by one: this entry list shows the first "
              "200.");
    // When each candidate has a print there are no events, not even a summary.
    EXPECT_TRUE(setAsideEvents(PrintStep{.candidateCount = 5, .printCount = 5, .printWritesConfirmed = true}).empty());
}

TEST(SimilarGroupingLedger, EndingTakesTheRecordSoALaterPassNeverReportsItsNumbers)
{
    SimilarGroupingLedger ledger;
    ledger.record({.candidateCount = 3, .printCount = 2, .printWritesConfirmed = true,
                   .missing = {{9, "/x.jpg", SimilarPrintFailure::noCachedThumbnail}}, .missingTotal = 1,
                   .setAsideTotal = 1});
    std::vector<std::pair<std::vector<OperationLogEvent>, std::optional<int64_t>>> appended;
    std::vector<platform::LogMessage> logged;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message); });
    // Keeps each call's events and run id in place of a real operation log.
    const OperationLogAppend append = [&](std::vector<OperationLogEvent> events, std::optional<int64_t> runId) {
        appended.emplace_back(std::move(events), runId);
    };
    logVerifiedEnding(ledger, 42, append);
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(appended[0].second, 42);
    // The summary and the one photo without a thumbnail.
    EXPECT_EQ(appended[0].first.size(), 2u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, "Culling");
    EXPECT_EQ(logged[0].level, platform::LogLevel::notice);

    // The first ending took the record, so this one has no step to report. Had the old step
    // remained, its 2 prints and 1 set-aside photo would add up to 3 candidates and give the
    // comparison-or-save code instead.
    logUnverifiedEnding(ledger, comparing(), 42, append);
    ASSERT_EQ(appended.size(), 2u);
    EXPECT_EQ(appended[1].first.front().reasonCode, "similar_grouping_unverified");
    EXPECT_EQ(logged.back().level, platform::LogLevel::error);
    // Without a run, nothing is appended; the summary is still logged.
    logUnverifiedEnding(ledger, comparing(), std::nullopt, append);
    EXPECT_EQ(appended.size(), 2u);
    // One message for each of the three endings, the one without a run included.
    EXPECT_EQ(logged.size(), 3u);
}

}  // namespace
}  // namespace ovelmere

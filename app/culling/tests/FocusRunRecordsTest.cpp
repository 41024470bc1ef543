/*
 * Checks how photo ids become the scope of an analysis job, and how the stage of a failed write
 * becomes a reason code. Both are plain conversions of values, tested without a catalogue.
 */
#include "app/culling/FocusRunRecords.h"

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(FocusAnalysisScope, ASelectionIsDistinctSortedAndWrittenAsDigitsAndCommas)
{
    const std::optional<FocusAnalysisScope> scope = analysisScopeText({5, 3, 5, 10});
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->jobScopeKind, "selection");
    EXPECT_FALSE(scope->isWholeCatalogue());
    // The order is numeric: sorted as text, 10 would come before 3.
    EXPECT_EQ(scope->scopeValue, "3,5,10");
    EXPECT_EQ(scope->ids, (std::vector<int64_t>{3, 5, 10}));
    EXPECT_EQ(analysisScopeText({-2, 7})->scopeValue, "-2,7");
    // An empty selection gives no scope at all, so it cannot be mistaken for the whole catalogue,
    // which has to be asked for by name.
    EXPECT_FALSE(analysisScopeText({}));

    const FocusAnalysisScope whole = FocusAnalysisScope::wholeCatalogue();
    EXPECT_TRUE(whole.isWholeCatalogue());
    EXPECT_FALSE(whole.scopeValue);
    EXPECT_FALSE(whole.ids);
}

TEST(FocusAnalysisWriteFailure, EachStageHasItsReasonCodeComparedExactly)
{
    struct Case {
        const char* stage;
        const char* code;
    };
    // The last three rows show the fallback: a capital letter or an unlisted stage gets the
    // general code.
    const Case cases[] = {
        {"catalogue", "focus_writeback_catalogue"},
        {"planning", "focus_writeback_planning"},
        {"begin", "focus_writeback_begin"},
        {"apply", "focus_writeback_apply"},
        {"commit", "focus_writeback_commit"},
        {"invariant", "focus_writeback_invariant"},
        {"job_finalize", "analysis_job_finalize_failed"},
        {"work_set", "focus_work_set_unavailable"},
        {"vision_unavailable", "focus_vision_unavailable"},
        {"Commit", "focus_writeback_failed"},
        {"unknown", "focus_writeback_failed"},
        {"job_create", "focus_writeback_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(FocusAnalysisWriteFailure{.stage = c.stage}.reasonCode(), c.code);
    }
}

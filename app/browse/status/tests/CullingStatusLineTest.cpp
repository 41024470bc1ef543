/*
 * Pins the exact text cullingStatusLine returns for a table of hand-built states. Each row holds a
 * name, a state that sets the fields its case depends on, and the expected line; one loop compares
 * them all. The default locale is shared by the whole process, so it is fixed before the loop and
 * set again after it.
 */
#include "app/browse/status/CullingStatusLine.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

using Phase = IntelligentCullingPhase;
using Stage = SimilarPhotoGroupingStage;

}  // namespace

TEST(CullingStatusLine, ComposesTheLineOfEveryState)
{
    // The expected lines group thousands the English way, 1250 as 1,250, so the machine's own
    // locale must not decide the result.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* what;
        CullingStatusState state;
        const char* line;
    };
    // Fields a row omits keep their defaults, and the named ones must follow their declaration
    // order in CullingStatusState. Some rows pin opposite choices: 5000 processed of 4000 is
    // lowered to 4,000 of 4,000, while 7 comparisons of a planned 5 raise the total to 7 of 7. A
    // stop during analysis gives the culling text even when the grouping stage is complete.
    const Case cases[] = {
        {"first chunk", {.phase = Phase::analyzing, .currentChunkCount = 200},
         "Running Intelligent Culling\u2026 starting first 200"},
        {"processed with skips", {.phase = Phase::analyzing, .processedCount = 1250, .totalCandidateCount = 4000,
                                  .skippedCount = 3},
         "Running Intelligent Culling\u2026 1,250 of 4,000 processed \u00B7 3 skipped"},
        {"clamped to the total", {.phase = Phase::analyzing, .processedCount = 5000, .totalCandidateCount = 4000},
         "Running Intelligent Culling\u2026 4,000 of 4,000 processed"},
        {"no total", {.phase = Phase::analyzing, .processedCount = 17}, "Running Intelligent Culling\u2026 17 processed"},
        {"nothing at all", {}, "Running Intelligent Culling\u2026 0 processed"},
        {"total, no chunk", {.phase = Phase::analyzing, .totalCandidateCount = 9},
         "Running Intelligent Culling\u2026 0 of 9 processed"},
        {"stop while analysing", {.phase = Phase::analyzing, .isCancelling = true},
         "Cancelling Intelligent Culling... finishing current checkpoint"},
        {"feature prints", {.phase = Phase::groupingSimilarPhotos, .similarGroupingStage = Stage::buildingFeatureprints,
                            .similarCandidateCount = 1000, .similarFeaturePrintCount = 300},
         "Grouping similar photos\u2026 featureprints 300 of 1,000"},
        {"comparing with records", {.phase = Phase::groupingSimilarPhotos, .similarGroupingStage = Stage::comparing,
                                    .similarComparisonCount = 5000, .similarComparisonTotal = 20000,
                                    .similarGroupMemberCount = 37},
         "Grouping similar photos\u2026 comparing 5,000 of 20,000 \u00B7 37 stack records"},
        {"stopping while comparing", {.phase = Phase::cancelling, .isCancelling = true,
                                      .similarGroupingStage = Stage::comparing, .similarComparisonCount = 5000,
                                      .similarComparisonTotal = 20000},
         "Stopping similar-photo grouping\u2026 comparing 5,000 of 20,000"},
        {"comparisons past the plan", {.phase = Phase::groupingSimilarPhotos, .similarGroupingStage = Stage::writing,
                                       .similarComparisonCount = 7, .similarComparisonTotal = 5},
         "Grouping similar photos\u2026 comparing 7 of 7"},
        {"complete", {.phase = Phase::groupingSimilarPhotos, .similarGroupingStage = Stage::complete,
                      .similarGroupMemberCount = 412},
         "Grouping similar photos\u2026 wrote 412 stack records"},
        {"stop while grouping idle", {.phase = Phase::groupingSimilarPhotos, .isCancelling = true,
                                      .totalCandidateCount = 12},
         "Stopping similar-photo grouping\u2026 12 analyzed"},
        {"stop after grouping completed", {.phase = Phase::analyzing, .isCancelling = true,
                                           .similarGroupingStage = Stage::complete},
         "Cancelling Intelligent Culling... finishing current checkpoint"},
        {"loading candidates", {.phase = Phase::groupingSimilarPhotos, .similarGroupingStage = Stage::loadingCandidates},
         "Grouping similar photos\u2026 loading candidates"},
    };
    for (const Case& c : cases) {
        // All rows share one EXPECT_EQ, so the trace is what names the failing one.
        SCOPED_TRACE(c.what);
        // The lines contain characters beyond ASCII, hence the UTF-8 decoding. A mismatch does not
        // end the loop, so the remaining rows are still checked.
        EXPECT_EQ(cullingStatusLine(c.state), QString::fromUtf8(c.line));
    }
    // Reached even after mismatches, so later tests in the process do not inherit the US English
    // default.
    QLocale::setDefault(QLocale::system());
}

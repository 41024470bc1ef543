/*
 * Pins the exact wording of the stop and summary texts, so that a changed count, plural form or
 * separator in either of them shows up as a failed comparison.
 */
#include "app/culling/VisionAvailability.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(VisionAvailabilityTest, TextsNameTheCountsAndTheFirstFailure)
{
    EXPECT_EQ(VisionAvailability::stopMessage(64, "D"),
              "Apple's image analysis was unavailable for 64 photos in a row, so Intelligent Culling stopped instead "
              "of working through the rest of the library; the photos it did not reach were left untouched. It will "
              "try again at the next launch. First failure: D");
    const std::string one =
        "Apple's image analysis was unavailable for 1 photo in this run, so they were left unanalysed and will be "
        "retried at the next launch. Their focus and face values were not written. (3 analysis request(s) could "
        "not run.)";
    const std::string deferred = "2 photos that Apple's image analysis could not analyse earlier in this session "
                                 "were not tried again in this run; they will be retried at the next launch.";
    // One photo and three requests fill the first text; no failure and no deferred photos means
    // that nothing follows it.
    EXPECT_EQ(VisionAvailability::summaryMessage(1, 3, std::nullopt, 0), one);
    EXPECT_EQ(VisionAvailability::summaryMessage(0, 0, std::nullopt, 2), deferred);
    // With both kinds of photo present, one space joins the two texts, the unanalysed photos
    // first.
    EXPECT_EQ(VisionAvailability::summaryMessage(1, 3, "", 2), one + " " + deferred);
    // A count of -1 yields no photo text, yet the failure part keeps its leading space.
    EXPECT_EQ(VisionAvailability::summaryMessage(-1, 0, "E", 0), " First failure: E");
}

}  // namespace
}  // namespace ovelmere

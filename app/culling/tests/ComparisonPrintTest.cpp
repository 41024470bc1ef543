#include "app/culling/ComparisonPrint.h"

#include <gtest/gtest.h>

#include "app/culling/tests/CullingTestCatalogue.h"

using namespace ovelmere;

TEST(ComparisonPrint, TheBlobRoundTripsAndRejectsOtherFormats)
{
    const auto print = ComparisonPrints::printOf(ovelmere::testing::scene(1));
    ASSERT_TRUE(print);
    const auto blob = ComparisonPrints::encode(*print);
    EXPECT_EQ(blob.size(), 12U + 4 * 50);
    EXPECT_EQ(ComparisonPrints::decode(blob), print);
    auto shorter = blob;
    shorter.pop_back();
    EXPECT_FALSE(ComparisonPrints::decode(shorter));
    auto otherVersion = blob;
    otherVersion[4] = 2;
    EXPECT_FALSE(ComparisonPrints::decode(otherVersion));
    EXPECT_FALSE(ComparisonPrints::decode({}));
    EXPECT_EQ(ComparisonPrints::distance(*print, *print), 0.0);
}

// The weights keep the grouping thresholds' meaning: frames of one burst (moved a few pixels,
// fresh sensor noise) stay under the tightest threshold, unrelated scenes lie above the widest.
TEST(ComparisonPrint, BurstFramesAreCloseAndUnrelatedScenesFar)
{
    double worstBurst = 0, nearestUnrelated = 1e9;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const auto first = *ComparisonPrints::printOf(ovelmere::testing::scene(seed, 0, 1));
        for (int shift : {2, 4}) {
            const auto frame = *ComparisonPrints::printOf(ovelmere::testing::scene(seed, shift, 2 + unsigned(shift)));
            worstBurst = std::max(worstBurst, ComparisonPrints::distance(first, frame));
        }
        for (unsigned other = seed + 1; other <= 12; ++other) {
            const auto unrelated = *ComparisonPrints::printOf(ovelmere::testing::scene(other, 0, 1));
            nearestUnrelated = std::min(nearestUnrelated, ComparisonPrints::distance(first, unrelated));
        }
    }
    EXPECT_LT(worstBurst, 5.75);
    EXPECT_GT(nearestUnrelated, 8.5);
}

TEST(ComparisonPrint, SourceStampsAndCaptureTimes)
{
    coreapi::SimilarPhotoCandidate candidate;
    candidate.fileSize = 2048;
    candidate.createdTimestamp = -5;
    EXPECT_EQ(ComparisonPrints::sourceStamp(candidate), "2048|-5|||");
    candidate.captureDatetime = "2024:05:01 12:00:00";
    candidate.directoryPath = "/a";
    candidate.cameraModel = "X";
    EXPECT_EQ(ComparisonPrints::sourceStamp(candidate), "2048|-5|2024:05:01 12:00:00|/a|X");

    struct Case {
        const char* text;
        std::optional<int64_t> seconds;
    };
    const Case cases[] = {
        {"2024:05:01 12:00:00", 1714564800},
        {"  2024:05:01 12:00:00\n", 1714564800},
        {"2024-05-01T14:00:00+02:00", 1714564800},
        {"2024-05-01T12:00:00Z", 1714564800},
        {"2024-05-01T12:00:00", std::nullopt},
        {"2024:13:01 12:00:00", std::nullopt},
        {"2024:04:31 12:00:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ComparisonPrints::captureTimestamp(c.text), c.seconds);
    }
}

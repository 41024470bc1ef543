/*
 * Tests how a stored people or object mask finds its instances again in a new detection. The tests
 * build up from the score of one anchor pair, through the assignment over a table of scores and
 * the matching of anchor lists, to resolving a whole mask component. Stored anchors form the first
 * side and detections the second, and results are indices into the detections. The helpers build
 * square anchors and tiny masks, so that scores and click hits can be worked out by hand.
 */
#include "EditingCore/ConversionModels/SemanticReplay.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;
using SemanticReplay::DetectedInstance;

namespace {

// The centroid and area follow from the square, so anchor(0, 0, 0.2) has centroid (0.1, 0.1) and
// area 0.04. The face boxes are identical, as the scores below depend on how many there are.
SemanticInstanceAnchor anchor(double x, double y, double size, size_t faces = 0)
{
    SemanticInstanceAnchor a{{x, y, size, size}, {x + size / 2, y + size / 2}, size * size, {}};
    for (size_t i = 0; i < faces; ++i)
        a.faceBounds.push_back({x, y, size / 4, size / 4});
    return a;
}

// A 4 x 4 instance whose mask is on only in the quadrant holding (qx, qy) (0 or 1 each).
DetectedInstance instance(const SemanticInstanceAnchor& a, int qx, int qy)
{
    DetectedInstance d{4, 4, std::vector<uint8_t>(16, 0), a};
    // The mask is stored row by row, 4 bytes a row. For the quadrant (1, 1) this sets bytes 10,
    // 11, 14 and 15.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            d.mask[(qy * 2 + y) * 4 + qx * 2 + x] = 200;
    return d;
}

MaskComponent people(std::vector<SemanticInstanceAnchor> anchors)
{
    MaskComponent c(MaskKind::person);
    c.semanticMaskVersion = std::string(SemanticMaskSemantics::personInstanceID);
    c.semanticAnchors = std::move(anchors);
    return c;
}

MaskComponent object(std::vector<SemanticInstanceAnchor> anchors, std::vector<MaskBrushPoint> clicks)
{
    MaskComponent c(MaskKind::object);
    c.semanticMaskVersion = std::string(SemanticMaskSemantics::objectClickID);
    c.semanticAnchors = std::move(anchors);
    c.objectGuidance = ObjectMaskGuidance{ObjectMaskGuidanceKind::click, std::move(clicks)};
    return c;
}

}  // namespace

TEST(SemanticReplaySimilarity, WeighsOverlapNearnessAreaAndFaces)
{
    const SemanticInstanceAnchor a = anchor(0, 0, 0.2);
    EXPECT_NEAR(SemanticReplay::anchorSimilarity(a, a), 1.0, 1e-12);
    // Half-overlapping squares: IoU 1/3, centroids 0.1 apart, equal areas, no stored faces.
    EXPECT_NEAR(SemanticReplay::anchorSimilarity(a, anchor(0.1, 0, 0.2)),
                0.45 / 3 + 0.3 * (1 - 0.1 / 0.35) + 0.15 + 0.1, 1e-12);
    // No overlap, and centroids about 0.71 apart are past the 0.35 limit, so nearness gives 0 and
    // not a negative share. Equal area (0.15) and no stored faces (0.1) remain.
    EXPECT_NEAR(SemanticReplay::anchorSimilarity(anchor(0, 0, 0.1), anchor(0.5, 0.5, 0.1)), 0.25, 1e-12);
    // Faces carry 0.1 of the score: finding one of two stored faces keeps half of it, finding none
    // loses all of it.
    EXPECT_NEAR(SemanticReplay::anchorSimilarity(anchor(0, 0, 0.2, 2), anchor(0, 0, 0.2, 1)), 0.95, 1e-12);
    EXPECT_NEAR(SemanticReplay::anchorSimilarity(anchor(0, 0, 0.2, 2), anchor(0, 0, 0.2, 0)), 0.9, 1e-12);
}

TEST(SemanticReplayAssignment, MinimisesTheTotalCost)
{
    // The inputs are similarities, so the least cost is the highest sum. Taking the best pair 0.9
    // first would total 0.9 + 0.1 = 1.0, while the crossed choice gives 0.8 + 0.85 = 1.65.
    EXPECT_EQ(SemanticReplay::optimalAssignment({{0.9, 0.8}, {0.85, 0.1}}), (std::vector<size_t>{1, 0}));
    // Spare columns are allowed. Row 1 gives up its best score 0.95 so that row 0 can have 0.9,
    // for 1.8 in total.
    EXPECT_EQ(SemanticReplay::optimalAssignment({{0.1, 0.2, 0.9}, {0.8, 0.9, 0.95}}), (std::vector<size_t>{2, 1}));
    EXPECT_TRUE(SemanticReplay::optimalAssignment({}).empty());
    // With more rows than columns not every row can get its own column, so the result is empty and
    // not partial.
    EXPECT_TRUE(SemanticReplay::optimalAssignment({{0.5}, {0.6}}).empty());
}

TEST(SemanticReplayMatching, NeedsAStrongAndUnambiguousScore)
{
    const SemanticInstanceAnchor a = anchor(0, 0, 0.2);
    const SemanticInstanceAnchor far = anchor(0.7, 0.7, 0.2);
    // The anchor far away scores only 0.25 against a full 1.0, so the match is strong and has a
    // clear margin.
    EXPECT_EQ(SemanticReplay::matchAnchors({a}, {far, a}), (std::vector<size_t>{1}));
    EXPECT_FALSE(SemanticReplay::matchAnchors({a}, {a, a}).has_value());                   // no margin
    EXPECT_FALSE(SemanticReplay::matchAnchors({a}, {anchor(0.1, 0, 0.2)}).has_value());    // 0.614 < 0.62
    EXPECT_FALSE(SemanticReplay::matchAnchors({a, far}, {a}).has_value());                 // too few
    EXPECT_FALSE(SemanticReplay::matchAnchors({}, {a}).has_value());
}

TEST(SemanticReplayResolve, ChecksProvenanceThenIdentityThenInstances)
{
    const SemanticInstanceAnchor a = anchor(0, 0, 0.2);
    const SemanticInstanceAnchor b = anchor(0.6, 0.6, 0.3);
    // The detections stand in the opposite order to a and b, so a result that merely counted
    // upwards would fail.
    const std::vector<DetectedInstance> detected{instance(b, 1, 1), instance(a, 0, 0)};

    MaskComponent sky(MaskKind::sky);
    // The id itself is a valid one, so it is the sky kind that has to be refused.
    sky.semanticMaskVersion = std::string(SemanticMaskSemantics::personInstanceID);
    MaskComponent wrongVersion = object({a}, {{0.1, 0.1}});
    wrongVersion.semanticMaskVersion = std::string(SemanticMaskSemantics::personInstanceID);
    MaskComponent everyoneWithoutAnchors = people({});
    everyoneWithoutAnchors.selectsAllDetectedPeople = true;
    // One stored anchor but two detections: the flag must select both, not just the one that
    // matches the anchor.
    MaskComponent everyone = people({a});
    everyone.selectsAllDetectedPeople = true;

    struct Case {
        const char* name;
        MaskComponent component;
        std::vector<DetectedInstance> instances;
        SemanticReplayStatus status;
        std::vector<size_t> matched;
    };
    // The expected indices are empty unless the status is resolved. For people they follow the
    // stored anchors: {a, b} gives {1, 0}. For an object the single click must land on a mask:
    // (1.0, 1.0) lies on the far edge and still has to hit the last pixel of b, while (0.9, 0.1)
    // falls in a quadrant that neither mask covers, so the perfect anchor match of a does not
    // help.
    const std::vector<Case> cases{
        {"scene kind", sky, detected, SemanticReplayStatus::missingOrUnknownProvenance, {}},
        {"object with the people id", wrongVersion, detected, SemanticReplayStatus::missingOrUnknownProvenance, {}},
        {"all people but no anchors", everyoneWithoutAnchors, detected,
         SemanticReplayStatus::missingIdentityEvidence, {}},
        {"people, nothing detected", people({a}), {}, SemanticReplayStatus::noInstances, {}},
        {"all detected people", everyone, detected, SemanticReplayStatus::resolved, {0, 1}},
        {"people in stored order", people({a, b}), detected, SemanticReplayStatus::resolved, {1, 0}},
        {"two clicks", object({a}, {{0.1, 0.1}, {0.2, 0.2}}), detected,
         SemanticReplayStatus::missingIdentityEvidence, {}},
        {"object, nothing detected", object({a}, {{0.1, 0.1}}), {}, SemanticReplayStatus::noInstances, {}},
        {"object under the click", object({b}, {{1.0, 1.0}}), detected, SemanticReplayStatus::resolved, {0}},
        {"nothing under the click", object({a}, {{0.9, 0.1}}), detected, SemanticReplayStatus::unmatchedOrAmbiguous,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SemanticReplay::ReplayResult result = SemanticReplay::resolveInstances(c.component, c.instances);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.instances, c.matched);
    }
}

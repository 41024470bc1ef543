/*
 * Checks how a stored mask component is matched again to the instances of a fresh analysis, and
 * which status comes back when it can't be. A small analysis with two people is built by hand, and
 * components are derived from its own anchors, so a match is exact and each refusal comes from the
 * one thing changed in the component. The second test covers the status texts and the union of
 * masks.
 */
#include "EditingCore/ModelPasses/SemanticMaskReplay.h"

#include <gtest/gtest.h>

namespace ovelmere::editing {
namespace {

// Two people in a 10 x 4 analysis: columns 1-3 and 6-8.
SemanticInstanceAnalysis twoPeople()
{
    SemanticInstanceAnalysis analysis;
    analysis.allInstancesMask = blankMask(10, 4);
    // Each tuple holds the index, the first column and the column after the last, so {0, 1, 4}
    // fills columns 1 to 3. Columns 4 and 5 stay empty and give the click tests a gap between the
    // people.
    for (const auto& [index, from, to] : {std::tuple{0, 1, 4}, std::tuple{1, 6, 9}}) {
        SemanticMaskInstance instance{index, blankMask(10, 4), {}};
        for (int y = 0; y < 4; ++y)
            for (int x = from; x < to; ++x) {
                instance.mask.bytes[std::size_t(y) * 10 + std::size_t(x)] = 255;
                analysis.allInstancesMask.bytes[std::size_t(y) * 10 + std::size_t(x)] = 255;
            }
        // The anchor is computed from the finished mask, so it has to come after the fill; on a
        // mask that yields no anchor, value() would throw.
        instance.anchor = maskAnchor(instance.mask).value();
        analysis.instances.push_back(instance);
    }
    return analysis;
}

MaskComponent peopleComponent(std::vector<SemanticInstanceAnchor> anchors)
{
    MaskComponent component;
    component.kind = MaskKind::person;
    // The version tag records how the anchors were made. Without it the anchors are not used, as
    // the untagged case below shows.
    component.semanticMaskVersion = kPersonInstanceAnchorVersion;
    component.semanticAnchors = std::move(anchors);
    return component;
}

TEST(SemanticMaskReplay, ResolvedMasksAndTheirRefusals)
{
    const SemanticInstanceAnalysis analysis = twoPeople();
    const SemanticInstanceAnchor right = analysis.instances[1].anchor;

    // The right-hand person alone: its own mask.
    const SemanticMaskResolution one = resolvedMask(peopleComponent({right}), analysis);
    EXPECT_EQ(one.status, SemanticReplayStatus::resolved);
    EXPECT_EQ(one.mask, analysis.instances[1].mask);
    // Both people: the all-instances mask.
    EXPECT_EQ(resolvedMask(peopleComponent({analysis.instances[0].anchor, right}), analysis).mask, analysis.allInstancesMask);

    struct Case {
        const char* name;
        MaskComponent component;
        SemanticReplayStatus status;
    };
    MaskComponent hair = peopleComponent({right});
    hair.personRegions = {PersonRegion::hair};
    MaskComponent wholePerson = peopleComponent({right});
    wholePerson.personRegions = {PersonRegion::hair, PersonRegion::entirePerson};
    MaskComponent untagged = peopleComponent({right});
    untagged.semanticMaskVersion.reset();
    MaskComponent allWithoutAnchors = peopleComponent({});
    allWithoutAnchors.selectsAllDetectedPeople = true;
    // The same anchor three times: there are more stored people than the two instances can
    // satisfy.
    MaskComponent threePeople = peopleComponent({right, right, right});
    MaskComponent twoClicks;
    twoClicks.kind = MaskKind::object;
    twoClicks.semanticMaskVersion = kObjectClickAnchorVersion;
    twoClicks.semanticAnchors = {right};
    twoClicks.objectGuidance = ObjectMaskGuidance{};
    // Points are fractions of the mask size. Across 10 columns, 0.7 falls on the right person and
    // 0.2 on the left one; the later copies replace the points by 0.5, which lies in the gap, and
    // by 0.75, which lies within columns 6 to 8.
    twoClicks.objectGuidance->points = {{0.7, 0.5}, {0.2, 0.5}};
    MaskComponent clickOutside = twoClicks;
    clickOutside.objectGuidance->points = {{0.5, 0.5}};
    MaskComponent clickOnRight = twoClicks;
    clickOnRight.objectGuidance->points = {{0.75, 0.5}};
    const Case cases[] = {
        {"regions are not made here", hair, SemanticReplayStatus::requestedPersonRegionMissingOrLowConfidence},
        {"entire person wins over regions", wholePerson, SemanticReplayStatus::resolved},
        {"no provenance", untagged, SemanticReplayStatus::missingOrUnknownProvenance},
        {"all people without anchors", allWithoutAnchors, SemanticReplayStatus::missingIdentityEvidence},
        {"three stored, two fresh", threePeople, SemanticReplayStatus::unmatchedOrAmbiguous},
        {"two click points", twoClicks, SemanticReplayStatus::missingIdentityEvidence},
        {"click outside every instance", clickOutside, SemanticReplayStatus::unmatchedOrAmbiguous},
        {"click on the object", clickOnRight, SemanticReplayStatus::resolved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SemanticMaskResolution resolution = resolvedMask(c.component, analysis);
        EXPECT_EQ(resolution.status, c.status);
        // A refusal still carries a mask of the analysis size with nothing selected, not an empty
        // one.
        if (c.status == SemanticReplayStatus::resolved)
            EXPECT_EQ(resolution.mask, analysis.instances[1].mask);
        else
            EXPECT_EQ(resolution.mask, blankMask(10, 4));
    }

    // The anchor is valid, but with no instances to compare it with the status is noInstances, not
    // unmatchedOrAmbiguous.
    SemanticInstanceAnalysis nobody;
    nobody.allInstancesMask = blankMask(10, 4);
    const SemanticMaskResolution none = resolvedMask(peopleComponent({right}), nobody);
    EXPECT_EQ(none.status, SemanticReplayStatus::noInstances);
    EXPECT_EQ(none.mask, blankMask(10, 4));
}

TEST(SemanticMaskReplay, StatusTextsAndUnions)
{
    EXPECT_EQ(replayStatusFromRawValue("resolved"), SemanticReplayStatus::resolved);
    // The match is case-sensitive.
    EXPECT_FALSE(replayStatusFromRawValue("Resolved").has_value());
    EXPECT_EQ(message(SemanticReplayStatus::personRegionModelUnavailable), "The People region model is unavailable");
    EXPECT_EQ(rawValue(SemanticReplayStatus::partiallyResolvedPersonRegions), "partiallyResolvedPersonRegions");
    EXPECT_EQ(message(SemanticReplayStatus::unmatchedOrAmbiguous), "The intended instance could not be matched safely");

    EXPECT_FALSE(unionMask({}).has_value());
    EXPECT_FALSE(unionMask({blankMask(2, 2), blankMask(3, 2)}).has_value());
    // The union takes the larger value at each pixel: 10 and 90 give 90, 200 and 20 give 200.
    // Nothing is added up, and an empty list or unequal sizes give no mask at all.
    EXPECT_EQ(unionMask({ByteMask{2, 1, {10, 200}}, ByteMask{2, 1, {90, 20}}}), (ByteMask{2, 1, {90, 200}}));
}

}  // namespace
}  // namespace ovelmere::editing

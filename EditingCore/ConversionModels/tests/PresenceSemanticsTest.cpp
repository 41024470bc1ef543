/*
 * Pins the ids that count as current for presence and dehaze, and the texture and clarity
 * calibrations in force, so that changing either makes a test fail.
 */
#include "EditingCore/ConversionModels/PresenceSemantics.h"

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(PresenceSemanticsTest, OnlyTheExactIdsAreCurrent)
{
    EXPECT_TRUE(PresenceSemantics::isCurrent(std::string("presence-v1")));
    EXPECT_TRUE(DehazeSemantics::isCurrent(std::string("dehaze-v1")));
    // The comparison is exact and case-sensitive, and each kind refuses the other's id.
    for (const char* other : {"presence-v2", "Presence-v1", "dehaze-v1", ""})
        EXPECT_FALSE(PresenceSemantics::isCurrent(std::string(other))) << other;
    for (const char* other : {"dehaze-v2", "DEHAZE-V1", "presence-v1"})
        EXPECT_FALSE(DehazeSemantics::isCurrent(std::string(other))) << other;
    // A record that carries no id is not taken as current.
    EXPECT_FALSE(PresenceSemantics::isCurrent(std::nullopt));
    EXPECT_FALSE(DehazeSemantics::isCurrent(std::nullopt));
}

TEST(PresenceSemanticsTest, CalibrationsInForceAreTheSecondEntries)
{
    // The accessors must return entry 1 of their lists; the values below also fail if that entry
    // is swapped or retuned.
    EXPECT_EQ(PresenceSemantics::texture(), PresenceSemantics::textureCalibrations()[1]);
    EXPECT_EQ(PresenceSemantics::clarity(), PresenceSemantics::clarityCalibrations()[1]);
    EXPECT_EQ(PresenceSemantics::texture().id, "texture-b");
    EXPECT_EQ(PresenceSemantics::texture().radius, 2.0);
    const PresenceSemantics::ClarityCalibration& clarity = PresenceSemantics::clarity();
    EXPECT_EQ(clarity.id, "clarity-b");
    EXPECT_EQ(clarity.fineSuppressionRadius, 2.5);
    EXPECT_EQ(clarity.radius, 30.0);
    EXPECT_EQ(clarity.highlightFadeEnd, 0.97);
}

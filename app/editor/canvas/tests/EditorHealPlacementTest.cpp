#include "app/editor/canvas/EditorHealPlacement.h"

#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/tests/EditorTestFixture.h"

namespace ovelmere {
namespace {

using editing::HealDonorPicker::Choice;

// A trustworthy donor 30 pixels below a spot of radius 10 in a 1000 x 800 source.
Choice goodDonor()
{
    Choice c(0.0, 30.0 / 1000, 1.1, 1.0, 0.9);
    c.ringMismatch = 0.02;
    c.ringSpread = 0.03;
    c.donorRingSpread = 0.03;
    c.levelDelta = 0.02;
    c.centerDeviation = 0.01;
    c.foundCandidate = true;
    return c;
}

TEST(EditorHealPlacement, DonorGatesDecideBetweenDonorModelAndCloneSpots)
{
    const std::string tag = "m-heal-full-feather-v3";
    struct Case {
        const char* name;
        void (*change)(Choice&, double& x);
        bool donor;
    };
    const Case cases[] = {
        {"trustworthy", [](Choice&, double&) {}, true},
        {"nothing found", [](Choice& c, double&) { c.foundCandidate = false; }, false},
        {"spread ratio 1.8", [](Choice& c, double&) { c.donorRingSpread = 0.054; }, true},
        {"spread ratio 1.81", [](Choice& c, double&) { c.donorRingSpread = 0.0543; }, false},
        {"mismatch above twice the spread", [](Choice& c, double&) { c.ringMismatch = 0.061; }, false},
        {"flat rings skip the ratio", [](Choice& c, double&) { c.ringSpread = 0.001; c.donorRingSpread = 0.011; c.ringMismatch = 0.024; }, true},
        {"flat mismatch too high", [](Choice& c, double&) { c.ringSpread = 0.001; c.donorRingSpread = 0.011; c.ringMismatch = 0.025; }, false},
        {"flat spot, textured donor", [](Choice& c, double&) { c.ringSpread = 0.01; c.donorRingSpread = 0.03; c.ringMismatch = 0.02; }, false},
        {"anticorrelated rings", [](Choice& c, double&) { c.ringSpread = 0.06; c.donorRingSpread = 0.06; c.ringMismatch = 0.08; }, false},
        {"level delta", [](Choice& c, double&) { c.levelDelta = 0.081; }, false},
        {"centre deviation", [](Choice& c, double&) { c.centerDeviation = 0.061; }, false},
        {"offset rounds to zero", [](Choice& c, double&) { c.dx = 0.0004; c.dy = -0.0004; }, false},
        {"donor inside the edge margin", [](Choice& c, double& x) { c.dx = -0.02; x = 0.034; }, false},
        {"non-finite offset", [](Choice& c, double&) { c.dy = std::nan(""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choice choice = goodDonor();
        double x = 0.5;
        c.change(choice, x);
        const editing::HealSpot spot = healSpotForPoint(choice, x, 0.5, 0.01, 1000, 800, tag);
        if (c.donor) {
            EXPECT_EQ(spot.engine, "qx-donor-1-heal-donor-level-v4");
            EXPECT_DOUBLE_EQ(spot.sourceDX, std::round(choice.dx * 1000) / 1000);
            EXPECT_DOUBLE_EQ(spot.sourceDY, std::round(choice.dy * 1000) / 1000);
            EXPECT_EQ(spot.gainR, 1);
        } else {
            EXPECT_EQ(spot.engine, tag);
            EXPECT_EQ(spot.sourceDX, 0);
            EXPECT_EQ(spot.sourceDY, 0);
            EXPECT_EQ(spot.gainR, 1);
        }
    }
    // Without a heal model a rejected donor leaves a clone spot with the picker's offset and gains.
    Choice rejected = goodDonor();
    rejected.levelDelta = 0.5;
    const editing::HealSpot clone = healSpotForPoint(rejected, 0.5, 0.5, 0.01, 1000, 800, std::nullopt);
    EXPECT_FALSE(clone.engine.has_value());
    EXPECT_DOUBLE_EQ(clone.sourceDY, 0.03);
    EXPECT_DOUBLE_EQ(clone.gainR, 1.1);
    EXPECT_DOUBLE_EQ(clone.gainB, 0.9);
}

TEST(EditorHealPlacement, AStrokeOverASmoothPhotoPlacesDonorSpotsOfOneNewStroke)
{
    testing::EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("smooth.jpg", 600, 400), &undo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->proxySource() != nullptr; }, 10000));
    model->addHealStroke({{0.3, 0.5}, {0.35, 0.5}, {0.4, 0.5}, {0.45, 0.5}, {0.5, 0.5}}, 0.01);
    model->addHealStroke({{0.6, 0.4}}, 0.01);
    const std::vector<editing::HealSpot>& spots = model->recipe().spots;
    ASSERT_EQ(spots.size(), 6u);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(spots[i].stroke, i < 5 ? 1 : 2);
        // The fixture's gradient is smooth, so donors pass the gates; horizontal strokes find them
        // above or below.
        EXPECT_EQ(spots[i].engine, "qx-donor-1-heal-donor-level-v4");
        EXPECT_TRUE(spots[i].sourceDX != 0 || spots[i].sourceDY != 0);
    }
    EXPECT_NE(spots[1].sourceDY, 0);
    ASSERT_EQ(undo.count(), 2);
    undo.undo();
    EXPECT_EQ(model->recipe().spots.size(), 5u);
    EXPECT_EQ(undo.undoText(), "Heal");
    model->stopBackgroundWork();
}

}  // namespace
}  // namespace ovelmere

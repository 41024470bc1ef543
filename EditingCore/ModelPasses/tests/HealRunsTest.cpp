/*
 * Checks the steps that turn heal spots into painted pixels. A spot's engine tag picks a path,
 * neighbouring spots on the same path form a run, and the spots of a model run are grouped into
 * square crops that are masked, painted and written back into a 16-bit raster. Donor level
 * matching works on the raster without a model. Dirty rectangles and changed tails tell which area
 * and which spots an edit touches. The tests describe spots in pixels through one helper, and the
 * one that needs a model writes a tiny one to a temporary folder.
 */
#include "EditingCore/ModelPasses/HealRuns.h"

#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

// x and y are fractions of their own sides, but the radius is a fraction of the width alone. The
// width passed here must therefore be that of the image under test, or the radius in pixels is
// off: 20 pixels at a width of 400 is stored as 0.05.
HealSpot spotAt(double x, double y, double radiusPx, int64_t width, std::optional<std::string> engine = {}, int64_t stroke = 1)
{
    HealSpot spot;
    spot.x = x;
    spot.y = y;
    spot.radius = radiusPx / double(width);
    spot.engine = std::move(engine);
    spot.stroke = stroke;
    return spot;
}

TEST(HealRuns, TagEndingsChooseThePathAndConsecutiveSpotsShareARun)
{
    struct Case { std::optional<std::string> engine; bool model; HealRunPath path; };
    // The flag says whether a model is at hand. Without one the v3 tag falls back to the clone,
    // while the donor tag keeps its path because matching levels needs no model.
    const Case cases[] = {
        {std::nullopt, true, HealRunPath::clone},
        {"qx-donor-1-heal-donor-level-v4", false, HealRunPath::donorLevelMatch},
        {"lama-fp16-coreml-1-heal-full-feather-v3", true, HealRunPath::mlFullFeatherWideContext},
        {"lama-fp16-coreml-1-heal-full-feather-v3", false, HealRunPath::clone},
        {"x-heal-full-feather-v2", true, HealRunPath::mlFullFeather},
        {"inpainting", true, HealRunPath::mlLegacy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine.value_or("(none)"));
        HealSpot spot;
        spot.engine = c.engine;
        EXPECT_EQ(healRunPath(spot, c.model), c.path);
    }
    const std::string wide = "m-heal-full-feather-v3";
    const std::vector<HealSpot> spots{spotAt(0.1, 0.1, 5, 4000, wide), spotAt(0.2, 0.1, 5, 4000, wide), spotAt(0.3, 0.1, 5, 4000),
                                      spotAt(0.4, 0.1, 5, 4000, wide)};
    // The fourth spot has the same path as the first two but does not join them: the clone spot in
    // between ends their run, so the spots keep their order.
    const std::vector<HealRun> runs = healRuns(spots, true);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].path, HealRunPath::mlFullFeatherWideContext);
    EXPECT_EQ(runs[0].spots.size(), 2u);
    EXPECT_EQ(runs[1].path, HealRunPath::clone);
    EXPECT_EQ(runs[2].spots.size(), 1u);
}

TEST(HealRuns, TileGroupsFollowTheWindowRules)
{
    struct Case { const char* name; double radiusPx; HealWindowGeometry geometry; int64_t side; };
    // The standard side is five radii and the wide one seven, so 300 gives 1500 and 2100. A radius
    // of 10 would give 50 and is raised to 512. The standard side stops at 2048, where a radius of
    // 2000 would ask for 10000; the wide side may go past that.
    const Case cases[] = {
        {"small spot", 10, HealWindowGeometry::standard(), 512},
        {"large spot", 300, HealWindowGeometry::standard(), 1500},
        {"large spot, wide context", 300, HealWindowGeometry::wideContext(), 2100},
        {"huge spot capped", 2000, HealWindowGeometry::standard(), 2048},
        {"a radius past any image, as only a corrupt recipe holds", 1e20, HealWindowGeometry::standard(), 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto groups = healTileGroups({spotAt(0.5, 0.5, c.radiusPx, 6000)}, 6000, 4000, c.geometry);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].cropSide, c.side);
    }
    const auto pair = [](double apartPx, int64_t secondStroke) {
        // A width of 4096 keeps every position exact in binary.
        return healTileGroups({spotAt(0.5, 0.5, 10, 4096), spotAt(0.5 + apartPx / 4096, 0.5, 10, 4096, {}, secondStroke)}, 4096,
                              4000, HealWindowGeometry::standard()).size();
    };
    // Two discs of radius 10 set 300 apart span 320 pixels, which leaves 96 on either side in a
    // crop of 512. One pixel more no longer fits, and the second spot gets its own crop.
    EXPECT_EQ(pair(300, 1), 1u);
    EXPECT_EQ(pair(301, 1), 2u);
    EXPECT_EQ(pair(10, 2), 2u);  // other strokes never share

    // A narrow image: the standard geometry places the crop for the unbounded side.
    const auto narrow = healTileGroups({spotAt(0.5, 0.5, 300, 600)}, 600, 4000, HealWindowGeometry::standard());
    // The spot asks for 1500 pixels but the image is 600 wide, so the side shrinks to 600. Placed
    // for 1500, the crop would start at 300 - 750 = -450, which is held at 0.
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].cropSide, 600);
    EXPECT_EQ(narrow[0].cropX, 0);
    // An infinite position has no pixel to stand for, so the spot is dropped instead of being
    // given a crop.
    const auto infinite = healTileGroups({spotAt(INFINITY, 0.5, 10, 6000)}, 6000, 4000, HealWindowGeometry::standard());
    EXPECT_TRUE(infinite.empty());
}

TEST(HealRuns, DirtyRectsAndChangedTails)
{
    HealSpot corner;
    corner.x = 0;
    corner.y = 0;
    corner.radius = 0;
    const std::vector<RectD> rects = healDirtyRects({corner}, 4000, 3000);
    ASSERT_EQ(rects.size(), 1u);
    // A spot of radius zero still marks a few pixels, and the part of its rectangle beyond the
    // image's corner is cut off.
    EXPECT_EQ(rects[0], (RectD{0, 0, 5, 5}));
    const auto model = healDirtyRects({spotAt(0.5, 0.5, 10, 4000, "t-heal-full-feather-v3")}, 4000, 3000);
    ASSERT_EQ(model.size(), 1u);
    // A model spot reports its whole crop, not just the 20 pixels its disc spans.
    EXPECT_EQ(model[0].width, 512);
    EXPECT_TRUE(healDirtyRects({}, 4000, 3000).empty());

    const HealSpot a = spotAt(0.1, 0.1, 5, 100), b = spotAt(0.2, 0.1, 5, 100), c = spotAt(0.3, 0.1, 5, 100);
    // The tail is what one list has beyond the other, whichever is longer, so adding c and taking
    // it away both give c. Equal lists give an empty tail. Lists that differ before the shorter
    // one ends give nullopt, which must not be read as "nothing changed".
    EXPECT_EQ(healChangedTail({a, b}, {a, b, c}), std::vector<HealSpot>{c});
    EXPECT_EQ(healChangedTail({a, b, c}, {a, b}), std::vector<HealSpot>{c});
    EXPECT_EQ(healChangedTail({}, {a}), std::vector<HealSpot>{a});
    EXPECT_EQ(healChangedTail({a}, {a}), std::vector<HealSpot>{});
    EXPECT_EQ(healChangedTail({a}, {b}), std::nullopt);
}

TEST(HealRuns, FullFeatherMaskCoversTheSpotPlusEightPixels)
{
    // A spot of 10 px at the centre of a 512 crop: R = 18.
    const auto mask = fullFeatherModelMask({spotAt(0.5, 0.5, 10, 512)}, 0, 0, 512, 512, 1.0);
    // The centre of the pixel 17 to the right is at most 17.5 from the spot's centre, inside 18;
    // the one 19 to the right is outside.
    EXPECT_EQ(mask[256 * 512 + 256], 1.0f);
    EXPECT_EQ(mask[256 * 512 + 256 + 17], 1.0f);
    EXPECT_EQ(mask[256 * 512 + 256 + 19], 0.0f);
    // Wholly outside the patch it adds nothing.
    const auto outside = fullFeatherModelMask({spotAt(0.5, 0.5, 10, 4000)}, 3000, 0, 4000, 512, 1.0);
    // The spot is centred at x = 2000, far to the left of a patch that starts at 3000.
    EXPECT_EQ(std::count(outside.begin(), outside.end(), 1.0f), 0);
}

Raster16 flat(int width, int height, std::uint16_t value)
{
    Raster16 raster(width, height);
    // Pixels are four interleaved values, so a step of 4 moves on by one pixel.
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
        raster.pixels[i] = raster.pixels[i + 1] = raster.pixels[i + 2] = value;
        raster.pixels[i + 3] = 65535;
    }
    return raster;
}

TEST(HealRuns, ModelRunFillsTheSpotAndLeavesTheRestAlone)
{
    testing::TempDir models;
    testing::writeImageTileModel(models / "LaMa.onnx", 512, 0.5f, true);  // adds 0.5 where the mask is 1
    const auto lama = MLTileRuntime::make(models.path(), MLTileRuntime::inpaintingInfo());
    ASSERT_NE(lama, nullptr);
    for (const int width : {800, 3000}) {  // a 512 crop copied as is, and one of a larger spot scaled
        SCOPED_TRACE(width);
        Raster16 image = flat(width, 700, 10000);
        // A radius of 20 needs only the smallest crop, 512, which is the model's own size. A
        // radius of 200 asks for 1000, so its crop has to be resampled to the model's size and
        // back.
        const double radiusPx = width == 800 ? 20 : 200;
        compositeHealModelRun(image, {spotAt(0.5, 0.5, radiusPx, width)}, HealMaskBehavior::fullFeather,
                              HealWindowGeometry::standard(), *lama);
        const std::uint16_t* centre = image.pixel(width / 2, 350);
        // Half of full scale is about 32768 in 16 bits. Pixel (5, 5) lies outside both crops, so
        // it is compared exactly, without the tolerance used here.
        EXPECT_NEAR(centre[0], 10000 + 32768, 400);
        EXPECT_EQ(centre[3], 65535);
        EXPECT_EQ(image.pixel(5, 5)[0], 10000);
    }
}

TEST(HealRuns, DonorLevelMatchMovesTheCoreToItsRingWithinATenth)
{
    Raster16 image = flat(400, 400, 30000);
    const HealSpot spot = spotAt(0.5, 0.5, 20, 400);
    for (int y = 180; y < 220; ++y)
        for (int x = 180; x < 220; ++x)
            if ((x + 0.5 - 200) * (x + 0.5 - 200) + (y + 0.5 - 200) * (y + 0.5 - 200) <= 400)
                image.pixel(x, y)[0] = 10000;  // 20,000 darker than the ring in red
    // Each channel moves by its own difference from the ring. Red is 20000 too dark but may move
    // by no more than a tenth of 65535, while green already matches and stays.
    matchDonorLevels(image, {spot});
    EXPECT_EQ(image.pixel(200, 200)[0], 16554);  // raised by 6553.5, rounded away from zero
    EXPECT_EQ(image.pixel(200, 200)[1], 30000);
    EXPECT_EQ(image.pixel(200, 200)[3], 65535);
    EXPECT_EQ(image.pixel(100, 100)[0], 30000);

    Raster16 cornered = flat(10, 10, 30000);
    cornered.pixel(0, 0)[0] = 100;
    matchDonorLevels(cornered, {spotAt(0, 0, 1, 10)});  // too few ring pixels inside the image
    EXPECT_EQ(cornered.pixel(0, 0)[0], 100);
}

}  // namespace
}  // namespace ovelmere::editing

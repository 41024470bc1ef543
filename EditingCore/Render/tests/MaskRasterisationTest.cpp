/*
 * Checks the masks of single components against hand-worked numbers or a restated formula:
 * gradients, brush strokes, prepared bitmaps and colour or luminance ranges. Most tests go through
 * the fixture, which hands the engine's caches, a guide image and the bitmap map to componentMask
 * and gets nullopt when a component cannot give a mask. The brush tests call the drawing and
 * caching functions directly, since they look at raster bytes and at which cached object comes
 * back. Matrices are indexed by row, then column.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "EditingCore/Render/MaskRasterisation.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/testing/RenderFixtures.h"

namespace ovelmere::editing {
namespace {

using testing::handleOf;

// The 100 x 100 guide makes 0.01 of a coordinate one pixel. Each fixture builds its own engine,
// and mask() reads the members on every call, so tests may swap the guide or the bitmaps in
// between.
struct Fixture {
    std::unique_ptr<ConversionEngine> engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    FloatImage guide = testing::flatImage(100, 100, 0.5f, 0.5f, 0.5f);
    ComponentMaskMap masks{};

    std::optional<cv::Mat> mask(const MaskComponent& component) { return componentMask(engine->caches(), component, MaskSources{guide, guide, masks}); }
};

// Coordinates are fractions of the width and height. The start side is the selected one, so
// swapping the ends swaps the selection.
MaskComponent linearGradient(double sx, double sy, double ex, double ey)
{
    MaskComponent c(MaskKind::linearGradient);
    c.startX = sx;
    c.startY = sy;
    c.endX = ex;
    c.endY = ey;
    return c;
}

TEST(MaskRasterisation, LinearGradientNeedsMoreThanHalfAPixelBetweenItsEnds)
{
    Fixture f;
    // The diagonal distance here is about 0.57 px, so the limit is tested for each axis and not
    // for the distance. One axis above half a pixel is enough, as the next line shows.
    EXPECT_FALSE(f.mask(linearGradient(0.5, 0.5, 0.504, 0.504)));  // 0.4 px both ways
    EXPECT_TRUE(f.mask(linearGradient(0.5, 0.5, 0.506, 0.5)));     // 0.6 px across
    const cv::Mat m = *f.mask(linearGradient(0.2, 0.5, 0.8, 0.5));
    EXPECT_FLOAT_EQ(m.at<float>(50, 5), 1);   // before the start: selected
    EXPECT_FLOAT_EQ(m.at<float>(50, 95), 0);  // after the end: untouched
    // The centre of pixel 49 is 49.5, so t = (49.5 - 20) / 60 = 0.492 and the smoothed value is
    // about 0.51.
    EXPECT_NEAR(m.at<float>(50, 49), 0.5, 0.02);
}

// Rows wholly before or after a linear ramp, or wholly outside an ellipse, are filled at once;
// every pixel still has the value of the gradient's formula, turned and squashed ellipses included.
TEST(MaskRasterisation, GradientRowsFilledAtOnceKeepTheFormulasValues)
{
    Fixture f;
    const int w = f.guide.width(), h = f.guide.height();
    // Projects the pixel centre onto the line from start to end and smooths the clamped position:
    // t = 0.25 gives 1 - 0.0625 x 2.5 = 0.84. The ends must differ, or the division has a zero
    // divisor.
    const auto linearValue = [&](const MaskComponent& c, int x, int y) {
        const double sx = c.startX * w, sy = c.startY * h, dx = c.endX * w - sx, dy = c.endY * h - sy;
        const double t = std::clamp(((x + 0.5 - sx) * dx + (y + 0.5 - sy) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return static_cast<float>(1 - t * t * (3 - 2 * t));
    };
    // Turns the offset back by the angle, then stretches y by rx / ry, so that the ellipse becomes
    // a circle of radius rx; the turn has to come first. With radii of 30 and 10 px, a point 10 px
    // out on the short axis lands at 30, the rim, and gets 0.
    const auto radialValue = [&](const MaskComponent& c, int x, int y) {
        const double rx = std::max(c.radiusX, 0.002) * w, ry = std::max(c.radiusY, 0.002) * h;
        // The 2% ramp kept for small feathers stops rx - inner from reaching zero, and the cap at
        // 1 stops inner from going negative.
        const double inner = c.feather <= 0.02 ? rx * 0.98 : rx * (1 - std::min(c.feather, 1.0));
        const double angle = c.radialAngleDegrees * 3.141592653589793 / 180;
        const double qx = x + 0.5 - c.centerX * w, qy = y + 0.5 - c.centerY * h;
        const double gx = qx * std::cos(angle) + qy * std::sin(angle);
        const double gy = (-qx * std::sin(angle) + qy * std::cos(angle)) * (rx / ry);
        const double d = std::sqrt(gx * gx + gy * gy);
        return d <= inner ? 1.0f : d < rx ? static_cast<float>((rx - d) / (rx - inner)) : 0.0f;
    };
    // A slanted ramp, one running upwards and a horizontal one. In the horizontal case every row
    // crosses the ramp, so no row can be filled at once.
    std::vector<MaskComponent> components = {linearGradient(0.2, 0.3, 0.3, 0.6), linearGradient(0.5, 0.9, 0.5, 0.1),
                                             linearGradient(0.1, 0.5, 0.9, 0.5)};
    // Two ellipses turned in opposite directions and one circle, all off centre, so that mixed-up
    // axes or signs would show.
    for (const auto& [rx, ry, angle] : {std::tuple{0.3, 0.1, 30.0}, std::tuple{0.1, 0.35, -70.0}, std::tuple{0.25, 0.25, 0.0}}) {
        MaskComponent c(MaskKind::radialGradient);
        c.centerX = 0.45;
        c.centerY = 0.55;
        c.radiusX = rx;
        c.radiusY = ry;
        c.radialAngleDegrees = angle;
        c.feather = 0.5;
        components.push_back(c);
    }
    for (const MaskComponent& c : components) {
        const cv::Mat m = *f.mask(c);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float expected = c.kind == MaskKind::linearGradient ? linearValue(c, x, y) : radialValue(c, x, y);
                // The comparison is exact, so a formula that is only mathematically equal may fail
                // on the last bit. Mismatches are counted to give one message per component and
                // not one for each of 10,000 pixels.
                wrong += m.at<float>(y, x) != expected;
            }
        EXPECT_EQ(wrong, 0) << (c.kind == MaskKind::linearGradient ? "linear " : "radial ") << c.radiusX << " " << c.startY;
    }
}

TEST(MaskRasterisation, RadialGradientInnerRadiusFollowsTheFeather)
{
    Fixture f;
    MaskComponent c(MaskKind::radialGradient);
    c.centerX = c.centerY = 0.5;
    c.radiusX = c.radiusY = 0.4;  // 40 px
    c.feather = 0;                // full up to 0.98 x 40 = 39.2 px
    cv::Mat m = *f.mask(c);
    // Pixel centres sit half a pixel off the gradient's centre. Column 88 is 38.5 px out and
    // inside 39.2, column 89 is 39.5 px out and on the ramp, and column 90 is 40.5 px out and past
    // the rim.
    EXPECT_FLOAT_EQ(m.at<float>(50, 50 + 38), 1);
    EXPECT_LT(m.at<float>(50, 50 + 39), 1);
    EXPECT_FLOAT_EQ(m.at<float>(50, 50 + 40), 0);
    // A feather above 1 is capped, so the inner radius is 0 and a pixel 19.5 px out gets (40 -
    // 19.5) / 40 = 0.51.
    c.feather = 1.5;  // ramp from the centre
    m = *f.mask(c);
    EXPECT_NEAR(m.at<float>(50, 50 + 19), 0.5, 0.03);
    c.radiusX = 0;  // 0.002 x W = 0.2 px: nothing beyond the centre pixel
    c.feather = 0;
    m = *f.mask(c);
    EXPECT_FLOAT_EQ(m.at<float>(50, 52), 0);
}

TEST(MaskRasterisation, BrushRasterKeepsTheExtentsProportionsAtTwoThousandPixels)
{
    // The longer side becomes 2048 and the other follows: 3000 / 4000 x 2048 = 1536. For 5000 x 1
    // the short side would be 0.4 px and is raised to 1.
    EXPECT_EQ(brushRasterSize(4000, 3000), std::make_pair(int64_t{2048}, int64_t{1536}));
    EXPECT_EQ(brushRasterSize(3000, 4000), std::make_pair(int64_t{1536}, int64_t{2048}));
    EXPECT_EQ(brushRasterSize(5000, 1), std::make_pair(int64_t{2048}, int64_t{1}));
}

TEST(MaskRasterisation, StrokeCoverageErasingAndTinyRadii)
{
    const int64_t w = 2048, h = 1024;
    // One scratch buffer serves all three strokes and is not cleared here, so coverage left over
    // from an earlier stroke must not leak into a later one.
    std::vector<uint8_t> raster(w * h, 0), scratch(w * h, 0);
    MaskBrushStroke paint({{0.25, 0.5}}, 0.01, 0, 1, false);  // N = 20.48 px, soft width 0.75
    drawBrushStroke(raster, w, h, paint, scratch);
    const auto at = [&](int64_t x, int64_t y) { return raster[y * w + x]; };
    EXPECT_EQ(at(512, 512), 255);
    EXPECT_EQ(at(512 + 19, 512), 255);            // d 19 <= N - 0.75
    // Distance is taken from the pixel's index, without the half-pixel offset of the gradients, so
    // d is exactly 20 and the byte is 0.64 x 255 = 163.2, cut to 163.
    EXPECT_EQ(at(512 + 20, 512), static_cast<uint8_t>((20.48 - 20) / 0.75 * 255));  // linear fall-off
    EXPECT_EQ(at(512 + 21, 512), 0);

    std::vector<uint8_t> full(w * h, 255);
    MaskBrushStroke erase({{0.5, 0.5}}, 0.01, 0, 0.5, true);
    drawBrushStroke(full, w, h, erase, scratch);
    // Erasing at intensity 0.5 takes off 127, the truncated 127.5, so the byte ends at 128 and not
    // at 127.
    EXPECT_EQ(full[512 * w + 1024], 128);  // 255 - trunc(0.5 x 255)
    EXPECT_EQ(full[512 * w + 1100], 255);  // outside the stroke

    std::vector<uint8_t> tiny(w * h, 0);
    // The radius would be 0.0001 x 2048 = 0.2 px, and the minimum of 1 px keeps such a dot
    // visible.
    MaskBrushStroke dot({{0.5, 0.5}}, 0.0001, 0.5, 1, false);  // radius raised to 1 px, soft width 0.75
    drawBrushStroke(tiny, w, h, dot, scratch);
    EXPECT_EQ(tiny[512 * w + 1024], 255);  // d 0 <= N - 0.75
    EXPECT_EQ(tiny[512 * w + 1026], 0);
}

TEST(MaskRasterisation, AppendedStrokesDrawOnTheCachedRasterAndChangedOnesRedrawAll)
{
    Fixture f;
    MaskComponent brush(MaskKind::brush);
    for (int i = 0; i < 10; ++i)
        brush.brushStrokes.push_back(MaskBrushStroke({{0.05 + 0.09 * i, 0.5}}, 0.01, 0.5, 1, false));
    const auto first = brushRaster(f.engine->caches(), brush, 100, 100);
    // Mark the cached raster where no stroke reaches: only a prefix hit keeps the mark.
    auto marked = std::make_shared<BrushRaster>(*first);
    (*marked->pixels)[0] = 77;
    // The key holds the strokes and the raster's own size, 2048 x 2048, not the 100 x 100 extent
    // passed to brushRaster.
    f.engine->caches().storeBrushRaster(marked, brush.id, BrushRasterKey{brush.brushStrokes, first->width, first->height});
    EXPECT_EQ(brushRaster(f.engine->caches(), brush, 100, 100).get(), marked.get());  // exact hit

    // The ten cached strokes are now a prefix of the list, so only the new one is drawn and the
    // mark in the corner survives.
    brush.brushStrokes.push_back(MaskBrushStroke({{0.5, 0.9}}, 0.01, 0.5, 1, false));
    const auto appended = brushRaster(f.engine->caches(), brush, 100, 100);
    EXPECT_EQ((*appended->pixels)[0], 77);
    // Row 0.9 x 2048 = 1843.2 is cut to 1843, 0.2 px from the stroke's centre and so fully
    // covered.
    EXPECT_EQ((*appended->pixels)[static_cast<std::size_t>(0.9 * 2048) * 2048 + 1024], 255);

    // A change inside the list breaks the prefix. Drawing over the old raster would keep the
    // stronger paint of that stroke, so all eleven are redrawn from zero.
    brush.brushStrokes[2].intensity = 0.5;
    const auto redrawn = brushRaster(f.engine->caches(), brush, 100, 100);
    EXPECT_EQ((*redrawn->pixels)[0], 0);
    Fixture fresh;
    // The second fixture has nothing cached, so byte equality shows that the cache's history
    // leaves no trace in the result.
    EXPECT_EQ(*redrawn->pixels, *brushRaster(fresh.engine->caches(), brush, 100, 100)->pixels);
}

TEST(MaskRasterisation, SemanticBitmapsAreUsedAtSizeUpsampledOtherwiseAndHardenedForScenes)
{
    Fixture f;
    MaskComponent subject(MaskKind::subject);
    FloatImage bitmap(100, 100, Rgba{0, 0, 0, 1});
    for (int y = 20; y < 80; ++y)
        for (int x = 20; x < 80; ++x)
            bitmap.set(x, y, Rgba{0.3f, 0.3f, 0.3f, 1});
    f.masks[subject.id] = handleOf(bitmap);
    cv::Mat m = *f.mask(subject);
    EXPECT_FLOAT_EQ(m.at<float>(50, 50), 0.3f);
    EXPECT_FLOAT_EQ(m.at<float>(5, 5), 0);

    // At half the guide's size, pixels 10 to 39 cover the same area as 20 to 79 above.
    // Interpolation blurs the edges, hence the tolerances and samples far from them.
    FloatImage half(50, 50, Rgba{0, 0, 0, 1});
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 40; ++x)
            half.set(x, y, Rgba{1, 1, 1, 1});
    f.masks[subject.id] = handleOf(half);
    m = *f.mask(subject);
    ASSERT_EQ(m.cols, 100);
    EXPECT_NEAR(m.at<float>(50, 50), 1, 0.05);
    EXPECT_NEAR(m.at<float>(5, 5), 0, 0.05);

    MaskComponent sky(MaskKind::sky);
    FloatImage soft(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            soft.set(x, y, Rgba{x / 99.0f, x / 99.0f, x / 99.0f, 1});
    f.masks[sky.id] = handleOf(soft);
    m = *f.mask(sky);
    for (int x = 0; x < 100; ++x)
        EXPECT_TRUE(m.at<float>(10, x) == 0 || m.at<float>(10, x) == 1);
    // With an edge feather, values between 0 and 1 are expected again.
    sky.edgeFeather = 0.1;
    f.masks[sky.id] = handleOf(soft);
    m = *f.mask(sky);
    EXPECT_GT(m.at<float>(10, 20), 0);
    EXPECT_LT(m.at<float>(10, 20), 1);
    f.masks[subject.id] = handleOf(soft);  // subjects are never hardened
    m = *f.mask(subject);
    EXPECT_NEAR(m.at<float>(10, 30), 30 / 99.0, 1e-6);
    EXPECT_FALSE(f.mask(MaskComponent(MaskKind::person)));  // no prepared bitmap
}

TEST(MaskRasterisation, RangeComponentsFollowTheirSemanticsVersion)
{
    Fixture f;
    // The flat grey guide has no bright or dark parts for a range to tell apart, so a chart
    // replaces it.
    f.guide = testing::makeTestPositive(100, 100);
    MaskComponent colour(MaskKind::colorRange);
    colour.colorSamples = {MaskColorSample{Uuid::random(), 50, 10, 10}};
    colour.colorTolerance = 300;  // selects everything without a table
    cv::Mat m = *f.mask(colour);
    // The comparison marks each pixel that is not exactly 1, so a count of 0 means that everything
    // is selected.
    EXPECT_EQ(cv::countNonZero(m != 1.0f), 0);
    // Only the version string changes from here on. The component then gives no mask, not one
    // computed by the rules of the default version.
    colour.rangeSemanticsVersion = "range-mask-contribution-union-lstar-d65-v3";
    EXPECT_FALSE(f.mask(colour));
    colour.rangeSemanticsVersion = "some-future-range-v9";
    EXPECT_FALSE(f.mask(colour));

    MaskComponent luminance(MaskKind::luminanceRange);  // bounds 0...1, no feathers
    m = *f.mask(luminance);
    EXPECT_EQ(cv::countNonZero(m != 1.0f), 0);
    luminance.rangeLower = 0.5;  // only the bright part: the white patch, not the black surround
    m = *f.mask(luminance);
    EXPECT_FLOAT_EQ(m.at<float>(80, 85), 1);
    EXPECT_FLOAT_EQ(m.at<float>(2, 2), 0);
}

TEST(MaskRasterisation, EdgeFeatherWidensOrNarrows)
{
    Fixture f;
    // The ramp ends at x = 51, so column 53 starts at 0 and column 47 at 1. A positive feather has
    // to lift the first, a negative one has to lower the second.
    MaskComponent c = linearGradient(0.5, 0.5, 0.51, 0.5);  // a one-pixel ramp at x = 50
    const float before = f.mask(c)->at<float>(50, 53);
    c.edgeFeather = 0.5;
    EXPECT_GT(f.mask(c)->at<float>(50, 53), before);
    c.edgeFeather = -0.5;
    EXPECT_LT(f.mask(c)->at<float>(50, 47), 1);
}

}  // namespace
}  // namespace ovelmere::editing

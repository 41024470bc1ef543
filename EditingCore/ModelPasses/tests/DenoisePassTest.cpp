/*
 * Tests the denoise pass from tile layout and feathering through full runs and local updates to
 * the blend with the original. The run tests build a synthetic raster, give the pass a simple
 * model and wait on the returned future. The pass works on another thread, so callbacks fill plain
 * vectors that are read only after the future has been collected. Expected tile counts follow from
 * 512-pixel tiles placed 448 apart, with the last one pulled back to end at the image edge.
 */
#include "EditingCore/ModelPasses/DenoisePass.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/photo.hpp>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

// A tile model of the real shape that adds `offset` to every value.
std::shared_ptr<const TileModel> offsetModel(const testing::TempDir& folder, float offset)
{
    // The model file has to be in the folder before make() looks for it, and the folder has to
    // outlive that call.
    testing::writeImageTileModel(folder / "SCUNet.onnx", 512, offset);
    auto runtime = MLTileRuntime::make(folder.path(), MLTileRuntime::denoiseInfo());
    if (!runtime)
        throw std::runtime_error("the test model did not load");
    return runtime;
}

// Opaque, every component varied so that any misplaced tile shows.
Raster16 patterned(int width, int height, int seed = 0)
{
    // Values depend on position and seed alone, so a failing pixel can be recomputed by hand: at
    // (100, 50) with seed 0, red is 4250, green 4850 and blue 430. The seed moves red and green
    // but not blue.
    Raster16 raster(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t* p = raster.pixel(x, y);
            p[0] = std::uint16_t((x * 37 + y * 11 + seed) % 60000);
            p[1] = std::uint16_t((x * 13 + y * 71 + seed * 3) % 65536);
            p[2] = std::uint16_t((x ^ y) * 5 % 65536);
            p[3] = 65535;
        }
    return raster;
}

RasterHandle handle(Raster16 raster) { return std::make_shared<Raster16>(std::move(raster)); }

// The value of a finished pass, failing the test with the pass's message otherwise.
template <typename T>
T valueOf(std::future<ModelPassResult<T>> future)
{
    // A future gives its result once, so the helper takes it over and waits here until the pass
    // ends. Throwing on failure avoids reading an empty optional.
    ModelPassResult<T> result = future.get();
    if (!result.ok())
        throw std::runtime_error("the pass failed: " + result.failure->message);
    return *result.value;
}

template <typename T>
ModelPassFailure failureOf(std::future<ModelPassResult<T>> future)
{
    ModelPassResult<T> result = future.get();
    if (result.ok())
        throw std::runtime_error("the pass succeeded");
    return *result.failure;
}

TEST(DenoisePassLayout, TileOriginsEndAtTheEdgeWithTheOverlap)
{
    // Origins step by 448, which leaves a 64-pixel overlap, until a tile would pass the end; that
    // one is pulled back to length - 512. At 960 the second tile ends exactly on the edge, while
    // 961 needs a third at 449. At 2000 the next step, 1792, would end at 2304, so the last origin
    // is 1488.
    struct Case { int64_t length; std::vector<int64_t> origins; };
    const Case cases[] = {
        {300, {0}},
        {512, {0}},
        {513, {0, 1}},
        {960, {0, 448}},
        {961, {0, 448, 449}},
        {1000, {0, 448, 488}},
        {2000, {0, 448, 896, 1344, 1488}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(DenoisePass::tileOrigins(c.length, 512), c.origins);
    }
}

TEST(DenoisePassLayout, FeatherRampsOnlyAtInnerEdgesAndNeighboursSumToOne)
{
    // The ramp samples pixel centres over the 64 shared pixels: (k + 0.5) / 64 rises from
    // 0.0078125 at k = 0 to 0.9921875 at k = 63, and the neighbour falls by the same steps.
    const std::vector<float> first = DenoisePass::featherWeights(0, 512, 2000);
    const std::vector<float> second = DenoisePass::featherWeights(448, 512, 2000);
    const std::vector<float> last = DenoisePass::featherWeights(1488, 512, 2000);
    EXPECT_EQ(first[0], 1.0f);
    EXPECT_FLOAT_EQ(first[511], 0.0078125f);
    EXPECT_FLOAT_EQ(second[0], 0.0078125f);
    EXPECT_FLOAT_EQ(second[63], 0.9921875f);
    EXPECT_EQ(last[511], 1.0f);
    // Pixel 448 + k of the first tile and pixel k of the second are the same image column, which
    // is why these two weights are paired.
    for (int k = 0; k < 64; ++k)
        EXPECT_FLOAT_EQ(first[std::size_t(448 + k)] + second[std::size_t(k)], 1.0f) << k;
    EXPECT_EQ(DenoisePass::featherWeights(0, 512, 300), std::vector<float>(512, 1.0f));
}

TEST(DenoisePassFullRun, IdentityModelReturnsA24MegapixelImageUnchanged)
{
    // With a model that changes nothing, a difference can only come from tile placement, overlap
    // weights or the conversion between 16-bit and float. The comparison is exact, so blending has
    // to round back to the original word in the overlaps too.
    testing::TempDir models;
    DenoisePass pass(offsetModel(models, 0.0f));
    const RasterHandle source = handle(patterned(6000, 4000));
    const RasterHandle result = valueOf(pass.denoisedImage(source));
    ASSERT_EQ(result->width, 6000);
    ASSERT_EQ(result->height, 4000);
    EXPECT_TRUE(result->pixels == source->pixels);
}

TEST(DenoisePassFullRun, OffsetModelShiftsEveryPixelClampedAtOneAndKeepsAlpha)
{
    testing::TempDir models;
    DenoisePass pass(offsetModel(models, 0.1f));
    Raster16 source = patterned(1100, 700);
    source.pixel(5, 5)[3] = 1000;  // a partly transparent pixel keeps its alpha
    source.pixel(5, 5)[0] = 900;
    const RasterHandle result = valueOf(pass.denoisedImage(handle(source)));
    for (int y = 0; y < 700; y += 7)
        for (int x = 0; x < 1100; x += 3)
            for (int c = 0; c < 4; ++c) {
                const int before = source.pixel(x, y)[c];
                // The offset is 6553.5 words, so 1000 should become 7553.5, which lies between two
                // words; hence the tolerance of 1. A word of 59000 would reach 65553.5 and is held
                // at 65535.
                const int expected = c == 3 ? before : std::min(65535, int(std::lround((before / 65535.0 + 0.1) * 65535)));
                ASSERT_NEAR(result->pixel(x, y)[c], expected, 1) << x << "," << y << " component " << c;
            }
}

TEST(DenoisePassFullRun, ReportsEveryTileOnThePassThreadAndStopsWhenCancelled)
{
    testing::TempDir models;
    DenoisePass pass(offsetModel(models, 0.0f));
    std::vector<double> fractions;
    bool onCallerThread = false;
    const auto caller = std::this_thread::get_id();
    // The callback writes to plain locals from another thread; get() waits for the pass, so the
    // reads below come after the last write.
    pass.denoisedImage(handle(patterned(2000, 1000)), [&](double fraction) {
            fractions.push_back(fraction);
            onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
        }).get();
    // A width of 2000 gives 5 column origins and a height of 1000 gives 3 rows (0, 448, 488),
    // hence 15 tiles with one report each.
    ASSERT_EQ(fractions.size(), 15u);
    EXPECT_DOUBLE_EQ(fractions.front(), 1.0 / 15);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(onCallerThread);

    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(failureOf(pass.denoisedImage(handle(patterned(600, 600)), {}, cancelled)).cancelled);
}

// A model whose answer depends on every value of its tile; `concurrent` says whether the pass
// may run it on several threads.
class ContentModel : public TileModel {
public:
    explicit ContentModel(bool concurrent) : m_concurrent(concurrent) {}
    const std::string& modelVersion() const override
    {
        static const std::string version = "content-1";
        return version;
    }
    int64_t side() const override { return 512; }
    std::vector<float> predict(const std::vector<float>& tile) const override
    {
        std::vector<float> out(tile.size());
        // Each output mixes in a fading average of the values before it, so a tile fed with
        // shifted content gives a different answer. The average is a local variable, which lets
        // several threads call predict on one model.
        float running = 0;
        for (std::size_t i = 0; i < tile.size(); ++i) {
            running = running * 0.5f + tile[i] * 0.5f;
            out[i] = std::clamp(tile[i] * 0.9f + running * 0.1f, 0.0f, 1.0f);
        }
        return out;
    }
    bool predictsConcurrently() const override { return m_concurrent; }

private:
    bool m_concurrent;
};

TEST(DenoisePassFullRun, TilesPredictedAtOnceGiveTheSameImageAsOneAtATime)
{
    const RasterHandle source = handle(patterned(2300, 1500, 7));
    DenoisePass serial(std::make_shared<ContentModel>(false));
    DenoisePass concurrent(std::make_shared<ContentModel>(true));
    std::vector<double> fractions;
    const RasterHandle one = valueOf(serial.denoisedImage(source));
    // The callback pushes without a lock, so even with tiles predicted on several threads its
    // calls must not overlap, and the fractions must still come in rising order.
    const RasterHandle many =
        valueOf(concurrent.denoisedImage(source, [&](double fraction) { fractions.push_back(fraction); }));
    // Exact equality requires that the blend does not depend on the order in which tiles finish,
    // since adding floats in another order can change the last bits.
    EXPECT_TRUE(one->pixels == many->pixels);
    EXPECT_FALSE(one->pixels == source->pixels) << "the model changed nothing";
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);

    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(failureOf(concurrent.denoisedImage(source, {}, cancelled)).cancelled);
}

// 3000 x 2500 is 7 x 6 = 42 tiles. Small rectangles inside single tiles: (896, 896) and
// (1792, 896) are interior (9 contributors each), corners have 4, edge tiles 6.
const std::vector<RectD> kThirtyOfFortyTwo{
    {1000, 1000, 10, 10}, {2000, 1000, 10, 10}, {10, 10, 10, 10}, {2900, 10, 10, 10}, {10, 2400, 10, 10}};
// The first list adds up to 9 + 9 + 4 + 4 + 4 = 30 and this one to 9 + 6 + 6 + 4 + 4 = 29. A
// contributor counts once for each separate changed area: in the first list the tiles at column
// 1344 serve both interior rectangles and count twice.
const std::vector<RectD> kTwentyNineOfFortyTwo{
    {1000, 1000, 10, 10}, {2000, 10, 10, 10}, {10, 1000, 10, 10}, {2900, 10, 10, 10}, {10, 2400, 10, 10}};

TEST(DenoisePassLocalUpdate, RefusesAtSeventyPercentAndRunsLocallyBelow)
{
    testing::TempDir models;
    DenoisePass pass(offsetModel(models, 0.1f));
    // The limit lies between the two plans: 30 of 42 is 71.4 % and 29 of 42 is 69.0 %, so one tile
    // decides whether a full pass is demanded.
    EXPECT_EQ(pass.localUpdateEstimate(3000, 2500, kThirtyOfFortyTwo), (LocalUpdateEstimate{30, 42, true}));
    EXPECT_EQ(pass.localUpdateEstimate(3000, 2500, kTwentyNineOfFortyTwo), (LocalUpdateEstimate{29, 42, false}));

    const RasterHandle source = handle(patterned(3000, 2500));
    const RasterHandle previous = handle(patterned(3000, 2500, 99));
    // The final flag says whether a full pass may replace a local one that is too large: false
    // gives a failure with the tile counts, true runs all 42 tiles and says so in the result.
    const ModelPassFailure refused = failureOf(pass.updatedDenoisedImage(source, previous, kThirtyOfFortyTwo, false));
    EXPECT_EQ(refused.kind, ModelPassErrorKind::localUpdateRequiresFullPass);
    EXPECT_EQ(refused.message, "The safe denoise update requires a full pass (localized plan: 30 of 42 model tiles)");
    const LocalUpdateResult fallback = valueOf(pass.updatedDenoisedImage(source, previous, kThirtyOfFortyTwo, true));
    EXPECT_TRUE(fallback.usedFullPass);
    EXPECT_EQ(fallback.processedTileCount, 42);

    const LocalUpdateResult local = valueOf(pass.updatedDenoisedImage(source, previous, kTwentyNineOfFortyTwo, false));
    EXPECT_FALSE(local.usedFullPass);
    EXPECT_EQ(local.processedTileCount, 29);
    EXPECT_EQ(local.totalTileCount, 42);
}

TEST(DenoisePassLocalUpdate, RewritesExactlyTheChangedTilesAsAFullRunWould)
{
    testing::TempDir models;
    DenoisePass pass(offsetModel(models, 0.1f));
    const Raster16 oldSource = patterned(2000, 1000);
    const RasterHandle previous = valueOf(pass.denoisedImage(handle(oldSource)));
    Raster16 edited = oldSource;
    // The edit lies in one tile only: the tile at column 448 ends at 960, the one at column 1344
    // starts beyond it, and the second row of tiles starts at 448.
    for (int y = 100; y < 110; ++y)
        for (int x = 1000; x < 1010; ++x)
            edited.pixel(x, y)[0] = 123;
    const RasterHandle source = handle(edited);
    const LocalUpdateResult local = valueOf(pass.updatedDenoisedImage(source, previous, {{1000, 100, 10, 10}}, false));
    const RasterHandle full = valueOf(pass.denoisedImage(source));
    // Changed tiles: column origins 896 (896..1408) only, row origins 0 and 0..512 only.
    ASSERT_TRUE(local.affectedRect.has_value());
    EXPECT_EQ(local.affectedRect->x, 896);
    EXPECT_EQ(local.affectedRect->width, 512);
    EXPECT_EQ(local.affectedRect->height, 512);
    // Inside the changed tile the update must match a new full run, overlaps included, so
    // neighbouring tiles have to be predicted again for their share of the blend. Elsewhere it
    // must hold the previous words untouched.
    for (int y = 0; y < 1000; y += 5)
        for (int x = 0; x < 2000; x += 5) {
            const bool inside = x >= 896 && x < 1408 && y < 512;
            const std::uint16_t* expected = inside ? full->pixel(x, y) : previous->pixel(x, y);
            ASSERT_EQ(std::vector<int>(local.image->pixel(x, y), local.image->pixel(x, y) + 4),
                      std::vector<int>(expected, expected + 4)) << x << "," << y;
        }
}

TEST(DenoisePassLocalUpdate, NothingToDoAndSizeChangeCases)
{
    testing::TempDir models;
    DenoisePass pass(offsetModel(models, 0.0f));
    const RasterHandle source = handle(patterned(1000, 600));
    const RasterHandle previous = handle(patterned(1000, 600, 5));
    std::vector<double> fractions;
    // One rectangle lies outside the image and the other has zero width, so neither marks a tile.
    const LocalUpdateResult none = valueOf(pass.updatedDenoisedImage(source, previous, {{5000, 5000, 10, 10}, {1, 1, 0, 5}},
                                                                     false, [&](double f) { fractions.push_back(f); }));
    // Compares the handles, not the pixels: with nothing to do the caller gets the previous raster
    // itself, and progress still reports a final 1.0.
    EXPECT_EQ(none.image, previous);
    EXPECT_EQ(none.processedTileCount, 0);
    EXPECT_EQ(none.totalTileCount, 6);
    EXPECT_FALSE(none.affectedRect.has_value());
    EXPECT_EQ(fractions, std::vector<double>{1.0});

    // A previous result of another size cannot be patched, so all 6 tiles (3 columns by 2 rows)
    // count as planned although the rectangle touches only a corner.
    const RasterHandle smaller = handle(patterned(900, 600));
    EXPECT_EQ(failureOf(pass.updatedDenoisedImage(source, smaller, {{1, 1, 5, 5}}, false)).message,
              "The safe denoise update requires a full pass (localized plan: 6 of 6 model tiles)");
    const LocalUpdateResult resized = valueOf(pass.updatedDenoisedImage(source, smaller, {{1, 1, 5, 5}}, true));
    EXPECT_TRUE(resized.usedFullPass);
    EXPECT_EQ(resized.affectedRect->width, 1000);

    // Two components on a 2000-wide image: the tiles at column 448 contribute to both.
    const LocalUpdatePlan plan = DenoisePass::plan(2000, 1000, 512, {{100, 100, 100, 100}, {1000, 100, 100, 100}});
    ASSERT_EQ(plan.components.size(), 2u);
    EXPECT_EQ(plan.components[0].changed.front().x, 0);
    EXPECT_EQ(plan.components[1].changed.front().x, 896);
    // A rectangle ending where a tile begins does not mark it; fractional edges round outward.
    EXPECT_EQ(DenoisePass::plan(2000, 1000, 512, {{10.2, 20.7, 437.8, 3.0}}).components.at(0).changed.size(), 1u);
}

// The classical stand-in as a plain tile model, for the blend of overlapping tiles.
class TiledStandIn : public TileModel {
public:
    // The wrapper leaves reach() at its default of 0, so the pass cannot run it by area and has to
    // cut and blend tiles.
    const std::string& modelVersion() const override { return ClassicalDenoiseModel::version(); }
    int64_t side() const override { return 512; }
    std::vector<float> predict(const std::vector<float>& tile) const override { return m_model.predict(tile); }
    bool predictsConcurrently() const override { return true; }

private:
    ClassicalDenoiseModel m_model;
};

// A smooth gradient under noise the stand-in takes out.
Raster16 noisy(int width, int height)
{
    Raster16 raster(width, height);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t* p = raster.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                // The top byte gives -128..127, so the noise spans -3072..3048 words, about 12 of
                // the 257-word steps between 8-bit codes. For the 1300 x 1100 images used here the
                // sum stays within 4928..59008, and the clamp does nothing.
                const int noise = int(state >> 24) - 128;
                p[c] = std::uint16_t(std::clamp(8000 + x * 20 + y * 10 * c + noise * 24, 0, 65535));
            }
            p[3] = std::uint16_t(40000 + (x % 7));
        }
    return raster;
}

// One colour non-local-means call over the whole image at the stand-in's strengths, its change
// added to the 16-bit words.
Raster16 oneCallOver(const Raster16& source)
{
    const auto code = [](std::uint16_t word) {
        return std::uint8_t(std::lround(std::clamp(float(word) * (1.0f / 65535.0f), 0.0f, 1.0f) * 255.0f));
    };
    cv::Mat codes(source.height, source.width, CV_8UC3);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            for (int c = 0; c < 3; ++c)
                codes.at<cv::Vec3b>(y, x)[c] = code(source.pixel(x, y)[c]);
    cv::Mat denoised;
    // The 7-pixel patch and 21-pixel search window reach 3 + 10 = 13 pixels to each side, so a
    // part of the image computed with that margin can match this single call exactly.
    cv::fastNlMeansDenoisingColored(codes, denoised, 4.0f, 4.0f, 7, 21);
    Raster16 result = source;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Only the 8-bit change is added, so the finer 16-bit detail survives: 20000 has
                // code 78, and if that is denoised to 75 the word drops by 3 * 257 = 771 to 19229.
                const std::uint16_t word = source.pixel(x, y)[c];
                const float value = float(word) * (1.0f / 65535.0f) +
                                    (float(denoised.at<cv::Vec3b>(y, x)[c]) - float(code(word))) / 255.0f;
                result.pixel(x, y)[c] = std::uint16_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
            }
    return result;
}

TEST(DenoisePassStandIn, RunsOverTheImageAsOneCallWouldAndWithinTheTiledBlend)
{
    const Raster16 source = noisy(1300, 1100);
    const auto standIn = std::make_shared<ClassicalDenoiseModel>();
    DenoisePass pass(standIn);
    std::vector<double> fractions;
    bool onCallerThread = false;
    const auto caller = std::this_thread::get_id();
    const RasterHandle fullRun = valueOf(pass.denoisedImage(handle(source), [&](double f) {
        fractions.push_back(f);
        onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
    }));
    ASSERT_GE(fractions.size(), 4u) << "the parts report as they end";
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(onCallerThread);

    // The image in many parts, and areas that meet, give exactly what one call over the whole
    // image gives, alpha kept.
    const Raster16 whole = oneCallOver(source);
    EXPECT_TRUE(fullRun->pixels == whole.pixels);
    Raster16 pieces = source;
    // The three areas cover the image without overlapping, so a wrong value along a shared border
    // would point to missing context around an area.
    for (const TilePixelRect& area : {TilePixelRect{0, 0, 1300, 400}, TilePixelRect{0, 400, 700, 1100},
                                      TilePixelRect{700, 400, 1300, 1100}})
        standIn->predictArea(source, area, pieces, {});
    EXPECT_TRUE(pieces.pixels == whole.pixels);
    EXPECT_EQ(fullRun->pixel(5, 5)[3], source.pixel(5, 5)[3]);

    // The blend of overlapping tiles differs only where a tile's own edge changed its search.
    const RasterHandle tiled = valueOf(DenoisePass(std::make_shared<TiledStandIn>()).denoisedImage(handle(source)));
    // One 8-bit code is 65535 / 255 = 257 words, so the worst component may differ by a single
    // code. The summed difference is held against what the denoising itself changed, so small
    // errors spread all over the image fail too.
    int worst = 0;
    double total = 0, change = 0;
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        worst = std::max(worst, std::abs(int(fullRun->pixels[i]) - int(tiled->pixels[i])));
        total += std::abs(int(fullRun->pixels[i]) - int(tiled->pixels[i]));
        change += std::abs(int(fullRun->pixels[i]) - int(source.pixels[i]));
    }
    EXPECT_LE(worst, 257) << "more than one 8-bit code apart";
    EXPECT_LT(total, change / 1000) << "the two runs differ by more than a thousandth of what they change";

    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(failureOf(pass.denoisedImage(handle(source), {}, cancelled)).cancelled);
    // A stop asked after the first part is honoured before the rest.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<double> before;
    // The flag is raised from inside the first report, so the pass has to look at it between
    // parts; had it run to the end, the last fraction would be 1.0.
    const auto stopAfterFirst = [&](double f) {
        before.push_back(f);
        stop->store(true);
    };
    EXPECT_TRUE(failureOf(pass.denoisedImage(handle(source), stopAfterFirst, stop)).cancelled);
    ASSERT_FALSE(before.empty());
    EXPECT_LT(before.back(), 1.0);
}

TEST(DenoisePassStandIn, ALocalUpdateRewritesTheChangedTilesAsTheFullRunWould)
{
    const Raster16 before = noisy(1300, 1100);
    DenoisePass pass(std::make_shared<ClassicalDenoiseModel>());
    const RasterHandle previous = valueOf(pass.denoisedImage(handle(before)));
    Raster16 edited = before;
    // Green is near 16000 here (8000 + 100 * 20 + 600 * 10), so 60000 stands far outside the noise
    // and a tile left stale would show.
    for (int y = 600; y < 620; ++y)
        for (int x = 100; x < 120; ++x)
            edited.pixel(x, y)[1] = 60000;
    const RasterHandle source = handle(edited);
    const std::vector<RectD> dirty{{100, 600, 20, 20}};
    const LocalUpdateResult local = valueOf(pass.updatedDenoisedImage(source, previous, dirty, false));
    const RasterHandle full = valueOf(pass.denoisedImage(source));
    EXPECT_FALSE(local.usedFullPass);
    EXPECT_EQ(local.processedTileCount, pass.localUpdateEstimate(1300, 1100, dirty).plannedTileCount);
    // The one changed tile: columns 0..512, rows 448..960.
    for (int y = 0; y < 1100; y += 3)
        for (int x = 0; x < 1300; x += 3) {
            const bool inside = x < 512 && y >= 448 && y < 960;
            const std::uint16_t* expected = inside ? full->pixel(x, y) : previous->pixel(x, y);
            ASSERT_EQ(std::vector<int>(local.image->pixel(x, y), local.image->pixel(x, y) + 4),
                      std::vector<int>(expected, expected + 4)) << x << "," << y;
        }
}

TEST(DenoisePassBlend, ModesMixAsTheirNamesSay)
{
    Raster16 original(4, 1);
    Raster16 processed(4, 1);
    const std::uint16_t o[4][3] = {{1000, 2000, 3000}, {1000, 2000, 3000}, {100, 65000, 30000}, {30000, 30000, 30000}};
    const std::uint16_t p[4][3] = {{2000, 3000, 4000}, {3000, 2000, 1000}, {0, 65535, 60000}, {31000, 31000, 31000}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) {
            original.pixel(x, 0)[c] = o[x][c];
            processed.pixel(x, 0)[c] = p[x][c];
            original.pixel(x, 0)[3] = processed.pixel(x, 0)[3] = 65535;
        }
    const auto mixed = [&](double amount, DenoisePass::BlendMode mode) { return DenoisePass::blend(original, processed, amount, mode); };
    EXPECT_EQ(mixed(0, DenoisePass::BlendMode::full).pixels, original.pixels);
    EXPECT_EQ(mixed(100, DenoisePass::BlendMode::full).pixels, processed.pixels);
    EXPECT_EQ(mixed(50, DenoisePass::BlendMode::full).pixel(0, 0)[0], 1500);
    // A pure brightness change survives neither as chroma nor beyond its luma.
    const Raster16 chroma = mixed(100, DenoisePass::BlendMode::chromaOnly);
    // All three channels rise by 1000 and their differences stay the same, so with only chroma
    // taken over the original comes back.
    EXPECT_EQ(std::vector<int>(chroma.pixel(0, 0), chroma.pixel(0, 0) + 3), (std::vector<int>{1000, 2000, 3000}));
    const Raster16 luma = mixed(100, DenoisePass::BlendMode::lumaOnly);
    EXPECT_EQ(std::vector<int>(luma.pixel(3, 0), luma.pixel(3, 0) + 3), (std::vector<int>{31000, 31000, 31000}));
    // 150 % extrapolates, then clamps.
    const Raster16 extra = mixed(150, DenoisePass::BlendMode::full);
    // Channel by channel: 100 - 1.5 * 100 = -50 becomes 0, 65000 + 1.5 * 535 = 65802.5 becomes
    // 65535, and 30000 + 1.5 * 30000 = 75000 becomes 65535 as well.
    EXPECT_EQ(extra.pixel(2, 0)[0], 0);
    EXPECT_EQ(extra.pixel(2, 0)[1], 65535);
    EXPECT_EQ(extra.pixel(2, 0)[2], 65535);

    // The flag true selects the chroma-only mix. Rasters of unequal size, 4 x 1 against 3 x 1
    // below, end as a failure carried by the future and not as an exception.
    const RasterHandle viaBool = valueOf(DenoisePass::blended(handle(original), handle(processed), 100, true));
    EXPECT_EQ(viaBool->pixels, chroma.pixels);
    EXPECT_EQ(failureOf(DenoisePass::blended(handle(original), handle(Raster16(3, 1)), 50, false)).message,
              "Denoise buffers could not be created");
}

}  // namespace
}  // namespace ovelmere::editing

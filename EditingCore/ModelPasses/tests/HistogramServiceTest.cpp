#include "EditingCore/ModelPasses/HistogramService.h"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace ovelmere::editing::HistogramService {
namespace {

TEST(HistogramService, ImagesAreSampledAtMost1024OnTheLongSideAndAtLeast8)
{
    struct Case { int64_t width, height, sampledWidth, sampledHeight; };
    const Case cases[] = {
        {4000, 3000, 1024, 768},
        {6000, 4000, 1024, 682},  // 682.67 is truncated
        {100, 50, 100, 50},
        {5, 3, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(samplingSize(c.width, c.height), std::make_pair(c.sampledWidth, c.sampledHeight));
    }
    const std::vector<std::uint8_t> tiny(5 * 3 * 4, 255);
    EXPECT_EQ(histogram(tiny.data(), 5, 3, 20)->sampleCount, 64);
    EXPECT_FALSE(histogram(tiny.data(), 0, 3, 20));
}

TEST(HistogramService, ClippedAndTransparentPixelsAreCounted)
{
    // White, pure red, a transparent pixel holding white, and a mid grey; 4 × 1 is sampled at 8 × 8.
    const std::vector<std::uint8_t> pixels{255, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 128, 128, 128, 255};
    const std::optional<HistogramData> data = compute(pixels.data(), 4, 1, 16).get();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->sampleCount, 64);
    for (const auto* series : {&data->red, &data->green, &data->blue, &data->luminance})
        EXPECT_EQ(std::accumulate(series->begin(), series->end(), int64_t(0)), 64);
    // Two columns of eight samples each.
    EXPECT_EQ(data->luminance[255], 16);
    EXPECT_EQ(data->luminance[54], 16);   // pure red
    EXPECT_EQ(data->luminance[0], 16);    // transparent reads black
    EXPECT_EQ(data->luminance[128], 16);
    EXPECT_EQ(data->red[255], 32);
    EXPECT_EQ(data->clippedHighlights, 32);  // white and red
    EXPECT_EQ(data->clippedShadows, 32);     // red and transparent
}

}  // namespace
}  // namespace ovelmere::editing::HistogramService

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

TEST(HistogramService, BothLayoutsOfOnePreviewCountAlike)
{
    // Straight R, G, B, A: opaque, half covered, nearly clear and transparent pixels.
    const std::vector<std::uint8_t> straight{250, 40, 7, 255, 200, 120, 60, 128, 90, 255, 30, 3, 255, 255, 255, 0};
    std::vector<std::uint8_t> laid(straight.size());
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned alpha = straight[i + 3];
        for (int c = 0; c < 3; ++c)
            laid[i + 2 - c] = std::uint8_t((unsigned(straight[i + c]) * alpha + 127) / 255);
        laid[i + 3] = straight[i + 3];
    }
    const std::optional<HistogramData> rgba = histogram(straight.data(), 4, 1, 16);
    const std::optional<HistogramData> bgra = compute(laid.data(), 4, 1, 16, PreviewLayout::bgraPremultiplied).get();
    ASSERT_TRUE(rgba && bgra);
    EXPECT_EQ(*bgra, *rgba);
    EXPECT_EQ(bgra->red[250], 16);  // red read from the third byte
}

}  // namespace
}  // namespace ovelmere::editing::HistogramService

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "EditingCore/ConversionModels/PresenceSemantics.h"

namespace ovelmere::editing::DehazeSemantics {

// The pixel arithmetic that defines "dehaze-v1", free of any image type: the airlight
// evidence over an analysis image and the per-pixel haze removal. Image filtering (scaling,
// the minimum filter and the blur of the rendered dark channel) is the caller's; these are
// the reference formulas every caller shares. Pure, any thread.

using RGB = std::array<double, 3>;

struct AirlightEstimate {
    RGB airlight{};                // each channel clamped to 0.35...1.0
    int64_t robustSampleCount = 0; // candidates whose median made the airlight
    uint64_t fingerprint = 0;      // FNV-1a, one step per float bit pattern of R, G, B
};

// The dark-channel radius in analysis pixels: 24 full-resolution pixels, the full
// resolution's long side being the working long side over the detail scale (at least
// 0.0001), carried to the analysis raster's long side; rounded, at least 1.
int evidenceDarkChannelRadius(int analysisLongSide, int workingLongSide, double detailScale);

// The airlight of an analysis image of linear RGB float triples, row after row: per pixel
// the smallest channel, a square minimum filter of the radius (clipped at the border),
// the candidates at or above the 99th percentile, the brightest quarter of them by
// Rec. 709 luminance (at least 8, or all when fewer), and the median of each channel.
// Nothing when the image is empty, the buffer too short, or a channel is not finite.
std::optional<AirlightEstimate> estimateAirlight(std::span<const float> rgb, int width, int height, int radius);

// The smallest channel over its airlight (at least 0.05), clamped to 0...1: the image the
// caller filters into the dark and smoothed channels.
double normalizedDark(const RGB& color, const RGB& airlight);

// One pixel dehazed by the slider (-100...100) given its dark and smoothed dark-channel
// values: positive values remove haze, negative ones add a veil; the change is scaled to
// stay inside 0...1 and the result is clamped.
RGB dehazedColor(const RGB& color, double dark, double smoothed, const RGB& airlight, double slider);

}  // namespace ovelmere::editing::DehazeSemantics

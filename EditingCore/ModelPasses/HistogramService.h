#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <optional>
#include <utility>

#include "EditingCore/Image/PreviewLayout.h"

namespace ovelmere::editing {

// Counts of an 8-bit sRGB rendering's channels and luminance (0.2126 R + 0.7152 G + 0.0722 B),
// and of its pixels with a channel at 0 or at 255. Each sequence sums to `sampleCount`.
struct HistogramData {
    std::array<int64_t, 256> red{};
    std::array<int64_t, 256> green{};
    std::array<int64_t, 256> blue{};
    std::array<int64_t, 256> luminance{};
    int64_t clippedShadows = 0;
    int64_t clippedHighlights = 0;
    int64_t sampleCount = 0;
    bool operator==(const HistogramData&) const = default;
};

namespace HistogramService {

// The size an image of width × height is sampled at: scaled to at most 1024 on the long side
// (never enlarged), truncated, at least 8 on each side.
std::pair<int64_t, int64_t> samplingSize(int64_t width, int64_t height);

// 8-bit rows of four bytes per pixel as `layout` says, `bytesPerLine` apart, sampled
// nearest-neighbour at most 1024 pixels on the long side and at least 8 on each side; each colour
// counts premultiplied by alpha (transparent pixels count as black), so both layouts of one
// preview count alike. None for an empty image.
std::optional<HistogramData> histogram(const std::uint8_t* pixels, int64_t width, int64_t height, int64_t bytesPerLine,
                                       PreviewLayout layout = PreviewLayout::rgba);

// The same on the histogram's own serial thread (all computations of the process one at a time).
// The pixels must stay alive until the future is ready.
std::future<std::optional<HistogramData>> compute(const std::uint8_t* pixels, int64_t width, int64_t height, int64_t bytesPerLine,
                                                  PreviewLayout layout = PreviewLayout::rgba);

}  // namespace HistogramService

}  // namespace ovelmere::editing

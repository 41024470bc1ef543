#pragma once

#include <cstdint>
#include <vector>

#include "platform/vision/VisionTypes.h"

namespace ovelmere::testing {

// An 8-bit RGB test image, 3 bytes a pixel, rows from the top.
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels{};

    platform::RgbImageView view() const { return {pixels.data(), width, height, static_cast<size_t>(width) * 3, 3}; }
};

// An ordinary daylight photograph: blue sky on top, green foliage below, a warm subject,
// with fine texture everywhere.
TestImage positiveScene(int width, int height);
// The same scene scanned as a colour negative: densities inverted, behind an orange mask,
// inside a clear film rebate `rebatePx` wide.
TestImage colorNegativeScan(int width, int height, int rebatePx);
// The scene in black and white, scanned as a negative inside a clear rebate.
TestImage blackAndWhiteNegativeScan(int width, int height, int rebatePx);
// The positive scene inside a black border `borderPx` wide.
TestImage positiveWithBlackBorder(int width, int height, int borderPx);

}  // namespace ovelmere::testing

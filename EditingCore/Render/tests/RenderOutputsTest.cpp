#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Render/RenderOutputs.h"

namespace ovelmere::editing {
namespace {

uint8_t expectedCode(float linear)
{
    return static_cast<uint8_t>(clamp01(srgbEncodeFast(clamp01(linear))) * 255.0f + 0.5f);
}

// The 8-bit bitmap's table gives the encode formula's code for every value: floats spread over
// all of 0..1 (every table entry many times over, code boundaries included) and the values
// outside it.
TEST(PreviewBitmap, EightBitCodesAreTheEncodeFormulas)
{
    std::vector<float> values = {0.0f, -0.0f, -1.0f, 1.0f, 1.5f, std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min(), 0.0031308f, std::nextafter(0.0031308f, 1.0f),
                                 std::nextafter(1.0f, 0.0f)};
    for (uint32_t bits = 1; bits < 0x3F800000U; bits += 257) {
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    for (int code = 0; code < 256; ++code) {  // the floats on either side of each code's midpoint
        const float middle = srgbDecode((static_cast<float>(code) + 0.5f) / 255.0f);
        for (float v = std::nextafter(middle, 0.0f), k = 0; k < 4; ++k, v = std::nextafter(v, 1.0f))
            values.push_back(v);
    }
    while (values.size() % 3 != 0)
        values.push_back(0.5f);
    const int pixels = static_cast<int>(values.size() / 3);
    FloatImage image = FloatImage::uninitialized(pixels, 1);
    for (int x = 0; x < pixels; ++x) {
        float* p = image.pixel(x, 0);
        for (int c = 0; c < 3; ++c)
            p[c] = values[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)];
        p[3] = 1;
    }
    const PreviewBitmap bitmap = previewBitmap(image);
    int wrong = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const uint8_t code = bitmap.rgba[i / 3 * 4 + i % 3];
        if (code != expectedCode(values[i]) && ++wrong <= 5)
            ADD_FAILURE() << "value " << values[i] << ": code " << int(code) << ", expected " << int(expectedCode(values[i]));
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ovelmere::editing

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/imageio/RasterImage.h"

namespace ovelmere::platform {

// The description written into the sRGB profile that exports embed.
inline constexpr const char* kSrgbProfileDescription = "sRGB IEC61966-2.1";

struct ColorStatus {
    std::string error{};  // empty on success
    bool ok() const { return error.empty(); }
};

// An sRGB ICC profile (D65, the standard transfer curve) to embed in written files.
const std::vector<uint8_t>& srgbIccProfile();

// The standard piecewise sRGB transfer function, both ways, on values 0…1 (values outside
// are mirrored through the linear segment and the power curve as they come).
float srgbToLinear(float value);
float linearToSrgb(float value);

// Converts `image` from the colours of `sourceProfile` to `target` (sRGB or linear sRGB),
// storing the result as `outputType`. Alpha is carried over. An empty profile means the
// image is already sRGB. A profile lcms cannot read, or one that is not an RGB profile,
// fails and leaves `output` untouched.
ColorStatus convertToSrgb(const RasterImage& image, std::span<const uint8_t> sourceProfile, ColorEncoding target,
                          PixelType outputType, RasterImage& output);

// The same for a picture of `width` x `height` pixels stored as packed RGB samples of `type`
// (three a pixel, rows without padding), as decoders hand them over: the result is RGBA and
// opaque. An empty profile fails here, as does a span shorter than the picture.
ColorStatus convertPackedRgbToSrgb(std::span<const uint8_t> packedRgb, int width, int height, PixelType type,
                                   std::span<const uint8_t> sourceProfile, ColorEncoding target, PixelType outputType,
                                   RasterImage& output);

// How the colours of an embedded profile relate to sRGB. unusable: lcms cannot read it, it is not
// an RGB profile, or nothing converts from it to sRGB. srgb: converting to sRGB leaves every colour
// within a fraction of an 8-bit code of where it was. other: another RGB space.
enum class RgbProfileMatch { unusable, srgb, other };
RgbProfileMatch matchRgbProfileToSrgb(std::span<const uint8_t> profile);

// Changes the pixel type and/or the encoding of an image whose colours are already sRGB
// (either encoding). Integer outputs are clamped to 0…1 and rounded.
RasterImage convertPixels(const RasterImage& image, PixelType outputType, ColorEncoding target);
// The same, handing `image` back as it is, without a copy, when nothing needs changing.
RasterImage convertPixels(RasterImage&& image, PixelType outputType, ColorEncoding target);

}  // namespace ovelmere::platform

/*
 * Checks how ICC profiles are judged and how they travel through decoding. Profiles are built in
 * memory with Little CMS, then handed straight to the matcher or embedded in small one-colour
 * pictures in a temporary directory. Each picture is decoded twice, with and without keeping its
 * profile, and the pixel at (1, 1) is compared as floats. Where an RGB profile is kept, the colour
 * must be the numbers written; decoded plainly, it must match a separate conversion to sRGB.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <vips/vips8>

#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/IccProfiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

using testing::TempDir;

constexpr cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
// Reaches further than the sRGB triangle, so the same coded numbers mean a more saturated colour.
// The decode test needs that gap to tell converted pixels from kept ones.
constexpr cmsCIExyYTRIPLE kWidePrimaries{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};

std::vector<uint8_t> greyProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    // The profile holds its own copy of the curve, which therefore stays this function's to free.
    std::vector<uint8_t> bytes = testing::savedIccProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// A picture of one opaque colour, coded as `rgb` (0…1).
RasterImage oneColour(int width, int height, std::array<float, 3> rgb, PixelType type)
{
    // Filled as floats and converted once at the end, so the colour is rounded a single time.
    RasterImage image = RasterImage::make(width, height, PixelType::float32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* pixel = image.pixel<float>(x, y);
            pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = 1.0f;
        }
    return convertPixels(image, type, ColorEncoding::srgb);
}

std::array<float, 3> colourAt(const RasterImage& image, int x, int y)
{
    const RasterImage asFloat = convertPixels(image, PixelType::float32, ColorEncoding::srgb);
    const float* pixel = asFloat.pixel<float>(x, y);
    return {pixel[0], pixel[1], pixel[2]};
}

TEST(ColorManagement, TellsAnSrgbProfileByItsColoursNotItsName)
{
    // Only the description of Little CMS's own sRGB profile is replaced, so a matcher that goes by
    // the name would miss it. cmsWriteTag stores a copy, which is why the text can be freed before
    // the profile is saved.
    cmsHPROFILE renamed = cmsCreate_sRGBProfile();
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Camera working space");
    cmsWriteTag(renamed, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    struct Case {
        const char* name;
        std::vector<uint8_t> profile;
        RgbProfileMatch match;
    };
    // A plain 2.2 gamma runs close to the sRGB curve but leaves it in the shadows: coded 0.04 is
    // about 0.0031 linear in sRGB and about 0.0008 with the gamma, so it must count as other. A
    // grey profile is valid but not RGB, hence unusable.
    const Case cases[] = {
        {"the written sRGB profile", srgbIccProfile(), RgbProfileMatch::srgb},
        {"sRGB under another name", testing::savedIccProfile(renamed), RgbProfileMatch::srgb},
        {"sRGB primaries with a 2.2 gamma", testing::rgbMatrixProfile(kSrgbPrimaries, 2.2), RgbProfileMatch::other},
        {"linear sRGB", testing::rgbMatrixProfile(kSrgbPrimaries, 1.0), RgbProfileMatch::other},
        {"wide gamut", testing::rgbMatrixProfile(kWidePrimaries, 2.2), RgbProfileMatch::other},
        {"grey", greyProfile(), RgbProfileMatch::unusable},
        {"not a profile", {1, 2, 3, 4}, RgbProfileMatch::unusable},
        {"none", {}, RgbProfileMatch::unusable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchRgbProfileToSrgb(c.profile), c.match) << c.name;
}

// Asked to keep its profile, an RGB picture comes back coded as it is stored, with that profile, at
// full size and shrunk; one without an RGB profile comes back as any decode gives it.
TEST(DecodeImage, KeepsTheColoursOfAnEmbeddedRgbProfileWhenAsked)
{
    TempDir dir;
    const std::array<float, 3> coded{0.3f, 0.6f, 0.4f};
    const std::vector<uint8_t> wide = testing::rgbMatrixProfile(kWidePrimaries, 2.2);
    const RasterImage deep = oneColour(32, 16, coded, PixelType::uint16);
    ASSERT_TRUE(writeImage(deep, dir / "wide.tif", {.format = ImageFileFormat::tiff, .iccProfile = wide}).ok());
    ASSERT_TRUE(writeImage(oneColour(32, 16, coded, PixelType::uint8), dir / "wide.png",
                           {.format = ImageFileFormat::png, .iccProfile = wide})
                    .ok());
    ASSERT_TRUE(writeImage(oneColour(32, 16, coded, PixelType::uint8), dir / "untagged.png",
                           {.format = ImageFileFormat::png, .embedSrgbProfile = false})
                    .ok());
    std::vector<uint8_t> greyRow(32 * 16, static_cast<uint8_t>(0.6f * 255));
    // new_from_memory does not copy the pixels, and the null free function below leaves the
    // profile bytes with the caller, so greyRow and greyBytes must both live until the file is
    // written.
    vips::VImage grey = vips::VImage::new_from_memory(greyRow.data(), greyRow.size(), 32, 16, 1, VIPS_FORMAT_UCHAR);
    const std::vector<uint8_t> greyBytes = greyProfile();
    grey.set(VIPS_META_ICC_NAME, nullptr, const_cast<uint8_t*>(greyBytes.data()), greyBytes.size());
    grey.write_to_file((dir / "grey.png").c_str());
    RasterImage inSrgb;
    ASSERT_TRUE(convertToSrgb(deep, wide, ColorEncoding::srgb, PixelType::uint8, inSrgb).ok());  // clipped to sRGB
    const std::array<float, 3> converted = colourAt(inSrgb, 1, 1);
    // Without this gap the loop could not tell a decoder that ignores the profile from one that
    // applies it.
    ASSERT_GT(std::fabs(converted[0] - coded[0]) + std::fabs(converted[1] - coded[1]) + std::fabs(converted[2] - coded[2]),
              0.1f);  // the profile changes the colour

    struct Case {
        const char* name;
        // Bounds the longer side, with 0 for full size: 32 × 16 shrinks to 8 × 4, so (1, 1) still
        // lies inside.
        int maxPixelSize;
        PixelType pixelType;
        bool kept;
    };
    const Case cases[] = {
        {"wide.tif", 0, PixelType::uint16, true}, {"wide.tif", 8, PixelType::uint16, true},
        {"wide.png", 0, PixelType::uint8, true},  {"wide.png", 8, PixelType::uint8, true},
        {"untagged.png", 8, PixelType::uint8, false}, {"grey.png", 0, PixelType::uint8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.maxPixelSize));
        const DecodeResult kept =
            decodeImage(dir / c.name, {.maxPixelSize = c.maxPixelSize, .pixelType = c.pixelType, .keepEmbeddedProfile = true});
        ASSERT_TRUE(kept.ok()) << kept.error;
        EXPECT_EQ(kept.image->width, c.maxPixelSize > 0 ? 8 : 32);
        EXPECT_EQ(kept.image->pixelType, c.pixelType);
        EXPECT_EQ(kept.iccProfile, c.kept ? wide : std::vector<uint8_t>{});
        const DecodeResult plain = decodeImage(dir / c.name, {.maxPixelSize = c.maxPixelSize, .pixelType = c.pixelType});
        ASSERT_TRUE(plain.ok()) << plain.error;
        EXPECT_TRUE(plain.iccProfile.empty());
        const std::array<float, 3> keptColour = colourAt(*kept.image, 1, 1);
        const std::array<float, 3> plainColour = colourAt(*plain.image, 1, 1);
        // With no profile to keep, the flag must change nothing, so the plain decode is the
        // yardstick.
        const std::array<float, 3> expected = c.kept ? coded : plainColour;
        for (size_t channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(keptColour[channel], expected[channel], 0.005f) << "channel " << channel;
            if (c.kept) {
                EXPECT_NEAR(plainColour[channel], converted[channel], 0.005f) << "channel " << channel;
            }
        }
    }
}

}  // namespace
}  // namespace ovelmere::platform

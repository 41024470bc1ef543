/*
 * Checks the geometry and filtering of float images on inputs small enough to work out by hand,
 * and compares banded work with whole-image results. The geometry tests number the pixels in the
 * red channel and read the order back, so a wrong mapping shows as a wrong sequence. The blur is
 * held to OpenCV's within a tolerance, while the banded area reduction must equal the whole-image
 * one bit for bit.
 */
#include "EditingCore/Image/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "EditingCore/Image/Blur.h"
#include "EditingCore/Image/PixelFilters.h"

using namespace ovelmere::editing;

namespace {

// 3 x 2 image whose red channel numbers the pixels 0..5 row by row.
FloatImage numbered()
{
    FloatImage image(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.set(x, y, {static_cast<float>(y * 3 + x), 0, 0, 1});
    return image;
}

// Reads the reds row by row. The cast truncates, so 3.999 would read as 3: resampled values must
// not fall even slightly short of the whole number.
std::vector<int> reds(const FloatImage& image)
{
    std::vector<int> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.push_back(static_cast<int>(image.at(x, y).r));
    return out;
}

}  // namespace

TEST(Oriented, TurnsAndMirrorsByExifCode)
{
    // `width` catches a missing exchange of the sides, since codes 5 to 8 turn 3 x 2 into 2 x 3.
    // With code 5, output (1, 0) reads source (0, 1), which is pixel 3.
    struct Case { int code; int width; std::vector<int> pixels; };
    const Case cases[] = {
        {1, 3, {0, 1, 2, 3, 4, 5}},
        {2, 3, {2, 1, 0, 5, 4, 3}},
        {3, 3, {5, 4, 3, 2, 1, 0}},
        {4, 3, {3, 4, 5, 0, 1, 2}},
        {5, 2, {0, 3, 1, 4, 2, 5}},
        {6, 2, {3, 0, 4, 1, 5, 2}},  // a quarter turn clockwise
        {7, 2, {5, 2, 4, 1, 3, 0}},
        {8, 2, {2, 5, 1, 4, 0, 3}},  // a quarter turn counter-clockwise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FloatImage out = oriented(numbered(), c.code);
        EXPECT_EQ(out.width(), c.width);
        EXPECT_EQ(reds(out), c.pixels);
    }
}

TEST(Cropped, IntersectsWithTheImage)
{
    EXPECT_EQ(reds(cropped(numbered(), {1, 1, 5, 5})), (std::vector<int>{4, 5}));
    // Starts one column past the last, so the overlap has no width.
    EXPECT_TRUE(cropped(numbered(), {3, 0, 2, 2}).empty());
}

TEST(RotatedAboutCentre, QuarterTurnMatchesCounterClockwiseOrientation)
{
    FloatImage square(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            square.set(x, y, {static_cast<float>(y * 4 + x), 0, 0, 1});
    const FloatImage turned = rotatedAboutCentre(square, std::numbers::pi / 2, 4, 4);
    // With equal even sides, pixel centres land on pixel centres and bilinear sampling blends
    // nothing, so the numbers stay whole. Both results begin with 3, the top right pixel.
    EXPECT_EQ(reds(turned), reds(oriented(square, 8)));
}

TEST(Resized, AreaReductionAveragesBlocks)
{
    FloatImage image(4, 2, {0, 0, 0, 1});
    // One lit pixel in a 2 x 2 block averages to 1 / 4 = 0.25, and the other block stays 0.
    image.set(0, 0, {1, 0, 0, 1});
    const FloatImage half = resized(image, 2, 1, ResampleFilter::area);
    EXPECT_FLOAT_EQ(half.at(0, 0).r, 0.25F);
    EXPECT_FLOAT_EQ(half.at(1, 0).r, 0.0F);
}

TEST(GaussianBlur, KeepsFlatImagesAndRepeatsEdges)
{
    FloatImage flat(9, 9, {0.3F, 0.6F, 0.9F, 1});
    const FloatImage blurred = gaussianBlur(flat, 2.5);
    // A corner keeps its value only if pixels beyond the border repeat the edge; a black border
    // would darken it.
    EXPECT_NEAR(blurred.at(0, 0).r, 0.3F, 1e-6);
    EXPECT_NEAR(blurred.at(8, 4).b, 0.9F, 1e-6);

    FloatImage step(10, 1, {0, 0, 0, 1});
    for (int x = 5; x < 10; ++x)
        step.set(x, 0, {1, 1, 1, 1});
    const FloatImage sharpened = unsharpMask(step, 1.0, 1.0);
    // Sharpening overshoots on both sides of the step, and the values outside 0..1 must survive
    // unclamped. Pixel 0, five away from the first bright one, must be out of the blur's reach.
    EXPECT_LT(sharpened.at(4, 0).r, 0.0F);
    EXPECT_GT(sharpened.at(5, 0).r, 1.0F);
    EXPECT_FLOAT_EQ(sharpened.at(0, 0).r, 0.0F);
}

TEST(LuminosityBlend, TakesBackgroundColourAndInputLuminosity)
{
    FloatImage input(1, 1, {0.5F, 0.5F, 0.5F, 1});
    FloatImage background(1, 1, {0.4F, 0.2F, 0.1F, 1});
    const Rgba out = luminosityBlend(input, background).at(0, 0);
    // The background's luminosity is 0.12 + 0.118 + 0.011 = 0.249, so each channel rises by 0.251
    // to about 0.651, 0.451 and 0.351. Nothing leaves 0..1, and red minus green stays 0.2.
    EXPECT_NEAR(0.3F * out.r + 0.59F * out.g + 0.11F * out.b, 0.5F, 1e-6);
    EXPECT_NEAR(out.r - out.g, 0.2F, 1e-6);  // hue offsets kept
}

TEST(GaussianBlur, BandsOnAllCoresMatchOneWholeImageBlur)
{
    FloatImage image(300, 257);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.set(x, y, {static_cast<float>((x * 7 + y * 13) % 31) / 31.0F, static_cast<float>(y % 5), 0.5F, 1});
    const FloatImage banded = gaussianBlur(image, 3.0);
    cv::Mat whole;
    // A kernel of 19 is a radius of 9, three times the sigma; gaussianBlur must cut its kernel at
    // the same radius to agree.
    cv::GaussianBlur(image.mat(), whole, cv::Size(19, 19), 3.0, 3.0, cv::BORDER_REPLICATE);
    double worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(static_cast<double>(banded.pixel(x, y)[c]) - whole.at<cv::Vec4f>(y, x)[c]));
    EXPECT_LT(worst, 1e-6);

    // cv::Mat takes rows before columns, the reverse of FloatImage, so 257 x 300 here is the same
    // shape as the 300 x 257 image. The plane holds its red channel and is compared with channel
    // 0, once inside and once at a corner.
    cv::Mat plane(257, 300, CV_32F);
    for (int y = 0; y < plane.rows; ++y)
        for (int x = 0; x < plane.cols; ++x)
            plane.at<float>(y, x) = image.at(x, y).r;
    gaussianBlurPlane(plane, 3.0);
    EXPECT_NEAR(plane.at<float>(128, 150), whole.at<cv::Vec4f>(128, 150)[0], 1e-6);
    EXPECT_NEAR(plane.at<float>(0, 0), whole.at<cv::Vec4f>(0, 0)[0], 1e-6);
}

// Reduced a few rows at a time, each band with the source rows below the ones it says it reads
// made NaN, the area reduction gives exactly what resized gives for the whole image.
TEST(AreaReduction, BandsMatchTheWholeImageReductionExactly)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height, band;
    };
    // The band heights include a single row and ones that do not divide the output: 272 rows by 7
    // leave a last band of 6. The last case halves the width exactly and reduces the height by a
    // fraction, which still takes the table path.
    for (const Case c : {Case{600, 400, 409, 272, 7}, Case{397, 601, 271, 410, 16}, Case{500, 333, 341, 227, 1},
                         Case{9, 7, 8, 3, 2}, Case{300, 200, 150, 137, 50}}) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height);
        FloatImage source = FloatImage::uninitialized(c.sourceWidth, c.sourceHeight);
        uint32_t state = 12345;
        for (size_t i = 0; i < source.pixelCount() * 4; ++i) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 give a value in [0, 1) that a float holds exactly, and the
            // fixed starting state repeats the same image on every run.
            source.data()[i] = static_cast<float>(state >> 8) / 16777216.0F;
        }
        const FloatImage whole = resized(source, c.width, c.height, ResampleFilter::area);
        const AreaReduction reduction(c.sourceWidth, c.sourceHeight, c.width, c.height);
        ASSERT_TRUE(reduction.applies());
        // The full output must need every source row, no more and no fewer.
        EXPECT_EQ(reduction.sourceRowsFor(c.height), c.sourceHeight);
        FloatImage banded = FloatImage::uninitialized(c.width, c.height);
        for (int begin = 0; begin < c.height; begin += c.band) {
            const int end = std::min(begin + c.band, c.height);
            // Begins from the full source for each band, because rows blanked for one band are
            // read by a later one. A NaN that is read stays in the sum, so a sourceRowsFor that is
            // too small fails the comparison below.
            FloatImage partial = source;
            for (int y = reduction.sourceRowsFor(end); y < c.sourceHeight; ++y)
                std::fill_n(partial.row(y), partial.rowFloats(), std::nanf(""));
            reduction.reduceRows(partial, banded, begin, end);
        }
        // Compares bits, not values within a tolerance, so even a different order of additions
        // could fail it.
        EXPECT_EQ(std::memcmp(banded.data(), whole.data(), whole.pixelCount() * 4 * sizeof(float)), 0);
    }
    EXPECT_FALSE(AreaReduction(4, 2, 2, 1).applies());   // whole factors: another path
    EXPECT_FALSE(AreaReduction(4, 2, 8, 4).applies());   // an enlargement
    EXPECT_FALSE(AreaReduction(4, 2, 4, 2).applies());   // the same size
}

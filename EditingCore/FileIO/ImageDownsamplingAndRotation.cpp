/*
 * Shrinks and rotates images on a worker pool, handing each result back through a future. The size
 * functions are plain arithmetic that can be called without an image, and the pool tasks use them
 * to choose their output size. Each task holds a shared pointer to its source, which stays alive
 * until the task is done; when nothing needs changing, the result is that same image rather than a
 * copy.
 */
#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "EditingCore/Image/Resample.h"

namespace ovelmere::editing::NegativeImageLoader {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Exact quarter turns counter-clockwise on screen (rows run downwards).
SharedImage quarterTurned(const FloatImage& image, int degrees)
{
    const int w = image.width();
    const int h = image.height();
    const bool sideways = degrees == 90 || degrees == 270;
    // A quarter turn swaps the sides: a 4 by 3 image becomes 3 by 4.
    auto out = std::make_shared<FloatImage>(sideways ? h : w, sideways ? w : h);
    for (int y = 0; y < out->height(); ++y) {
        for (int x = 0; x < out->width(); ++x) {
            // Works backwards, finding the source pixel for each output pixel, so the output has
            // no gaps. With w = 4, h = 3 and 90 degrees, output (0, 0) reads source (3, 0), the
            // top right corner, and output (2, 3) reads (0, 2).
            int sx = x, sy = y;
            if (degrees == 90)
                sx = w - 1 - y, sy = x;
            else if (degrees == 180)
                sx = w - 1 - x, sy = h - 1 - y;
            else if (degrees == 270)
                sx = y, sy = h - 1 - x;
            std::copy_n(image.pixel(sx, sy), FloatImage::kChannels, out->pixel(x, y));
        }
    }
    return out;
}

SharedImage rotatedNow(const SharedImage& image, int degrees)
{
    if (!image || image->empty())
        return nullptr;
    const int n = normalizedDegrees(degrees);
    if (n == 0)
        return image;
    // Multiples of 90 copy pixels unchanged; other angles are resampled on a canvas of the
    // source's size.
    if (n % 90 == 0)
        return quarterTurned(*image, n);
    return std::make_shared<FloatImage>(rotatedAboutCentre(*image, n * kDegree, image->width(), image->height()));
}

}  // namespace

// The % operator keeps the sign of its left side, so negative angles need one more turn: -90 stays
// -90 and becomes 270, while 450 gives 90.
int normalizedDegrees(int degrees)
{
    const int remainder = degrees % 360;
    return remainder < 0 ? remainder + 360 : remainder;
}

// Fits the longer side to maxPixelSize and keeps the proportions, but never scales up. Fractions
// are cut off: 4096 by 3001 at 1024 has scale 0.25 and gives 1024 by 750.
PixelSize downsampledSize(PixelSize size, int maxPixelSize)
{
    const int longEdge = std::max(size.width, size.height);
    if (maxPixelSize >= longEdge)
        return size;
    const double scale = static_cast<double>(maxPixelSize) / longEdge;
    int width = static_cast<int>(scale * size.width);
    int height = static_cast<int>(scale * size.height);
    // Keeps very narrow images usable, at the cost of their proportions: 4096 by 20 at 1024 would
    // be 5 high and becomes 8.
    if (width <= 8)
        width = 8;
    if (height <= 8)
        height = 8;
    return {width, height};
}

// Gives the smallest canvas that holds the whole image after the turn and the tilt. For 4000 by
// 3000 with no turn and 10 degrees of straightening, the width is 0.1736 × 3000 + 0.9848 × 4000,
// about 4460, and the height about 3649.
PixelSize straightenedCanvasSize(PixelSize size, int degrees, double straightenDegrees)
{
    const double s = std::clamp(straightenDegrees, -45.0, 45.0) * kDegree;
    const int n = normalizedDegrees(degrees);
    const bool quarter = n == 90 || n == 270;
    // a is the height and b the width after the quarter turn.
    const double a = quarter ? size.width : size.height;
    const double b = quarter ? size.height : size.width;
    const double sine = std::fabs(std::sin(s));
    const double cosine = std::fabs(std::cos(s));
    const int width = static_cast<int>(std::round(sine * a + cosine * b));
    const int height = static_cast<int>(std::round(cosine * a + sine * b));
    return {std::max(width, 1), std::max(height, 1)};
}

std::future<SharedImage> downsampled(SharedImage image, int maxPixelSize)
{
    return runOnPool(false, [image = std::move(image), maxPixelSize]() -> SharedImage {
        if (!image || image->empty())
            return nullptr;
        const PixelSize target = downsampledSize({image->width(), image->height()}, maxPixelSize);
        if (target == PixelSize{image->width(), image->height()})
            return image;
        return std::make_shared<FloatImage>(resized(*image, target.width, target.height, ResampleFilter::area));
    });
}

std::future<std::pair<SharedImage, SharedImage>> downsampledPair(SharedImage image, int smallerEdge, int largerEdge)
{
    return downsampledPair(std::move(image), smallerEdge, largerEdge, nullptr);
}

std::future<std::pair<SharedImage, SharedImage>> downsampledPair(SharedImage image, int smallerEdge, int largerEdge, SharedImage madeLarger)
{
    return runOnPool(false, [image = std::move(image), smallerEdge, largerEdge,
                             madeLarger = std::move(madeLarger)]() -> std::pair<SharedImage, SharedImage> {
        if (!image || image->empty())
            return {};
        const PixelSize full{image->width(), image->height()};
        const auto reduce = [](const SharedImage& from, PixelSize to) -> SharedImage {
            if (to == PixelSize{from->width(), from->height()})
                return from;
            return std::make_shared<FloatImage>(resized(*from, to.width, to.height, ResampleFilter::area));
        };
        // The smaller image is made from the larger one, which means fewer pixels to read, but its
        // size is worked out from the full image so that rounding does not add up. A given
        // madeLarger is used as it is, without regard to largerEdge.
        const SharedImage larger = madeLarger ? madeLarger : reduce(image, downsampledSize(full, largerEdge));
        return {reduce(larger, downsampledSize(full, smallerEdge)), larger};
    });
}

std::future<SharedImage> rotated(SharedImage image, int degrees)
{
    return runOnPool(false, [image = std::move(image), degrees] { return rotatedNow(image, degrees); });
}

std::future<SharedImage> rotated(SharedImage image, int degrees, double straightenDegrees)
{
    return runOnPool(false, [image = std::move(image), degrees, straightenDegrees]() -> SharedImage {
        // NaN passes through clamp unchanged, and converting it to an integer canvas size would be
        // undefined.
        if (std::isnan(straightenDegrees) || !image || image->empty())
            return nullptr;
        const double s = std::clamp(straightenDegrees, -45.0, 45.0);
        // Without straightening, quarter turns stay exact copies instead of being resampled.
        if (s == 0)
            return rotatedNow(image, degrees);
        const PixelSize canvas = straightenedCanvasSize({image->width(), image->height()}, degrees, s);
        const int n = normalizedDegrees(degrees);
        // Turn and tilt are applied as one angle, so the pixels are interpolated once and lose
        // less sharpness.
        return std::make_shared<FloatImage>(rotatedAboutCentre(*image, (s + n) * kDegree, canvas.width, canvas.height));
    });
}

}  // namespace ovelmere::editing::NegativeImageLoader

#include "EditingCore/Image/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere::editing {
namespace {

int interpolation(ResampleFilter filter)
{
    switch (filter) {
    case ResampleFilter::nearest:
        return cv::INTER_NEAREST;
    case ResampleFilter::linear:
        return cv::INTER_LINEAR;
    case ResampleFilter::area:
        return cv::INTER_AREA;
    case ResampleFilter::cubic:
        return cv::INTER_CUBIC;
    case ResampleFilter::lanczos:
        return cv::INTER_LANCZOS4;
    }
    return cv::INTER_LINEAR;
}

}  // namespace

FloatImage cropped(const FloatImage& image, PixelRect rect)
{
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.right(), image.width());
    const int y1 = std::min(rect.bottom(), image.height());
    if (x1 <= x0 || y1 <= y0)
        return {};
    FloatImage out = FloatImage::uninitialized(x1 - x0, y1 - y0);
    parallelRows(out.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            std::memcpy(out.row(y), image.pixel(x0, y0 + y), out.rowFloats() * sizeof(float));
    });
    return out;
}

FloatImage oriented(const FloatImage& image, int exifOrientation)
{
    const int w = image.width();
    const int h = image.height();
    const bool swaps = exifOrientation >= 5 && exifOrientation <= 8;
    if (exifOrientation < 2 || exifOrientation > 8)
        return image;
    FloatImage out = FloatImage::uninitialized(swaps ? h : w, swaps ? w : h);
    // For each output pixel (x, y) the source pixel it shows.
    auto source = [&](int x, int y) -> std::pair<int, int> {
        switch (exifOrientation) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {y, h - 1 - x};
        case 7: return {w - 1 - y, h - 1 - x};
        default: return {w - 1 - y, x};  // 8
        }
    };
    parallelRows(out.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* o = out.row(y);
            for (int x = 0; x < out.width(); ++x, o += 4) {
                const auto [sx, sy] = source(x, y);
                std::memcpy(o, image.pixel(sx, sy), 4 * sizeof(float));
            }
        }
    });
    return out;
}

FloatImage resized(const FloatImage& image, int width, int height, ResampleFilter filter)
{
    if (width < 1 || height < 1 || image.empty())
        return {};
    if (width == image.width() && height == image.height())
        return image;
    FloatImage out = FloatImage::uninitialized(width, height);
    cv::Mat target = out.mat();
    cv::resize(image.mat(), target, cv::Size(width, height), 0, 0, interpolation(filter));
    return out;
}

FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight)
{
    return rotatedAboutCentre(image, radians, outWidth, outHeight, outWidth / 2.0, outHeight / 2.0);
}

FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight, double cxOut, double cyOut)
{
    if (outWidth < 1 || outHeight < 1 || image.empty())
        return {};
    // Rows run downwards, so an on-screen counter-clockwise turn is a clockwise one in
    // row/column coordinates: output (u, v) samples the source at R(-a)-mapped offsets.
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double cxIn = image.width() / 2.0;
    const double cyIn = image.height() / 2.0;
    // Inverse map from output pixel to source pixel (cv::warpAffine with WARP_INVERSE_MAP).
    cv::Matx23d inverse(c, -s, 0, s, c, 0);
    inverse(0, 2) = cxIn - (c * cxOut - s * cyOut) - 0.5 + 0.5 * (c - s);
    inverse(1, 2) = cyIn - (s * cxOut + c * cyOut) - 0.5 + 0.5 * (s + c);
    FloatImage out = FloatImage::uninitialized(outWidth, outHeight);
    cv::Mat target = out.mat();
    cv::warpAffine(image.mat(), target, inverse, cv::Size(outWidth, outHeight), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    return out;
}

}  // namespace ovelmere::editing

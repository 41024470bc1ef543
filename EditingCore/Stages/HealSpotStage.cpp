#include "EditingCore/Stages/HealSpotStage.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ovelmere::editing {
namespace {

constexpr double kSourceDistance = 3.6;  // radii toward the image centre
constexpr double kGainTolerance = 0.005;
constexpr float kMinimumFillWeight = 1e-3F;

double clampCentre(double value, double margin, double extent)
{
    if (margin > extent - margin)
        return extent / 2;
    return std::clamp(value, margin, extent - margin);
}

// Bilinear sample at index coordinates (pixel centres at integers), clamped to the image.
void sampleClamped(const FloatImage& image, double u, double v, float* out)
{
    u = std::clamp(u, 0.0, image.width() - 1.0);
    v = std::clamp(v, 0.0, image.height() - 1.0);
    const int x0 = std::min(static_cast<int>(u), image.width() - 1);
    const int y0 = std::min(static_cast<int>(v), image.height() - 1);
    const int x1 = std::min(x0 + 1, image.width() - 1);
    const int y1 = std::min(y0 + 1, image.height() - 1);
    const auto fx = static_cast<float>(u - x0);
    const auto fy = static_cast<float>(v - y0);
    const float* a = image.pixel(x0, y0);
    const float* b = image.pixel(x1, y0);
    const float* c = image.pixel(x0, y1);
    const float* d = image.pixel(x1, y1);
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] + fx * (b[k] - a[k]);
        const float bottom = c[k] + fx * (d[k] - c[k]);
        out[k] = top + fy * (bottom - top);
    }
}

// The feathered disc: 1 inside the radius, falling linearly to 0 at the feather radius.
float discMask(double x, double y, const HealSpotGeometry& g)
{
    const double d = std::hypot(x - g.centreX, y - g.centreY);
    if (d <= g.radius)
        return 1;
    if (d >= g.featherRadius)
        return 0;
    return static_cast<float>(1 - (d - g.radius) / (g.featherRadius - g.radius));
}

// Heals one spot in place. Everything is computed on a window around the spot that holds the
// feathered disc plus three blur radii (so every blur reads real values); the window may reach
// past the image, where the image and the patch repeat their edge pixels and the masks are
// evaluated as they are. Only image pixels inside the feathered disc are written.
void healOne(FloatImage& current, const HealSpot& spot)
{
    const HealSpotGeometry g = healSpotGeometry(spot, current.width(), current.height());
    // The window never grows past the image by more than the blur reach, nor past twice the image's
    // size in all: a huge spot costs at most a few image-sized buffers.
    const double reach = g.featherRadius + 3 * g.blurRadius + 2;
    const double margin = std::min(3 * g.blurRadius + 2, static_cast<double>(std::max(current.width(), current.height())) / 2);
    const int x0 = static_cast<int>(std::floor(std::max(g.centreX - reach, -margin)));
    const int y0 = static_cast<int>(std::floor(std::max(g.centreY - reach, -margin)));
    const int w = static_cast<int>(std::ceil(std::min(g.centreX + reach, current.width() + margin))) - x0;
    const int h = static_cast<int>(std::ceil(std::min(g.centreY + reach, current.height() + margin))) - y0;
    if (w <= 0 || h <= 0)
        return;
    const double offsetX = g.sourceX - g.centreX;
    const double offsetY = g.sourceY - g.centreY;
    const std::array<float, 3> gains{static_cast<float>(spot.gainR), static_cast<float>(spot.gainG), static_cast<float>(spot.gainB)};

    cv::Mat patch(h, w, CV_32FC4);
    cv::Mat hole(h, w, CV_32FC4);
    cv::Mat inverse(h, w, CV_32F);
    for (int y = 0; y < h; ++y) {
        auto* p = patch.ptr<float>(y);
        auto* o = hole.ptr<float>(y);
        auto* inv = inverse.ptr<float>(y);
        for (int x = 0; x < w; ++x, p += 4, o += 4) {
            const int ix = x0 + x;
            const int iy = y0 + y;
            sampleClamped(current, ix + offsetX, iy + offsetY, p);
            if (g.appliesGains)
                for (int k = 0; k < 3; ++k)
                    p[k] *= gains[static_cast<std::size_t>(k)];
            inv[x] = 1 - discMask(ix + 0.5, iy + 0.5, g);
            float c[4];
            sampleClamped(current, ix, iy, c);
            for (int k = 0; k < 3; ++k)
                o[k] = inv[x] * c[k];
            o[3] = c[3];
        }
    }
    const int size = 2 * static_cast<int>(std::ceil(3 * g.blurRadius)) + 1;
    cv::Mat blurredHole, blurredInverse, blurredPatch;
    cv::GaussianBlur(hole, blurredHole, cv::Size(size, size), g.blurRadius, g.blurRadius, cv::BORDER_REPLICATE);
    cv::GaussianBlur(inverse, blurredInverse, cv::Size(size, size), g.blurRadius, g.blurRadius, cv::BORDER_REPLICATE);
    cv::GaussianBlur(patch, blurredPatch, cv::Size(size, size), g.blurRadius, g.blurRadius, cv::BORDER_REPLICATE);

    const int left = std::max(0, static_cast<int>(std::floor(g.centreX - g.featherRadius)));
    const int top = std::max(0, static_cast<int>(std::floor(g.centreY - g.featherRadius)));
    const int right = std::min(current.width(), static_cast<int>(std::ceil(g.centreX + g.featherRadius)));
    const int bottom = std::min(current.height(), static_cast<int>(std::ceil(g.centreY + g.featherRadius)));
    for (int iy = top; iy < bottom; ++iy)
        for (int ix = left; ix < right; ++ix) {
            const float m = discMask(ix + 0.5, iy + 0.5, g);
            if (m <= 0)
                continue;
            const int x = ix - x0;
            const int y = iy - y0;
            const float* p = patch.ptr<float>(y) + 4 * x;
            const float* bh = blurredHole.ptr<float>(y) + 4 * x;
            const float* bp = blurredPatch.ptr<float>(y) + 4 * x;
            // The fill: the average of the surroundings with the spot itself left out. A spot so
            // large that no surroundings reach this pixel keeps the donor's own tone.
            const float weight = blurredInverse.ptr<float>(y)[x];
            const bool hasFill = weight >= kMinimumFillWeight;
            float* c = current.pixel(ix, iy);
            for (int k = 0; k < 3; ++k) {
                const float healed = hasFill ? p[k] + (bh[k] / weight - bp[k]) : p[k];
                c[k] += m * (healed - c[k]);
            }
            c[3] += m * (p[3] - c[3]);
        }
}

}  // namespace

HealSpotGeometry healSpotGeometry(const HealSpot& spot, int width, int height)
{
    const double w = width;
    const double h = height;
    HealSpotGeometry g;
    g.radius = std::max(w * spot.radius, 1.5);
    g.featherRadius = 1.5 * g.radius;
    g.blurRadius = std::max(1.1 * g.radius, 1.5);
    g.centreX = w * spot.x;
    g.centreY = h * spot.y;
    if (spot.sourceDX != 0 || spot.sourceDY != 0) {
        g.sourceX = g.centreX + w * spot.sourceDX;
        g.sourceY = g.centreY + w * spot.sourceDY;
    } else {
        const double step = kSourceDistance * g.radius;
        g.sourceX = g.centreX < w / 2 ? g.centreX + step : g.centreX - step;
        // The bottom-up rule "below the middle moves up" in top-down rows: a centre exactly on the
        // middle row moves down.
        g.sourceY = g.centreY > h / 2 ? g.centreY - step : g.centreY + step;
    }
    g.sourceX = clampCentre(g.sourceX, g.featherRadius, w);
    g.sourceY = clampCentre(g.sourceY, g.featherRadius, h);
    g.appliesGains = std::abs(spot.gainR - 1) > kGainTolerance || std::abs(spot.gainG - 1) > kGainTolerance ||
                     std::abs(spot.gainB - 1) > kGainTolerance;
    return g;
}

FloatImage healSpots(FloatImage input, const std::vector<HealSpot>& spots)
{
    if (input.empty())
        return input;
    for (const HealSpot& spot : spots)
        healOne(input, spot);
    return input;
}

}  // namespace ovelmere::editing

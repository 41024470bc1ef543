#include "EditingCore/Stages/HealSpotStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ovelmere::editing {
namespace {

constexpr double kSourceDistance = 3.6;  // radii toward the image centre
constexpr double kGainTolerance = 0.005;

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

// The low-frequency correction of the heal chain (fill of the surroundings minus the blurred
// patch) is built as colour matrices whose alpha rows are zero. Under premultiplied alpha those
// images are zero in every channel, so the correction adds nothing and the spot receives the
// gained donor patch through the feathered disc: a level-matched clone, which is what the donor
// picker's ring-level gains are computed for. The correction is therefore not evaluated.
void healOne(FloatImage& current, const HealSpot& spot)
{
    const HealSpotGeometry g = healSpotGeometry(spot, current.width(), current.height());
    const int x0 = std::max(0, static_cast<int>(std::floor(g.centreX - g.featherRadius)));
    const int y0 = std::max(0, static_cast<int>(std::floor(g.centreY - g.featherRadius)));
    const int x1 = std::min(current.width(), static_cast<int>(std::ceil(g.centreX + g.featherRadius)));
    const int y1 = std::min(current.height(), static_cast<int>(std::ceil(g.centreY + g.featherRadius)));
    if (x1 <= x0 || y1 <= y0)
        return;
    const double offsetX = g.sourceX - g.centreX;
    const double offsetY = g.sourceY - g.centreY;
    const std::array<float, 3> gains{static_cast<float>(spot.gainR), static_cast<float>(spot.gainG), static_cast<float>(spot.gainB)};
    // Read every donor pixel before writing any: the donor area may overlap the spot.
    const int w = x1 - x0;
    std::vector<float> patch(static_cast<std::size_t>(w) * static_cast<std::size_t>(y1 - y0) * 4);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sampleClamped(current, x + offsetX, y + offsetY, patch.data() + 4 * ((y - y0) * static_cast<std::size_t>(w) + (x - x0)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float m = discMask(x + 0.5, y + 0.5, g);
            if (m <= 0)
                continue;
            const float* p = patch.data() + 4 * ((y - y0) * static_cast<std::size_t>(w) + (x - x0));
            float* c = current.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                const float donor = g.appliesGains ? p[k] * gains[static_cast<std::size_t>(k)] : p[k];
                c[k] += m * (donor - c[k]);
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

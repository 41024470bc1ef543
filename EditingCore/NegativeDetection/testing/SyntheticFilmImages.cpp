#include "EditingCore/NegativeDetection/testing/SyntheticFilmImages.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::testing {

namespace {

using Linear = std::array<double, 3>;

// A fixed pseudo-random texture in −1..1, the same on every run.
double texture(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffff) / 32767.5 - 1.0;
}

// Linear light of the scene at (x, y).
Linear sceneAt(int x, int y, int width, int height)
{
    const double u = (x + 0.5) / width, v = (y + 0.5) / height;
    const double grain = 1.0 + 0.08 * texture(x, y);
    Linear c;
    if (v < 0.4) {  // sky, brighter towards the horizon
        const double t = v / 0.4;
        c = {0.18 + 0.25 * t, 0.35 + 0.25 * t, 0.75};
    } else if (v < 0.75) {  // foliage with light and shade
        const double shade = 0.6 + 0.4 * std::sin(u * 18.0) * std::sin(v * 11.0);
        c = {0.05 * shade + 0.02, 0.22 * shade + 0.05, 0.04 * shade + 0.02};
    } else {  // warm ground
        c = {0.35, 0.22, 0.12};
    }
    // Coloured things of every hue scattered over the scene: clothes, flowers, signs.
    const Linear palette[] = {{0.55, 0.08, 0.06}, {0.06, 0.12, 0.5}, {0.6, 0.45, 0.04}, {0.4, 0.05, 0.35}, {0.05, 0.35, 0.3}};
    for (int i = 0; i < 14; ++i) {
        const double cx = 0.08 + 0.84 * std::fmod(i * 0.618034, 1.0), cy = 0.3 + 0.6 * std::fmod(i * 0.414214 + 0.2, 1.0);
        const double dx = u - cx, dy = v - cy;
        if (dx * dx / 0.004 + dy * dy / 0.012 < 1.0)
            c = palette[i % 5];
    }
    for (double& channel : c)
        channel = std::clamp(channel * grain, 0.002, 1.0);
    return c;
}

TestImage fromLinear(int width, int height, auto&& linearAt)
{
    TestImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Linear c = linearAt(x, y);
            uint8_t* p = image.pixels.data() + 3 * (static_cast<size_t>(y) * width + x);
            for (int i = 0; i < 3; ++i)
                p[i] = editing::srgbEncode8(static_cast<float>(c[i]));
        }
    return image;
}

bool inRebate(int x, int y, int width, int height, int rebatePx)
{
    return x < rebatePx || y < rebatePx || x >= width - rebatePx || y >= height - rebatePx;
}

// Edge printing along the long sides of the film: frame numbers and maker's marks, dark
// against the clear base, in short blocks.
bool inEdgeMarking(int x, int y, int height, int rebatePx)
{
    const bool nearLongEdge = y >= rebatePx / 4 && y < rebatePx / 2;
    const bool farLongEdge = y >= height - rebatePx / 2 && y < height - rebatePx / 4;
    return (nearLongEdge || farLongEdge) && (x / 6) % 7 < 2;
}

// Film transmittance of a scene value: dense where the scene is bright.
double transmittance(double scene)
{
    return std::pow(10.0, -1.6 * std::pow(scene, 0.45));
}

}  // namespace

TestImage positiveScene(int width, int height)
{
    return fromLinear(width, height, [&](int x, int y) { return sceneAt(x, y, width, height); });
}

TestImage colorNegativeScan(int width, int height, int rebatePx)
{
    const Linear mask{0.85, 0.42, 0.2};  // clear orange base, as the scanner sees it
    return fromLinear(width, height, [&](int x, int y) {
        if (inRebate(x, y, width, height, rebatePx)) {
            const double k = (inEdgeMarking(x, y, height, rebatePx) ? 0.15 : 1.0) * (1 + 0.01 * texture(x, y));
            return Linear{mask[0] * k, mask[1] * k, mask[2] * k};
        }
        const Linear scene = sceneAt(x, y, width, height);
        Linear c;
        for (int i = 0; i < 3; ++i)
            c[i] = mask[i] * transmittance(scene[i]);
        return c;
    });
}

TestImage blackAndWhiteNegativeScan(int width, int height, int rebatePx)
{
    const double base = 0.8;  // clear grey base
    return fromLinear(width, height, [&](int x, int y) {
        if (inRebate(x, y, width, height, rebatePx)) {
            const double v = base * (inEdgeMarking(x, y, height, rebatePx) ? 0.15 : 1.0) * (1 + 0.01 * texture(x, y));
            return Linear{v, v, v};
        }
        const Linear scene = sceneAt(x, y, width, height);
        const double grey = 0.2126 * scene[0] + 0.7152 * scene[1] + 0.0722 * scene[2];
        const double v = base * transmittance(grey);
        return Linear{v, v, v};
    });
}

TestImage positiveWithBlackBorder(int width, int height, int borderPx)
{
    return fromLinear(width, height, [&](int x, int y) {
        if (inRebate(x, y, width, height, borderPx))
            return Linear{0.0, 0.0, 0.0};
        return sceneAt(x, y, width, height);
    });
}

}  // namespace ovelmere::testing

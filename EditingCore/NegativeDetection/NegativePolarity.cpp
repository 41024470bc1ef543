/*
 * Reads brightness patterns from a drawn bitmap: contrast between two bands of a face, the spread
 * of the central tones, bright plain edges along the four sides, and the mean of a horizontal
 * band. Pixels pass through luminanceAt, so the figures rest on linear light rather than sRGB
 * codes. Face boxes count y upwards from the bottom while bitmap rows run from the top, and
 * faceBand does the flip. measurePrintBorder walks inwards from each side, one borderLine at a
 * time.
 */
#include <algorithm>
#include <cmath>

#include "EditingCore/NegativeDetection/NegativeDetectionImaging.h"

namespace ovelmere::editing::NegativeDetectionImaging {

namespace rules = NegativePixelRules;

namespace {

int64_t truncated(double value)
{
    return static_cast<int64_t>(std::trunc(value));
}

double luminanceAt(const NegativeSignalBitmap& bitmap, int64_t x, int64_t y)
{
    const auto& linear = rules::linear16();
    const uint16_t* p = bitmap.pixel(x, y);
    return rules::luminance(linear[p[0]], linear[p[1]], linear[p[2]]);
}

// Mean luminance of columns [x0, x1) and rows [y0, y1); empty when the band holds no pixel.
std::optional<double> meanLuminance(const NegativeSignalBitmap& bitmap, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    double sum = 0;
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            sum += luminanceAt(bitmap, x, y);
    return sum / static_cast<double>((x1 - x0) * (y1 - y0));
}

// Face band: columns from x + a·w to x + b·w, rows from 1 − (y + top·h) to 1 − (y + bottom·h).
std::optional<double> faceBand(const NegativeSignalBitmap& bitmap, const platform::VisionRect& face, double a, double b,
    double top, double bottom)
{
    const int64_t W = bitmap.width, H = bitmap.height;
    // The + 1 below turns the column holding the far edge into an exclusive end. With x 0.5, width
    // 0.25, W = 100 and a to b of 0.15 to 0.85, the edges 53.75 and 71.25 give columns 53 to 71.
    const int64_t x0 = std::max<int64_t>(truncated((face.x + a * face.width) * W), 0);
    const int64_t x1 = std::min<int64_t>(truncated((face.x + b * face.width) * W) + 1, W);
    // top must be the larger fraction, since the flip from upward y to downward rows makes it the
    // smaller row. With y 0.5, height 0.25 and H = 110, the band 0.72 to 0.55 covers rows 35 to
    // 39.
    const int64_t y0 = std::max<int64_t>(truncated((1 - (face.y + top * face.height)) * H), 0);
    const int64_t y1 = std::min<int64_t>(truncated((1 - (face.y + bottom * face.height)) * H) + 1, H);
    return meanLuminance(bitmap, x0, x1, y0, y1);
}

}  // namespace

GreyPolarity greyPolarity(const NegativeSignalBitmap& bitmap, const std::vector<platform::VisionRect>& faceBoxes)
{
    GreyPolarity polarity;
    double contrastSum = 0;
    int measured = 0;
    for (const auto& face : faceBoxes) {
        // A face counts only when both bands hold pixels; otherwise it enters neither the sum nor
        // the divisor.
        const auto eyes = faceBand(bitmap, face, 0.15, 0.85, 0.72, 0.55);
        if (!eyes)
            continue;
        const auto lower = faceBand(bitmap, face, 0.25, 0.75, 0.45, 0.25);
        if (!lower)
            continue;
        // The 0.005 offsets keep the logarithm finite on black. The sign tells which band is
        // darker: eyes 0.045 against lower 0.095 gives log2(0.05 / 0.1) = -1.
        contrastSum += std::log2((*eyes + 0.005) / (*lower + 0.005));
        ++measured;
    }
    // Without a measured face the field keeps its initial value, and the division by zero is
    // avoided.
    if (measured > 0)
        polarity.faceEyeContrast = contrastSum / measured;

    const auto region = rules::regionInside(bitmap.width, bitmap.height, 0.1);
    std::vector<double> values;
    for (int64_t y = region.y0; y < region.y1; ++y)
        for (int64_t x = region.x0; x < region.x1; ++x)
            values.push_back(luminanceAt(bitmap, x, y));
    // These starting values make all three results below come out as 0 when the region holds no
    // pixels.
    double a1 = 0.002, a10 = 0.002, a50 = 0.002, p90 = 0, p99 = 0;
    if (!values.empty()) {
        // Each call reorders values but keeps the same set of numbers, so one vector serves all
        // five quantiles.
        a1 = rules::quantile(values, 0.01) + 0.002;
        a10 = rules::quantile(values, 0.1) + 0.002;
        a50 = rules::quantile(values, 0.5) + 0.002;
        p90 = rules::quantile(values, 0.9);
        p99 = rules::quantile(values, 0.99);
    }
    // Share of the 99th percentile that lies above the 90th: 0.8 and 0.6 give 0.25. The floor
    // covers a black picture.
    polarity.brightPeak = (p99 - p90) / std::max(p99, 0.001);
    polarity.darkSpread = std::log2(a10 / a1);
    // Where the median sits between the dark and bright ends on a log scale. With p1 = 0, p50 =
    // 0.03 and p99 = 0.51 it is 4 stops out of 8, so 0.5. The 0.05 floor keeps a flat picture from
    // dividing by zero.
    polarity.medianPosition = (std::log2(a50) - std::log2(a1)) / std::max(std::log2(p99 + 0.002) - std::log2(a1), 0.05);
    return polarity;
}

std::pair<double, double> borderLine(const NegativeSignalBitmap& bitmap, int64_t side, int64_t depth)
{
    const int64_t W = bitmap.width, H = bitmap.height;
    std::vector<double> values;
    // Sides are 0 top, 1 bottom, 2 left, 3 right. A tenth is left off both ends of the line so the
    // neighbouring sides' borders weigh less, and a depth outside the bitmap collects nothing and
    // yields {0, 0}.
    if (side == 0 || side == 1) {
        const int64_t row = side == 0 ? depth : H - 1 - depth;
        const int64_t from = W / 10, to = std::max(W / 10 + 1, W - W / 10);
        for (int64_t x = from; x < to && row >= 0 && row < H; ++x)
            values.push_back(luminanceAt(bitmap, std::min(x, W - 1), row));
    } else {
        const int64_t column = side == 2 ? depth : W - 1 - depth;
        const int64_t from = H / 10, to = std::max(H / 10 + 1, H - H / 10);
        for (int64_t y = from; y < to && column >= 0 && column < W; ++y)
            values.push_back(luminanceAt(bitmap, column, std::min(y, H - 1)));
    }
    if (values.empty())
        return {0, 0};
    std::vector<double> scratch = values;
    const double median = rules::quantile(scratch, 0.5);
    const double p90 = rules::quantile(scratch, 0.9);
    const double p10 = rules::quantile(scratch, 0.1);
    // Texture is the 10th to 90th percentile spread relative to the median: 0.84 and 0.76 around
    // 0.8 give 0.1.
    return {median, (p90 - p10) / std::max(median, 0.02)};
}

PrintBorder measurePrintBorder(const NegativeSignalBitmap& bitmap)
{
    PrintBorder border;
    const int64_t S = std::min(bitmap.width, bitmap.height);
    const int64_t greatestDepth = std::max<int64_t>(truncated(0.15 * static_cast<double>(S)), 1);
    const int64_t innerLimit = S / 2;
    for (int64_t side = 0; side < 4; ++side) {
        BorderSide result;
        const double outer = borderLine(bitmap, side, 0).first;
        int64_t depth = 0;
        double innermost = outer;
        double textureSum = 0;
        // A side whose outermost line is darker than 0.3 is not walked at all and keeps depth 0.
        if (outer >= 0.3) {
            while (depth < greatestDepth && depth < innerLimit) {
                const auto [median, texture] = borderLine(bitmap, side, depth);
                // Lines are compared with the outermost one, not with the previous one, so a slow
                // fade also ends the border. An outer median of 0.8 lets lines pass down to 0.68.
                if (!(median >= 0.85 * outer && texture <= 0.12))
                    break;
                textureSum += texture;
                innermost = median;
                ++depth;
            }
        }
        std::vector<double> inside;
        // Up to three lines just past the border stand for the picture. If the walk reached the
        // middle there are none, and falling back to innermost gives a sharpness of 1.
        for (int64_t d = depth; d < depth + 3; ++d)
            if (d < innerLimit)
                inside.push_back(borderLine(bitmap, side, d).first);
        std::sort(inside.begin(), inside.end());
        const double insideMedian = inside.empty() ? innermost : inside[inside.size() / 2];
        if (depth > 0) {
            result.widthFraction = static_cast<double>(depth) / static_cast<double>(std::max<int64_t>(S, 1));
            result.sharpness = innermost / std::max(insideMedian, 0.001);
            result.texture = textureSum / static_cast<double>(depth);
        }
        border.sides.push_back(result);
    }
    // Seeding from the first side is valid because the loop above has pushed four entries.
    border.minimumWidthFraction = border.sides.front().widthFraction;
    border.minimumSharpness = border.sides.front().sharpness;
    border.maximumTexture = border.sides.front().texture;
    for (const BorderSide& s : border.sides) {
        // The 0.06 limit applies to the mean texture and is stricter than the 0.12 allowed for a
        // single line during the walk.
        if (s.widthFraction >= 0.025 && s.sharpness >= 1.5 && s.texture <= 0.06)
            ++border.paperSides;
        border.minimumWidthFraction = std::min(border.minimumWidthFraction, s.widthFraction);
        border.minimumSharpness = std::min(border.minimumSharpness, s.sharpness);
        border.maximumTexture = std::max(border.maximumTexture, s.texture);
    }
    return border;
}

double bandLuminance(const NegativeSignalBitmap& bitmap, double from, double to)
{
    const int64_t W = bitmap.width, H = bitmap.height;
    const int64_t r0 = truncated(from * static_cast<double>(H));
    // At least one row is kept for a thin band: 0 to 0.1 of 8 rows truncates to 0 and 0, and
    // becomes row 0. A start at or past the bottom leaves no rows and returns 0.
    const int64_t r1 = std::min(H, std::max(truncated(to * static_cast<double>(H)), r0 + 1));
    const int64_t c0 = truncated(0.1 * static_cast<double>(W));
    const int64_t c1 = std::min(W, std::max(truncated(0.9 * static_cast<double>(W)), c0 + 1));
    return meanLuminance(bitmap, c0, c1, r0, r1).value_or(0.0);
}

}  // namespace ovelmere::editing::NegativeDetectionImaging

/*
 * Turns a scanned negative into a positive by lookup tables. inversionRanges() finds the dark and
 * bright ends of each channel and of luminance, and inversionTables() turns them into 8-bit output
 * codes. The same tables then serve invertedImage(), which inverts a reduced copy of the picture,
 * and renditions(), which inverts the analysis bitmap next to a plain copy. Both go through
 * invertPixel(), so the grey or colour choice stored in the tables holds for either.
 */
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "EditingCore/NegativeDetection/NegativeDetectionImaging.h"

namespace ovelmere::editing::NegativeDetectionImaging {

namespace rules = NegativePixelRules;

namespace {

constexpr int kInvertedMaxDimension = 800;

// Quantiles keep a few extreme pixels from setting the range. The top is at least 1.2 times the
// bottom, so a flat channel from 0.02 to 0.022 becomes 0.02 to 0.024 and its noise is stretched
// less.
InversionRange robustRange(std::vector<double>& values)
{
    if (values.empty())
        return {0.0001, 0.00012};
    const double low = std::max(rules::quantile(values, 0.005), 0.0001);
    const double high = std::max(rules::quantile(values, 0.995), 1.2 * low);
    return {low, high};
}

// Density of `value` below the range's top, normalised, lifted by a gamma of 0.6 and cut at a black point.
uint8_t invertedCode(double value, const InversionRange& range, double span)
{
    // With a range of 0.005 to 0.5 the span is 2, so a value of 0.05 has density 0.5 and yields
    // code 156. The top of the range gives 0, the bottom 255. The floor of 0.00001 avoids dividing
    // by zero for black.
    const double density = std::clamp(std::log10(range.high / std::max(value, 0.00001)) / span, 0.0, 1.0);
    const double x = (std::pow(density, 0.6) - 0.12) / 0.88;
    if (x <= 0)
        return 0;
    return static_cast<uint8_t>(std::round(std::min(x, 1.0) * 255));
}

double spanOf(const InversionRange& range)
{
    const double span = std::log10(range.high / std::max(range.low, 0.00001));
    // Keeps the divisor in invertedCode() above zero even for a range whose ends coincide.
    return span < 0.05 ? 0.05 : span;
}

std::array<uint8_t, 256> channelTable(const InversionRange& range)
{
    const double span = spanOf(range);
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = invertedCode(rules::linear8()[i], range, span);
    return table;
}

// Must use the same 4095 steps as the grey table in inversionTables(): luminance 0.18 goes to
// entry 737, which was computed for 737/4095.
size_t greyIndex(uint8_t r, uint8_t g, uint8_t b)
{
    const auto& t = rules::linear8();
    const double l = rules::luminance(t[r], t[g], t[b]);
    return static_cast<size_t>(std::clamp<long>(std::lround(l * 4095), 0, 4095));
}

void invertPixel(const InversionTables& tables, const uint8_t* in, uint8_t* out)
{
    if (tables.asGrey) {
        const uint8_t grey = tables.grey[greyIndex(in[0], in[1], in[2])];
        out[0] = out[1] = out[2] = grey;
    } else {
        out[0] = tables.red[in[0]];
        out[1] = tables.green[in[1]];
        out[2] = tables.blue[in[2]];
    }
}

}  // namespace

// Pixels outside the region do not influence the ranges. An empty region leaves the lists empty,
// and robustRange() then supplies its fixed fallback.
InversionRanges inversionRanges(const NegativeSignalBitmap& bitmap)
{
    const auto region = rules::regionInside(bitmap.width, bitmap.height, 0.1);
    const auto& linear = rules::linear16();
    std::vector<double> reds, greens, blues, lums;
    for (int64_t y = region.y0; y < region.y1; ++y)
        for (int64_t x = region.x0; x < region.x1; ++x) {
            const uint16_t* p = bitmap.pixel(x, y);
            const double r = linear[p[0]], g = linear[p[1]], b = linear[p[2]];
            reds.push_back(r);
            greens.push_back(g);
            blues.push_back(b);
            lums.push_back(rules::luminance(r, g, b));
        }
    return {robustRange(reds), robustRange(greens), robustRange(blues), robustRange(lums)};
}

// Each channel is stretched over its own range, which evens out a colour cast such as a film mask.
// All four tables are filled either way; asGrey only selects which are read.
InversionTables inversionTables(const InversionRanges& ranges, bool asGrey)
{
    InversionTables tables;
    tables.red = channelTable(ranges.red);
    tables.green = channelTable(ranges.green);
    tables.blue = channelTable(ranges.blue);
    const double span = spanOf(ranges.luminance);
    for (size_t i = 0; i < tables.grey.size(); ++i)
        tables.grey[i] = invertedCode(static_cast<double>(i) / 4095.0, ranges.luminance, span);
    tables.asGrey = asGrey;
    return tables;
}

std::optional<NegativeRgbImage> invertedImage(const platform::RgbImageView& image, const InversionTables& tables)
{
    if (image.empty() || (image.channels != 3 && image.channels != 4))
        return std::nullopt;
    // Never enlarges, except to reach 8 pixels a side: 4000 by 3000 becomes 800 by 600, while 8000
    // by 40 becomes 800 by 8 instead of 800 by 4.
    const double scale = std::min(static_cast<double>(kInvertedMaxDimension) / std::max(image.width, image.height), 1.0);
    const int width = std::max(static_cast<int>(std::trunc(scale * image.width)), 8);
    const int height = std::max(static_cast<int>(std::trunc(scale * image.height)), 8);

    // Drawn without alpha: colours over black, as an opaque context does.
    cv::Mat source(image.height, image.width, CV_8UC3);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.bytesPerRow;
        auto* target = source.ptr<uint8_t>(y);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * image.channels;
            const unsigned alpha = image.channels == 4 ? p[3] : 255;
            for (int c = 0; c < 3; ++c)
                target[3 * x + c] = static_cast<uint8_t>((p[c] * alpha + 127) / 255);
        }
    }
    cv::Mat drawn;
    const bool shrinking = width <= image.width && height <= image.height;
    cv::resize(source, drawn, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);

    // The fill of 255 makes the result opaque, since invertPixel() writes only the first three of
    // the four bytes.
    NegativeRgbImage inverted{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255)};
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = drawn.ptr<uint8_t>(y);
        uint8_t* out = inverted.pixels.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x)
            invertPixel(tables, in + 3 * x, out + 4 * x);
    }
    return inverted;
}

Renditions renditions(const NegativeSignalBitmap& bitmap, const InversionTables& tables)
{
    Renditions result{bitmap.width, bitmap.height, {}, {}};
    const size_t count = static_cast<size_t>(bitmap.width * bitmap.height);
    result.plain.reserve(count * 3);
    result.inverted.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t* p = bitmap.pixels.data() + 4 * i;
        // The tables are indexed by 8-bit codes, so the high byte of each 16-bit value is used:
        // 0xC8FF becomes 200. The plain copy takes the same bytes, keeping both renditions
        // comparable pixel by pixel.
        const uint8_t high[3] = {static_cast<uint8_t>(p[0] >> 8), static_cast<uint8_t>(p[1] >> 8), static_cast<uint8_t>(p[2] >> 8)};
        result.plain.insert(result.plain.end(), high, high + 3);
        invertPixel(tables, high, result.inverted.data() + 3 * i);
    }
    return result;
}

}  // namespace ovelmere::editing::NegativeDetectionImaging

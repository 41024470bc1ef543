/*
 * Measures colour and brightness figures from an image and gathers them in one signals record.
 * measure is the driver: it draws one bitmap of up to 256 pixels a side for tones and chroma and
 * one of up to 1024 for the border search. Bitmap pixels become Pixel samples holding linear light
 * and log ratios, and robust medians and quantiles of those fill the record. The steps depend on
 * each other: the bright end sets the threshold of the border search, and the border result
 * decides where the mask colour comes from.
 */
#include "EditingCore/NegativeDetection/NegativeSignalPort.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

namespace ovelmere::editing::NegativeSignalPort {

namespace rules = NegativePixelRules;

namespace {

// The image as 16-bit codes with alpha premultiplied, before scaling.
cv::Mat toPremultiplied16(const platform::RgbImageView& image)
{
    cv::Mat out(image.height, image.width, CV_16UC4);
    for (int y = 0; y < image.height; ++y) {
        // Rows are located by bytesPerRow, since the source may carry padding after its pixels.
        const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.bytesPerRow;
        auto* target = out.ptr<uint16_t>(y);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * image.channels;
            const unsigned alpha = image.channels == 4 ? p[3] : 255;
            for (int c = 0; c < 3; ++c)
                target[4 * x + c] = static_cast<uint16_t>((p[c] * alpha + 127) / 255 * 257);
            target[4 * x + 3] = static_cast<uint16_t>(alpha * 257);
        }
    }
    return out;
}

// The member pointer selects which double of Pixel to copy out, in the order of the pixels.
std::vector<double> field(const std::vector<Pixel>& pixels, double Pixel::*member)
{
    std::vector<double> values;
    values.reserve(pixels.size());
    for (const Pixel& p : pixels)
        values.push_back(p.*member);
    return values;
}

// Takes its argument by value because quantile reorders what it is given; the caller's vector
// stays as it was.
double median(std::vector<double> values)
{
    return rules::quantile(values, 0.5);
}

double channelRatio(double r, double g, double b)
{
    // Largest channel over smallest, so 0.6, 0.3, 0.15 gives 4. The guard keeps the result finite
    // when a channel is zero, and all zeros give 0.
    return std::max({r, g, b}) / rules::guarded(std::min({r, g, b}));
}

}  // namespace

std::optional<NegativeSignalBitmap> makeBitmap(const platform::RgbImageView& image, int64_t maxDimension)
{
    if (image.empty() || (image.channels != 3 && image.channels != 4))
        return std::nullopt;
    const double scale = std::min(static_cast<double>(maxDimension) / std::max(image.width, image.height), 1.0);
    // Raising a side to 8 may change the proportions: a 1024 × 16 image drawn at 256 becomes 256 ×
    // 8, not 256 × 4.
    const int width = std::max(static_cast<int>(std::trunc(scale * image.width)), 8);
    const int height = std::max(static_cast<int>(std::trunc(scale * image.height)), 8);

    const cv::Mat source = toPremultiplied16(image);
    cv::Mat drawn;
    // Area averaging suits shrinking, but would give blocky steps when the minimum of 8 makes a
    // side grow, so linear interpolation takes over there.
    const bool shrinking = width <= image.width && height <= image.height;
    cv::resize(source, drawn, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);

    NegativeSignalBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.resize(static_cast<size_t>(width) * height * 4);
    // Copies row by row so the result is packed as NegativeSignalBitmap::pixel expects, whatever
    // the step of the matrix.
    for (int y = 0; y < height; ++y)
        std::copy_n(drawn.ptr<uint16_t>(y), static_cast<size_t>(width) * 4, bitmap.pixels.data() + static_cast<size_t>(y) * width * 4);
    return bitmap;
}

std::optional<NegativeSignalBitmap> makeBorderBitmap(const platform::RgbImageView& image)
{
    auto bitmap = makeBitmap(image, 1024);
    if (!bitmap)
        return std::nullopt;
    const auto& px = bitmap->pixels;
    // One code above the dark clipping limit is enough to keep the bitmap; an entirely
    // dark-clipped drawing has no border to search and gives an empty result. Alpha is not looked
    // at.
    for (size_t i = 0; i < px.size(); i += 4) {
        if (px[i] > 64 || px[i + 1] > 64 || px[i + 2] > 64)
            return bitmap;
    }
    return std::nullopt;
}

Pixel pixelAt(const NegativeSignalBitmap& bitmap, int64_t x, int64_t y)
{
    const auto& linear = rules::linear16();
    const uint16_t* p = bitmap.pixel(x, y);
    // The position is kept along with the colour because coherentChroma later puts samples back on
    // a grid. The coordinates must lie inside the bitmap, as pixel() does no bounds check.
    Pixel pixel{x, y, linear[p[0]], linear[p[1]], linear[p[2]], 0, 0, 0};
    pixel.luminance = rules::luminance(pixel.red, pixel.green, pixel.blue);
    pixel.logRedGreen = rules::logRatio(pixel.red, pixel.green);
    pixel.logBlueGreen = rules::logRatio(pixel.blue, pixel.green);
    return pixel;
}

std::vector<Pixel> samplePixels(const NegativeSignalBitmap& bitmap, double margin)
{
    const auto region = rules::regionInside(bitmap.width, bitmap.height, margin);
    std::vector<Pixel> samples;
    for (int64_t y = region.y0; y < region.y1; ++y)
        for (int64_t x = region.x0; x < region.x1; ++x)
            if (rules::isValid(bitmap.pixel(x, y)))
                samples.push_back(pixelAt(bitmap, x, y));
    return samples;
}

std::pair<double, double> coherentChroma(
    const std::vector<Pixel>& pixels, const std::vector<double>& distances, int64_t width, int64_t height)
{
    // The distances must run parallel to the pixels, and below 3 × 3 no pixel has a full ring of
    // neighbours.
    if (pixels.empty() || pixels.size() != distances.size() || width < 3 || height < 3)
        return {0, 0};
    std::vector<double> grid(static_cast<size_t>(width * height), -1.0);  // -1: not marked
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Pixel& p = pixels[i];
        // Unsampled positions and samples closer than 0.2 to their centre both stay unmarked.
        if (distances[i] >= 0.2 && p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)
            grid[static_cast<size_t>(p.y * width + p.x)] = distances[i];
    }
    auto marked = [&](int64_t x, int64_t y) { return grid[static_cast<size_t>(y * width + x)] >= 0; };
    int64_t count = 0;
    double sum = 0;
    for (int64_t y = 1; y < height - 1; ++y) {
        for (int64_t x = 1; x < width - 1; ++x) {
            if (!marked(x, y))
                continue;
            bool solid = true;
            // A pixel counts only if its whole 3 × 3 neighbourhood is marked, so specks and lines
            // up to two pixels wide add nothing. A marked block of 5 × 4 counts 3 × 2 = 6 pixels.
            for (int64_t dy = -1; dy <= 1 && solid; ++dy)
                for (int64_t dx = -1; dx <= 1 && solid; ++dx)
                    solid = marked(x + dx, y + dy);
            if (!solid)
                continue;
            ++count;
            // Only the excess over the marking threshold adds strength: a distance of 0.35 adds
            // 0.15.
            sum += std::max(grid[static_cast<size_t>(y * width + x)] - 0.2, 0.0);
        }
    }
    // Both results are divided by the number of samples, not by the solid pixels, so a small vivid
    // patch in a large picture stays small.
    const double n = static_cast<double>(pixels.size());
    return {count / n, sum / n};
}

NegativeDetectionSignals::ImageChroma imageChroma(const NegativeSignalBitmap& bitmap, double margin)
{
    NegativeDetectionSignals::ImageChroma chroma;
    const auto region = rules::regionInside(bitmap.width, bitmap.height, margin);
    std::vector<Pixel> samples;
    int64_t asymmetric = 0;
    for (int64_t y = region.y0; y < region.y1; ++y) {
        for (int64_t x = region.x0; x < region.x1; ++x) {
            const uint16_t* p = bitmap.pixel(x, y);
            if (rules::isValid(p))
                samples.push_back(pixelAt(bitmap, x, y));
            else if (!rules::isDarkClipped(p) && !rules::isBrightClipped(p))
                ++asymmetric;
        }
    }
    // Fractions refer to the whole region, clipped pixels included; the minimum of 1 covers an
    // empty region.
    const auto regionCount = static_cast<double>(std::max<int64_t>(region.pixelCount(), 1));
    const auto k = static_cast<int64_t>(samples.size());
    chroma.asymmetricClippingFraction = asymmetric / regionCount;
    chroma.validPixelFraction = k / regionCount;
    chroma.sampleCount = k;
    // Too few samples for stable medians. The counts are already set, so callers must check
    // sampleCount before trusting the remaining fields.
    if (k < 128)
        return chroma;

    chroma.medianLogRedGreen = median(field(samples, &Pixel::logRedGreen));
    chroma.medianLogBlueGreen = median(field(samples, &Pixel::logBlueGreen));
    std::vector<double> globalDistances;
    globalDistances.reserve(samples.size());
    for (const Pixel& p : samples)
        globalDistances.push_back(std::hypot(p.logRedGreen - chroma.medianLogRedGreen, p.logBlueGreen - chroma.medianLogBlueGreen));

    // Sorting indices instead of samples keeps samples, globalDistances and localDistances aligned
    // by position.
    std::vector<size_t> order(samples.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return samples[a].luminance < samples[b].luminance; });
    // Gives 1 to 16 bands of at least 128 samples. With k = 1000 there are 7 bands, the first
    // covering positions 0 to 141 and the second 142 to 284.
    const int64_t bands = std::min<int64_t>(k, 2048) / 128;
    std::vector<double> localDistances(samples.size());
    for (int64_t b = 0; b < bands; ++b) {
        const auto begin = static_cast<size_t>(b * k / bands);
        const auto end = static_cast<size_t>((b + 1) * k / bands);
        std::vector<double> rg, bg;
        for (size_t i = begin; i < end; ++i) {
            rg.push_back(samples[order[i]].logRedGreen);
            bg.push_back(samples[order[i]].logBlueGreen);
        }
        // Each brightness band has its own colour centre, so a cast that shifts from shadows to
        // highlights does not count as colour in the local figures, while the global ones still
        // include it.
        const ChromaCenter center{median(rg), median(bg)};
        for (size_t i = begin; i < end; ++i) {
            const Pixel& p = samples[order[i]];
            localDistances[order[i]] = std::hypot(p.logRedGreen - center.logRedGreen, p.logBlueGreen - center.logBlueGreen);
        }
    }

    // A copy is needed because quantile reorders it, and coherentChroma below reads the distances
    // in sample order.
    std::vector<double> scratch = localDistances;
    chroma.dispersion = rules::quantile(scratch, 0.75);
    chroma.highDispersion = rules::quantile(scratch, 0.9);
    scratch = globalDistances;
    chroma.globalDispersion = rules::quantile(scratch, 0.75);
    chroma.globalHighDispersion = rules::quantile(scratch, 0.9);
    std::tie(chroma.coherentChromaFraction, chroma.coherentChromaStrength)
        = coherentChroma(samples, localDistances, bitmap.width, bitmap.height);
    std::tie(chroma.globalCoherentChromaFraction, chroma.globalCoherentChromaStrength)
        = coherentChroma(samples, globalDistances, bitmap.width, bitmap.height);
    return chroma;
}

Rgb robustColor(const std::vector<Pixel>& pixels)
{
    if (pixels.empty())
        return {};
    // Red and blue are rebuilt from the median green and the median ratios, so the colour balance
    // stays typical even if single pixels stray. Green 0.3 with logs 1 and -1 gives 0.6, 0.3,
    // 0.15.
    const double g = median(field(pixels, &Pixel::green));
    const double a = median(field(pixels, &Pixel::logRedGreen));
    const double b = median(field(pixels, &Pixel::logBlueGreen));
    return {g * std::exp2(a), g, g * std::exp2(b)};
}

TonalEnds tonalEnds(const NegativeSignalBitmap& bitmap, double margin)
{
    const auto samples = samplePixels(bitmap, margin);
    if (samples.empty())
        return {};
    auto luminances = field(samples, &Pixel::luminance);
    const double p99 = rules::quantile(luminances, 0.99);
    const double p1 = rules::quantile(luminances, 0.01);
    std::vector<Pixel> bright, dark;
    for (const Pixel& p : samples) {
        // Both limits are luminances of actual samples, so neither set is empty. Ties are
        // included, and in a flat picture the same pixels land in both sets. Among 1000 distinct
        // values the bright set holds 11 and the dark set 10.
        if (p.luminance >= p99)
            bright.push_back(p);
        if (p.luminance <= p1)
            dark.push_back(p);
    }
    const Rgb b = robustColor(bright);
    const Rgb d = robustColor(dark);
    return {b.red, b.green, b.blue, d.red, d.green, d.blue};
}

Percentiles luminancePercentiles(const NegativeSignalBitmap& bitmap, double margin)
{
    const auto region = rules::regionInside(bitmap.width, bitmap.height, margin);
    const auto& linear = rules::linear16();
    // Unlike samplePixels, this keeps clipped pixels, so the percentiles reflect the full tonal
    // range.
    std::vector<double> values;
    values.reserve(static_cast<size_t>(region.pixelCount()));
    for (int64_t y = region.y0; y < region.y1; ++y)
        for (int64_t x = region.x0; x < region.x1; ++x) {
            const uint16_t* p = bitmap.pixel(x, y);
            values.push_back(rules::luminance(linear[p[0]], linear[p[1]], linear[p[2]]));
        }
    if (values.empty())
        return {};
    const double p1 = rules::quantile(values, 0.01);
    const double p50 = rules::quantile(values, 0.5);
    const double p99 = rules::quantile(values, 0.99);
    return {p1, p50, p99};
}

std::optional<Measurement> measure(const platform::RgbImageView& image)
{
    auto analysis = makeBitmap(image, 256);
    if (!analysis)
        return std::nullopt;
    Measurement m;
    auto& s = m.signals;
    m.analysis = std::move(*analysis);
    if (auto border = makeBorderBitmap(image)) {
        m.border = std::move(*border);
        s.borderBitmapWidth = m.border.width;
        s.borderBitmapHeight = m.border.height;
    } else {
        // An all-dark drawing falls back to the analysis bitmap so the searches below still have
        // input; the border size fields then keep their initial values.
        m.border = m.analysis;
    }

    // The same measurement runs with a tenth trimmed from each side and on the whole frame, so
    // that a border affects mainly the second.
    s.central = imageChroma(m.analysis, 0.1);
    s.fullFrame = imageChroma(m.analysis, 0);
    const TonalEnds ends = tonalEnds(m.analysis, 0.1);
    s.brightEndRed = ends.brightRed;
    s.brightEndGreen = ends.brightGreen;
    s.brightEndBlue = ends.brightBlue;
    s.darkEndRed = ends.darkRed;
    s.darkEndGreen = ends.darkGreen;
    s.darkEndBlue = ends.darkBlue;
    s.brightEndLuminance = rules::luminance(ends.brightRed, ends.brightGreen, ends.brightBlue);

    // Tiles must reach 0.45 of the bright end, but at least 0.06: a bright end of 0.5 asks for
    // 0.225, while 0.1 would give 0.045 and is raised to 0.06.
    const double minimumTileLuminance = std::max(0.45 * s.brightEndLuminance, 0.06);
    fillBorderFields(s, borderSummary(searchBrightBorder(m.border, minimumTileLuminance)),
        darkBorderSummary(searchDarkBorder(m.border)));

    const Percentiles central = luminancePercentiles(m.analysis, 0.1);
    const Percentiles full = luminancePercentiles(m.analysis, 0);
    s.centralLuminanceP1 = central.p1;
    s.centralLuminanceP50 = central.p50;
    s.centralLuminanceP99 = central.p99;
    s.fullFrameLuminanceP1 = full.p1;
    s.fullFrameLuminanceP50 = full.p50;
    s.fullFrameLuminanceP99 = full.p99;

    const auto& c = s.central;
    // The 128 repeats the limit in imageChroma below which dispersion and coherence are not
    // computed. Any one spread measure is enough, but coherent chroma needs both its area and its
    // strength.
    s.imageCorroboratesColor = c.sampleCount >= 128 && c.validPixelFraction >= 0.25
        && (c.dispersion >= 0.15 || c.highDispersion >= 0.2 || (c.coherentChromaFraction >= 0.01 && c.coherentChromaStrength >= 0.003));

    // A border with the orange mask direction is preferred, then the bright end of the picture. It
    // has to follow fillBorderFields, as it reads the border fields of s. With neither source the
    // estimated mask keeps its initial values.
    if (s.borderHasOrangeMaskDirection) {
        s.maskColorSource = NegativeDetectionSignals::MaskColorSource::border;
        s.estimatedMaskRed = s.borderRed;
        s.estimatedMaskGreen = s.borderGreen;
        s.estimatedMaskBlue = s.borderBlue;
    } else if (s.brightEndLuminance > 0) {
        s.maskColorSource = NegativeDetectionSignals::MaskColorSource::brightEnd;
        s.estimatedMaskRed = s.brightEndRed;
        s.estimatedMaskGreen = s.brightEndGreen;
        s.estimatedMaskBlue = s.brightEndBlue;
    } else {
        s.maskColorSource = NegativeDetectionSignals::MaskColorSource::none;
    }

    s.analysisWidth = m.analysis.width;
    s.analysisHeight = m.analysis.height;
    // These ratios are derived from the tonal ends set above; guarded denominators keep them
    // finite when an end has a zero channel.
    s.brightEndChannelRatio = channelRatio(s.brightEndRed, s.brightEndGreen, s.brightEndBlue);
    s.brightEndRedGreenRatio = s.brightEndRed / rules::guarded(s.brightEndGreen);
    s.brightEndGreenBlueRatio = s.brightEndGreen / rules::guarded(s.brightEndBlue);
    s.darkEndLuminance = rules::luminance(s.darkEndRed, s.darkEndGreen, s.darkEndBlue);
    s.darkEndChannelRatio = channelRatio(s.darkEndRed, s.darkEndGreen, s.darkEndBlue);
    s.darkEndRedGreenRatio = s.darkEndRed / rules::guarded(s.darkEndGreen);
    s.darkEndGreenBlueRatio = s.darkEndGreen / rules::guarded(s.darkEndBlue);
    return m;
}

}  // namespace ovelmere::editing::NegativeSignalPort

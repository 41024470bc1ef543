/*
 * Measures a scanned negative: histograms of a small copy give the white and base points of each
 * channel, an optional film-base sample refines them, and for colour film an iterative solver
 * finds print gammas that make the greys neutral. analyzeNegativeScan runs these steps in that
 * order, because the solver works on densities that depend on the final points. The solver
 * simulates the print with the formulas of the conversion stages, so its gammas hold only as long
 * as both sides agree. Edge margins are left out of the histograms and the grey samples.
 */
#include "EditingCore/Stages/NegativeScanAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "EditingCore/Image/PixelBuffers.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/MeasurementFunctions.h"
#include "EditingCore/Stages/NegativeConversionStages.h"
#include "EditingCore/Stages/WorkingBitmap.h"

namespace ovelmere::editing {
namespace {

constexpr int kBins = 1024;
constexpr int kAnalysisSide = 256;
constexpr int kAnalysisMinimumSide = 8;
constexpr int kGammaSide = 512;
constexpr int kGammaMinimumSide = 16;
constexpr int kMaximumPasses = 6;
constexpr std::size_t kMinimumGreySamples = 300;
constexpr std::size_t kMinimumSkinSamples = 40;
constexpr double kColourRatio = 1.08;

int bin(double value)
{
    // Scales by kBins - 1 to match channelPoints, which reads bin i as i / (kBins - 1). A value of
    // 0.5 falls in bin 511, and values outside 0..1 are counted in the end bins.
    return std::clamp(static_cast<int>(std::floor(value * (kBins - 1))), 0, kBins - 1);
}

FilmType detectType(double r, double g, double b)
{
    // A colour film base is tinted, so its channels lie far apart. Values of 0.5, 0.3 and 0.2 give
    // a ratio of 2.5 and mean colour; 0.50, 0.48 and 0.47 give 1.06 and mean black and white. The
    // result is never automatic.
    return std::max({r, g, b}) / std::max(std::min({r, g, b}), 0.00001) > kColourRatio ? FilmType::colorNegative
                                                                                        : FilmType::blackAndWhite;
}

bool sampleIsUsable(const FilmBaseSample& s)
{
    // Both ends are excluded: 0 has no logarithm to measure density from, and 1 is the top of the
    // scale.
    for (double v : {s.red, s.green, s.blue})
        if (!std::isfinite(v) || !(v > 0) || !(v < 1))
            return false;
    return s.normalizedRect.width > 0 && s.normalizedRect.height > 0;
}

// Pixel bounds of the area to measure, not widths of the borders; right and bottom are exclusive.
struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

Margins excluded(int width, int height, double e)
{
    // With e = 0.1 and a width of 256, the columns 25 to 230 remain. If e is so large that the
    // bounds meet or cross, the loops over the area visit nothing, and the callers handle that as
    // too few samples.
    const int dx = static_cast<int>(std::floor(e * width));
    const int dy = static_cast<int>(std::floor(e * height));
    return {dx, dy, width - dx, height - dy};
}

double saturation(double r, double g, double b)
{
    const double maximum = std::max({r, g, b});
    // Spread relative to the largest channel; black counts as 0 to avoid dividing by zero.
    return maximum > 0 ? (maximum - std::min({r, g, b})) / maximum : 0;
}

// Densities of the gamma image, three per pixel, pre-saturated when asked.
std::vector<double> densities(const WorkingBitmap& bitmap, const std::array<ChannelPoints, 3>& points, double preSaturation)
{
    // Covers the whole bitmap, margins included, because the faces are later searched and sampled
    // across the full print.
    std::vector<double> n(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 3);
    const bool saturates = std::abs(preSaturation - 1) >= 1e-12;
    const double s = NegativeConversion::preSaturationAmount(preSaturation);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const uint16_t* p = bitmap.pixel(x, y);
            double* d = n.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + static_cast<std::size_t>(x));
            for (std::size_t c = 0; c < 3; ++c)
                d[c] = NegativeConversion::normalizedDensity(srgbDecode16(p[c]), points[c].tWhite, points[c].tBase);
            if (!saturates)
                continue;
            const double yl = luma(d[0], d[1], d[2]);
            // Repeats on single pixels what preSaturationStage does: a blend with luma below 1, a
            // gain limited to 0..1 above it. If they drifted apart, the gammas would be solved for
            // densities that the conversion doesn't produce.
            if (s < 1) {
                for (std::size_t c = 0; c < 3; ++c)
                    d[c] = clamp01(s * d[c] + (1 - s) * yl);
                continue;
            }
            double k = s;
            for (std::size_t c = 0; c < 3; ++c) {
                const double dc = d[c] - yl;
                if (dc > 0)
                    k = std::min(k, (1 - yl) / dc);
                else if (dc < 0)
                    k = std::min(k, yl / -dc);
            }
            for (std::size_t c = 0; c < 3; ++c)
                d[c] = clamp01(yl + k * (d[c] - yl));
        }
    return n;
}

FloatImage printImage(const std::vector<double>& print, int width, int height)
{
    // Filling with 255 makes the image opaque, since the loop below writes just the three colour
    // codes of each pixel.
    std::vector<uint8_t> codes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
    for (std::size_t i = 0, n = print.size() / 3; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            codes[4 * i + c] = static_cast<uint8_t>(std::clamp(std::floor(print[3 * i + c] * 255), 0.0, 255.0));
    return imageFromBuffer8(codes.data(), {.width = width, .height = height});
}

}  // namespace

// Returns half the log of the wanted change in the red to green ratio of skin. The caller adds it
// to red and subtracts it from green, so together they shift that ratio by the factor q.
double skinPriorCorrection(const std::vector<double>& print, int width, int height, const std::vector<RectD>& faces)
{
    std::vector<double> reds, greens;
    for (const RectD& face : faces) {
        // Trims 22 % from each side to keep hair and background out. A face 100 pixels wide
        // starting at x = 50 is sampled from 72 up to 128; boxes reaching beyond the image are cut
        // by the clamps.
        const double insetX = 0.22 * face.width;
        const double insetY = 0.22 * face.height;
        const int x0 = std::clamp(static_cast<int>(face.minX() + insetX), 0, width);
        const int x1 = std::clamp(static_cast<int>(face.maxX() - insetX), 0, width);
        const int y0 = std::clamp(static_cast<int>(face.minY() + insetY), 0, height);
        const int y1 = std::clamp(static_cast<int>(face.maxY() - insetY), 0, height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double* p = print.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
                const double l = luma(p[0], p[1], p[2]);
                const double sat = saturation(p[0], p[1], p[2]);
                // Accepts plausible skin only: neither very dark nor very bright, red at least as
                // strong as green, green not far below blue, and neither grey nor vivid. This also
                // drops eyes, lips and deep shadow inside the box.
                if (l > 0.15 && l < 0.92 && p[0] >= p[1] && p[1] >= 0.9 * p[2] && sat > 0.03 && sat < 0.6) {
                    reds.push_back(p[0]);
                    greens.push_back(p[1]);
                }
            }
    }
    if (reds.size() < kMinimumSkinSamples)
        return 0;
    // The ordinary median here (an even count averages its middle pair), unlike the grey medians.
    const double ratio = std::max(median(reds) / std::max(median(greens), 0.0001), 0.0001);
    // The square root takes half the way, in log terms, to a red to green ratio of 1.36, and the
    // clamp caps the step. A measured 1.2 gives q = sqrt(1.133) = 1.065 and a return value of
    // about 0.031.
    const double q = std::clamp(std::sqrt(1.36 / ratio), 0.85, 1.18);
    return 0.5 * std::log(q);
}

std::optional<std::array<double, 3>> solveNegativeGammas(const FloatImage& scan, const ChannelPoints& red, const ChannelPoints& green,
                                                         const ChannelPoints& blue, double edgeExclusion, double preSaturation,
                                                         const FaceRectangleDetector& faceDetector)
{
    const WorkingBitmap bitmap = drawWorkingBitmap(scan, kGammaSide, kGammaMinimumSide);
    if (bitmap.codes.empty())
        return std::nullopt;
    const int width = bitmap.width;
    const int height = bitmap.height;
    const std::vector<double> n = densities(bitmap, {red, green, blue}, preSaturation);
    const Margins area = excluded(width, height, edgeExclusion);
    // The starting point equals kDefaultPrintGamma, the gamma used when a channel has no override.
    // That is why unchanged gammas can be reported as nothing at the end.
    std::array<double, 3> gammas{0.6, 0.6, 0.6};
    std::vector<double> print(n.size());
    std::vector<RectD> faces;
    std::array<std::vector<double>, 3> samples;
    for (int pass = 1; pass <= kMaximumPasses; ++pass) {
        for (std::size_t i = 0; i < n.size(); ++i)
            print[i] = NegativeConversion::printValue(n[i], gammas[i % 3]);
        // Faces are searched once, after the first correction has reduced the colour cast. Later
        // passes reuse the rectangles, since only the colours change and not the geometry.
        if (pass == 2)
            faces = detectFaceRectangles(printImage(print, width, height), faceDetector);

        // The first pass takes nearly all midtones, because under an uncorrected cast even true
        // greys look saturated. From the second pass on, only near-neutral pixels count.
        const double saturationLimit = pass == 1 ? 1.0 : 0.2;
        for (auto& list : samples)
            list.clear();
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const double* p = print.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
                const double l = luma(p[0], p[1], p[2]);
                const double maximum = std::max({p[0], p[1], p[2]});
                if (!(l > 0.2 && l < 0.8) || !(maximum > 0) || !(saturation(p[0], p[1], p[2]) < saturationLimit))
                    continue;
                for (std::size_t c = 0; c < 3; ++c)
                    samples[c].push_back(p[c]);
            }
        // Too few greys end the search but keep the gammas of earlier passes; on the first pass
        // this leads to the empty result.
        if (samples[0].size() < kMinimumGreySamples)
            break;

        std::array<double, 3> medians{};
        for (std::size_t c = 0; c < 3; ++c)
            medians[c] = upperMedian(samples[c]);
        const double mean = (medians[0] + medians[1] + medians[2]) / 3;
        std::array<double, 3> l{};
        // Log of the factor that would bring the channel's median to the common mean: positive for
        // a channel that prints too dark. The lower bound keeps a black median from dividing by
        // zero.
        for (std::size_t c = 0; c < 3; ++c)
            l[c] = std::log(mean / std::max(medians[c], 0.0001));

        // Damp the blue-yellow axis to 60 %.
        const double mu = (l[0] + l[1] + l[2]) / 3;
        // Splits the correction into a red-green part a and a blue-yellow part b and recombines
        // them. Medians of 0.55, 0.50 and 0.45 would need factors 0.91, 1.00 and 1.11; with b
        // damped they become about 0.93, 1.02 and 1.07. Part of a warm or cool mood thus survives.
        const double lr = l[0] - mu, lg = l[1] - mu, lb = l[2] - mu;
        const double sqrt2 = std::numbers::sqrt2;
        const double sqrt6 = std::sqrt(6.0);
        const double a = (lr - lg) / sqrt2;
        const double b = 0.6 * (lr + lg - 2 * lb) / sqrt6;
        std::array<double, 3> t{mu + a / sqrt2 + b / sqrt6, mu - a / sqrt2 + b / sqrt6, mu - 2 * b / sqrt6};

        if (pass >= 2 && !faces.empty()) {
            const double s = skinPriorCorrection(print, width, height, faces);
            t[0] += s;
            t[1] -= s;
        }
        std::array<double, 3> targets{};
        double largest = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            targets[c] = std::exp(t[c]);
            largest = std::max(largest, std::abs(targets[c] - 1));
        }
        // Stops once each channel is within 1 % of its target, before touching the gammas again.
        // solveChannelGamma limits and softens each step, so reaching that point can take several
        // passes.
        if (largest < 0.01)
            break;
        for (std::size_t c = 0; c < 3; ++c)
            gammas[c] = solveChannelGamma(gammas[c], medians[c], targets[c]);
    }
    if (gammas[0] == 0.6 && gammas[1] == 0.6 && gammas[2] == 0.6)
        return std::nullopt;
    return gammas;
}

EngineResult<NegativeAutoAnalysis> analyzeNegativeScan(const FloatImage& scan, const NegativeAnalysisOptions& options,
                                                       const FaceRectangleDetector& faceDetector)
{
    const double e = options.effectiveEdgeExclusion();
    const WorkingBitmap bitmap = drawWorkingBitmap(scan, kAnalysisSide, kAnalysisMinimumSide);
    if (bitmap.codes.empty())
        return EngineError::analysisFailed;
    // Index 0 is luma and 1 to 3 are red, green and blue, all counted on linear values.
    std::array<std::vector<int64_t>, 4> histograms;
    for (auto& h : histograms)
        h.assign(kBins, 0);
    const Margins area = excluded(bitmap.width, bitmap.height, e);
    int64_t counted = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint16_t* p = bitmap.pixel(x, y);
            const double r = srgbDecode16(p[0]);
            const double g = srgbDecode16(p[1]);
            const double b = srgbDecode16(p[2]);
            ++histograms[0][static_cast<std::size_t>(bin(luma(r, g, b)))];
            ++histograms[1][static_cast<std::size_t>(bin(r))];
            ++histograms[2][static_cast<std::size_t>(bin(g))];
            ++histograms[3][static_cast<std::size_t>(bin(b))];
            ++counted;
        }
    // Reached when the margins leave no pixels; without this check the points would be computed
    // from empty histograms.
    if (counted == 0)
        return EngineError::analysisFailed;

    NegativeAutoAnalysis analysis;
    analysis.luminance = channelPoints(histograms[0], counted, kBins);
    analysis.red = channelPoints(histograms[1], counted, kBins);
    analysis.green = channelPoints(histograms[2], counted, kBins);
    analysis.blue = channelPoints(histograms[3], counted, kBins);

    // The requested type decides how the analysis continues, while detectedFilmType keeps what was
    // measured, even if the two differ.
    const auto resolve = [&](FilmType detected) { return options.filmType == FilmType::automatic ? detected : options.filmType; };
    FilmType resolved;
    if (const auto& sample = options.filmBaseSample) {
        if (!sampleIsUsable(*sample))
            return FilmBaseSampleError::invalidStoredSample;
        // Clear film base lets through more light than the densest parts of the picture, so a
        // sample barely above a channel's white can't be base. With tWhite = 0.2 the sample has to
        // exceed 0.21.
        if (!(sample->red > 1.05 * analysis.red.tWhite) || !(sample->green > 1.05 * analysis.green.tWhite) ||
            !(sample->blue > 1.05 * analysis.blue.tWhite))
            return FilmBaseSampleError::tooDense;
        analysis.detectedFilmType = detectType(sample->red, sample->green, sample->blue);
        resolved = resolve(analysis.detectedFilmType);
        // Only the points that the resolved type is converted with are refined: the three channels
        // for colour, luminance otherwise.
        if (resolved == FilmType::colorNegative) {
            const auto refined = refineChannelPoints({analysis.red, analysis.green, analysis.blue}, *sample);
            if (!refined.ok())
                return *refined.error;
            analysis.red = refined.value->red;
            analysis.green = refined.value->green;
            analysis.blue = refined.value->blue;
        } else {
            const auto refined = refineLuminancePoints(analysis.luminance, *sample);
            if (!refined.ok())
                return *refined.error;
            analysis.luminance = *refined.value;
        }
    } else {
        analysis.detectedFilmType = detectType(analysis.red.tBase, analysis.green.tBase, analysis.blue.tBase);
        resolved = resolve(analysis.detectedFilmType);
    }

    // The technical profile prints without gammas, and black-and-white film has no colour balance
    // to solve, so both skip this costlier step. If the solver returns nothing, the points stay as
    // they are and the analysis still succeeds.
    if (resolved == FilmType::colorNegative && options.profile != ConversionProfile::technical) {
        const auto gammas = solveNegativeGammas(scan, analysis.red, analysis.green, analysis.blue, e, options.effectivePreSaturation(),
                                                faceDetector);
        if (gammas) {
            analysis.red.gammaOverride = (*gammas)[0];
            analysis.green.gammaOverride = (*gammas)[1];
            analysis.blue.gammaOverride = (*gammas)[2];
        }
    }
    return analysis;
}

}  // namespace ovelmere::editing

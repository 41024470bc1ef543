/*
 * Converts a negative to a normalised positive through 16-bit lookup tables, and carries edits
 * made on positives back to the negative. The public image functions post their work to one shared
 * serial queue and return a future; the tables are built inside the job from the analysis and film
 * type. Forward tables take the log density below the film base, apply gamma and stretch the
 * result, and inverse tables undo those steps in reverse order. Exceptions derived from
 * std::exception reach the caller as a failure in the result.
 */
#include "EditingCore/ModelPasses/SharpenDomain.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/ModelPasses/TileRaster.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing::SharpenDomain {

namespace {

constexpr double kDefaultGamma = 0.6;
// The reciprocal of kDefaultGamma (1 / 0.6); the two must change together or the default inverse
// stops undoing the forward curve.
constexpr double kDefaultInverseExponent = 1.6666666666666667;

// The log10 distance from base to white: tBase 0.8 and tWhite 0.008 give 2. The 0.05 floor keeps
// forwardTable's divisor positive when the two points are close or reversed, and 1e-5 covers a
// tWhite of zero.
double densityRange(const ChannelPoints& points)
{
    return std::max(0.05, std::log10(points.tBase / std::max(points.tWhite, 1e-5)));
}

double srgbDecoded(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double srgbEncoded(double t) { return t <= 0.0031308 ? 12.92 * t : 1.055 * std::pow(t, 1 / 2.4) - 0.055; }

// Clamps before rounding, so 1.2 becomes 65535 instead of wrapping in the 16-bit cast.
std::uint16_t entryOf(double value)
{
    return value <= 0 ? 0 : std::uint16_t(std::llround(std::min(value, 1.0) * 65535));
}

std::vector<std::uint16_t> forwardTable(const ChannelPoints& points, bool encoded)
{
    const double range = densityRange(points), gamma = points.gammaOverride.value_or(kDefaultGamma);
    std::vector<std::uint16_t> table(65536);
    for (std::size_t j = 0; j < table.size(); ++j) {
        double v = double(j) / 65535;
        if (encoded)
            v = srgbDecoded(v);
        // n is 0 at the base and 1 at tWhite; values outside the two are clamped. The 1e-5 floor
        // keeps entry 0 from dividing by zero.
        const double n = std::clamp(std::log10(points.tBase / std::max(v, 1e-5)) / range, 0.0, 1.0);
        // With tBase 0.8, tWhite 0.008, the default gamma and v 0.08, n is 0.5, its power about
        // 0.660 and the stored value about 0.613. Powers up to 0.12 all land on entry 0.
        table[j] = entryOf((std::pow(n, gamma) - 0.12) / 0.88);
    }
    return table;
}

std::vector<std::uint16_t> inverseTable(const ChannelPoints& points, bool encoded)
{
    const double range = densityRange(points);
    // forwardTable applies gammaOverride in both forms, this one only when encoded: an override of
    // 0.5 gives exponent 2 here for encoded values, while linear ones keep the default.
    const double exponent = encoded && points.gammaOverride ? 1 / *points.gammaOverride : kDefaultInverseExponent;
    std::vector<std::uint16_t> table(65536);
    for (std::size_t j = 0; j < table.size(); ++j) {
        // Entry 0 maps back to a power of 0.12, not 0, so it returns a value slightly below tBase:
        // densities that the forward table clipped to black are not recovered.
        const double t = std::pow(double(j) / 65535 * 0.88 + 0.12, exponent);
        double value = std::clamp(points.tBase * std::pow(10.0, -range * std::clamp(t, 0.0, 1.0)), 0.0, 1.0);
        if (encoded)
            value = srgbEncoded(value);
        table[j] = entryOf(value);
    }
    return table;
}

template <typename Build>
LUTSet tablesOf(const NegativeAutoAnalysis& analysis, FilmType filmType, Build build)
{
    const std::array<ChannelPoints, 3> points = channelPoints(analysis, filmType);
    return {build(points[0]), build(points[1]), build(points[2])};
}

platform::SerialQueue& domainQueue()
{
    // A function-local static is initialised once even if several threads arrive together, so all
    // callers share this queue.
    static auto* queue = makeImageWorkQueue(std::string(EngineResources::queueLabelPrefix) + ".sharpendomain", "sharpendomain").release();  // lives until exit
    return *queue;
}

// Runs `work` on the shared queue; any failure of it is the buffers' failure.
std::future<ModelPassResult<ImageHandle>> onDomainQueue(std::function<ImageHandle()> work)
{
    // Held through a shared pointer because a promise cannot be copied, and capturing it by value
    // would make the job move-only.
    auto promise = std::make_shared<std::promise<ModelPassResult<ImageHandle>>>();
    auto future = promise->get_future();
    domainQueue().async([promise, work = std::move(work)] {
        ModelPassResult<ImageHandle> result;
        try {
            result.value = work();
        } catch (const std::exception&) {
            // The exception's own text is dropped for the fixed message. set_value runs after this
            // handler as well, so the waiting caller still gets an answer.
            result.failure = ModelPassFailure{ModelPassErrorKind::contextCreationFailed, kBuffersFailedMessage, false};
        }
        promise->set_value(std::move(result));
    });
    return future;
}

// The encoding must suit the tables: linear tables with linear pixels, encoded ones with sRGB. It
// is used for both reading and writing.
ImageHandle mappedImage(const ImageHandle& image, const LUTSet& tables, PixelEncoding encoding)
{
    if (!image)
        throw ModelPassError(ModelPassErrorKind::contextCreationFailed, kBuffersFailedMessage);
    Raster16 raster = rasterFromImage(*image, encoding);
    // Steps over four words per pixel and leaves the fourth, alpha, alone. Each table has 65,536
    // entries, so any 16-bit word is a valid index.
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            raster.pixels[i + c] = tables[c][raster.pixels[i + c]];
    return std::make_shared<FloatImage>(imageFromRaster(raster, encoding));
}

}  // namespace

std::future<ModelPassResult<ImageHandle>> mapped(ImageHandle image, NegativeAutoAnalysis analysis, FilmType filmType)
{
    return onDomainQueue([image = std::move(image), analysis, filmType] {
        return mappedImage(image, linearForwardLUTs(analysis, filmType), PixelEncoding::linear);
    });
}

std::future<ModelPassResult<ImageHandle>> encodedMapped(ImageHandle image, NegativeAutoAnalysis analysis, FilmType filmType)
{
    return onDomainQueue([image = std::move(image), analysis, filmType] {
        return mappedImage(image, forwardLUTs(analysis, filmType), PixelEncoding::srgb);
    });
}

std::future<ModelPassResult<ImageHandle>> composited(ImageHandle original, ImageHandle blendedPositive, ImageHandle originalPositive,
                                                     NegativeAutoAnalysis analysis, FilmType filmType)
{
    // Captures by value, as the job may run after the caller has returned; the copied handles keep
    // the three images alive until then.
    return onDomainQueue([=] {
        const auto sameSize = [&](const ImageHandle& other) {
            return other && other->width() == original->width() && other->height() == original->height();
        };
        // The null test on `original` must come first, because sameSize dereferences it.
        if (!original || !sameSize(blendedPositive) || !sameSize(originalPositive))
            throw ModelPassError(ModelPassErrorKind::contextCreationFailed, kBuffersFailedMessage);
        const Raster16 negative = rasterFromImage(*original, PixelEncoding::linear);
        const Raster16 processed = rasterFromImage(*blendedPositive, PixelEncoding::linear);
        const Raster16 unprocessed = rasterFromImage(*originalPositive, PixelEncoding::linear);
        const LUTSet tables = linearInverseLUTs(analysis, filmType);
        // Untouched values are the negative's own floats; moved ones leave the premultiplied words.
        auto result = std::make_shared<FloatImage>(*original);
        for (int y = 0; y < result->height(); ++y)
            for (int x = 0; x < result->width(); ++x) {
                const std::uint16_t* words = negative.pixel(x, y);
                float* out = result->pixel(x, y);
                for (std::size_t c = 0; c < 3; ++c) {
                    // The inverse tables fall as the positive brightens, so a brighter edit lowers
                    // the negative. Comparing table entries, not positives, lets edits too small
                    // to change an entry drop out.
                    const int after = tables[c][processed.pixel(x, y)[c]], before = tables[c][unprocessed.pixel(x, y)[c]];
                    // A zero alpha word is skipped as well, since it is the divisor below.
                    if (after == before || words[3] == 0)
                        continue;
                    // Worked in int so that a fall below zero is clamped, not wrapped: a word of
                    // 30000 with before 20000 and after 20500 becomes 30500.
                    const int moved = std::clamp(int(words[c]) + after - before, 0, 65535);
                    // Dividing by the alpha word removes the premultiplication and the 16-bit
                    // scale at once: 16384 over 32768 gives 0.5.
                    out[c] = float(moved) / float(words[3]);
                }
            }
        return ImageHandle(result);
    });
}

std::array<ChannelPoints, 3> channelPoints(const NegativeAutoAnalysis& analysis, FilmType filmType)
{
    if (filmType == FilmType::blackAndWhite)
        return {analysis.luminance, analysis.luminance, analysis.luminance};
    return {analysis.red, analysis.green, analysis.blue};
}

LUTSet forwardLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType)
{
    return tablesOf(analysis, filmType, [](const ChannelPoints& points) { return forwardTable(points, true); });
}

LUTSet inverseLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType)
{
    return tablesOf(analysis, filmType, [](const ChannelPoints& points) { return inverseTable(points, true); });
}

LUTSet linearForwardLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType)
{
    return tablesOf(analysis, filmType, [](const ChannelPoints& points) { return forwardTable(points, false); });
}

LUTSet linearInverseLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType)
{
    return tablesOf(analysis, filmType, [](const ChannelPoints& points) { return inverseTable(points, false); });
}

}  // namespace ovelmere::editing::SharpenDomain

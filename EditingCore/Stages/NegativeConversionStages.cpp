/*
 * Turns a scanned negative into a positive: linear transmission becomes density between scene
 * white and film base, density becomes a display-encoded print value, and that is decoded back to
 * linear. negativeConversionChain picks the path from the recipe and the analysis, and
 * negativeConversionPixels offers the same path as in-place stages where no colour cube is
 * involved, so a change to the branches of one has to be mirrored in the other. Steps that treat
 * channels separately become curve tables and can be folded into one lookup; steps that mix
 * channels need a matrix or cube and keep the tables apart.
 */
#include "EditingCore/Stages/NegativeConversionStages.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "EditingCore/Image/ColorTables.h"
#include "EditingCore/Image/PairedCurves.h"
#include "EditingCore/Image/PixelFilters.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/StageToolkit.h"

namespace ovelmere::editing {

using namespace NegativeConversion;
using StageToolkit::bandWeight;
using StageToolkit::kToneBandHalfWidth;

namespace {

// Display-encoded centres, paired by index with the array from toneRegionAmounts (shadows, darks,
// lights, highlights), so the two must keep the same order.
constexpr std::array<double, 4> kBandCentres{0.05, 0.28, 0.72, 0.95};

// One strength of a look, in display-encoded values. A chromaGain below 1 mutes colours and one
// above 1 enriches them; tint holds offsets in red, green, blue order.
struct LookConstants {
    std::array<double, 3> tint{};
    double chromaGain = 1;
    double lift = 0;  // warmLab: the lift; cleanLab: the slope of (2Y - 1)
};

// Meaningful for warmLab and cleanLab only: another profile would fall through to the clean table,
// which is why profileLookColor returns before calling this.
LookConstants lookConstants(ConversionProfile profile, const std::optional<std::string>& version)
{
    // An absent or unrecognised version keeps the last row, the strongest one. The row indexes
    // both tables, so a new version needs an entry in each.
    int row = 3;
    if (version == "jt-profile-v1")
        row = 0;
    else if (version == "jt-profile-v2")
        row = 1;
    else if (version == "jt-profile-v3")
        row = 2;
    static const LookConstants warm[] = {
        {{0.012, 0.003, -0.015}, 0.98, 0.015},
        {{0.028, 0.008, -0.035}, 0.94, 0.03},
        {{0.04, 0.011, -0.05}, 0.9, 0.042},
        {{0.065, 0.035, -0.09}, 0.86, 0.055},
    };
    static const LookConstants clean[] = {
        {{-0.01, 0.002, 0.012}, 1.03, 0.035},
        {{-0.018, 0.003, 0.022}, 1.08, 0.065},
        {{-0.024, 0.004, 0.03}, 1.12, 0.085},
        {{-0.045, 0.005, 0.055}, 1.18, 0.12},
    };
    return profile == ConversionProfile::warmLab ? warm[row] : clean[row];
}

double gammaOf(const std::optional<double>& gamma)
{
    return gamma.value_or(kDefaultPrintGamma);
}

// p plus the four tone-region bands, then the clamped decode.
double withBands(double p, const std::array<double, 4>& amounts)
{
    // Each weight is taken from p and not from the running sum, so one band can't shift the
    // position at which the next is evaluated.
    double j = p;
    for (std::size_t i = 0; i < 4; ++i)
        j += amounts[i] * bandWeight(p, kBandCentres[i], kToneBandHalfWidth);
    return srgbDecodeClamped(j);
}

// Gain-limited saturation of a colour about its luma (the cube path of pre-saturation).
std::array<double, 3> saturateWithinGamut(double r, double g, double b, double s)
{
    if (std::abs(s - 1) < 1e-12)
        return {r, g, b};
    const double y = luma(r, g, b);
    const std::array<double, 3> d{r - y, g - y, b - y};
    // k starts at the wanted gain and shrinks until no channel leaves 0..1. With y = 0.5, a
    // channel 0.4 above it and s = 1.4, k becomes 0.5 / 0.4 = 1.25 and that channel lands on 1.
    // Sharing one k keeps the offsets in proportion, and with them the hue.
    double k = s;
    for (double dc : d) {
        if (dc > 0)
            k = std::min(k, (1 - y) / dc);
        else if (dc < 0)
            k = std::min(k, y / -dc);
    }
    return {clamp01(y + k * d[0]), clamp01(y + k * d[1]), clamp01(y + k * d[2])};
}

// A film type set in the recipe overrides the detected one; the result is automatic only when both
// are.
FilmType resolvedFilmType(const NegativeConversionRecipe& recipe, const NegativeAutoAnalysis& analysis)
{
    return recipe.filmType == FilmType::automatic ? analysis.detectedFilmType : recipe.filmType;
}

bool isBlackAndWhite(const NegativeConversionRecipe& recipe, const NegativeAutoAnalysis& analysis)
{
    return resolvedFilmType(recipe, analysis) == FilmType::blackAndWhite;
}

// An analysis that settled on no film type converts the colour channels in one pass, without
// pre-saturation or profile.
bool isUnresolved(const NegativeConversionRecipe& recipe, const NegativeAutoAnalysis& analysis)
{
    return resolvedFilmType(recipe, analysis) == FilmType::automatic;
}

}  // namespace

namespace NegativeConversion {

double normalizedDensity(double t, double lo, double hi)
{
    // The minimum of 0.05 keeps the divisor away from zero when white and base nearly coincide,
    // and 1e-5 does so for lo and t. With lo = 0.005 and hi = 0.5 the range is 2, so t = 0.05
    // gives 1 / 2 = 0.5.
    const double range = std::max(std::log10(hi / std::max(lo, 1e-5)), 0.05);
    return clamp01(std::log10(hi / std::max(t, 1e-5)) / range);
}

double printValue(double n, double gamma, double floor)
{
    // A density of 1 prints as 1 whatever the gamma. With gamma 0.6 and floor 0.12, n = 0.5 gives
    // (0.66 - 0.12) / 0.88, about 0.61, while densities below about 0.029 go negative and clamp to
    // black.
    return clamp01((std::pow(n, gamma) - floor) / (1 - floor));
}

double preSaturationAmount(double value)
{
    // Tested before the clamp because std::clamp would let NaN through.
    if (!std::isfinite(value))
        return 1;
    return std::clamp(value, 0.6, 1.4);
}

std::array<double, 4> toneRegionAmounts(const NegativeConversionRecipe& recipe)
{
    return {recipe.shadows / 100 * 0.12, recipe.darks / 100 * 0.12, recipe.lights / 100 * 0.12, recipe.highlights / 100 * 0.12};
}

}  // namespace NegativeConversion

FloatImage logDensityCurves(FloatImage input, const ChannelPoints& red, const ChannelPoints& green, const ChannelPoints& blue)
{
    // Each channel is scaled between its own white and base, so the film base reaches density 0 in
    // all three and its colour cast drops out.
    const CurveTable table = StageToolkit::buildCurveTable([&](double x) {
        return std::array<double, 3>{normalizedDensity(x, red.tWhite, red.tBase), normalizedDensity(x, green.tWhite, green.tBase),
                                     normalizedDensity(x, blue.tWhite, blue.tBase)};
    });
    applyCurvesInPlace(input, table);
    return input;
}

FloatImage preSaturationStage(FloatImage input, double amount)
{
    const double s = preSaturationAmount(amount);
    // Below 1 each output is s times the channel plus (1 - s) times luma. Such a blend can't
    // overshoot its inputs, so a matrix is enough; s = 0.6 keeps 60 % of the channel and adds 40 %
    // luma.
    if (s < 1) {
        const auto t = static_cast<float>(1 - s);
        const auto f = static_cast<float>(s);
        const float r = t * static_cast<float>(kLumaRed), g = t * static_cast<float>(kLumaGreen), b = t * static_cast<float>(kLumaBlue);
        ColorMatrix matrix;
        matrix.red = {f + r, g, b, 0};
        matrix.green = {r, f + g, b, 0};
        matrix.blue = {r, g, f + b, 0};
        applyColorMatrixInPlace(input, matrix);
        return input;
    }
    // Above 1 the gain limit depends on the colour itself, which no matrix can express, so the
    // function is sampled into a cube.
    const ColorCube cube = StageToolkit::buildColorCube(StageToolkit::kCubeDimension, CubeSpace::linear,
                                                        [s](double r, double g, double b) { return saturateWithinGamut(r, g, b, s); });
    applyColorCubeInPlace(input, cube);
    return input;
}

FloatImage printCurve(FloatImage input, const Gammas& gammas, ConversionProfile profile)
{
    const bool technical = profile == ConversionProfile::technical;
    // For the technical profile, floor 0 and gamma 1 make the encoded print value equal to the
    // density, and gamma overrides are ignored.
    const double floor = technical ? 0 : kPrintFloor;
    std::array<double, 3> g{};
    for (std::size_t c = 0; c < 3; ++c)
        g[c] = technical ? 1.0 : gammaOf(gammas[c]);
    const CurveTable table = StageToolkit::buildCurveTable([&](double x) {
        std::array<double, 3> out{};
        // Same formula as printValue, with the limiting left to srgbDecodeClamped. The gamma
        // solver of the scan analysis models the print with printValue, so the two have to stay in
        // step.
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = srgbDecodeClamped((std::pow(x, g[c]) - floor) / (1 - floor));
        return out;
    });
    applyCurvesInPlace(input, table);
    return input;
}

std::array<double, 3> profileLookColor(ConversionProfile profile, const std::optional<std::string>& version, double red,
                                       double green, double blue)
{
    if (profile != ConversionProfile::warmLab && profile != ConversionProfile::cleanLab)
        return {red, green, blue};
    const LookConstants k = lookConstants(profile, version);
    const std::array<double, 3> c{red, green, blue};
    const double y = luma(red, green, blue);
    // A parabola that is 1 at y = 0.5 and 0 at black and white, so tint and lift fade out at both
    // ends and leave pure black and white alone.
    const double m = 4 * y * (1 - y);
    const double tintLuma = luma(k.tint[0], k.tint[1], k.tint[2]);
    std::array<double, 3> d{};
    // Taking the tint's own luma off makes it a pure colour shift; brightness is changed through
    // lift alone.
    for (std::size_t i = 0; i < 3; ++i)
        d[i] = (c[i] - y) * k.chromaGain + m * (k.tint[i] - tintLuma);
    // warmLab brightens the midtones: at y = 0.5 a lift of 0.055 gives 0.555. cleanLab adds
    // contrast around the middle: with 0.12, y = 0.75 rises to 0.795 and y = 0.25 falls to 0.205.
    const double lift = profile == ConversionProfile::warmLab ? k.lift : (2 * y - 1) * k.lift;
    const double newLuma = y + m * lift;
    double q = 1;
    for (double dc : d) {
        if (dc > 0)
            q = std::min(q, (1 - newLuma) / dc);
        else if (dc < 0)
            q = std::min(q, newLuma / -dc);
    }
    // A newLuma outside 0..1 would make q negative and flip the colours to their opposites; the
    // lower bound turns them grey instead.
    q = std::clamp(q, 0.0, 1.0);
    return {clamp01(newLuma + q * d[0]), clamp01(newLuma + q * d[1]), clamp01(newLuma + q * d[2])};
}

FloatImage profileLook(FloatImage input, ConversionProfile profile, const std::optional<std::string>& version)
{
    if (profile != ConversionProfile::warmLab && profile != ConversionProfile::cleanLab)
        return input;
    // The look is defined on encoded values while the cube is addressed in linear ones, hence the
    // encoding before and the decoding after.
    const ColorCube cube = StageToolkit::buildColorCube(StageToolkit::kCubeDimension, CubeSpace::linear, [&](double r, double g, double b) {
        const auto look = profileLookColor(profile, version, srgbEncode(r), srgbEncode(g), srgbEncode(b));
        return std::array<double, 3>{srgbDecode(look[0]), srgbDecode(look[1]), srgbDecode(look[2])};
    });
    applyColorCubeInPlace(input, cube);
    return input;
}

namespace {

bool toneRegionsNeutral(const NegativeConversionRecipe& recipe)
{
    return recipe.shadows == 0 && recipe.darks == 0 && recipe.lights == 0 && recipe.highlights == 0;
}

CurveTable toneRegionTable(const NegativeConversionRecipe& recipe, double highlightCenter, double highlightWidth)
{
    const auto a = toneRegionAmounts(recipe);
    return StageToolkit::buildGreyCurveTable([&](double x) {
        const double l = srgbEncode(x);
        // Weights are read at the encoded value l, as in withBands. The highlight band is a
        // parameter because identity recipes and converted negatives place it differently.
        const double j = l + a[0] * bandWeight(l, 0.05, kToneBandHalfWidth) + a[1] * bandWeight(l, 0.28, kToneBandHalfWidth) +
                         a[2] * bandWeight(l, 0.72, kToneBandHalfWidth) + a[3] * bandWeight(l, highlightCenter, highlightWidth);
        return srgbDecodeClamped(j);
    });
}

// The highlight band of an identity recipe's tone regions.
constexpr double kIdentityHighlightCenter = 0.87;
constexpr double kIdentityHighlightWidth = 0.35;

}  // namespace

FloatImage toneRegions(FloatImage input, const NegativeConversionRecipe& recipe, double highlightCenter, double highlightWidth)
{
    if (toneRegionsNeutral(recipe))
        return input;
    applyCurvesInPlace(input, toneRegionTable(recipe, highlightCenter, highlightWidth));
    return input;
}

FloatImage printCurveWithToneRegions(FloatImage input, const Gammas& gammas, const NegativeConversionRecipe& recipe)
{
    // Adds the bands while the print value is still encoded, so one lookup does the work of print
    // curve and tone regions. It uses the default print floor and therefore doesn't fit the
    // technical profile.
    const auto a = toneRegionAmounts(recipe);
    const CurveTable table = StageToolkit::buildCurveTable([&](double x) {
        std::array<double, 3> out{};
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = withBands(printValue(x, gammaOf(gammas[c])), a);
        return out;
    });
    applyCurvesInPlace(input, table);
    return input;
}

// Folds density, print curve, bands and decode into one table, which works only if nothing mixes
// channels in between. With tWhite 0.005, tBase 0.5, gamma 0.6 and no bands, x = 0.05 becomes
// density 0.5, print value 0.61 and about 0.33 linear.
CurveTable combinedConversionTable(const Gammas& gammas, const NegativeConversionRecipe& recipe, const Points& points)
{
    const auto a = toneRegionAmounts(recipe);
    return StageToolkit::buildCurveTable([&](double x) {
        std::array<double, 3> out{};
        for (std::size_t c = 0; c < 3; ++c) {
            const double n = normalizedDensity(x, points[c].tWhite, points[c].tBase);
            out[c] = withBands(printValue(n, gammaOf(gammas[c])), a);
        }
        return out;
    });
}

FloatImage combinedConversionCurve(FloatImage input, const Gammas& gammas, const NegativeConversionRecipe& recipe, const Points& points)
{
    applyCurvesInPlace(input, combinedConversionTable(gammas, recipe, points));
    return input;
}

std::optional<std::vector<std::function<void(float*, int)>>> negativeConversionPixels(const NegativeConversionRecipe& recipe,
                                                                                      const std::optional<NegativeAutoAnalysis>& analysis)
{
    using Stage = std::function<void(float*, int)>;
    const auto curve = [](CurveTable table) {
        // Held through a shared pointer so that copies of the stage share one immutable set of
        // curves, since std::function copies what it captures.
        return Stage([curves = std::make_shared<const PairedCurves>(pairedCurves(std::move(table)))](float* p, int count) {
            applyCurvesToPixels(*curves, p, count);
        });
    };
    if (recipe.conversionStage == ConversionStage::identity) {
        // An empty list means there is nothing to do, whereas nullopt means the recipe can't be
        // run as these stages and needs negativeConversionChain.
        if (toneRegionsNeutral(recipe))
            return std::vector<Stage>{};
        return std::vector<Stage>{curve(toneRegionTable(recipe, kIdentityHighlightCenter, kIdentityHighlightWidth))};
    }
    if (!analysis)
        return std::nullopt;
    if (isBlackAndWhite(recipe, *analysis)) {
        const auto r = static_cast<float>(kLumaRed), g = static_cast<float>(kLumaGreen), b = static_cast<float>(kLumaBlue);
        ColorMatrix grey;
        grey.red = grey.green = grey.blue = {r, g, b, 0};
        const ChannelPoints& l = analysis->luminance;
        return std::vector<Stage>{Stage([grey](float* p, int count) { applyColorMatrixToPixels(grey, p, count); }),
                                  curve(combinedConversionTable({l.gammaOverride, l.gammaOverride, l.gammaOverride}, recipe, {l, l, l}))};
    }
    // Must accept the same cases that negativeConversionChain sends to the combined curve,
    // including its 1e-12 tolerance. An unresolved film type passes whatever its profile and
    // pre-saturation, because the chain ignores both there.
    if (!isUnresolved(recipe, *analysis) &&
        (recipe.conversionProfile != ConversionProfile::neutral || std::abs(preSaturationAmount(recipe.preSaturation) - 1) >= 1e-12))
        return std::nullopt;
    return std::vector<Stage>{curve(combinedConversionTable({analysis->red.gammaOverride, analysis->green.gammaOverride,
                                                             analysis->blue.gammaOverride},
                                                            recipe, {analysis->red, analysis->green, analysis->blue}))};
}

FloatImage negativeConversionChain(FloatImage input, const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis)
{
    if (recipe.conversionStage == ConversionStage::identity)
        return toneRegions(std::move(input), recipe, kIdentityHighlightCenter, kIdentityHighlightWidth);
    // Without measured points there is no density scale, so the linear values are simply inverted;
    // alpha is kept, and profile and tone regions play no part.
    if (!analysis)
        return mapPixels(input, [](Rgba p) { return Rgba{1 - p.r, 1 - p.g, 1 - p.b, p.a}; });
    if (isBlackAndWhite(recipe, *analysis)) {
        const auto r = static_cast<float>(kLumaRed), g = static_cast<float>(kLumaGreen), b = static_cast<float>(kLumaBlue);
        ColorMatrix grey;
        grey.red = grey.green = grey.blue = {r, g, b, 0};
        const ChannelPoints& l = analysis->luminance;
        // Grey comes first because the luminance points were measured on the luma of the scan; the
        // curve isn't linear, so swapping the steps would change the result.
        applyColorMatrixInPlace(input, grey);
        return combinedConversionCurve(std::move(input), {l.gammaOverride, l.gammaOverride, l.gammaOverride}, recipe,
                                       {l, l, l});
    }
    const Gammas gammas{analysis->red.gammaOverride, analysis->green.gammaOverride, analysis->blue.gammaOverride};
    const Points points{analysis->red, analysis->green, analysis->blue};
    if (isUnresolved(recipe, *analysis))
        return combinedConversionCurve(std::move(input), gammas, recipe, points);
    const double s = preSaturationAmount(recipe.preSaturation);
    const bool saturates = std::abs(s - 1) >= 1e-12;
    const ConversionProfile profile = recipe.conversionProfile;
    if (profile == ConversionProfile::neutral) {
        if (!saturates)
            return combinedConversionCurve(std::move(input), gammas, recipe, points);
        // Pre-saturation mixes the channels' densities, so it has to sit between the density curve
        // and the print curve, and the combined table can't be used.
        FloatImage density = logDensityCurves(std::move(input), points[0], points[1], points[2]);
        return printCurveWithToneRegions(preSaturationStage(std::move(density), s), gammas, recipe);
    }
    FloatImage image = logDensityCurves(std::move(input), points[0], points[1], points[2]);
    if (saturates)
        image = preSaturationStage(std::move(image), s);
    // The look expects a finished print, and the tone regions shape what the look returns, so
    // these three steps can't trade places.
    image = printCurve(std::move(image), gammas, profile);
    image = profileLook(std::move(image), profile, recipe.conversionProfileVersion);
    return toneRegions(std::move(image), recipe, 0.95, 0.25);
}

}  // namespace ovelmere::editing

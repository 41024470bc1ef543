/*
 * Turns recipe sliders into a colour matrix or a colour cube and applies it to the image. The
 * monochrome and grading builders return no cube when their stage is off, and the callers then
 * pass the image through or hand back no function. The whole-image and per-pixel forms of a stage
 * share one builder, so a change to the formula reaches both. Calibration applies its matrix first
 * and then the shadow tint, and mask layers reach the grading through a temporary recipe.
 */
#include "EditingCore/Stages/ColorStages.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/StageToolkit.h"

namespace ovelmere::editing {

using StageToolkit::sliderResponse;
using StageToolkit::smoothstep;

namespace {

// A prepared cube as a per-pixel stage.
std::optional<std::function<void(float*, int)>> cubePixels(std::optional<ColorCube> cube)
{
    if (!cube)
        return std::nullopt;
    // std::function needs a copyable callable and may be copied often, so the copies share one
    // immutable cube instead of duplicating its table.
    return [cube = std::make_shared<const ColorCube>(std::move(*cube))](float* p, int count) { applyColorCubeToPixels(*cube, p, count); };
}

// The ninth anchor closes the colour circle: 360 stands for the same mix value as 0.
constexpr std::array<double, 9> kMixAnchors{0, 30, 60, 120, 180, 240, 285, 330, 360};

// The tints are offsets added to the channels. balance shifts both tonal crossovers, and halfWidth
// is half the width of each.
struct GradeTints {
    std::array<double, 3> shadows{};
    std::array<double, 3> midtones{};
    std::array<double, 3> highlights{};
    std::array<double, 3> global{};
    double balance = 0;
    double halfWidth = 0.08;
};

std::array<double, 3> tintOf(double hue, double amount)
{
    const auto c = hueColor(hue);
    const double mean = (c[0] + c[1] + c[2]) / 3;
    // Subtracting the mean makes the three offsets sum to 0, so a tint shifts colour rather than
    // lifting all channels. Hue 0 at amount 100 gives about 0.233, -0.117, -0.117.
    const double scale = amount / 100 * 0.35;
    return {scale * (c[0] - mean), scale * (c[1] - mean), scale * (c[2] - mean)};
}

GradeTints gradeTints(const NegativeConversionRecipe& r)
{
    GradeTints t;
    t.shadows = tintOf(r.gradeShadowsHue, r.gradeShadowsAmount);
    t.midtones = tintOf(r.gradeMidtonesHue, r.gradeMidtonesAmount);
    t.highlights = tintOf(r.gradeHighlightsHue, r.gradeHighlightsAmount);
    t.global = tintOf(r.gradeGlobalHue, r.gradeGlobalAmount);
    // A positive balance lowers the crossovers: 100 gives -0.2, which moves them from 0.35 and
    // 0.65 to 0.15 and 0.45, so more of the range counts as highlights.
    t.balance = r.gradeBalance / -100 * 0.2;
    // Blending 0 gives 0.08 and 100 or more gives 0.38. The lower bound also keeps the divisions
    // by 2 * o in grade away from zero.
    t.halfWidth = r.gradeBlending <= 0 ? 0.08 : std::min(r.gradeBlending, 100.0) / 100 * 0.3 + 0.08;
    return t;
}

std::array<double, 3> grade(const GradeTints& t, double r, double g, double b)
{
    const double y = luma(r, g, b);
    const double o = t.halfWidth;
    // The shadow weight falls from 1 to 0 around the lower crossover, with neutral balance and
    // blending between luma 0.27 and 0.43. The highlight weight rises in the same way around 0.65.
    const double ws = 1 - smoothstep((y - (0.35 + t.balance - o)) / (2 * o));
    const double wh = smoothstep((y - (0.65 + t.balance - o)) / (2 * o));
    // The midtones take what the other two leave, and the floor keeps this weight from going
    // negative.
    const double wm = std::max(1 - ws - wh, 0.0);
    // Tinting fades in between luma 0 and 0.08 and out between 0.92 and 1, so pure black and pure
    // white stay uncoloured.
    const double protection = smoothstep(y / 0.08) * (1 - smoothstep((y - 0.92) / (1 - 0.92)));
    const std::array<double, 3> in{r, g, b};
    std::array<double, 3> out{};
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = clamp01(in[c] + protection * (ws * t.shadows[c] + wm * t.midtones[c] + wh * t.highlights[c] + t.global[c]));
    return out;
}

// Hue, blending and balance need no check, because tintOf scales with the amount and yields zero
// offsets at 0.
bool gradingIsNeutral(const NegativeConversionRecipe& r)
{
    return r.gradeShadowsAmount == 0 && r.gradeMidtonesAmount == 0 && r.gradeHighlightsAmount == 0 && r.gradeGlobalAmount == 0;
}

}  // namespace

std::array<std::array<double, 3>, 3> calibrationPrimaries(const NegativeConversionRecipe& recipe)
{
    std::array<std::array<double, 3>, 3> primaries{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const std::array<double, 3> hues{recipe.calibRedHue, recipe.calibGreenHue, recipe.calibBlueHue};
    const std::array<double, 3> saturations{recipe.calibRedSat, recipe.calibGreenSat, recipe.calibBlueSat};
    for (std::size_t i = 0; i < 3; ++i) {
        auto& v = primaries[i];
        // A positive response mixes in the next channel, a negative one the previous, wrapping
        // around. For red, 0.4 gives (0.8, 0.2, 0) and -0.4 gives (0.8, 0, 0.2), so the sum stays
        // 1.
        const double q = sliderResponse(hues[i]);
        const double d = std::abs(q) / 2;
        if (d > 0) {
            v[i] = 1 - d;
            v[q > 0 ? (i + 1) % 3 : (i + 2) % 3] = d;
        }
        const double y = luma(v[0], v[1], v[2]);
        // The gain scales each channel's distance from the primary's luma. At 0 the primary is
        // grey, and the floor stops a strong negative slider from inverting its colour.
        const double gain = std::max(1 + sliderResponse(saturations[i]), 0.0);
        for (double& c : v)
            c = y + (c - y) * gain;
    }
    return primaries;
}

std::optional<ColorMatrix> calibrationMatrix(const NegativeConversionRecipe& r)
{
    if (r.calibRedHue == 0 && r.calibRedSat == 0 && r.calibGreenHue == 0 && r.calibGreenSat == 0 && r.calibBlueHue == 0 &&
        r.calibBlueSat == 0)
        return std::nullopt;
    const auto p = calibrationPrimaries(r);
    ColorMatrix matrix;
    std::array<float, 4>* rows[3] = {&matrix.red, &matrix.green, &matrix.blue};
    for (std::size_t row = 0; row < 3; ++row) {
        // The primaries are the columns of the matrix, so a row gathers one output channel from
        // all three.
        std::array<double, 3> values{p[0][row], p[1][row], p[2][row]};
        // A row sum of 1 keeps greys grey. With red moved to (0.8, 0.2, 0), the green row (0.2, 1,
        // 0) becomes about (0.167, 0.833, 0). Rows with a tiny or negative sum are left alone, as
        // dividing would blow them up or flip their sign.
        const double sum = values[0] + values[1] + values[2];
        if (sum > 0.05)
            for (double& v : values)
                v /= sum;
        *rows[row] = {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]), 0};
    }
    return matrix;
}

FloatImage shadowTint(FloatImage input, double amount)
{
    const ColorCube cube = StageToolkit::buildColorCube(StageToolkit::kShadowTintCubeDimension, CubeSpace::encoded,
                                                        [amount](double r, double g, double b) {
        const double y = luma(r, g, b);
        // The squared weight concentrates the effect in the dark tones: at amount 1 a grey of luma
        // 0.5 loses 0.03 of green, and white loses nothing.
        return std::array<double, 3>{r, clamp01(g - 0.12 * amount * (1 - y) * (1 - y)), b};
    });
    applyColorCubeInPlace(input, cube);
    return input;
}

FloatImage calibration(FloatImage input, const NegativeConversionRecipe& recipe)
{
    if (const auto matrix = calibrationMatrix(recipe))
        applyColorMatrixInPlace(input, *matrix);
    if (recipe.calibShadowTint != 0)
        input = shadowTint(std::move(input), sliderResponse(recipe.calibShadowTint));
    return input;
}

double monochromeMixValue(const std::array<double, 8>& mix, double hue)
{
    // A hue that matches no interval falls into the last segment, 330 to 360.
    std::size_t segment = 7;
    for (std::size_t i = 0; i < 8; ++i)
        if (hue >= kMixAnchors[i] && hue < kMixAnchors[i + 1]) {
            segment = i;
            break;
        }
    const double start = kMixAnchors[segment];
    const double end = kMixAnchors[segment + 1];
    const double t = smoothstep((hue - start) / (end - start));
    // Hue 45 lies halfway between anchors 30 and 60 and gets the average of mix values 1 and 2.
    // The modulo blends the last segment back into value 0, so there is no jump at 360.
    return (1 - t) * mix[segment] + t * mix[(segment + 1) % 8];
}

namespace {

std::optional<ColorCube> monochromeMixCube(const NegativeConversionRecipe& recipe)
{
    if (!recipe.monochrome)
        return std::nullopt;
    // The order must match kMixAnchors, since monochromeMixValue pairs them by index.
    std::array<double, 8> mix{recipe.monoRed, recipe.monoOrange, recipe.monoYellow, recipe.monoGreen,
                              recipe.monoAqua, recipe.monoBlue, recipe.monoPurple, recipe.monoMagenta};
    bool active = false;
    for (double& v : mix) {
        v = std::clamp(v / 100, -1.0, 1.0);
        active = active || v != 0;
    }
    // The cube is built even when all mix sliders are 0, because the conversion to grey is still
    // wanted. active only skips the hue work.
    return StageToolkit::buildColorCube(StageToolkit::kCubeDimension, CubeSpace::encoded,
                                        [&](double r, double g, double b) {
        // Luma is taken from linear values, while hue and saturation below come from the encoded
        // ones.
        double y = luma(srgbDecode(r), srgbDecode(g), srgbDecode(b));
        const double maximum = std::max({r, g, b});
        const double delta = maximum - std::min({r, g, b});
        // Greys have no hue and skip the mix. A positive delta also means that the maximum is
        // above 0, so both divisions below are defined.
        if (active && delta > 0) {
            double hue = 0;
            if (maximum == r)
                hue = 60 * ((g - b) / delta);
            else if (maximum == g)
                hue = 60 * ((b - r) / delta + 2);
            else
                hue = 60 * ((r - g) / delta + 4);
            if (hue < 0)
                hue += 360;
            hue = std::fmod(hue, 360);
            // The exponent is in stops and scales with saturation, so pale colours move less. A
            // fully saturated colour on an anchor whose slider is 40 gets 0.4 * 2.5 = 1 and
            // doubles in brightness.
            const double exponent = delta / maximum * monochromeMixValue(mix, hue) * 2.5;
            if (exponent != 0)
                y *= std::exp2(exponent);
        }
        const double e = srgbEncode(clamp01(y));
        return std::array<double, 3>{e, e, e};
    });
}

}  // namespace

std::optional<std::function<void(float*, int)>> monochromeMixPixels(const NegativeConversionRecipe& recipe)
{
    return cubePixels(monochromeMixCube(recipe));
}

FloatImage monochromeMix(FloatImage input, const NegativeConversionRecipe& recipe)
{
    if (const std::optional<ColorCube> cube = monochromeMixCube(recipe))
        applyColorCubeInPlace(input, *cube);
    return input;
}

std::array<double, 3> hueColor(double degrees)
{
    // The double fmod brings negative angles into range: -30 becomes 330, so h is 5.5, x is 0.5
    // and the result is (1, 0, 0.5).
    const double h = std::fmod(std::fmod(degrees, 360) + 360, 360) / 60;
    const double x = 1 - std::abs(std::fmod(h, 2) - 1);
    switch (static_cast<int>(std::floor(h))) {
    case 0:
        return {1, x, 0};
    case 1:
        return {x, 1, 0};
    case 2:
        return {0, 1, x};
    case 3:
        return {0, x, 1};
    case 4:
        return {x, 0, 1};
    default:
        return {1, 0, x};
    }
}

std::array<double, 3> gradeEncodedColor(const NegativeConversionRecipe& recipe, double red, double green, double blue)
{
    // Evaluates the formula directly, so the result carries no cube interpolation, and the tints
    // are computed anew on each call.
    return grade(gradeTints(recipe), red, green, blue);
}

namespace {

std::optional<ColorCube> colorGradingCube(const NegativeConversionRecipe& recipe)
{
    if (gradingIsNeutral(recipe))
        return std::nullopt;
    const GradeTints tints = gradeTints(recipe);
    return StageToolkit::buildColorCube(StageToolkit::kCubeDimension, CubeSpace::encoded,
                                        [&](double r, double g, double b) { return grade(tints, r, g, b); });
}

}  // namespace

std::optional<std::function<void(float*, int)>> colorGradingPixels(const NegativeConversionRecipe& recipe)
{
    return cubePixels(colorGradingCube(recipe));
}

FloatImage colorGrading(FloatImage input, const NegativeConversionRecipe& recipe)
{
    if (const std::optional<ColorCube> cube = colorGradingCube(recipe))
        applyColorCubeInPlace(input, *cube);
    return input;
}

FloatImage layerColorGrading(FloatImage input, const MaskLayer& layer)
{
    // The remaining fields keep their defaults, which is harmless because the grading reads only
    // these ten. A new grading slider has to be copied here too, or layers would ignore it.
    NegativeConversionRecipe recipe;
    recipe.gradeShadowsHue = layer.gradeShadowsHue;
    recipe.gradeShadowsAmount = layer.gradeShadowsAmount;
    recipe.gradeMidtonesHue = layer.gradeMidtonesHue;
    recipe.gradeMidtonesAmount = layer.gradeMidtonesAmount;
    recipe.gradeHighlightsHue = layer.gradeHighlightsHue;
    recipe.gradeHighlightsAmount = layer.gradeHighlightsAmount;
    recipe.gradeGlobalHue = layer.gradeGlobalHue;
    recipe.gradeGlobalAmount = layer.gradeGlobalAmount;
    recipe.gradeBlending = layer.gradeBlending;
    recipe.gradeBalance = layer.gradeBalance;
    return colorGrading(std::move(input), recipe);
}

}  // namespace ovelmere::editing

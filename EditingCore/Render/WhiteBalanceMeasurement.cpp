/*
 * Works out the temperature and tint that turn a patch of the image grey. The image is first
 * rendered by whiteBalanceMeasurementImage without the adjustments being solved for, since the
 * solver's sliders start from an untreated colour. measureWhiteBalancePatchIn then reduces a disc
 * of that image to one median colour, and solveWhiteBalance searches for sliders that lower the
 * colour's Lab chroma towards zero. automaticWhiteBalanceIn runs both of these steps itself over a
 * grid of points. Nothing is kept between calls except what the passed render caches hold.
 */
#include "EditingCore/Render/WhiteBalanceMeasurement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Render/LocalAdjustmentChain.h"
#include "EditingCore/Render/PatchDisc.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Stages/MeasurementFunctions.h"

namespace ovelmere::editing {
namespace {

using namespace WhiteBalanceSemantics;

// An infinite value becomes the nearer end of the range, but NaN passes through because its
// comparisons are false, so solveWhiteBalance still has to test the result.
double clampSlider(double v)
{
    return std::clamp(v, minimumSliderValue, maximumSliderValue);
}

// Gives nothing when the transform fails or the chroma is not finite, so the search can skip a
// candidate instead of comparing against NaN.
std::optional<double> transformedChroma(const WhiteBalanceRGB& rgb, double temperature, double tint)
{
    const auto out = whiteBalanceTransformed(rgb.red, rgb.green, rgb.blue, temperature, tint);
    if (!out)
        return std::nullopt;
    const double chroma = linearChroma((*out)[0], (*out)[1], (*out)[2]);
    if (!std::isfinite(chroma))
        return std::nullopt;
    return chroma;
}

// With rotation, straighten and crop gone, a normalised point refers to the full source frame.
// Clearing the layers loses nothing for a mask scope, because its layer comes from the scope and
// not from this recipe.
void neutraliseGeometry(NegativeConversionRecipe& recipe)
{
    recipe.rotationDegrees = 0;
    recipe.cropRect.reset();
    recipe.straightenDegrees = 0;
    recipe.maskLayers.clear();
    recipe.unsharpAmount = 0;
}

}  // namespace

// Greys have a* and b* of about zero, so this distance from the neutral axis serves as the error
// that patches are ranked by and the solver reduces.
double linearChroma(double red, double green, double blue)
{
    const Lab lab = labFromLinearRGB(red, green, blue);
    return std::hypot(lab.a, lab.b);
}

WhiteBalanceOutcome<WhiteBalancePatchMeasurement> measureWhiteBalancePatchIn(const FloatImage& image, double x, double y)
{
    using Outcome = WhiteBalanceOutcome<WhiteBalancePatchMeasurement>;
    // The finite tests are needed because NaN would pass all four range comparisons. Points
    // exactly on an edge, 0 or 1, are accepted.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1 || image.empty())
        return Outcome{.error = WhiteBalanceError::insufficientSupport};
    const int64_t width = image.width(), height = image.height();
    // With the 0.003 fraction, a longer side of 4000 gives radius 12, while 1000 gives 3 and is
    // raised to 5, and 20000 gives 60 and is lowered to 32.
    const int64_t r = std::clamp(roundHalfAway(static_cast<double>(std::max(width, height)) * sampleRadiusFraction), minimumSampleRadius,
                                 maximumSampleRadius);
    const PatchDisc disc(image, x, y, r);
    // The valid share is later judged against this count, but the clipped share against the pixels
    // actually visited, so a disc cut off by the border loses support without looking more
    // clipped.
    const int64_t expected = disc.fullCount();
    int64_t inBounds = 0, clipped = 0;
    std::vector<double> reds, greens, blues;
    disc.forEachPixel(image, [&](const float* p) {
        ++inBounds;
        // A pixel that is not finite counts as visited but neither as clipped nor as valid.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return;
        // One channel at the threshold is enough to drop the pixel, since its ratio to the other
        // two can no longer be relied on.
        if (p[0] >= clipThreshold || p[1] >= clipThreshold || p[2] >= clipThreshold) {
            ++clipped;
            return;
        }
        reds.push_back(p[0]);
        greens.push_back(p[1]);
        blues.push_back(p[2]);
    });
    const auto valid = static_cast<int64_t>(reds.size());
    // Testing for zero visited pixels first avoids a division by zero. The limit itself passes: of
    // 100 visited pixels, 2 clipped are accepted and 3 are not.
    if (inBounds < 1 || static_cast<double>(clipped) / static_cast<double>(inBounds) > maximumClippedFraction)
        return Outcome{.error = WhiteBalanceError::clipped};
    // Both minimums apply. Of 121 expected pixels at least 73 must be valid (60 % is 72.6, rounded
    // up), while for 100 expected pixels the fixed minimum of 64 decides.
    if (valid < minimumValidPixelCount || valid < static_cast<int64_t>(std::ceil(minimumValidFraction * static_cast<double>(expected))))
        return Outcome{.error = WhiteBalanceError::insufficientSupport};
    // Each channel has its own median, so a few odd pixels such as dust barely move the result,
    // and the colour need not belong to any single pixel.
    const WhiteBalanceRGB colour{median(reds), median(greens), median(blues)};
    if (!std::isfinite(colour.red) || !std::isfinite(colour.green) || !std::isfinite(colour.blue))
        return Outcome{.error = WhiteBalanceError::nonFinite};
    const double luminance = 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue;
    // Written as a negated comparison so that NaN would fail as well.
    if (!(luminance >= minimumLinearLuminance))
        return Outcome{.error = WhiteBalanceError::tooDark};
    const double chroma = linearChroma(colour.red, colour.green, colour.blue);
    // Must come before the saturation limit, which NaN would pass.
    if (!std::isfinite(chroma))
        return Outcome{.error = WhiteBalanceError::nonFinite};
    if (chroma > maximumSampleChroma)
        return Outcome{.error = WhiteBalanceError::tooSaturated};
    WhiteBalancePatchMeasurement m;
    m.sourceX = x;
    m.sourceY = y;
    m.radiusPixels = r;
    m.expectedPixelCount = expected;
    m.inBoundsPixelCount = inBounds;
    m.validPixelCount = valid;
    m.clippedPixelCount = clipped;
    m.clippedFraction = static_cast<double>(clipped) / static_cast<double>(inBounds);
    m.linearLuminance = luminance;
    m.sampleChroma = chroma;
    m.rgb = colour;
    // The same number as sampleChroma; the automatic modes rank and filter patches by this field.
    m.neutralError = chroma;
    return Outcome{.value = m};
}

// Each round tries the eight neighbours of the current point at the current step. It moves to the
// best one if that improves the chroma, and otherwise halves the step and tries again from the
// same point.
WhiteBalanceSolution solveWhiteBalance(const WhiteBalancePatchMeasurement& measurement, double startingTemperature, double startingTint)
{
    const double t0 = clampSlider(startingTemperature), n0 = clampSlider(startingTint);
    WhiteBalanceSolution solution;
    solution.temperature = t0;  // an infinite start is clamped to the range's end; NaN stays NaN
    solution.tint = n0;
    // The solution starts out as the failure answer, so the early returns below hand it back with
    // infinite errors and zero iterations unless they have filled in more.
    solution.beforeNeutralError = solution.afterNeutralError = std::numeric_limits<double>::infinity();
    solution.iterations = 0;
    solution.status = WhiteBalanceSolveStatus::nonFinite;
    const WhiteBalanceRGB& rgb = measurement.rgb;
    if (!std::isfinite(t0) || !std::isfinite(n0) || !std::isfinite(rgb.red) || !std::isfinite(rgb.green) ||
        !std::isfinite(rgb.blue))
        return solution;
    const auto start = whiteBalanceTransformed(rgb.red, rgb.green, rgb.blue, t0, n0);
    if (!start)
        return solution;
    // The chroma at the starting sliders is the baseline that the first move has to beat.
    const double before = linearChroma((*start)[0], (*start)[1], (*start)[2]);
    solution.beforeNeutralError = before;
    if (!std::isfinite(before)) {
        solution.afterNeutralError = before;
        return solution;
    }

    constexpr std::array<std::array<int, 2>, 8> kNeighbours{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
    double temperature = t0, tint = n0, best = before, step = initialSearchStep;
    int64_t iterations = 0;
    // Measured from the starting sliders and not from the current point, so that ties go to the
    // smallest change from where the search began.
    const auto distance2 = [&](double t, double n) { return (t - t0) * (t - t0) + (n - n0) * (n - n0); };
    while (true) {
        // Clamping can fold neighbours together. At temperature 100, tint 0 and step 32, the
        // neighbours (132, 32) and (100, 32) both become (100, 32) and are evaluated once. The
        // list is renewed each round because the centre or the step has changed.
        std::vector<std::array<double, 2>> visited;
        std::optional<std::array<double, 3>> winner;  // temperature, tint, chroma
        for (const auto& [dT, dt] : kNeighbours) {
            const double t = clampSlider(temperature + step * dT), n = clampSlider(tint + step * dt);
            if (std::find(visited.begin(), visited.end(), std::array<double, 2>{t, n}) != visited.end())
                continue;
            visited.push_back({t, n});
            const auto chroma = transformedChroma(rgb, t, n);
            if (!chroma)
                continue;
            // A candidate replaces the winner if its chroma is lower by more than the tolerance.
            // Within the tolerance the one nearer the start wins, then the lower temperature, then
            // the lower tint.
            bool replaces = !winner;
            if (winner) {
                const double w = (*winner)[2];
                if (*chroma < w - comparisonEpsilon) {
                    replaces = true;
                } else if (std::abs(*chroma - w) <= comparisonEpsilon) {
                    const double dc = distance2(t, n), dw = distance2((*winner)[0], (*winner)[1]);
                    if (dc < dw - comparisonEpsilon)
                        replaces = true;
                    else if (std::abs(dc - dw) <= comparisonEpsilon) {
                        if (t < (*winner)[0] - comparisonEpsilon)
                            replaces = true;
                        else if (std::abs(t - (*winner)[0]) <= comparisonEpsilon && n < (*winner)[1])
                            replaces = true;
                    }
                }
            }
            if (replaces)
                winner = std::array<double, 3>{t, n, *chroma};
        }
        // Demanding a real improvement keeps the search from wandering between equally good
        // points. A round in which no candidate could be evaluated also ends up halving the step.
        if (winner && (*winner)[2] < best - comparisonEpsilon) {
            temperature = (*winner)[0];
            tint = (*winner)[1];
            best = (*winner)[2];
        } else {
            step /= 2;
        }
        ++iterations;
        // From 32 the step falls below 0.125 after nine halvings, so a start that cannot be
        // improved ends after nine rounds. Rounds that move use up the iteration limit too.
        if (step < minimumSearchStep || iterations >= maximumIterations)
            break;
    }
    solution.temperature = temperature;
    solution.tint = tint;
    solution.afterNeutralError = best;
    solution.iterations = iterations;
    const auto atBound = [](double v) {
        return std::abs(v - minimumSliderValue) <= comparisonEpsilon || std::abs(v - maximumSliderValue) <= comparisonEpsilon;
    };
    // Convergence is tested first, so a neutral enough result at the end of a slider still counts
    // as converged. The best sliders found are returned whatever the status.
    if (best <= convergedNeutralError)
        solution.status = WhiteBalanceSolveStatus::converged;
    else if (atBound(temperature) || atBound(tint))
        solution.status = WhiteBalanceSolveStatus::boundaryRejected;
    else
        solution.status = WhiteBalanceSolveStatus::nonConvergent;
    return solution;
}

// Measures the grid row by row from the top, picks or pools one measurement and solves it.
WhiteBalanceOutcome<AutomaticWhiteBalanceResult> automaticWhiteBalanceIn(const FloatImage& image, AutomaticWhiteBalanceMode mode,
                                                                         double startingTemperature, double startingTint)
{
    using Outcome = WhiteBalanceOutcome<AutomaticWhiteBalanceResult>;
    std::vector<WhiteBalancePatchMeasurement> patches;
    for (int64_t i = 0; i < automaticGridRows; ++i)
        for (int64_t j = 0; j < automaticGridColumns; ++j) {
            // Dividing by the count minus one puts the first row at the margin and the last at one
            // minus the margin; the columns work the same way.
            const double y = automaticGridMargin + static_cast<double>(i) * (1 - 2 * automaticGridMargin) / static_cast<double>(automaticGridRows - 1);
            const double x =
                automaticGridMargin + static_cast<double>(j) * (1 - 2 * automaticGridMargin) / static_cast<double>(automaticGridColumns - 1);
            auto patch = measureWhiteBalancePatchIn(image, x, y);
            // A patch that fails is dropped together with its reason, so one bad spot does not
            // stop the run.
            if (patch.value)
                patches.push_back(*patch.value);
        }
    if (patches.empty())
        return Outcome{.error = WhiteBalanceError::noReliableAutomaticEvidence};
    WhiteBalancePatchMeasurement chosen;
    if (mode == AutomaticWhiteBalanceMode::bestNeutral) {
        // The list is known not to be empty here. Patches that tie on error are decided by
        // position, the higher one first and then the one further left, which keeps the choice
        // repeatable.
        chosen = patches.front();
        for (std::size_t k = 1; k < patches.size(); ++k) {
            const WhiteBalancePatchMeasurement& p = patches[k];
            if (p.neutralError < chosen.neutralError - comparisonEpsilon ||
                (std::abs(p.neutralError - chosen.neutralError) <= comparisonEpsilon &&
                 (p.sourceY < chosen.sourceY || (p.sourceY == chosen.sourceY && p.sourceX < chosen.sourceX))))
                chosen = p;
        }
    } else {
        std::vector<WhiteBalancePatchMeasurement> kept;
        std::copy_if(patches.begin(), patches.end(), std::back_inserter(kept),
                     [](const WhiteBalancePatchMeasurement& p) { return p.neutralError <= averageNeutralMaximumError; });
        if (static_cast<int64_t>(kept.size()) < averageNeutralMinimumCount)
            return Outcome{.error = WhiteBalanceError::noReliableAutomaticEvidence};
        const AutomaticEvidence pooled = aggregateAutomaticWhiteBalanceEvidence(kept);
        // Pooling can fail in its own right; its error is passed on, or nonFinite when it names
        // none.
        if (!pooled.measurement)
            return Outcome{.error = pooled.error.value_or(WhiteBalanceError::nonFinite)};
        chosen = *pooled.measurement;
    }
    const WhiteBalanceSolution solution = solveWhiteBalance(chosen, startingTemperature, startingTint);
    // Stricter than solveWhiteBalance, which returns its best sliders with any status: here they
    // are discarded unless the search converged.
    if (solution.status != WhiteBalanceSolveStatus::converged)
        return Outcome{.error = WhiteBalanceError::nonConvergent};
    return Outcome{.value = AutomaticWhiteBalanceResult{chosen, solution}};
}

EngineResult<FloatImage> whiteBalanceMeasurementImage(RenderCaches& caches, const ImageHandle& source,
                                                      const NegativeConversionRecipe& recipe,
                                                      const std::optional<NegativeAutoAnalysis>& analysis,
                                                      const WhiteBalanceMeasurementScope& scope)
{
    // Works on a copy, so the caller's recipe keeps its edits.
    NegativeConversionRecipe copy = recipe;
    neutraliseGeometry(copy);
    if (scope.isGlobal()) {
        // The solver applies temperature and tint to the measured colour itself, so leaving them
        // in would count them twice. Exposure, contrast and levels stay as the recipe has them.
        copy.temperature = copy.tint = 0;
        copy.redBalance = copy.greenBalance = copy.blueBalance = 0;
        copy.saturation = copy.vibrance = copy.texture = copy.clarity = copy.dehaze = 0;
        copy.calibShadowTint = copy.calibRedHue = copy.calibRedSat = copy.calibGreenHue = copy.calibGreenSat = 0;
        copy.calibBlueHue = copy.calibBlueSat = 0;
        copy.gradeShadowsHue = copy.gradeShadowsAmount = copy.gradeMidtonesHue = copy.gradeMidtonesAmount = 0;
        copy.gradeHighlightsHue = copy.gradeHighlightsAmount = copy.gradeGlobalHue = copy.gradeGlobalAmount = 0;
        copy.toneCurve = ToneCurveSettings{};
        return buildRenderPipeline(caches, source, copy, analysis, {}, 1);
    }
    // For a mask layer the recipe's global colour edits stay in, because the layer works on top of
    // them.
    EngineResult<FloatImage> rendered = buildRenderPipeline(caches, source, copy, analysis, {}, 1);
    if (!rendered.ok())
        return rendered;
    // Reached when the scope is not global, which has to mean that it carries a layer.
    MaskLayer layer = *scope.maskLayer;
    layer.temperature = layer.tint = 0;
    layer.redBalance = layer.greenBalance = layer.blueBalance = 0;
    layer.vibrance = layer.texture = layer.clarity = layer.dehaze = 0;
    layer.gradeShadowsHue = layer.gradeShadowsAmount = layer.gradeMidtonesHue = layer.gradeMidtonesAmount = 0;
    layer.gradeHighlightsHue = layer.gradeHighlightsAmount = layer.gradeGlobalHue = layer.gradeGlobalAmount = 0;
    layer.toneCurve = ToneCurveSettings{};
    // The chain takes its film type and algorithm versions from the caller's recipe, and the same
    // detail scale of 1 as the render above, so the layer is processed consistently with the frame
    // beneath it.
    LocalChainContext chain;
    chain.positive = recipe.conversionStage == ConversionStage::identity;
    chain.filmType = effectiveFilmType(recipe, analysis);
    chain.presenceVersion = recipe.presenceAlgorithmVersion;
    chain.dehazeVersion = recipe.dehazeAlgorithmVersion;
    chain.detailScale = 1;
    return applyLayerAdjustments(caches, std::move(*rendered.value), layer, chain);
}

}  // namespace ovelmere::editing

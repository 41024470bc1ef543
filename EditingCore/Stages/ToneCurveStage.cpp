/*
 * Applies a tone curve in two steps, each skipped when it would change nothing. The image is taken
 * by value, edited in place and handed on, so a caller that moves it in avoids a copy. The
 * per-pixel variant makes the same identity checks and builds its table at the same size, so both
 * routes agree on which RGB step runs.
 */
#include "EditingCore/Stages/ToneCurveStage.h"

#include <cmath>
#include <memory>

#include "EditingCore/ConversionModels/ToneCurveEvaluator.h"
#include "EditingCore/Image/ColorTables.h"
#include "EditingCore/Image/PairedCurves.h"
#include "EditingCore/Stages/LuminanceCurveKernel.h"

namespace ovelmere::editing {
namespace {

constexpr int kTableEntries = 1024;
constexpr double kDiagonalTolerance = 1e-12;

bool luminanceIsIdentity(const ToneCurveSettings& settings)
{
    // Checks the points after normalisation, not as stored. A single one off the diagonal, such as
    // (0.5, 0.6), makes the curve count as active.
    for (const ToneCurvePoint& p : ToneCurveEvaluator::normalizedPoints(settings.luminancePoints))
        if (std::abs(p.x - p.y) >= kDiagonalTolerance)
            return false;
    return true;
}

}  // namespace

FloatImage luminanceCurveStage(FloatImage input, const ToneCurveSettings& settings)
{
    const LuminanceCurveKernel* kernel = luminanceCurveKernel();
    if (kernel == nullptr)
        return input;
    const std::vector<float> table = ToneCurveEvaluator::luminanceSamples(settings, kTableEntries);
    if (table.size() <= 1)
        return input;
    kernel->applyInPlace(input, table);
    // Reached only after the kernel has run, so neither early return above is noted as an
    // application.
    noteLuminanceCurveApplication();
    return input;
}

FloatImage toneCurveStage(FloatImage input, const ToneCurveSettings& settings)
{
    // Luminance has to come first, because the RGB table below is meant to act on its output; the
    // two steps do not commute in general.
    if (!luminanceIsIdentity(settings))
        input = luminanceCurveStage(std::move(input), settings);
    if (settings.isRGBIdentity())
        return input;
    const CurveTable table{ToneCurveEvaluator::rgbLookupTable(settings, kTableEntries)};
    applyCurvesInPlace(input, table);
    return input;
}

std::optional<std::vector<std::function<void(float*, int)>>> toneCurvePixels(const ToneCurveSettings& settings)
{
    if (!luminanceIsIdentity(settings))
        return std::nullopt;
    std::vector<std::function<void(float*, int)>> stages;
    // std::function copies its callable, so the curves sit behind a shared pointer and copies of
    // the step share one set.
    if (!settings.isRGBIdentity())
        stages.emplace_back([curves = std::make_shared<const PairedCurves>(pairedCurves(CurveTable{ToneCurveEvaluator::rgbLookupTable(settings, kTableEntries)}))](
                                float* p, int count) { applyCurvesToPixels(*curves, p, count); });
    return stages;
}

}  // namespace ovelmere::editing

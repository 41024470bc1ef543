#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// The log-density conversion of a scanned negative into a positive, and the tone shaping of the
// result. Every stage takes its input by value and returns it untouched when it has nothing to do.
namespace NegativeConversion {

inline constexpr double kDefaultPrintGamma = 0.6;
inline constexpr double kPrintFloor = 0.12;

// Normalised density of transmission t between the scene white (lo) and the film base (hi):
// the base maps to 0, the white to 1.
double normalizedDensity(double t, double lo, double hi);
// Clamp01((n^gamma - floor) / (1 - floor)), display-encoded.
double printValue(double n, double gamma, double floor = kPrintFloor);
// The recipe's pre-saturation clamped to 0.6..1.4 (not finite: 1).
double preSaturationAmount(double value);
// The four tone-region amounts (shadows, darks, lights, highlights) as value / 100 x 0.12.
std::array<double, 4> toneRegionAmounts(const NegativeConversionRecipe& recipe);

using Gammas = std::array<std::optional<double>, 3>;
using Points = std::array<ChannelPoints, 3>;

}  // namespace NegativeConversion

FloatImage logDensityCurves(FloatImage input, const ChannelPoints& red, const ChannelPoints& green, const ChannelPoints& blue);
FloatImage preSaturationStage(FloatImage input, double amount);
FloatImage printCurve(FloatImage input, const NegativeConversion::Gammas& gammas, ConversionProfile profile);
FloatImage profileLook(FloatImage input, ConversionProfile profile, const std::optional<std::string>& version);
// One encoded colour through the warmLab or cleanLab look (other profiles return it unchanged).
std::array<double, 3> profileLookColor(ConversionProfile profile, const std::optional<std::string>& version, double red,
                                       double green, double blue);
FloatImage toneRegions(FloatImage input, const NegativeConversionRecipe& recipe, double highlightCenter, double highlightWidth);
FloatImage printCurveWithToneRegions(FloatImage input, const NegativeConversion::Gammas& gammas, const NegativeConversionRecipe& recipe);
FloatImage combinedConversionCurve(FloatImage input, const NegativeConversion::Gammas& gammas, const NegativeConversionRecipe& recipe,
                                   const NegativeConversion::Points& points);

// A scanned negative with its analysis, where its chain is per-pixel throughout (black-and-white
// film; colour film with the neutral profile and no pre-saturation), or an identity recipe (its
// tone regions, none when neutral): the chain as stages that apply its formulas in place to
// `count` consecutive RGBA pixels, so the render can run them in its pass of per-pixel stages.
// Nothing for every other recipe.
std::optional<std::vector<std::function<void(float* pixels, int count)>>> negativeConversionPixels(
    const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis);

// The conversion chain the graph builder runs after healing: identity recipes get the tone
// regions only, no analysis inverts, black-and-white and colour film take their chains.
FloatImage negativeConversionChain(FloatImage input, const NegativeConversionRecipe& recipe,
                                   const std::optional<NegativeAutoAnalysis>& analysis);

}  // namespace ovelmere::editing

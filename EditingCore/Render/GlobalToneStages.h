#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/Image/ColorTables.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Image/PixelFilters.h"

namespace ovelmere::editing {

// The tone and colour stages the render graph applies globally and each mask layer applies
// locally. Each takes its image by value, works in place on all cores and returns the input
// untouched when its values are neutral.

// A per-pixel stage prepared once (its tables and matrices built): applies the stage's formula in
// place to `count` consecutive RGBA pixels. The factories below give nothing where the stage
// function would return its input untouched, so a list of them is the chain without its neutral
// stages.
using PixelStage = std::function<void(float* pixels, int count)>;

// Runs the stages one after another on each row, rows on all cores: one pass over memory instead
// of one per stage, with the same values as running each stage over the whole image in turn.
void applyPixelStages(FloatImage& image, const std::vector<PixelStage>& stages);

std::optional<PixelStage> levelsPixels(double blackPoint, double whitePoint);
std::optional<PixelStage> midpointPixels(double midpoint);
std::optional<PixelStage> exposurePixels(double ev);
std::optional<PixelStage> toneRegionPixels(double shadows, double darks, double lights, double highlights, double highlightCentre,
                                           double highlightHalfWidth);
std::optional<PixelStage> vibrancePixels(double vibrance);
std::optional<PixelStage> contrastSaturationPixels(double contrast, double saturation);
std::optional<PixelStage> temperatureTintPixels(double temperature, double tint);
std::optional<PixelStage> colorBalancePixels(double redBalance, double greenBalance, double blueBalance);

// Levels: (v - black) / span clamped to 0..1, the span at least 0.01.
FloatImage levelsStage(FloatImage image, double blackPoint, double whitePoint);
ColorMatrix levelsMatrix(double blackPoint, double whitePoint);
// Midpoint: v^(1 / midpoint) (sign kept for negative values).
FloatImage midpointStage(FloatImage image, double midpoint);
// Exposure in stops: v x 2^ev.
FloatImage exposureStage(FloatImage image, double ev);

// The tone-region curve of the four region sliders and the highlight window (centre, half-width):
// 1024 linear samples, moved on the sRGB-encoded scale by up to +-0.12 per region.
CurveTable toneRegionCurve(double shadows, double darks, double lights, double highlights, double highlightCentre,
                           double highlightHalfWidth);
FloatImage toneRegionStage(FloatImage image, double shadows, double darks, double lights, double highlights,
                           double highlightCentre, double highlightHalfWidth);
inline constexpr double kPositiveHighlightCentre = 0.87;
inline constexpr double kPositiveHighlightHalfWidth = 0.35;
inline constexpr double kNegativeHighlightCentre = 0.95;
inline constexpr double kNegativeHighlightHalfWidth = 0.25;

// Vibrance: saturation raised (or lowered) most where colours are least saturated, amount = slider / 100.
FloatImage vibranceStage(FloatImage image, double vibrance);
// Contrast about sRGB-encoded mid grey (factor 1 + contrast / 200) and saturation about the
// Rec. 709 luma (factor max(0, 1 + saturation / 100), NaN giving 0).
FloatImage contrastSaturationStage(FloatImage image, double contrast, double saturation);
double contrastFactor(double contrast);
double saturationFactor(double saturation);

// Temperature and tint: the image adapted (Bradford, von Kries in cone space) from the white of
// 6500 K to the white of the target neutral (6500 - 25 x temperature kelvin, tint -1.5 x tint), so a
// positive temperature warms and a positive tint turns magenta. One matrix serves the image stage
// and the transform of one colour below.
std::optional<std::array<std::array<double, 3>, 3>> temperatureTintMatrix(double temperature, double tint);
FloatImage temperatureTintStage(FloatImage image, double temperature, double tint);
// One linear colour as the temperature-and-tint stage maps it; nothing when an input is not finite
// or the result is not; the colour itself for temperature and tint 0.
std::optional<std::array<double, 3>> whiteBalanceTransformed(double red, double green, double blue, double temperature, double tint);

// Colour balance: each channel scaled by 1 + balance / 200.
FloatImage colorBalanceStage(FloatImage image, double redBalance, double greenBalance, double blueBalance);

// Texture and clarity, gated by the presence version ("presence-v1") and a detail scale above 0;
// slider values clamped to -100..100 (not finite: 0); blur radii scale with the detail scale.
FloatImage presenceStage(FloatImage image, const std::optional<std::string>& presenceVersion, double texture, double clarity,
                         double detailScale);
// True when presenceStage returns its image untouched.
bool presenceIsNeutral(const std::optional<std::string>& presenceVersion, double texture, double clarity, double detailScale);

}  // namespace ovelmere::editing

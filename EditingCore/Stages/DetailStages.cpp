/*
 * Adds local contrast and output sharpening to four-channel float images, changing brightness
 * while holding colour. presenceDetail computes one brightness offset per pixel and adds it to
 * red, green and blue alike; given a calibration, it then blends the result with the base through
 * the mask from clarityFadeMask. outputSharpening sharpens the whole image and puts only the new
 * luminosity over the input's colour. Both return their input early when there is nothing to
 * apply, and no state is kept between calls.
 */
#include "EditingCore/Stages/DetailStages.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "EditingCore/Image/Blur.h"
#include "EditingCore/Image/ColorTables.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/PixelFilters.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/StageToolkit.h"

namespace ovelmere::editing {
namespace {

// Reads the first three floats of a pixel and ignores the fourth, so alpha has no influence on the
// detail difference.
float pixelLuma(const float* p)
{
    return static_cast<float>(kLumaRed) * p[0] + static_cast<float>(kLumaGreen) * p[1] + static_cast<float>(kLumaBlue) * p[2];
}

}  // namespace

FloatImage clarityFadeMask(const FloatImage& base, const PresenceSemantics::ClarityCalibration& c)
{
    const CurveTable table = StageToolkit::buildGreyCurveTable([&](double x) {
        // The mask is the rising shadow ramp times the inverted highlight ramp. A grey halfway
        // through the shadow fade and below the highlight fade gives 0.5 * (1 - 0) = 0.5. Each
        // fade's start and end must differ, because their distance is the divisor.
        const double a = StageToolkit::smoothstep((x - c.shadowFadeStart) / (c.shadowFadeEnd - c.shadowFadeStart));
        const double b = StageToolkit::smoothstep((x - c.highlightFadeStart) / (c.highlightFadeEnd - c.highlightFadeStart));
        return clamp01(a * (1 - b));
    });
    return applyCurves(lumaImage(base), table);
}

FloatImage presenceDetail(FloatImage base, const FloatImage& detail, const FloatImage& blurred,
                          const std::optional<PresenceSemantics::ClarityCalibration>& calibration, double amount, double limit)
{
    // A negative limit would reverse the bounds given to std::clamp, which requires low <= high.
    if (!std::isfinite(amount) || !std::isfinite(limit) || !(limit > 0))
        return base;
    // These checks vanish when NDEBUG is defined. The loop walks all three images by the base's
    // size, so callers must keep the sizes equal.
    assert(detail.width() == base.width() && detail.height() == base.height());
    assert(blurred.width() == base.width() && blurred.height() == base.height());
    const auto gain = static_cast<float>(amount);
    const auto bound = static_cast<float>(limit);
    // The pixels start without defined values, so the loop has to write all four channels of each
    // pixel. Each band writes only its own rows, so the bands need no locking.
    FloatImage out = FloatImage::uninitialized(base.width(), base.height());
    parallelRows(base.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* b = base.row(y);
            const float* d = detail.row(y);
            const float* l = blurred.row(y);
            float* o = out.row(y);
            for (int x = 0; x < base.width(); ++x, b += 4, d += 4, l += 4, o += 4) {
                // The limit applies before the gain: a difference of 0.3 with limit 0.1 and amount
                // 0.5 adds 0.05. A negative amount turns the sign and softens detail.
                const float difference = std::clamp(pixelLuma(d) - pixelLuma(l), -bound, bound) * gain;
                // One shared offset keeps the distances between channels. For (0.9, 0.5, 0.2) and
                // a difference of 0.3, the room to white is 0.1, giving (1.0, 0.6, 0.3); clamping
                // each channel alone would shift the hue.
                const float roomToWhite = 1 - std::max({b[0], b[1], b[2]});
                const float roomToBlack = -std::min({b[0], b[1], b[2]});
                const float limited = std::max(std::min(difference, roomToWhite), roomToBlack);
                for (int k = 0; k < 3; ++k)
                    o[k] = clamp01(b[k] + limited);
                o[3] = 1;
            }
        }
    });
    if (!calibration)
        return out;
    // The mask is taken from the base, not the result, so the amount does not move the fades.
    return blendWithMask(out, base, clarityFadeMask(base, *calibration));
}

bool outputSharpeningIsNeutral(const NegativeConversionRecipe& recipe)
{
    // Written as a negation so that a NaN amount also counts as neutral.
    return !(recipe.unsharpAmount > 0);
}

FloatImage outputSharpening(FloatImage input, const NegativeConversionRecipe& recipe, double detailScale)
{
    if (outputSharpeningIsNeutral(recipe))
        return input;
    // The two floors keep the radius at 0.001 or more. The amount is a percentage: 150 is passed
    // on as 1.5.
    const double radius = std::max(detailScale, 0.01) * std::max(recipe.unsharpRadius, 0.1);
    const FloatImage sharpened = unsharpMask(input, radius, recipe.unsharpAmount / 100);
    return luminosityBlend(sharpened, input);
}

}  // namespace ovelmere::editing

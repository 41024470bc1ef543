/*
 * Feeds the members of each result type into a Hasher, covering the same members that the
 * defaulted equality compares. Equal values therefore feed equal input, as hashed containers
 * require. A member hashed here but left out of equality would break that rule; one left out here
 * would only cause more collisions.
 */
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

void NegativeAutoAnalysis::ChannelPoints::hashInto(Hasher& hasher) const
{
    hasher.combine(tWhite);
    hasher.combine(tBase);
    hasher.combine(gammaOverride);
}

void NegativeAutoAnalysis::hashInto(Hasher& hasher) const
{
    // The enum goes in as a fixed-width integer.
    hasher.combine(static_cast<int64_t>(detectedFilmType));
    hasher.combine(luminance);
    hasher.combine(red);
    hasher.combine(green);
    hasher.combine(blue);
}

void WhiteBalanceMeasurementScope::hashInto(Hasher& hasher) const
{
    hasher.combine(maskLayer);
}

void RangeMaskPatchMeasurement::hashInto(Hasher& hasher) const
{
    hasher.combine(sourceX);
    hasher.combine(sourceY);
    hasher.combine(radiusPixels);
    hasher.combine(expectedPixelCount);
    hasher.combine(inBoundsPixelCount);
    hasher.combine(validPixelCount);
    hasher.combine(clippedPixelCount);
    hasher.combine(clippedFraction);
    hasher.combine(linearLuminance);
    hasher.combine(sample);
    hasher.combine(suggestedColorTolerance);
}

void RangeMaskRegionMeasurement::hashInto(Hasher& hasher) const
{
    // The rectangle is fed in as its four numbers, one after another.
    hasher.combine(sourceRect.x);
    hasher.combine(sourceRect.y);
    hasher.combine(sourceRect.width);
    hasher.combine(sourceRect.height);
    hasher.combine(sampledPixelCount);
    hasher.combine(validPixelCount);
    hasher.combine(clippedPixelCount);
    hasher.combine(clippedFraction);
    hasher.combine(luminanceLower);
    hasher.combine(luminanceUpper);
    hasher.combine(dominantLightnessLower);
    hasher.combine(dominantLightnessUpper);
    // Sample order matters to equality: the same samples in another order make a different
    // measurement.
    hasher.combine(colorSamples);
    hasher.combine(suggestedColorTolerance);
}

}  // namespace ovelmere::editing

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing::SharpenDomain {

// Tables between a scanned negative's values and a normalised positive built from its analysis:
// one table of 65,536 entries per channel (red, green, blue), indexed by a 16-bit value. Pure;
// any thread.
using LUTSet = std::array<std::vector<std::uint16_t>, 3>;

// The points of the three channels: all the luminance's for black and white, else each channel's own.
std::array<ChannelPoints, 3> channelPoints(const NegativeAutoAnalysis& analysis, FilmType filmType);

// Negative to positive (the film base black, tWhite white) and back, for sRGB-coded values.
LUTSet forwardLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType);
LUTSet inverseLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType);
// The same for linear values; the linear inverse always uses the default exponent.
LUTSet linearForwardLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType);
LUTSet linearInverseLUTs(const NegativeAutoAnalysis& analysis, FilmType filmType);

}  // namespace ovelmere::editing::SharpenDomain

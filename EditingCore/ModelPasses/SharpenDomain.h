#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ModelPasses/TileModel.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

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

inline constexpr const char* kBuffersFailedMessage = "Sharpen domain buffers could not be created";

// The negative's positive rendition: `mapped` reads its values as linear, `encodedMapped` as
// sRGB-coded. Alpha is kept. Jobs of all callers run one at a time on one shared thread.
std::future<ModelPassResult<ImageHandle>> mapped(ImageHandle image, NegativeAutoAnalysis analysis, FilmType filmType);
std::future<ModelPassResult<ImageHandle>> encodedMapped(ImageHandle image, NegativeAutoAnalysis analysis, FilmType filmType);

// The negative moved by the difference between a processed and an unprocessed positive rendition,
// measured through the linear inverse tables; a pixel whose two renditions share an inverse entry
// keeps its value bit for bit. Fails unless all three images have one size.
std::future<ModelPassResult<ImageHandle>> composited(ImageHandle original, ImageHandle blendedPositive, ImageHandle originalPositive,
                                                     NegativeAutoAnalysis analysis, FilmType filmType);

}  // namespace ovelmere::editing::SharpenDomain

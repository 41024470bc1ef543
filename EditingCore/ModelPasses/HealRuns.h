#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/ModelPasses/SharpenDomain.h"
#include "EditingCore/ModelPasses/TileModel.h"
#include "EditingCore/ModelPasses/TileRaster.h"

namespace ovelmere::editing {

// How a heal spot is baked, read from the ending of its engine identifier.
enum class HealRunPath { clone, donorLevelMatch, mlLegacy, mlFullFeather, mlFullFeatherWideContext };

inline constexpr const char* kDonorLevelSuffix = "-heal-donor-level-v4";
inline constexpr const char* kFullFeatherWideSuffix = "-heal-full-feather-v3";
inline constexpr const char* kFullFeatherSuffix = "-heal-full-feather-v2";
inline constexpr const char* kDonorLevelEngine = "qx-donor-1-heal-donor-level-v4";

// Which engine identifiers a compositor knows. The engine's own compositor knows only the
// full-feather ending: every other tag, donor and wide-context ones included, is inpainted with
// the core mask. The editor's also reads the donor-level and wide-context endings.
enum class HealTagSet { engine, editor };

// Editor tags: donor spots keep their donor path whether or not a model can run. Model-tagged
// spots (every tagged spot, for the engine's tags) fall back to the clone heal when it cannot.
HealRunPath healRunPath(const HealSpot& spot, bool modelAvailable, HealTagSet tags = HealTagSet::editor);

struct HealRun {
    HealRunPath path = HealRunPath::clone;
    std::vector<HealSpot> spots{};
};
// Consecutive spots of one path form one run; runs keep the spots' order.
std::vector<HealRun> healRuns(const std::vector<HealSpot>& spots, bool modelAvailable, HealTagSet tags = HealTagSet::editor);

// The window a model run cuts around its spots.
struct HealWindowGeometry {
    double marginMultiplier = 1.5;
    std::optional<int64_t> cropCeiling{};
    bool originUsesImageBoundedSide = false;
    static HealWindowGeometry standard() { return {1.5, 2048, false}; }
    static HealWindowGeometry wideContext() { return {2.5, 4096, true}; }
    bool operator==(const HealWindowGeometry&) const = default;
};

struct HealTileGroup {
    std::vector<HealSpot> spots{};
    int64_t cropX = 0;
    int64_t cropY = 0;
    int64_t cropSide = 0;
};

double healWindowSide(const std::vector<HealSpot>& spots, int64_t width, int64_t height, double marginMultiplier);
// Consecutive spots of one stroke that fit a 512 window share a tile; groups that cannot be placed
// (non-finite positions) are dropped.
std::vector<HealTileGroup> healTileGroups(const std::vector<HealSpot>& spots, int64_t width, int64_t height,
                                          const HealWindowGeometry& geometry);

// 512 x 512 values, 1 where the model fills: disks 8 patch pixels wider than each spot.
std::vector<float> fullFeatherModelMask(const std::vector<HealSpot>& spots, int64_t cropX, int64_t cropY, int64_t width,
                                        int64_t height, double scale);

enum class HealMaskBehavior { legacyCoreOnly, fullFeather };

// Tables that let the model work on a positive rendition of a negative: the model sees the
// forward values and only its change, measured through the inverse tables, reaches the pixels.
struct PositiveDomainLUTs {
    SharpenDomain::LUTSet forward{};
    SharpenDomain::LUTSet inverse{};
};

// Inpaints every tile group of one model run into `image` in place, through a feathered spot mask.
// Throws ModelPassError or the inpainter's error; on failure `image` may be partly baked.
void compositeHealModelRun(Raster16& image, const std::vector<HealSpot>& spots, HealMaskBehavior behavior,
                           const HealWindowGeometry& geometry, const TileInpainter& inpainter,
                           const PositiveDomainLUTs* positiveDomain = nullptr);

// Moves each clone-healed spot to the mean level of a ring of its surroundings, in place.
void matchDonorLevels(Raster16& image, const std::vector<HealSpot>& spots);
// Whether any spot's measuring square (centre and radius finite) reaches into a width × height
// image; when none does, a level match has nothing to measure.
bool donorReachTouchesImage(const std::vector<HealSpot>& spots, int64_t width, int64_t height);

// The pixel rectangles healing these spots changes (model runs: their crop squares, whenever the
// image is 512 or more on both sides).
std::vector<RectD> healDirtyRects(const std::vector<HealSpot>& spots, int64_t width, int64_t height,
                                  const HealWindowGeometry& wideContext = HealWindowGeometry::wideContext(),
                                  HealTagSet tags = HealTagSet::editor);

// The spots appended to or removed from the end of `from` to give `to`; empty when equal, absent
// for any other change.
std::optional<std::vector<HealSpot>> healChangedTail(const std::vector<HealSpot>& from, const std::vector<HealSpot>& to);

}  // namespace ovelmere::editing

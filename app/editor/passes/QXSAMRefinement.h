#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "app/editor/passes/QXSAMSeedGrids.h"

namespace ovelmere::QXSAMDelineation {

// Pixel operations of a family's composition over row-major masks (one byte per pixel, non-zero
// inside). Pure functions; a size mismatch gives the unchanged mask or an empty result.

// The analysis cell of pixel `p` on a side of `size` pixels and `cells` cells, in integer
// arithmetic: min(cells − 1, cells × (2p + 1) div (2 × size)).
inline int64_t nearestCell(int64_t p, int64_t size, int64_t cells)
{
    const int64_t cell = cells * (2 * p + 1) / (2 * size);
    return cell < cells - 1 ? cell : cells - 1;
}

// True when a decoded mask (width × height, `count` inside pixels) mostly lies off the seed and
// on cells of other families: under half on the seed and over half foreign. Water-surface cells
// are never foreign to water and always foreign to every other family.
bool failsIdentity(const std::vector<std::uint8_t>& mask, int64_t count, Family family, const std::vector<std::uint8_t>& seed,
                   const editing::QXSceneAnalysis::Result& analysis, int64_t width, int64_t height);

// The proxy's RGBA bytes (4 × width × height, top row first), or none for an invalid image.
std::optional<std::vector<std::uint8_t>> rgbaPixels(const editing::SceneImage& image);

// A grid brought to width × height pixels by the nearest-cell rule: 255 on a non-zero cell.
std::vector<std::uint8_t> resampledMask(const std::vector<std::uint8_t>& grid, int64_t gridWidth, int64_t gridHeight, int64_t width,
                                        int64_t height);

// The components' cells grown by one cell in all eight directions, at width × height pixels.
std::vector<bool> componentFootprint(const std::vector<SeedComponent>& components, int64_t gridWidth, int64_t gridHeight,
                                     int64_t width, int64_t height);

// Background pixels 4-connected to the image border through background.
std::vector<bool> borderConnectedBackground(const std::vector<std::uint8_t>& mask, int64_t width, int64_t height);

// Fills enclosed background regions of at most 256 pixels (below 64,000 pixels) or pixels / 250;
// returns the number of pixels filled.
int64_t fillSmallHoles(std::vector<std::uint8_t>& mask, int64_t width, int64_t height);

// One region that the sky reclaim may add, with the sums its tests read.
struct ReclaimCandidate {
    std::vector<int32_t> pixels{};
    int64_t inBandCount = 0;
    int64_t enclosedCount = 0;
    double lumaSum = 0, blueMinusRedSum = 0, gradientSum = 0;
    double redSum = 0, greenSum = 0, blueSum = 0;
    double rowSum = 0, columnSum = 0;
    double tileDistance = 0;
};

struct ReclaimedSky {
    std::vector<std::uint8_t> mask{};
    int64_t pixelsAdded = 0;
    int64_t regionsAdded = 0;
};
// Adds the smooth, bright or blue regions of the reference that the sky mask left out, where
// they lie in the mask's holes or near its lower edge and match the colour of the nearest
// well-sampled sky tile; pixels of the exclusion mask are never added.
ReclaimedSky reclaimSky(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& reference,
                        const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* exclusion, int64_t width,
                        int64_t height);

// Grows the mask downward by exactly `rows` rows (255 below a set pixel).
std::vector<std::uint8_t> extendDownward(const std::vector<std::uint8_t>& mask, int64_t rows, int64_t width, int64_t height);

}  // namespace ovelmere::QXSAMDelineation

/*
 * Turns a coarse sky mask into a pixel mask by comparing pixels with the average colours inside
 * and outside the sky. Cells far from the coarse boundary are taken as correct and supply those
 * averages, per block of the photo where there are enough samples. Pixels near the boundary are
 * then decided by colour, while pixels deep in the sky are kept unless they are clearly darker
 * than their surroundings. A last pass gives broad dark areas back to the sky, so that thin
 * details alone stay cut out. If refinement is impossible, the coarse mask goes on to the image
 * unchanged.
 */
#include "EditingCore/SceneAnalysis/ColourGuidedSky.h"

#include <algorithm>
#include <array>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSkyMask {

namespace {

constexpr int64_t kBlock = 64;
// Sampling takes every second pixel in both directions, so a full block gives 32 x 32 = 1024
// samples over both sides together.
constexpr int64_t kOwnMeanSamples = 24;
constexpr int64_t kLargestRefinedPixels = 16777216;

struct ColourSums {
    double r = 0, g = 0, b = 0;
    int64_t count = 0;
    void add(const uint8_t* p)
    {
        r += p[0];
        g += p[1];
        b += p[2];
        ++count;
    }
    // Needs count > 0, as 0 / 0 would give NaN. The callers below check the counts first.
    std::array<double, 3> mean() const { return {r / double(count), g / double(count), b / double(count)}; }
};

double squaredDistance(const uint8_t* p, const std::array<double, 3>& mean)
{
    const double dr = p[0] - mean[0], dg = p[1] - mean[1], db = p[2] - mean[2];
    return dr * dr + dg * dg + db * db;
}

// Marks the cells whose label is uncertain: both sides of each inside/outside change, widened by
// one cell in eight directions. With a vertical boundary between columns 4 and 5, columns 3 to 6
// are marked. Edges are collected in their own array first, because widening in place would spread
// from cells just added.
std::vector<bool> boundaryBand(const std::vector<uint8_t>& mask, int64_t gw, int64_t gh)
{
    std::vector<bool> edge(mask.size(), false), band(mask.size(), false);
    for (int64_t cell = 0; cell < gw * gh; ++cell)
        for (int64_t neighbour : QXSceneAnalysis::fourNeighbours(cell, gw, gh))
            if ((mask[size_t(neighbour)] != 0) != (mask[size_t(cell)] != 0))
                edge[size_t(cell)] = true;
    for (int64_t cell = 0; cell < gw * gh; ++cell) {
        if (!edge[size_t(cell)])
            continue;
        band[size_t(cell)] = true;
        for (int64_t neighbour : QXSceneAnalysis::eightNeighbours(cell, gw, gh))
            band[size_t(neighbour)] = true;
    }
    return band;
}

}  // namespace

std::vector<uint8_t> upsampleGuidedByColour(const std::vector<uint8_t>& mask, int64_t gw, int64_t gh,
                                            const std::vector<uint8_t>& rgba, int64_t W, int64_t H)
{
    if (gw < 1 || gh < 1 || W < 1 || H < 1 || int64_t(mask.size()) != gw * gh || int64_t(rgba.size()) != 4 * W * H)
        return mask;
    const std::vector<bool> band = boundaryBand(mask, gw, gh);
    // Each pixel's centre decides its cell, in whole numbers: (x + 0.5) * gw / W becomes (2x + 1)
    // * gw / (2W). With W = 10 and gw = 4, x = 2 gives 20 / 20 = 1.
    std::vector<int64_t> cellColumn(static_cast<size_t>(W)), cellRow(static_cast<size_t>(H));
    for (int64_t x = 0; x < W; ++x)
        cellColumn[size_t(x)] = std::min(gw - 1, ((2 * x + 1) * gw) / (2 * W));
    for (int64_t y = 0; y < H; ++y)
        cellRow[size_t(y)] = std::min(gh - 1, ((2 * y + 1) * gh) / (2 * H));
    // Rounded up, so partial blocks at the right and bottom count too. A 130 x 130 photo has 3 x 3
    // blocks, and the corner block of 2 x 2 pixels gets one sample, too few for its own mean.
    const int64_t blocksPerRow = (W + kBlock - 1) / kBlock;
    const int64_t blockCount = blocksPerRow * ((H + kBlock - 1) / kBlock);
    std::vector<ColourSums> inside(static_cast<size_t>(blockCount)), outside(static_cast<size_t>(blockCount));
    ColourSums allInside, allOutside;
    for (int64_t y = 0; y < H; y += 2)
        for (int64_t x = 0; x < W; x += 2) {
            const int64_t cell = cellRow[size_t(y)] * gw + cellColumn[size_t(x)];
            if (band[size_t(cell)])
                continue;
            const uint8_t* p = &rgba[size_t((y * W + x) * 4)];
            const size_t block = size_t((y / kBlock) * blocksPerRow + x / kBlock);
            if (mask[size_t(cell)] != 0) {
                inside[block].add(p);
                allInside.add(p);
            } else {
                outside[block].add(p);
                allOutside.add(p);
            }
        }
    // Ends here when the mask is all sky or has none, or when the band swallows one side: there is
    // no colour to compare with.
    if (allInside.count == 0 || allOutside.count == 0)
        return mask;
    std::vector<std::array<double, 3>> insideMean(static_cast<size_t>(blockCount)), outsideMean(static_cast<size_t>(blockCount));
    for (size_t block = 0; block < size_t(blockCount); ++block) {
        insideMean[block] = inside[block].count >= kOwnMeanSamples ? inside[block].mean() : allInside.mean();
        outsideMean[block] = outside[block].count >= kOwnMeanSamples ? outside[block].mean() : allOutside.mean();
    }
    std::vector<uint8_t> result(size_t(W * H), 0);
    std::vector<bool> dark(size_t(W * H), false);
    bool anyDark = false;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            const int64_t cell = cellRow[size_t(y)] * gw + cellColumn[size_t(x)];
            const size_t pixel = size_t(y * W + x);
            const uint8_t* p = &rgba[pixel * 4];
            const size_t block = size_t((y / kBlock) * blocksPerRow + x / kBlock);
            const bool insideCell = mask[size_t(cell)] != 0;
            if (band[size_t(cell)]) {
                const double dIn = squaredDistance(p, insideMean[block]), dOut = squaredDistance(p, outsideMean[block]);
                // The distances are squared, so 1.44 is a factor of 1.2 that favours the coarse
                // label. At distances 11 to the sky and 10 to the rest, 121 <= 144 keeps a pixel
                // of an inside cell as sky, while one of an outside cell stays out.
                result[pixel] = (insideCell ? dIn <= 1.44 * dOut : dOut > 1.44 * dIn) ? 255 : 0;
            } else if (insideCell) {
                const auto& m = insideMean[block];
                const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                const double meanLuma = 0.299 * m[0] + 0.587 * m[1] + 0.114 * m[2];
                // Both tests must hold. For a mean of 200 the ratio is stricter (below 144), for a
                // mean of 100 the difference is (below 52).
                if (luma < 0.72 * meanLuma && meanLuma - luma > 48) {
                    dark[pixel] = true;
                    anyDark = true;
                } else {
                    result[pixel] = 255;
                }
            }
        }
    if (!anyDark)
        return result;
    // The pixels covered by one grid cell, rounded up, serve as the limit between thin and broad.
    const int64_t scale = std::max({int64_t(2), (W + gw - 1) / gw, (H + gh - 1) / gh});
    std::vector<bool> unmarked(dark.size());
    for (size_t i = 0; i < dark.size(); ++i)
        unmarked[i] = !dark[i];
    const std::vector<int64_t> depth = QXSceneAnalysis::chessboardDistance(unmarked, W, H);
    std::vector<bool> visited(dark.size(), false);
    for (int64_t pixel = 0; pixel < W * H; ++pixel) {
        if (!dark[size_t(pixel)] || visited[size_t(pixel)])
            continue;
        const std::vector<int64_t> group = QXSceneAnalysis::growRegion(
            pixel, W, H, visited, [&](int64_t, int64_t to) { return bool(dark[size_t(to)]); });
        // One pixel deeper than the limit restores its whole connected group, including any thin
        // arms attached to it.
        const bool broad = std::any_of(group.begin(), group.end(), [&](int64_t p) { return depth[size_t(p)] > scale; });
        if (broad)
            for (int64_t p : group)
                result[size_t(p)] = 255;
    }
    return result;
}

GreyMaskImage skyMaskImage(const QXSceneAnalysis::Result& result, const SceneImage& source)
{
    std::vector<uint8_t> mask = QXSceneAnalysis::classMask(result, {187});
    int64_t width = result.width, height = result.height;
    const bool anySky = std::any_of(mask.begin(), mask.end(), [](uint8_t v) { return v != 0; });
    // The source may not be smaller than the grid in either direction, and the pixel limit bounds
    // the work and memory of refinement.
    if (anySky && width >= 2 && height >= 2 && source.isValid() && source.width >= width && source.height >= height &&
        source.width * source.height <= kLargestRefinedPixels) {
        std::vector<uint8_t> refined = upsampleGuidedByColour(mask, width, height, source.rgba, source.width, source.height);
        // The length shows whether refinement took place. Mask, width and height must change
        // together, or the image would be built with the wrong dimensions.
        if (int64_t(refined.size()) == source.width * source.height) {
            mask = std::move(refined);
            width = source.width;
            height = source.height;
        }
    }
    return QXSceneAnalysis::makeMaskImage(std::move(mask), width, height);
}

}  // namespace ovelmere::editing::QXSkyMask

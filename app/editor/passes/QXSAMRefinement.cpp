/*
 * Cleans up and checks pixel masks against the coarser analysis grid and the proxy's colours. Grid
 * data reaches pixels through cellsAlong, which tabulates the nearest cell per column and per row.
 * Hole filling and sky reclaiming share one flood fill, region4, and both use
 * borderConnectedBackground to tell enclosed background from background open to the image's edge.
 * fillSmallHoles changes its mask in place, while reclaimSky and extendDownward return a changed
 * copy. Masks are row-major bytes where any non-zero value counts as set and newly set pixels
 * become 255.
 */
#include "app/editor/passes/QXSAMRefinement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovelmere::QXSAMDelineation {

namespace {

bool sizeIs(const std::vector<std::uint8_t>& mask, int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && int64_t(mask.size()) == width * height;
}

// The cell of every column and of every row of a width × height image.
std::vector<int64_t> cellsAlong(int64_t size, int64_t cells)
{
    std::vector<int64_t> along(std::size_t(std::max<int64_t>(0, size)));
    for (int64_t p = 0; p < size; ++p)
        along[std::size_t(p)] = nearestCell(p, size, cells);
    return along;
}

// Visits the 4-connected region of `start` among pixels `accept` allows, marking `seen`; the
// region's pixels in the order reached.
template <typename Accept>
std::vector<int32_t> region4(int32_t start, int64_t width, int64_t height, std::vector<bool>& seen, Accept accept)
{
    // This vector is both the queue and the result. `start` is taken without asking `accept`, so
    // the caller must have tested it. Indices are 32-bit, which limits the image to fewer than 2³¹
    // pixels.
    std::vector<int32_t> pixels{start};
    seen[std::size_t(start)] = true;
    for (std::size_t next = 0; next < pixels.size(); ++next) {
        const int32_t index = pixels[next];
        const int64_t x = index % width, y = index / width;
        const int32_t w = int32_t(width);
        // −1 stands for a neighbour off the image. Without the column tests, the pixel left of
        // column 0 would be the last one of the row above.
        const int32_t neighbours[] = {x > 0 ? index - 1 : -1, x < width - 1 ? index + 1 : -1, y > 0 ? index - w : -1,
                                      y < height - 1 ? index + w : -1};
        for (int32_t neighbour : neighbours)
            if (neighbour >= 0 && !seen[std::size_t(neighbour)] && accept(neighbour)) {
                // Marked when queued, not when visited; otherwise a pixel with two queued
                // neighbours would enter the list twice.
                seen[std::size_t(neighbour)] = true;
                pixels.push_back(neighbour);
            }
    }
    return pixels;
}

}  // namespace

// Tells whether a mask has landed on something other than its family: under half of it on the seed
// and over half on foreign cells. Both shares are divided by `count`, which must therefore be the
// number of set pixels. Of 100 pixels, 30 on the seed and 60 foreign fails; 30 and 50 does not, as
// the foreign share must exceed one half.
bool failsIdentity(const std::vector<std::uint8_t>& mask, int64_t count, Family family, const std::vector<std::uint8_t>& seed,
                   const editing::QXSceneAnalysis::Result& analysis, int64_t width, int64_t height)
{
    const int64_t gridWidth = analysis.width, gridHeight = analysis.height;
    if (count <= 0 || !sizeIs(mask, width, height) || gridWidth < 1 || gridHeight < 1)
        return false;
    const std::size_t cells = std::size_t(gridWidth * gridHeight);
    const auto own = uint8_t(sceneFamilyOf(family));
    const std::vector<int64_t> columns = cellsAlong(width, gridWidth), rows = cellsAlong(height, gridHeight);
    int64_t onSeed = 0, foreign = 0;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            if (mask[std::size_t(y * width + x)] == 0)
                continue;
            const std::size_t cell = std::size_t(rows[std::size_t(y)] * gridWidth + columns[std::size_t(x)]);
            // The seed is asked first, so a pixel on it is not counted as foreign whatever the
            // analysis says about the cell.
            if (cell < seed.size() && seed[cell] != 0) {
                ++onSeed;
                continue;
            }
            // Code 0 means no known family and is not foreign. It is also used when the family
            // grid's size does not match the analysis.
            const auto code = cell < analysis.families.size() && analysis.families.size() == cells ? uint8_t(analysis.families[cell]) : 0;
            const bool surface = cell < analysis.waterSurfaceSubtypes.size() && analysis.waterSurfaceSubtypes[cell] != -1;
            const bool otherFamily = code != 0 && code != own;
            // Water accepts any cell with a water surface subtype, even one labelled with another
            // family. For the other families such a cell is foreign, even if it carries their own
            // code.
            if (family == Family::water ? (!surface && otherFamily) : (surface || otherFamily))
                ++foreign;
        }
    return double(onSeed) / double(count) < 0.5 && double(foreign) / double(count) > 0.5;
}

std::optional<std::vector<std::uint8_t>> rgbaPixels(const editing::SceneImage& image)
{
    if (!image.isValid())
        return std::nullopt;
    return image.rgba;
}

std::vector<std::uint8_t> resampledMask(const std::vector<std::uint8_t>& grid, int64_t gridWidth, int64_t gridHeight, int64_t width,
                                        int64_t height)
{
    // Each side is clamped on its own, so two negative sides do not multiply to a positive size.
    std::vector<std::uint8_t> mask(std::size_t(std::max<int64_t>(0, width) * std::max<int64_t>(0, height)), 0);
    if (!sizeIs(grid, gridWidth, gridHeight) || mask.empty())
        return mask;
    const std::vector<int64_t> columns = cellsAlong(width, gridWidth), rows = cellsAlong(height, gridHeight);
    for (int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = grid.data() + rows[std::size_t(y)] * gridWidth;
        for (int64_t x = 0; x < width; ++x)
            mask[std::size_t(y * width + x)] = row[columns[std::size_t(x)]] != 0 ? 255 : 0;
    }
    return mask;
}

// Marks the components' cells, grows them by one cell in all eight directions and enlarges the
// result to pixels. Away from the edge a lone cell becomes a 3 × 3 block; in a grid corner it
// becomes 2 × 2.
std::vector<bool> componentFootprint(const std::vector<SeedComponent>& components, int64_t gridWidth, int64_t gridHeight,
                                     int64_t width, int64_t height)
{
    if (gridWidth < 1 || gridHeight < 1 || width < 1 || height < 1)
        return std::vector<bool>(std::size_t(std::max<int64_t>(0, width) * std::max<int64_t>(0, height)), false);
    const int64_t cells = gridWidth * gridHeight;
    std::vector<bool> marked(std::size_t(cells), false);
    for (const SeedComponent& component : components)
        for (int64_t index : component.memberIndices)
            if (index >= 0 && index < cells)
                marked[std::size_t(index)] = true;
    std::vector<std::uint8_t> grown(std::size_t(cells), 0);
    for (int64_t y = 0; y < gridHeight; ++y)
        for (int64_t x = 0; x < gridWidth; ++x) {
            bool set = false;
            for (int64_t dy = -1; dy <= 1 && !set; ++dy)
                for (int64_t dx = -1; dx <= 1 && !set; ++dx) {
                    const int64_t nx = x + dx, ny = y + dy;
                    // Reads `marked` while the result goes to `grown`; writing into the same grid
                    // would let the growth spread on along the scan.
                    set = nx >= 0 && ny >= 0 && nx < gridWidth && ny < gridHeight && marked[std::size_t(ny * gridWidth + nx)];
                }
            grown[std::size_t(y * gridWidth + x)] = set ? 255 : 0;
        }
    const std::vector<std::uint8_t> pixels = resampledMask(grown, gridWidth, gridHeight, width, height);
    std::vector<bool> footprint(pixels.size());
    std::transform(pixels.begin(), pixels.end(), footprint.begin(), [](std::uint8_t value) { return value != 0; });
    return footprint;
}

// Floods from every background pixel on the four edges. `outside` doubles as the flood's visited
// marks, so a region touching the edge in many places is walked once. Background linked to the
// edge only diagonally is not reached and counts as enclosed.
std::vector<bool> borderConnectedBackground(const std::vector<std::uint8_t>& mask, int64_t width, int64_t height)
{
    std::vector<bool> outside(mask.size(), false);
    if (!sizeIs(mask, width, height))
        return outside;
    const auto background = [&mask](int32_t index) { return mask[std::size_t(index)] == 0; };
    const auto start = [&](int64_t x, int64_t y) {
        const auto index = int32_t(y * width + x);
        if (!outside[std::size_t(index)] && background(index))
            region4(index, width, height, outside, background);
    };
    for (int64_t x = 0; x < width; ++x) {
        start(x, 0);
        start(x, height - 1);
    }
    for (int64_t y = 0; y < height; ++y) {
        start(0, y);
        start(width - 1, y);
    }
    return outside;
}

int64_t fillSmallHoles(std::vector<std::uint8_t>& mask, int64_t width, int64_t height)
{
    if (!sizeIs(mask, width, height))
        return 0;
    const int64_t pixels = width * height;
    // The two cases meet at 64,000 pixels, where 1/250 is 256. A 1024 × 1024 mask fills holes of
    // up to 4,194 pixels.
    const std::size_t limit = std::size_t(pixels < 64000 ? 256 : pixels / 250);
    // Starting from the open background as already seen leaves only enclosed regions for the scan
    // to find.
    std::vector<bool> seen = borderConnectedBackground(mask, width, height);
    const auto background = [&mask](int32_t index) { return mask[std::size_t(index)] == 0; };
    int64_t filled = 0;
    for (int64_t i = 0; i < pixels; ++i) {
        if (seen[std::size_t(i)] || mask[std::size_t(i)] != 0)
            continue;
        const std::vector<int32_t> hole = region4(int32_t(i), width, height, seen, background);
        // A hole that is too large stays open; its pixels are marked seen, so the scan does not
        // walk it again.
        if (hole.size() > limit)
            continue;
        for (int32_t index : hole)
            mask[std::size_t(index)] = 255;
        filled += int64_t(hole.size());
    }
    return filled;
}

// Adds to a sky mask those regions of the reference that it lacks and that look like sky. Each
// connected region is judged as a whole on its place, smoothness, colour and likeness to the
// nearest sky tile, and is taken or left entirely.
ReclaimedSky reclaimSky(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& reference,
                        const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* exclusion, int64_t width,
                        int64_t height)
{
    ReclaimedSky result{mask, 0, 0};
    if (width < 3 || height < 3 || !sizeIs(mask, width, height) || !sizeIs(reference, width, height) ||
        int64_t(pixels.size()) != 4 * width * height)
        return result;
    const std::size_t count = mask.size();
    const bool useExclusion = exclusion && exclusion->size() == count;
    // Reads the input mask, not result.mask, so regions accepted earlier do not change how later
    // ones are formed or judged.
    const auto candidate = [&](int32_t index) {
        const std::size_t i = std::size_t(index);
        return reference[i] != 0 && mask[i] == 0 && !(useExclusion && (*exclusion)[i] != 0);
    };
    bool any = false;
    // Leaves before the luma, gradient and tile tables are built when there is nothing to reclaim.
    for (std::size_t i = 0; i < count && !any; ++i)
        any = candidate(int32_t(i));
    if (!any)
        return result;

    std::vector<float> luma(count), blueMinusRed(count), gradient(count, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const float r = pixels[4 * i], g = pixels[4 * i + 1], b = pixels[4 * i + 2];
        luma[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        blueMinusRed[i] = b - r;
    }
    // The outermost pixels lack a full 3 × 3 neighbourhood and keep gradient 0.
    for (int64_t y = 1; y < height - 1; ++y)
        for (int64_t x = 1; x < width - 1; ++x) {
            const auto l = [&](int64_t dx, int64_t dy) { return luma[std::size_t((y + dy) * width + x + dx)]; };
            const float gx = (l(1, -1) - l(-1, -1)) + 2 * (l(1, 0) - l(-1, 0)) + (l(1, 1) - l(-1, 1));
            const float gy = (l(-1, 1) + 2 * l(0, 1) + l(1, 1)) - (l(-1, -1) + 2 * l(0, -1) + l(1, -1));
            // The factor 1/8 undoes the Sobel weights (4 per side, 2 pixels apart), giving luma
            // change per pixel. A horizontal ramp of 6 per pixel yields 48 × 0.125 = 6, just
            // within the smoothness limit below.
            gradient[std::size_t(y * width + x)] = std::sqrt(gx * gx + gy * gy) * 0.125f;
        }
    const std::vector<bool> outside = borderConnectedBackground(mask, width, height);
    std::vector<int64_t> lowerEdge(std::size_t(width), -1);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            if (mask[std::size_t(y * width + x)] != 0)
                lowerEdge[std::size_t(x)] = y;
    // One tenth of the height on either side of that row: 108 rows for a height of 1080, and at
    // least 1 for tiny images.
    const int64_t band = std::max<int64_t>(1, std::llround(0.1 * double(height)));

    // Sky tiles of 64 × 64 pixels, sampled on every second row and column of the mask.
    constexpr int64_t tileSide = 64;
    const int64_t tilesAcross = (width + tileSide - 1) / tileSide, tilesDown = (height + tileSide - 1) / tileSide;
    struct Tile {
        int64_t samples = 0;
        double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
        double mean[3] = {0, 0, 0}, deviation[3] = {0, 0, 0};
    };
    std::vector<Tile> tiles(std::size_t(tilesAcross * tilesDown));
    for (int64_t y = 0; y < height; y += 2)
        for (int64_t x = 0; x < width; x += 2) {
            const std::size_t i = std::size_t(y * width + x);
            if (mask[i] == 0)
                continue;
            Tile& tile = tiles[std::size_t((y / tileSide) * tilesAcross + x / tileSide)];
            ++tile.samples;
            for (int c = 0; c < 3; ++c) {
                const double value = pixels[4 * i + std::size_t(c)];
                tile.sum[c] += value;
                tile.squares[c] += value * value;
            }
        }
    for (Tile& tile : tiles)
        if (tile.samples >= 64)
            for (int c = 0; c < 3; ++c) {
                tile.mean[c] = tile.sum[c] / double(tile.samples);
                const double variance = tile.squares[c] / double(tile.samples) - tile.mean[c] * tile.mean[c];
                // Rounding can push the variance slightly below zero, hence the inner limit. The
                // floor of 4 keeps a perfectly flat tile from causing a division by zero or
                // rejecting tiny colour differences.
                tile.deviation[c] = std::max(4.0, std::sqrt(std::max(0.0, variance)));
            }

    std::vector<bool> seen(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (seen[i] || !candidate(int32_t(i)))
            continue;
        ReclaimCandidate region;
        region.pixels = region4(int32_t(i), width, height, seen, candidate);
        region.tileDistance = std::numeric_limits<double>::infinity();
        for (int32_t index : region.pixels) {
            const std::size_t p = std::size_t(index);
            const int64_t x = index % width, y = index / width;
            const int64_t edge = lowerEdge[std::size_t(x)];
            if (edge >= 0 && std::abs(y - edge) <= band)
                ++region.inBandCount;
            if (!outside[p])
                ++region.enclosedCount;
            region.lumaSum += luma[p];
            region.blueMinusRedSum += blueMinusRed[p];
            region.gradientSum += gradient[p];
            region.redSum += pixels[4 * p];
            region.greenSum += pixels[4 * p + 1];
            region.blueSum += pixels[4 * p + 2];
            region.rowSum += double(y);
            region.columnSum += double(x);
        }
        const double n = double(region.pixels.size());
        const double centreRow = region.rowSum / n, centreColumn = region.columnSum / n;
        const Tile* nearest = nullptr;
        double nearestDistance = std::numeric_limits<double>::infinity();
        for (int64_t ty = 0; ty < tilesDown; ++ty)
            for (int64_t tx = 0; tx < tilesAcross; ++tx) {
                const Tile& tile = tiles[std::size_t(ty * tilesAcross + tx)];
                if (tile.samples < 64)
                    continue;
                // Compares the region's centroid with the tile's centre, using 32 even for tiles
                // cut short by the image's edge. Equal distances keep the first tile in row order.
                const double dy = double(ty * tileSide + 32) - centreRow, dx = double(tx * tileSide + 32) - centreColumn;
                if (dy * dy + dx * dx < nearestDistance) {
                    nearestDistance = dy * dy + dx * dx;
                    nearest = &tile;
                }
            }
        if (nearest) {
            const double means[3] = {region.redSum / n, region.greenSum / n, region.blueSum / n};
            double squares = 0;
            for (int c = 0; c < 3; ++c) {
                const double z = (means[c] - nearest->mean[c]) / nearest->deviation[c];
                squares += z * z;
            }
            // Root mean square of the three channel deviations. Against a flat tile of 200 with
            // deviation 4, a region averaging 224 in every channel scores 6 and passes; 236 scores
            // 9 and is rejected.
            region.tileDistance = std::sqrt(squares / 3);
        }
        // Either every pixel is shut in by the mask, or at least half of them lie near the mask's
        // lower edge in their column.
        const bool placed = region.enclosedCount == int64_t(region.pixels.size()) || double(region.inBandCount) / n >= 0.5;
        const bool smooth = region.gradientSum / n <= 6;
        // Bright or bluish is enough: grey (180, 180, 180) passes on luma, while dark blue (20,
        // 30, 60) has luma of about 30 but passes with blue exceeding red by 40.
        const bool skyLike = region.lumaSum / n >= 120 || region.blueMinusRedSum / n >= 10;
        // The distance is still +∞ when no tile had enough samples, so a mask with too little sky
        // reclaims nothing. The negated form rejects NaN as well.
        if (!placed || !smooth || !skyLike || !(region.tileDistance <= 8))
            continue;
        for (int32_t index : region.pixels)
            result.mask[std::size_t(index)] = 255;
        result.pixelsAdded += int64_t(region.pixels.size());
        ++result.regionsAdded;
    }
    return result;
}

std::vector<std::uint8_t> extendDownward(const std::vector<std::uint8_t>& mask, int64_t rows, int64_t width, int64_t height)
{
    if (rows < 1 || !sizeIs(mask, width, height))
        return mask;
    std::vector<std::uint8_t> grown = mask;
    for (int64_t x = 0; x < width; ++x) {
        int64_t lastSet = -1;  // the nearest set row above, in the input
        for (int64_t y = 0; y < height; ++y) {
            // Tests against the input and writes to the copy, so added pixels do not extend the
            // mask further. With rows = 2 and a lone set pixel in row 1, rows 2 and 3 are filled
            // and row 4 is not.
            if (lastSet >= 0 && y - lastSet <= rows)
                grown[std::size_t(y * width + x)] = 255;
            // Updated after the test, so each pixel is measured from a set row strictly above it.
            if (mask[std::size_t(y * width + x)] != 0)
                lastSet = y;
        }
    }
    return grown;
}

}  // namespace ovelmere::QXSAMDelineation

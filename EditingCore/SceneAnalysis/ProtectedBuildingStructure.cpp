/*
 * Finds low-saturation cells now labelled 192 or 155 that probably belong to a nearby building,
 * and returns them as a mask. Candidates are grouped into components of continuous colour, and a
 * component is accepted if its shape fits a rule and enough matching building core lies close by.
 * Accepted cells join the core, so later components and passes can build on them, which makes the
 * order of the passes matter. A final step adds a fringe one cell wide.
 */
#include "EditingCore/SceneAnalysis/ProtectedBuildingStructure.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

struct Spans {
    int64_t rows = 0;
    int64_t columns = 0;
};

// Spans are inclusive, so one cell gives 1 by 1. The set must not be empty, or the starting values
// would yield meaningless spans; the caller checks this first.
Spans spansOf(const std::set<int64_t>& cells, int64_t w)
{
    int64_t minRow = INT64_MAX, maxRow = -1, minColumn = INT64_MAX, maxColumn = -1;
    for (int64_t cell : cells) {
        minRow = std::min(minRow, cell / w);
        maxRow = std::max(maxRow, cell / w);
        minColumn = std::min(minColumn, cell % w);
        maxColumn = std::max(maxColumn, cell % w);
    }
    return {maxRow - minRow + 1, maxColumn - minColumn + 1};
}

// Collects core cells within 2k rows and columns of the component that resemble its mean colour
// and brightness. A set is used because the windows of adjacent cells overlap and each core cell
// should count once. An empty result means no support.
std::set<int64_t> buildingSupport(const std::vector<int64_t>& cells, const RegionStatistics& stats, int64_t k,
                                  int64_t w, int64_t h, const std::vector<bool>& core, const QXSceneImageFeatures& f)
{
    std::set<int64_t> support;
    const int64_t reach = 2 * k;
    for (int64_t cell : cells) {
        const int64_t row = cell / w, column = cell % w;
        for (int64_t dr = -reach; dr <= reach; ++dr)
            for (int64_t dc = -reach; dc <= reach; ++dc) {
                const int64_t r = row + dr, c = column + dc;
                if (r < 0 || r >= h || c < 0 || c >= w)
                    continue;
                const int64_t target = r * w + c;
                if (!core[size_t(target)])
                    continue;
                const double dR = f.chromaR[size_t(target)] - stats.meanChromaR;
                const double dG = f.chromaG[size_t(target)] - stats.meanChromaG;
                const double dB = f.chromaB[size_t(target)] - stats.meanChromaB;
                if (std::sqrt(dR * dR + dG * dG + dB * dB) <= 0.12 &&
                    std::fabs(double(f.logLuma[size_t(target)]) - stats.meanLogLuma) <= 0.45)
                    support.insert(target);
            }
    }
    if (support.empty())
        return support;
    double r = 0, g = 0, b = 0, l = 0;
    for (int64_t cell : support) {
        r += f.chromaR[size_t(cell)];
        g += f.chromaG[size_t(cell)];
        b += f.chromaB[size_t(cell)];
        l += f.logLuma[size_t(cell)];
    }
    const double count = double(support.size());
    const double dR = r / count - stats.meanChromaR, dG = g / count - stats.meanChromaG, dB = b / count - stats.meanChromaB;
    // The average has to match more closely than single cells do, 0.08 against 0.12 in chroma, so
    // support whose cells all lean the same way is rejected.
    if (std::sqrt(dR * dR + dG * dG + dB * dB) <= 0.08 && std::fabs(l / count - stats.meanLogLuma) <= 0.3)
        return support;
    return {};
}

}  // namespace

std::vector<bool> protectedBuildingStructure(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                             const std::vector<int32_t>& resolved, const std::vector<int32_t>& current)
{
    const int64_t w = f.width, h = f.height, count = int64_t(full.size());
    std::vector<bool> accepted(size_t(count), false);
    if (int64_t(resolved.size()) != count || int64_t(current.size()) != count || w < 1 || h < 1 || w * h != count ||
        !featuresAreValid(f, count))
        return accepted;
    const int64_t n = count;
    std::vector<bool> allBuilding(size_t(n), false), core(size_t(n), false), candidates(size_t(n), false);
    for (int64_t cell = 0; cell < n; ++cell) {
        const size_t i = size_t(cell);
        // Building counts only where all three grids agree on 197.
        allBuilding[i] = full[i] == 197 && resolved[i] == 197 && current[i] == 197;
        candidates[i] = (current[i] == 192 || current[i] == 155) && (full[i] == 192 || full[i] == 197) &&
                        f.saturation[i] <= 0.18f;
    }
    for (int64_t cell = 0; cell < n; ++cell) {
        const Neighbours around = fourNeighbours(cell, w, h);
        // Requiring four building neighbours strips the outer layer of each building area. Cells
        // on the frame edge have fewer than four neighbours and so never start as core.
        core[size_t(cell)] = allBuilding[size_t(cell)] && around.count == 4 &&
                          std::all_of(around.begin(), around.end(), [&](int64_t c) { return bool(allBuilding[size_t(c)]); });
    }
    // Scales the distances to the grid: k is 2 while the shorter side is below 384, and 3 from
    // there up to 511.
    const int64_t k = std::max<int64_t>(256, std::min(w, h)) / 128;
    const auto accept = [&](const std::vector<int64_t>& cells) {
        for (int64_t cell : cells) {
            accepted[size_t(cell)] = true;
            core[size_t(cell)] = true;
        }
    };
    const auto wideOrBlob = [&](const std::vector<int64_t>& cells, const RegionStatistics& s, const Spans& support) {
        const int64_t rowSpan = s.maximumRow - s.minimumRow + 1, colSpan = s.maximumColumn - s.minimumColumn + 1;
        // With k = 2 a strip is at most 4 rows high and at least 12 columns wide. Its support must
        // span 12 columns when it is 30 wide, and 20 when it is 60 wide.
        const bool strip = rowSpan <= 2 * k && colSpan >= std::max<int64_t>(12, 3 * rowSpan) &&
                           support.columns >= (colSpan < 36 ? 12 : colSpan / 3);
        const int64_t longest = std::max(rowSpan, colSpan);
        // The fill limit keeps this rule to sparse or irregular shapes; a solid block is not
        // accepted as a blob.
        const bool blob = int64_t(cells.size()) >= 8 && rowSpan >= 2 * k && colSpan >= 2 * k && s.fill <= 0.6 &&
                          std::max(support.rows, support.columns) >= (longest <= 35 ? 12 : longest / 3);
        return strip || blob;
    };
    // With k = 2 this covers shapes up to 4 columns wide. One that is 20 rows tall needs support
    // spanning 10 rows.
    const auto tall = [&](const std::vector<int64_t>&, const RegionStatistics& s, const Spans& support) {
        const int64_t rowSpan = s.maximumRow - s.minimumRow + 1, colSpan = s.maximumColumn - s.minimumColumn + 1;
        return colSpan <= 2 * k && rowSpan >= std::max<int64_t>(8, 2 * colSpan) && support.rows >= rowSpan / 2;
    };
    const auto pass = [&](auto rule) {
        for (const std::vector<int64_t>& cells : colourContinuousComponents(candidates, accepted, w, h, f)) {
            const RegionStatistics s = regionStatistics(cells, w, h, f);
            // Skipped only when both gradient and texture are low, so one of them is enough to
            // show structure.
            if (s.meanGradient < 0.012 && s.meanTexture < 0.014)
                continue;
            const std::set<int64_t> support = buildingSupport(cells, s, k, w, h, core, f);
            if (support.empty())
                continue;
            if (rule(cells, s, spansOf(support, w)))
                accept(cells);
        }
    };
    pass(wideOrBlob);
    pass(tall);
    // Repeated because the tall shapes just accepted have enlarged the core and may now support
    // strips or blobs that failed the first time.
    pass(wideOrBlob);
    // Comparing against a snapshot stops the fringe from feeding itself: a cell added below cannot
    // bring in its own neighbours.
    const std::vector<bool> before = accepted;
    for (int64_t cell = 0; cell < n; ++cell) {
        if (accepted[size_t(cell)] || !candidates[size_t(cell)])
            continue;
        for (int64_t neighbour : fourNeighbours(cell, w, h))
            if (before[size_t(neighbour)] && chromaDistance(f, cell, neighbour) <= 0.1f &&
                std::fabs(f.logLuma[size_t(cell)] - f.logLuma[size_t(neighbour)]) <= 0.35f) {
                accepted[size_t(cell)] = true;
                break;
            }
    }
    return accepted;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement

/*
 * Derives per-cell masks by growing regions over the grid, measuring each region as a whole and
 * then marking some of its cells. trustedRegions grows by family, objectInteriors by exact class,
 * and cropWaterOverBuilding over cells that crops turned from class 197 into water, cut where the
 * colour breaks. The functions share no state. The first two expect planes that cover width times
 * height cells, while the last compares the sizes itself and returns an unmarked mask on a
 * mismatch.
 */
#include "EditingCore/SceneAnalysis/TrustedRegions.h"

#include <algorithm>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

using namespace QXSceneAnalysis;

std::pair<std::vector<bool>, std::vector<bool>> trustedRegions(const QXSceneImageFeatures& f,
                                                               const std::vector<uint8_t>& fullFamily,
                                                               const std::vector<uint8_t>& currentFamily,
                                                               const std::vector<uint8_t>& votes,
                                                               const std::vector<uint8_t>& margins,
                                                               const std::vector<uint8_t>& winningFamilies)
{
    const int64_t w = f.width, h = f.height;
    if (w < 1 || h < 1)
        return {};
    const int64_t n = w * h, m = std::min(w, h);
    std::vector<bool> core(size_t(n), false), support(size_t(n), false), visited(size_t(n), false);
    // The limits scale with the short side and have floors for small frames. A short side of 512
    // gives 3, 64 and 8.
    const int64_t minCells = m <= 768 ? 3 : m / 256, bigCells = m < 192 ? 24 : m / 8, bigSpan = m < 320 ? 5 : m / 64;
    for (int64_t seed = 0; seed < n; ++seed) {
        const uint8_t family = fullFamily[size_t(seed)];
        // The test relies on the order of the family enum: sky and every value below it are passed
        // over. They need no visited mark, because growth accepts the seed's family alone.
        if (visited[size_t(seed)] || family <= uint8_t(QXSceneFamily::sky))
            continue;
        const std::vector<int64_t> cells = growRegion(seed, w, h, visited, [&](int64_t, int64_t to) {
            return fullFamily[size_t(to)] == family;
        });
        CellBounds box;
        int64_t supporting = 0;
        for (int64_t cell : cells) {
            box.add(cell, w);
            const size_t i = size_t(cell);
            // A cell supports its region when the current and the winning family both match it,
            // with at least two votes and a margin of one.
            supporting += votes[i] >= 2 && margins[i] >= 1 && currentFamily[i] == family && winningFamilies[i] == family;
        }
        const int64_t size = int64_t(cells.size());
        // With a short side of 512, a region of 20 cells is under the 64 that suffice alone. It
        // then needs 10 supporting cells and an extent of 8 rows or columns.
        const bool trusted = size >= bigCells || (size >= minCells && double(supporting) / double(size) >= 0.5 &&
                                                  std::max(box.rows(), box.columns()) >= bigSpan);
        if (!trusted)
            continue;
        for (int64_t cell : cells) {
            // Support depends on the current family, whereas core looks at the full-frame family
            // alone, so a cell can be core without being support.
            if (currentFamily[size_t(cell)] == family)
                support[size_t(cell)] = true;
            const Neighbours around = fourNeighbours(cell, w, h);
            // A neighbour of the same family is in this region: regions are whole family components.
            core[size_t(cell)] = around.count == 4 && std::all_of(around.begin(), around.end(), [&](int64_t c) {
                                     return fullFamily[size_t(c)] == family;
                                 });
        }
    }
    return {std::move(core), std::move(support)};
}

std::vector<bool> objectInteriors(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                  const std::vector<uint8_t>& fullFamily)
{
    const int64_t w = f.width, h = f.height;
    if (w < 1 || h < 1)
        return {};
    const int64_t n = w * h, m = std::min(w, h);
    // A 512 by 512 frame gives 6, 5 and 24. The count must exceed minCount but may equal minCells,
    // so 6 cells are enough there.
    const int64_t minCells = m <= 767 ? 6 : m / 128;
    const int64_t minCount = n < 200000 ? 4 : n / 50000;
    const int64_t bigCells = n < 200000 ? (m < 768 ? 24 : m / 32) : std::max<int64_t>(m, 768) / 32;
    std::vector<bool> interior(size_t(n), false), visited(size_t(n), false);
    for (int64_t seed = 0; seed < n; ++seed) {
        const int32_t id = full[size_t(seed)];
        if (visited[size_t(seed)])
            continue;
        if (fullFamily[size_t(seed)] != uint8_t(QXSceneFamily::other) || isUnlabelledClass(id)) {
            visited[size_t(seed)] = true;
            continue;
        }
        const std::vector<int64_t> cells =
            growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return full[size_t(to)] == id; });
        const int64_t size = int64_t(cells.size());
        const double gradient = meanValue(f.gradientMagnitude, cells), texture = meanValue(f.localTexture, cells);
        // One of the two means is enough to call the region structured. The negated form also
        // drops a region whose means are both NaN.
        if (size < minCells || size <= minCount || !(gradient >= 0.014 || texture >= 0.018))
            continue;
        bool any = false;
        for (int64_t cell : cells) {
            const Neighbours around = fourNeighbours(cell, w, h);
            // A cell on the frame edge has fewer than four neighbours and so can't be interior
            // here.
            if (around.count == 4 &&
                std::all_of(around.begin(), around.end(), [&](int64_t c) { return full[size_t(c)] == id; })) {
                interior[size_t(cell)] = true;
                any = true;
            }
        }
        // A region one or two cells wide has no interior cell. If it is big enough, cells with two
        // neighbours of the same class stand in: a straight line of 24 cells marks 22, leaving out
        // both ends.
        if (!any && size >= bigCells)
            for (int64_t cell : cells) {
                const Neighbours around = fourNeighbours(cell, w, h);
                if (std::count_if(around.begin(), around.end(), [&](int64_t c) { return full[size_t(c)] == id; }) >= 2)
                    interior[size_t(cell)] = true;
            }
    }
    return interior;
}

std::vector<bool> cropWaterOverBuilding(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                        const std::vector<int32_t>& working, const std::vector<bool>& overrode,
                                        const std::vector<uint8_t>& votes, const std::vector<uint8_t>& margins,
                                        const std::vector<QXSceneRawCropEvidence>& evidence, const ClassFamilyTable& table)
{
    const size_t n = full.size();
    std::vector<bool> marked(n, false);
    if (working.size() != n || overrode.size() != n || votes.size() != n || margins.size() != n ||
        evidence.size() != n || !featuresAreValid(f, int64_t(n)) || n == 0)
        return marked;
    const int64_t w = f.width, h = f.height;
    const auto candidate = [&](int64_t cell) {
        const size_t i = size_t(cell);
        return full[i] == 197 && overrode[i] && familyOf(table, working[i]) == QXSceneFamily::water;
    };
    std::vector<bool> visited(n, false);
    for (int64_t seed = 0; seed < int64_t(n); ++seed) {
        if (visited[size_t(seed)] || !candidate(seed))
            continue;
        // Two candidates with a colour step between them don't join directly, so differently
        // coloured surfaces can be judged apart.
        const std::vector<int64_t> cells = growRegion(seed, w, h, visited, [&](int64_t from, int64_t to) {
            return candidate(to) && colourContinuous(from, to, f);
        });
        int64_t otherWater = 0, favouring = 0;
        CellBounds box;
        for (int64_t cell : cells) {
            box.add(cell, w);
            const size_t i = size_t(cell);
            if (working[i] != 178)
                continue;
            ++otherWater;
            const QXSceneRawCropEvidence& e = evidence[i];
            const int water = e.waterVotes();
            // With 9 covering votes, 5 water votes of which 3 are other water pass: 5 is below 6
            // and 10 is above 9. A sixth water vote with the same 3 would fail, since other water
            // must hold more than half.
            favouring += votes[i] >= 3 && margins[i] >= 1 && e.otherWaterVotes >= 3 && water < 2 * e.otherWaterVotes &&
                         2 * water > e.coveringGeometryVotes;
        }
        const int64_t size = int64_t(cells.size());
        const bool structured = meanValue(f.gradientMagnitude, cells) >= 0.035 || meanValue(f.localTexture, cells) >= 0.04;
        // The region must be clearly taller than wide: 4 columns need at least 7 rows. Both counts
        // are compared with the whole region, so in 20 cells 18 must be class 178 and 18 must have
        // favouring votes.
        if (size >= 3 && box.rows() > 3 * box.columns() / 2 && 10 * otherWater >= 9 * size && 10 * favouring >= 9 * size &&
            structured)
            for (int64_t cell : cells)
                if (working[size_t(cell)] == 178)
                    marked[size_t(cell)] = true;
    }
    return marked;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement

/*
 * Builds water proposals for land that can be mistaken for water, one class per cell with -1 for
 * none. Each large region of a single full-frame class is grown, cut into pieces and judged piece
 * by piece. Three narrower passes then write only to cells still at -1, so an earlier proposal
 * wins over a later one. The last pass reads the proposals gathered so far and therefore has to
 * run after the others.
 */
#include "EditingCore/SceneAnalysis/TerrainWaterProposals.h"

#include "EditingCore/SceneAnalysis/ComponentSplit.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"
#include "EditingCore/SceneAnalysis/TerrainWaterPasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

using namespace QXSceneAnalysis;

std::vector<int32_t> terrainWaterProposals(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                           const ResolutionEvidence& ev, const ClassFamilyTable& table)
{
    const int64_t w = f.width, h = f.height, n = int64_t(full.size());
    std::vector<int32_t> result(full.size(), -1);
    if (n == 0 || w * h != n)
        return result;
    const std::vector<int32_t>& resolved = ev.resolvedClassIDs;
    const std::vector<bool> large = largeWaterRegions(full, resolved, w, h, table);
    // In a frame of 100000 cells class 191 needs 1000 cells and the other classes 2000. The floor
    // of 256 takes over below 25600 and 12800 cells.
    const int64_t pavementMinimum = std::max<int64_t>(256, n / 100), otherMinimum = std::max<int64_t>(256, n / 50);
    std::vector<bool> visited(size_t(n), false), member(size_t(n), false);
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)])
            continue;
        const int32_t o = full[size_t(seed)];
        if (!isLookalikeLandClass(o)) {
            visited[size_t(seed)] = true;
            continue;
        }
        const std::vector<int64_t> cells =
            growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return full[size_t(to)] == o; });
        if (int64_t(cells.size()) < (o == 191 ? pavementMinimum : otherMinimum))
            continue;
        for (int64_t cell : cells)
            member[size_t(cell)] = true;
        for (const std::vector<int64_t>& piece : splitComponent(cells, member, f, w, h)) {
            const std::optional<int32_t> water = waterClassForLookalikePiece(o, piece, f, large, ev, table);
            if (!water)
                continue;
            for (int64_t cell : piece) {
                const int32_t id = resolved[size_t(cell)];
                // Cells whose resolved class left the region's class keep their own water class or
                // stay at -1, so a piece's verdict doesn't override them.
                if (id == o)
                    result[size_t(cell)] = *water;
                else if (familyOf(table, id) == QXSceneFamily::water)
                    result[size_t(cell)] = id;
            }
        }
        // The mask is reused for the next region. Clearing just these cells avoids a pass over the
        // whole frame.
        for (int64_t cell : cells)
            member[size_t(cell)] = false;
    }
    const auto fillOpen = [&](const std::vector<int32_t>& more) {
        if (more.size() != result.size())
            return;
        for (size_t i = 0; i < result.size(); ++i)
            if (result[i] == -1 && more[i] != -1)
                result[i] = more[i];
    };
    fillOpen(snowBesideBottomWaterBand(f, full, resolved, ev.rawCropEvidence, table));
    fillOpen(enclosedPavementIslands(f, full, resolved, ev.cropOverrode, ev.rawCropEvidence, large));
    fillOpen(enclosedSnowPatches(f, full, resolved, ev.rawCropEvidence, result));
    return result;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement

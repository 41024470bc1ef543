/*
 * Divides a component into pieces by shrinking it until thin links break, then growing the
 * surviving cores back by the same number of steps. Growth stays inside the member mask and
 * follows loosely similar colours, so some cells of the component may end up in no piece. A
 * second, independent routine marks water regions that are large in both area and extent.
 */
#include "EditingCore/SceneAnalysis/ComponentSplit.h"

#include <algorithm>
#include <limits>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

using namespace QXSceneAnalysis;

// `member` must match `cells` exactly: the first erosion pass reads neighbours from the mask but
// visits only the listed cells, so a stray mask cell would wrongly shield its neighbours.
std::vector<std::vector<int64_t>> splitComponent(const std::vector<int64_t>& cells, const std::vector<bool>& member,
                                                 const QXSceneImageFeatures& f, int64_t w, int64_t h)
{
    if (cells.empty())
        return {};
    const int64_t n = w * h;
    // Steps of erosion and regrowth, scaled to the shorter side: 1 below 256, 2 from 256, and 3
    // for a 512 x 384 grid.
    const int64_t k = std::min(w, h) <= 127 ? 1 : std::min(w, h) / 128;
    std::vector<bool> eroded = member;
    for (int64_t pass = 0; pass < k; ++pass) {
        // Each pass writes to a fresh mask, so it strips exactly one ring. Editing `eroded` in
        // place would let one removal trigger the next within the same pass.
        std::vector<bool> next(size_t(n), false);
        for (int64_t cell : cells) {
            const int64_t row = cell / w, column = cell % w;
            // Cells on the grid border are dropped even when they are members, so a strip along
            // the frame edge cannot form a core.
            if (!eroded[size_t(cell)] || row == 0 || row + 1 == h || column == 0 || column + 1 == w)
                continue;
            const Neighbours around = eightNeighbours(cell, w, h);
            next[size_t(cell)] =
                std::all_of(around.begin(), around.end(), [&](int64_t c) { return bool(eroded[size_t(c)]); });
        }
        eroded = std::move(next);
    }
    std::vector<bool> visited(size_t(n), false);
    std::vector<std::vector<int64_t>> cores;
    for (int64_t cell : cells)
        if (eroded[size_t(cell)] && !visited[size_t(cell)])
            cores.push_back(growRegion(cell, w, h, visited, [&](int64_t from, int64_t to) {
                return eroded[size_t(to)] && looselySimilar(from, to, f);
            }));
    // A core needs 32 cells, or 0.5% of a larger component: 10000 cells require 50. The two rules
    // meet at 6400.
    const int64_t minCore = int64_t(cells.size()) <= 6399 ? 32 : int64_t(cells.size()) / 200;
    std::vector<std::vector<int64_t>> kept;
    for (auto& core : cores)
        if (int64_t(core.size()) >= minCore)
            kept.push_back(std::move(core));
    // Orders cores by their lowest cell index, so piece order does not follow the order of
    // `cells`.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return *std::min_element(a.begin(), a.end()) < *std::min_element(b.begin(), b.end());
    });
    if (kept.empty() || kept.size() > 16)
        return {};
    std::vector<int32_t> best(size_t(n), std::numeric_limits<int32_t>::max()), owner(size_t(n), -1);
    std::vector<bool> tie(size_t(n), false);
    std::vector<int16_t> distance(size_t(n), -1);
    // Each core floods outwards in turn for at most k steps. A cell goes to the nearest core:
    // reached at 2 from core 0 and then at 1 from core 1, it changes owner; reached at 1 from
    // both, it is a tie and joins neither.
    for (size_t t = 0; t < kept.size(); ++t) {
        std::vector<int64_t> queue = kept[t];
        std::vector<int64_t> reached = queue;
        for (int64_t cell : queue)
            distance[size_t(cell)] = 0;
        for (size_t next = 0; next < queue.size(); ++next) {
            const int64_t cell = queue[next];
            const int32_t d = distance[size_t(cell)];
            if (d < best[size_t(cell)]) {
                best[size_t(cell)] = d;
                owner[size_t(cell)] = int32_t(t);
                tie[size_t(cell)] = false;
            } else if (d == best[size_t(cell)] && owner[size_t(cell)] != int32_t(t)) {
                tie[size_t(cell)] = true;
            }
            if (d >= k)
                continue;
            for (int64_t neighbour : eightNeighbours(cell, w, h))
                if (member[size_t(neighbour)] && distance[size_t(neighbour)] < 0 && looselySimilar(cell, neighbour, f)) {
                    distance[size_t(neighbour)] = int16_t(d + 1);
                    queue.push_back(neighbour);
                    reached.push_back(neighbour);
                }
        }
        // Only the touched cells are reset, which readies `distance` for the next core without
        // clearing the whole grid.
        for (int64_t cell : reached)
            distance[size_t(cell)] = -1;
    }
    std::vector<std::vector<int64_t>> pieces(kept.size());
    for (int64_t cell : cells)
        if (owner[size_t(cell)] >= 0 && !tie[size_t(cell)] && best[size_t(cell)] <= k)
            pieces[size_t(owner[size_t(cell)])].push_back(cell);
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const auto& p) { return p.empty(); }), pieces.end());
    return pieces;
}

std::vector<bool> largeWaterRegions(const std::vector<int32_t>& full, const std::vector<int32_t>& resolved, int64_t w,
                                    int64_t h, const ClassFamilyTable& table)
{
    std::vector<bool> marked(full.size(), false);
    // Mismatched sizes give an all-false mask as long as `full`.
    if (w < 1 || h < 1 || int64_t(full.size()) != w * h || int64_t(resolved.size()) != w * h)
        return marked;
    const int64_t n = w * h;
    // Both grids must say water, but their class IDs may differ. The range tests come first
    // because the IDs index the table.
    const auto water = [&](int64_t cell) {
        const int32_t a = full[size_t(cell)], b = resolved[size_t(cell)];
        return a >= 0 && a <= 200 && b >= 0 && b <= 200 && table[size_t(a)] == QXSceneFamily::water &&
               table[size_t(b)] == QXSceneFamily::water;
    };
    const int64_t minimum = n <= 25599 ? 256 : n / 100;
    std::vector<bool> visited(size_t(n), false);
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || !water(seed))
            continue;
        const std::vector<int64_t> cells =
            growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return water(to); });
        int64_t minRow = h, maxRow = -1, minColumn = w, maxColumn = -1;
        for (int64_t cell : cells) {
            minRow = std::min(minRow, cell / w);
            maxRow = std::max(maxRow, cell / w);
            minColumn = std::min(minColumn, cell % w);
            maxColumn = std::max(maxColumn, cell % w);
        }
        // Area alone is not enough; the bounding box must also span an eighth of the height or
        // width. A 320 x 240 grid asks for 768 cells and either 30 rows or 40 columns.
        if (int64_t(cells.size()) >= minimum &&
            (8 * (maxRow - minRow + 1) >= h || 8 * (maxColumn - minColumn + 1) >= w))
            for (int64_t cell : cells)
                marked[size_t(cell)] = true;
    }
    return marked;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement

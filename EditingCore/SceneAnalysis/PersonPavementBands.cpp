/*
 * Finds flat pavement strips at the bottom of the frame that match the colour and brightness of a
 * large person region they touch, and returns them as a mask without changing a grid. Large person
 * regions are numbered first; pavement regions are then split into pieces, and each piece is
 * tested for shape, position and crop votes before its contacts with the numbered persons are
 * measured. Both steps use only cells where the full and resolved grids agree on the class. A
 * piece is marked whole or not at all.
 */
#include "EditingCore/SceneAnalysis/PersonPavementBands.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "EditingCore/SceneAnalysis/ComponentSplit.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

// Gathers the contacts between one pavement piece and one person. The count is of touching cell
// pairs, so a pavement cell with two person neighbours adds two; rows and columns are those of the
// pavement side, and the two sums become means when divided by the count.
struct PersonContacts {
    int64_t count = 0;
    std::set<int64_t> rows, columns;
    double chroma = 0, logLuma = 0;
};

}  // namespace

std::vector<bool> personColouredPavementMask(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                             const std::vector<int32_t>& resolved,
                                             const std::vector<QXSceneRawCropEvidence>& evidence)
{
    const int64_t w = f.width, h = f.height;
    int64_t n = 0;
    if (w < 1 || h < 1 || __builtin_mul_overflow(w, h, &n))
        return {};
    std::vector<bool> marked(size_t(n), false);
    if (int64_t(full.size()) != n || int64_t(resolved.size()) != n || int64_t(evidence.size()) != n ||
        !featuresAreValid(f, n))
        return marked;
    // A single cell with contradictory vote counts rejects the whole frame, leaving the mask all
    // false.
    for (const QXSceneRawCropEvidence& e : evidence)
        if (e.validGeometryVotes > e.coveringGeometryVotes || e.coveringGeometryVotes > 9 ||
            e.validGeometryVotes < e.waterVotes() + e.class16Votes + e.treeVotes)
            return marked;

    std::vector<int64_t> personID(size_t(n), -1);
    std::vector<bool> visited(size_t(n), false);
    // The minimum is 1 percent of the grid but not below 128 cells: 10000 cells give 128 and 20000
    // give 200. The region must also span a quarter of the frame's height or width.
    const int64_t minPerson = n < 12800 ? 128 : n / 100;
    int64_t persons = 0;
    const auto both = [&](int64_t cell, int32_t id) { return full[size_t(cell)] == id && resolved[size_t(cell)] == id; };
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || !both(seed, 1))
            continue;
        const std::vector<int64_t> cells =
            growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return both(to, 1); });
        const RegionStatistics box = regionStatistics(cells, w, h, f);
        if (int64_t(cells.size()) < minPerson ||
            !(4 * (box.maximumRow - box.minimumRow + 1) >= h || 4 * (box.maximumColumn - box.minimumColumn + 1) >= w))
            continue;
        for (int64_t cell : cells)
            personID[size_t(cell)] = persons;
        ++persons;
    }
    if (persons == 0)
        return marked;

    // Size limits for a pavement piece grow with the grid. A grid of 65536 cells accepts 128 to
    // 3276 cells.
    const int64_t lowest = n < 10240 ? 128 : n < 128000 ? 128 : n / 1000;
    const int64_t highest = n < 10240 ? 512 : n / 20;
    // The person scan used the same flags, so they start afresh for pavement.
    std::fill(visited.begin(), visited.end(), false);
    std::vector<bool> member(size_t(n), false);
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || !both(seed, 191))
            continue;
        const std::vector<int64_t> group =
            growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return both(to, 191); });
        // The mask holds just the current group while it is being split, and is cleared again
        // before the next one.
        for (int64_t cell : group)
            member[size_t(cell)] = true;
        const std::vector<std::vector<int64_t>> pieces = splitComponent(group, member, f, w, h);
        for (int64_t cell : group)
            member[size_t(cell)] = false;
        for (const std::vector<int64_t>& piece : pieces) {
            const int64_t k = int64_t(piece.size());
            const RegionStatistics box = regionStatistics(piece, w, h, f);
            const int64_t rowSpan = box.maximumRow - box.minimumRow + 1;
            const int64_t colSpan = box.maximumColumn - box.minimumColumn + 1;
            std::vector<int64_t> bottomColumns;
            int64_t voted = 0, doubleVoted = 0;
            double saturation = 0;
            for (int64_t cell : piece) {
                if (cell / w == h - 1)
                    bottomColumns.push_back(cell % w);
                voted += evidence[size_t(cell)].waterVotes() >= 1 ? 1 : 0;
                doubleVoted += evidence[size_t(cell)].waterVotes() >= 2 ? 1 : 0;
                saturation += f.saturation[size_t(cell)];
            }
            // The piece must reach the last row, stay within the bottom quarter and be at least
            // four times as wide as tall, with an unbroken run along the last row covering half
            // its width. In a grid of 100 by 100, that means starting at row 75 or lower and
            // spanning 25 columns or more. At least 90 percent of its cells need a water vote, but
            // no more than 5 percent may have two.
            const bool examined = k >= lowest && k <= highest && box.maximumRow == h - 1 &&
                                  4 * box.minimumRow >= 3 * h && 4 * colSpan >= w && colSpan >= 4 * rowSpan &&
                                  2 * int64_t(bottomColumns.size()) >= colSpan &&
                                  2 * longestConsecutiveRun(bottomColumns) >= colSpan && 10 * voted >= 9 * k &&
                                  20 * doubleVoted <= k && saturation / double(k) <= 0.15;
            if (!examined)
                continue;
            std::map<int64_t, PersonContacts> contacts;
            int64_t total = 0;
            for (int64_t cell : piece)
                for (int64_t neighbour : fourNeighbours(cell, w, h)) {
                    // Pavement and small person regions keep the value -1, so neighbours inside
                    // the piece are not counted.
                    const int64_t p = personID[size_t(neighbour)];
                    if (p < 0)
                        continue;
                    PersonContacts& c = contacts[p];
                    ++c.count;
                    ++total;
                    c.rows.insert(cell / w);
                    c.columns.insert(cell % w);
                    c.chroma += chromaDistance(f, cell, neighbour);
                    c.logLuma += std::fabs(f.logLuma[size_t(cell)] - f.logLuma[size_t(neighbour)]);
                }
            // Without contacts the map is empty and there would be no largest entry to read below.
            if (total == 0)
                continue;
            const auto top = std::max_element(contacts.begin(), contacts.end(),
                                              [](const auto& a, const auto& b) { return a.second.count < b.second.count; });
            const PersonContacts& p = top->second;
            const int64_t F = p.count;
            // One person must account for 90 percent of the contacts and touch three quarters of
            // the piece's columns and rows. The contact minimum is 32 for pieces under 1024 cells
            // and then grows by one for each 32 cells, so 2048 cells need 64.
            if (10 * F >= 9 * total && (k < 1024 ? F > 31 : F >= k / 32) && 4 * int64_t(p.columns.size()) >= 3 * colSpan &&
                4 * int64_t(p.rows.size()) >= 3 * rowSpan && p.chroma / double(F) <= 0.02 && p.logLuma / double(F) <= 0.06)
                for (int64_t cell : piece)
                    marked[size_t(cell)] = true;
        }
    }
    return marked;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement

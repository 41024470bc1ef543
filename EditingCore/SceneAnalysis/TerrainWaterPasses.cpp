/*
 * Finds small snow or pavement regions that are probably misread water and proposes a water class
 * for them. The three passes work alike: growRegion collects a connected region, one sweep gathers
 * its bounds, votes and surroundings, and integer ratio tests decide. They differ in the water
 * they rely on: a band along the bottom edge, a ring of large water, or proposals handed in by the
 * caller. Inputs are not modified; the result is a separate grid with -1 where nothing is
 * proposed, and inputs that fail the checks give -1 throughout.
 */
#include "EditingCore/SceneAnalysis/TerrainWaterPasses.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

// The range test guards the table lookup, so -1 and other ids outside 0 to 200 count as not water.
bool isWaterFamily(const ClassFamilyTable& table, int32_t id)
{
    return id >= 0 && id <= 200 && table[size_t(id)] == QXSceneFamily::water;
}

// Maps a value to bins 0 to 1000, so the histograms need 1001 entries. 0.0257 falls into bin 25,
// and values of 1 or more share bin 1000.
int64_t histogramBin(float value)
{
    return value <= 0 ? 0 : int64_t(std::floor(std::min(value, 1.0f) * 1000.0f));
}

double chromaGap(double r1, double g1, double b1, double r2, double g2, double b2)
{
    return std::sqrt((r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2));
}

}  // namespace

// First marks wide water bands at the bottom edge, then examines the snow regions (159) of the
// full pass that touch them. Without a band there is nothing to lean on and the pass ends early.
std::vector<int32_t> snowBesideBottomWaterBand(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                               const std::vector<int32_t>& resolved,
                                               const std::vector<QXSceneRawCropEvidence>& evidence,
                                               const ClassFamilyTable& table)
{
    const int64_t w = f.width, h = f.height, n = int64_t(full.size());
    std::vector<int32_t> result(full.size(), -1);
    if (w < 1 || h < 1 || w * h != n || resolved.size() != full.size() || evidence.size() != full.size() ||
        !featuresAreValid(f, n))
        return result;
    // Serves both as the smallest band and as the largest snow region that may be changed. It is
    // 512 cells until n / 40 takes over at 20480, and 7680 for 640 x 480.
    const int64_t s = n < 20480 ? 512 : n / 40;
    std::vector<bool> band(size_t(n), false), visited(size_t(n), false);
    // Band cells must be water in the full pass and in the resolved grid, so a cell that just one
    // of them calls water does not count.
    const auto water = [&](int64_t cell) {
        return isWaterFamily(table, full[size_t(cell)]) && isWaterFamily(table, resolved[size_t(cell)]);
    };
    bool anyBand = false;
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || !water(seed))
            continue;
        const auto cells = growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return water(to); });
        CellBounds b;
        for (int64_t cell : cells)
            b.add(cell, w);
        // The band must reach the last row, stay in the lower half, span three quarters of the
        // width and be at least four times as wide as high. On 640 x 480, a band 480 columns wide
        // may be at most 120 rows high.
        if (int64_t(cells.size()) >= s && b.maxRow == h - 1 && b.minRow >= h / 2 && 4 * b.columns() >= 3 * w &&
            b.columns() >= 4 * b.rows()) {
            for (int64_t cell : cells)
                band[size_t(cell)] = true;
            anyBand = true;
        }
    }
    if (!anyBand)
        return result;
    std::fill(visited.begin(), visited.end(), false);
    // Both minimums scale with the grid from 640000 cells on, where 640000 / 20000 = 32 and 640000
    // / 5000 = 128 continue the fixed values.
    const int64_t smallMinimum = n < 640000 ? 32 : n / 20000, lowMinimum = n < 640000 ? 128 : n / 5000;
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || full[size_t(seed)] != 159)
            continue;
        const auto cells = growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return full[size_t(to)] == 159; });
        CellBounds b;
        double saturation = 0;
        int64_t voted = 0, multiVoted = 0, contacts = 0;
        std::map<int32_t, int64_t> votes, bandClasses;
        std::set<int64_t> bandColumns;
        for (int64_t cell : cells) {
            b.add(cell, w);
            saturation += f.saturation[size_t(cell)];
            const QXSceneRawCropEvidence& e = evidence[size_t(cell)];
            voted += e.waterVotes() > 0 ? 1 : 0;
            multiVoted += e.waterVotes() >= 2 ? 1 : 0;
            votes[155] += e.seaVotes;
            votes[148] += e.riverVotes;
            votes[178] += e.otherWaterVotes;
            for (int64_t neighbour : fourNeighbours(cell, w, h))
                if (band[size_t(neighbour)] && looselySimilar(cell, neighbour, f)) {
                    // Contacts count pairs of snow cell and band cell, so one snow cell can add
                    // several. The column set holds the snow cell's own column once, which shows
                    // how much of the region's width rests on the band.
                    ++contacts;
                    bandColumns.insert(cell % w);
                    ++bandClasses[full[size_t(neighbour)]];
                }
        }
        const int64_t y = int64_t(cells.size());
        const double meanSaturation = y < 2 ? saturation : saturation / double(y);
        const bool touchesBand = contacts >= 8 && b.columns() >= 1 && 2 * int64_t(bandColumns.size()) >= b.columns();
        // Besides size, saturation and contact, 90 % of the cells need a water vote. The last
        // condition offers two ways: three quarters of the cells with two votes, or a larger
        // region that lies entirely in the lowest quarter, where single votes suffice.
        const bool accepted = y <= s && meanSaturation >= 0.25 && 10 * voted >= 9 * y && touchesBand &&
                              ((y >= smallMinimum && 4 * multiVoted >= 3 * y) || (y >= lowMinimum && 4 * b.minRow >= 3 * h));
        if (!accepted)
            continue;
        // A class with more than half of the crop votes wins. A 50 to 50 split has no winner, and
        // then the band decides, if one class holds at least 90 % of the contacts.
        std::optional<int32_t> chosen = dominantWaterClass(votes, votes[155] + votes[148] + votes[178], 1, 2, true);
        if (!chosen) {
            int64_t total = 0;
            for (const auto& [id, count] : bandClasses)
                total += count;
            chosen = dominantWaterClass(bandClasses, total, 9, 10, false);
        }
        if (!chosen)
            continue;
        // The region was grown on the full pass, so its resolved ids can differ. Snow takes the
        // chosen class, cells already resolved to water keep theirs, and the rest stay at -1.
        for (int64_t cell : cells) {
            const int32_t id = resolved[size_t(cell)];
            if (id == 159)
                result[size_t(cell)] = *chosen;
            else if (isWaterFamily(table, id))
                result[size_t(cell)] = id;
        }
    }
    return result;
}

// Turns small pavement regions (191) into water when large water surrounds them on four sides and
// they match it in colour, brightness and smoothness.
std::vector<int32_t> enclosedPavementIslands(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                             const std::vector<int32_t>& resolved, const std::vector<bool>& overrode,
                                             const std::vector<QXSceneRawCropEvidence>& evidence,
                                             const std::vector<bool>& largeWater)
{
    const int64_t w = f.width, h = f.height, n = int64_t(full.size());
    std::vector<int32_t> result(full.size(), -1);
    if (w < 1 || h < 1 || w * h != n || resolved.size() != full.size() || overrode.size() != full.size() ||
        evidence.size() != full.size() || largeWater.size() != full.size() || !featuresAreValid(f, n))
        return result;
    // Islands hold 8 to 16 cells on small grids, and the upper limit grows from 112000 cells on:
    // 640 x 480 allows 307200 / 7000 = 43.
    const int64_t largest = n < 112000 ? 16 : n / 7000;
    std::vector<bool> visited(size_t(n), false), island(size_t(n), false), ring(size_t(n), false);
    const auto candidate = [&](int64_t cell) { return full[size_t(cell)] == 191 && resolved[size_t(cell)] == 191; };
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || !candidate(seed))
            continue;
        const auto cells = growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return candidate(to); });
        CellBounds b;
        bool anyOverride = false;
        for (int64_t cell : cells) {
            b.add(cell, w);
            anyOverride = anyOverride || overrode[size_t(cell)];
        }
        const int64_t size = int64_t(cells.size());
        // One overridden cell disqualifies the region. The bounds must also leave a free row or
        // column on every side, since a region at the border cannot be enclosed.
        if (size < 8 || size > largest || anyOverride || b.minRow < 1 || b.maxRow > h - 2 || b.minColumn < 1 ||
            b.maxColumn > w - 2)
            continue;
        int64_t voted = 0;
        std::map<int32_t, int64_t> votes;
        std::vector<int64_t> gradientHistogram(1001, 0), textureHistogram(1001, 0);
        for (int64_t cell : cells) {
            island[size_t(cell)] = true;
            const QXSceneRawCropEvidence& e = evidence[size_t(cell)];
            voted += e.waterVotes() > 0 ? 1 : 0;
            votes[155] += e.seaVotes;
            votes[148] += e.riverVotes;
            votes[178] += e.otherWaterVotes;
            ++gradientHistogram[size_t(histogramBin(f.gradientMagnitude[size_t(cell)]))];
            ++textureHistogram[size_t(histogramBin(f.localTexture[size_t(cell)]))];
        }
        std::vector<int64_t> ringCells;
        // Collects the large water cells within two rows and two columns of the island. The ring
        // flags keep a cell from being added once for each island cell near it.
        for (int64_t cell : cells)
            for (int64_t dr = -2; dr <= 2; ++dr)
                for (int64_t dc = -2; dc <= 2; ++dc) {
                    const int64_t r = cell / w + dr, c = cell % w + dc;
                    if (r < 0 || r >= h || c < 0 || c >= w)
                        continue;
                    const int64_t target = r * w + c;
                    if (island[size_t(target)] || ring[size_t(target)] || !largeWater[size_t(target)])
                        continue;
                    ring[size_t(target)] = true;
                    ringCells.push_back(target);
                }
        bool above = false, below = false, left = false, right = false;
        std::map<int32_t, int64_t> ringClasses;
        for (int64_t cell : ringCells) {
            // Sides are judged against the bounding box, so a ring cell beyond a corner counts for
            // two sides.
            above = above || cell / w < b.minRow;
            below = below || cell / w > b.maxRow;
            left = left || cell % w < b.minColumn;
            right = right || cell % w > b.maxColumn;
            ++ringClasses[resolved[size_t(cell)]];
        }
        const double ringCount = double(std::max<size_t>(1, ringCells.size()));
        const double ringR = meanValue(f.chromaR, ringCells) * double(ringCells.size()) / ringCount;
        const double ringG = meanValue(f.chromaG, ringCells) * double(ringCells.size()) / ringCount;
        const double ringB = meanValue(f.chromaB, ringCells) * double(ringCells.size()) / ringCount;
        const double ringL = meanValue(f.logLuma, ringCells) * double(ringCells.size()) / ringCount;
        // island and ring are shared by the whole scan, so just the touched cells are reset. Marks
        // left behind would hide water cells from the ring of a later island.
        for (int64_t cell : cells)
            island[size_t(cell)] = false;
        for (int64_t cell : ringCells)
            ring[size_t(cell)] = false;
        const auto voteClass = dominantWaterClass(votes, votes[155] + votes[148] + votes[178], 9, 10, false);
        const auto ringClass = dominantWaterClass(ringClasses, int64_t(ringCells.size()), 9, 10, false);
        // The votes must agree on a class, but the class written is that of the ring. Smoothness
        // is tested on the mean and on the upper decile, so a few strong edges cannot hide behind
        // a low average: a decile of 0.05 means that 90 % of the cells lie in bins up to 50.
        const bool matches =
            voteClass && ringClass && 10 * voted >= 9 * size && int64_t(ringCells.size()) >= size && above && below &&
            left && right &&
            chromaGap(meanValue(f.chromaR, cells), meanValue(f.chromaG, cells), meanValue(f.chromaB, cells), ringR, ringG,
                      ringB) <= 0.06 &&
            std::fabs(meanValue(f.logLuma, cells) - ringL) <= 0.25 && meanValue(f.gradientMagnitude, cells) <= 0.025 &&
            upperDecilePosition(gradientHistogram, size) <= 0.05 && meanValue(f.localTexture, cells) <= 0.025 &&
            upperDecilePosition(textureHistogram, size) <= 0.05;
        if (matches)
            for (int64_t cell : cells)
                result[size_t(cell)] = *ringClass;
    }
    return result;
}

// Extends water proposals into small snow patches that they enclose from below, left and right.
std::vector<int32_t> enclosedSnowPatches(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                         const std::vector<int32_t>& resolved,
                                         const std::vector<QXSceneRawCropEvidence>& evidence,
                                         const std::vector<int32_t>& proposals)
{
    const int64_t w = f.width, h = f.height;
    int64_t n = 0;
    if (w < 1 || h < 1 || __builtin_mul_overflow(w, h, &n))
        return std::vector<int32_t>(full.size(), -1);
    std::vector<int32_t> result(size_t(n), -1);
    const ClassFamilyTable table = classFamilyTable();
    if (int64_t(full.size()) != n || int64_t(resolved.size()) != n || int64_t(evidence.size()) != n ||
        int64_t(proposals.size()) != n || !featuresAreValid(f, n))
        return result;
    // Checks the vote counts and proposals of the whole grid first. A single inconsistent cell
    // ends the pass without proposals, so the ratios below can rely on consistent counts.
    for (int64_t cell = 0; cell < n; ++cell) {
        const QXSceneRawCropEvidence& e = evidence[size_t(cell)];
        if (e.coveringGeometryVotes > 9 || e.validGeometryVotes > e.coveringGeometryVotes ||
            e.validGeometryVotes < e.waterVotes() + e.class16Votes + e.treeVotes)
            return result;
        const int32_t p = proposals[size_t(cell)];
        if (p != -1 && !isWaterFamily(table, p))
            return result;
    }
    // Numbers the connected proposal regions from 0, so that a patch can tell one surrounding body
    // of water from several.
    std::vector<int64_t> component(size_t(n), -1);
    std::vector<bool> visited(size_t(n), false);
    int64_t components = 0;
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || proposals[size_t(seed)] == -1)
            continue;
        for (int64_t cell :
             growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return proposals[size_t(to)] != -1; }))
            component[size_t(cell)] = components;
        ++components;
    }
    const int64_t largest = n <= 63999 ? 128 : n <= 160499 ? n / 500 : 320;
    std::fill(visited.begin(), visited.end(), false);
    const auto candidate = [&](int64_t cell) {
        return full[size_t(cell)] == 159 && resolved[size_t(cell)] == 159 && proposals[size_t(cell)] == -1;
    };
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || !candidate(seed))
            continue;
        const auto cells = growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return candidate(to); });
        CellBounds b;
        int64_t voted = 0, halfVoted = 0, majorityVoted = 0, textured = 0;
        for (int64_t cell : cells) {
            b.add(cell, w);
            const QXSceneRawCropEvidence& e = evidence[size_t(cell)];
            const int water = e.waterVotes();
            voted += water > 0 ? 1 : 0;
            // Exactly half of the covering views is enough for halfVoted, while majorityVoted
            // needs more than half and at least two votes. With four covering views, two water
            // votes count for the first and three count for both.
            halfVoted += water > 0 && 2 * water >= e.coveringGeometryVotes ? 1 : 0;
            majorityVoted += water >= 2 && 2 * water > e.coveringGeometryVotes ? 1 : 0;
            textured += f.localTexture[size_t(cell)] >= 0.2f ? 1 : 0;
        }
        const int64_t size = int64_t(cells.size());
        if (size < 4 || size > largest || b.minRow < h / 2 || b.minRow <= 0 || b.maxRow > h - 2 || b.minColumn < 1 ||
            b.maxColumn > w - 2 || 10 * voted < 9 * size)
            continue;
        // Sets remove the duplicates that arise because the windows of neighbouring patch cells
        // overlap. below holds columns, left and right hold rows. Contacts above go into cells
        // alone, since the patch may be open at the top.
        struct Contact {
            std::set<int64_t> cells, below, left, right;
        };
        std::map<int64_t, Contact> contacts;
        for (int64_t cell : cells)
            for (int64_t dr = -2; dr <= 2; ++dr)
                for (int64_t dc = -2; dc <= 2; ++dc) {
                    if (dr == 0 && dc == 0)
                        continue;
                    const int64_t r = cell / w + dr, c = cell % w + dc;
                    if (r < 0 || r >= h || c < 0 || c >= w)
                        continue;
                    const int64_t target = r * w + c, id = component[size_t(target)];
                    if (id < 0)
                        continue;
                    // A cell counts for a side only if it lies straight beyond that side of the
                    // bounding box. Proposal cells beyond a corner or inside the box are ignored.
                    const bool rowsInside = r >= b.minRow && r <= b.maxRow;
                    const bool columnsInside = c >= b.minColumn && c <= b.maxColumn;
                    Contact& contact = contacts[id];
                    if (r > b.maxRow && columnsInside) {
                        contact.below.insert(c);
                        contact.cells.insert(target);
                    } else if (r < b.minRow && columnsInside) {
                        contact.cells.insert(target);
                    } else if (rowsInside && c > b.maxColumn) {
                        contact.right.insert(r);
                        contact.cells.insert(target);
                    } else if (rowsInside && c < b.minColumn) {
                        contact.left.insert(r);
                        contact.cells.insert(target);
                    }
                }
        int64_t total = 0;
        const Contact* enclosing = nullptr;
        for (const auto& [id, contact] : contacts) {
            total += int64_t(contact.cells.size());
            if (!enclosing || contact.cells.size() > enclosing->cells.size())
                enclosing = &contact;
        }
        // One body of water must supply at least 90 % of the contacts, so a patch between two
        // separate bodies is left alone.
        if (!enclosing || total == 0 || 10 * int64_t(enclosing->cells.size()) < 9 * total)
            continue;
        // A third of each of the three sides must touch water. A patch 12 columns wide and 4 rows
        // high needs 4 columns below and 2 rows each on the left and right.
        const bool enclosed = 3 * int64_t(enclosing->below.size()) >= b.columns() &&
                              3 * int64_t(enclosing->left.size()) >= b.rows() &&
                              3 * int64_t(enclosing->right.size()) >= b.rows();
        std::map<int32_t, int64_t> classes;
        for (int64_t cell : enclosing->cells)
            ++classes[proposals[size_t(cell)]];
        const int64_t contactCount = int64_t(enclosing->cells.size());
        const auto strictClass = dominantWaterClass(classes, contactCount, 9, 10, false);
        const auto looseClass = dominantWaterClass(classes, contactCount, 3, 4, false);
        const int64_t box = b.rows() * b.columns();
        std::optional<int32_t> chosen;
        // The first rule takes flat, textured patches that fill at most 70 % of their box; the
        // second allows 85 % and a weaker class majority but wants strict vote majorities on half
        // of the cells. In a box of 3 x 10, 20 cells meet the first fill limit (210 >= 200), while
        // 24 cells meet just the second (510 >= 480).
        if (strictClass && enclosed && size > 15 && b.columns() >= 3 * b.rows() && 7 * box >= 10 * size &&
            (size < 64 ? contactCount > 15 : contactCount >= size / 4) && 50 * halfVoted >= 49 * size &&
            4 * textured >= 3 * size)
            chosen = strictClass;
        else if (looseClass && enclosed && 17 * box >= 20 * size &&
                 (size < 32 ? contactCount > 7 : contactCount >= size / 4) && 2 * majorityVoted >= size)
            chosen = looseClass;
        if (chosen)
            for (int64_t cell : cells)
                result[size_t(cell)] = *chosen;
    }
    return result;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement

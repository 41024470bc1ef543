/*
 * Three separate passes turn per-cell class IDs and crop votes into water or tree markings, and
 * none of them changes its inputs. The two water passes grow connected regions over the grid and
 * judge each one by size, shape, votes and contact. The foliage pass grows no regions and decides
 * once for the whole frame from counts and averages. Grids are row-major, so a cell index splits
 * into row cell / w and column cell % w. Many shares are compared as integer products, such as 10
 * * size < 9 * n for nine tenths, which avoids rounding.
 */
#include "EditingCore/SceneAnalysis/LateOwnershipPasses.h"

#include <algorithm>
#include <map>
#include <set>

#include "EditingCore/SceneAnalysis/ComponentSplit.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

// Equal sizes are ordered by first cell index, so element 0 is the same region on every run;
// lateOwnershipProposals takes it as the largest. Every region must hold a cell, because front()
// on an empty vector is undefined.
std::vector<ConnectedRegion> bySizeDescending(std::vector<ConnectedRegion> regions)
{
    std::stable_sort(regions.begin(), regions.end(), [](const ConnectedRegion& a, const ConnectedRegion& b) {
        if (a.indices.size() != b.indices.size())
            return a.indices.size() > b.indices.size();
        return a.indices.front() < b.indices.front();
    });
    return regions;
}

// A patch of mask that crosses the edge of within is cut there, so it is measured only by the part
// inside. within must be at least as long as mask, whose length drives the loop.
std::vector<ConnectedRegion> regionsOf(const std::vector<bool>& within, const std::vector<bool>& mask, int64_t w, int64_t h)
{
    std::vector<bool> both(mask.size());
    for (size_t i = 0; i < mask.size(); ++i)
        both[i] = within[i] && mask[i];
    return bySizeDescending(connectedRegions(both, w, h));
}

}  // namespace

// An empty list comes back both for a mask with no true cell and for dimensions that do not match
// the mask, so a caller cannot tell the two apart.
std::vector<ConnectedRegion> connectedRegions(const std::vector<bool>& mask, int64_t w, int64_t h)
{
    int64_t n = 0;
    // The order matters: n is compared only after the multiplication is known not to overflow, and
    // the match then makes every index below n valid in mask.
    if (w < 1 || h < 1 || __builtin_mul_overflow(w, h, &n) || int64_t(mask.size()) != n)
        return {};
    std::vector<ConnectedRegion> regions;
    std::vector<bool> visited(size_t(n), false);
    for (int64_t seed = 0; seed < n; ++seed) {
        if (!mask[size_t(seed)] || visited[size_t(seed)])
            continue;
        ConnectedRegion region;
        // visited is shared by all seeds and not written in this loop, so growRegion has to mark
        // what it collects; otherwise a later seed would return the same region again.
        region.indices = growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return bool(mask[size_t(to)]); });
        // The struct starts its bounds at 0, which would hold every minimum at 0, so they are set
        // to extremes that the first cell replaces.
        region.minimumRow = region.minimumColumn = INT64_MAX;
        region.maximumRow = region.maximumColumn = -1;
        for (int64_t cell : region.indices) {
            const int64_t r = cell / w, c = cell % w;
            region.minimumRow = std::min(region.minimumRow, r);
            region.maximumRow = std::max(region.maximumRow, r);
            region.minimumColumn = std::min(region.minimumColumn, c);
            region.maximumColumn = std::max(region.maximumColumn, c);
            // The totals divided by the region size give its mean row and column. Cells 6 and 7
            // with w = 5 lie in row 1, columns 1 and 2, and give rowTotal 2 and columnTotal 3.
            region.rowTotal += r;
            region.columnTotal += c;
            region.touchesBorder = region.touchesBorder || r == 0 || r == h - 1 || c == 0 || c == w - 1;
        }
        regions.push_back(std::move(region));
    }
    return regions;
}

bool regionsAreScattered(const std::vector<ConnectedRegion>& regions, int64_t a, int64_t w, int64_t h)
{
    if (regions.size() < 8)
        return false;
    int64_t sum = 0, largest = 0, minRow = INT64_MAX, maxRow = -1, minColumn = INT64_MAX, maxColumn = -1;
    std::set<int64_t> columnQuarters, rowQuarters;
    for (const ConnectedRegion& region : regions) {
        const int64_t size = int64_t(region.indices.size());
        sum += size;
        largest = std::max(largest, size);
        minRow = std::min(minRow, region.minimumRow);
        maxRow = std::max(maxRow, region.maximumRow);
        minColumn = std::min(minColumn, region.minimumColumn);
        maxColumn = std::max(maxColumn, region.maximumColumn);
        // This finds the quarter of the width that holds the region's mean column, multiplying
        // before the division so that precision is kept. With w = 100, 10 cells and columnTotal
        // 620, 4 * 620 / 1000 gives 2, the third quarter.
        columnQuarters.insert(std::min<int64_t>(4 * region.columnTotal / (w * size), 3));
        rowQuarters.insert(std::min<int64_t>(4 * region.rowTotal / (h * size), 3));
    }
    // Together the regions need 0.5% of a, none may hold more than 35% of their sum, and their
    // joint bounds must span 33% of the width and 39% of the height. The quarter counts are needed
    // as well: two tight clusters at opposite ends could span the frame but would fill only two
    // row quarters.
    return 200 * sum >= a && 20 * largest <= 7 * sum && 100 * (maxColumn - minColumn + 1) >= 33 * w &&
           100 * (maxRow - minRow + 1) >= 39 * h && columnQuarters.size() >= 2 && rowQuarters.size() >= 3;
}

// A region passes or fails as a whole, and all its cells are marked together. working feeds only
// the water and contact counts, while the other arrays decide which cells are candidates. A length
// mismatch gives an all-false mask as long as full.
std::vector<bool> lateWaterMask(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                const std::vector<int32_t>& resolved, const std::vector<int32_t>& working,
                                const std::vector<bool>& protectedBuilding, const std::vector<bool>& overrode,
                                const std::vector<QXSceneRawCropEvidence>& raw, const ClassFamilyTable& table)
{
    const size_t n = full.size();
    std::vector<bool> marked(n, false);
    if (resolved.size() != n || working.size() != n || protectedBuilding.size() != n || overrode.size() != n ||
        raw.size() != n || n == 0 || int64_t(n) != f.width * f.height)
        return marked;
    const int64_t w = f.width, h = f.height;
    const auto candidate = [&](int64_t k) {
        const size_t i = size_t(k);
        return overrode[i] && full[i] == 197 && !protectedBuilding[i] && familyOf(table, resolved[i]) == QXSceneFamily::water;
    };
    // The two size floors meet without a jump: 1600000 / 50000 is 32, and a frame of 5000000 cells
    // asks for 100.
    const int64_t minSize = int64_t(n) >= 1600000 ? int64_t(n) / 50000 : 32;
    std::vector<bool> visited(n, false);
    for (int64_t seed = 0; seed < int64_t(n); ++seed) {
        if (visited[size_t(seed)] || !candidate(seed))
            continue;
        // Growth stops at a colour break, so touching candidates can form several regions, each of
        // which must pass the tests alone.
        const auto cells = growRegion(seed, w, h, visited, [&](int64_t from, int64_t to) {
            return candidate(to) && colourContinuous(from, to, f);
        });
        int64_t minRow = INT64_MAX, maxRow = -1, minColumn = INT64_MAX, maxColumn = -1;
        int64_t waterVotes = 0, waterNow = 0, contacts = 0;
        std::map<int32_t, int64_t> classes;
        std::set<int64_t> rows, columns;
        for (int64_t cell : cells) {
            const size_t i = size_t(cell);
            minRow = std::min(minRow, cell / w), maxRow = std::max(maxRow, cell / w);
            minColumn = std::min(minColumn, cell % w), maxColumn = std::max(maxColumn, cell % w);
            waterVotes += raw[i].waterVotes() >= 2 ? 1 : 0;
            waterNow += familyOf(table, working[i]) == QXSceneFamily::water ? 1 : 0;
            ++classes[resolved[i]];
            // A contact is a pair of cell and neighbour, and the neighbour may lie inside the
            // region as well as outside. One cell can add up to four contacts, but the sets keep
            // its row and column once, so they measure how far the contact stretches.
            for (int64_t neighbour : fourNeighbours(cell, w, h))
                if (familyOf(table, working[size_t(neighbour)]) == QXSceneFamily::water &&
                    colourContinuous(cell, neighbour, f)) {
                    ++contacts;
                    rows.insert(cell / w);
                    columns.insert(cell % w);
                }
        }
        const int64_t size = int64_t(cells.size()), rowSpan = maxRow - minRow + 1, colSpan = maxColumn - minColumn + 1;
        if (size < minSize || rowSpan <= 1 || colSpan <= 1)
            continue;
        // Eight contacts are not enough by themselves: they must also reach a quarter of the rows
        // or of the columns spanned. A region 20 rows high qualifies with contacts in 5 different
        // rows.
        const bool shoreline = contacts > 7 && (4 * int64_t(rows.size()) >= rowSpan || 4 * int64_t(columns.size()) >= colSpan);
        // Below 400 cells a fixed 4 water cells suffice; from 400 on it is size / 100, which
        // starts at the same 4.
        const bool waterEnough = size < 400 ? (waterNow > 3 || shoreline) : (shoreline || waterNow >= size / 100);
        // The region must be at least 1.5 times as wide as it is high, and 95% of its cells need
        // two or more water votes, so 38 of 40. The dominant class serves only as a yes or no
        // here, because the result is a mask without class IDs.
        if (2 * colSpan >= 3 * rowSpan && waterEnough && 20 * waterVotes >= 19 * size &&
            dominantWaterClass(classes, size, 9, 10, false))
            for (int64_t cell : cells)
                marked[size_t(cell)] = true;
    }
    return marked;
}

// An empty result means unusable dimensions, while n entries of -1 mean that an array did not fit
// or a gate failed. Proposals are made for at most one piece of the largest tree region, plus
// small dirt regions that it encloses.
std::vector<int32_t> lateOwnershipProposals(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                            const std::vector<int32_t>& working, const ResolutionEvidence& ev,
                                            const ClassFamilyTable& table)
{
    const int64_t w = f.width, h = f.height;
    int64_t n = 0;
    if (w < 1 || h < 1 || __builtin_mul_overflow(w, h, &n))
        return {};
    std::vector<int32_t> result(size_t(n), -1);
    const auto hasN = [&](const auto& values) { return int64_t(values.size()) == n; };
    if (!hasN(full) || !hasN(working) || !hasN(ev.resolvedClassIDs) || !hasN(ev.cropOverrode) || !hasN(ev.winningVotes) ||
        !hasN(ev.voteMargins) || !hasN(ev.winningFamilies) || !hasN(ev.familyWinningVotes) ||
        !hasN(ev.familyVoteMargins) || !hasN(ev.rawCropEvidence) || !hasN(f.luma))
        return result;
    std::vector<bool> trees(size_t(n), false), dirt(size_t(n), false), cropWater(size_t(n), false),
        otherVotes(size_t(n), false), class16(size_t(n), false);
    int64_t treeOrDirt = 0, waterNow = 0;
    for (int64_t k = 0; k < n; ++k) {
        const size_t i = size_t(k);
        trees[i] = full[i] == 184;
        dirt[i] = full[i] == 194;
        treeOrDirt += working[i] == 184 || working[i] == 194 ? 1 : 0;
        waterNow += familyOf(table, working[i]) == QXSceneFamily::water ? 1 : 0;
        cropWater[i] = ev.cropOverrode[i] && ev.resolvedClassIDs[i] == 178 &&
                       ev.winningFamilies[i] == uint8_t(QXSceneFamily::water) && ev.familyWinningVotes[i] >= 2 &&
                       ev.familyVoteMargins[i] >= 1 && ev.winningVotes[i] >= 2 && ev.voteMargins[i] >= 1;
        otherVotes[i] = ev.rawCropEvidence[i].otherWaterVotes >= 2;
        class16[i] = ev.rawCropEvidence[i].class16Votes >= 2;
    }
    // The empty test must come before the access to treeRegions[0]. One connected region has to
    // cover 90% of the frame; separate tree patches that add up to 90% do not count.
    const std::vector<ConnectedRegion> treeRegions = bySizeDescending(connectedRegions(trees, w, h));
    if (treeRegions.empty() || 10 * int64_t(treeRegions[0].indices.size()) < 9 * n)
        return result;
    // With n = 10000, at least 9700 cells must be tree or dirt in working, and at most 20 may
    // already be water.
    if (100 * treeOrDirt < 97 * n || waterNow > n / 500)
        return result;
    const ConnectedRegion& largestTree = treeRegions[0];
    std::vector<bool> member(size_t(n), false);
    for (int64_t cell : largestTree.indices)
        member[size_t(cell)] = true;
    const std::vector<std::vector<int64_t>> pieces = splitComponent(largestTree.indices, member, f, w, h);
    // The piece is held by pointer because pieces outlives the candidates and does not change. The
    // regions are held by value because the lists they come from end with each loop pass.
    struct Candidate {
        const std::vector<int64_t>* piece;
        ConnectedRegion water, votes;
        std::vector<ConnectedRegion> class16Regions;
    };
    std::vector<Candidate> candidates;
    for (const std::vector<int64_t>& piece : pieces) {
        std::vector<bool> inPiece(size_t(n), false);
        for (int64_t cell : piece)
            inPiece[size_t(cell)] = true;
        const auto waterRegions = regionsOf(inPiece, cropWater, w, h);
        const auto voteRegions = regionsOf(inPiece, otherVotes, w, h);
        if (waterRegions.empty() || voteRegions.empty())
            continue;
        const ConnectedRegion& water = waterRegions[0];
        const ConnectedRegion& votes = voteRegions[0];
        // The resolved water needs 7.5% of the frame, 24% of its width and half its height. The
        // raw votes face a higher bar of 15%, 45% and 55%.
        const bool waterLarge = 40 * int64_t(water.indices.size()) >= 3 * n &&
                                25 * (water.maximumColumn - water.minimumColumn + 1) >= 6 * w &&
                                2 * (water.maximumRow - water.minimumRow + 1) >= h;
        const bool votesLarge = 20 * int64_t(votes.indices.size()) >= 3 * n &&
                                20 * (votes.maximumColumn - votes.minimumColumn + 1) >= 9 * w &&
                                20 * (votes.maximumRow - votes.minimumRow + 1) >= 11 * h;
        std::vector<ConnectedRegion> scattered;
        // Only class-16 regions of at least 8 cells, 3 rows and 3 columns are kept. This also
        // shapes the result, since smaller specks do not keep a cell from becoming 178 at the end.
        for (ConnectedRegion& region : regionsOf(inPiece, class16, w, h))
            if (region.indices.size() > 7 && region.maximumRow - region.minimumRow + 1 > 2 &&
                region.maximumColumn - region.minimumColumn + 1 > 2)
                scattered.push_back(std::move(region));
        if (waterLarge && votesLarge && regionsAreScattered(scattered, n, w, h))
            candidates.push_back({&piece, water, votes, std::move(scattered)});
    }
    // Two qualifying pieces are treated like none, so nothing is proposed unless the choice is
    // unambiguous.
    if (candidates.size() != 1)
        return result;
    const Candidate& chosen = candidates[0];
    const double treeLuma = meanValue(f.luma, largestTree.indices);
    // The trees may be at most 5/3 as bright as the water and as the voted area. Tree luma 0.5
    // against 0.25 fails, since 1.5 > 1.25, while 0.5 against 0.35 passes.
    if (3 * treeLuma > 5 * meanValue(f.luma, chosen.water.indices) || 3 * treeLuma > 5 * meanValue(f.luma, chosen.votes.indices))
        return result;
    std::vector<bool> waterArea(size_t(n), false), inPiece(size_t(n), false), inClass16(size_t(n), false);
    for (int64_t cell : *chosen.piece)
        waterArea[size_t(cell)] = inPiece[size_t(cell)] = true;
    for (const ConnectedRegion& region : chosen.class16Regions)
        for (int64_t cell : region.indices)
            inClass16[size_t(cell)] = true;
    std::vector<int64_t> acceptedDirt;
    // Dirt regions are measured against inPiece, which stays fixed, and not against the growing
    // waterArea, so the order of the regions cannot change which ones are accepted.
    for (const ConnectedRegion& region : connectedRegions(dirt, w, h)) {
        const int64_t size = int64_t(region.indices.size());
        if (region.touchesBorder || 100 * size > n)
            continue;
        std::vector<bool> inRegion(size_t(n), false);
        for (int64_t cell : region.indices)
            inRegion[size_t(cell)] = true;
        int64_t inside = 0, all = 0, voted = 0;
        for (int64_t cell : region.indices) {
            voted += ev.rawCropEvidence[size_t(cell)].otherWaterVotes >= 1 ? 1 : 0;
            for (int64_t neighbour : fourNeighbours(cell, w, h))
                if (!inRegion[size_t(neighbour)]) {
                    ++all;
                    inside += inPiece[size_t(neighbour)] ? 1 : 0;
                }
        }
        // Four fifths of the outward contacts must lead into the piece and half of the cells need
        // a vote. An outside cell that touches the region on two sides counts twice.
        if (all > 0 && 5 * inside >= 4 * all && 2 * voted >= size)
            acceptedDirt.insert(acceptedDirt.end(), region.indices.begin(), region.indices.end());
    }
    // The limit applies to all accepted dirt together: above 2% of the frame none of it is added,
    // and the piece goes on alone.
    if (50 * int64_t(acceptedDirt.size()) <= n)
        for (int64_t cell : acceptedDirt)
            waterArea[size_t(cell)] = true;
    for (int64_t k = 0; k < n; ++k) {
        const size_t i = size_t(k);
        if (!waterArea[i])
            continue;
        // A resolved water class wins even inside a class-16 region. Otherwise 178 is proposed
        // only where working still equals full, so a cell that already changed from 184 to 194
        // stays at -1.
        if (familyOf(table, ev.resolvedClassIDs[i]) == QXSceneFamily::water)
            result[i] = ev.resolvedClassIDs[i];
        else if (!inClass16[i] && working[i] == full[i])
            result[i] = 178;
    }
    return result;
}

std::vector<bool> foliageCloseUpTreeMask(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                         const std::vector<QXSceneRawCropEvidence>& raw)
{
    const int64_t n = f.width * f.height;
    std::vector<bool> marked(full.size(), false);
    const std::vector<float>* planes[] = {&f.luma,       &f.logLuma,           &f.chromaR,     &f.chromaG, &f.chromaB,
                                          &f.saturation, &f.gradientMagnitude, &f.localTexture};
    // The size checks come before the loop because it indexes the arrays without further tests.
    // Each plane may be longer than n, but full and raw must match it exactly.
    if (n < 1 || int64_t(full.size()) != n || int64_t(raw.size()) != n ||
        std::any_of(std::begin(planes), std::end(planes), [&](const auto* p) { return int64_t(p->size()) < n; }))
        return marked;
    int64_t trees = 0, one16 = 0, two16 = 0, green = 0, smooth = 0, flat = 0;
    double texture = 0, gradient = 0, greenExcess = 0, saturation = 0;
    for (int64_t k = 0; k < n; ++k) {
        const size_t i = size_t(k);
        trees += full[i] == 184 || full[i] == 16 ? 1 : 0;
        one16 += raw[i].class16Votes >= 1 ? 1 : 0;
        two16 += raw[i].class16Votes >= 2 ? 1 : 0;
        // The excess is measured against the stronger of the other two channels, so a yellow or
        // cyan cell with R or B close to G scores near zero.
        const double excess = double(f.chromaG[i]) - std::max(f.chromaR[i], f.chromaB[i]);
        green += excess >= 0.024 ? 1 : 0;
        greenExcess += excess;
        texture += f.localTexture[i];
        gradient += f.gradientMagnitude[i];
        saturation += f.saturation[i];
        smooth += f.localTexture[i] <= 0.045f ? 1 : 0;
        flat += f.gradientMagnitude[i] <= 0.065f ? 1 : 0;
    }
    const double count = double(n);
    // Each average is paired with a count so that a few extreme cells cannot carry the frame: mean
    // texture may be at most 0.025, and 90% of the cells must also stay at or below 0.045. The
    // votes are graded too, with one class-16 vote on 80% of the cells and two on 25%.
    if (100 * trees < 99 * n || 5 * one16 < 4 * n || 4 * two16 < n || 4 * green < 3 * n || texture / count > 0.025 ||
        gradient / count > 0.035 || greenExcess / count < 0.035 || saturation / count < 0.25 || 10 * smooth < 9 * n ||
        10 * flat < 9 * n)
        return marked;
    // Up to 1% of the cells may be of another class in full, and these stay false even when the
    // frame passes.
    for (int64_t k = 0; k < n; ++k)
        marked[size_t(k)] = full[size_t(k)] == 184 || full[size_t(k)] == 16;
    return marked;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement

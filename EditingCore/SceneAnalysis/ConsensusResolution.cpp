/*
 * Merges a full-frame class grid with votes from overlapping crops into one class ID per cell,
 * where -1 means no class. resolveConsensus resamples the full grid, clears regions the crops
 * contradict, lets the crops decide cell by cell, and then has cleanUpResolution undo weak results
 * region by region. The order matters: the cleared grid is the baseline that overrides are
 * measured against, and the cleanup reads the votes, margins and override flags that the cell loop
 * wrote. Decisions are made mostly by family first and class second, through the shared
 * class-to-family table.
 */
#include "EditingCore/SceneAnalysis/ConsensusResolution.h"

#include <algorithm>

#include "EditingCore/SceneAnalysis/CropLayout.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneAnalysis {

namespace {

// Saturates at 255 for byte storage; a plain cast would turn 256 votes into 0.
uint8_t cap(int64_t value)
{
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
}

// The range test must come first, because -1 and IDs above 200 cannot index the table.
bool hasRealFamily(const ClassFamilyTable& table, int32_t id)
{
    return id >= 0 && id <= 200 && table[size_t(id)] != QXSceneFamily::other;
}

// Smallest island size, in cells, that survives on size alone. It has a fixed floor and then grows
// with the grid: at 300000 cells it is 10 for sky, 7 for land and water, and 6 for the rest.
int64_t islandThreshold(QXSceneFamily family, int64_t n)
{
    switch (family) {
    case QXSceneFamily::sky: return n < 240000 ? 8 : n / 30000;
    case QXSceneFamily::land:
    case QXSceneFamily::water: return n < 240000 ? 6 : n / 40000;
    default: return n < 270000 ? 6 : n / 45000;
    }
}

// `classID` means something only when `decided` is true; the default is an undecided cell.
struct CellDecision {
    bool decided = false;
    int32_t classID = -1;
    int64_t winningVotes = 0;
    int64_t margin = 0;
};

}  // namespace

// Resets whole land, vegetation or built components to -1 when the crops mostly see something else
// there. `familyVotes` holds six consecutive counts per cell, so family f of cell c sits at c * 6
// + f. Inputs of the wrong size leave `full` untouched.
void clearContradictedComponents(std::vector<int32_t>& full, const std::vector<uint8_t>& familyVotes,
                                 const std::vector<uint8_t>& validGeometries, int64_t width, int64_t height,
                                 const ClassFamilyTable& table)
{
    const int64_t n = width * height;
    if (int64_t(full.size()) != n || int64_t(familyVotes.size()) != 6 * n || int64_t(validGeometries.size()) != n)
        return;
    std::vector<bool> visited(size_t(n), false);
    for (int64_t cell = 0; cell < n; ++cell) {
        if (visited[size_t(cell)])
            continue;
        const QXSceneFamily family = familyOf(table, full[size_t(cell)]);
        if (!isLandVegetationBuiltFamily(family)) {
            visited[size_t(cell)] = true;
            continue;
        }
        // Grows by family, so a component may mix several class IDs.
        const auto cells = growRegion(cell, width, height, visited, [&](int64_t, int64_t to) {
            return familyOf(table, full[size_t(to)]) == family;
        });
        int64_t covered = 0, own = 0, contra = 0;
        for (int64_t c : cells) {
            covered += validGeometries[size_t(c)] >= 2 ? 1 : 0;
            own += familyVotes[size_t(c * 6 + int64_t(family))] >= 2 ? 1 : 0;
            // Slot 0 is left out, so votes there never count against a component. `contra` counts
            // rival families rather than cells: a cell with two votes for each of two rivals adds
            // 2.
            for (int f = 1; f <= 5; ++f)
                if (f != int(family) && familyVotes[size_t(c * 6 + f)] >= 2)
                    ++contra;
        }
        const double size = double(cells.size());
        // For 100 cells, clearing needs at least 50 covered by two geometries, fewer than 30
        // backing their own family, and a rival count of at least 30. The coverage test keeps a
        // component that the crops barely saw.
        if (double(covered) >= 0.5 * size && double(own) < 0.3 * size && double(contra) >= 0.3 * size)
            for (int64_t c : cells)
                full[size_t(c)] = -1;
    }
}

// Gives each object cell the size of its connected component and every other cell 0. Components
// split by exact class, so two touching objects of different classes are measured separately.
// Mismatched sizes return an empty list, which callers must not index.
std::vector<int64_t> objectComponentSizes(const std::vector<int32_t>& ids, int64_t width, int64_t height,
                                          const ClassFamilyTable& table)
{
    if (width < 1 || height < 1 || int64_t(ids.size()) != width * height)
        return {};
    std::vector<int64_t> sizes(ids.size(), 0);
    std::vector<bool> visited(ids.size(), false);
    for (int64_t cell = 0; cell < int64_t(ids.size()); ++cell) {
        if (visited[size_t(cell)] || !isObjectClass(table, ids[size_t(cell)]))
            continue;
        const int32_t id = ids[size_t(cell)];
        const auto cells =
            growRegion(cell, width, height, visited, [&](int64_t, int64_t to) { return ids[size_t(to)] == id; });
        for (int64_t c : cells)
            sizes[size_t(c)] = int64_t(cells.size());
    }
    return sizes;
}

// Takes `resolved` by value and returns the cleaned copy, or the input unchanged if any size
// disagrees. Later phases read `f`, the working copy that phase 1 edits, so an island removed
// there can neither support a sky region nor come back as a fallback value.
std::vector<int32_t> cleanUpResolution(std::vector<int32_t> resolved, const std::vector<int32_t>& full,
                                       const std::vector<bool>& cropOverrode, const std::vector<uint8_t>& winningVotes,
                                       const std::vector<uint8_t>& voteMargins, int64_t width, int64_t height,
                                       const ClassFamilyTable& table)
{
    const int64_t n = width * height;
    if (width < 1 || height < 1 || int64_t(resolved.size()) != n || int64_t(full.size()) != n ||
        int64_t(cropOverrode.size()) != n || int64_t(winningVotes.size()) != n || int64_t(voteMargins.size()) != n)
        return resolved;
    std::vector<int32_t> f = full;
    const int64_t minSide = std::min(width, height);
    // Limits follow the shorter side. At 768, c is 4, which makes the sky minimum 64 cells, the
    // object minimum 16 and the border contact limit 4; small grids fall back to 16, 4 and 2.
    const int64_t c = minSide < 192 ? 1 : minSide / 192;
    const int64_t borderContactLimit = minSide < 384 ? 2 : minSide / 192;
    const int64_t skyMinimum = std::max<int64_t>(16, 4 * c * c);
    const int64_t objectMinimum = std::max<int64_t>(4, c * c);

    // Phase 1: full-frame islands without crop support.
    std::vector<bool> visited(size_t(n), false);
    for (int64_t cell = 0; cell < n; ++cell) {
        if (visited[size_t(cell)] || !hasRealFamily(table, f[size_t(cell)]))
            continue;
        const QXSceneFamily family = familyOf(table, f[size_t(cell)]);
        const auto cells = growRegion(cell, width, height, visited,
                                      [&](int64_t, int64_t to) { return familyOf(table, f[size_t(to)]) == family; });
        bool supported = false;
        // Lowest and highest contact position on each grid edge. A maximum of -1 marks an edge
        // that was never touched.
        int64_t top[2] = {width, -1}, bottom[2] = {width, -1}, left[2] = {height, -1}, right[2] = {height, -1};
        for (int64_t j : cells) {
            // One cell with two votes, a positive margin and the same resolved family is enough to
            // save the whole island.
            supported = supported || (familyOf(table, resolved[size_t(j)]) == family && winningVotes[size_t(j)] >= 2 &&
                                      voteMargins[size_t(j)] > 0);
            const int64_t row = j / width, column = j % width;
            const auto extend = [](int64_t* span, int64_t value) {
                span[0] = std::min(span[0], value);
                span[1] = std::max(span[1], value);
            };
            if (row == 0)
                extend(top, column);
            if (row == height - 1)
                extend(bottom, column);
            if (column == 0)
                extend(left, row);
            if (column == width - 1)
                extend(right, row);
        }
        if (supported)
            continue;
        // Measures from first to last contact, gaps included: touching columns 10 and 14 gives 5.
        const auto span = [](const int64_t* s) { return s[1] < 0 ? int64_t(0) : s[1] - s[0] + 1; };
        const int64_t contact = std::max({span(top), span(bottom), span(left), span(right)});
        const int64_t threshold = islandThreshold(family, n);
        const int64_t size = int64_t(cells.size());
        // An island that barely touches an edge must be twice as large. On a 400 x 250 grid a land
        // island of 5 cells goes, one of 8 goes if its edge contact is a single cell, and one of
        // 12 stays.
        if (size < threshold || (contact >= 1 && contact < borderContactLimit && size < 2 * threshold))
            for (int64_t j : cells) {
                f[size_t(j)] = -1;
                // Cells the crops overrode keep their class here, since it did not come from the
                // island.
                if (!cropOverrode[size_t(j)] && familyOf(table, resolved[size_t(j)]) == family)
                    resolved[size_t(j)] = -1;
            }
    }

    // Phase 2: cells inside a land, water, vegetation or built region of F.
    std::vector<bool> interior(size_t(n), false);
    // The outer ring is skipped because its cells lack a full set of four neighbours, so border
    // cells never count as interior. This also keeps the index arithmetic in range.
    if (width >= 3 && height >= 3)
        for (int64_t row = 1; row < height - 1; ++row)
            for (int64_t column = 1; column < width - 1; ++column) {
                const int64_t cell = row * width + column;
                const int32_t id = f[size_t(cell)];
                const QXSceneFamily family = familyOf(table, id);
                if (id < 0 || id > 200 || family == QXSceneFamily::other || family == QXSceneFamily::sky)
                    continue;
                interior[size_t(cell)] = familyOf(table, f[size_t(cell - 1)]) == family &&
                                         familyOf(table, f[size_t(cell + 1)]) == family &&
                                         familyOf(table, f[size_t(cell - width)]) == family &&
                                         familyOf(table, f[size_t(cell + width)]) == family;
            }

    // Phase 3: crop-overridden sky and object regions.
    std::fill(visited.begin(), visited.end(), false);
    for (int64_t cell = 0; cell < n; ++cell) {
        if (!cropOverrode[size_t(cell)] || visited[size_t(cell)])
            continue;
        const int32_t seedClass = resolved[size_t(cell)];
        const QXSceneFamily family = familyOf(table, seedClass);
        // Overrides to land, water, vegetation or built pass through this phase unchanged.
        if (family != QXSceneFamily::sky && family != QXSceneFamily::other) {
            visited[size_t(cell)] = true;
            continue;
        }
        // Sky grows across all sky classes, while anything else must match the seed's exact class.
        // Both stop at cells the crops did not override.
        const auto cells = growRegion(cell, width, height, visited, [&](int64_t, int64_t to) {
            if (!cropOverrode[size_t(to)])
                return false;
            return family == QXSceneFamily::sky ? familyOf(table, resolved[size_t(to)]) == QXSceneFamily::sky
                                                : resolved[size_t(to)] == seedClass;
        });
        const int64_t k = int64_t(cells.size());
        double votes = 0, margins = 0;
        bool strong = true, touchesTop = false;
        int64_t agree = 0;
        for (int64_t j : cells) {
            votes += winningVotes[size_t(j)];
            margins += voteMargins[size_t(j)];
            // A single cell with no margin or fewer than two votes makes the whole region fail.
            strong = strong && voteMargins[size_t(j)] > 0 && winningVotes[size_t(j)] >= 2;
            touchesTop = touchesTop || j < width;
            // Counts contacts, not distinct cells: one full-frame neighbour bordering two region
            // cells adds 2. Only the sky rule uses it.
            for (int64_t neighbour : fourNeighbours(j, width, height))
                agree += familyOf(table, f[size_t(neighbour)]) == family ? 1 : 0;
        }
        const double meanVotes = votes / double(k), meanMargin = margins / double(k);
        if (family == QXSceneFamily::sky) {
            // Sky away from the top row needs both stronger votes and twice the minimum size.
            const bool base = touchesTop || (meanVotes >= 3 && meanMargin >= 2 && k >= 2 * skyMinimum);
            // Smaller sky regions can still qualify by bordering full-frame sky: 12 cells need 4
            // contacts, and 4 or 5 cells need 2.
            const bool sized = k >= skyMinimum || (k >= 4 && (k > 5 ? agree >= k / 3 : agree >= 2));
            const bool kept = strong && meanVotes >= 2 && meanMargin >= 1 && base && sized;
            // Even an accepted sky region loses the cells that lie inside solid ground, water,
            // vegetation or buildings.
            for (int64_t j : cells)
                if (!kept || interior[size_t(j)])
                    resolved[size_t(j)] = f[size_t(j)];
        } else {
            // An object region below the size minimum survives only if its votes average at least
            // 3.
            const bool kept = isObjectClass(table, seedClass) && strong && meanVotes >= 2 && meanMargin >= 1 &&
                              (k >= objectMinimum || meanVotes >= 3);
            if (!kept)
                for (int64_t j : cells)
                    resolved[size_t(j)] = f[size_t(j)];
        }
    }
    return resolved;
}

// Returns an empty Resolution when a dimension is below 1 or the cell count overflows, so callers
// must check sizes before indexing.
Resolution resolveConsensus(const std::optional<ClassGrid>& fullGrid, const std::vector<CropPrediction>& crops,
                            int64_t width, int64_t height, int64_t sourceWidth, int64_t sourceHeight,
                            const std::optional<ClassFamilyTable>& givenTable)
{
    Resolution r;
    int64_t n = 0;
    if (width < 1 || height < 1 || sourceWidth < 1 || sourceHeight < 1 || __builtin_mul_overflow(width, height, &n))
        return r;
    const ClassFamilyTable table = givenTable ? *givenTable : classFamilyTable();
    r.fullClassIDs.assign(size_t(n), -1);
    // Without a consistent full grid all cells stay at -1 and classes can come only from the
    // crops.
    if (fullGrid && fullGrid->width >= 1 && fullGrid->height >= 1 &&
        int64_t(fullGrid->classIDs.size()) == fullGrid->width * fullGrid->height)
        for (int64_t row = 0; row < height; ++row) {
            const int64_t fr = sourceIndex(row, height, fullGrid->height);
            for (int64_t column = 0; column < width; ++column)
                r.fullClassIDs[size_t(row * width + column)] =
                    fullGrid->classIDs[size_t(fr * fullGrid->width + sourceIndex(column, width, fullGrid->width))];
        }
    const CropFamilyTallies tallies = cropFamilyTallies(crops, width, height, sourceWidth, sourceHeight, table);
    // Must run before the copy below, so that cleared cells start as -1 in both grids and a
    // contradicted class is not restored as the fallback.
    clearContradictedComponents(r.fullClassIDs, tallies.familyVotes, tallies.validGeometries, width, height, table);
    r.resolvedClassIDs = r.fullClassIDs;
    r.cropOverrode.assign(size_t(n), false);
    r.winningVotes.assign(size_t(n), 0);
    r.voteMargins.assign(size_t(n), 0);
    r.winningFamilies.assign(size_t(n), kNoSceneFamily);
    r.familyWinningVotes.assign(size_t(n), 0);
    r.familyVoteMargins.assign(size_t(n), 0);
    r.rawCropEvidence.assign(size_t(n), {});
    const std::vector<int64_t> objectSizes = objectComponentSizes(r.fullClassIDs, width, height, table);
    // Largest object, in cells, that a clear crop vote may replace: 4 on small grids, 10 at 500000
    // cells.
    const int64_t smallObjectLimit = n < 200000 ? 4 : n / 50000;

    for (int64_t row = 0; row < height; ++row) {
        const int64_t py = sourceIndex(row, height, sourceHeight);
        for (int64_t column = 0; column < width; ++column) {
            const size_t cell = size_t(row * width + column);
            const CropPointEvidence evidence = cropEvidenceAt(crops, sourceIndex(column, width, sourceWidth), py);
            // Stored before any filtering, so cells that reach no decision still carry their
            // evidence.
            r.rawCropEvidence[cell] = rawCropEvidence(evidence);
            if (evidence.coveringGeometries < 2 || evidence.classVotes.empty())
                continue;
            int64_t familyVotes[6] = {};
            for (const auto& [id, votes] : evidence.classVotes)
                familyVotes[int(familyOf(table, id))] += votes;
            int winner = 0;
            for (int f = 1; f < 6; ++f)
                if (familyVotes[f] > familyVotes[winner])
                    winner = f;
            const int64_t winnerVotes = familyVotes[winner];
            // The family needs at least two votes and more than half of the covering geometries: 2
            // of 3 passes, 2 of 4 does not.
            if (winnerVotes < 2 || 2 * winnerVotes <= evidence.coveringGeometries)
                continue;
            int64_t runnerUp = 0;
            for (int f = 0; f < 6; ++f)
                if (f != winner)
                    runnerUp = std::max(runnerUp, familyVotes[f]);
            const QXSceneFamily u = QXSceneFamily(winner);
            // Recorded before the class decision, so a cell can have a winning family while its
            // class votes stay 0.
            r.winningFamilies[cell] = uint8_t(winner);
            r.familyWinningVotes[cell] = cap(winnerVotes);
            r.familyVoteMargins[cell] = cap(winnerVotes - runnerUp);

            const int32_t cur = r.fullClassIDs[cell];
            const QXSceneFamily curFamily = familyOf(table, cur);
            // The best vote count for a single class inside the winning family; `top` then
            // collects the classes that reach it, to detect ties.
            int64_t m = 0;
            for (const auto& [id, votes] : evidence.classVotes)
                if (familyOf(table, id) == u)
                    m = std::max(m, votes);
            std::vector<int32_t> top;
            for (const auto& [id, votes] : evidence.classVotes)
                if (familyOf(table, id) == u && votes == m)
                    top.push_back(id);
            const bool uniqueTop = top.size() == 1;
            const int64_t covering = evidence.coveringGeometries;

            CellDecision decision;
            bool classLevel = false;
            // An unlabelled cell may take an object class only if one class alone holds a majority
            // of the covering geometries.
            if (u == QXSceneFamily::other && curFamily == QXSceneFamily::other && isUnlabelledClass(cur) && m >= 2 &&
                2 * m > covering && uniqueTop && isObjectClass(table, top[0])) {
                decision = {true, top[0]};
                classLevel = true;
            } else {
                // The current class stands when its family already won. Otherwise one class must
                // hold more than half of the family's votes: 3 against 1 names a class, 2 against
                // 2 names none.
                std::optional<int32_t> x;
                if (curFamily == u)
                    x = cur;
                else if (m >= 2 && 2 * m > winnerVotes && uniqueTop)
                    x = top[0];
                if (x && u == QXSceneFamily::other) {
                    if (m >= 2 && 2 * m > covering && (curFamily == QXSceneFamily::other || isObjectClass(table, *x))) {
                        decision = {true, *x};
                        classLevel = true;
                    }
                } else if (x) {
                    // A cell with a real family or no label yields to the winner directly; a
                    // labelled object has to meet the stricter tests below.
                    if (curFamily != QXSceneFamily::other || isUnlabelledClass(cur)) {
                        decision = {true, *x};
                    } else if (isObjectClass(table, cur)) {
                        const int64_t size = objectSizes[cell];
                        // An object filling half the grid gives way only to land, vegetation or
                        // built, only if no crop voted for it, and never if it is a person or
                        // boat.
                        const bool large = double(size) >= double(n) / 2.0 && isLandVegetationBuiltFamily(u) &&
                                           !isPersonOrBoatClass(cur) && evidence.votesFor(cur) == 0;
                        // Since at least two votes are already certain, this asks for three or
                        // more with no rival: a 4-cell object falls to 3 against 0 but not to 3
                        // against 1.
                        const bool small = winnerVotes != 2 && size <= smallObjectLimit && runnerUp == 0;
                        if (large || small)
                            decision = {true, *x};
                    }
                }
            }
            if (!decision.decided)
                continue;
            // Class-level decisions are measured against the best other class of any family, the
            // rest against the runner-up family.
            if (classLevel) {
                int64_t competitor = 0;
                for (const auto& [id, votes] : evidence.classVotes)
                    if (id != decision.classID)
                        competitor = std::max(competitor, votes);
                r.winningVotes[cell] = cap(m);
                r.voteMargins[cell] = cap(m - competitor);
            } else {
                r.winningVotes[cell] = cap(winnerVotes);
                r.voteMargins[cell] = cap(winnerVotes - runnerUp);
            }
            // Votes are stored above even when the crops agree with the current class, because
            // phase 1 of the cleanup uses them as proof of support. Only a real change sets the
            // override flag.
            if (decision.classID != cur) {
                r.resolvedClassIDs[cell] = decision.classID;
                r.cropOverrode[cell] = true;
            }
        }
    }
    r.resolvedClassIDs = cleanUpResolution(std::move(r.resolvedClassIDs), r.fullClassIDs, r.cropOverrode,
                                           r.winningVotes, r.voteMargins, width, height, table);
    // The cleanup may have put cells back or cleared them, so a flag survives only where the final
    // class exists and still differs from the baseline.
    for (size_t i = 0; i < size_t(n); ++i)
        r.cropOverrode[i] = r.cropOverrode[i] && r.resolvedClassIDs[i] != -1 && r.resolvedClassIDs[i] != r.fullClassIDs[i];
    return r;
}

}  // namespace ovelmere::editing::QXSceneAnalysis

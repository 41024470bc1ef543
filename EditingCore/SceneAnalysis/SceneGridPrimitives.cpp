/*
 * Provides the building blocks for reasoning about regions on the analysis grid: neighbour lists,
 * similarity tests between cells, region growing and statistics, vote checks and distances. Cells
 * are row-major indices, and most functions index their planes directly, so callers must pass
 * arrays that match the grid. featuresAreValid checks the sizes and ranges of the photometric
 * planes that the similarity and statistics functions read.
 */
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovelmere::editing::QXSceneAnalysis {

// Lists left, right, up, down, omitting those outside the grid; width must be at least 1. In a 4 x
// 3 grid, cell 5 gives 4, 6, 1, 9, while cell 3 gives 2, 7: without the column check its right
// neighbour would be cell 4, on the next row.
Neighbours fourNeighbours(int64_t cell, int64_t width, int64_t height)
{
    Neighbours result;
    const int64_t row = cell / width, column = cell % width;
    if (column > 0)
        result.cells[size_t(result.count++)] = cell - 1;
    if (column + 1 < width)
        result.cells[size_t(result.count++)] = cell + 1;
    if (row > 0)
        result.cells[size_t(result.count++)] = cell - width;
    if (row + 1 < height)
        result.cells[size_t(result.count++)] = cell + width;
    return result;
}

// Goes row by row from the upper left, so the result is in ascending index order; cell 0 of a 4 x
// 3 grid gives 1, 4, 5.
Neighbours eightNeighbours(int64_t cell, int64_t width, int64_t height)
{
    Neighbours result;
    const int64_t row = cell / width, column = cell % width;
    for (int64_t dr = -1; dr <= 1; ++dr)
        for (int64_t dc = -1; dc <= 1; ++dc) {
            if (dr == 0 && dc == 0)
                continue;
            const int64_t r = row + dr, c = column + dc;
            if (r >= 0 && r < height && c >= 0 && c < width)
                result.cells[size_t(result.count++)] = r * width + c;
        }
    return result;
}

std::vector<uint8_t> familyGrid(const std::vector<int32_t>& classIDs, const ClassFamilyTable& table)
{
    std::vector<uint8_t> families(classIDs.size());
    // A class of -1 becomes other (0) here, not kNoSceneFamily.
    for (size_t i = 0; i < classIDs.size(); ++i)
        families[i] = uint8_t(familyOf(table, classIDs[i]));
    return families;
}

bool isLookalikeLandClass(int32_t id)
{
    // Mountain, pavement and snow in the scene-class table. Pavement is registered there as
    // builtEnvironment, so this set cuts across families.
    return id == 192 || id == 191 || id == 159;
}

bool featuresAreValid(const QXSceneImageFeatures& features, int64_t count)
{
    const std::vector<float>* bounded[] = {&features.luma,       &features.chromaR,           &features.chromaG,
                                           &features.chromaB,    &features.saturation,        &features.gradientMagnitude,
                                           &features.localTexture};
    // All sizes are checked before the cell loop, which indexes every plane without bounds checks.
    for (const auto* plane : bounded)
        if (int64_t(plane->size()) != count)
            return false;
    if (int64_t(features.logLuma.size()) != count)
        return false;
    for (int64_t i = 0; i < count; ++i) {
        for (const auto* plane : bounded) {
            const float value = (*plane)[size_t(i)];
            // NaN fails neither range comparison, so it needs the isfinite test. The small margins
            // admit rounding just outside 0...1.
            if (!std::isfinite(value) || value < -0.001f || value > 1.001f)
                return false;
        }
        const float logLuma = features.logLuma[size_t(i)];
        if (!std::isfinite(logLuma) || logLuma < -9.0f || logLuma > 0.001f)
            return false;
        const float sum = features.chromaR[size_t(i)] + features.chromaG[size_t(i)] + features.chromaB[size_t(i)];
        if (std::fabs(sum - 1.0f) > 0.01f)
            return false;
    }
    return true;
}

float chromaDistance(const QXSceneImageFeatures& f, int64_t a, int64_t b)
{
    const float dr = f.chromaR[size_t(a)] - f.chromaR[size_t(b)];
    const float dg = f.chromaG[size_t(a)] - f.chromaG[size_t(b)];
    const float db = f.chromaB[size_t(a)] - f.chromaB[size_t(b)];
    return std::sqrt(dr * dr + dg * dg + db * db);
}

namespace {

bool similarWithin(int64_t a, int64_t b, const QXSceneImageFeatures& f, float gradient, float chroma, float logLuma)
{
    // Taking the larger gradient makes the test symmetric, and one cell on a strong edge is enough
    // to separate the pair.
    return std::max(f.gradientMagnitude[size_t(a)], f.gradientMagnitude[size_t(b)]) <= gradient &&
           chromaDistance(f, a, b) <= chroma && std::fabs(f.logLuma[size_t(a)] - f.logLuma[size_t(b)]) <= logLuma;
}

}  // namespace

bool looselySimilar(int64_t a, int64_t b, const QXSceneImageFeatures& features)
{
    return similarWithin(a, b, features, 0.45f, 0.18f, 0.6f);
}

bool colourContinuous(int64_t a, int64_t b, const QXSceneImageFeatures& features)
{
    // Each limit is tighter than in looselySimilar, so a pair accepted here is accepted there too;
    // a gradient of 0.4 passes only the loose test.
    return similarWithin(a, b, features, 0.3f, 0.12f, 0.45f);
}

double meanValue(const std::vector<float>& plane, const std::vector<int64_t>& cells)
{
    if (cells.empty())
        return 0;
    double sum = 0;
    for (int64_t cell : cells)
        sum += plane[size_t(cell)];
    return sum / double(cells.size());
}

RegionStatistics regionStatistics(const std::vector<int64_t>& cells, int64_t width, int64_t height,
                                  const QXSceneImageFeatures& features)
{
    // An empty region keeps these inverted bounds, with minimum above maximum, so callers can
    // recognise it.
    RegionStatistics s{.minimumRow = height, .maximumRow = -1, .minimumColumn = width, .maximumColumn = -1};
    if (cells.empty())
        return s;
    for (int64_t cell : cells) {
        const int64_t row = cell / width, column = cell % width;
        s.minimumRow = std::min(s.minimumRow, row);
        s.maximumRow = std::max(s.maximumRow, row);
        s.minimumColumn = std::min(s.minimumColumn, column);
        s.maximumColumn = std::max(s.maximumColumn, column);
    }
    s.meanGradient = meanValue(features.gradientMagnitude, cells);
    s.meanTexture = meanValue(features.localTexture, cells);
    s.meanChromaR = meanValue(features.chromaR, cells);
    s.meanChromaG = meanValue(features.chromaG, cells);
    s.meanChromaB = meanValue(features.chromaB, cells);
    s.meanLogLuma = meanValue(features.logLuma, cells);
    const int64_t box = (s.maximumRow - s.minimumRow + 1) * (s.maximumColumn - s.minimumColumn + 1);
    // Share of the bounding box that is covered: three cells in a 2 x 2 box give 0.75. A cell
    // listed twice would count twice here and in the means.
    s.fill = double(cells.size()) / double(std::max<int64_t>(1, box));
    return s;
}

std::vector<std::vector<int64_t>> colourContinuousComponents(const std::vector<bool>& candidates,
                                                             const std::vector<bool>& excluded, int64_t width,
                                                             int64_t height, const QXSceneImageFeatures& features)
{
    std::vector<std::vector<int64_t>> components;
    std::vector<bool> visited(size_t(width * height), false);
    const auto continuous = [&](int64_t a, int64_t b) {
        // Chroma and log-luma limits are tighter than in colourContinuous. Only b's membership is
        // tested, and the seed's own is checked in the loop below.
        return candidates[size_t(b)] && !excluded[size_t(b)] && similarWithin(a, b, features, 0.3f, 0.1f, 0.35f);
    };
    // One visited array serves all seeds, which are tried in ascending index order.
    for (int64_t cell = 0; cell < width * height; ++cell)
        if (candidates[size_t(cell)] && !excluded[size_t(cell)] && !visited[size_t(cell)])
            components.push_back(growRegion(cell, width, height, visited, continuous));
    return components;
}

// Judges a cell whose class was changed by the crops. The strict tests apply only where a labelled
// full-pass class of family other became a scenery class; every other change is accepted.
bool overrideIsConsistent(int64_t cell, const std::vector<bool>& cropOverrode, const std::vector<int32_t>& fullClassIDs,
                          const ClassFamilyTable& table, const std::vector<int32_t>& resolvedClassIDs,
                          bool familyEvidenceComplete, const std::vector<int64_t>& objectSizes, int64_t cellCount,
                          const std::vector<uint8_t>& familyWinningVotes, const std::vector<uint8_t>& familyVoteMargins)
{
    const size_t i = size_t(cell);
    if (!cropOverrode[i])
        return true;
    const int32_t full = fullClassIDs[i];
    if ((full >= 0 && full <= 200 && familyOf(table, full) != QXSceneFamily::other) || isUnlabelledClass(full))
        return true;
    const int32_t resolved = resolvedClassIDs[i];
    if (resolved < 0 || resolved > 200 || familyOf(table, resolved) == QXSceneFamily::other)
        return true;
    // Checked before the object sizes and vote arrays are read, so incomplete evidence refuses the
    // change without touching them.
    if (!familyEvidenceComplete)
        return false;
    // The limit is 4 cells up to 249999 grid cells, then grows by one per 50000: a grid of 500000
    // allows 10.
    const int64_t limit = cellCount < 200000 ? 4 : cellCount / 50000;
    if (objectSizes[i] > limit)
        return false;
    // At least three votes are needed and the margin must equal them: 3 with margin 3 passes, 4
    // with margin 3 does not.
    return familyWinningVotes[i] >= 3 && familyWinningVotes[i] == familyVoteMargins[i];
}

// Finds the first bin where the running sum reaches 90% of the total, scaled so the last bin is 1.
// With bins 5, 3, 2, 0, 0 and total 10 the target is 9; the sums run 5, 8, 10, so bin 2 gives 2 /
// 4 = 0.5.
double upperDecilePosition(const std::vector<int64_t>& histogram, int64_t total)
{
    if (total < 1)
        return 0;
    const int64_t target = std::max<int64_t>(1, int64_t(std::ceil(0.9 * double(total))));
    // Keeps the divisor at 1 for a single bin, where size - 1 would be zero.
    const double divisor = histogram.size() < 3 ? 1.0 : double(histogram.size() - 1);
    int64_t sum = 0;
    for (size_t bin = 0; bin < histogram.size(); ++bin) {
        sum += histogram[bin];
        if (sum >= target)
            return double(bin) / divisor;
    }
    // Reached when the bins add up to less than the target, for instance when there are none.
    return 1;
}

std::optional<int32_t> dominantWaterClass(const std::map<int32_t, int64_t>& counts, int64_t total, int64_t numerator,
                                          int64_t denominator, bool strict)
{
    if (total < 1 || numerator < 0 || denominator < 1)
        return std::nullopt;
    const auto count = [&](int32_t id) {
        const auto found = counts.find(id);
        return found == counts.end() ? int64_t(0) : found->second;
    };
    // Other classes in the counts cannot win; they matter only as far as the caller includes them
    // in total.
    const int32_t classes[] = {155, 148, 178};
    int64_t best = 0;
    for (int32_t id : classes)
        best = std::max(best, count(id));
    if (best <= 0)
        return std::nullopt;
    int holders = 0;
    int32_t winner = -1;
    for (int32_t id : classes)
        if (count(id) == best) {
            ++holders;
            winner = id;
        }
    // A tie has no dominant class, and winner would merely hold the last of the tied ids.
    if (holders != 1)
        return std::nullopt;
    // Cross-multiplying avoids rounding, and 128 bits hold the products. With 6 of 10 against 3/5
    // both sides are 30, which passes unless strict is set.
    const __int128 lhs = __int128(best) * denominator, rhs = __int128(total) * numerator;
    return (strict ? lhs > rhs : lhs >= rhs) ? std::optional<int32_t>(winner) : std::nullopt;
}

int64_t longestConsecutiveRun(std::vector<int64_t> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Duplicates must go, or an equal pair would reset the run: 7, 3, 4, 4, 5 becomes 3, 4, 5, 7,
    // with a longest run of 3.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    int64_t longest = 1, run = 1;
    for (size_t i = 1; i < values.size(); ++i) {
        run = values[i] == values[i - 1] + 1 ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// Gives each cell its number of king's moves to the nearest set cell, using two sweeps. With only
// the top-left cell set, the cell two rows down and four columns across gets 4. The mask needs
// width x height entries.
std::vector<int64_t> chessboardDistance(const std::vector<bool>& mask, int64_t width, int64_t height)
{
    std::vector<int64_t> d(size_t(width * height));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = mask[i] ? 0 : width + height;
    const auto at = [&](int64_t r, int64_t c) -> int64_t& { return d[size_t(r * width + c)]; };
    // Carries distances from the left and from the row above. The scan direction matters because
    // those neighbours must already be updated.
    for (int64_t r = 0; r < height; ++r)
        for (int64_t c = 0; c < width; ++c) {
            int64_t& v = at(r, c);
            if (c > 0)
                v = std::min(v, 1 + at(r, c - 1));
            if (r > 0) {
                if (c > 0)
                    v = std::min(v, 1 + at(r - 1, c - 1));
                v = std::min(v, 1 + at(r - 1, c));
                if (c + 1 < width)
                    v = std::min(v, 1 + at(r - 1, c + 1));
            }
        }
    // The reverse sweep adds paths from the right and from below, which the first sweep could not
    // see.
    for (int64_t r = height - 1; r >= 0; --r)
        for (int64_t c = width - 1; c >= 0; --c) {
            int64_t& v = at(r, c);
            if (c + 1 < width)
                v = std::min(v, 1 + at(r, c + 1));
            if (r + 1 < height) {
                if (c > 0)
                    v = std::min(v, 1 + at(r + 1, c - 1));
                v = std::min(v, 1 + at(r + 1, c));
                if (c + 1 < width)
                    v = std::min(v, 1 + at(r + 1, c + 1));
            }
        }
    return d;
}

}  // namespace ovelmere::editing::QXSceneAnalysis

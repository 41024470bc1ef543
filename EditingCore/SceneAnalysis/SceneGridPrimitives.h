#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneAnalysis {

// Shared operations of the refinement, sky and water stages on row-major grids. Callers make
// sure every plane and grid holds width x height entries.

// The rows and columns a set of grid cells spans (cells numbered row by row, `w` a row).
struct CellBounds {
    int64_t minRow = INT64_MAX, maxRow = -1, minColumn = INT64_MAX, maxColumn = -1;
    void add(int64_t cell, int64_t w)
    {
        minRow = std::min(minRow, cell / w);
        maxRow = std::max(maxRow, cell / w);
        minColumn = std::min(minColumn, cell % w);
        maxColumn = std::max(maxColumn, cell % w);
    }
    int64_t rows() const { return maxRow - minRow + 1; }
    int64_t columns() const { return maxColumn - minColumn + 1; }
};

// Up to four neighbours: left, right, up, down (region growth visits them in this order).
struct Neighbours {
    std::array<int64_t, 8> cells{};
    int count = 0;
    const int64_t* begin() const { return cells.data(); }
    const int64_t* end() const { return cells.data() + count; }
};
Neighbours fourNeighbours(int64_t cell, int64_t width, int64_t height);
// Up to eight neighbours in row-major order.
Neighbours eightNeighbours(int64_t cell, int64_t width, int64_t height);

// Breadth-first growth from `seed` over fourNeighbours; `joins(from, to)` decides each step.
// The seed list is the result; cells are marked in `visited` when appended.
template <typename Joins>
std::vector<int64_t> growRegion(int64_t seed, int64_t width, int64_t height, std::vector<bool>& visited, Joins joins)
{
    std::vector<int64_t> cells{seed};
    visited[size_t(seed)] = true;
    for (size_t next = 0; next < cells.size(); ++next) {
        const int64_t cell = cells[next];
        for (int64_t neighbour : fourNeighbours(cell, width, height))
            if (!visited[size_t(neighbour)] && joins(cell, neighbour)) {
                visited[size_t(neighbour)] = true;
                cells.push_back(neighbour);
            }
    }
    return cells;
}

std::vector<uint8_t> familyGrid(const std::vector<int32_t>& classIDs, const ClassFamilyTable& table);
bool isLookalikeLandClass(int32_t id);  // mountain 192, pavement 191, snow 159

bool featuresAreValid(const QXSceneImageFeatures& features, int64_t count);
float chromaDistance(const QXSceneImageFeatures& features, int64_t a, int64_t b);
bool looselySimilar(int64_t a, int64_t b, const QXSceneImageFeatures& features);
bool colourContinuous(int64_t a, int64_t b, const QXSceneImageFeatures& features);
double meanValue(const std::vector<float>& plane, const std::vector<int64_t>& cells);

struct RegionStatistics {
    int64_t minimumRow = 0;
    int64_t maximumRow = -1;
    int64_t minimumColumn = 0;
    int64_t maximumColumn = -1;
    double meanGradient = 0;
    double meanTexture = 0;
    double meanChromaR = 0;
    double meanChromaG = 0;
    double meanChromaB = 0;
    double meanLogLuma = 0;
    double fill = 0;
};
RegionStatistics regionStatistics(const std::vector<int64_t>& cells, int64_t width, int64_t height,
                                  const QXSceneImageFeatures& features);

std::vector<std::vector<int64_t>> colourContinuousComponents(const std::vector<bool>& candidates,
                                                             const std::vector<bool>& excluded, int64_t width,
                                                             int64_t height, const QXSceneImageFeatures& features);

bool overrideIsConsistent(int64_t cell, const std::vector<bool>& cropOverrode, const std::vector<int32_t>& fullClassIDs,
                          const ClassFamilyTable& table, const std::vector<int32_t>& resolvedClassIDs,
                          bool familyEvidenceComplete, const std::vector<int64_t>& objectSizes, int64_t cellCount,
                          const std::vector<uint8_t>& familyWinningVotes, const std::vector<uint8_t>& familyVoteMargins);

// Histogram of 1001 bins (or as many as given); the bin where 90 % of `total` is reached,
// divided by the last bin index.
double upperDecilePosition(const std::vector<int64_t>& histogram, int64_t total);
// The unique largest of the three water classes' counts when it reaches numerator/denominator
// of total (strictly above with `strict`).
std::optional<int32_t> dominantWaterClass(const std::map<int32_t, int64_t>& counts, int64_t total, int64_t numerator,
                                          int64_t denominator, bool strict);
int64_t longestConsecutiveRun(std::vector<int64_t> values);

// 0 on mask cells, else the 8-connected step count to the nearest mask cell (w + h without any).
std::vector<int64_t> chessboardDistance(const std::vector<bool>& mask, int64_t width, int64_t height);

}  // namespace ovelmere::editing::QXSceneAnalysis

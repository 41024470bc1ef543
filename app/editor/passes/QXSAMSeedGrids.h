#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/editor/passes/QXSAMDelineation.h"

namespace ovelmere::QXSAMDelineation {

// One 8-connected region of a seed grid: its cells ascending and their inclusive bounds.
struct SeedComponent {
    std::vector<int64_t> memberIndices{};
    int64_t pixelCount = 0;
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool operator==(const SeedComponent&) const = default;
};

// The ground families in the order that breaks their ties.
inline constexpr Family kGroundFamilies[] = {Family::land, Family::vegetation, Family::buildings};

// The components of the non-zero cells (row-major, width × height) holding at least
// `minimumFraction` of the grid's cells, largest first, equal sizes in the order found. Empty for
// a grid of the wrong size.
std::vector<SeedComponent> seedComponents(const std::vector<std::uint8_t>& grid, int64_t width, int64_t height,
                                          double minimumFraction);

// The value of a cell with no false cell anywhere: width² + height² + 4.
double noSourceDistance(int64_t width, int64_t height);

// For every cell, the exact squared Euclidean distance in cells to the nearest false cell (0 on
// false cells); the grid's border is not a source. `grid` holds width × height values.
std::vector<double> squaredDistanceField(const std::vector<bool>& grid, int64_t width, int64_t height);

// Every cell's nearest ground family among the masks given (land, vegetation, buildings; a missing,
// missized or empty mask takes no part); ties and overlaps go to the earlier family.
std::vector<std::optional<Family>> nearestFamilyLabels(const std::vector<std::optional<std::vector<bool>>>& masks, int64_t width,
                                                       int64_t height);

}  // namespace ovelmere::QXSAMDelineation

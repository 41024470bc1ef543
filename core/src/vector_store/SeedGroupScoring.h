#pragma once

#include <cstddef>
#include <vector>

namespace ovelmere::core {

// Dot products of rows with several seeds at once, four seeds to a group side by side in the
// lanes of one register: each lane is one row's sum with one seed, in double precision in index
// order. A fused multiply-add gives the same sums as a product then a sum here, because the
// seed values and the row values are single-precision values, whose products are exact.

struct SeedGroups {
    size_t width = 0;
    size_t seeds = 0;
    std::vector<std::vector<double>> groups{};  // value i of the group's seed s at [i * 4 + s]; 0 past the last
};

// Groups the seeds (each `width` single-precision values held as doubles).
SeedGroups groupSeeds(const std::vector<const double*>& seeds, size_t width);

// True when the processor has what the grouped products need (AVX2 and FMA).
bool seedGroupScoringAvailable();

// out[s * stride + k] = rows[k] . seed s, for every seed s and row k below count. Only when
// seedGroupScoringAvailable().
void dotProductsBySeedGroups(const float* const* rows, size_t count, const SeedGroups& seeds, double* out,
                             size_t stride);

}  // namespace ovelmere::core

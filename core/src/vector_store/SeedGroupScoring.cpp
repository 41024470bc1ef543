/*
 * Multiplies many rows by up to four seeds at a time with AVX2 and FMA instructions. Seeds are
 * first interleaved so that one register load fetches the same value index of four seeds; each
 * group then runs over all the rows, and the lanes are split into one stretch of the output per
 * seed. Check seedGroupScoringAvailable before scoring, because the target attributes emit these
 * instructions whatever the processor supports.
 */
#include "vector_store/SeedGroupScoring.h"

#include <immintrin.h>

#include <algorithm>

namespace ovelmere::core {

namespace {

constexpr size_t kLanes = 4;

// Writes only the lanes that hold a real seed. With 5 seeds the second group has one, so lanes 1
// to 3 are dropped instead of being written past the end of the output.
__attribute__((target("avx2,fma"))) void storeLanes(__m256d sums, size_t seedsInGroup, double* out, size_t stride)
{
    double lanes[kLanes];
    _mm256_storeu_pd(lanes, sums);
    for (size_t s = 0; s < seedsInGroup; ++s)
        out[s * stride] = lanes[s];
}

__attribute__((target("avx2,fma"))) void scoreGroup(const float* const* rows, size_t count, const double* group,
                                                    size_t width, size_t seedsInGroup, double* out, size_t stride)
{
    size_t k = 0;
    // Four rows share each load of the group, and every row has its own sum, so the result equals
    // that of the single-row loop below.
    for (; k + 4 <= count; k += 4) {
        const float* a = rows[k];
        const float* b = rows[k + 1];
        const float* c = rows[k + 2];
        const float* d = rows[k + 3];
        __m256d sa = _mm256_setzero_pd();
        __m256d sb = _mm256_setzero_pd();
        __m256d sc = _mm256_setzero_pd();
        __m256d sd = _mm256_setzero_pd();
        for (size_t i = 0; i < width; ++i) {
            const __m256d q = _mm256_loadu_pd(group + i * kLanes);
            sa = _mm256_fmadd_pd(_mm256_set1_pd(static_cast<double>(a[i])), q, sa);
            sb = _mm256_fmadd_pd(_mm256_set1_pd(static_cast<double>(b[i])), q, sb);
            sc = _mm256_fmadd_pd(_mm256_set1_pd(static_cast<double>(c[i])), q, sc);
            sd = _mm256_fmadd_pd(_mm256_set1_pd(static_cast<double>(d[i])), q, sd);
        }
        storeLanes(sa, seedsInGroup, out + k, stride);
        storeLanes(sb, seedsInGroup, out + k + 1, stride);
        storeLanes(sc, seedsInGroup, out + k + 2, stride);
        storeLanes(sd, seedsInGroup, out + k + 3, stride);
    }
    for (; k < count; ++k) {
        const float* a = rows[k];
        __m256d sa = _mm256_setzero_pd();
        for (size_t i = 0; i < width; ++i)
            sa = _mm256_fmadd_pd(_mm256_set1_pd(static_cast<double>(a[i])), _mm256_loadu_pd(group + i * kLanes), sa);
        storeLanes(sa, seedsInGroup, out + k, stride);
    }
}

}  // namespace

SeedGroups groupSeeds(const std::vector<const double*>& seeds, size_t width)
{
    SeedGroups grouped{.width = width, .seeds = seeds.size()};
    for (size_t first = 0; first < seeds.size(); first += kLanes) {
        std::vector<double> group(width * kLanes, 0.0);
        // For 5 seeds, seed 4 lands in lane 0 of the second group.
        for (size_t s = first; s < std::min(seeds.size(), first + kLanes); ++s) {
            for (size_t i = 0; i < width; ++i)
                group[i * kLanes + (s - first)] = seeds[s][i];
        }
        grouped.groups.push_back(std::move(group));
    }
    return grouped;
}

bool seedGroupScoringAvailable()
{
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

void dotProductsBySeedGroups(const float* const* rows, size_t count, const SeedGroups& seeds, double* out,
                             size_t stride)
{
    for (size_t g = 0; g < seeds.groups.size(); ++g) {
        const size_t first = g * kLanes;
        scoreGroup(rows, count, seeds.groups[g].data(), seeds.width, std::min(kLanes, seeds.seeds - first),
                   out + first * stride, stride);
    }
}

}  // namespace ovelmere::core

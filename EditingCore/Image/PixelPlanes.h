#pragma once

// Blocks of four RGBA pixels as planes of four lanes (SSE2) and of eight as planes of eight lanes
// (AVX2, where the processor has it), for the per-pixel stages that run several pixels at a time
// with their scalar forms' operations in order, so every float is the scalar form's.
#if defined(__SSE2__)

#include <cstdint>

#include <immintrin.h>

namespace ovelmere::editing {

// Runs body(r, g, b) on blocks of four RGBA pixels turned into planes (alpha kept); returns how
// many pixels it did.
template <typename Body>
int inPlanesOfFour(float* p, int count, const Body& body)
{
    int x = 0;
    for (; x + 4 <= count; x += 4, p += 16) {
        __m128 r = _mm_loadu_ps(p), g = _mm_loadu_ps(p + 4), b = _mm_loadu_ps(p + 8), a = _mm_loadu_ps(p + 12);
        _MM_TRANSPOSE4_PS(r, g, b, a);
        body(r, g, b);
        _MM_TRANSPOSE4_PS(r, g, b, a);
        _mm_storeu_ps(p, r);
        _mm_storeu_ps(p + 4, g);
        _mm_storeu_ps(p + 8, b);
        _mm_storeu_ps(p + 12, a);
    }
    return x;
}

// A table position of four lanes (each at least 0) split as the scalar look-ups split it: the
// entries std::min(static_cast<int>(position), last) into `at`, and the fractions left over.
[[gnu::always_inline]] inline __m128 splitTablePosition(__m128 position, int last, std::int32_t (&at)[4])
{
    __m128i whole = _mm_cvttps_epi32(position);
    const __m128i bound = _mm_set1_epi32(last);
    const __m128i past = _mm_cmpgt_epi32(whole, bound);
    whole = _mm_or_si128(_mm_and_si128(past, bound), _mm_andnot_si128(past, whole));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), whole);
    return _mm_sub_ps(position, _mm_cvtepi32_ps(whole));
}

// Whether this processor runs the eight-lane forms below (AVX2); the per-pixel stages use them
// for runs of eight pixels when it does, with every float still the scalar form's (no fused
// multiply-adds: the eight-lane code is compiled for AVX2 alone).
inline bool runsEightLanes()
{
    static const bool eight = __builtin_cpu_supports("avx2");
    return eight;
}

}  // namespace ovelmere::editing

// The eight-lane forms: each function here and in the regions of the stages' files that use them
// is compiled for AVX2 and is called only when runsEightLanes().
#pragma GCC push_options
#pragma GCC target("avx2")

namespace ovelmere::editing {

// Runs body(r, g, b) on blocks of eight RGBA pixels turned into planes (alpha kept); returns how
// many pixels it did. Each plane holds pixels 0, 2, 4, 6 in its low half and 1, 3, 5, 7 in its
// high half, and is written back the same way.
template <typename Body>
int inPlanesOfEight(float* p, int count, const Body& body)
{
    int x = 0;
    for (; x + 8 <= count; x += 8, p += 32) {
        __m256 r = _mm256_loadu_ps(p), g = _mm256_loadu_ps(p + 8), b = _mm256_loadu_ps(p + 16), a = _mm256_loadu_ps(p + 24);
        __m256 t0 = _mm256_unpacklo_ps(r, g), t1 = _mm256_unpacklo_ps(b, a), t2 = _mm256_unpackhi_ps(r, g), t3 = _mm256_unpackhi_ps(b, a);
        r = _mm256_shuffle_ps(t0, t1, 0x44);
        g = _mm256_shuffle_ps(t0, t1, 0xEE);
        b = _mm256_shuffle_ps(t2, t3, 0x44);
        a = _mm256_shuffle_ps(t2, t3, 0xEE);
        body(r, g, b);
        t0 = _mm256_unpacklo_ps(r, g);
        t1 = _mm256_unpacklo_ps(b, a);
        t2 = _mm256_unpackhi_ps(r, g);
        t3 = _mm256_unpackhi_ps(b, a);
        _mm256_storeu_ps(p, _mm256_shuffle_ps(t0, t1, 0x44));
        _mm256_storeu_ps(p + 8, _mm256_shuffle_ps(t0, t1, 0xEE));
        _mm256_storeu_ps(p + 16, _mm256_shuffle_ps(t2, t3, 0x44));
        _mm256_storeu_ps(p + 24, _mm256_shuffle_ps(t2, t3, 0xEE));
    }
    return x;
}

// splitTablePosition on eight lanes: the entries std::min(static_cast<int>(position), last) into
// `at`, and the fractions left over.
[[gnu::always_inline]] inline __m256 splitTablePosition8(__m256 position, int last, __m256i& at)
{
    const __m256i whole = _mm256_cvttps_epi32(position);
    at = _mm256_min_epi32(whole, _mm256_set1_epi32(last));
    return _mm256_sub_ps(position, _mm256_cvtepi32_ps(at));
}

// Eight (entry, step) pairs of a table of pairs, at pairs + 2 x at[lane], into `base` and `step`:
// one 64-bit load a lane, which this processor does faster than gathers.
[[gnu::always_inline]] inline void loadPairs8(const float* pairs, __m256i at, __m256& base, __m256& step)
{
    alignas(32) std::int32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), _mm256_add_epi32(at, at));
    // Read back from memory: a load a lane costs less than the lane extracts the compiler makes of it.
    asm("" : "+m"(i));
    const auto pair = [pairs](std::int32_t k) { return reinterpret_cast<const double*>(pairs + k); };
    const __m128d zero = _mm_setzero_pd();
    const __m128d q0 = _mm_loadh_pd(_mm_loadl_pd(zero, pair(i[0])), pair(i[1]));
    const __m128d q1 = _mm_loadh_pd(_mm_loadl_pd(zero, pair(i[2])), pair(i[3]));
    const __m128d q2 = _mm_loadh_pd(_mm_loadl_pd(zero, pair(i[4])), pair(i[5]));
    const __m128d q3 = _mm_loadh_pd(_mm_loadl_pd(zero, pair(i[6])), pair(i[7]));
    // Lanes 0, 1, 4, 5 and 2, 3, 6, 7 as (entry, step) pairs, then split.
    const __m256 low = _mm256_castpd_ps(_mm256_set_m128d(q2, q0)), high = _mm256_castpd_ps(_mm256_set_m128d(q3, q1));
    base = _mm256_shuffle_ps(low, high, 0x88);
    step = _mm256_shuffle_ps(low, high, 0xDD);
}

}  // namespace ovelmere::editing

#pragma GCC pop_options

#endif

#pragma once

// Four RGBA pixels as planes of four lanes, for the per-pixel stages that run four pixels at a
// time with their scalar forms' operations in order, so every float is the scalar form's.
#if defined(__SSE2__)

#include <cstdint>

#include <emmintrin.h>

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

}  // namespace ovelmere::editing

#endif

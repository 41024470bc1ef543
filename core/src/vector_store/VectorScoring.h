#pragma once

#include <cstddef>
#include <cstdint>

namespace ovelmere::core {

// Dot products for the exhaustive searches. Every product is of a single-precision value
// (or a half widened to one) and a double holding a single-precision value, so it is
// exact; each sum runs in double precision in index order, one sum per row. Four rows are
// summed side by side so that their additions overlap: the same sums, sooner.

template <class Element, class Widen>
inline double dotProduct(const Element* row, const double* query, size_t width, Widen widen)
{
    double sum = 0;
    for (size_t i = 0; i < width; ++i)
        sum += static_cast<double>(widen(row[i])) * query[i];
    return sum;
}

// out[k] = rows[k] . query for k below count.
template <class Element, class Widen>
inline void dotProducts(const Element* const* rows, size_t count, const double* query, size_t width, Widen widen,
                        double* out)
{
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const Element* a = rows[k];
        const Element* b = rows[k + 1];
        const Element* c = rows[k + 2];
        const Element* d = rows[k + 3];
        double sa = 0;
        double sb = 0;
        double sc = 0;
        double sd = 0;
        for (size_t i = 0; i < width; ++i) {
            const double q = query[i];
            sa += static_cast<double>(widen(a[i])) * q;
            sb += static_cast<double>(widen(b[i])) * q;
            sc += static_cast<double>(widen(c[i])) * q;
            sd += static_cast<double>(widen(d[i])) * q;
        }
        out[k] = sa;
        out[k + 1] = sb;
        out[k + 2] = sc;
        out[k + 3] = sd;
    }
    for (; k < count; ++k)
        out[k] = dotProduct(rows[k], query, width, widen);
}

struct KeepSingle {
    float operator()(float value) const { return value; }
};

}  // namespace ovelmere::core

#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "app/culling/SimilarPhotoWorkUnits.h"

namespace ovelmere {

namespace SimilarPhotoRunner {

// Disjoint sets over positions 0..n-1 with path compression and union by rank. `unite` is the
// union operation (`union` is a keyword).
class UnionFind {
public:
    explicit UnionFind(size_t count);
    size_t find(size_t x);
    void unite(size_t a, size_t b);
    // Sets of at least `minimumSize`, each ascending; larger first, then by first element.
    std::vector<std::vector<size_t>> groups(size_t minimumSize);

private:
    std::vector<size_t> m_parent;
    std::vector<size_t> m_rank;
};

}  // namespace SimilarPhotoRunner

struct WorkUnitComparison {
    std::vector<coreapi::SimilarPhotoGroupMember> members{};
    int64_t comparisonCount = 0;
    bool verified = true;
};

namespace SimilarPhotoGrouping {

inline constexpr int64_t kMaximumGapSeconds = 300;
inline constexpr double kWidestThreshold = 8.5;

// The distance a pair must not exceed at a capture-time gap; none beyond 300 s.
std::optional<double> thresholdForGap(int64_t gapSeconds);

// Compares each feature with the next 64 of the unit (same directory, same camera when both
// name one, at most 300 s apart, distance within the gap's threshold), unites the pairs and
// returns the groups that hold an anchor, each led by its lowest catalogue id. Any thread.
WorkUnitComparison compareWorkUnit(const std::vector<SimilarPhotoRunner::Feature>& features,
                                   const std::set<int64_t>& anchorIDs, const std::atomic<bool>* cancelled = nullptr);

}  // namespace SimilarPhotoGrouping

}  // namespace ovelmere

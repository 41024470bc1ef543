/*
 * Splits an ordered photo list into comparison units and decides which still need work.
 * makeComparisonPlans cuts the list with planWorkUnits, keys each unit by a hash of its photo ids,
 * and looks that key up among the completed checkpoints. No state is kept between calls, so equal
 * ids, directories and order give equal keys.
 */
#include "app/culling/SimilarPhotoWorkUnits.h"

#include <algorithm>
#include <map>

#include "platform/crypto/Digest.h"

namespace ovelmere::SimilarPhotoWorkUnits {

// Unsigned arithmetic wraps modulo 2^64 here. Changing a constant moves the cuts, and units cut
// differently no longer match their stored keys.
uint64_t splitMix64(uint64_t value)
{
    uint64_t z = value + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::vector<SimilarPhotoRunner::WorkUnit> planWorkUnits(const std::vector<SimilarPhotoRunner::Feature>& features)
{
    std::vector<SimilarPhotoRunner::WorkUnit> units;
    const int64_t n = int64_t(features.size());
    int64_t b = 0;
    int64_t runEnd = 0;
    while (b < n) {
        // Only adjacent photos with equal directories form a run; runEnd stays valid for all units
        // cut from it.
        if (b >= runEnd) {
            runEnd = b + 1;
            const auto& directory = features[size_t(b)].candidate.directoryPath;
            while (runEnd < n && features[size_t(runEnd)].candidate.directoryPath == directory)
                ++runEnd;
        }
        int64_t k = std::min(b + kWindow, runEnd);
        const int64_t limit = std::min(b + kMaximumAnchors, runEnd);
        if (b + kWindow < limit) {
            k = b + kWindow;
            while (k < limit) {
                // k is an exclusive end, so k - 1 is the unit's last anchor. Hashing ids rather
                // than positions lets cuts fall at the same photos again after an insertion.
                const uint64_t h = splitMix64(uint64_t(features[size_t(k - 1)].candidate.id));
                if (h % kCutDivisor == 0)
                    break;
                ++k;
            }
        }
        // With 1000 photos in one directory and no hash cut, the anchors are 0-399, 400-799 and
        // 800-999, with expandedEnd 464, 864 and 1000.
        units.push_back({int64_t(units.size()), b, k, std::min(k + kWindow, runEnd)});
        b = k;
    }
    return units;
}

std::string unitFingerprint(int64_t anchorStart, int64_t anchorEnd, int64_t expandedEnd,
                            const std::vector<SimilarPhotoRunner::Feature>& features)
{
    const auto joined = [&features](int64_t from, int64_t to) {
        std::string text;
        for (int64_t i = from; i < to; ++i) {
            if (i > from)
                text += ',';
            text += std::to_string(features[size_t(i)].candidate.id);
        }
        return text;
    };
    // The "|n:" marker keeps anchors 1,2 with context 3 distinct from anchor 1 with context 2,3.
    return platform::sha256Hex("a:" + joined(anchorStart, anchorEnd) + "|n:" + joined(anchorEnd, expandedEnd));
}

int64_t comparisonCount(int64_t m)
{
    // For m = 3 the terms are 2, 1 and 0, giving 3.
    int64_t total = 0;
    for (int64_t i = 0; i < m; ++i)
        total += std::max<int64_t>(0, std::min(i + kWindow, m - 1) - i);
    return total;
}

ComparisonPlanning makeComparisonPlans(const std::vector<SimilarPhotoRunner::Feature>& features,
                                       const std::vector<coreapi::SimilarPhotoUnitCheckpoint>& completed,
                                       bool ignoreCheckpoints, int activeProcessors)
{
    std::map<std::string, int64_t> done;
    for (const auto& checkpoint : completed)
        done.emplace(checkpoint.unitKey, checkpoint.memberCount);  // the first of equal keys wins
    ComparisonPlanning planning;
    int64_t pending = 0;
    for (const SimilarPhotoRunner::WorkUnit& unit : planWorkUnits(features)) {
        SimilarPhotoRunner::ComparisonWorkUnitPlan plan;
        plan.runIndex = unit.index;
        plan.unit = unit;
        plan.unitKey = "verified-v1:" + unitFingerprint(unit.anchorStart, unit.anchorEnd, unit.expandedEnd, features);
        plan.startID = features[size_t(unit.anchorStart)].candidate.id;
        plan.endID = features[size_t(unit.anchorEnd - 1)].candidate.id;
        plan.anchorCount = unit.anchorEnd - unit.anchorStart;
        plan.comparisonCount = comparisonCount(unit.expandedEnd - unit.anchorStart);
        if (!ignoreCheckpoints && !done.empty())
            if (auto found = done.find(plan.unitKey); found != done.end())
                plan.priorMemberCount = found->second;
        // Tests presence, not value: a stored count of 0 still marks the unit as done.
        if (!plan.priorMemberCount) {
            ++pending;
            planning.comparisonTotal += plan.comparisonCount;
        }
        planning.plans.push_back(std::move(plan));
    }
    // Lanes stay 0 when nothing is pending. Eight processors give 6 lanes for 20 pending units,
    // but 3 for 3.
    if (pending > 0)
        planning.lanes = activeProcessors <= 2 ? 1 : int(std::min<int64_t>(activeProcessors - 2, pending));
    return planning;
}

}  // namespace ovelmere::SimilarPhotoWorkUnits

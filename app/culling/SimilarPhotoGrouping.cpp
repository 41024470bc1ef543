#include "app/culling/SimilarPhotoGrouping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

namespace ovelmere {

namespace SimilarPhotoRunner {

UnionFind::UnionFind(size_t count) : m_parent(count), m_rank(count, 0)
{
    for (size_t i = 0; i < count; ++i)
        m_parent[i] = i;
}

size_t UnionFind::find(size_t x)
{
    size_t root = x;
    while (m_parent[root] != root)
        root = m_parent[root];
    while (m_parent[x] != root)  // path compression, without recursion
        x = std::exchange(m_parent[x], root);
    return root;
}

void UnionFind::unite(size_t a, size_t b)
{
    const size_t ra = find(a), rb = find(b);
    if (ra == rb)
        return;
    if (m_rank[ra] < m_rank[rb]) {
        m_parent[ra] = rb;
    } else if (m_rank[rb] < m_rank[ra]) {
        m_parent[rb] = ra;
    } else {
        m_parent[rb] = ra;
        ++m_rank[ra];
    }
}

std::vector<std::vector<size_t>> UnionFind::groups(size_t minimumSize)
{
    std::map<size_t, std::vector<size_t>> byRoot;
    for (size_t i = 0; i < m_parent.size(); ++i)
        byRoot[find(i)].push_back(i);
    std::vector<std::vector<size_t>> result;
    for (auto& [root, members] : byRoot)
        if (members.size() >= minimumSize)
            result.push_back(std::move(members));  // already ascending
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        if (a.size() != b.size())
            return a.size() > b.size();
        return a.front() < b.front();
    });
    return result;
}

}  // namespace SimilarPhotoRunner

namespace SimilarPhotoGrouping {

std::optional<double> thresholdForGap(int64_t gap)
{
    if (gap < 0 || gap > kMaximumGapSeconds)
        return std::nullopt;
    if (gap <= 30)
        return 8.5;
    if (gap <= 120)
        return 7.25;
    return 5.75;
}

WorkUnitComparison compareWorkUnit(const std::vector<SimilarPhotoRunner::Feature>& features,
                                   const std::set<int64_t>& anchorIDs, const std::atomic<bool>* cancelled)
{
    WorkUnitComparison result;
    const size_t n = features.size();
    if (n < 2)
        return result;
    SimilarPhotoRunner::UnionFind sets(n);
    std::unordered_map<uint64_t, float> distances;  // key: i * n + k for i < k
    for (size_t i = 0; i < n; ++i) {
        if (cancelled && cancelled->load()) {
            result.verified = false;
            return result;
        }
        const size_t last = std::min(i + size_t(SimilarPhotoWorkUnits::kWindow), n - 1);
        for (size_t k = i + 1; k <= last; ++k) {
            ++result.comparisonCount;
            const auto& a = features[i].candidate;
            const auto& b = features[k].candidate;
            if (a.directoryPath != b.directoryPath)
                continue;
            if (a.cameraModel && b.cameraModel && *a.cameraModel != *b.cameraModel)
                continue;
            // Computed wide: two timestamps far apart must not overflow.
            const long double gap = std::fabs((long double)features[k].timestamp - (long double)features[i].timestamp);
            if (gap > SimilarPhotoGrouping::kMaximumGapSeconds)
                continue;
            const double threshold = *thresholdForGap(int64_t(gap));
            const double measured = ComparisonPrints::distance(features[i].print, features[k].print);
            const float distance = float(measured);
            if (std::isnan(distance) || std::isinf(distance) || distance < 0) {
                result.verified = false;
                result.members.clear();
                return result;
            }
            if (distance <= threshold) {
                sets.unite(i, k);
                distances[uint64_t(i) * n + k] = distance;
            }
        }
    }
    std::map<int64_t, std::vector<coreapi::SimilarPhotoGroupMember>> byGroup;
    for (const auto& group : sets.groups(2)) {
        size_t representative = group.front();
        for (size_t position : group)
            if (features[position].candidate.id < features[representative].candidate.id)
                representative = position;
        const int64_t representativeID = features[representative].candidate.id;
        bool touchesAnchor = false;
        std::vector<coreapi::SimilarPhotoGroupMember> members;
        for (size_t rank = 0; rank < group.size(); ++rank) {
            const size_t position = group[rank];
            coreapi::SimilarPhotoGroupMember member;
            member.imageId = features[position].candidate.id;
            member.groupId = representativeID;
            member.representativeId = representativeID;
            member.memberRank = uint32_t(std::min<size_t>(rank, std::numeric_limits<uint32_t>::max()));
            if (position == representative) {
                member.distanceToRepresentative = 0.0;
            } else {
                const size_t low = std::min(position, representative), high = std::max(position, representative);
                if (auto found = distances.find(uint64_t(low) * n + high); found != distances.end())
                    member.distanceToRepresentative = double(found->second);
            }
            member.threshold = kWidestThreshold;
            touchesAnchor = touchesAnchor || anchorIDs.contains(member.imageId);
            members.push_back(std::move(member));
        }
        if (touchesAnchor)
            byGroup[representativeID] = std::move(members);
    }
    for (auto& [group, members] : byGroup)
        for (auto& member : members)
            result.members.push_back(std::move(member));
    return result;
}

}  // namespace SimilarPhotoGrouping

}  // namespace ovelmere

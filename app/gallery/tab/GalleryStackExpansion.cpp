/*
 * Holds the member records of opened groups by group id and weaves them into the page's records
 * for display. A tile is tied to its group through the summary found under its image id, so an
 * open group without a tile on the page shows nothing. Opening does not sort, so the caller passes
 * members already in the order wanted.
 */
#include "app/gallery/tab/GalleryStackExpansion.h"

#include <algorithm>
#include <tuple>

namespace ovelmere {

void GalleryStackExpansion::open(int64_t groupId, std::vector<coreapi::ImageRecord> members)
{
    m_groups[groupId] = std::move(members);
}

std::vector<coreapi::ImageRecord> GalleryStackExpansion::close(int64_t groupId)
{
    auto found = m_groups.find(groupId);
    if (found == m_groups.end())
        return {};
    std::vector<coreapi::ImageRecord> members = std::move(found->second);
    m_groups.erase(found);
    return members;
}

std::optional<int64_t> GalleryStackExpansion::groupOfImage(int64_t id) const
{
    // Scans the open groups in ascending id; the first that holds the image wins.
    for (const auto& [group, members] : m_groups)
        for (const coreapi::ImageRecord& member : members)
            if (member.id == id)
                return group;
    return std::nullopt;
}

std::vector<coreapi::ImageRecord> GalleryStackExpansion::displayRecords(
    const std::vector<coreapi::ImageRecord>& page,
    const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries) const
{
    std::vector<coreapi::ImageRecord> shown;
    shown.reserve(page.size());
    for (const coreapi::ImageRecord& record : page) {
        shown.push_back(record);
        // Page 10, 20 with the open group of 10 holding 10, 11, 12 gives 10, 11, 12, 20.
        const auto summary = summaries.find(record.id);
        if (summary == summaries.end())
            continue;
        const auto group = m_groups.find(summary->second.groupId);
        if (group == m_groups.end())
            continue;
        for (const coreapi::ImageRecord& member : group->second)
            if (member.id != record.id)  // the tile itself already shows
                shown.push_back(member);
    }
    return shown;
}

void GalleryStackExpansion::sortInMemberOrder(std::vector<coreapi::ImageRecord>& records,
                                              const std::unordered_map<int64_t, uint32_t>& rankByID)
{
    // False sorts before true: rank 3 with id 9 gives (false, 3, 9), ahead of an unranked id 1 at
    // (true, 0, 1).
    const auto key = [&](const coreapi::ImageRecord& record) {
        const auto rank = rankByID.find(record.id);
        return std::make_tuple(rank == rankByID.end(), rank == rankByID.end() ? 0u : rank->second, record.id);
    };
    std::stable_sort(records.begin(), records.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The similar-photo stacks opened in place on the current page: each open group's member
// records in member order, shown after the tile that stands for the stack. Main thread.
class GalleryStackExpansion {
public:
    bool isExpanded(int64_t groupId) const { return m_groups.contains(groupId); }
    void open(int64_t groupId, std::vector<coreapi::ImageRecord> members);
    // The members the group showed; none when it was not open.
    std::vector<coreapi::ImageRecord> close(int64_t groupId);
    void clear() { m_groups.clear(); }
    bool empty() const { return m_groups.empty(); }
    std::optional<int64_t> groupOfImage(int64_t id) const;
    std::map<int64_t, std::vector<coreapi::ImageRecord>>& groups() { return m_groups; }

    // The page in grid order with each open stack's other members after the tile that shows it.
    std::vector<coreapi::ImageRecord> displayRecords(
        const std::vector<coreapi::ImageRecord>& page,
        const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries) const;

    // Member order: rank ascending, members without a rank after the ranked ones, then id.
    static void sortInMemberOrder(std::vector<coreapi::ImageRecord>& records,
                                  const std::unordered_map<int64_t, uint32_t>& rankByID);

private:
    std::map<int64_t, std::vector<coreapi::ImageRecord>> m_groups{};
};

}  // namespace ovelmere

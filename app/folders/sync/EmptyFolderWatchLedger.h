#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovelmere {

struct WatchedChildObservation {
    std::string path{};
    std::optional<int64_t> mtimeEpoch{};  // empty: the folder is gone
    bool operator==(const WatchedChildObservation&) const = default;
};

// Recently made empty subfolders of catalogued folders, watched so that a photo dropped into one
// asks for its parent to be compared again. Times are whole seconds since 1970. Main thread.
class EmptyFolderWatchLedger {
public:
    struct Entry {
        std::string parent{};
        int64_t seenMtime = 0;
        std::optional<int64_t> pendingMtime{};
        int64_t created = 0;
        bool operator==(const Entry&) const = default;
    };

    static constexpr size_t kChildrenPerParent = 32;
    static constexpr size_t kChildrenInTotal = 256;
    static constexpr int64_t kNewFolderSeconds = 1'209'600;  // 14 days

    // After a comparison of `parent`: true when it is now held with watched children, false when
    // no child qualified, nothing when it has pending adds or removals (its watch list is still
    // refreshed).
    std::optional<bool> settleParent(const std::string& parent, int64_t mtime, int64_t addCount, int64_t removalCount,
                                     const std::map<std::string, int64_t>& emptyChildren,
                                     const std::map<std::string, int64_t>& addDirectories,
                                     const std::map<std::string, int64_t>& mediaFreeChildren,
                                     const std::map<std::string, int64_t>& createdAt, int64_t now);
    bool admitChildren(const std::string& parent, std::map<std::string, int64_t> candidates,
                       const std::map<std::string, int64_t>& createdAt);
    // The parents whose children settled on a new time, seen twice in a row.
    std::set<std::string> applyObservations(const std::vector<WatchedChildObservation>& observations);
    void forget(const std::string& root);
    std::map<std::string, std::string> childParentMap() const;

    std::map<std::string, int64_t>& heldParents() { return m_heldParents; }
    const std::map<std::string, Entry>& children() const { return m_children; }
    void dropChildrenOf(const std::string& parent);
    // Keeps held parents that are catalogued, and children that are not catalogued themselves
    // but whose parent is.
    void pruneTo(const std::set<std::string>& catalogued);

private:
    std::map<std::string, int64_t> m_heldParents;
    std::map<std::string, Entry> m_children;
};

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/gallery/common/GalleryTabState.h"
#include "app/gallery/tab/RevisedIDSet.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The gallery's one selection: the file paths (with their records) of selected photos the grid
// can show, the ids of selected photos not loaded, and the members of opened similar-photo
// stacks selected on their own. Clicks take an index into the records the grid shows; an index
// outside them is ignored. Main thread.
struct GallerySelectionState {
    std::set<std::string> selection{};
    std::map<std::string, coreapi::ImageRecord> selectionRecords{};
    // By revision, so that whoever follows the selection need not copy a million ids.
    RevisedIDSet offPageSelectionIDs{};
    std::set<int64_t> literalStackMemberIDs{};
    int gallerySelectionEpoch = 0;
    bool selectAllReadFailed = false;
    std::optional<int> selectionAnchorIndex{};
    std::optional<int> selectionExtentIndex{};

    // A new epoch; past the largest it wraps to the smallest.
    void advanceEpoch() { gallerySelectionEpoch = static_cast<int>(static_cast<unsigned>(gallerySelectionEpoch) + 1u); }
    // Everything empty, a new epoch.
    void clear();
    // Only the clicked photo; the anchor and extent at it. False when the index is outside.
    bool plainClick(const std::vector<coreapi::ImageRecord>& shown, int index);
    // The clicked photo joins or leaves the selection; the anchor moves to it.
    bool cmdClick(const std::vector<coreapi::ImageRecord>& shown, int index);
    // Adds the range from the anchor to the clicked photo; without a usable anchor it is a
    // plain click. Answers whether it was one (for the detail panel).
    enum class ShiftOutcome { ignored, plain, extended };
    ShiftOutcome shiftClick(const std::vector<coreapi::ImageRecord>& shown, int index);
    // Replaces the selection wholesale: a new epoch, no anchor, no literal stack members.
    void replace(std::map<std::string, coreapi::ImageRecord> records);
    void deselect(const std::vector<std::string>& paths);
    // Photos selected on another page that are on `page` join the page selection; true when any did.
    bool adoptOffPage(const std::vector<coreapi::ImageRecord>& page);
    // Notes which selected photos were selected as members of opened stacks, then closes every stack.
    void refreshLiteralStackMemberIDs(GalleryTabState& state, const std::vector<coreapi::ImageRecord>& page);
};

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class PhotosView;

// Everything the photos tab's selection menu state is made from: when a newly built trigger
// differs from the last one, the Edit menu's selection items are published again. The ids
// selected on other pages (after Select All, the whole catalogue) stand in it by their revision:
// building and comparing a trigger never copies them.
struct GallerySelectionCommandTrigger {
    std::set<std::string> selection{};
    std::map<std::string, coreapi::ImageRecord> selectionRecords{};
    uint64_t offPageIDsRevision = 0;
    std::vector<coreapi::ImageRecord> pageImages{};  // in display order
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> stackSummaries{};
    std::set<int64_t> expandedGroupIDs{};
    bool collapseSimilarPhotos = false;
    coreapi::MediaType mediaType = coreapi::MediaType::both;
    std::string defaultDestination{};
    bool operator==(const GallerySelectionCommandTrigger&) const = default;
};

// The tab's trigger now, with the "collapseSimilarPhotos" preference and the remembered copy
// destination (empty when unset).
GallerySelectionCommandTrigger gallerySelectionCommandTrigger(const PhotosView& view, bool collapseSimilarPhotos,
                                                              std::string defaultDestination);

}  // namespace ovelmere

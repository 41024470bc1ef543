#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/infrastructure/files/FileManagerOrder.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The Photos tab's answer to the window's selection commands (the command center's state).
struct GallerySelectionMenuState {
    int64_t selectionCount = 0;
    std::optional<int64_t> copyAllCount{};
    int64_t resizedCount = 0;
    bool defaultDestinationSet = false;
    bool operator==(const GallerySelectionMenuState&) const = default;
};

// True for the video extensions the scan service knows (mov, mp4, m4v, mxf), in any case.
bool isGalleryVideoPath(const std::string& path);

// How many photos a whole-stack copy takes: none unless similar photos are collapsed and the
// selection holds a collapsed stack of more than one photo; then the off-page ids, one for each
// plain photo and the logical count of each collapsed stack.
std::optional<int64_t> wholeStackCopyCount(bool collapseSimilarPhotos,
                                           const std::vector<coreapi::ImageRecord>& selectedInDisplayOrder,
                                           size_t offPageCount,
                                           const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries,
                                           const std::set<int64_t>& expandedGroupIDs);

// How many photos a resized copy takes: the selected non-videos plus the off-page ids, unless
// only videos are shown.
int64_t resizedCopyCount(const std::vector<coreapi::ImageRecord>& selectedInDisplayOrder, size_t offPageCount,
                         coreapi::MediaType mediaType);

// The records a selection command of the grid menu acts on: the selected records in the file
// manager's name order, or the clicked photo alone when none is held.
std::vector<coreapi::ImageRecord> commandTargetRecords(const std::map<std::string, coreapi::ImageRecord>& selectionRecords,
                                                       const coreapi::ImageRecord& clicked);

// "Title (n)", the count without grouping.
QString countedTitle(const QString& title, int64_t count);

// The scope of an analysis pass over these ids: unique, ascending, joined with ","; none without ids.
std::optional<GallerySelectionScope> analysisScopeForSelection(const std::vector<int64_t>& ids);

}  // namespace ovelmere

#pragma once

#include <cstdint>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/gallery/common/GalleryTabState.h"

namespace ovelmere {

class PhotosView;

// The sidebar scope as it is watched: the scope and whether it is only provisional.
struct SourceScopeObservation {
    SourceGalleryReachabilityScope scope{};
    bool isProvisional = false;
    bool operator==(const SourceScopeObservation&) const = default;
};

// What the Photos tab resets and which page it loads when something it shows may have
// changed: the sidebar, the page size, a display setting, the find query, or a job elsewhere
// announcing that it finished. Each reload runs as its own task; a stale one is dropped by the
// page loader. Main thread.
namespace GalleryRefreshTriggers {

// The page a reload means by "the current page": the one being loaded, else the one shown.
int currentPage(const PhotosView& view);

void resetAndReload(PhotosView& view);
// The first photo of the old page stays on the new one; the selection stays as it is.
void pageSizeDidChange(PhotosView& view, int64_t oldSize, int64_t newSize);
// The selection is cleared, new look-alike seeds are named once, and the semantic search hears
// when the query lost its last look-alike condition (`hadSemanticCondition` before the change).
void findQueryDidChange(PhotosView& view, bool hadSemanticCondition);
// A new sidebar selection: collections, face search, selection and opened stacks are reset
// and page 1 loads.
void browseSelectionDidChange(PhotosView& view);
void sourceScopeDidChange(PhotosView& view, const SourceScopeObservation& before, const SourceScopeObservation& after);

// Reloads page 1 and drops what left the catalogue: selected paths (the detail panel's photo
// too), off-page selections (checked 5000 ids a request) and face-search results.
QCoro::Task<void> followUpCatalogueChange(QPointer<PhotosView> view);

// Jobs that finished elsewhere.
void scanDidComplete(PhotosView& view);
// Stacks, culling and film-negative results: the current page again, the photo in view kept.
void resultsDidChange(PhotosView& view);
void materializeDidComplete(PhotosView& view);
void lightroomImportDidComplete(PhotosView& view);

}  // namespace GalleryRefreshTriggers

}  // namespace ovelmere

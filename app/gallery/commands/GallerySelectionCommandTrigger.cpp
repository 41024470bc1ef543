/*
 * Collects selection, page, stack and filter state from the view into one value, together with the
 * setting and destination the caller supplies.
 */
#include "app/gallery/commands/GallerySelectionCommandTrigger.h"

#include "app/gallery/tab/PhotosView.h"

namespace ovelmere {

GallerySelectionCommandTrigger gallerySelectionCommandTrigger(const PhotosView& view, bool collapseSimilarPhotos,
                                                              std::string defaultDestination)
{
    const GalleryTabState& state = view.tabState();
    // Designated initialisers must follow the struct's declaration order. The off-page ids are
    // represented by their revision number.
    return {.selection = view.selection(),
            .selectionRecords = view.selectionRecords(),
            .offPageIDsRevision = view.selectionState().offPageSelectionIDs.revision(),
            .pageImages = view.currentPageImages(),
            .stackSummaries = view.similarStackSummaries(),
            .expandedGroupIDs = state.expandedSimilarGroupIDs,
            .collapseSimilarPhotos = collapseSimilarPhotos,
            .mediaType = state.mediaType,
            .defaultDestination = std::move(defaultDestination)};
}

}  // namespace ovelmere

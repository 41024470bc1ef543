#pragma once

#include "app/operationlog/CullingProgressTracker.h"

namespace ovelmere {

class BrowseView;
class IntelligentCullingService;
class PhotosView;
class ScanCatalogueBinding;
namespace negatives {
class NegativeDetectionService;
struct NegativeDetectionNeighbours;
}  // namespace negatives

// The end of a culling pass reloads the gallery and the Browse tab, and hands film-negative
// detection the pass it may owe; a grouping that changed the stored stacks reloads both tabs.
void connectCullingCompletion(IntelligentCullingService& culling, negatives::NegativeDetectionService& negatives,
                              PhotosView& photos, BrowseView& browse);

// Film-negative detection's view of culling, read through `culling` (made later), and the
// RAW+JPEG partner repair of the film-negative results, stopped when `negatives` says so.
void fillNegativeCullingHooks(negatives::NegativeDetectionNeighbours& neighbours,
                              IntelligentCullingService* const* culling,
                              negatives::NegativeDetectionService* const* negatives);

// The culling progress samples' view of the saved-scan binding, read through `binding` (made later).
CullingBindingView cullingBindingView(ScanCatalogueBinding* const* binding);

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/gallery/common/GalleryTabState.h"
#include "app/gallery/tab/GalleryQuerySignature.h"

namespace ovelmere {

// The ids of every photo the tab's present state covers, in the order the pages show them:
// the same conditions as a page, without a limit. None while the sidebar is unsettled or when
// the find query holds a semantic condition, which only the semantic search can prepare.
// Main thread; arguments by value, they outlive the await.
QCoro::Task<std::optional<std::vector<int64_t>>> galleryScopeIDs(GalleryTabState state, GalleryScopePart scope,
                                                                  bool hasDateScopeExclusions,
                                                                  GalleryDisplayFlags flags);

}  // namespace ovelmere

#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"

namespace ovelmere {

class ThumbnailCatalogue;
class ThumbnailLaneScheduler;

// The state of a photo's cached thumbnail file: there with its facts, missing, or not readable.
struct ThumbnailReturnCache {
    enum class Kind { file, missing, unavailable };
    Kind kind = Kind::unavailable;
    std::optional<ThumbnailOriginalStat> facts{};  // with `file`
    bool operator==(const ThumbnailReturnCache&) const = default;
};

// `lstat` of the cache file of `photoPath`.
ThumbnailReturnCache cachedThumbnailState(const std::string& photoPath);
std::vector<ThumbnailReturnCache> cachedThumbnailStates(const std::vector<std::string>& photoPaths);
// Deletes the cache files of the allowed paths that are still exactly as first seen; the paths
// whose cache file is gone (missing at the first look, deleted now, or gone meanwhile).
std::set<std::string> removeUnchangedCachedThumbnails(const std::vector<std::string>& photoPaths,
                                                      const std::vector<ThumbnailReturnCache>& states,
                                                      const std::set<std::string>& allowed);

// Whether the label of observation `index` was read from a file that did not change meanwhile.
bool labelReadIsSteady(size_t index, const std::vector<coreapi::ObservedScanReturn>& observations);

// Keeps a stale cached thumbnail from standing in for a returning photo sent with its capture
// details: the unchanged cache file of a path no catalogue row has is deleted; an observation
// whose cache file stays loses its label. The file work runs as two build-lane jobs. Main thread.
QCoro::Task<void> clearStaleReturnThumbnails(ThumbnailCatalogue& catalogue, ThumbnailLaneScheduler& scheduler,
                                             std::vector<coreapi::ObservedScanReturn>& observations);

}  // namespace ovelmere

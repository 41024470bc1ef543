#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Stages/BrushRaster.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere::editing {

// What consecutive renders of one photo keep between them, and the one setting the graph reads
// from its owner: dehaze evidence (at most 64 entries, evicted in insertion order) and the brush
// raster of each brush component (pruned to the rendered recipe's brush components). Each cache
// has its own mutex, held only for the map access and never with the other; any thread may call.
class RenderCaches {
public:
    static constexpr std::size_t kDehazeEvidenceCacheLimit = 64;

    struct BrushRasterPrefix {
        int64_t cachedStrokeCount = 0;
        BrushRaster raster{};  // a copy to paint the remaining strokes onto
    };

    explicit RenderCaches(bool hardSceneMasksAtZeroEdge) : m_hardSceneMasksAtZeroEdge(hardSceneMasksAtZeroEdge) {}

    RenderCaches(const RenderCaches&) = delete;
    RenderCaches& operator=(const RenderCaches&) = delete;

    // Scene masks with no edge feather are hard-edged when set.
    bool hardSceneMasksAtZeroEdge() const { return m_hardSceneMasksAtZeroEdge; }

    // A lookup never changes the eviction order; storing a present key keeps the first evidence
    // and its place.
    std::optional<DehazeEvidence> cachedDehazeEvidence(const DehazeEvidenceCacheKey& key) const;
    void storeDehazeEvidence(const DehazeEvidence& evidence, const DehazeEvidenceCacheKey& key);
    std::vector<DehazeEvidenceCacheKey> dehazeEvidenceCacheOrder() const;

    // At most one brush raster per mask component.
    std::shared_ptr<const BrushRaster> cachedBrushRaster(const Uuid& componentID, const std::vector<MaskBrushStroke>& strokes,
                                                         int64_t width, int64_t height) const;
    std::optional<BrushRasterPrefix> cachedBrushRasterPrefix(const Uuid& componentID, const std::vector<MaskBrushStroke>& strokes,
                                                             int64_t width, int64_t height) const;
    void storeBrushRaster(std::shared_ptr<const BrushRaster> image, const Uuid& componentID, BrushRasterKey key);
    void pruneBrushRasters(const std::unordered_set<Uuid>& keeping);
    std::size_t brushRasterCacheCount() const;

private:
    const bool m_hardSceneMasksAtZeroEdge;
    mutable std::mutex m_dehazeEvidenceCacheLock;
    std::unordered_map<DehazeEvidenceCacheKey, DehazeEvidence> m_dehazeEvidenceCache{};
    std::deque<DehazeEvidenceCacheKey> m_dehazeEvidenceCacheOrder{};
    mutable std::mutex m_brushRasterCacheLock;
    std::unordered_map<Uuid, BrushRasterCacheEntry> m_brushRasterCache{};
};

// The brush components' ids of a recipe's mask layers.
std::unordered_set<Uuid> brushComponentIDs(const NegativeConversionRecipe& recipe);

}  // namespace ovelmere::editing

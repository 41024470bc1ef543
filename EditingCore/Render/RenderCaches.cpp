/*
 * Keeps dehaze evidence and brush rasters between renders. Evidence is found by key in a map,
 * while a deque of the same keys records which to evict first. A brush raster is found by
 * component id, then checked against size and strokes: an exact match is shared as it is, a
 * shorter stroke list serves as a base to paint on, and storing replaces the component's entry.
 */
#include "EditingCore/Render/RenderCaches.h"

#include <algorithm>

namespace ovelmere::editing {
namespace {

// A strict prefix: equal lists give false, since they leave nothing to draw. The size test must
// come first, or std::equal could read past the end of strokes.
bool strokesStartWith(const std::vector<MaskBrushStroke>& strokes, const std::vector<MaskBrushStroke>& prefix)
{
    return prefix.size() < strokes.size() && std::equal(prefix.begin(), prefix.end(), strokes.begin());
}

}  // namespace

// Layers are collected without regard to whether they are enabled.
std::unordered_set<Uuid> brushComponentIDs(const NegativeConversionRecipe& recipe)
{
    std::unordered_set<Uuid> ids;
    for (const MaskLayer& layer : recipe.maskLayers)
        for (const MaskComponent& component : layer.components)
            if (component.kind == MaskKind::brush)
                ids.insert(component.id);
    return ids;
}

std::optional<DehazeEvidence> RenderCaches::cachedDehazeEvidence(const DehazeEvidenceCacheKey& key) const
{
    std::lock_guard lock(m_dehazeEvidenceCacheLock);
    const auto found = m_dehazeEvidenceCache.find(key);
    if (found == m_dehazeEvidenceCache.end())
        return std::nullopt;
    return found->second;
}

void RenderCaches::storeDehazeEvidence(const DehazeEvidence& evidence, const DehazeEvidenceCacheKey& key)
{
    std::lock_guard lock(m_dehazeEvidenceCacheLock);
    // A present key must not enter the deque again, or eviction would later meet it twice and the
    // two containers would disagree.
    if (!m_dehazeEvidenceCache.emplace(key, evidence).second)
        return;
    m_dehazeEvidenceCacheOrder.push_back(key);
    // Storing a 65th distinct key drops the first one stored.
    while (m_dehazeEvidenceCacheOrder.size() > kDehazeEvidenceCacheLimit) {
        m_dehazeEvidenceCache.erase(m_dehazeEvidenceCacheOrder.front());
        m_dehazeEvidenceCacheOrder.pop_front();
    }
}

std::vector<DehazeEvidenceCacheKey> RenderCaches::dehazeEvidenceCacheOrder() const
{
    std::lock_guard lock(m_dehazeEvidenceCacheLock);
    return {m_dehazeEvidenceCacheOrder.begin(), m_dehazeEvidenceCacheOrder.end()};
}

std::shared_ptr<const BrushRaster> RenderCaches::cachedBrushRaster(const Uuid& componentID,
                                                                                const std::vector<MaskBrushStroke>& strokes,
                                                                                int64_t width, int64_t height) const
{
    std::lock_guard lock(m_brushRasterCacheLock);
    const auto found = m_brushRasterCache.find(componentID);
    if (found == m_brushRasterCache.end())
        return nullptr;
    const BrushRasterKey& key = found->second.key;
    if (key.width != width || key.height != height || key.strokes != strokes)
        return nullptr;
    // Shared ownership keeps the raster alive for the caller even if the entry is replaced or
    // pruned meanwhile.
    return found->second.image;
}

std::optional<RenderCaches::BrushRasterPrefix> RenderCaches::cachedBrushRasterPrefix(
    const Uuid& componentID, const std::vector<MaskBrushStroke>& strokes, int64_t width, int64_t height) const
{
    BrushRasterCacheEntry entry;
    {
        std::lock_guard lock(m_brushRasterCacheLock);
        const auto found = m_brushRasterCache.find(componentID);
        if (found == m_brushRasterCache.end())
            return std::nullopt;
        // The entry is copied so that comparing strokes and duplicating pixels happen after the
        // lock is released.
        entry = found->second;
    }
    if (entry.key.width != width || entry.key.height != height || !entry.image || !strokesStartWith(strokes, entry.key.strokes))
        return std::nullopt;
    // The count is also the index of the first stroke left to draw: 3 cached of 5 leaves strokes 3
    // and 4.
    return BrushRasterPrefix{static_cast<int64_t>(entry.key.strokes.size()), *entry.image};
}

void RenderCaches::storeBrushRaster(std::shared_ptr<const BrushRaster> image, const Uuid& componentID, BrushRasterKey key)
{
    std::lock_guard lock(m_brushRasterCacheLock);
    // Overwrites whatever size was held, so alternating between two sizes of one component misses
    // each time.
    m_brushRasterCache[componentID] = BrushRasterCacheEntry{std::move(key), std::move(image)};
}

void RenderCaches::pruneBrushRasters(const std::unordered_set<Uuid>& keeping)
{
    std::lock_guard lock(m_brushRasterCacheLock);
    std::erase_if(m_brushRasterCache, [&](const auto& entry) { return !keeping.contains(entry.first); });
}

std::size_t RenderCaches::brushRasterCacheCount() const
{
    std::lock_guard lock(m_brushRasterCacheLock);
    return m_brushRasterCache.size();
}

}  // namespace ovelmere::editing

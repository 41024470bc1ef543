/*
 * Hashes the render cache keys and brings mask maps into a fixed order, so that equal keys hash
 * alike. Images enter a hash by address, not by pixels. Key equality also compares ownership, so
 * two unequal keys may share a hash.
 */
#include "EditingCore/Stages/RenderCacheKeys.h"

#include <algorithm>
#include <cstring>

#include "EditingCore/ConversionModels/Hashing.h"

namespace ovelmere::editing {
namespace {

void combineAddress(Hasher& hasher, const void* address)
{
    // The zero start matters where a pointer is narrower than 64 bits: the bytes not copied stay
    // defined, and equal addresses give equal bits.
    int64_t bits = 0;
    std::memcpy(&bits, &address, std::min(sizeof bits, sizeof address));
    hasher.combine(bits);
}

}  // namespace

std::vector<DehazeMaskBitmapIdentity> canonicalComponentMasks(const ComponentMaskMap& masks)
{
    std::vector<DehazeMaskBitmapIdentity> identities;
    identities.reserve(masks.size());
    for (const auto& [id, image] : masks)
        identities.push_back({id, ObjectIdentity(image)});
    // An unordered map has no dependable iteration order, so without the sort equal mask sets
    // could give unequal keys. Ids are unique in the map, which leaves no ties.
    std::sort(identities.begin(), identities.end(), [](const auto& a, const auto& b) { return a.componentID < b.componentID; });
    return identities;
}

std::size_t hashValue(const DehazeEvidenceCacheKey& key)
{
    Hasher hasher;
    combineAddress(hasher, key.sourceIdentity.address());
    hasher.combine(key.upstreamRecipe);
    hasher.combine(static_cast<int64_t>(key.componentMasks.size()));
    for (const DehazeMaskBitmapIdentity& mask : key.componentMasks) {
        hasher.combine(mask.componentID);
        combineAddress(hasher, mask.imageIdentity.address());
    }
    hasher.combine(key.scopeIndex);
    hasher.combine(key.detailScale);
    hasher.combine(std::string_view(key.algorithmVersion));
    return hasher.finalize();
}

std::size_t hashValue(const BrushRasterKey& key)
{
    Hasher hasher;
    hasher.combine(key.strokes);
    hasher.combine(key.width);
    hasher.combine(key.height);
    return hasher.finalize();
}

}  // namespace ovelmere::editing

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ConversionModels/Uuid.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/BrushRaster.h"

namespace ovelmere::editing {

// Images handed between the engine and its callers: shared and immutable. The object, not its
// pixels, is the identity the caches key on.
using ImageHandle = std::shared_ptr<const FloatImage>;
// Mask component id -> that component's rendered mask.
using ComponentMaskMap = std::unordered_map<Uuid, ImageHandle>;

// The identity of one shared object. Holding the object's control block weakly keeps its address
// from being reused by another object while a key still names it, so a freed image can never be
// mistaken for a new one at the same address; the object itself is not kept alive.
class ObjectIdentity {
public:
    ObjectIdentity() = default;
    template <typename T>
    explicit ObjectIdentity(const std::shared_ptr<T>& object) : m_owner(object), m_address(object.get())
    {
    }

    const void* address() const { return m_address; }
    friend bool operator==(const ObjectIdentity& a, const ObjectIdentity& b)
    {
        return a.m_address == b.m_address && !a.m_owner.owner_before(b.m_owner) && !b.m_owner.owner_before(a.m_owner);
    }

private:
    std::weak_ptr<const void> m_owner{};
    const void* m_address = nullptr;
};

// Airlight evidence of the dehaze stage, copied whole in and out of the cache.
struct DehazeEvidence {
    std::string algorithmVersion{};
    double redAirlight = 0;
    double greenAirlight = 0;
    double blueAirlight = 0;
    int64_t analysisWidth = 0;
    int64_t analysisHeight = 0;
    int64_t robustSampleCount = 0;
    uint64_t fingerprint = 0;
    friend bool operator==(const DehazeEvidence&, const DehazeEvidence&) = default;
};

struct DehazeMaskBitmapIdentity {
    Uuid componentID{};
    ObjectIdentity imageIdentity{};
    friend bool operator==(const DehazeMaskBitmapIdentity&, const DehazeMaskBitmapIdentity&) = default;
};

// Member-wise equality and hashing over every field in order.
struct DehazeEvidenceCacheKey {
    ObjectIdentity sourceIdentity{};
    NegativeConversionRecipe upstreamRecipe{};
    std::vector<DehazeMaskBitmapIdentity> componentMasks{};  // canonical order, see canonicalComponentMasks
    int64_t scopeIndex = 0;
    double detailScale = 1;
    std::string algorithmVersion{};
    friend bool operator==(const DehazeEvidenceCacheKey&, const DehazeEvidenceCacheKey&) = default;
};

// One identity per mask of the map, ascending by component id (its canonical text order, the
// same as the order of its 16 bytes), so keys built from the same masks are equal.
std::vector<DehazeMaskBitmapIdentity> canonicalComponentMasks(const ComponentMaskMap& masks);

struct BrushRasterKey {
    std::vector<MaskBrushStroke> strokes{};
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const BrushRasterKey&, const BrushRasterKey&) = default;
};

struct BrushRasterCacheEntry {
    BrushRasterKey key{};
    std::shared_ptr<const BrushRaster> image{};
};

std::size_t hashValue(const DehazeEvidenceCacheKey& key);
std::size_t hashValue(const BrushRasterKey& key);

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::DehazeEvidenceCacheKey> {
    size_t operator()(const ovelmere::editing::DehazeEvidenceCacheKey& key) const noexcept { return ovelmere::editing::hashValue(key); }
};
template <>
struct std::hash<ovelmere::editing::BrushRasterKey> {
    size_t operator()(const ovelmere::editing::BrushRasterKey& key) const noexcept { return ovelmere::editing::hashValue(key); }
};

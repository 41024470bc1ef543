/*
 * Checks which entries the render caches return, replace and drop. Dehaze evidence is stored under
 * a key built from the identity of the source image and a scope index, and leaves in insertion
 * order once 64 entries are held. Brush rasters are found by component, size and strokes, either
 * as an exact match or as a start to continue from. The small builders below make entries that
 * differ in one chosen value, so a hit can be traced to the store that caused it.
 */
#include "EditingCore/Render/RenderCaches.h"

#include <gtest/gtest.h>


using namespace ovelmere::editing;

namespace {

// Each call makes a new object, so two images with equal pixels still have different identities.
ImageHandle image(float value = 0.5F, int width = 8, int height = 6)
{
    return std::make_shared<const FloatImage>(width, height, Rgba{value, value, value, 1});
}

// Fields not set here keep their defaults, so two keys from this helper differ by source or scope
// alone.
DehazeEvidenceCacheKey keyFor(const ImageHandle& source, int64_t scope = 0)
{
    DehazeEvidenceCacheKey key;
    key.sourceIdentity = ObjectIdentity(source);
    key.scopeIndex = scope;
    key.algorithmVersion = "dehaze-v1";
    return key;
}

// The red airlight serves as a marker that tells which stored evidence a lookup returned.
DehazeEvidence evidence(double red)
{
    return {"dehaze-v1", red, 0.5, 0.5, 64, 48, 100, 7};
}

MaskBrushStroke stroke(double x)
{
    return MaskBrushStroke({{x, 0.5}}, 0.02, 0.5, 1, false);
}

// The other fifteen bytes are zero, so the first byte alone decides the order of two ids.
Uuid uuidWithFirstByte(uint8_t first)
{
    std::array<uint8_t, 16> bytes{};
    bytes[0] = first;
    return Uuid(bytes);
}

}  // namespace

TEST(DehazeEvidenceCache, EvictsInInsertionOrderAndKeepsTheFirstEvidence)
{
    RenderCaches caches(true);
    const ImageHandle source = image();
    for (int64_t scope = 0; scope < 64; ++scope)
        caches.storeDehazeEvidence(evidence(static_cast<double>(scope)), keyFor(source, scope));
    // Entry 0 is read just before the cache overflows; it is still the one evicted below, since
    // eviction goes by insertion and not by use.
    EXPECT_EQ(caches.cachedDehazeEvidence(keyFor(source, 0))->redAirlight, 0.0);  // a lookup does not refresh

    caches.storeDehazeEvidence(evidence(99), keyFor(source, 3));  // present: unchanged, not moved
    EXPECT_EQ(caches.cachedDehazeEvidence(keyFor(source, 3))->redAirlight, 3.0);

    // The 65th entry pushes out scope 0, leaving scopes 1 to 64.
    caches.storeDehazeEvidence(evidence(64), keyFor(source, 64));
    EXPECT_FALSE(caches.cachedDehazeEvidence(keyFor(source, 0)));
    EXPECT_TRUE(caches.cachedDehazeEvidence(keyFor(source, 3)));
    const auto order = caches.dehazeEvidenceCacheOrder();
    ASSERT_EQ(order.size(), 64U);
    EXPECT_EQ(order.front().scopeIndex, 1);
    EXPECT_EQ(order.back().scopeIndex, 64);
}

TEST(DehazeEvidenceCacheKey, ComparesIdentitiesNotPixels)
{
    const ImageHandle source = image();
    const ImageHandle twin = image();  // same pixels, another object
    EXPECT_EQ(keyFor(source), keyFor(source));
    EXPECT_NE(keyFor(source), keyFor(twin));
    EXPECT_EQ(std::hash<DehazeEvidenceCacheKey>{}(keyFor(source)), std::hash<DehazeEvidenceCacheKey>{}(keyFor(source)));

    // 0xA0 is above 0x10 as an unsigned byte but negative as a signed one, so the order checked
    // below also depends on an unsigned comparison.
    const Uuid first = uuidWithFirstByte(0x10), second = uuidWithFirstByte(0xA0);
    const ImageHandle maskA = image(1), maskB = image(0);
    ComponentMaskMap one{{second, maskB}, {first, maskA}};
    ComponentMaskMap other;
    other.emplace(first, maskA);
    other.emplace(second, maskB);
    const auto canonical = canonicalComponentMasks(one);
    EXPECT_EQ(canonical, canonicalComponentMasks(other));
    EXPECT_EQ(canonical.front().componentID, first);
    other[second] = image(0);  // same component, another bitmap object
    EXPECT_NE(canonical, canonicalComponentMasks(other));

    // A key naming a freed image never matches a later image, even at the same address.
    RenderCaches caches(true);
    ImageHandle freed = image();
    const DehazeEvidenceCacheKey stale = keyFor(freed);
    caches.storeDehazeEvidence(evidence(1), stale);
    freed.reset();
    const ImageHandle fresh = image();
    EXPECT_FALSE(caches.cachedDehazeEvidence(keyFor(fresh)));

    // -0.0 and 0.0 compare equal but differ in their bits. Equal keys must hash alike, so a hash
    // over the raw bits would break lookups.
    DehazeEvidenceCacheKey negativeZero = keyFor(source), positiveZero = keyFor(source);
    negativeZero.detailScale = -0.0;
    positiveZero.detailScale = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(std::hash<DehazeEvidenceCacheKey>{}(negativeZero), std::hash<DehazeEvidenceCacheKey>{}(positiveZero));
}

TEST(BrushRasterCache, ExactAndContinuedReuse)
{
    RenderCaches caches(true);
    const Uuid component = Uuid::random();
    const std::vector<MaskBrushStroke> two{stroke(0.1), stroke(0.2)};
    auto raster = std::make_shared<const BrushRaster>(BrushRaster{.width = 4, .height = 2, .bytesPerRow = 4, .pixels = std::vector<uint8_t>(8, 7)});
    caches.storeBrushRaster(raster, component, {two, 4, 2});

    // Comparing shared pointers checks that the very same raster object comes back.
    EXPECT_EQ(caches.cachedBrushRaster(component, two, 4, 2), raster);
    EXPECT_FALSE(caches.cachedBrushRasterPrefix(component, two, 4, 2));  // equal strokes: exact, not continued

    std::vector<MaskBrushStroke> three = two;
    three.push_back(stroke(0.3));
    EXPECT_FALSE(caches.cachedBrushRaster(component, three, 4, 2));
    const auto prefix = caches.cachedBrushRasterPrefix(component, three, 4, 2);
    ASSERT_TRUE(prefix);
    // Two strokes are already in the raster, so drawing can go on with the third.
    EXPECT_EQ(prefix->cachedStrokeCount, 2);
    EXPECT_EQ(prefix->raster.pixels, raster->pixels);

    EXPECT_FALSE(caches.cachedBrushRaster(component, two, 4, 3));
    EXPECT_FALSE(caches.cachedBrushRasterPrefix(component, three, 5, 2));
    // As long as the list that matched, but its first stroke differs: a prefix counts only if its
    // strokes equal the cached ones from the start.
    const std::vector<MaskBrushStroke> otherStart{stroke(0.9), two[1], stroke(0.3)};
    EXPECT_FALSE(caches.cachedBrushRasterPrefix(component, otherStart, 4, 2));
    EXPECT_FALSE(caches.cachedBrushRaster(Uuid::random(), two, 4, 2));
}


/*
 * Supplies the basic operations behind scene analysis: hashing an analysis key, converting enum
 * values to and from bytes or names, filling neutral photometric planes and validating class
 * grids. Conversions from raw input return nothing for an unknown value, so the caller has to
 * handle an empty result. The version text and the unlabelled-id tables are function-local
 * statics, built on first use and only read afterwards, so threads can share them.
 */
#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <functional>

namespace ovelmere::editing {

namespace {

void combineHash(size_t& seed, size_t value)
{
    // The shifted seed makes the result depend on the order of the calls, so swapping a key's
    // width and height feeds a different mix.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Indexed by the numeric value of QXSceneCropStatus, so the order must follow that enum's
// declaration: notAttempted is 4 and selects the fifth name.
constexpr std::array<std::string_view, 5> kCropStatusNames{"available", "modelUnavailable", "cropCreationFailed",
                                                           "inferenceFailed", "notAttempted"};

}  // namespace

size_t QXSceneAnalysisKey::hashValue() const
{
    size_t seed = sourceGeneration.hashValue();
    combineHash(seed, std::hash<int64_t>{}(proxyWidth));
    combineHash(seed, std::hash<int64_t>{}(proxyHeight));
    combineHash(seed, std::hash<std::string>{}(analysisVersion));
    return seed;
}

std::optional<QXSceneFamily> sceneFamilyFromRawValue(uint8_t raw)
{
    // The cast below would accept a larger byte, so the range is checked first; kNoSceneFamily (6)
    // comes back as no family.
    if (raw > 5)
        return std::nullopt;
    return QXSceneFamily(raw);
}

std::string_view familyName(QXSceneFamily family)
{
    switch (family) {
    case QXSceneFamily::other: return "other";
    case QXSceneFamily::sky: return "sky";
    case QXSceneFamily::land: return "land";
    case QXSceneFamily::water: return "water";
    case QXSceneFamily::vegetation: return "vegetation";
    case QXSceneFamily::builtEnvironment: return "builtEnvironment";
    }
    return "other";
}

std::string_view rawValue(QXSceneCropStatus status)
{
    return kCropStatusNames[size_t(status)];
}

std::optional<QXSceneCropStatus> cropStatusFromRawValue(std::string_view raw)
{
    for (size_t i = 0; i < kCropStatusNames.size(); ++i)
        if (kCropStatusNames[i] == raw)
            return QXSceneCropStatus(i);
    return std::nullopt;
}

QXSceneImageFeatures QXSceneImageFeatures::neutral(int64_t width, int64_t height)
{
    // Each side is clamped on its own, so two negative sides cannot multiply into a positive cell
    // count.
    const size_t n = size_t(std::max<int64_t>(0, width) * std::max<int64_t>(0, height));
    QXSceneImageFeatures features;
    features.width = width;
    features.height = height;
    for (auto* plane : {&features.luma, &features.logLuma, &features.saturation, &features.gradientMagnitude,
                        &features.localTexture})
        plane->assign(n, 0.0f);
    // One third per channel makes the chroma sum 1, as featuresAreValid requires; zeros would be
    // rejected there.
    for (auto* plane : {&features.chromaR, &features.chromaG, &features.chromaB})
        plane->assign(n, 1.0f / 3.0f);
    return features;
}

namespace QXSceneAnalysis {

void writeConsoleLine(std::string_view line)
{
    // The newline is appended first so that text and line end go out in one write.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

const std::string& analysisVersion()
{
    static const std::string version = std::string("qx-scene-analysis-detr448-consensus-14+") +
                                       "qx-scene-token-projection-4" + "+" + "qx-scene-family-refinement-24" + "+" +
                                       "qx-water-layered-surface-1" + "+" + "qx-sky-evidence-core-4" + "+" +
                                       "qx-sam2.1s-compose-4";
    return version;
}

std::optional<ClassGrid> ClassGrid::validated(std::vector<int32_t> ids, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    int64_t count = 0;
    // The overflow test comes before the comparison, so a wrapped product can never match the id
    // count. A 3 x 2 grid needs exactly 6 ids.
    if (__builtin_mul_overflow(width, height, &count) || count != int64_t(ids.size()))
        return std::nullopt;
    // Stricter than the general class-id convention: -1 (no class) is rejected here too.
    if (std::any_of(ids.begin(), ids.end(), [](int32_t id) { return id < 0 || id > 200; }))
        return std::nullopt;
    return ClassGrid{std::move(ids), width, height};
}

const std::vector<int32_t>& unlabelledClassIDs()
{
    static const std::vector<int32_t> ids{
        0,   12,  26,  29,  30,  45,  66,  68,  69,  71,  83,  91,  94,  96,  97,  98,  99,
        101, 102, 103, 104, 105, 106, 108, 110, 111, 113, 114, 115, 116, 117, 120, 121, 123,
        124, 126, 127, 129, 131, 132, 134, 135, 136, 137, 139, 140, 142, 143, 146, 150, 152,
        153, 157, 158, 160, 162, 163, 164, 165, 167, 169, 170, 172, 173, 174, 179, 182, 183};
    return ids;
}

bool isInUnlabelledClassIDs(int32_t id)
{
    // One bit per id 0...200 replaces a search of the list. The range check below must come before
    // test(), which throws for a position beyond the set.
    static const std::bitset<201> bits = [] {
        std::bitset<201> set;
        for (int32_t unlabelled : unlabelledClassIDs())
            set.set(size_t(unlabelled));
        return set;
    }();
    return id >= 0 && id <= 200 && bits.test(size_t(id));
}

bool isPersonOrBoatClass(int32_t id)
{
    return id == 1 || id == 9;
}

bool isLandVegetationBuiltFamily(QXSceneFamily family)
{
    return family == QXSceneFamily::land || family == QXSceneFamily::vegetation ||
           family == QXSceneFamily::builtEnvironment;
}

}  // namespace QXSceneAnalysis

}  // namespace ovelmere::editing

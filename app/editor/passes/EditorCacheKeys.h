#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/HealSpot.h"

namespace ovelmere {

// What an expensive image pass of the editor was computed for; a cached result is reused only
// while the key computed for the current state equals the stored one. Plain values compared
// member by member (spot lists element by element, in order).

// A denoise of the source (its generation, model version and pixel size) or of a healed source.
struct EditorDenoiseSourceKey {
    int64_t generation = 0;
    std::string modelVersion{};
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const EditorDenoiseSourceKey&) const = default;
};
struct EditorDenoiseHealedKey {
    std::vector<editing::HealSpot> spots{};
    bool operator==(const EditorDenoiseHealedKey&) const = default;
};
using EditorDenoiseCacheKey = std::variant<EditorDenoiseSourceKey, EditorDenoiseHealedKey>;

struct EditorDenoiseBlendKey {
    EditorDenoiseCacheKey denoise{};
    double amount = 0;
    bool chromaOnly = false;
    bool operator==(const EditorDenoiseBlendKey&) const = default;
};

struct EditorHealCacheKey {
    std::vector<editing::HealSpot> spots{};
    std::optional<EditorDenoiseBlendKey> denoisedBase{};
    bool operator==(const EditorHealCacheKey&) const = default;
};

struct EditorSharpenKey {
    std::vector<editing::HealSpot> spots{};
    double denoiseAmount = 0;
    bool denoiseChromaOnly = false;
    bool operator==(const EditorSharpenKey&) const = default;
};

struct EditorDenoiseLocalFailureKey {
    std::vector<editing::HealSpot> spots{};
    bool operator==(const EditorDenoiseLocalFailureKey&) const = default;
};

struct LoupeTileKey {
    editing::RectD rect{};
    std::string modelVersion{};
    bool operator==(const LoupeTileKey&) const = default;
};

struct LoupeSharpenKey {
    LoupeTileKey tile{};
    double denoiseAmount = 0;
    bool denoiseChromaOnly = false;
    bool operator==(const LoupeSharpenKey&) const = default;
};

}  // namespace ovelmere

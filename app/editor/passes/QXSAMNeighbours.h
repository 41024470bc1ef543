#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "app/editor/passes/QXSAMDelineation.h"

namespace ovelmere::QXSAMDelineation {

// What a composition gives up to its neighbours, made once per analysis key (the two most recent
// keys of each are kept). Under the delineation lock only, like the compositions that fill them.

// The composed water of the analysis, else its water seed at the proxy's size; none without water.
std::optional<std::vector<std::uint8_t>> cachedWaterPixels(const editing::QXSceneAnalysis::Result& analysis,
                                                           const editing::SceneImage& proxy);
// The composed sky, else the colour-guided sky seed, else the sky seed; none without sky.
std::optional<std::vector<std::uint8_t>> cachedSkyPixels(const editing::QXSceneAnalysis::Result& analysis,
                                                         const editing::SceneImage& proxy);

// Every analysis cell's nearest ground family among those whose composition accepted a component.
struct SceneArbitration {
    int64_t gridWidth = 0;
    int64_t gridHeight = 0;
    std::vector<std::optional<Family>> winners{};
};
SceneArbitration sceneArbitration(const editing::QXSceneAnalysis::Result& analysis, const editing::SceneImage& proxy);

// Sets to 255 every target byte whose source byte is set; an absent target becomes the source. A
// source absent or not width × height long changes nothing.
void formUnion(const std::optional<std::vector<std::uint8_t>>& source, int64_t width, int64_t height,
               std::optional<std::vector<std::uint8_t>>& target);

// Forgets the three caches (tests only).
void resetNeighbourCaches();

}  // namespace ovelmere::QXSAMDelineation

#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/MaskKind.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace ovelmere::editing {

// An 8-bit grey mask without alpha, one byte per pixel, rows from the top; 255 inside.
struct GreyMaskImage {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> bytes{};
};

namespace QXSceneAnalysis {

// 255 where the resolved class is in `classIDs` and the cell is no water surface; all 0 for an
// empty set. As long as the result's resolvedClassIDs.
std::vector<uint8_t> classMask(const Result& result, const std::set<int32_t>& classIDs);
// 255 where the cell's water-surface subtype (148, 155, 178) is in `subtypes`.
std::vector<uint8_t> waterSubtypeMask(const Result& result, const std::set<int32_t>& subtypes);
// Throws QXSceneAnalysisError unless width, height >= 1 and width x height equals the byte count.
GreyMaskImage makeMaskImage(std::vector<uint8_t> bytes, int64_t width, int64_t height);

}  // namespace QXSceneAnalysis

namespace QXSemanticMask {

// The mask of the selected scene-class tokens over the analysis grid: water from the surface
// subtypes, every other kind from the resolved classes. Throws QXSceneAnalysisError when the
// result's grid is empty or inconsistent.
GreyMaskImage mask(const std::vector<std::string>& tokens, MaskKind kind, const QXSceneAnalysis::Result& analysis);

}  // namespace QXSemanticMask

}  // namespace ovelmere::editing

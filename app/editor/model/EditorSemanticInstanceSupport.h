#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "EditingCore/ConversionModels/MaskKind.h"
#include "EditingCore/ModelPasses/SkyRegionMask.h"
#include "app/editor/model/EditorSegmentationTypes.h"
#include "app/editor/model/EditorSemanticInstances.h"

// Small helpers shared by the source files of EditorSemanticInstanceController.
namespace ovelmere::semanticinstances {

// A mask as the engine's mask image.
inline editing::ImageHandle maskHandle(const editing::ByteMask& mask)
{
    return maskImageOf(mask.bytes, mask.width, mask.height);
}

inline QString trimmed(const std::optional<std::string>& name)
{
    return name ? QString::fromStdString(*name).trimmed() : QString();
}

inline std::vector<int> sortedOffsets(const std::set<int>& offsets)
{
    return {offsets.begin(), offsets.end()};  // a set iterates ascending
}

// The region cache's key: the instance anchor, the rotation and the region model version.
inline std::string regionKey(const editing::SemanticInstanceAnchor& anchor, int64_t rotation)
{
    return anchor.toJson().dump() + "|" + std::to_string(rotation) + "|" +
           std::string(EditorSemanticInstanceController::kRegionModelVersion);
}

inline bool isInstanceKind(editing::MaskKind kind)
{
    return kind == editing::MaskKind::person || kind == editing::MaskKind::object;
}

}  // namespace ovelmere::semanticinstances

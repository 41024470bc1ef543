#pragma once

#include <optional>

#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere {

// Which tone curve an editor edits: the recipe's own (no layer) or one mask layer's.
struct EditorToneCurveEditScope {
    std::optional<editing::Uuid> maskLayerID{};

    static EditorToneCurveEditScope global() { return {}; }
    static EditorToneCurveEditScope mask(editing::Uuid id) { return {id}; }
    bool operator==(const EditorToneCurveEditScope&) const = default;
};

}  // namespace ovelmere

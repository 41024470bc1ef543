#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"

namespace ovelmere {

// A named preset for the nine tone controls and the whole tone curve. The recipe records the
// one applied; a later hand change of those settings turns the record to "custom".
enum class EditorToneStartingPoint {
    standard, linear, linearPrintGamma, deep, flat, highlightSoft, highlightHard, shadowSoft, shadowHard, custom
};
// A preset for the white balance (temperature, tint and the three balances).
enum class EditorColorStartingPoint { asShot, autoNeutral, autoWarm, autoCool, averageNeutral, custom };

std::string_view rawValue(EditorToneStartingPoint point);
std::string_view rawValue(EditorColorStartingPoint point);
QString label(EditorToneStartingPoint point);
QString label(EditorColorStartingPoint point);
std::optional<EditorToneStartingPoint> toneStartingPointFromRawValue(std::string_view raw);
std::optional<EditorColorStartingPoint> colorStartingPointFromRawValue(std::string_view raw);

// The tone presets offered for choice: every case but custom, in declaration order.
const std::vector<EditorToneStartingPoint>& toneStartingPointMenuCases();

// The recipe with the preset's tone controls and tone curve in place of its own and the preset
// recorded (version 1); custom returns the recipe unchanged.
editing::NegativeConversionRecipe appliedToneStartingPoint(EditorToneStartingPoint point,
                                                           const editing::NegativeConversionRecipe& recipe);
// The recorded preset; a recipe without a record reads standard when its tone is neutral.
EditorToneStartingPoint currentToneStartingPoint(const editing::NegativeConversionRecipe& recipe);

// As Shot zeroes the white balance and records "as-converted", version 2; the measured presets
// are applied by the model and leave the recipe unchanged here.
editing::NegativeConversionRecipe appliedColorStartingPoint(EditorColorStartingPoint point,
                                                            const editing::NegativeConversionRecipe& recipe);
EditorColorStartingPoint currentColorStartingPoint(const editing::NegativeConversionRecipe& recipe);

}  // namespace ovelmere

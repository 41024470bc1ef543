/*
 * Maps mask kinds and combine modes to their stored names and to the names shown to users, and
 * sorts kinds into groups. Parsing searches the enumerators with rawValue, so the stored spelling
 * is defined in one place and both directions agree.
 */
#include "EditingCore/ConversionModels/MaskKind.h"

namespace ovelmere::editing {

// Saved components hold these strings, so changing one makes existing data with the old spelling
// fail to decode.
std::string_view rawValue(MaskKind kind)
{
    switch (kind) {
    case MaskKind::subject: return "subject";
    case MaskKind::background: return "background";
    case MaskKind::sky: return "sky";
    case MaskKind::person: return "person";
    case MaskKind::object: return "object";
    case MaskKind::linearGradient: return "linearGradient";
    case MaskKind::radialGradient: return "radialGradient";
    case MaskKind::brush: return "brush";
    case MaskKind::luminanceRange: return "luminanceRange";
    case MaskKind::colorRange: return "colorRange";
    case MaskKind::land: return "land";
    case MaskKind::water: return "water";
    case MaskKind::vegetation: return "vegetation";
    case MaskKind::buildings: return "buildings";
    }
    // Reached only by a value that is none of the enumerators; the result is an empty view.
    return {};
}

std::string_view displayName(MaskKind kind)
{
    switch (kind) {
    case MaskKind::subject: return "Subject";
    case MaskKind::background: return "Background";
    case MaskKind::sky: return "Sky";
    // Display names are not always the stored name with capitals: person shows as People and
    // buildings as Built Environment.
    case MaskKind::person: return "People";
    case MaskKind::object: return "Object";
    case MaskKind::linearGradient: return "Linear Gradient";
    case MaskKind::radialGradient: return "Radial Gradient";
    case MaskKind::brush: return "Brush";
    case MaskKind::luminanceRange: return "Luminance Range";
    case MaskKind::colorRange: return "Color Range";
    case MaskKind::land: return "Land";
    case MaskKind::water: return "Water";
    case MaskKind::vegetation: return "Vegetation";
    case MaskKind::buildings: return "Built Environment";
    }
    return {};
}

bool isSemantic(MaskKind kind)
{
    switch (kind) {
    case MaskKind::linearGradient:
    case MaskKind::radialGradient:
    case MaskKind::brush:
    case MaskKind::luminanceRange:
    case MaskKind::colorRange:
        return false;
    // A kind added to the enum counts as semantic unless it is listed above.
    default:
        return true;
    }
}

bool isSceneRegion(MaskKind kind)
{
    return kind == MaskKind::land || kind == MaskKind::water || kind == MaskKind::vegetation
        || kind == MaskKind::buildings;
}

template <>
std::optional<MaskKind> enumFromRawValue<MaskKind>(std::string_view raw)
{
    // Searches all fourteen kinds, not the ten in kMaskKindAllCases; with the shorter list a
    // stored "land" would be rejected.
    for (MaskKind kind : kMaskKindAllKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

std::string_view rawValue(MaskCombineMode mode)
{
    switch (mode) {
    case MaskCombineMode::add: return "add";
    case MaskCombineMode::intersect: return "intersect";
    case MaskCombineMode::subtract: return "subtract";
    }
    return {};
}

std::string_view displayName(MaskCombineMode mode)
{
    switch (mode) {
    case MaskCombineMode::add: return "Add";
    case MaskCombineMode::intersect: return "Intersect";
    case MaskCombineMode::subtract: return "Subtract";
    }
    return {};
}

template <>
std::optional<MaskCombineMode> enumFromRawValue<MaskCombineMode>(std::string_view raw)
{
    // The match is exact and case-sensitive: "add" is found, while the display name "Add" gives
    // nothing.
    for (MaskCombineMode mode : kMaskCombineModeAllCases)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

}  // namespace ovelmere::editing

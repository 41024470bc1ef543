#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "EditingCore/ConversionModels/RawValueEnum.h"

namespace ovelmere::editing {

// What produces a mask component's mask. Stored as the case name.
enum class MaskKind {
    subject,
    background,
    sky,
    person,
    object,
    linearGradient,
    radialGradient,
    brush,
    luminanceRange,
    colorRange,
    land,
    water,
    vegetation,
    buildings,
};

// The ten kinds the mask menus offer; the four scene regions are not among them.
inline constexpr std::array<MaskKind, 10> kMaskKindAllCases{
    MaskKind::subject,        MaskKind::background,     MaskKind::sky,   MaskKind::person,
    MaskKind::object,         MaskKind::linearGradient, MaskKind::radialGradient, MaskKind::brush,
    MaskKind::luminanceRange, MaskKind::colorRange};
// All fourteen kinds in declaration order.
inline constexpr std::array<MaskKind, 14> kMaskKindAllKinds{
    MaskKind::subject,        MaskKind::background, MaskKind::sky,   MaskKind::person,
    MaskKind::object,         MaskKind::linearGradient, MaskKind::radialGradient, MaskKind::brush,
    MaskKind::luminanceRange, MaskKind::colorRange, MaskKind::land,  MaskKind::water,
    MaskKind::vegetation,     MaskKind::buildings};

std::string_view rawValue(MaskKind kind);
std::string_view displayName(MaskKind kind);
// The mask comes from analysis of the photo (the scene regions included).
bool isSemantic(MaskKind kind);
bool isSceneRegion(MaskKind kind);
template <> std::optional<MaskKind> enumFromRawValue<MaskKind>(std::string_view raw);

// How a component's mask joins the mask of the components before it.
enum class MaskCombineMode { add, intersect, subtract };
inline constexpr std::array<MaskCombineMode, 3> kMaskCombineModeAllCases{
    MaskCombineMode::add, MaskCombineMode::intersect, MaskCombineMode::subtract};

std::string_view rawValue(MaskCombineMode mode);
std::string_view displayName(MaskCombineMode mode);
template <> std::optional<MaskCombineMode> enumFromRawValue<MaskCombineMode>(std::string_view raw);

}  // namespace ovelmere::editing

/*
 * Turns a named tone or colour starting point into concrete recipe values, and works out from a
 * recipe which starting point it stands at. Two constant tables tie each enumerator to its stored
 * identifier and its label, and the lookups in both directions go through them. Applying works on
 * a copy of the recipe: neutral values are set first, then the values of the chosen point, then
 * its identifier. Reading back trusts a stored identifier and compares values only when there is
 * none.
 */
#include "app/editor/model/EditorStartingPoints.h"

#include <array>
#include <cmath>

namespace ovelmere {

namespace {

using editing::NegativeConversionRecipe;
using editing::ToneCurvePoint;
using editing::ToneCurveSettings;

struct ToneRow {
    EditorToneStartingPoint point;
    // Written into the recipe as its starting point identifier, so a changed string makes recipes
    // that hold the old one read back as custom.
    const char* raw;
    const char* label;
};

// The custom row has to stay last, because rowOf falls back to the last row. Row order is also the
// order of the menu cases.
constexpr std::array<ToneRow, 10> kToneRows{{
    {EditorToneStartingPoint::standard, "standard", "Standard"},
    {EditorToneStartingPoint::linear, "linear", "Linear"},
    {EditorToneStartingPoint::linearPrintGamma, "linear-print-gamma", "Linear + Print Gamma"},
    {EditorToneStartingPoint::deep, "deep", "Deep"},
    {EditorToneStartingPoint::flat, "flat", "Flat"},
    {EditorToneStartingPoint::highlightSoft, "highlight-soft", "Highlight Soft"},
    {EditorToneStartingPoint::highlightHard, "highlight-hard", "Highlight Hard"},
    {EditorToneStartingPoint::shadowSoft, "shadow-soft", "Shadow Soft"},
    {EditorToneStartingPoint::shadowHard, "shadow-hard", "Shadow Hard"},
    {EditorToneStartingPoint::custom, "custom", "Custom"},
}};

struct ColorRow {
    EditorColorStartingPoint point;
    const char* raw;
    const char* label;
};

// The identifier of asShot is "as-converted", unlike its label, so looking up "as-shot" finds
// nothing.
constexpr std::array<ColorRow, 6> kColorRows{{
    {EditorColorStartingPoint::asShot, "as-converted", "As Shot"},
    {EditorColorStartingPoint::autoNeutral, "auto-neutral", "Auto Neutral"},
    {EditorColorStartingPoint::autoWarm, "auto-warm", "Auto Warm"},
    {EditorColorStartingPoint::autoCool, "auto-cool", "Auto Cool"},
    {EditorColorStartingPoint::averageNeutral, "average-neutral", "Average Neutral"},
    {EditorColorStartingPoint::custom, "custom", "Custom"},
}};

template <typename Rows, typename E>
const auto& rowOf(const Rows& rows, E point)
{
    for (const auto& row : rows)
        if (row.point == point)
            return row;
    // An enumerator without a row is treated as custom, in both tables.
    return rows.back();
}

// Neutral tone controls and the four-region curve of older recipes with no amounts or points.
void resetTone(NegativeConversionRecipe& recipe)
{
    recipe.exposure = 0;
    recipe.blackPoint = 0;
    recipe.whitePoint = 1;
    recipe.midpoint = 1;
    recipe.shadows = recipe.darks = recipe.lights = recipe.highlights = recipe.contrast = 0;
    // The curve is replaced as a whole, so points left in any channel by an earlier curve go too.
    recipe.toneCurve = ToneCurveSettings(editing::ToneCurveParametricModel::fourRegion, 0, 0, 0, 0, 0, 0.25, 0.5, 0.6, 0.75,
                                         {}, {}, {}, {}, {});
}

// Sets just the fields in which a point differs from neutral, so it relies on resetTone having run
// on the same recipe.
void applyRow(EditorToneStartingPoint point, NegativeConversionRecipe& r)
{
    ToneCurveSettings& curve = r.toneCurve;
    switch (point) {
    case EditorToneStartingPoint::linear:
        r.blackPoint = -0.015, r.whitePoint = 1.025, r.midpoint = 0.88, r.contrast = -6;
        curve.masterPoints = {{0, 0}, {0.2, 0.1}, {0.4, 0.27}, {0.6, 0.49}, {0.8, 0.74}, {1, 1}};
        break;
    case EditorToneStartingPoint::linearPrintGamma:
        r.blackPoint = -0.01, r.whitePoint = 1.015, r.midpoint = 1.04, r.shadows = 8, r.highlights = -8;
        curve.masterPoints = {{0, 0}, {0.2, 0.16}, {0.4, 0.36}, {0.6, 0.59}, {0.8, 0.81}, {1, 1}};
        break;
    case EditorToneStartingPoint::deep:
        r.exposure = -0.1, r.blackPoint = 0.018, r.whitePoint = 0.99, r.midpoint = 0.93;
        r.shadows = -12, r.darks = -22, r.lights = 8, r.highlights = 4, r.contrast = 24;
        curve.parametricDarks = -10;
        break;
    case EditorToneStartingPoint::flat:
        r.exposure = 0.08, r.blackPoint = -0.035, r.whitePoint = 1.04, r.midpoint = 1.08;
        r.shadows = 24, r.darks = 14, r.lights = -10, r.highlights = -20, r.contrast = -24;
        curve.parametricShadows = 10, curve.parametricHighlights = -8;
        break;
    case EditorToneStartingPoint::highlightSoft:
        r.lights = -8, r.highlights = -34;
        curve.parametricHighlights = -22;
        // Bends only the upper part: 0.72 stays on the diagonal, while 0.86 is paired with 0.8
        // here and with 0.92 in highlightHard, 0.06 to either side.
        curve.masterPoints = {{0, 0}, {0.72, 0.72}, {0.86, 0.8}, {1, 1}};
        break;
    case EditorToneStartingPoint::highlightHard:
        r.lights = 10, r.highlights = 34;
        curve.parametricHighlights = 22;
        curve.masterPoints = {{0, 0}, {0.72, 0.72}, {0.86, 0.92}, {1, 1}};
        break;
    case EditorToneStartingPoint::shadowSoft:
        r.shadows = 34, r.darks = 8;
        curve.parametricShadows = 22;
        curve.masterPoints = {{0, 0}, {0.14, 0.22}, {0.3, 0.34}, {1, 1}};
        break;
    case EditorToneStartingPoint::shadowHard:
        r.shadows = -34, r.darks = -10;
        curve.parametricShadows = -22;
        curve.masterPoints = {{0, 0}, {0.14, 0.07}, {0.3, 0.26}, {1, 1}};
        break;
    // Standard is the neutral state that resetTone leaves, so it has nothing to add.
    case EditorToneStartingPoint::standard:
    case EditorToneStartingPoint::custom: break;
    }
}

// True when all parametric amounts are zero and every point lies on the diagonal. A channel
// without points passes, and the region boundaries are not looked at.
bool curveIsIdentity(const ToneCurveSettings& curve)
{
    if (curve.parametricShadows != 0 || curve.parametricDarks != 0 || curve.parametricMidtones != 0 ||
        curve.parametricLights != 0 || curve.parametricHighlights != 0)
        return false;
    for (editing::ToneCurveChannel channel : editing::kAllToneCurveChannels)
        for (const ToneCurvePoint& p : curve.points(channel))
            if (std::abs(p.x - p.y) >= 1e-12)
                return false;
    return true;
}

}  // namespace

// The view points into a string literal of the table, so it stays valid for the whole run.
std::string_view rawValue(EditorToneStartingPoint point) { return rowOf(kToneRows, point).raw; }
std::string_view rawValue(EditorColorStartingPoint point) { return rowOf(kColorRows, point).raw; }
QString label(EditorToneStartingPoint point) { return QString::fromUtf8(rowOf(kToneRows, point).label); }
QString label(EditorColorStartingPoint point) { return QString::fromUtf8(rowOf(kColorRows, point).label); }

std::optional<EditorToneStartingPoint> toneStartingPointFromRawValue(std::string_view raw)
{
    for (const ToneRow& row : kToneRows)
        if (raw == row.raw)
            return row.point;
    return std::nullopt;
}

std::optional<EditorColorStartingPoint> colorStartingPointFromRawValue(std::string_view raw)
{
    for (const ColorRow& row : kColorRows)
        if (raw == row.raw)
            return row.point;
    return std::nullopt;
}

const std::vector<EditorToneStartingPoint>& toneStartingPointMenuCases()
{
    // Built on the first call and then shared, so callers may keep the reference. It holds nine
    // cases, the table without custom.
    static const std::vector<EditorToneStartingPoint> cases = [] {
        std::vector<EditorToneStartingPoint> all;
        for (const ToneRow& row : kToneRows)
            if (row.point != EditorToneStartingPoint::custom)
                all.push_back(row.point);
        return all;
    }();
    return cases;
}

// Custom has no values of its own, so the recipe comes back unchanged, identifier included.
NegativeConversionRecipe appliedToneStartingPoint(EditorToneStartingPoint point, const NegativeConversionRecipe& recipe)
{
    if (point == EditorToneStartingPoint::custom)
        return recipe;
    NegativeConversionRecipe applied = recipe;
    // Without this reset, values of the previous point would survive: deep sets parametricDarks to
    // -10, and flat never writes that field.
    resetTone(applied);
    applyRow(point, applied);
    // Runs after applyRow so that it covers the points and amounts just set.
    applied.toneCurve.normalize();
    applied.toneStartingPointID = std::string(rawValue(point));
    applied.toneStartingPointVersion = 1;
    return applied;
}

EditorToneStartingPoint currentToneStartingPoint(const NegativeConversionRecipe& r)
{
    // A stored identifier decides alone, whatever the tone values are; one that the table does not
    // know gives custom.
    if (r.toneStartingPointID)
        return toneStartingPointFromRawValue(*r.toneStartingPointID).value_or(EditorToneStartingPoint::custom);
    // Neutral is 1 for the white point and midpoint and 0 for the rest, matching resetTone. The
    // comparison is exact, so an exposure of 0.01 already gives custom.
    const bool neutral = r.exposure == 0 && r.blackPoint == 0 && r.shadows == 0 && r.darks == 0 && r.lights == 0 &&
                         r.highlights == 0 && r.contrast == 0 && r.whitePoint == 1 && r.midpoint == 1;
    return neutral && curveIsIdentity(r.toneCurve) ? EditorToneStartingPoint::standard : EditorToneStartingPoint::custom;
}

NegativeConversionRecipe appliedColorStartingPoint(EditorColorStartingPoint point, const NegativeConversionRecipe& recipe)
{
    // Only asShot has fixed values to write; for the other points the recipe is returned as it
    // came, with its identifier untouched.
    if (point != EditorColorStartingPoint::asShot)
        return recipe;
    NegativeConversionRecipe applied = recipe;
    applied.temperature = applied.tint = applied.redBalance = applied.greenBalance = applied.blueBalance = 0;
    applied.colorStartingPointID = std::string(rawValue(point));
    applied.colorStartingPointVersion = 2;
    return applied;
}

EditorColorStartingPoint currentColorStartingPoint(const NegativeConversionRecipe& r)
{
    // Same order as for tone: the identifier first, then the values. Without an identifier, five
    // zeros give asShot, while a tint of 3 gives custom.
    if (r.colorStartingPointID)
        return colorStartingPointFromRawValue(*r.colorStartingPointID).value_or(EditorColorStartingPoint::custom);
    const bool neutral = r.temperature == 0 && r.tint == 0 && r.redBalance == 0 && r.greenBalance == 0 && r.blueBalance == 0;
    return neutral ? EditorColorStartingPoint::asShot : EditorColorStartingPoint::custom;
}

}  // namespace ovelmere

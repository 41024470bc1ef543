/*
 * Turns a painted stroke into heal spots and adds them to the recipe. addHealStroke maps each
 * display point to the source, has the picker propose a donor and passes that to healSpotForPoint,
 * which settles the kind of spot. Positions are fractions of their own axis, while radii and both
 * donor offsets are fractions of the width, so conversions to pixels must keep the two apart. All
 * spots of a stroke share one number and reach the recipe in a single setRecipe call.
 */
#include "app/editor/canvas/EditorHealPlacement.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/ModelPasses/HealRuns.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::HealDonorPicker::Choice;
using editing::PointD;

namespace {

constexpr double kFlatSpread = 0.012;

bool ratioInRange(double ratio)
{
    return ratio >= 0.55 && ratio <= 1.8;
}

// The donor's ring must agree with the spot's: small mismatch, similar texture, positive correlation.
bool ringsAgree(const Choice& c)
{
    const double m = c.ringMismatch, a = c.ringSpread, b = c.donorRingSpread;
    bool ratioChecked = false;
    // For a nearly flat spot the floor stands in for its spread, so a tiny divisor cannot inflate
    // the ratio. With a at 0.004, a donor spread of 0.02 gives 1.67 and passes, while 0.024 gives
    // 2 and fails.
    if (a <= kFlatSpread) {
        // Written as a negated comparison so that NaN is rejected too.
        if (!(m <= 2 * kFlatSpread))
            return false;
        if (!(a < kFlatSpread && b < kFlatSpread)) {
            if (!ratioInRange(b / kFlatSpread))
                return false;
            ratioChecked = true;
        }
    } else {
        if (!(m <= 2 * a) || !ratioInRange(b / a))
            return false;
        ratioChecked = true;
    }
    if (ratioChecked && std::max(a, b) >= 0.05 && std::isfinite(a) && std::isfinite(b) && std::isfinite(m) && a > 0 &&
        b > 0) {
        // Recovers the correlation from m² = a² + b² - 2kab. With both spreads at 0.06, a mismatch
        // of 0.06 gives k = 0.5 and passes; 0.08 gives 0.11 and is rejected.
        const double k = (a * a + b * b - m * m) / (2 * a * b);
        if (std::isfinite(k) && !(k > -1 && k >= 0.15))
            return false;
    }
    return true;
}

std::optional<editing::HealSpot> donorLevelSpot(const Choice& c, double x, double y, double radius, double width,
                                                double height)
{
    if (!c.foundCandidate || !ringsAgree(c) || !(c.levelDelta <= 0.08) || !(c.centerDeviation <= 0.06))
        return std::nullopt;
    if (!std::isfinite(c.dx) || !std::isfinite(c.dy) || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(radius) || !(width >= 1) || !(height >= 1))
        return std::nullopt;
    // Snaps the offset to whole source pixels: at a width of 4000, a dx of 0.0101 is 40.4 pixels,
    // becomes 40 and is stored as 0.01. An offset that rounds to zero would copy the spot onto
    // itself.
    const double ox = std::round(c.dx * width), oy = std::round(c.dy * width);
    if (ox == 0 && oy == 0)
        return std::nullopt;
    // The donor's centre must keep 1.5 radii from every edge, and at least 2.25 pixels. A radius
    // of 0.01 at a width of 4000 is 40 pixels, so the margin is 60.
    const double margin = 1.5 * std::max(1.5, radius * width);
    const double donorX = x * width + ox, donorY = y * height + oy;
    if (!(donorX >= margin && donorX <= width - margin && donorY >= margin && donorY <= height - margin))
        return std::nullopt;
    editing::HealSpot spot;
    spot.x = x;
    spot.y = y;
    spot.radius = radius;
    spot.sourceDX = ox / width;
    spot.sourceDY = oy / width;
    spot.engine = editing::kDonorLevelEngine;
    return spot;
}

}  // namespace

editing::HealSpot healSpotForPoint(const Choice& choice, double x, double y, double radius, double width,
                                   double height, const std::optional<std::string>& modelTag)
{
    if (std::optional<editing::HealSpot> donor = donorLevelSpot(choice, x, y, radius, width, height))
        return *donor;
    editing::HealSpot spot;
    spot.x = x;
    spot.y = y;
    spot.radius = radius;
    if (modelTag) {
        // The picker's offset and gains are not copied to a model spot.
        spot.engine = modelTag;
        return spot;
    }
    spot.sourceDX = choice.dx;
    spot.sourceDY = choice.dy;
    spot.gainR = choice.gainR;
    spot.gainG = choice.gainG;
    spot.gainB = choice.gainB;
    return spot;
}

void FloatingImageEditorModel::addHealStroke(const std::vector<PointD>& points, double radius)
{
    if (points.empty() || !m_proxySource)
        return;
    const double width = m_fullSourceWidth >= 1 ? double(m_fullSourceWidth) : double(m_proxySource->width());
    const double height = m_fullSourceHeight >= 1 ? double(m_fullSourceHeight) : double(m_proxySource->height());
    int64_t stroke = 0;
    // One above the highest number in use, so strokes 1 and 4 are followed by 5, even where gaps
    // exist.
    for (const editing::HealSpot& spot : m_recipe.spots)
        stroke = std::max(stroke, spot.stroke);
    ++stroke;
    const std::optional<std::string> tag = m_modelPasses->modelHealEngineTag();
    Recipe next = m_recipe;
    std::optional<PointD> previous;
    for (const PointD& point : points) {
        const std::optional<PointD> centre = sourceUnitPoint(point);
        // A point with no place in the source is skipped without touching previous, so the next
        // direction spans the gap.
        if (!centre)
            continue;
        // The radius measured through the display transform, so rotation and crop carry over.
        const std::optional<PointD> edge = sourceUnitPoint({point.x + radius, point.y});
        // The distance is measured in pixels because the two axes have different units, then
        // divided by the width. If the edge point does not map, the display radius is used as it
        // is.
        const double sourceRadius =
            edge ? std::hypot((edge->x - centre->x) * width, (edge->y - centre->y) * height) / width : radius;
        // Donors are sought across the stroke.
        const std::optional<PointD> direction =
            previous ? std::optional(PointD{centre->x - previous->x, centre->y - previous->y}) : std::nullopt;
        previous = centre;
        const Choice choice = editing::HealDonorPicker::pick(*m_proxySource, centre->x, centre->y, sourceRadius, direction);
        editing::HealSpot spot = healSpotForPoint(choice, centre->x, centre->y, sourceRadius, width, height, tag);
        spot.stroke = stroke;
        next.spots.push_back(spot);
    }
    // When no point mapped to the source, the recipe is left untouched.
    if (next.spots.size() != m_recipe.spots.size())
        setRecipe(next, QStringLiteral("Heal"));
}

}  // namespace ovelmere

/*
 * Turns the points of one heal stroke into spots in source unit coordinates and commits them to
 * the recipe as a single "Heal" change.
 */
#include <algorithm>
#include <cmath>

#include "app/editor/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::PointD;

void FloatingImageEditorModel::addHealStroke(const std::vector<PointD>& points, double radius)
{
    if (points.empty() || !m_proxySource)
        return;
    const double width = m_fullSourceWidth >= 1 ? double(m_fullSourceWidth) : double(m_proxySource->width());
    const double height = m_fullSourceHeight >= 1 ? double(m_fullSourceHeight) : double(m_proxySource->height());
    // The new number is one above the highest in use: strokes 1 and 3 give 4, an empty list gives
    // 1.
    int64_t stroke = 0;
    for (const editing::HealSpot& spot : m_recipe.spots)
        stroke = std::max(stroke, spot.stroke);
    ++stroke;
    const std::string tag = m_modelPasses->modelHealEngineTag();
    Recipe next = m_recipe;
    for (const PointD& point : points) {
        const std::optional<PointD> centre = sourceUnitPoint(point);
        if (!centre)
            continue;
        // The radius measured through the display transform, so rotation and crop carry over.
        const std::optional<PointD> edge = sourceUnitPoint({point.x + radius, point.y});
        editing::HealSpot spot;
        spot.x = centre->x;
        spot.y = centre->y;
        // Unit offsets are scaled to pixels per axis before measuring, then divided by the width:
        // on 4000 × 3000, an edge 0.03 of the height away gives 90 / 4000 = 0.0225.
        spot.radius = edge ? std::hypot((edge->x - centre->x) * width, (edge->y - centre->y) * height) / width : radius;
        spot.stroke = stroke;
        spot.engine = tag;
        next.spots.push_back(spot);
    }
    if (next.spots.size() != m_recipe.spots.size())
        setRecipe(next, QStringLiteral("Heal"));
}

}  // namespace ovelmere

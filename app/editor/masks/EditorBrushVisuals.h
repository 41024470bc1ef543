#pragma once

#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace ovelmere {

// How the mask brush is drawn over the photo: the stroke being painted, then the cursor: a core
// ring for the full-strength centre and, when the brush is feathered, a dashed ring for its
// edge, each over a dark halo so it reads on any photo, and a centre dot. Sizes in overlay
// points. Pure drawing; main thread.
namespace EditorBrushVisuals {

// The rings' and dot's colours.
QColor paintRingColour();    // the core ring while painting; the centre dot always
QColor eraseRingColour();    // the core ring while erasing
QColor featherRingColour();  // the dashed edge ring

// One circle outline; the cursor draws its rings in order.
struct Ring {
    double diameter = 0;
    QColor colour{};
    double lineWidth = 0;
    std::vector<double> dash{};  // on and off lengths in points; empty: solid
    bool operator==(const Ring&) const = default;
};

// The full-strength radius: radius × (1 − feather), never below 1.
double innerRadius(double radius, double feather);
// Halo and colour of the core ring, then, when feather > 0.02, halo and colour of the edge ring.
std::vector<Ring> cursorRings(double radius, double feather, bool erase);
// The preview stroke's colour: white or near-black on the plate, red or white over the tint, its
// opacity following the intensity but never below 0.3 of it.
QColor strokePreviewColour(bool erase, bool plateActive, double intensity);
// The stroke through its points; a single point becomes a dab 0.1 long so round caps show it.
QPainterPath strokePath(const std::vector<QPointF>& points);

struct Brush {
    double radius = 0;
    double feather = 0;
    double intensity = 0;
    bool erase = false;
    bool plateActive = false;
};
// The stroke (when it has points) and the cursor at `centre`.
void draw(QPainter& painter, QPointF centre, const std::vector<QPointF>& stroke, const Brush& brush);

}  // namespace EditorBrushVisuals

}  // namespace ovelmere

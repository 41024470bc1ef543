/*
 * Checks the brush cursor and stroke preview at two levels. The first two tests compare computed
 * values with tables: ring sizes, pens, colours and path elements. The last paints into an image
 * and reads pixels back, so it covers what the tables cannot, namely stacking order, dashes and
 * blending. No state passes between the tests.
 */
#include "app/editor/masks/EditorBrushVisuals.h"

#include <cmath>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace ovelmere {
namespace {

using EditorBrushVisuals::Ring;

TEST(EditorBrushVisuals, TheCursorRingsFollowRadiusAndFeather)
{
    const QColor halo55 = QColor::fromRgbF(0, 0, 0, 0.55f), halo50 = QColor::fromRgbF(0, 0, 0, 0.5f);
    const std::vector<double> dash{3, 4};
    // The first number of a Ring is a diameter: the edge is 2 * radius and the core 2 * radius *
    // (1 - feather). Radius 40 with feather 0.5 gives 80 and 40. At radius 1.5 the core radius
    // would be 0.75, is raised to 1, and so appears as 2. Each halo comes before its coloured
    // ring, which is narrower and leaves dark on both sides.
    struct Case { const char* name; double radius, feather; bool erase; std::vector<Ring> rings; };
    const Case cases[] = {
        {"feathered", 40, 0.5, false,
         {{40, halo55, 3.5, {}}, {40, EditorBrushVisuals::paintRingColour(), 1.75, {}}, {80, halo50, 3, dash},
          {80, EditorBrushVisuals::featherRingColour(), 1.75, dash}}},
        {"small: the core never below 1", 1.5, 0.5, false,
         {{2, halo55, 3.5, {}}, {2, EditorBrushVisuals::paintRingColour(), 1.75, {}}, {3, halo50, 3, dash},
          {3, EditorBrushVisuals::featherRingColour(), 1.75, dash}}},
        {"feather 0.02: no edge ring", 30, 0.02, false,
         {{2 * 30 * 0.98, halo55, 3.5, {}}, {2 * 30 * 0.98, EditorBrushVisuals::paintRingColour(), 1.75, {}}}},
        {"erasing", 10, 0, true, {{20, halo55, 3.5, {}}, {20, EditorBrushVisuals::eraseRingColour(), 1.75, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorBrushVisuals::cursorRings(c.radius, c.feather, c.erase), c.rings);
    }
    // The table above takes its colours from these same functions, so only these lines notice a
    // changed colour.
    EXPECT_EQ(EditorBrushVisuals::paintRingColour(), QColor::fromRgbF(0.32f, 0.80f, 0.46f));
    EXPECT_EQ(EditorBrushVisuals::eraseRingColour(), QColor::fromRgbF(0.97f, 0.97f, 0.97f));
    EXPECT_EQ(EditorBrushVisuals::featherRingColour(), QColor::fromRgbF(0.12f, 0.52f, 1.0f));
}

TEST(EditorBrushVisuals, TheStrokePreviewSaysPaintOrEraseOnTheTintAndOnThePlate)
{
    // On the plate the alpha is the intensity itself. On the tint, painting uses half of it, 0.8
    // giving 0.4, and stops falling at 0.15, while erasing at full intensity gives 0.55.
    struct Case { bool plate, erase; double intensity; QColor colour; };
    const Case cases[] = {
        {true, false, 0.8, QColor::fromRgbF(1, 1, 1, 0.8f)},
        {true, true, 0.8, QColor::fromRgbF(0.06f, 0.06f, 0.06f, 0.8f)},
        {true, true, 0.1, QColor::fromRgbF(0.06f, 0.06f, 0.06f, 0.3f)},  // never fainter than 0.3
        {false, false, 0.8, QColor::fromRgbF(1, 0, 0, 0.4f)},
        {false, true, 1.0, QColor::fromRgbF(1, 1, 1, 0.55f)},
        {false, false, 0, QColor::fromRgbF(1, 0, 0, 0.15f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.plate) + std::to_string(c.erase) + " " + std::to_string(c.intensity));
        const QColor shown = EditorBrushVisuals::strokePreviewColour(c.erase, c.plate, c.intensity);
        // rgb() leaves the alpha out, so that is compared on its own, with a tolerance for
        // rounding.
        EXPECT_EQ(shown.rgb(), c.colour.rgb());
        EXPECT_NEAR(shown.alphaF(), c.colour.alphaF(), 1e-3);
    }
    // A click is a dab: its path is a line 0.1 long, so the round caps draw it.
    const QPainterPath dab = EditorBrushVisuals::strokePath({{5, 5}});
    // An assertion that stops the test, because the next line reads element 1.
    ASSERT_EQ(dab.elementCount(), 2);
    EXPECT_EQ(QPointF(dab.elementAt(1)), QPointF(5.1, 5));
    EXPECT_TRUE(EditorBrushVisuals::strokePath({}).isEmpty());
}

// Drawn on a clear image: the dot and the core ring in the paint colour with a dark halo just
// outside it, the dashed edge ring in blue, and the stroke beneath in red.
TEST(EditorBrushVisuals, DrawsHaloedRingsTheDotAndTheStroke)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope destroys the painter, which ends painting before the pixels are read.
        QPainter painter(&image);
        EditorBrushVisuals::draw(painter, {100, 100}, {{20, 180}, {60, 180}},
                                 {.radius = 40, .feather = 0.5, .intensity = 1, .erase = false, .plateActive = false});
    }
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
    };
    const QColor dot = image.pixelColor(100, 100);
    EXPECT_TRUE(near(dot, EditorBrushVisuals::paintRingColour())) << dot.name().toStdString();
    const QColor core = image.pixelColor(120, 100);  // on the core ring, radius 20
    EXPECT_TRUE(near(core, EditorBrushVisuals::paintRingColour())) << core.name().toStdString();
    // The halo pen, 3.5 wide, spans radii 18.25 to 21.75, and the coloured one only 19.125 to
    // 20.875, so a pixel starting at 21 shows halo alone.
    const QColor halo = image.pixelColor(100, 121);  // just outside it: the halo
    EXPECT_GT(halo.alpha(), 60);
    EXPECT_LT(qMax(halo.red(), qMax(halo.green(), halo.blue())), 40);
    // The edge ring, radius 40, is dashed: blue along some of its length, not along the rest.
    int blue = 0, clear = 0;
    for (int step = 0; step < 360; ++step) {
        const double angle = step * M_PI / 180;
        const QColor at = image.pixelColor(QPointF(100 + 40 * std::cos(angle), 100 + 40 * std::sin(angle)).toPoint());
        // Blended pixels at the dash ends, with blue from 80 to 150, count for neither side.
        if (at.blue() > 150 && at.blue() > at.red() + 60)
            ++blue;
        else if (at.blue() < 80)
            ++clear;
    }
    EXPECT_GT(blue, 60);
    EXPECT_GT(clear, 60);
    EXPECT_EQ(image.pixelColor(100, 70).alpha(), 0);  // between the rings: nothing
    // The middle of the stroke, far from both rings; intensity 1 is halved to alpha 0.5.
    const QColor stroke = image.pixelColor(40, 180);
    EXPECT_GT(stroke.red(), 200);
    EXPECT_NEAR(stroke.alphaF(), 0.5, 0.02);
}

}  // namespace
}  // namespace ovelmere

/*
 * Checks the hover highlight without a real pointer: a row is painted off screen through the
 * list's own delegate, and single pixels of the image are read back.
 */
#include "app/infrastructure/widgets/HoverHighlight.h"

#include <QListWidget>
#include <QPainter>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// The row painted on black, with or without the pointer over it.
QImage paintedRow(QListWidget& list, bool hovered)
{
    QImage canvas(120, 24, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.rect = canvas.rect();
    // The state is set by hand, so the two paintings differ in the mouse-over flag alone.
    option.state = QStyle::State_Enabled;
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
    return canvas;
}

}  // namespace

TEST(HoverHighlight, LightsTheRowOnlyWhileThePointerIsOverIt)
{
    ovelmere::testing::ensureApplication();
    QListWidget list;
    // An empty item has no text to paint over the pixel sampled in the middle of the row.
    list.addItem(QString());
    HoverHighlight::apply(&list);
    EXPECT_TRUE(list.hasMouseTracking());
    EXPECT_TRUE(list.viewport()->testAttribute(Qt::WA_Hover));

    const QColor inside = paintedRow(list, true).pixelColor(60, 12);
    // 10 % of 255 is 25.5, so 26 give or take the rounding of the blend.
    EXPECT_NEAR(inside.red(), 26, 2) << "white at 10 % over black";
    EXPECT_EQ(inside.red(), inside.blue());
    EXPECT_EQ(paintedRow(list, true).pixelColor(0, 0), QColor(Qt::black)) << "the corner is rounded off";
    EXPECT_EQ(paintedRow(list, false).pixelColor(60, 12), QColor(Qt::black));
}

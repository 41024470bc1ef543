#include "app/editor/common/EditorHoverTint.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/editor/tests/EditorTestFixture.h"

namespace ovelmere {
namespace {

void enter(QWidget& widget)
{
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&widget, &event);
}

void leave(QWidget& widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

TEST(EditorHoverTint, TintsOnlyWhileThePointerIsOverTheWidget)
{
    testing::ensureApplication();
    QWidget window;
    window.resize(240, 120);
    auto* row = new QWidget(&window);
    row->setContentsMargins(2, 2, 2, 2);
    row->setGeometry(20, 20, 120, 30);
    applyEditorHoverTint(row);
    applyEditorHoverTint(row);  // once is enough
    EXPECT_EQ(row->contentsMargins(), QMargins(5, 3, 5, 3));

    // Shown under a pointer that has not moved: no tint until it moves.
    QCursor::setPos(window.mapToGlobal(QPoint(60, 30)));
    window.show();
    enter(*row);
    EXPECT_FALSE(editorHoverTintShown(row));
    QCursor::setPos(window.mapToGlobal(QPoint(70, 32)));
    enter(*row);
    EXPECT_TRUE(editorHoverTintShown(row));
    // The tint is the faint grey behind the widget.
    const QColor tinted = row->grab().toImage().pixelColor(60, 15);
    leave(*row);
    EXPECT_FALSE(editorHoverTintShown(row));
    const QColor plain = row->grab().toImage().pixelColor(60, 15);
    EXPECT_NE(tinted, plain);

    EXPECT_FALSE(editorHoverTintShown(&window));  // a widget without a tint
}

}  // namespace
}  // namespace ovelmere

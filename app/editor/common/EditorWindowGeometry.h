#pragma once

#include <cstdint>
#include <optional>

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QWidget;

namespace ovelmere {

// Sizes of the editor's columns for the text size preference (0 small … 3 extra large; any
// other stored value counts as small).
struct EditorColumnSizes {
    int canvasMinimumWidth = 704;
    int inspectorWidth = 308;
    int inspectorIdealWidth = 462;
    int inspectorMaximumWidth = 682;
    int failureTextWidth = 572;
    double handleInset = 16.4;
    double fontPointSize = 14.3;
};
EditorColumnSizes editorColumnSizes(int64_t textSizePreference);

// The fitting rule every canvas layer shares: scaled by the smaller axis ratio inside a 24-point
// margin (each available extent at least 1), centred; scaled up as well as down.
QRectF canvasFittedRect(QSizeF imageSize, QSizeF canvasSize);

struct EditorWindowSizes {
    QSize minimum;
    QSize content;
};
// The new window's minimum and first content size on a screen whose available area is `visible`.
EditorWindowSizes editorWindowSizes(QRect visible, int64_t textSizePreference);

// The window's minimum frame size limited to the visible area; a frame smaller than that grows and
// is moved back inside the visible area. Returns the frame the window should have. Without a
// screen the visible area is the requested size at the origin.
QRect minimumSizeFrame(QRect frame, QSize requested, std::optional<QRect> screenArea, QSize* minimum);
// Applies it to a top-level window's frame on its screen. Before the window reports a frame it
// works on the client area and runs once more when the frame is first reported.
void applyMinimumSize(QWidget& window, QSize requested);

// Places a new window: centred when `cascade` is (0, 0), else at the cascade point; returns the
// next cascade point (offset down and right, back to the top left when it would leave the screen).
QPointF cascadeWindow(QWidget& window, QPointF cascade);

}  // namespace ovelmere

#include "app/editor/common/EditorWindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ovelmere {

namespace {

constexpr double kCascadeStep = 24;

// The available area of the window's screen, else of the primary screen; none without a screen.
std::optional<QRect> visibleArea(const QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

}  // namespace

EditorColumnSizes editorColumnSizes(int64_t textSizePreference)
{
    switch (textSizePreference) {
    case 1: return {800, 336, 525, 775, 650, 18.5, 16.25};
    case 2: return {832, 336, 546, 806, 728, 20.6, 18.2};
    case 3: return {832, 336, 546, 806, 806, 22.7, 20.15};
    default: return {};
    }
}

QRectF canvasFittedRect(QSizeF imageSize, QSizeF canvasSize)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    const double availableWidth = std::max(1.0, canvasSize.width() - 48);
    const double availableHeight = std::max(1.0, canvasSize.height() - 48);
    const double scale = std::min(availableWidth / imageSize.width(), availableHeight / imageSize.height());
    const QSizeF fitted(imageSize.width() * scale, imageSize.height() * scale);
    return {QPointF((canvasSize.width() - fitted.width()) / 2, (canvasSize.height() - fitted.height()) / 2), fitted};
}

EditorWindowSizes editorWindowSizes(QRect visible, int64_t textSizePreference)
{
    const EditorColumnSizes sizes = editorColumnSizes(textSizePreference);
    const int w = sizes.canvasMinimumWidth + sizes.inspectorWidth + 12;
    const QSize minimum(std::min(w, visible.width()), std::min(visible.height(), 560));
    const QSize content(std::min(visible.width(), std::max(w, int(std::lround(visible.width() * 0.72)))),
                        std::min(visible.height(), int(std::lround(visible.height() * 0.78))));
    return {minimum, content};
}

QRect minimumSizeFrame(QRect frame, QSize requested, std::optional<QRect> screenArea, QSize* minimum)
{
    const QRect visible = screenArea.value_or(QRect(QPoint(0, 0), requested));
    const QSize limited(std::min(visible.width(), requested.width()), std::min(visible.height(), requested.height()));
    if (minimum)
        *minimum = limited;
    if (frame.width() >= limited.width() && frame.height() >= limited.height())
        return frame;
    const int width = std::max(frame.width(), limited.width());
    const int height = std::max(frame.height(), limited.height());
    const int x = std::min(std::max(frame.x(), visible.x()), visible.x() + visible.width() - width);
    const int y = std::min(std::max(frame.y(), visible.y()), visible.y() + visible.height() - height);
    return {x, y, width, height};
}

void applyMinimumSize(QWidget& window, QSize requested)
{
    // The rule sizes the frame, title bar included; Qt sizes the client area inside it. Both are
    // read first: a raised minimum already resizes the window.
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    QSize minimum;
    const QRect fitted = minimumSizeFrame(frame, requested, visibleArea(window), &minimum);
    window.setMinimumSize((minimum - (frame.size() - client.size())).expandedTo(QSize(0, 0)));
    if (fitted == frame)
        return;
    // The frame moves; the client area keeps its offsets inside it.
    window.setGeometry(client.translated(fitted.topLeft() - frame.topLeft())
                           .adjusted(0, 0, fitted.width() - frame.width(), fitted.height() - frame.height()));
}

QPointF cascadeWindow(QWidget& window, QPointF cascade)
{
    const QRect visible = visibleArea(window).value_or(QRect(0, 0, 1440, 900));
    if (cascade.isNull()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(visible.center());
        window.move(frame.topLeft());
    } else {
        window.move(cascade.toPoint());
    }
    QPointF next = QPointF(window.frameGeometry().topLeft()) + QPointF(kCascadeStep, kCascadeStep);
    if (next.x() + window.width() > visible.right() || next.y() + window.height() > visible.bottom())
        next = QPointF(visible.topLeft()) + QPointF(kCascadeStep, kCascadeStep);
    return next;
}

}  // namespace ovelmere

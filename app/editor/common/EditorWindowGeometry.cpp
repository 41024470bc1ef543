#include "app/editor/common/EditorWindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

// The decorations the window's platform window reports: none before it has one and, on some
// platforms, none until the window manager has framed the shown window.
QMargins frameMargins(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// The rule on a window judged as having `frame` (its client area plus `margins`).
void applyToFrame(QWidget& window, QSize requested, QRect frame, QMargins margins)
{
    QSize minimum;
    const QRect fitted = minimumSizeFrame(frame, requested, visibleArea(window), &minimum);
    const QSize decorations(margins.left() + margins.right(), margins.top() + margins.bottom());
    // A raised minimum resizes the window at once; the geometry set next overrides that.
    window.setMinimumSize((minimum - decorations).expandedTo(QSize(0, 0)));
    const QRect client = fitted.marginsRemoved(margins);
    if (client != window.geometry())
        window.setGeometry(client);
}

constexpr const char* kFrameWatchName = "editorMinimumSizeFrameWatch";

// Left on a window the rule could only judge by its client area. When the window first reports
// a frame, the rule runs once more, judging the window by the size it had before the frameless
// runs grew it, so the frame rather than the client area fits the visible area. A size changed
// since then (by the user) is judged as it is. Then the watch ends.
class MinimumSizeFrameWatch : public QObject {
public:
    explicit MinimumSizeFrameWatch(QWidget& window) : QObject(&window), m_window(window)
    {
        setObjectName(QString::fromLatin1(kFrameWatchName));
        window.installEventFilter(this);
        watchHandle();
    }

    static MinimumSizeFrameWatch* of(const QWidget& window)
    {
        return window.findChild<MinimumSizeFrameWatch*>(QString::fromLatin1(kFrameWatchName),
                                                        Qt::FindDirectChildrenOnly);
    }

    // A frameless run took the window from `before` to `after`.
    void noteFramelessRun(QSize requested, QRect before, QRect after)
    {
        m_requested = requested;
        if (!m_after || before.size() != m_after->size())
            m_ownSize = before.size();
        m_after = after;
    }

    // The size to judge the window by now, and the end of the watch.
    QSize takeOwnSize(QRect client)
    {
        end();
        return m_after && client.size() == m_after->size() ? m_ownSize : client.size();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::WinIdChange || type == QEvent::Show)
            watchHandle();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::Expose)
            return false;
        if (!m_ended && !frameMargins(m_window).isNull())
            applyMinimumSize(m_window, m_requested);
        return false;
    }

private:
    void watchHandle()
    {
        QWindow* handle = m_window.windowHandle();
        if (!handle || handle == m_handle)
            return;
        m_handle = handle;
        handle->installEventFilter(this);  // Expose reaches the platform window, not the widget
    }

    void end()
    {
        m_ended = true;
        setObjectName(QString());
        m_window.removeEventFilter(this);
        if (m_handle)
            m_handle->removeEventFilter(this);
        deleteLater();  // may be inside its own filter
    }

    QWidget& m_window;
    QPointer<QWindow> m_handle;
    QSize m_requested;
    QSize m_ownSize;
    std::optional<QRect> m_after;
    bool m_ended = false;
};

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
    // The rule sizes the frame, title bar included; Qt sizes the client area inside it.
    const QRect client = window.geometry();
    const QMargins margins = frameMargins(window);
    MinimumSizeFrameWatch* watch = MinimumSizeFrameWatch::of(window);
    if (margins.isNull()) {
        applyToFrame(window, requested, client, margins);
        if (!watch)
            watch = new MinimumSizeFrameWatch(window);
        watch->noteFramelessRun(requested, client, window.geometry());
        return;
    }
    const QSize own = watch ? watch->takeOwnSize(client) : client.size();
    applyToFrame(window, requested, QRect(client.topLeft(), own).marginsAdded(margins), margins);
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

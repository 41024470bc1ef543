#include "app/editor/common/EditorHoverTint.h"

#include <optional>

#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace ovelmere {

namespace {

constexpr const char* kTintName = "editorHoverTint";

class EditorHoverTint : public QObject {
public:
    explicit EditorHoverTint(QWidget* widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QString::fromLatin1(kTintName));
        const QMargins margins = widget->contentsMargins();
        widget->setContentsMargins(margins + QMargins(3, 1, 3, 1));
        widget->setAttribute(Qt::WA_Hover);
        widget->installEventFilter(this);
    }

    bool shown() const { return m_hovering; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // The enter that a widget appearing under the pointer is sent is no hover yet.
            setHovering(false);
            m_shownUnder = QCursor::pos();
            break;
        case QEvent::Enter:
        case QEvent::HoverEnter:
            if (!m_shownUnder || QCursor::pos() != *m_shownUnder)
                enter();
            break;
        case QEvent::HoverMove:
            if (m_shownUnder && QCursor::pos() == *m_shownUnder)
                break;
            enter();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        case QEvent::Hide:
            m_shownUnder.reset();
            setHovering(false);
            break;
        case QEvent::Paint:
            if (m_hovering) {
                // Behind the widget's own painting, which follows.
                QPainter painter(m_widget);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath shape;
                shape.addRoundedRect(QRectF(m_widget->rect()), 4, 4);
                painter.fillPath(shape, QColor(208, 208, 208, qRound(0.16 * 255)));
            }
            break;
        default: break;
        }
        return false;
    }

private:
    void enter()
    {
        m_shownUnder.reset();
        setHovering(true);
    }

    void setHovering(bool hovering)
    {
        if (hovering == m_hovering)
            return;
        m_hovering = hovering;
        m_widget->update();
    }

    QWidget* m_widget;
    bool m_hovering = false;
    std::optional<QPoint> m_shownUnder{};
};

const EditorHoverTint* tintOf(const QWidget* widget)
{
    return widget->findChild<EditorHoverTint*>(QString::fromLatin1(kTintName), Qt::FindDirectChildrenOnly);
}

}  // namespace

void applyEditorHoverTint(QWidget* widget)
{
    if (!tintOf(widget))
        new EditorHoverTint(widget);
}

bool editorHoverTintShown(const QWidget* widget)
{
    const EditorHoverTint* tint = tintOf(widget);
    return tint && tint->shown();
}

}  // namespace ovelmere

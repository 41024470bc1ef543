/*
 * Stores the text scale as a dynamic property on a widget and finds it again by walking up the
 * parents, so controls need no pointer to their editor. A changed scale goes out as a custom event
 * to the widgets beneath, where a follower object filters it and reruns the function it holds.
 * setEditorFont() builds on this with one replaceable follower per widget. Two separate helpers
 * carry a new font size to existing widgets and shrink a font to fit a line.
 */
#include "app/editor/common/EditorTextScale.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPointer>
#include <QWidget>

namespace ovelmere {

namespace {

constexpr char kTextScaleProperty[] = "uiTextScale";

}  // namespace

// The nearest widget with the property wins, the starting one included; a null widget gives 1.
double editorTextScale(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant scale = w->property(kTextScaleProperty);
        if (scale.isValid())
            return scale.toDouble();
    }
    return 1;
}

void setEditorTextScale(QWidget* widget, double scale)
{
    const QVariant before = widget->property(kTextScaleProperty);
    // Set before the events go out, because handlers read the scale back through
    // editorTextScale().
    widget->setProperty(kTextScaleProperty, scale);
    // The first scale a widget gets is stored without an event; only a change from an earlier
    // value is told.
    if (!before.isValid() || before.toDouble() == scale)
        return;
    // Parents first, so a group laying out its controls sees them at their new sizes too. A
    // widget a handler before it deleted is passed over.
    const QList<QWidget*> below = widget->findChildren<QWidget*>();
    std::vector<QPointer<QWidget>> guarded(below.begin(), below.end());
    for (const QPointer<QWidget>& each : guarded) {
        if (!each)
            continue;
        QEvent changed(editorTextScaleChangeEvent());
        QCoreApplication::sendEvent(each, &changed);
    }
}

QEvent::Type editorTextScaleChangeEvent()
{
    // registerEventType() hands out a new number at each call, so the static keeps sender and
    // filters on the same one.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {

// Runs its function again whenever the widget it belongs to hears of a new text scale.
class TextScaleFollower : public QObject {
public:
    // The widget is the parent, so it deletes the follower along with itself.
    TextScaleFollower(QWidget* widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    void setApply(std::function<void()> apply) { m_apply = std::move(apply); }
    void apply() const { m_apply(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == editorTextScaleChangeEvent())
            m_apply();
        // Lets the event go on to the widget and to its other followers.
        return false;
    }

private:
    std::function<void()> m_apply;
};

// Tells the font follower from those followEditorTextScale() adds to the same widget, which stay
// when the font is replaced.
constexpr char kFontFollowerName[] = "editorFontFollower";

}  // namespace

// Each call adds another follower; earlier functions keep running too.
void followEditorTextScale(QWidget* widget, std::function<void()> apply)
{
    (new TextScaleFollower(widget, std::move(apply)))->apply();
}

void setEditorFont(QWidget* widget, std::function<QFont()> font)
{
    // The plain widget pointer is enough, as the follower holding this function is the widget's
    // child.
    std::function<void()> apply = [widget, font = std::move(font)] { widget->setFont(font()); };
    auto* follower = widget->findChild<TextScaleFollower*>(QLatin1String(kFontFollowerName), Qt::FindDirectChildrenOnly);
    if (follower) {
        follower->setApply(std::move(apply));
    } else {
        follower = new TextScaleFollower(widget, std::move(apply));
        follower->setObjectName(QLatin1String(kFontFollowerName));
    }
    follower->apply();
}

void setEditorFont(QWidget* widget, TextStyle style)
{
    setEditorFont(widget, [widget, style] { return editorFont(widget, style); });
}

void carryEditorFontSize(QWidget* root, const QFont& before, const QFont& after)
{
    // pixelSize() is -1 for a font set in points, so `before` decides the unit in which sizes are
    // compared.
    const bool pixels = before.pixelSize() > 0;
    if (pixels ? before.pixelSize() == after.pixelSize() : before.pointSizeF() == after.pointSizeF())
        return;
    for (QWidget* below : root->findChildren<QWidget*>()) {
        QFont font = below->font();
        // Only exact matches follow: with `before` at 13 pixels, a 12-pixel label keeps its size.
        if (pixels ? font.pixelSize() != before.pixelSize() : font.pixelSize() > 0 || font.pointSizeF() != before.pointSizeF())
            continue;
        if (after.pixelSize() > 0)
            font.setPixelSize(after.pixelSize());
        else
            font.setPointSizeF(after.pointSizeF());
        below->setFont(font);
    }
}

QFont editorFont(const QWidget* widget, TextStyle style)
{
    QFont font = widget->font();
    // The size comes from the style and not from the widget's present font, so repeated calls do
    // not compound. QFont takes no pixel size below 1.
    font.setPixelSize(std::max(1, qRound(scaledFontPointSize(style, editorTextScale(widget)))));
    return font;
}

QFont editorFontFitting(QFont font, const QString& text, double room, double minimumScale)
{
    const int size = font.pixelSize();
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    if (width <= room || width <= 0 || minimumScale >= 1)
        return font;
    if (size <= 0) {
        const double points = font.pointSizeF();
        if (points <= 0)
            return font;
        const double smallest = points * minimumScale;
        // The first guess is proportional: 12 points, a width of 120 and room for 90 give 9.
        // Negative room counts as zero and ends at the smallest size.
        double fitted = std::max(smallest, points * std::max(0.0, room) / width);
        font.setPointSizeF(fitted);
        // Advances do not scale exactly with the size: step down while the text is still too wide.
        while (fitted > smallest && QFontMetricsF(font).horizontalAdvance(text) > room) {
            fitted = std::max(smallest, fitted - points / 100);
            font.setPointSizeF(fitted);
        }
        return font;
    }
    // Rounded up so the result stays within the minimum: 13 pixels at 0.75 is 9.75, hence 10. At
    // that size the text may still be wider than `room`.
    const int smallest = std::max(1, int(std::ceil(size * minimumScale)));
    int fitted = std::max(smallest, int(std::floor(size * std::max(0.0, room) / width)));
    font.setPixelSize(fitted);
    // Advances do not scale exactly with the size: step down while a pixel more still fits.
    while (fitted > smallest && QFontMetricsF(font).horizontalAdvance(text) > room)
        font.setPixelSize(--fitted);
    return font;
}

}  // namespace ovelmere

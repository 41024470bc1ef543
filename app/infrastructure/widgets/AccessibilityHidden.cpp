#include "app/infrastructure/widgets/AccessibilityHidden.h"

#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace ovelmere {

namespace {

constexpr char kHiddenProperty[] = "ovelmereAccessibilityHidden";
constexpr char kHeadingProperty[] = "ovelmereAccessibilityHeading";

class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        hidden.focusable = false;
        return hidden;
    }

    QString text(QAccessible::Text) const override { return {}; }
};

// Asked for every class of an object's hierarchy in turn, so one factory serves any widget class.
QAccessibleInterface* accessibleFaceFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (object->property(kHiddenProperty).toBool())
        return new HiddenAccessible(widget);
    if (object->property(kHeadingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    return nullptr;
}

// Marks the widget for the factory. A face made before now (a label announces its text as it is
// built while a reader listens) is dropped unless `ours` says it is the marked one, so that the
// next query makes that.
template <typename Ours>
void setFace(QWidget& widget, const char* property, Ours ours)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFaceFactory); });
    widget.setProperty(property, true);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    if (face && !ours(face))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

}  // namespace

void hideFromAccessibility(QWidget& widget)
{
    setFace(widget, kHiddenProperty, [](QAccessibleInterface* face) { return dynamic_cast<HiddenAccessible*>(face); });
}

void markAsHeading(QWidget& widget)
{
    setFace(widget, kHeadingProperty, [](QAccessibleInterface* face) { return face->role() == QAccessible::Heading; });
}

}  // namespace ovelmere

#include "app/infrastructure/widgets/AccessibilityHidden.h"

#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace ovelmere {

namespace {

constexpr char kHiddenProperty[] = "ovelmereAccessibilityHidden";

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
QAccessibleInterface* hiddenAccessibleFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType() || !object->property(kHiddenProperty).toBool())
        return nullptr;
    return new HiddenAccessible(static_cast<QWidget*>(object));
}

}  // namespace

void hideFromAccessibility(QWidget& widget)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(hiddenAccessibleFactory); });
    widget.setProperty(kHiddenProperty, true);
    // A face made before now (a label announces its text as it is built while a reader listens)
    // is dropped, so that the next query makes the hidden one.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    if (face && !dynamic_cast<HiddenAccessible*>(face))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

}  // namespace ovelmere

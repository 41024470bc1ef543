/*
 * Gives screen readers a page tab list for the picker widget and a page tab for a marked button,
 * through a factory that tells them apart by dynamic properties. The factory answers null for
 * other objects, which leaves them to Qt's own handling. Selection is read from the button at
 * query time, so no copy can go stale.
 */
#include "app/launch/TabPickerAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace ovelmere {
namespace {

class PageTabAccessible : public QAccessibleWidget {
public:
    explicit PageTabAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
        // Objects connected to the button's toggled signal are then reported as controlled by this
        // tab.
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->click();
    }

private:
    // The cast holds because the constructor takes nothing but a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* tabPickerFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property("tabPicker").toBool())
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->property("tabButton").toBool())
        return new PageTabAccessible(button);
    return nullptr;
}

}  // namespace

void installTabPickerAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(tabPickerFactory);
}

}  // namespace ovelmere

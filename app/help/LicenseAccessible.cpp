#include "app/help/LicenseAccessible.h"

#include <mutex>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace ovelmere::help {

namespace {

const char kSegmentProperty[] = "ovelmereLicenseSegment";

// A checkable segment: pressing and toggling both click it, so the picker's choice follows.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction() << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Answers at the Qt class, for the segments only.
QAccessibleInterface* licenseAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QPushButton") && object->property(kSegmentProperty).toBool())
        return new SegmentAccessible(static_cast<QAbstractButton*>(object));
    return nullptr;
}

}  // namespace

// Qt may have made the button's stock interface already (it does when its text is set): ours
// replaces it from then on.
void installSegmentAccessibility(QAbstractButton* segment)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(licenseAccessibleFactory); });
    segment->setProperty(kSegmentProperty, true);
    QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(segment);
    if (cached && !dynamic_cast<SegmentAccessible*>(cached))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}

}  // namespace ovelmere::help

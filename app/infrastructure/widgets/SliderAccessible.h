#pragma once

#include <functional>

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QString>

namespace ovelmere {

// What a screen reader meets on a slider drawn by the program: a slider with its range, its
// value as the owner says it, and a value the reader can set while the slider is enabled. A
// progress bar reads the same way under its own role, with no setter.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    struct Facts {
        std::function<double()> value;
        std::function<double()> lower;
        std::function<double()> upper;
        std::function<double()> step;
        std::function<QString()> valueText;
        std::function<void(double)> set;  // none: the value cannot be set
    };

    SliderAccessible(QWidget* slider, Facts facts, QAccessible::Role role = QAccessible::Slider)
        : QAccessibleWidget(slider, role), m_facts(std::move(facts))
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return m_facts.valueText();
        return QAccessibleWidget::text(type);
    }
    QVariant currentValue() const override { return m_facts.value(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (m_facts.set && widget()->isEnabled())
            m_facts.set(value.toDouble());
    }
    QVariant maximumValue() const override { return m_facts.upper(); }
    QVariant minimumValue() const override { return m_facts.lower(); }
    QVariant minimumStepSize() const override { return m_facts.step(); }

private:
    Facts m_facts;
};

}  // namespace ovelmere

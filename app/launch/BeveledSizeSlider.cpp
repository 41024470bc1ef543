#include "app/launch/BeveledSizeSlider.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QAccessible>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/infrastructure/widgets/SliderAccessible.h"

namespace ovelmere {
namespace {

double usableWidth(double width, double knobDiameter)
{
    return std::max(width - knobDiameter, 1.0);
}

QAccessibleInterface* sizeSliderAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("ovelmere::BeveledSizeSlider") || !object || !object->isWidgetType())
        return nullptr;
    auto* slider = static_cast<BeveledSizeSlider*>(object);
    return new SliderAccessible(slider, {.value = [slider] { return slider->value(); },
                                         .lower = [slider] { return slider->lower(); },
                                         .upper = [slider] { return slider->upper(); },
                                         .step = [slider] { return slider->step(); },
                                         .valueText = [slider] { return slider->valueText(); },
                                         .set = [slider](double value) { slider->setValue(value); }});
}

}  // namespace

double sliderFraction(double value, double lower, double upper)
{
    if (!(upper > lower))
        return 0;
    return std::clamp((value - lower) / (upper - lower), 0.0, 1.0);
}

double sliderValueForDrag(double x, double width, double knobDiameter, double lower, double upper, double step)
{
    const double usable = usableWidth(width, knobDiameter);
    const double along = std::clamp(x - knobDiameter * 0.5, 0.0, usable);
    const double raw = lower + (upper - lower) * along / usable;
    const double snapped = step * std::round(raw / step);  // half away from zero
    return std::clamp(snapped, lower, upper);
}

BeveledSizeSlider::BeveledSizeSlider(double lower, double upper, double step, QWidget* parent)
    : QWidget(parent)
    , m_lower(lower)
    , m_upper(upper)
    , m_step(step > 0 ? step : 1)
    , m_value(lower)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(sizeSliderAccessibleFactory); });
    setFixedHeight(static_cast<int>(std::ceil(m_knobDiameter)));
    setFocusPolicy(Qt::StrongFocus);
}

void BeveledSizeSlider::setValue(double value)
{
    value = std::clamp(value, m_lower, std::max(m_lower, m_upper));
    if (value == m_value)
        return;
    m_value = value;
    update();
    QAccessibleValueChangeEvent changed(this, value);
    QAccessible::updateAccessibility(&changed);
    emit valueChanged(value);
}

QString BeveledSizeSlider::valueText() const
{
    return m_valueText ? m_valueText(m_value) : QString::number(m_value);
}

void BeveledSizeSlider::setKnobDiameter(double points)
{
    m_knobDiameter = points;
    setFixedHeight(static_cast<int>(std::ceil(points)));
    update();
}

QSize BeveledSizeSlider::sizeHint() const
{
    return {160, static_cast<int>(std::ceil(m_knobDiameter))};
}

void BeveledSizeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double groove = (m_knobDiameter - m_trackHeight) / 2;
    QPainterPath track;
    track.addRoundedRect(QRectF(0, groove, w, m_trackHeight), m_trackHeight / 2, m_trackHeight / 2);
    painter.fillPath(track, QColor(26, 26, 26));
    // Inner shadows: dark from the top left, a faint light edge from the bottom right.
    painter.setPen(QPen(QColor(0, 0, 0, 153), 1));
    painter.drawPath(track.translated(1, 1).intersected(track));
    painter.setPen(QPen(QColor(255, 255, 255, 36), 1));
    painter.drawPath(track.translated(-1, -1).intersected(track));

    const double x = sliderFraction(m_value, m_lower, m_upper) * usableWidth(w, m_knobDiameter);
    const QRectF knob(x, 0, m_knobDiameter, m_knobDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(knob.translated(1, 2).adjusted(1, 1, -1, -1));
    QLinearGradient fill(knob.topLeft(), knob.bottomRight());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor::fromRgbF(0.78, 0.78, 0.78));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(255, 255, 255, 235), 1.2));
    painter.drawEllipse(knob.adjusted(0.6, 0.6, -0.6, -0.6));
}

void BeveledSizeSlider::dragTo(double x)
{
    setValue(sliderValueForDrag(x, width(), m_knobDiameter, m_lower, m_upper, m_step));
}

void BeveledSizeSlider::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    dragTo(event->position().x());
}

void BeveledSizeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        dragTo(event->position().x());
}

void BeveledSizeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging)
        dragTo(event->position().x());
    m_dragging = false;
    emit dragEnded();
}

void BeveledSizeSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: setValue(m_value - m_step); break;
    case Qt::Key_Right:
    case Qt::Key_Up: setValue(m_value + m_step); break;
    case Qt::Key_Home: setValue(m_lower); break;
    case Qt::Key_End: setValue(m_upper); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void BeveledSizeSlider::hideEvent(QHideEvent* event)
{
    m_dragging = false;
    emit dragEnded();
    QWidget::hideEvent(event);
}

}  // namespace ovelmere

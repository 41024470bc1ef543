/*
 * Draws a groove with a round knob and turns pointer drags, keys and requests from assistive tools
 * into a value between two bounds. All three routes end in setValue, which clamps, repaints,
 * informs accessibility and then emits valueChanged. Dragging maps a pointer place to a value and
 * painting maps the value back to a place; both use the same usable width, so the knob stays under
 * the pointer. The drag flag and mouse tracking are switched together, and several events can end
 * a drag. The soft shadows are blurred in memory at each repaint.
 */
#include "app/launch/BeveledSizeSlider.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <QAccessible>
#include <QFocusEvent>
#include <QImage>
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
    // The knob's left edge can travel the width less one knob. The floor of 1 keeps the division
    // in sliderValueForDrag defined when the slider is narrower than its knob: width 10 with a
    // knob of 20 gives 1, not -10.
    return std::max(width - knobDiameter, 1.0);
}

QAccessibleInterface* sizeSliderAccessibleFactory(const QString& className, QObject* object)
{
    // Qt offers objects of other classes to this factory too. A null answer leaves them to other
    // factories, and the name check is what makes the cast below valid.
    if (className != QLatin1String("ovelmere::BeveledSizeSlider") || !object || !object->isWidgetType())
        return nullptr;
    auto* slider = static_cast<BeveledSizeSlider*>(object);
    // The lambdas read the slider at each query, so a screen reader gets the current value and
    // text. Setting goes through setValue and is clamped and announced like a drag.
    return new SliderAccessible(slider, {.value = [slider] { return slider->value(); },
                                         .lower = [slider] { return slider->lower(); },
                                         .upper = [slider] { return slider->upper(); },
                                         .step = [slider] { return slider->step(); },
                                         .valueText = [slider] { return slider->valueText(); },
                                         .set = [slider](double value) { slider->setValue(value); }});
}

// One box pass of half-width `half` along `count` bytes `stride` apart, the edge values held past the ends.
void boxPass(uchar* first, int count, qsizetype stride, int half, std::vector<int>& scratch)
{
    // The pass writes over its own input, so it averages from a copy; otherwise bytes already
    // blurred would enter later sums. `count` must be at least 1 for the clamp in `at`, which
    // shadowImage ensures.
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        scratch[size_t(i)] = first[i * stride];
    const auto at = [&](int i) { return scratch[size_t(std::clamp(i, 0, count - 1))]; };
    const int width = 2 * half + 1;
    int sum = 0;
    for (int i = -half; i <= half; ++i)
        sum += at(i);
    // A running sum gains the byte entering the window and drops the one leaving it, so the cost
    // does not grow with `half`. With half 1, the bytes 0, 0, 255 become 0, 85, 170; adding width
    // / 2 rounds to nearest.
    for (int i = 0; i < count; ++i) {
        first[i * stride] = static_cast<uchar>((sum + width / 2) / width);
        sum += at(i + half + 1) - at(i - half);
    }
}

// The shadow `shape` casts when moved by `offset`, blurred over `radius` points, in `colour`, as an
// image of `bounds` at `ratio` pixels a point. An inner shadow is cast inside the shape by all that
// lies outside it; the caller clips it to the shape.
QImage shadowImage(const QPainterPath& shape, QPointF offset, double radius, const QColor& colour,
                   const QRectF& bounds, double ratio, bool inner)
{
    // At least one pixel each way, so that the image is valid and boxPass has something to read
    // even for empty bounds.
    const QSize pixels(std::max(1, int(std::ceil(bounds.width() * ratio))),
                       std::max(1, int(std::ceil(bounds.height() * ratio))));
    QImage mask(pixels, QImage::Format_Alpha8);
    // An inner shadow starts from full coverage and has the shape cut out of it; an outer one
    // starts empty and has the shape filled in.
    mask.fill(inner ? 255 : 0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.translate(-bounds.topLeft() + offset);
        // Source mode replaces what is there. With the default blending, filling with transparent
        // would leave the mask unchanged and an inner shadow would have no hole.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillPath(shape, inner ? QColor(Qt::transparent) : QColor(Qt::black));
    }
    // Two box passes each way come close to a Gaussian of half the radius.
    const int half = std::max(1, int(std::lround(radius * ratio / 2)));
    std::vector<int> scratch;
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < mask.height(); ++y)
            boxPass(mask.scanLine(y), mask.width(), 1, half, scratch);
        // Columns step by bytesPerLine rather than by the width, because QImage pads its rows to a
        // multiple of four bytes.
        for (int x = 0; x < mask.width(); ++x)
            boxPass(mask.bits() + x, mask.height(), mask.bytesPerLine(), half, scratch);
    }
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* coverage = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            out[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), coverage[x] * colour.alpha() / 255));
    }
    // Makes drawImage treat the pixels as `ratio` to a point, so the shadow covers `bounds` and is
    // not enlarged on a dense screen.
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

}  // namespace

double sliderFraction(double value, double lower, double upper)
{
    // Written as a negation so that a NaN bound is also taken for an empty range, which avoids a
    // division by zero or NaN.
    if (!(upper > lower))
        return 0;
    return std::clamp((value - lower) / (upper - lower), 0.0, 1.0);
}

double sliderValueForDrag(double x, double width, double knobDiameter, double lower, double upper, double step)
{
    const double usable = usableWidth(width, knobDiameter);
    // The pointer is taken as the knob's centre, hence the half diameter. For width 160, knob 20
    // and x 90, this is 80 of 140 usable points.
    const double along = std::clamp(x - knobDiameter * 0.5, 0.0, usable);
    const double raw = lower + (upper - lower) * along / usable;
    // Steps are counted from zero, not from `lower`. In the range 100 to 300 with step 25, 80 of
    // 140 points gives about 214.3, which is 8.57 steps and snaps to 225. The clamp then catches a
    // multiple outside the range.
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
    // Factories are registered for the whole process, so the first slider installs this one and
    // later sliders add no duplicates.
    std::call_once(installed, [] { QAccessible::installFactory(sizeSliderAccessibleFactory); });
    setFixedHeight(static_cast<int>(std::ceil(m_knobDiameter)) + 2 * m_shadowRoom);
    setFocusPolicy(Qt::StrongFocus);
}

void BeveledSizeSlider::setValue(double value)
{
    // std::clamp needs ordered bounds; with an inverted range the value stays at the lower one.
    // The value is not snapped to the step here, so a caller can set one between steps.
    value = std::clamp(value, m_lower, std::max(m_lower, m_upper));
    // An unchanged value emits nothing, which stops two controls bound to each other from
    // signalling in circles.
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
    // The height is rounded up so a fractional knob is not cut: 17.5 points with a room of 5 gives
    // 18 + 10 = 28.
    setFixedHeight(static_cast<int>(std::ceil(points)) + 2 * m_shadowRoom);
    update();
}

void BeveledSizeSlider::setShadowRoom(int points)
{
    m_shadowRoom = std::max(0, points);
    setFixedHeight(static_cast<int>(std::ceil(m_knobDiameter)) + 2 * m_shadowRoom);
    update();
}

QSize BeveledSizeSlider::sizeHint() const
{
    return {160, static_cast<int>(std::ceil(m_knobDiameter)) + 2 * m_shadowRoom};
}

void BeveledSizeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double top = (height() - m_knobDiameter) / 2;  // the knob's top, with the shadow's room around it
    const double groove = top + (m_knobDiameter - m_trackHeight) / 2;
    QPainterPath track;
    track.addRoundedRect(QRectF(0, groove, w, m_trackHeight), m_trackHeight / 2, m_trackHeight / 2);
    painter.fillPath(track, QColor(26, 26, 26));
    // Inner shadows: dark from the top left, a faint light edge from the bottom right.
    const double ratio = devicePixelRatioF();
    const QRectF trackBounds = track.boundingRect();
    painter.save();
    // The inner shadow images also cover the corners outside the rounded groove, so they are
    // clipped to it. The clip is lifted again before the knob, which is taller than the groove.
    painter.setClipPath(track);
    painter.drawImage(trackBounds.topLeft(),
                      shadowImage(track, {1, 1}, 2, QColor(0, 0, 0, 153), trackBounds, ratio, true));
    painter.drawImage(trackBounds.topLeft(),
                      shadowImage(track, {-1, -1}, 2, QColor(255, 255, 255, 36), trackBounds, ratio, true));
    painter.restore();

    const double x = sliderFraction(m_value, m_lower, m_upper) * usableWidth(w, m_knobDiameter);
    const QRectF knob(x, top, m_knobDiameter, m_knobDiameter);
    QPainterPath round;
    round.addEllipse(knob);
    // The knob's box is moved by the shadow's offset and widened by 3 points for the blur. It thus
    // reaches 2 + 3 = 5 points below the knob, which is kShadowRoom.
    const QRectF shadowBounds = knob.translated(1, 2).adjusted(-3, -3, 3, 3);
    painter.drawImage(shadowBounds.topLeft(),
                      shadowImage(round, {1, 2}, 2, QColor(0, 0, 0, 128), shadowBounds, ratio, false));
    QLinearGradient fill(knob.topLeft(), knob.bottomRight());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor::fromRgbF(0.78, 0.78, 0.78));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(255, 255, 255, 235), 1.2));
    // Half the pen's width of 1.2 is taken off each side, so the outline stays within the knob's
    // diameter.
    painter.drawEllipse(knob.adjusted(0.6, 0.6, -0.6, -0.6));
}

void BeveledSizeSlider::dragTo(double x)
{
    setValue(sliderValueForDrag(x, width(), m_knobDiameter, m_lower, m_upper, m_step));
}

void BeveledSizeSlider::endDrag()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    setMouseTracking(false);
    emit dragEnded();
}

void BeveledSizeSlider::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    setMouseTracking(true);  // so that a move after a release that went elsewhere reaches the slider
    dragTo(event->position().x());
}

void BeveledSizeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    // A move with no button held: the release went elsewhere, and the drag is over.
    if (event->buttons() == Qt::NoButton) {
        endDrag();
        return;
    }
    dragTo(event->position().x());
}

void BeveledSizeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The last position is applied while isDragging() still holds, so listeners see that change as
    // part of the drag and get dragEnded after it.
    if (m_dragging)
        dragTo(event->position().x());
    m_dragging = false;
    setMouseTracking(false);
    emit dragEnded();
}

// Keys emit valueChanged but not dragEnded, so a listener that acts at the end of a drag must
// handle them separately. Overshoot is clamped by setValue: 95 plus a step of 10 stops at an upper
// bound of 100. Other keys go to the base class and are not accepted here.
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

// A drag cut off (a popup or another window took the pointer, or the slider was disabled) ends as
// a release would.
void BeveledSizeSlider::focusOutEvent(QFocusEvent* event)
{
    endDrag();
    QWidget::focusOutEvent(event);
}

void BeveledSizeSlider::changeEvent(QEvent* event)
{
    // Both event types also arrive for the opposite change, so the current state is checked:
    // becoming enabled or active leaves a drag running.
    if ((event->type() == QEvent::EnabledChange && !isEnabled()) ||
        (event->type() == QEvent::ActivationChange && !isActiveWindow()))
        endDrag();
    QWidget::changeEvent(event);
}

void BeveledSizeSlider::hideEvent(QHideEvent* event)
{
    // Unlike endDrag, this emits dragEnded without asking whether a drag was running.
    m_dragging = false;
    setMouseTracking(false);
    emit dragEnded();
    QWidget::hideEvent(event);
}

}  // namespace ovelmere

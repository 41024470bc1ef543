/*
 * Builds the shared parts of status-strip items: scaled labels, symbols and buttons, a slot for
 * notices, and a self-drawn button. The button tracks hover through enter and leave events and
 * press through its own signals; both feed animate(), and paintEvent() mixes the two running
 * values into fill, label colour and size. A slot for fillStripSlot() should come from
 * makeStripSlot(), as the former relies on the slot having a layout.
 */
#include "app/operationlog/strip/StripItemStyle.h"

#include <cmath>
#include <utility>

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

int scaled(double base, double textScale)
{
    // Rounds to the nearest whole number, halves away from zero: 5 at scale 1.5 is 7.5 and gives
    // 8, where a bare cast would cut it to 7.
    return static_cast<int>(std::lround(base * textScale));
}

QLabel* makeCalloutLabel(double textScale, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(scaledFont(TextStyle::callout, textScale));
    label->setTextFormat(Qt::PlainText);  // texts carry file names: never read as markup
    return label;
}

// The font is replaced whole, weight included, so StripPauseButton with its demi-bold label has
// its own setTextScale().
void setCalloutFont(double textScale, std::initializer_list<QWidget*> widgets)
{
    const QFont callout = scaledFont(TextStyle::callout, textScale);
    for (QWidget* widget : widgets)
        widget->setFont(callout);
}

// Names are compared whole, and one not listed here gives a bullet. A new symbol needs an entry in
// symbolSpokenName() too, or it is announced as "Status".
QString symbolGlyph(const QString& symbolName)
{
    if (symbolName == QLatin1String("exclamationmark.triangle"))
        return QStringLiteral("\u26A0");
    if (symbolName == QLatin1String("xmark.circle.fill"))
        return QStringLiteral("\u2716");
    if (symbolName == QLatin1String("xmark.circle"))
        return QStringLiteral("\u2715");
    if (symbolName == QLatin1String("checkmark.circle"))
        return QStringLiteral("\u2713");
    if (symbolName == QLatin1String("exclamationmark.circle"))
        return QStringLiteral("!");
    if (symbolName == QLatin1String("info.circle"))
        return QStringLiteral("\u24D8");
    if (symbolName == QLatin1String("clock"))
        return QStringLiteral("\u23F2");
    if (symbolName == QLatin1String("cloud"))
        return QStringLiteral("\u2601");
    if (symbolName == QLatin1String("arrow.triangle.2.circlepath"))
        return QStringLiteral("\u21BB");
    if (symbolName == QLatin1String("chevron.up"))
        return QStringLiteral("\u2303");
    if (symbolName == QLatin1String("chevron.down"))
        return QStringLiteral("\u2304");
    return QStringLiteral("\u2022");
}

QString symbolSpokenName(const QString& symbolName)
{
    static const std::pair<const char*, const char*> spoken[] = {
        {"exclamationmark.triangle", "Warning"},
        {"exclamationmark.triangle.fill", "Warning"},
        {"exclamationmark.circle", "Attention"},
        {"xmark.circle.fill", "Error"},
        {"xmark.circle", "Error"},
        {"xmark.octagon.fill", "Error"},
        {"checkmark.circle", "Done"},
        {"info.circle", "Information"},
        {"clock", "Waiting"},
        {"cloud", "Cloud"},
        {"arrow.triangle.2.circlepath", "Folder changes"},
        {"chevron.up", "Collapse"},
        {"chevron.down", "Expand"},
    };
    for (const auto& [symbol, words] : spoken)
        if (symbolName == QLatin1String(symbol))
            return QString::fromLatin1(words);
    return QStringLiteral("Status");
}

QLabel* makeSymbolLabel(const QString& symbolName, QWidget* parent)
{
    auto* label = new QLabel(symbolGlyph(symbolName), parent);
    label->setObjectName(symbolName);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAccessibleName(symbolSpokenName(symbolName));
    return label;
}

QPushButton* makeBorderlessButton(const QString& text, double textScale, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(scaledFont(TextStyle::callout, textScale));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* makeDismissButton(double textScale, const QString& accessibleName, QWidget* parent)
{
    QPushButton* button = makeBorderlessButton(symbolGlyph(QStringLiteral("xmark.circle.fill")), textScale, parent);
    button->setObjectName(QStringLiteral("xmark.circle.fill"));
    // Replaces the name makeBorderlessButton() set, which is the bare glyph and would tell a
    // screen reader user little.
    button->setAccessibleName(accessibleName);
    button->setForegroundRole(QPalette::PlaceholderText);
    return button;
}

QWidget* makeStripSlot()
{
    auto* slot = new QWidget;
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    slot->hide();
    return slot;
}

// `shown` is the caller's own pointer and is updated here; on entry it must be the widget now in
// the slot, or null. `strip` becomes the slot's child through the layout and has to be a different
// widget, since the old one is deleted. A null `strip` empties and hides the slot.
void fillStripSlot(QWidget* slot, QWidget*& shown, QWidget* strip)
{
    if (shown) {
        // Hidden now because deleteLater() waits for the event loop, and until then old and new
        // would stand together.
        shown->hide();
        shown->deleteLater();
    }
    shown = strip;
    if (strip) {
        slot->layout()->addWidget(strip);
        strip->show();  // at once, not when the layout next runs
    }
    slot->setVisible(strip != nullptr);
}

StripPauseButton::StripPauseButton(const QString& text, const QString& accessibleLabel, const QString& accessibleHint,
                                   const QString& help, double textScale, QWidget* parent)
    : QPushButton(text, parent)
{
    setTextScale(textScale);
    setAccessibleName(accessibleLabel);
    setAccessibleDescription(accessibleHint);
    setToolTip(help);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    for (auto [animation, durationMs] : {std::pair{&m_hover, 120}, std::pair{&m_press, 80}}) {
        animation->setDuration(durationMs);
        // This curve stays within 0 to 1; one that overshoots would push the blended colours and
        // the size past their end values.
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // Equal start and end values give both animations a valid 0.0 before they first run, so
        // the first paint shows the resting look.
        animation->setStartValue(0.0);
        animation->setEndValue(0.0);
        connect(animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    connect(this, &QPushButton::pressed, this, [this] { animate(m_press, true); });
    connect(this, &QPushButton::released, this, [this] { animate(m_press, false); });
}

void StripPauseButton::setTextScale(double textScale)
{
    m_textScale = textScale;
    QFont labelFont = scaledFont(TextStyle::callout, textScale);
    labelFont.setWeight(QFont::DemiBold);
    setFont(labelFont);
    updateGeometry();  // the size hint pads by the scale
}

void StripPauseButton::animate(QVariantAnimation& animation, bool on)
{
    // Starts from the value now shown, so a reversal midway does not jump: leaving at 0.6 runs
    // from 0.6 back to 0. It must be read before the new range is set.
    const double from = animation.currentValue().isValid() ? animation.currentValue().toDouble() : 0.0;
    animation.stop();
    animation.setStartValue(from);
    animation.setEndValue(on ? 1.0 : 0.0);
    animation.start();
}

// These four colours repeat the end points paintEvent() blends between, such as 172 for hover and
// press both at 1; keep the two in step.
QColor StripPauseButton::fillColor() const
{
    const bool pressed = isDown();
    if (pressed && m_hovering)
        return QColor(172, 172, 172);
    if (pressed)
        return QColor(44, 44, 44);
    if (m_hovering)
        return QColor(200, 200, 200);
    return QColor(58, 58, 58);
}

QColor StripPauseButton::labelColor() const
{
    if (!isEnabled())
        return QColor(140, 140, 140);
    return m_hovering ? QColor(42, 42, 42) : QColor(224, 224, 224);
}

QSize StripPauseButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // The padding goes on both sides: at scale 1, a text of 40 by 16 gives 64 by 26.
    return {text.width() + 2 * scaled(12, m_textScale), text.height() + 2 * scaled(5, m_textScale)};
}

void StripPauseButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    animate(m_hover, true);
    update();
    QPushButton::enterEvent(event);
}

void StripPauseButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    animate(m_hover, false);
    update();
    QPushButton::leaveEvent(event);
}

void StripPauseButton::paintEvent(QPaintEvent*)
{
    const double hover = m_hover.currentValue().toDouble();
    const double press = m_press.currentValue().toDouble();
    const auto blend = [](QColor from, QColor to, double amount) {
        return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                                from.greenF() + (to.greenF() - from.greenF()) * amount,
                                from.blueF() + (to.blueF() - from.blueF()) * amount);
    };
    // Hover picks a shade within each pair, then press mixes the two results. With hover at 0.5
    // and no press the fill is 58 + 142 * 0.5 = 129.
    const QColor unpressed = blend(QColor(58, 58, 58), QColor(200, 200, 200), hover);
    const QColor pressedFill = blend(QColor(44, 44, 44), QColor(172, 172, 172), hover);
    const QColor label = isEnabled() ? blend(QColor(224, 224, 224), QColor(42, 42, 42), hover) : labelColor();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outer half of the 2-wide focus outline, which the
    // widget's edge would cut off.
    QRectF area = rect().adjusted(1, 1, -1, -1);
    // A full press shrinks the shape to 97% about its centre; the text keeps its size.
    const double size = 1.0 - 0.03 * press;
    const QPointF centre = area.center();
    area = QRectF(centre.x() - area.width() * size / 2, centre.y() - area.height() * size / 2, area.width() * size,
                  area.height() * size);
    QPainterPath shape;
    shape.addRoundedRect(area, 6, 6);
    painter.fillPath(shape, blend(unpressed, pressedFill, press));
    // The base class's painting is not called, so keyboard focus has to be drawn here.
    if (hasFocus())
        painter.strokePath(shape, QPen(palette().color(QPalette::Highlight), 2));
    painter.setPen(label);
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter, text());
}

}  // namespace ovelmere

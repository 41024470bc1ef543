/*
 * Draws and drives a slider track and sets it in a labelled row with an optional field or text for
 * the value. Edits by mouse, keys or assistive technology leave the track as valueEdited, which
 * the row passes to its write callback; typed text gets there through commitField(). The row keeps
 * no value of its own: refresh() reads it and hands it to the track and the text. A track edit
 * does not call refresh(), so whoever owns the value has to do so after a change. Setting the
 * track's value emits no valueEdited, so a refresh does not write back.
 */
#include "app/editor/inspector/EditorSliderRow.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorAdjustmentHelp.h"
#include "app/infrastructure/widgets/SliderAccessible.h"

namespace ovelmere {

namespace {

constexpr double kThumb = 16;
constexpr double kTrackHeight = 24;

QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

QColor hsb(double h, double s, double b)
{
    return QColor::fromHsvF(float(h), float(s), float(b));
}

// A track as a slider, its value said in its value format; the row's help sentence is the description.
QAccessibleInterface* trackAccessibleFactory(const QString& className, QObject* object)
{
    // Qt asks the installed factories about objects of many classes, and null leaves the object to
    // the others. The name is the one the meta-object reports, namespace included, so renaming the
    // class or its namespace has to be repeated here; the cast below relies on the match.
    if (className != QLatin1String("ovelmere::EditorTrackSlider") || !object || !object->isWidgetType())
        return nullptr;
    auto* track = static_cast<EditorTrackSlider*>(object);
    return new SliderAccessible(track, {.value = [track] { return track->value(); },
                                        .lower = [track] { return track->lower(); },
                                        .upper = [track] { return track->upper(); },
                                        .step = [track] { return (track->upper() - track->lower()) / 100; },
                                        .valueText = [track] { return track->valueText(); },
                                        .set = [track](double value) { track->editTo(value); }});
}

}  // namespace

namespace EditorTrackPalette {
// paintEvent() spreads the colours of a palette evenly from left to right, so the middle one of
// three lies at half the track's width.
std::vector<QColor> luminance() { return {white(0.12), white(0.85)}; }
std::vector<QColor> temperature() { return {hsb(0.58, 0.85, 0.85), white(0.6), hsb(0.12, 0.9, 0.92)}; }
std::vector<QColor> tint() { return {hsb(0.33, 0.8, 0.75), white(0.6), hsb(0.87, 0.65, 0.95)}; }
std::vector<QColor> redBalance() { return {hsb(0.5, 0.8, 0.8), white(0.6), hsb(0, 0.85, 0.9)}; }
std::vector<QColor> greenBalance() { return {hsb(0.83, 0.8, 0.85), white(0.6), hsb(0.33, 0.85, 0.8)}; }
std::vector<QColor> blueBalance() { return {hsb(0.13, 0.85, 0.9), white(0.6), hsb(0.6, 0.85, 0.85)}; }
std::vector<QColor> shadowTint() { return {hsb(0.33, 0.8, 0.7), white(0.6), hsb(0.87, 0.7, 0.85)}; }
std::vector<QColor> redPrimaryHue() { return {hsb(0.9, 0.85, 0.85), hsb(0, 0.85, 0.85), hsb(0.08, 0.9, 0.9)}; }
std::vector<QColor> greenPrimaryHue() { return {hsb(0.16, 0.85, 0.85), hsb(0.33, 0.85, 0.75), hsb(0.45, 0.85, 0.8)}; }
std::vector<QColor> bluePrimaryHue() { return {hsb(0.48, 0.85, 0.85), hsb(0.6, 0.85, 0.85), hsb(0.78, 0.8, 0.85)}; }
std::vector<QColor> redPrimarySaturation() { return {white(0.55), hsb(0, 0.9, 0.85)}; }
std::vector<QColor> greenPrimarySaturation() { return {white(0.55), hsb(0.33, 0.9, 0.75)}; }
std::vector<QColor> bluePrimarySaturation() { return {white(0.55), hsb(0.6, 0.9, 0.85)}; }
std::vector<QColor> dehaze() { return {white(0.12), white(0.85)}; }
std::vector<QColor> vibrance()
{
    return {white(0.55),           hsb(0, 0.55, 0.8),   hsb(0.15, 0.75, 0.9), hsb(0.35, 0.85, 0.8),
            hsb(0.55, 0.9, 0.85), hsb(0.75, 0.9, 0.85), hsb(0.95, 0.95, 0.9)};
}
std::vector<QColor> monochromeBand(double hue) { return {hsb(hue, 0.55, 0.16), hsb(hue, 0.8, 0.72), hsb(hue, 0.1, 0.97)}; }
}  // namespace EditorTrackPalette

// Only the precisions 3 and 2 are recognised; other formats count as whole numbers. "%.2f" gives 2
// and "%.0f" gives 0.
int fractionDigits(const QString& format)
{
    if (format.contains(QStringLiteral(".3")))
        return 3;
    if (format.contains(QStringLiteral(".2")))
        return 2;
    return 0;
}

// Rounds to the format's precision, writes the number in the user's locale and drops trailing
// zeros of the fraction. With "%.2f", 0.5 is first "0.50" and then "0.5", while 2 ends as "2" in a
// locale with a decimal point.
QString sliderFieldText(double value, const QString& format)
{
    const int digits = fractionDigits(format);
    const double scale = std::pow(10.0, digits);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0;  // -0.0001 reads "0"
    const QLocale locale;
    QString text = locale.toString(rounded, 'f', digits);
    if (digits == 0)
        return text;
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    const qsizetype dot = text.lastIndexOf(point);
    if (dot < 0)
        return text;
    // Stops at the decimal point, so "10.00" becomes "10" and not "1". The lengths are asked for
    // because a digit of some locales takes two UTF-16 units.
    while (text.endsWith(zero) && text.size() > dot + point.size())
        text.chop(zero.size());
    if (text.size() == dot + point.size())
        text.chop(point.size());
    return text;
}

// ---------------------------------------------------------------- track

EditorTrackSlider::EditorTrackSlider(double lower, double upper, std::vector<QColor> colors, bool isReversed, QWidget* parent)
    : QWidget(parent), m_lower(lower), m_upper(upper), m_colors(std::move(colors)), m_isReversed(isReversed)
{
    // The first track made installs the accessibility factory for the whole process; later ones
    // skip this.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(trackAccessibleFactory); });
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(int(kTrackHeight));
}

QSize EditorTrackSlider::sizeHint() const
{
    return {160, qCeil(kTrackHeight * editorTextScale(this))};
}

// Takes the value as it is, even outside the range; fraction() then rests the thumb at the nearer
// end. An unchanged value causes no repaint and no accessibility event, so frequent refreshes cost
// little.
void EditorTrackSlider::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, value);
        QAccessible::updateAccessibility(&changed);
    }
}

QString EditorTrackSlider::valueText() const
{
    if (m_valueSpeech)
        return m_valueSpeech(m_value);
    // The format is applied printf-style to one double, so it must hold exactly one floating-point
    // conversion.
    return QString::asprintf(m_valueFormat.toUtf8().constData(), m_value);
}

// The path for keys and assistive technology. It emits valueEdited even when the value was already
// at its limit, and no editingChanged, as there is no drag to begin or end.
void EditorTrackSlider::editTo(double value)
{
    value = std::clamp(value, m_lower, m_upper);
    setValue(value);
    emit valueEdited(value);
}

// The thumb's place from the left, 0 to 1. On a range of -100 to 100 the value 50 gives 0.75, or
// 0.25 when reversed. An empty range counts as 0 before the reversal and so avoids a division by
// zero.
double EditorTrackSlider::fraction() const
{
    const double span = m_upper - m_lower;
    const double f = span <= 0 ? 0 : std::clamp((m_value - m_lower) / span, 0.0, 1.0);
    return m_isReversed ? 1 - f : f;
}

// The inverse of fraction(), in widget coordinates. The thumb's centre travels from half a thumb
// inside one end to half a thumb inside the other. At scale 1, a width of 216 leaves 200 usable
// pixels, so x = 58 gives (58 - 8) / 200 = 0.25, which is -50 on a range of -100 to 100. Positions
// beyond the ends give the limits.
double EditorTrackSlider::valueAt(double x) const
{
    const double thumb = kThumb * editorTextScale(this);
    // At least 1, so that a track no wider than its thumb does not divide by zero or a negative
    // width.
    const double usable = std::max(1.0, width() - thumb);
    const double g = (x - thumb / 2) / usable;
    double d = g <= 0 ? 0 : std::min(g, 1.0);
    if (m_isReversed)
        d = 1 - d;
    return m_lower + (m_upper - m_lower) * d;
}

void EditorTrackSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled() && !editorPreserveDisabledControlAppearance(this))
        painter.setOpacity(0.4);
    const double scale = editorTextScale(this);
    const double thumb = kThumb * scale;
    const double barHeight = 5 * scale;
    const QRectF bar(0, height() / 2.0 - barHeight / 2, width(), barHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, barHeight / 2, barHeight / 2);
    if (m_colors.empty()) {
        painter.fillPath(capsule, white(0.27));
    } else {
        // The colours run left to right on a reversed track too; only the thumb's place is
        // mirrored. A single colour gets position 0, as the even spacing would divide by zero.
        QLinearGradient gradient(bar.topLeft(), bar.topRight());
        for (size_t i = 0; i < m_colors.size(); ++i)
            gradient.setColorAt(m_colors.size() == 1 ? 0.0 : double(i) / double(m_colors.size() - 1), m_colors[i]);
        painter.fillPath(capsule, gradient);
    }
    // Must match the geometry in valueAt(), or the thumb would drift away from the pointer during
    // a drag.
    const double usable = std::max(1.0, width() - thumb);
    const QPointF centre(thumb / 2 + usable * fraction(), height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(centre + QPointF(0, 0.5), thumb / 2 + 1, thumb / 2 + 1);
    painter.setBrush(white(0.82));
    painter.drawEllipse(centre, thumb / 2, thumb / 2);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(120, 180, 255), 1.5));
        painter.drawEllipse(centre, thumb / 2 + 2, thumb / 2 + 2);
    }
}

// The first call of a drag, which is the press itself, announces editingChanged(true) before any
// value goes out, so a listener can note the state before the edit. The value needs no clamping,
// since valueAt() stays in range.
void EditorTrackSlider::dragTo(double x)
{
    if (!isEnabled())
        return;
    if (!m_isEditing) {
        m_isEditing = true;
        emit editingChanged(true);
    }
    const double value = valueAt(x);
    setValue(value);
    emit valueEdited(value);
}

// Closes what dragTo() opened. The check keeps the true and false signals in pairs, because a
// release or a hide can also come when no edit is under way.
void EditorTrackSlider::endEditing()
{
    if (!m_isEditing)
        return;
    m_isEditing = false;
    emit editingChanged(false);
}

void EditorTrackSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragTo(event->position().x());
}

void EditorTrackSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        dragTo(event->position().x());
}

void EditorTrackSlider::mouseReleaseEvent(QMouseEvent*)
{
    endEditing();
}

// Qt has already delivered the first click, so the value has moved once and that edit is closed.
// The base class is not called because it would treat this as another press and move the thumb to
// the pointer again.
void EditorTrackSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    emit resetRequested();
}

// One key press moves the value by a hundredth of the range, 2 on a range of -100 to 100. Keys not
// handled here go to the base class, which lets the parent widgets have them.
void EditorTrackSlider::keyPressEvent(QKeyEvent* event)
{
    const double step = (m_upper - m_lower) / 100;
    double value = m_value;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up: value = std::min(m_upper, m_value + step); break;
    case Qt::Key_Left:
    case Qt::Key_Down: value = std::max(m_lower, m_value - step); break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (!isEnabled())
        return;
    editTo(value);
}

// A track hidden during a drag may get no release event; ending the edit here keeps listeners from
// waiting for one.
void EditorTrackSlider::hideEvent(QHideEvent* event)
{
    endEditing();
    QWidget::hideEvent(event);
}

// ---------------------------------------------------------------- row

EditorSliderRow::EditorSliderRow(Definition definition, std::function<double()> read, std::function<void(double)> write, QWidget* parent)
    : QWidget(parent), m_definition(std::move(definition)), m_read(std::move(read)), m_write(std::move(write))
{
    // A definition without help text of its own gets the sentence looked up by its label.
    const QString help = m_definition.help.isEmpty() ? editorAdjustmentHelp(m_definition.label) : m_definition.help;
    const QString tip = m_definition.resetsOnDoubleClick ? help + QStringLiteral(" Double-click to reset.") : help;
    m_line = new QHBoxLayout;
    m_line->setSpacing(8);
    m_label = new QLabel(m_definition.label, this);
    m_label->setObjectName(QStringLiteral("editorSliderLabel"));
    m_label->setToolTip(tip);
    m_label->setAccessibleDescription(tip);
    QPalette textPalette = m_label->palette();
    // The disabled group is left out, so a disabled row keeps the palette's own colour for
    // disabled text.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        textPalette.setColor(group, QPalette::WindowText, m_definition.labelColor);
    m_label->setPalette(textPalette);
    // Set apart from the text because fitLabel() may cut the visible text short; a screen reader
    // still gets the full label.
    m_label->setAccessibleName(m_definition.label);
    // The label takes the width the value leaves (on a one-line row, its own) and fits its one line into it.
    if (!m_definition.isOneLine)
        m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->installEventFilter(this);
    // A label in a frame of its own width keeps to the leading edge.
    const Qt::Alignment labelAlignment = m_definition.labelWidth > 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment();
    m_line->addWidget(m_label, m_definition.isOneLine ? 0 : 1, m_definition.isOneLine ? Qt::AlignLeft | Qt::AlignVCenter : labelAlignment);
    if (m_definition.valueDisplay == ValueDisplay::field) {
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("editorSliderField"));
        m_field->setAccessibleName(m_definition.label + QStringLiteral(" value"));
        m_field->setAccessibleDescription(help);
        m_field->setToolTip(help + QStringLiteral(" Type a value and press Return."));
        m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else if (m_definition.valueDisplay == ValueDisplay::text) {
        m_valueText = new QLabel(this);
        m_valueText->setObjectName(QStringLiteral("editorSliderValue"));
        m_valueText->setPalette(textPalette);
        m_valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Made after the field, so that Tab reaches the field first.
    m_track = new EditorTrackSlider(m_definition.lower, m_definition.upper, m_definition.track, m_definition.isReversed, this);
    m_track->setAccessibleName(m_definition.label);
    m_track->setAccessibleDescription(help);
    m_track->setToolTip(tip);
    // refresh() shows the track's own valueText(), so the visible text and the spoken value share
    // one format. In other rows the track keeps its default.
    if (m_valueText)
        m_track->setValueFormat(m_definition.format);
    if (m_definition.isOneLine)
        m_line->addWidget(m_track, 1);
    if (m_field)
        m_line->addWidget(m_field);
    if (m_valueText)
        m_line->addWidget(m_valueText, 0, Qt::AlignVCenter);
    if (m_definition.isOneLine) {
        m_line->setContentsMargins(0, 0, 0, 0);
        setLayout(m_line);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        column->addLayout(m_line);
        // Made only for two-line rows and null otherwise, which applyTextScale() checks for.
        m_trackInsets = new QHBoxLayout;
        m_trackInsets->addWidget(m_track);
        column->addLayout(m_trackInsets);
    }
    // Has to follow the creation of the label and the track, both of which it uses without a
    // check.
    applyTextScale();
    // The row filters its own events too, which is how eventFilter() learns of its polish and text
    // size events.
    installEventFilter(this);

    connect(m_track, &EditorTrackSlider::valueEdited, this, [this](double value) { m_write(value); });
    connect(m_track, &EditorTrackSlider::editingChanged, this, &EditorSliderRow::editingChanged);
    if (m_definition.resetsOnDoubleClick)
        connect(m_track, &EditorTrackSlider::resetRequested, this, [this] { m_write(m_definition.defaultValue); });
    if (m_field) {
        connect(m_field, &QLineEdit::returnPressed, this, [this] { commitField(true); });
        // Leaving the field stores what was typed; after Return it holds the stored value already.
        connect(m_field, &QLineEdit::editingFinished, this, [this] {
            // Only typing sets this flag. Tabbing through a field that shows "0.12" for a stored
            // 0.1234 therefore does not write back the rounded number.
            if (m_field->isModified())
                commitField(false);
        });
    }
    // Calls the read callback, so it must already work while the row is being constructed.
    refresh();
}

// Adds to the end of the label's line, after the value if there is one. The layout makes the row
// the widget's parent, so the row deletes it.
void EditorSliderRow::addTrailing(QWidget* widget)
{
    m_line->addWidget(widget, 0, Qt::AlignVCenter);
}

void EditorSliderRow::commitField(bool clamp)
{
    bool ok = false;
    // Tries the user's locale first, where "0,5" may be the usual form, then the C locale's
    // notation with a decimal point. The finite check below is needed because the second attempt
    // also accepts "inf" and "nan".
    double typed = QLocale().toDouble(m_field->text().trimmed(), &ok);
    if (!ok)
        typed = m_field->text().trimmed().toDouble(&ok);
    if (ok && std::isfinite(typed)) {
        // Return limits the number to the slider's range, while leaving the field passes it on as
        // typed. With a range of 0 to 100, a typed 150 goes to the write callback as 100 or as
        // 150.
        if (clamp)
            typed = std::min(m_definition.upper, std::max(m_definition.lower, typed));
        m_write(typed);
    }
    // The field shows what was stored, or the value again when the text was not a number.
    m_field->setModified(false);
    // Works only after the flag is cleared: refresh() leaves a focused field with modified text
    // alone.
    refresh();
}

void EditorSliderRow::refresh()
{
    const double value = m_read();
    m_track->setValue(value);
    if (m_valueText)
        m_valueText->setText(m_track->valueText());
    // Text the user is still typing is kept when the value changes from elsewhere; a focused field
    // not yet edited does follow.
    if (m_field && (!m_field->hasFocus() || !m_field->isModified())) {
        m_field->setText(sliderFieldText(value, m_definition.format));
        m_field->setModified(false);
    }
}

void EditorSliderRow::applyTextScale()
{
    // Sizes are worked out from the unscaled figures each time, so repeated calls do not add up.
    // The field's 58 points become 87 pixels at a scale of 1.5.
    const double scale = editorTextScale(this);
    if (m_definition.labelWidth > 0)
        m_label->setFixedWidth(qRound(m_definition.labelWidth * scale));
    // Called directly because a new text size can change the font without resizing the label, and
    // then no resize event would bring it about.
    fitLabel();
    if (m_field) {
        m_field->setFont(monospacedDigitFont(editorFont(this, TextStyle::caption)));
        // A 50-point field inside its padding of 4 points each side and 3 above and below.
        m_field->setFixedWidth(qRound((50 + 2 * 4) * scale));
        m_field->setMinimumHeight(qRound(28 * scale));
        m_field->setStyleSheet(QStringLiteral("QLineEdit { color: rgb(224, 224, 224); background: rgba(26, 26, 26, 153); border: none;"
                                              " border-radius: 3px; padding: %1px %2px; }")
                                   .arg(qRound(3 * scale))
                                   .arg(qRound(4 * scale)));
    }
    if (m_valueText) {
        m_valueText->setFont(monospacedDigitFont(editorFont(this, m_definition.labelStyle)));
        m_valueText->setMinimumWidth(qRound(44 * scale));
    }
    if (m_trackInsets)
        m_trackInsets->setContentsMargins(qRound(10 * scale), 0, qRound(2 * scale), 0);
    m_track->setMinimumHeight(qCeil(kTrackHeight * scale));
}

void EditorSliderRow::fitLabel()
{
    // One line: the label's font shrinks as far as its definition lets it before the text is cut short.
    const double room = m_label->contentsRect().width();
    const QFont base = editorFont(this, m_definition.labelStyle);
    if (room <= 0) {  // not laid out yet
        m_label->setFont(base);
        m_label->setText(m_definition.label);
        return;
    }
    // Starts from the full label and the unshrunk font, not from what is shown, so the text grows
    // back when the row gets wider.
    const QFont font = editorFontFitting(base, m_definition.label, room, m_definition.labelMinimumScale);
    // Setting a font or text asks for a new layout, which may resize the label and lead back here;
    // skipping equal ones lets that settle.
    if (m_label->font() != font)
        m_label->setFont(font);
    const QString shown = QFontMetricsF(font).elidedText(m_definition.label, Qt::ElideRight, room);
    if (m_label->text() != shown)
        m_label->setText(shown);
}

bool EditorSliderRow::eventFilter(QObject* watched, QEvent* event)
{
    // The row may have joined an editor of another text size, or its editor's size changed.
    if (watched == this && (event->type() == QEvent::Polish || event->type() == editorTextScaleChangeEvent()))
        applyTextScale();
    if (watched == m_label && event->type() == QEvent::Resize)
        fitLabel();

    // A double-click on the label writes the same default as one on the track, and is consumed
    // here so that nothing else acts on it.
    if (watched == m_label && event->type() == QEvent::MouseButtonDblClick && m_definition.resetsOnDoubleClick) {
        m_write(m_definition.defaultValue);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ovelmere

/*
 * Draws, sizes and describes to screen readers Qt buttons that carry one of several value styles
 * held in a variant. A styled button owns one EditorButtonBody, which filters the button's events,
 * fixes its font and size, and paints it from the look and metrics that std::visit picks for the
 * style. Options such as a label font, a plain mark or a spoken selection are stored as dynamic
 * properties on the button, so they can be set with or without a body. A scope object on an editor
 * subtree gives its plain buttons a default style, which an explicit style later replaces. The
 * body or the accessibility property has to exist before the accessible interface is requested,
 * because the factory looks for them.
 */
#include "app/editor/common/EditorButtonStyles.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHoverEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolButton>

#include "app/editor/common/EditorPalette.h"
#include "app/infrastructure/widgets/TintedPixmap.h"

namespace ovelmere {

namespace {

// These strings are keys of Qt dynamic properties. An unset key reads as an invalid QVariant,
// which several readers below treat differently from a stored false.
constexpr char kPreserveProperty[] = "editorPreserveDisabledControlAppearance";
constexpr char kPlainProperty[] = "editorPlainButton";
constexpr char kLabelFontProperty[] = "editorButtonLabelFont";
// This object name is how bodyOf finds the body among a button's children. If the two stopped
// matching, applyStyle would attach a second body to a styled button.
constexpr char kBodyName[] = "editorButtonBody";
constexpr char kAccessibleSelectedProperty[] = "editorAccessibleSelected";
constexpr char kAccessibleValueProperty[] = "editorAccessibleValue";

// Replaces the alpha rather than multiplying it, so a colour that is already translucent ends up
// at exactly the given opacity.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

// The outline the action and icon styles share.
void standardOutline(EditorButtonLook& look, bool selected, const EditorButtonState& state)
{
    // The first match wins: focus hides the selected outline, and selection hides the hover one. A
    // button that is both focused and selected gets the full focus blue at width 2, while a
    // selected one without focus gets it at 0.85 and width 1.
    if (state.focused)
        look.outline = EditorPalette::focusBlue;
    else if (selected)
        look.outline = withOpacity(EditorPalette::focusBlue, 0.85);
    else if (state.enabled && (state.hovering || state.pressed))
        look.outline = withOpacity(EditorPalette::gray32, 0.45);
    else
        look.outline = EditorPalette::gray119;
    look.outlineWidth = state.focused ? 2 : 1;
}

// Selection is tested before the enabled flag, so a disabled selected button keeps its blue fill
// and is only dimmed by the 0.72 opacity.
EditorButtonLook lookOf(const EditorHoverActionButtonStyle& style, const EditorButtonState& state, const QColor&)
{
    EditorButtonLook look;
    const bool selected = style.isSelected;
    if (state.pressed && state.enabled)
        look.fill = selected ? EditorPalette::selectedPressedBlue : EditorPalette::gray154;
    else if (selected)
        look.fill = state.hovering ? EditorPalette::selectedHoverBlue : EditorPalette::selectedBlue;
    else if (state.enabled)
        look.fill = state.hovering ? EditorPalette::gray208 : EditorPalette::gray184;
    else
        look.fill = EditorPalette::gray104;
    look.label = selected ? EditorPalette::white : EditorPalette::gray32;
    standardOutline(look, selected, state);
    look.opacity = state.enabled ? 1 : 0.72;
    return look;
}

// Unlike the action style, this one tests the disabled state first: a disabled selected button
// gets the gray fill but still keeps its white label.
EditorButtonLook lookOf(const EditorHoverIconButtonStyle& style, const EditorButtonState& state, const QColor&)
{
    EditorButtonLook look;
    const bool selected = style.isSelected;
    if (!state.enabled)
        look.fill = EditorPalette::gray104;
    else if (state.pressed)
        look.fill = selected ? EditorPalette::selectedPressedBlue : EditorPalette::gray154;
    else if (selected)
        look.fill = state.hovering ? EditorPalette::selectedHoverBlue : EditorPalette::selectedBlue;
    else
        look.fill = state.hovering ? EditorPalette::gray208 : EditorPalette::gray184;
    look.label = selected ? EditorPalette::white : EditorPalette::gray32;
    standardOutline(look, selected, state);
    look.opacity = state.enabled ? 1 : 0.72;
    return look;
}

EditorButtonLook lookOf(const EditorDarkRestActionButtonStyle&, const EditorButtonState& state, const QColor&)
{
    EditorButtonLook look;
    if (state.pressed && state.enabled)
        look.fill = EditorPalette::gray154;
    else if (state.enabled)
        look.fill = state.hovering ? EditorPalette::gray184 : EditorPalette::gray64;
    else
        look.fill = EditorPalette::gray104;
    // The label colour follows the fill. Only the enabled rest state has the dark gray64 fill and
    // needs the light label; hover, press and disabled all use lighter grays with the dark gray32
    // label.
    const bool atRest = state.enabled && !state.hovering && !state.pressed;
    look.label = atRest ? EditorPalette::gray224 : EditorPalette::gray32;
    look.outline = state.focused ? EditorPalette::focusBlue : EditorPalette::gray119;
    look.outlineWidth = state.focused ? 2 : 1;
    look.opacity = state.enabled ? 1 : 0.72;
    return look;
}

EditorButtonLook lookOf(const EditorDisclosureButtonStyle&, const EditorButtonState& state, const QColor&)
{
    EditorButtonLook look;
    // The fill's alpha and the look's opacity multiply when painted: a disabled button's fill ends
    // at 0.45 * 0.72 = 0.324.
    if (!state.enabled)
        look.fill = withOpacity(EditorPalette::gray104, 0.45);
    else if (state.pressed)
        look.fill = EditorPalette::gray154;
    else if (state.hovering)
        look.fill = EditorPalette::gray208;
    else
        look.fill = withOpacity(EditorPalette::gray26, 0.42);
    look.label = state.enabled && (state.hovering || state.pressed) ? EditorPalette::gray32 : EditorPalette::gray181;
    look.outline = state.focused ? EditorPalette::focusBlue : withOpacity(EditorPalette::gray119, 0.72);
    look.outlineWidth = state.focused ? 2 : 1;
    look.opacity = state.enabled ? 1 : 0.72;
    return look;
}

// The one look that uses the accent, which the body passes in as the palette's highlight colour.
// It leaves the label colour unset, and the painter then falls back to the palette's button text
// colour.
EditorButtonLook lookOf(const EditorHoverRowButtonStyle& style, const EditorButtonState& state, const QColor& accent)
{
    EditorButtonLook look;
    if (state.pressed)
        look.fill = withOpacity(accent, 0.45);
    else if (style.isSelected)
        look.fill = withOpacity(accent, state.hovering ? 0.38 : 0.24);
    else if (state.hovering)
        look.fill = withOpacity(accent, 0.28);
    else
        look.fill = withOpacity(EditorPalette::gray26, 0.55);
    // Focus replaces the accent outline of a selected row at the same width, so while a row has
    // focus its selection shows only in the fill.
    if (state.focused) {
        look.outline = EditorPalette::focusBlue;
        look.outlineWidth = 2;
    } else if (style.isSelected) {
        look.outline = accent;
        look.outlineWidth = 2;
    } else {
        look.outline = withOpacity(EditorPalette::gray119, 0.7);
        look.outlineWidth = 1;
    }
    look.opacity = state.enabled ? 1 : 0.45;
    return look;
}

// Hover and focus both make the outline fully opaque; only focus also widens it to 2.
EditorButtonLook lookOf(const EditorPrimaryActionButtonStyle&, const EditorButtonState& state, const QColor&)
{
    EditorButtonLook look;
    if (!state.enabled)
        look.fill = EditorPalette::gray104;
    else if (state.pressed)
        look.fill = EditorPalette::deepBlue;
    else if (state.hovering)
        look.fill = EditorPalette::brightBlue;
    else
        look.fill = EditorPalette::royalBlue;
    look.label = EditorPalette::white;
    look.outline = state.focused || state.hovering ? EditorPalette::focusBlue : withOpacity(EditorPalette::focusBlue, 0.85);
    look.outlineWidth = state.focused ? 2 : 1;
    look.opacity = state.enabled ? 1 : 0.72;
    return look;
}

// Here s is the text scale and c the same scale capped at 1.25. At a text scale of 1.5 the font is
// 13 * 1.5 = 19.5, or 13 * 1.25 = 16.25 with capsLabelScale, while the minimum height stops at 26
// * 1.25 = 32.5. Corner radii don't scale in any of these overloads.
EditorButtonMetrics metricsOf(const EditorHoverActionButtonStyle& style, double s, double c)
{
    return {.fontSize = 13 * (style.capsLabelScale ? c : s), .semibold = true, .minimumFontScale = 0.85, .paddingH = 8 * c, .paddingV = 2 * c,
            .minimumHeight = 26 * c, .cornerRadius = 5};
}

EditorButtonMetrics metricsOf(const EditorHoverIconButtonStyle&, double s, double c)
{
    return {.fontSize = 13 * s, .semibold = true, .minimumWidth = 26 * c, .minimumHeight = 26 * c, .cornerRadius = 6};
}

EditorButtonMetrics metricsOf(const EditorDarkRestActionButtonStyle& style, double s, double c)
{
    if (style.prominent)
        return {.fontSize = 15 * s, .semibold = true, .minimumFontScale = 0.85, .paddingH = 10 * c, .paddingV = 4 * c,
                .minimumHeight = 30 * c, .cornerRadius = 5};
    return {.fontSize = 13 * s, .semibold = true, .minimumFontScale = 0.85, .paddingH = 8 * c, .paddingV = 2 * c,
            .minimumHeight = 26 * c, .cornerRadius = 5};
}

// Padding and height follow the uncapped scale, so at 1.5 the minimum height is 42. The whole
// rectangle takes clicks, including the corners outside the rounded frame.
EditorButtonMetrics metricsOf(const EditorDisclosureButtonStyle&, double s, double)
{
    return {.paddingH = 4 * s, .paddingV = 2 * s, .minimumHeight = 28 * s, .cornerRadius = 4, .fullWidth = true, .hitsWholeRect = true};
}

// Even the font uses the capped scale, so nothing grows past a text scale of 1.25. At that cap the
// size is 16.25, a fraction that exactFontSize keeps from being rounded away.
EditorButtonMetrics metricsOf(const EditorPrimaryActionButtonStyle&, double, double c)
{
    return {.fontSize = 13 * c, .semibold = true, .minimumFontScale = 0.85, .paddingH = 10 * c, .paddingV = 2 * c,
            .minimumHeight = 26 * c, .cornerRadius = 5, .exactFontSize = true, .squeezable = true};
}

EditorButtonMetrics metricsOf(const EditorHoverRowButtonStyle&, double s, double)
{
    return {.paddingH = 8 * s, .paddingV = 6 * s, .minimumHeight = 28 * s, .cornerRadius = 6, .fullWidth = true};
}

QPainterPath roundedPath(const QRectF& frame, double radius)
{
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    return path;
}

// Compares the exact meta object instead of using qobject_cast, so a subclass with its own
// Q_OBJECT doesn't count as plain. Such a subclass draws its own label over the body's frame and
// is not given the default style.
bool isPlainButtonClass(const QAbstractButton* button)
{
    const QMetaObject* meta = button->metaObject();
    return meta == &QPushButton::staticMetaObject || meta == &QToolButton::staticMetaObject;
}

// The action and icon styles tell a screen reader that a button is selected.
bool announcesSelected(const EditorButtonStyle& style)
{
    // The row style can be selected as well but is left out here, so a row button reads as
    // selected only through setEditorButtonAccessibleSelected.
    return (std::holds_alternative<EditorHoverActionButtonStyle>(style) || std::holds_alternative<EditorHoverIconButtonStyle>(style)) &&
           editorButtonIsSelected(style);
}

// The event's state marks which flag changed, not its new value, so `selected` is set to true for
// a deselection too. The reader gets the current value by asking the interface's state().
void announceSelectionChange(QAbstractButton* button)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

// Declared ahead because the widget style below needs the body's size, while the body in turn
// installs that style.
class EditorButtonBody;
EditorButtonBody* bodyOf(const QAbstractButton* button);

// The widget style of a button in a squeezable style: a layout asks a button's size hint, which
// the platform style makes from the bare label; this one answers with the body's padded label.
// Everything else is the application style's.
class SqueezableButtonSizing : public QProxyStyle {
public:
    explicit SqueezableButtonSizing(QStyle* base) : QProxyStyle(base) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents, const QWidget* widget) const override;
};

// One for the application, alive as long as it is.
QStyle* squeezableButtonSizing()
{
    // The QPointer turns null when the application deletes the style, so a call under a later
    // application object would build a new one instead of returning a dangling pointer.
    static QPointer<QStyle> sizing;
    if (!sizing) {
        // QProxyStyle takes ownership of its base. A fresh instance is therefore created from the
        // application style's name, as passing the application's own style would hand that one
        // over.
        sizing = new SqueezableButtonSizing(QStyleFactory::create(QApplication::style()->name()));
        sizing->setParent(qApp);
    }
    return sizing;
}

// The body of a styled button: follows the pointer over the hit shape and keyboard focus, and
// draws the style's fill, outline and (for a plain button) label at each paint.
class EditorButtonBody : public QObject {
public:
    // The button is the QObject parent, so the body is deleted with it and m_button needs no null
    // check. WA_Hover is needed for the hover events the filter reads. The constructor doesn't
    // size the button; applyStyle calls applyMetrics afterwards.
    EditorButtonBody(QAbstractButton* button, EditorButtonStyle style, bool isDefault)
        : QObject(button), m_button(button), m_style(style), m_isDefault(isDefault)
    {
        setObjectName(QString::fromLatin1(kBodyName));
        button->setAttribute(Qt::WA_Hover);
        button->installEventFilter(this);
    }

    const EditorButtonStyle& style() const { return m_style; }
    bool isDefault() const { return m_isDefault; }
    // Restyling keeps the same body, so the hover and keyboard focus flags survive it. The old
    // selection has to be read before m_style is overwritten; a change is announced only when the
    // spoken selection really differs, not at every restyle.
    void setStyle(EditorButtonStyle style, bool isDefault)
    {
        const bool wasSelected = announcesSelected(m_style);
        m_style = style;
        m_isDefault = isDefault;
        applyMetrics();
        m_button->update();
        if (announcesSelected(m_style) != wasSelected)
            announceSelectionChange(m_button);
    }

    // Focus counts only when it did not come from the mouse, so a click draws no focus ring. A
    // button that already had focus when its body was attached shows none until the next FocusIn.
    EditorButtonState state() const
    {
        return {.pressed = m_button->isDown(), .enabled = m_button->isEnabled(), .focused = m_keyboardFocus && m_button->hasFocus(),
                .hovering = m_hovering};
    }

    // The font is set first because the sizes below are measured from it. If setFont changes the
    // font, Qt sends FontChange at once and the event filter runs this method a second time,
    // nested; both passes arrive at the same values.
    void applyMetrics()
    {
        const double scale = editorTextScale(m_button);
        const EditorButtonMetrics metrics = editorButtonMetrics(m_style, scale);
        // A label font given by setEditorButtonLabelFont replaces the style's font completely,
        // size and weight included, and isn't multiplied by the text scale.
        if (const QVariant own = m_button->property(kLabelFontProperty); own.isValid()) {
            m_button->setFont(own.value<QFont>());
        } else if (metrics.fontSize > 0) {
            // Starting from the button's current font keeps its family. The exact branch turns
            // pixels into points at the button's DPI: 16.25 pixels at 96 DPI is 12.1875 points.
            // The other branch rounds, so 16.25 becomes 16 pixels, and never goes below 1.
            QFont font = m_button->font();
            // A point size holds a fraction of a pixel (16.25 at 125 %); a pixel size would not.
            if (metrics.exactFontSize)
                font.setPointSizeF(metrics.fontSize * 72.0 / m_button->logicalDpiY());
            else
                font.setPixelSize(std::max(1, qRound(metrics.fontSize)));
            font.setWeight(metrics.semibold ? QFont::DemiBold : QFont::Normal);
            m_button->setFont(font);
        }
        // The frame is the padded label (at least the style's minimum); a full-width frame takes
        // the width it is given.
        m_measuredText = m_button->text();
        // The hint is rounded up: a minimum height of 32.5 gives a button 33 pixels high, if the
        // padded label is no taller.
        m_button->setFixedHeight(frameHint().height());
        if (metrics.fullWidth) {
            m_button->setMinimumWidth(qCeil(2 * metrics.paddingH));
            // The button may have had its width fixed by an earlier style, so the maximum has to
            // be lifted again here and in the squeezable branch.
            m_button->setMaximumWidth(QWIDGETSIZE_MAX);
        } else if (metrics.squeezable) {
            // The padded label is the size hint and the widest the frame grows; short of room a
            // layout may narrow it down to the paddings around an ellipsis.
            m_button->setMinimumWidth(qCeil(2 * metrics.paddingH + QFontMetricsF(m_button->font()).horizontalAdvance(QStringLiteral("…"))));
            m_button->setMaximumWidth(QWIDGETSIZE_MAX);
            // The widget style is set once and not on each pass. The flag is raised before
            // setStyle, so a nested call caused by the style change finds the work done.
            if (!m_sizedByStyle) {
                m_sizedByStyle = true;
                m_button->setStyle(squeezableButtonSizing());
            }
            // A new label can change the size hint without changing the minimum or maximum width,
            // so the layout has to be told to ask again.
            m_button->updateGeometry();
        } else {
            // Leaving a squeezable style hands the button back to the application's style. The
            // exchange clears the flag first and skips setStyle for buttons that never had the
            // special sizing.
            if (std::exchange(m_sizedByStyle, false))
                m_button->setStyle(nullptr);
            // A layout gives a push button its own size hint, which knows nothing of the padding:
            // the frame is fixed to the padded label instead.
            m_button->setFixedWidth(frameHint().width());
        }
        // Maximum makes the size hint the upper limit and still lets the layout shrink the button,
        // which is what squeezable means here. The vertical policy is kept as it was, since the
        // height is fixed.
        QSizePolicy policy = m_button->sizePolicy();
        policy.setHorizontalPolicy(metrics.fullWidth    ? QSizePolicy::Expanding
                                   : metrics.squeezable ? QSizePolicy::Maximum
                                                        : QSizePolicy::Preferred);
        m_button->setSizePolicy(policy);
    }

    // The padded label, at least the style's minimum size.
    QSize frameHint() const
    {
        // A 17 pixel high label with 2 pixels of padding above and below needs 21, so a minimum of
        // 26 wins. An exact font is measured in fractions of a pixel and rounded only here, at the
        // end. Squeezable buttons also report this value as their size hint.
        const EditorButtonMetrics metrics = editorButtonMetrics(m_style, editorTextScale(m_button));
        const QSizeF label = labelSize(metrics.exactFontSize);
        return {qCeil(std::max(metrics.minimumWidth, label.width() + 2 * metrics.paddingH)),
                qCeil(std::max(metrics.minimumHeight, label.height() + 2 * metrics.paddingV))};
    }

protected:
    // Returning true keeps the event from the button. That happens in two cases: a press outside
    // the hit shape, and a paint in which the body drew the label as well as the frame.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_button)
            return false;
        // The event type comes from a function call at run time, so it can't be a case label in
        // the switch below.
        if (event->type() == editorTextScaleChangeEvent()) {
            applyMetrics();
            m_button->update();
            return false;
        }
        switch (event->type()) {
        case QEvent::HoverEnter:
        // The pointer is tested against the hit shape, so over a cut-off rounded corner the button
        // doesn't light up although the pointer is inside its rectangle.
        case QEvent::HoverMove: setHovering(hits(static_cast<QHoverEvent*>(event)->position())); break;
        case QEvent::HoverLeave: setHovering(false); break;
        case QEvent::FocusIn:
            // Every reason except the mouse counts as keyboard focus, so focus set by code or
            // returned by activating the window shows the ring too.
            m_keyboardFocus = static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason;
            m_button->update();
            break;
        case QEvent::FocusOut:
            m_keyboardFocus = false;
            m_button->update();
            break;
        case QEvent::MouseButtonPress:
        // The second press of a double click arrives as this event type and needs the same test as
        // a first one.
        case QEvent::MouseButtonDblClick:
            // With the press swallowed the button never goes down, so no click follows from it.
            if (!hits(static_cast<QMouseEvent*>(event)->position()))
                return true;
            break;
        case QEvent::FontChange:
            // applyMetrics sets the font itself, which can send FontChange again; the flag stops
            // that from recursing. A font set from outside keeps its family, but a style with a
            // font size puts its own size and weight back.
            if (!m_applyingFont) {
                m_applyingFont = true;
                applyMetrics();
                m_applyingFont = false;
            }
            break;
        case QEvent::Paint:
            if (m_isDefault && !m_button->styleSheet().isEmpty())
                return false;  // a style sheet given later wins over the window's default
            return paint();
        default: break;
        }
        return false;
    }

private:
    bool hits(QPointF point) const
    {
        return editorButtonHitShape(m_style, QRectF(m_button->rect()), editorTextScale(m_button)).contains(point);
    }

    // HoverMove arrives with each pointer movement, so a repaint is requested only when the state
    // flips.
    void setHovering(bool hovering)
    {
        if (hovering == m_hovering)
            return;
        m_hovering = hovering;
        m_button->update();
    }

    // `exact`: in fractions of a pixel, as the label is drawn; otherwise in whole pixels.
    QSizeF labelSize(bool exact) const
    {
        const QString text = m_button->text();
        double width = 0;
        double height = 0;
        if (exact) {
            const QFontMetricsF metrics(m_button->font());
            width = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
            height = metrics.height();
        } else {
            const QFontMetrics metrics(m_button->font());
            width = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
            height = metrics.height();
        }
        if (!m_button->icon().isNull() && showsIcon()) {
            // The 4 pixel gap is added only when there is text: a 16 pixel icon with 40 pixels of
            // text measures 60. drawLabel uses the same gap, and the two must agree or the frame
            // won't fit its content.
            width += m_button->iconSize().width() + (width > 0 ? 4 : 0);
            height = std::max<double>(height, m_button->iconSize().height());
        }
        return {width, height};
    }

    bool showsIcon() const
    {
        // Only a tool button can hide its icon through its button style; other buttons show theirs
        // whenever they have one.
        const auto* tool = qobject_cast<const QToolButton*>(m_button);
        return !tool || tool->toolButtonStyle() != Qt::ToolButtonTextOnly;
    }

    bool showsText() const
    {
        // A tool button without an icon shows its text even in icon-only mode, so it is never left
        // blank by the mode alone.
        const auto* tool = qobject_cast<const QToolButton*>(m_button);
        return !tool || m_button->icon().isNull() || tool->toolButtonStyle() != Qt::ToolButtonIconOnly;
    }

    // True when the body drew the whole button; false lets a subclass draw its label on top.
    bool paint()
    {
        // The filter handles no event for setText, so a changed label is noticed here by comparing
        // it with the text last measured.
        if (m_button->text() != m_measuredText)
            applyMetrics();  // the frame follows a new label
        const double scale = editorTextScale(m_button);
        const EditorButtonMetrics metrics = editorButtonMetrics(m_style, scale);
        const EditorButtonLook look = editorButtonLook(m_style, state(), m_button->palette().color(QPalette::Highlight));
        QPainter painter(m_button);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(look.opacity);
        // A pen is centred on its path, so half of the outline would fall outside the widget. With
        // an outline of 2 the frame moves in by 1 pixel on each side.
        const QRectF frame = QRectF(m_button->rect()).adjusted(look.outlineWidth / 2, look.outlineWidth / 2, -look.outlineWidth / 2,
                                                                -look.outlineWidth / 2);
        const QPainterPath shape = roundedPath(frame, metrics.cornerRadius);
        painter.fillPath(shape, look.fill);
        painter.setPen(QPen(look.outline, look.outlineWidth));
        painter.drawPath(shape);
        if (!isPlainButtonClass(m_button)) {
            // The subclass goes on to paint itself on the same widget, and Qt allows only one
            // active painter per device, so this one has to end first.
            painter.end();
            return false;
        }
        const QRectF content = QRectF(m_button->rect()).adjusted(metrics.paddingH, metrics.paddingV, -metrics.paddingH, -metrics.paddingV);
        // Styles that set no label colour, such as the row style, take the palette's button text
        // colour.
        drawLabel(painter, content, metrics, look.label.value_or(m_button->palette().color(QPalette::ButtonText)));
        return true;
    }

    void drawLabel(QPainter& painter, const QRectF& content, const EditorButtonMetrics& metrics, const QColor& colour)
    {
        QFont font = m_button->font();
        const QString text = showsText() ? m_button->text() : QString();
        const bool icon = !m_button->icon().isNull() && showsIcon();
        const QSize iconSize = icon ? m_button->iconSize() : QSize();
        const double spacing = icon && !text.isEmpty() ? 4 : 0;
        double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        // With a content width of 100, a 16 pixel icon and the 4 pixel gap, the text has 80
        // pixels. The clamp keeps a very narrow frame from giving a negative width.
        const double room = std::max(0.0, content.width() - iconSize.width() - spacing);
        // A one-line label squeezed by its frame shrinks to its minimum scale before it is elided.
        if (textWidth > room) {
            font = editorFontFitting(font, text, room, metrics.minimumFontScale);
            textWidth = QFontMetricsF(font).horizontalAdvance(text);
        }
        // The text is elided with the fitted font, and only if it is still too wide at the minimum
        // scale; text that fits comes back unchanged.
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, room);
        // Elided text must not count at its full width, or the centring below would push the label
        // out of the content area.
        textWidth = std::min(textWidth, room);
        const double total = iconSize.width() + spacing + textWidth;
        // Full-width styles start at the left padding. Others are centred: a label of 60 in a
        // content width of 100 starts 20 in.
        double x = metrics.fullWidth ? content.left() : content.left() + (content.width() - total) / 2;
        if (icon) {
            const QIcon::Mode mode = m_button->isEnabled() ? QIcon::Normal : QIcon::Disabled;
            // Passing the device pixel ratio gets a pixmap with enough pixels for a high-density
            // screen at the same logical size.
            QPixmap pixmap = m_button->icon().pixmap(iconSize, m_button->devicePixelRatioF(), mode);
            // A symbol takes the label's colour in every state, as its text does.
            if (m_button->property(kEditorIconFollowsLabel).toBool())
                pixmap = tinted(std::move(pixmap), colour);
            painter.drawPixmap(QPointF(x, content.center().y() - iconSize.height() / 2.0), pixmap);
            x += iconSize.width() + spacing;
        }
        if (shown.isEmpty())
            return;
        painter.setFont(font);
        painter.setPen(colour);
        // drawText clips to its rectangle, so the extra pixel leaves the last glyph some slack.
        painter.drawText(QRectF(x, content.top(), textWidth + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    }

    // Also the QObject parent; the body doesn't own it.
    QAbstractButton* m_button;
    EditorButtonStyle m_style;
    // True while the style came from the default scope. Only then does a style sheet on the button
    // switch off the body's painting; an explicit style clears the flag.
    bool m_isDefault;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
    bool m_applyingFont = false;
    bool m_sizedByStyle = false;  // the button's widget style is the squeezable sizing
    // The label the current size was computed for, compared at each paint.
    QString m_measuredText{};
};

EditorButtonBody* bodyOf(const QAbstractButton* button)
{
    // The body class has no Q_OBJECT, so findChild can't tell its type from other QObjects: the
    // object name alone identifies it, and no other direct child may use that name.
    return button->findChild<EditorButtonBody*>(QString::fromLatin1(kBodyName), Qt::FindDirectChildrenOnly);
}

QSize SqueezableButtonSizing::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                               const QWidget* widget) const
{
    // One instance serves all squeezable buttons, so the body is looked up from the widget on each
    // call. A widget without a body gets the base style's size.
    if (type == CT_PushButton || type == CT_ToolButton)
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            if (const EditorButtonBody* body = bodyOf(button))
                return body->frameHint();
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

// A button that draws its own selection says so itself; a styled one by its style.
bool readsSelected(const QAbstractButton* button)
{
    // An explicit property wins over the style even when it holds false, so a button can be kept
    // from reading as selected.
    const QVariant own = button->property(kAccessibleSelectedProperty);
    if (own.isValid())
        return own.toBool();
    const EditorButtonBody* body = bodyOf(button);
    return body && announcesSelected(body->style());
}

// A mnemonic's ampersand is not read out; a doubled one is a literal ampersand.
QString withoutMnemonic(const QString& text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the ampersand and appends whatever follows it: "&Save && Close" becomes "Save &
        // Close". A lone ampersand at the end has nothing after it and is dropped.
        if (text[i] == u'&' && ++i == text.size())
            break;
        plain += text[i];
    }
    return plain;
}

// What a screen reader meets on a styled button: a push button (a menu button when it opens a
// menu) that can be pressed and reads as selected while its style is. A check box given a value
// is met as a check box that toggles.
class EditorButtonAccessible : public QAccessibleWidget {
public:
    explicit EditorButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        if (isCheckBox())
            return QAccessible::CheckBox;
        return menu() ? QAccessible::ButtonMenu : QAccessible::Button;
    }

    QString text(QAccessible::Text type) const override
    {
        // The label stands in only when no accessible name was set; a name that was set is
        // returned by the base class below.
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return withoutMnemonic(button()->text());
        if (type == QAccessible::Value)
            return widget()->property(kAccessibleValueProperty).toString();
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        // The base class supplies the general widget flags; those set below are the ones that
        // depend on the button.
        QAccessible::State state = QAccessibleWidget::state();
        const QAbstractButton* b = button();
        state.checkable = b->isCheckable();
        state.checked = b->isChecked();
        state.pressed = b->isDown();
        state.hasPopup = menu() != nullptr;
        if (const auto* push = qobject_cast<const QPushButton*>(b))
            state.defaultButton = push->isDefault();
        state.selected = readsSelected(b);
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // The offered action matches the role: toggle for a check box, show menu for a button with
        // a menu, press otherwise. A disabled button offers none of these.
        if (widget()->isEnabled())
            names << (isCheckBox() ? toggleAction() : menu() ? showMenuAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        // Press is accepted for check boxes and menu buttons too, although they list another
        // action. click() goes through the button's normal path, so its signals fire as for a real
        // click.
        if (action == pressAction() || (action == toggleAction() && isCheckBox()))
            button()->click();
        else if (action == showMenuAction() && menu())
            showMenu();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    bool isCheckBox() const { return qobject_cast<const QCheckBox*>(widget()) != nullptr; }

    QMenu* menu() const
    {
        if (const auto* push = qobject_cast<const QPushButton*>(widget()))
            return push->menu();
        if (const auto* tool = qobject_cast<const QToolButton*>(widget()))
            return tool->menu();
        return nullptr;
    }

    void showMenu() const
    {
        if (auto* push = qobject_cast<QPushButton*>(widget()))
            push->showMenu();
        else if (auto* tool = qobject_cast<QToolButton*>(widget()))
            tool->showMenu();
    }
};

// Answers for editor buttons at their Qt class, so a subclass's own interface still comes first.
QAccessibleInterface* editorButtonAccessibleFactory(const QString& className, QObject* object)
{
    // Qt asks with the object's class names from the most derived upwards, and a null answer
    // passes the question on. A check box without the value property is therefore left to Qt's own
    // interface here.
    if (className == QLatin1String("QCheckBox")) {
        auto* box = qobject_cast<QCheckBox*>(object);
        return box && box->property(kAccessibleValueProperty).isValid() ? new EditorButtonAccessible(box) : nullptr;
    }
    if (className != QLatin1String("QPushButton") && className != QLatin1String("QToolButton") &&
        className != QLatin1String("QAbstractButton"))
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    // The property is accepted in place of a body, so a button that paints itself can still use
    // this interface.
    if (!button || (!bodyOf(button) && !button->property(kAccessibleSelectedProperty).isValid()))
        return nullptr;
    return new EditorButtonAccessible(button);
}

// Qt makes a button's interface as soon as its text is set, before any style: the editor's one
// replaces it from then on.
void installButtonAccessibility(QAbstractButton* button)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(editorButtonAccessibleFactory); });
    // Qt caches one interface per object, and the old one would stay in use. Deleting it makes the
    // next query go through the factory. The button must already have its body or property by now,
    // or the factory would decline it.
    QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(button);
    if (cached && !dynamic_cast<EditorButtonAccessible*>(cached))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}

void applyStyle(QAbstractButton* button, const EditorButtonStyle& style, bool isDefault)
{
    // A button has at most one body: restyling updates the existing one, which also turns a
    // default style into an explicit one.
    if (EditorButtonBody* body = bodyOf(button)) {
        body->setStyle(style, isDefault);
        return;
    }
    // The body is created before the accessibility step because the factory recognises a styled
    // button by it. The button owns it.
    auto* body = new EditorButtonBody(button, style, isDefault);
    installButtonAccessibility(button);
    body->applyMetrics();
    button->update();
}

// A flat push button or an auto-raised tool button asked for the plain look already; a checkable
// one stands for a segment or a toggle and keeps the look that shows its state.
bool isMarkedPlain(const QAbstractButton* button)
{
    if (button->property(kPlainProperty).toBool() || button->isCheckable())
        return true;
    if (const auto* push = qobject_cast<const QPushButton*>(button))
        return push->isFlat();
    if (const auto* tool = qobject_cast<const QToolButton*>(button))
        return tool->autoRaise();
    return false;
}

bool takesDefaultStyle(const QAbstractButton* button)
{
    // The last test keeps the default from replacing a style that was set explicitly, and makes
    // offering the same button twice harmless.
    return isPlainButtonClass(button) && button->styleSheet().isEmpty() && !isMarkedPlain(button) && !bodyOf(button);
}

// Styles the plain buttons of one editor subtree as they are polished.
class DefaultButtonStyleScope : public QObject {
public:
    // The scope is a child of the root and goes away with it. Buttons that already exist are
    // offered the style at once; those added later are caught by the application-wide filter, as
    // they can appear at any depth.
    explicit DefaultButtonStyleScope(QWidget* root) : QObject(root), m_root(root)
    {
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            offer(button);
        qApp->installEventFilter(this);
    }
    ~DefaultButtonStyleScope() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt polishes a widget before it is first shown, so a flat, checkable or plain mark or a
        // style sheet set during construction is already in place when the button is judged.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            // isAncestorOf stops at window borders, so a button polished in a separate window
            // parented to the root is not offered the style here.
            if (button && m_root && m_root->isAncestorOf(button))
                offer(button);
        }
        return false;
    }

private:
    static void offer(QAbstractButton* button)
    {
        if (takesDefaultStyle(button))
            applyStyle(button, EditorHoverActionButtonStyle{}, true);
    }

    QPointer<QWidget> m_root;
};

}  // namespace

bool editorPreserveDisabledControlAppearance(const QWidget* widget)
{
    // The nearest widget with the property set decides, even when its value is false, so a subtree
    // can opt out of what an ancestor asked for. With none set the answer is false.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant preserve = w->property(kPreserveProperty);
        if (preserve.isValid())
            return preserve.toBool();
    }
    return false;
}

void setEditorPreserveDisabledControlAppearance(QWidget* widget, bool preserve)
{
    widget->setProperty(kPreserveProperty, preserve);
    widget->update();
}

// The overload is chosen at compile time for each alternative, so a style added to the variant
// doesn't compile until it has its own lookOf; the same goes for metricsOf.
EditorButtonLook editorButtonLook(const EditorButtonStyle& style, const EditorButtonState& state, const QColor& accent)
{
    return std::visit([&](const auto& s) { return lookOf(s, state, accent); }, style);
}

EditorButtonMetrics editorButtonMetrics(const EditorButtonStyle& style, double textScale)
{
    // A text scale of 1.5 passes on 1.5 and 1.25; up to 1.25 both values are the same.
    const double clamped = std::min(textScale, 1.25);
    return std::visit([&](const auto& s) { return metricsOf(s, textScale, clamped); }, style);
}

// Uses the same corner radius as the painted frame, so what looks like the button is what takes
// the pointer.
QPainterPath editorButtonHitShape(const EditorButtonStyle& style, const QRectF& frame, double textScale)
{
    const EditorButtonMetrics metrics = editorButtonMetrics(style, textScale);
    if (metrics.hitsWholeRect) {
        QPainterPath path;
        path.addRect(frame);
        return path;
    }
    return roundedPath(frame, metrics.cornerRadius);
}

bool editorButtonIsSelected(const EditorButtonStyle& style)
{
    return std::visit(
        [](const auto& s) {
            // The requires test lets styles without an isSelected member compile and count as
            // unselected.
            if constexpr (requires { s.isSelected; })
                return s.isSelected;
            else
                return false;
        },
        style);
}

void setEditorButtonStyle(QAbstractButton* button, const EditorButtonStyle& style)
{
    applyStyle(button, style, false);
}

// Returns a default style as well as an explicit one; only a button without a body gives nullopt.
std::optional<EditorButtonStyle> editorButtonStyle(const QAbstractButton* button)
{
    if (const EditorButtonBody* body = bodyOf(button))
        return body->style();
    return std::nullopt;
}

EditorButtonState editorButtonState(const QAbstractButton* button)
{
    if (const EditorButtonBody* body = bodyOf(button))
        return body->state();
    // Without a body these are Qt's own answers, so focus from a mouse click counts and hovering
    // covers the whole rectangle.
    return {.pressed = button->isDown(), .enabled = button->isEnabled(), .focused = button->hasFocus(), .hovering = button->underMouse()};
}

void setEditorButtonAccessibleSelected(QAbstractButton* button, bool selected)
{
    const QVariant was = button->property(kAccessibleSelectedProperty);
    // The property is stored first because both the factory and the interface read it. The first
    // call only installs the interface; later ones announce a change when the value differs from
    // the stored one.
    button->setProperty(kAccessibleSelectedProperty, selected);
    if (!was.isValid())
        installButtonAccessibility(button);
    else if (was.toBool() != selected)
        announceSelectionChange(button);
}

void setEditorButtonAccessibleValue(QAbstractButton* button, const QString& value)
{
    // Read before the property is written, so the interface is swapped only on the first value.
    // Other button types just store the value.
    const bool first = !button->property(kAccessibleValueProperty).isValid();
    button->setProperty(kAccessibleValueProperty, value);
    if (first && qobject_cast<QCheckBox*>(button))
        installButtonAccessibility(button);  // a check box is read through the editor's interface from now on
}

void setEditorButtonLabelFont(QAbstractButton* button, const QFont& font)
{
    // Kept as a property so that each later applyMetrics finds it again. Without a body the font
    // is set directly, and a style applied later still uses it.
    button->setProperty(kLabelFontProperty, font);
    if (EditorButtonBody* body = bodyOf(button)) {
        body->applyMetrics();
        button->update();
    } else {
        button->setFont(font);
    }
}

void setEditorButtonPlain(QAbstractButton* button)
{
    // Read only when the default style is offered, so it has to be set before the button is
    // polished or a scope is installed over it. A body that is already attached stays.
    button->setProperty(kPlainProperty, true);
}

void installEditorDefaultButtonStyle(QWidget* root)
{
    // The root owns the new scope, so nothing needs to keep the pointer.
    new DefaultButtonStyleScope(root);
}

}  // namespace ovelmere

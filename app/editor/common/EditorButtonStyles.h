#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

#include "app/infrastructure/widgets/TextScale.h"

class QAbstractButton;
class QWidget;

namespace ovelmere {

// The interface text scale of the editor a widget sits in (the content view's "uiTextScale"
// property, looked up through its parents); 1 outside an editor.
double editorTextScale(const QWidget* widget);
// A new scale is told to every widget beneath `widget` by an `editorTextScaleChangeEvent()`, so
// controls sized at their making take the new size.
void setEditorTextScale(QWidget* widget, double scale);
QEvent::Type editorTextScaleChangeEvent();
// Runs `apply` now and again at each change of the text scale of the editor `widget` sits in, for
// as long as `widget` lives: a size set once at a making follows the text size.
void followEditorTextScale(QWidget* widget, std::function<void()> apply);
// Gives `widget` the font `font` makes, now and at each change of the editor's text scale, so a
// text in a font of its own follows the text size as an inherited one does. A later call
// replaces the earlier one.
void setEditorFont(QWidget* widget, std::function<QFont()> font);
// The same with `widget`'s own font at a text style's size (`editorFont`).
void setEditorFont(QWidget* widget, TextStyle style);
// Gives every widget beneath `root` whose font is at the size of `before` (in pixels, or in points
// for a font without a pixel size) the size of `after`: texts that took the window's font when
// they were made follow a new one, which style sheets keep Qt from carrying down.
void carryEditorFontSize(QWidget* root, const QFont& before, const QFont& after);
// The widget's font at a text style's size times the editor's text scale (one point a pixel).
QFont editorFont(const QWidget* widget, TextStyle style);
// `font` shrunk until one line of `text` fits in `room`, but to no less than `minimumScale` of
// its pixel size (a font without a pixel size is kept).
QFont editorFontFitting(QFont font, const QString& text, double room, double minimumScale);
// `font` with digits of one width, so changing numbers do not shift: itself when its digits
// already share one advance, else the system's fixed-pitch face at the same size and weight.
QFont editorMonospacedDigitFont(QFont font);

// Whether disabled sliders and grading wheels in this widget's subtree keep their full strength
// (they still refuse input). Set on a subtree; false unless an ancestor set it.
bool editorPreserveDisabledControlAppearance(const QWidget* widget);
void setEditorPreserveDisabledControlAppearance(QWidget* widget, bool preserve);

// What a button shows now.
struct EditorButtonState {
    bool pressed = false;
    bool enabled = true;
    bool focused = false;  // keyboard focus
    bool hovering = false;
};

// The colours of one state; `label` absent leaves the label's own colour.
struct EditorButtonLook {
    QColor fill;
    std::optional<QColor> label{};
    QColor outline;
    double outlineWidth = 1;
    double opacity = 1;  // of the whole button
};

// Sizes at a text scale: the label font (size 0 keeps the inherited font), paddings around the
// label, the frame's minimum size, corner radius and hit shape.
struct EditorButtonMetrics {
    double fontSize = 0;
    bool semibold = false;
    double minimumFontScale = 1;  // a one-line label may shrink to this fraction
    double paddingH = 0;
    double paddingV = 0;
    double minimumWidth = 0;
    double minimumHeight = 0;
    double cornerRadius = 0;
    bool fullWidth = false;      // takes the available width, label at the leading edge
    bool hitsWholeRect = false;  // corners included; otherwise the rounded rectangle only
};

// The editor button styles, each with its field.
struct EditorHoverActionButtonStyle {
    bool isSelected = false;
    bool capsLabelScale = false;  // the label grows with the text scale only up to 125 %
};
struct EditorHoverIconButtonStyle {
    bool isSelected = false;
};
struct EditorDarkRestActionButtonStyle {
    bool prominent = false;
};
struct EditorDisclosureButtonStyle {};
struct EditorHoverRowButtonStyle {
    bool isSelected = false;
};
// The compact blue primary action ("Done").
struct EditorPrimaryActionButtonStyle {};
using EditorButtonStyle = std::variant<EditorHoverActionButtonStyle, EditorHoverIconButtonStyle, EditorDarkRestActionButtonStyle,
                                       EditorDisclosureButtonStyle, EditorHoverRowButtonStyle, EditorPrimaryActionButtonStyle>;

// `accent` is the system accent colour (used by the row style only).
EditorButtonLook editorButtonLook(const EditorButtonStyle& style, const EditorButtonState& state, const QColor& accent);
EditorButtonMetrics editorButtonMetrics(const EditorButtonStyle& style, double textScale);
// The shape that takes the pointer within a frame.
QPainterPath editorButtonHitShape(const EditorButtonStyle& style, const QRectF& frame, double textScale);
bool editorButtonIsSelected(const EditorButtonStyle& style);

// Draws `button` in the style from now on: its fill, outline and focus ring by state, and, for
// a plain QPushButton or QToolButton, its text and icon; a button subclass draws its own label
// over the style's fill. Sets the label font, minimum size and width policy; presses outside the
// hit shape are ignored. Calling it again changes the style (a new selected state, say).
void setEditorButtonStyle(QAbstractButton* button, const EditorButtonStyle& style);
// The style set on the button, if any.
std::optional<EditorButtonStyle> editorButtonStyle(const QAbstractButton* button);
// The state the style draws now (hover over its hit shape, keyboard focus, pressed, enabled).
EditorButtonState editorButtonState(const QAbstractButton* button);
// A screen reader reads a button in the action or icon style as selected while the style is. A
// button that draws its own selection (a view picker's pill, say) tells it here instead.
void setEditorButtonAccessibleSelected(QAbstractButton* button, bool selected);
// What a screen reader reads as the value of a styled button ("Selected", say); empty unless set.
void setEditorButtonAccessibleValue(QAbstractButton* button, const QString& value);
// Keeps a plain button out of the window's default style (it draws in the platform's own look).
void setEditorButtonPlain(QAbstractButton* button);

// Gives every plain QPushButton and QToolButton under `root`, now and when later ones are
// polished, `EditorHoverActionButtonStyle` (not selected), unless it has a style of its own (set
// with setEditorButtonStyle or a style sheet) or is plain (marked so, a flat push button, an
// auto-raised tool button or a checkable one).
void installEditorDefaultButtonStyle(QWidget* root);

}  // namespace ovelmere

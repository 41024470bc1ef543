#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

#include "app/editor/common/EditorTextScale.h"

class QAbstractButton;
class QWidget;

namespace ovelmere {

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
    bool exactFontSize = false;  // the label font at `fontSize` itself, not rounded to whole pixels
    // The padded label is only the frame's size hint: a layout short of room may narrow it, and
    // the label then shrinks to `minimumFontScale` before it is elided.
    bool squeezable = false;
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
// over the style's fill. Sets the label font, minimum size and width policy (a squeezable style
// also gives the button a widget style of its own, which answers its size hint); presses outside
// the hit shape are ignored. Calling it again changes the style (a new selected state, say).
void setEditorButtonStyle(QAbstractButton* button, const EditorButtonStyle& style);
// A button whose dynamic property of this name is true has its icon drawn in the label's
// colour, so a symbol beside the text follows the text through hover and press.
inline constexpr const char* kEditorIconFollowsLabel = "editorIconFollowsLabel";
// The style set on the button, if any.
std::optional<EditorButtonStyle> editorButtonStyle(const QAbstractButton* button);
// The state the style draws now (hover over its hit shape, keyboard focus, pressed, enabled).
EditorButtonState editorButtonState(const QAbstractButton* button);
// A screen reader reads a button in the action or icon style as selected while the style is. A
// button that draws its own selection (a view picker's pill, say) tells it here instead.
void setEditorButtonAccessibleSelected(QAbstractButton* button, bool selected);
// What a screen reader reads as the value of a styled button or of a check box ("Selected",
// "Inverted"); empty unless set.
void setEditorButtonAccessibleValue(QAbstractButton* button, const QString& value);
// Keeps `font` as the button's label font under any style, in place of the style's own (a
// caption-size action in a dense group, say); the style's other metrics still apply.
void setEditorButtonLabelFont(QAbstractButton* button, const QFont& font);
// Keeps a plain button out of the window's default style (it draws in the platform's own look).
void setEditorButtonPlain(QAbstractButton* button);

// Gives every plain QPushButton and QToolButton under `root`, now and when later ones are
// polished, `EditorHoverActionButtonStyle` (not selected), unless it has a style of its own (set
// with setEditorButtonStyle or a style sheet) or is plain (marked so, a flat push button, an
// auto-raised tool button or a checkable one).
void installEditorDefaultButtonStyle(QWidget* root);

}  // namespace ovelmere

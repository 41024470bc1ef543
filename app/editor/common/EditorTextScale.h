#pragma once

#include <functional>

#include <QEvent>
#include <QFont>
#include <QString>

#include "app/infrastructure/widgets/TextScale.h"

class QWidget;

// The editor's text scale, and the fonts that follow it.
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
// its size: in whole pixels for a font with a pixel size, else in fractions of a point.
QFont editorFontFitting(QFont font, const QString& text, double room, double minimumScale);

}  // namespace ovelmere

#pragma once

#include <QColor>
#include <QPalette>

namespace ovelmere::faces {

// The colours of the face sheets: a dark theme, shared by both sheets and their buttons.
namespace FaceSheetPalette {
QColor backdrop();
QColor panel();
QColor card();
QColor controlPressed();
QColor control();
QColor selection();
QColor accentTint();  // the accent at opacity 0.26
QColor hairline();    // white at opacity 0.18
QColor accent();      // the system's accent (highlight) colour
QColor primaryText();
QColor secondaryText();
QColor disabledText();
// A widget palette in these colours, for a whole sheet.
QPalette sheetPalette();
}  // namespace FaceSheetPalette

}  // namespace ovelmere::faces

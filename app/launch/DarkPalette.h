#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace ovelmere {

// The program's one dark palette: every text role reads at a contrast of at least 4.5:1 on
// the background it is drawn on, disabled text at least 3:1.
QPalette darkPalette();

// Sets the Fusion style (the one that draws every role of the palette) and the dark palette
// for the whole program. Main thread, before the first window is shown.
void applyDarkAppearance(QApplication& application);

// The contrast ratio of two opaque colours by relative luminance: 1 for equal colours, 21
// for black on white.
double contrastRatio(const QColor& first, const QColor& second);

}  // namespace ovelmere

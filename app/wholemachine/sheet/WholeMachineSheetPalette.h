#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

namespace ovelmere {

// The fixed colours of "Scan Everything" (opaque sRGB) and the text rules of the sheet and strip.
namespace WholeMachineSheetPalette {

inline const QColor kWindow{26, 26, 26};
inline const QColor kCard{81, 81, 81};
inline const QColor kPrimary{224, 224, 224};
inline const QColor kSecondary{181, 181, 181};
inline const QColor kMuted{136, 136, 136};
inline const QColor kPanel{56, 56, 56};
inline const QColor kDivider{26, 26, 26};
inline const QColor kAmber{212, 160, 80};
inline const QColor kProgressGreen = QColor::fromRgbF(0.5f, 0.82f, 0.5f);
inline const QColor kRed{255, 105, 97};

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `text` lightened just enough to read at 4.5:1 on `background`; unchanged when it already does.
QColor readableOn(const QColor& text, const QColor& background);

enum class TextStyle { headline, body, callout, caption };
// The system font at the style's size for the sheet's text scale.
QFont font(TextStyle style, double textScale, bool bold = false);

// A label in `style` and `text` colour, made readable on `background`; the background it was
// judged against is kept in the "ovelmereBackground" property.
void styleLabel(QLabel* label, TextStyle style, double textScale, const QColor& text, const QColor& background);
// The dark colours for a widget and what it holds.
void applyDarkPalette(QWidget* widget, const QColor& background);

}  // namespace WholeMachineSheetPalette

}  // namespace ovelmere

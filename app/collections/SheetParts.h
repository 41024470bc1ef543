#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

class QBoxLayout;
class QEvent;
class QDialog;
class QLabel;
class QObject;
class QVBoxLayout;
class QWidget;

namespace ovelmere {

// The shared pieces of the collection and keyword sheets: the dark card, chips, the "and"
// badge and the sheet's opaque greys.
namespace sheet {

inline const QColor kBackground{26, 26, 26};
inline const QColor kCard{81, 81, 81};
inline const QColor kPopover{56, 56, 56};
inline const QColor kTitle{224, 224, 224};
inline const QColor kSecondary{200, 200, 200};  // captions: 4.5:1 and better on the card
inline const QColor kTertiary{136, 136, 136};   // hints: the program's tertiary grey, 4.5:1 on the background
// Blue, green and red lightened so that text in them reads at 4.5:1 or better on the card.
inline const QColor kBlue{165, 208, 255};
inline const QColor kGreen{120, 230, 150};
inline const QColor kRed{255, 190, 185};

// Fills the dialog with its background and a rounded card inset 16 points; returns the card's
// column (20 points of padding, `spacing` between rows).
QVBoxLayout* addCard(QDialog& dialog, int spacing);
QLabel* addText(QBoxLayout& layout, const QString& text, const QColor& color, int pointDelta = 0, bool bold = false);
// A chip: the text in `textColor` on a tinted rounded fill, then a remove button that calls
// `remove`. Both carry accessible names. A chip that `shortens` gives its text the width it is
// given, shortened in the middle (the whole text its tooltip); otherwise the text is shown whole.
QWidget* makeChip(const QString& text, const QColor& textColor, const QColor& tint, const QString& removeHelp,
                  std::function<void()> remove, QWidget* parent, bool shortens = false);
// A Return or Enter key press, which a sheet's text field keeps for itself.
bool isReturnKey(QEvent* event);
// The small blue "and" badge between chips.
QLabel* makeAndBadge(QWidget* parent);
// Refills `chipRow` (a widget with a horizontal layout) with one chip per label, "and" badges
// between them. A chip's button calls `remove` with its label once the click has returned, and
// only while `owner` exists, so that the rebuild it starts never deletes the button under it.
void fillAndChipRow(QWidget& chipRow, const std::vector<std::string>& labels, const QColor& color,
                    const QString& removeHelp, QObject& owner, std::function<void(const std::string&)> remove);

}  // namespace sheet
}  // namespace ovelmere

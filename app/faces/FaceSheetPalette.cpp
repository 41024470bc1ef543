/*
 * Builds the sheets' colours from opaque greys, one fixed blue and an accent read from the
 * application's palette at call time. sheetPalette() combines the colour functions into one
 * QPalette, so a changed value reaches direct callers and palette users alike. Nothing is cached:
 * each call computes its colour anew.
 */
#include "app/faces/FaceSheetPalette.h"

#include <QGuiApplication>

namespace ovelmere::faces::FaceSheetPalette {
namespace {

QColor grey(int value)
{
    return QColor(value, value, value);
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

}  // namespace

QColor backdrop() { return grey(26); }
QColor panel() { return grey(81); }
QColor card() { return grey(56); }
QColor controlPressed() { return grey(68); }
QColor control() { return grey(58); }
QColor selection() { return QColor(65, 105, 225); }
QColor accentTint() { return withAlpha(accent(), 0.26); }
QColor hairline() { return withAlpha(Qt::white, 0.18); }
QColor primaryText() { return grey(224); }
QColor secondaryText() { return grey(181); }
QColor disabledText() { return grey(90); }

QColor accent()
{
    QColor colour = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // Forces a solid colour whatever alpha the system theme supplies; accentTint() then puts its
    // own 0.26 on top, about 66 of 255.
    colour.setAlpha(255);
    return colour;
}

QPalette sheetPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, backdrop());
    palette.setColor(QPalette::Base, control());
    palette.setColor(QPalette::AlternateBase, card());
    palette.setColor(QPalette::Button, control());
    palette.setColor(QPalette::WindowText, primaryText());
    palette.setColor(QPalette::Text, primaryText());
    palette.setColor(QPalette::ButtonText, primaryText());
    palette.setColor(QPalette::PlaceholderText, secondaryText());
    palette.setColor(QPalette::Highlight, selection());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, panel());
    palette.setColor(QPalette::ToolTipText, primaryText());
    // The two-argument setColor() calls above write all three colour groups, so this loop must
    // follow them; disabled text then falls from grey 224 to 90.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText());
    return palette;
}

}  // namespace ovelmere::faces::FaceSheetPalette

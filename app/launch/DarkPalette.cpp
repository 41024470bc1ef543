/*
 * Builds one dark colour set, installs it with the Fusion style for the whole program, and
 * measures how well two colours read against each other. The measuring half turns each colour into
 * a luminance and compares the two. The palette code does not call it, so a changed colour is not
 * tested here against the contrast limits.
 */
#include "app/launch/DarkPalette.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QStyleFactory>

namespace ovelmere {
namespace {

// Undoes the sRGB curve for a channel from 0 to 1: a straight line near black, a power above it.
// For 0x1A, 26/255 = 0.102 gives about 0.0103.
double linearChannel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& colour)
{
    return 0.2126 * linearChannel(colour.redF()) + 0.7152 * linearChannel(colour.greenF()) +
           0.0722 * linearChannel(colour.blueF());
}

}  // namespace

QPalette darkPalette()
{
    const QColor window(0x1A, 0x1A, 0x1A);
    const QColor text(0xE6, 0xE6, 0xE6);
    const QColor disabledText(0x8C, 0x8C, 0x8C);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x12, 0x12, 0x12));
    palette.setColor(QPalette::AlternateBase, QColor(0x22, 0x22, 0x22));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0xA6, 0xA6, 0xA6));
    palette.setColor(QPalette::Button, QColor(0x2C, 0x2C, 0x2C));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xFF, 0x8A, 0x80));
    palette.setColor(QPalette::Light, QColor(0x44, 0x44, 0x44));
    palette.setColor(QPalette::Midlight, QColor(0x36, 0x36, 0x36));
    palette.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    palette.setColor(QPalette::Highlight, QColor(0x2A, 0x5F, 0xB0));
    palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::ToolTipBase, QColor(0x2C, 0x2C, 0x2C));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, QColor(0x7C, 0xB0, 0xFF));
    palette.setColor(QPalette::LinkVisited, QColor(0xC0, 0x9C, 0xFF));
    // The setColor calls without a group wrote all groups, so the Disabled entries must follow
    // them or be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x3A, 0x3A, 0x3A));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

void applyDarkAppearance(QApplication& application)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Comes after the style, since changing the style can reset the palette.
    application.setPalette(darkPalette());
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // Putting the larger value on top makes the argument order irrelevant. Text 0xE6 on window
    // 0x1A gives 0.841 / 0.060, about 13.9.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace ovelmere

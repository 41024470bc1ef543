/*
 * Turns text styles and colours into fonts and palettes for the sheet's dark backgrounds. Label
 * colours go through readableOn, which lightens them by measured contrast; applyDarkPalette does
 * this just for disabled text. Nothing is remembered here, so a new background or text scale means
 * styling the label again.
 */
#include "app/wholemachine/sheet/WholeMachineSheetPalette.h"

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace ovelmere::WholeMachineSheetPalette {

namespace {

// Undoes the sRGB curve for one channel from 0 to 1, because the luminance weights apply to linear
// light: 0.5 becomes about 0.214.
double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double pointSize(TextStyle style)
{
    // Sizes at the smallest text scale (1.1), as the platform's text styles give them.
    switch (style) {
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::caption: return 10;
    }
    return 13;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Ordering by luminance makes the arguments interchangeable, and 0.05 keeps black from
    // dividing by zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& text, const QColor& background)
{
    // Each step closes 8% of the gap to white: kMuted on kCard starts near 2.2:1 and passes after
    // nine steps, at about 199 per channel. The step cap ends the loop when even white can't reach
    // 4.5:1 on the background.
    QColor colour = text;
    // Toward white in small steps keeps the hue (amber stays amber).
    for (int step = 0; step < 64 && contrastRatio(colour, background) < 4.5; ++step)
        colour = QColor::fromRgbF(colour.redF() + (1 - colour.redF()) * 0.08f, colour.greenF() + (1 - colour.greenF()) * 0.08f,
                                  colour.blueF() + (1 - colour.blueF()) * 0.08f);
    return colour;
}

QFont font(TextStyle style, double textScale, bool bold)
{
    QFont result = QApplication::font();
    result.setPointSizeF(pointSize(style) * textScale);
    // Headline and body share 13 points, so a headline is bold whatever `bold` says.
    result.setBold(bold || style == TextStyle::headline);
    return result;
}

void styleLabel(QLabel* label, TextStyle style, double textScale, const QColor& text, const QColor& background)
{
    label->setFont(font(style, textScale));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, readableOn(text, background));
    palette.setColor(QPalette::Text, readableOn(text, background));
    label->setPalette(palette);
    label->setProperty("ovelmereBackground", background);
}

void applyDarkPalette(QWidget* widget, const QColor& background)
{
    QPalette palette = widget->palette();
    // Without a group, setColor writes the active, inactive and disabled colours at once, so the
    // Disabled overrides must come after these calls.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, kPrimary);
    palette.setColor(QPalette::Base, kPanel);
    palette.setColor(QPalette::AlternateBase, kCard);
    palette.setColor(QPalette::Text, kPrimary);
    palette.setColor(QPalette::Button, kPanel);
    palette.setColor(QPalette::ButtonText, kPrimary);
    palette.setColor(QPalette::ToolTipBase, kPanel);
    palette.setColor(QPalette::ToolTipText, kPrimary);
    palette.setColor(QPalette::Highlight, QColor(64, 110, 180));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    // Disabled text still reads on the lightest background of the sheet, the card.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, readableOn(kMuted, kCard));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, readableOn(kMuted, kCard));
    palette.setColor(QPalette::Disabled, QPalette::Text, readableOn(kMuted, kCard));
    widget->setPalette(palette);
    // Without this, a child widget doesn't fill itself with its Window colour.
    widget->setAutoFillBackground(true);
}

}  // namespace ovelmere::WholeMachineSheetPalette

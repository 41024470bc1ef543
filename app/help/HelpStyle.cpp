/*
 * Builds the fonts, rich-text labels and dark palette that give the help windows their look. The
 * functions keep no state of their own; a label's explicit text colour stays in force under a
 * window palette set by applyHelpPalette().
 */
#include "app/help/HelpStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include "app/help/HelpPalette.h"

namespace ovelmere::help {

QFont helpFont(double pointSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QLabel* makeHelpLabel(const QString& html, const QFont& font, const QColor& color, const OpenLink& openLink,
                      QWidget* parent)
{
    // With a null parent the caller owns the label.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    // The handler is captured by copy, so the caller's `openLink` need not outlive this call. The
    // label is also the connection's context, so the connection ends with it.
    if (openLink)
        QObject::connect(label, &QLabel::linkActivated, label, [openLink](const QString& link) { openLink(link); });
    return label;
}

// Takes the font's own line as 1.2 times its point size and truncates to a whole percent. At 10
// points with 6 points of spacing, 100 * (12 + 6) / 12 gives 150. `fontPointSize` must be above
// zero because it is part of the divisor.
QString withLineSpacing(const QString& html, double spacingPt, double fontPointSize)
{
    // Qt's rich text takes a line height in percent of the font's own line.
    const int percent = int(100 * (fontPointSize * 1.2 + spacingPt) / (fontPointSize * 1.2));
    // The percentage goes in first: were the HTML inserted before it, a "%1" in the help text
    // would be taken for a placeholder.
    return QStringLiteral("<div style=\"line-height:%1%;\">%2</div>").arg(percent).arg(html);
}

void applyHelpPalette(QWidget& window)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, HelpPalette::gray35());
    palette.setColor(QPalette::WindowText, HelpPalette::gray228());
    palette.setColor(QPalette::Base, HelpPalette::gray27());
    palette.setColor(QPalette::AlternateBase, HelpPalette::gray39());
    palette.setColor(QPalette::Text, HelpPalette::gray228());
    palette.setColor(QPalette::Button, HelpPalette::gray44());
    palette.setColor(QPalette::ButtonText, HelpPalette::white());
    palette.setColor(QPalette::BrightText, HelpPalette::white());
    palette.setColor(QPalette::Highlight, HelpPalette::royalBlue());
    palette.setColor(QPalette::HighlightedText, HelpPalette::white());
    palette.setColor(QPalette::Link, HelpPalette::link());
    palette.setColor(QPalette::ToolTipBase, HelpPalette::gray44());
    palette.setColor(QPalette::ToolTipText, HelpPalette::white());
    palette.setColor(QPalette::PlaceholderText, HelpPalette::secondaryText());
    // These must follow the calls above, which set a role for every colour group, Disabled
    // included, and would overwrite the grey.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    window.setPalette(palette);
    // A child widget does not fill its background with the Window colour unless this is set.
    window.setAutoFillBackground(true);
}

}  // namespace ovelmere::help

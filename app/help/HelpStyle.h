#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace ovelmere::help {

using OpenLink = std::function<void(const QString& link)>;

// The system font at a size in points, optionally with a weight.
QFont helpFont(double pointSize, QFont::Weight weight = QFont::Normal);
// A wrapping, selectable rich-text label in a colour; its links go to `openLink`.
QLabel* makeHelpLabel(const QString& html, const QFont& font, const QColor& color, const OpenLink& openLink,
                      QWidget* parent = nullptr);
// Rich text with a line spacing in points added between lines.
QString withLineSpacing(const QString& html, double spacingPt, double fontPointSize);
// The dark palette of the help and notices windows.
void applyHelpPalette(QWidget& window);

}  // namespace ovelmere::help

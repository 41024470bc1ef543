#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "EditingCore/ConversionModels/MaskKind.h"
#include "app/editor/common/EditorPalette.h"

// Small helpers shared by the source files of EditorMaskingWorkspace.
namespace ovelmere::maskingworkspace {

using Mode = editing::MaskCombineMode;

inline QString modeTitle(Mode mode)
{
    switch (mode) {
    case Mode::add: return QStringLiteral("Add");
    case Mode::intersect: return QStringLiteral("Intersect");
    case Mode::subtract: return QStringLiteral("Exclude");
    }
    return QStringLiteral("Add");
}

// The eye of a visibility control, struck through while hidden, `side` pixels square: the theme's
// symbolic icon filled with `colour`, else its full-colour one, else one drawn in `colour`.
QIcon visibilityIcon(bool shown, int side, const QColor& colour, qreal devicePixelRatio);

// A pencil drawn in `colour`, `side` pixels square.
QIcon pencilIcon(int side, const QColor& colour, qreal devicePixelRatio);
// A plus drawn with round caps, for the Add Mask button.
QIcon plusIcon(int side, const QColor& colour, qreal devicePixelRatio);

inline QToolButton* iconButton(const QString& text, const QString& accessible, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessible);
    button->setToolTip(help);
    button->setAutoRaise(true);
    return button;
}

inline void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();  // out of sight at once; it may still be running the signal that rebuilt
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

// Shows what a rebuild put in the layout now rather than on the next turn of the event loop.
inline void showItems(QLayout* layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            widget->show();
        else if (QLayout* inner = item->layout())
            showItems(inner);
    }
}

inline QLabel* wrappingText(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(EditorPalette::textColorRule(colour));
    return label;
}

inline QLabel* wrappingText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = wrappingText(text, colour, parent);
    label->setFont(font);
    return label;
}

}  // namespace ovelmere::maskingworkspace

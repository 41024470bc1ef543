/*
 * Adjusts the style option of a text cell after the base class has filled it: the model's roles
 * decide the font's size and digit width, and the selection decides the text colour.
 */
#include "app/browse/table/BrowseTextDelegate.h"

#include "app/browse/table/BrowseTableModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

void BrowseTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A font sized in pixels reports a point size of -1, so it is left unscaled.
    if (const QVariant style = index.data(BrowseTableModel::textStyleRole); style.isValid() && option->font.pointSizeF() > 0) {
        const auto textStyle = static_cast<TextStyle>(style.toInt());
        option->font.setPointSizeF(option->font.pointSizeF() * scaledFontPointSize(textStyle) /
                                   scaledFontPointSize(TextStyle::body));
        if (textStyle == TextStyle::caption2)
            option->font.setLetterSpacing(QFont::AbsoluteSpacing, 1);  // the rating's stars, one point apart
    }
    // Comes after the scaling, since it builds on the font as it stands.
    if (index.data(BrowseTableModel::monospacedDigitsRole).toBool())
        option->font = monospacedDigitFont(option->font);
    if (option->state.testFlag(QStyle::State_Selected))
        option->palette.setBrush(QPalette::Text, option->palette.brush(QPalette::HighlightedText));
}

}  // namespace ovelmere

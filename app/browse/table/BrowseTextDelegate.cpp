#include "app/browse/table/BrowseTextDelegate.h"

#include "app/browse/table/BrowseTableModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

void BrowseTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(BrowseTableModel::captionFontRole).toBool() && option->font.pointSizeF() > 0)
        option->font.setPointSizeF(option->font.pointSizeF() * scaledFontPointSize(TextStyle::caption) /
                                   scaledFontPointSize(TextStyle::body));
    if (option->state.testFlag(QStyle::State_Selected))
        option->palette.setBrush(QPalette::Text, option->palette.brush(QPalette::HighlightedText));
}

}  // namespace ovelmere

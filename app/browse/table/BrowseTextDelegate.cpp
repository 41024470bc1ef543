#include "app/browse/table/BrowseTextDelegate.h"

namespace ovelmere {

void BrowseTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->state.testFlag(QStyle::State_Selected))
        option->palette.setBrush(QPalette::Text, option->palette.brush(QPalette::HighlightedText));
}

}  // namespace ovelmere

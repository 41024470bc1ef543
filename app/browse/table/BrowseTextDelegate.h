#pragma once

#include <QStyledItemDelegate>

namespace ovelmere {

// The text cells of the browse table. A selected row draws every text in the highlighted-text
// colour, so the dimmed dashes and the colour-label names stay readable on the selection. The
// indexed time and the file path are set in the caption size of the table's body text.
class BrowseTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace ovelmere

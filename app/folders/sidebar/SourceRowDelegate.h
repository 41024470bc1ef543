#pragma once

#include <QStyledItemDelegate>

namespace ovelmere {

// Paints the sidebar's rows: indentation (10 px a level), the disclosure chevron, the warning
// triangle of a broken root, the folder icon and name in the status colour, the count, the
// Folder Sync badge, the selection tint and the menu ring. Main thread.
class SourceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kIndentPx = 10;
    static constexpr int kDisclosurePx = 12;
    static constexpr int kRowPaddingX = 6;

    // Where a row's disclosure box lies; a click there expands or collapses the folder.
    static QRect disclosureRect(const QRect& row, int depth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace ovelmere

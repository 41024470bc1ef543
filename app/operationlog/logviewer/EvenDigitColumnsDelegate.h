#pragma once

#include <initializer_list>
#include <set>

#include <QStyledItemDelegate>

#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

// Draws the given columns in digits of one width, so their figures line up from row to row.
class EvenDigitColumnsDelegate : public QStyledItemDelegate {
public:
    EvenDigitColumnsDelegate(std::initializer_list<int> columns, QObject* parent)
        : QStyledItemDelegate(parent), m_columns(columns)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_columns.contains(index.column()))
            option->font = monospacedDigitFont(option->font);
    }

private:
    std::set<int> m_columns;
};

}  // namespace ovelmere

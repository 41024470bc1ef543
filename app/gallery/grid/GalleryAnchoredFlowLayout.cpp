/*
 * Lays out equal-sized items in rows, with the column count and gap derived from the current
 * viewport width. An optional anchor shifts the flow so that one item keeps its column when the
 * column count changes. Heights, frames and hit tests all go through the same cell calculation, so
 * they agree with each other.
 */
#include "app/gallery/grid/GalleryAnchoredFlowLayout.h"

#include <algorithm>
#include <cmath>

namespace ovelmere {

GalleryAnchoredFlowLayout::GalleryAnchoredFlowLayout(std::function<int()> itemCount,
                                                     std::function<double()> viewportWidth)
    : m_itemCount(std::move(itemCount))
    , m_viewportWidth(std::move(viewportWidth))
{
}

std::pair<int, double> GalleryAnchoredFlowLayout::columnsAndGap(double width) const
{
    const double w = itemSize.width();
    const double s = spacing;
    if (!(w > 0) || !(width > w + 2 * s))
        return {1, s};
    // With items 100 wide, spacing 10 and width 350, floor(340 / 110) gives 3 columns, and the
    // leftover 50 is shared over 4 gaps of 12.5.
    const int columns = std::max(1, static_cast<int>(std::floor((width - s) / (w + s))));
    return {columns, std::max(s, (width - columns * w) / (columns + 1))};
}

std::pair<int64_t, int64_t> GalleryAnchoredFlowLayout::cell(int64_t item, int columns) const
{
    const int64_t c = columns < 1 ? 1 : columns;
    const int64_t count = itemCount();
    if (anchor && anchor->index >= 0 && anchor->index < count) {
        const int64_t k = std::min(c - 1, std::max<int64_t>(anchor->column, 0));
        // The phase is the length of a short first row. With 4 columns and item 10 anchored at
        // column 1, it is 9 % 4 = 1: item 0 sits alone, item 1 starts row 1, and item 10 lands at
        // 13, row 3, column 1. An index smaller than its column gives phase 0.
        const int64_t phase = std::max<int64_t>(anchor->index - k, 0) % c;
        if (phase != 0 && item < phase)
            return {0, item};
        const int64_t p = item + (phase == 0 ? 0 : c - phase);
        return {p / c, p % c};
    }
    return {item / c, item % c};
}

QRectF GalleryAnchoredFlowLayout::frame(int64_t item) const
{
    const auto [columns, gap] = columnsAndGap(viewportWidth());
    const auto [row, column] = cell(item, columns);
    return {gap + static_cast<double>(column) * (gap + itemSize.width()),
            gap + static_cast<double>(row) * (gap + itemSize.height()), itemSize.width(), itemSize.height()};
}

double GalleryAnchoredFlowLayout::contentHeight() const
{
    const auto [columns, gap] = columnsAndGap(viewportWidth());
    const int count = itemCount();
    if (count <= 0)
        return gap;
    // Rows never decrease with the index, so the last item gives the row count, including a short
    // first row.
    const int64_t rows = cell(count - 1, columns).first + 1;
    return gap + static_cast<double>(rows) * (gap + itemSize.height());
}

double GalleryAnchoredFlowLayout::totalHeight() const
{
    const double total = contentHeight() + bottomPadding;
    return total > 0 ? total : 0;
}

std::vector<std::pair<int, QRectF>> GalleryAnchoredFlowLayout::itemsIn(const QRectF& rect) const
{
    std::vector<std::pair<int, QRectF>> items;
    const int count = itemCount();
    for (int item = 0; item < count; ++item) {
        const QRectF f = frame(item);
        // Frames that merely touch the rectangle's edge do not intersect it.
        if (f.intersects(rect))
            items.emplace_back(item, f);
    }
    return items;
}

int GalleryAnchoredFlowLayout::itemAt(QPointF point) const
{
    const int count = itemCount();
    for (int item = 0; item < count; ++item)
        if (frame(item).contains(point))
            return item;
    // Reached for points in the gaps and for an empty gallery.
    return -1;
}

}  // namespace ovelmere

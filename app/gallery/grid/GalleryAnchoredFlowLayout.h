#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace ovelmere {

// How the grid positions a requested item after a reload.
enum class GalleryAnchorPlacement { top, centered, hold };

// The gallery grid's layout: rows of equal cells with one computed gap (columns, rows and margins),
// able to keep one item (the anchor) in a given column by shortening the first row. Positions are
// computed arithmetically on every call; nothing is cached. Main thread.
class GalleryAnchoredFlowLayout {
public:
    struct Anchor {
        int64_t index = 0;
        int64_t column = 0;
        bool operator==(const Anchor&) const = default;
    };

    // The grid's item count and the width of its visible area.
    GalleryAnchoredFlowLayout(std::function<int()> itemCount, std::function<double()> viewportWidth);

    QSizeF itemSize{};
    double spacing = 6;
    std::optional<Anchor> anchor{};
    double bottomPadding = 0;  // room below the last row, so that a restored place can be reached

    int itemCount() const { return m_itemCount ? m_itemCount() : 0; }
    double viewportWidth() const { return m_viewportWidth ? m_viewportWidth() : 0; }
    // At least one column; the gap is at least `spacing`.
    std::pair<int, double> columnsAndGap(double width) const;
    // Row and column of an item, the anchor's shift included.
    std::pair<int64_t, int64_t> cell(int64_t item, int columns) const;
    QRectF frame(int64_t item) const;
    // The laid-out height (without the padding).
    double contentHeight() const;
    // contentHeight + bottomPadding, 0 when that is not positive.
    double totalHeight() const;
    // The items whose frames meet `rect`, in index order.
    std::vector<std::pair<int, QRectF>> itemsIn(const QRectF& rect) const;
    // The item under a content point, -1 for none.
    int itemAt(QPointF point) const;

private:
    std::function<int()> m_itemCount;
    std::function<double()> m_viewportWidth;
};

}  // namespace ovelmere

#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include "app/gallery/grid/GalleryAnchoredFlowLayout.h"

class QAbstractScrollArea;

namespace ovelmere {

// Keeps the user's place in the gallery grid: records which item is under the eye (its key and
// where its centre sat below the top of the visible area) and, after a resize or a reload, anchors
// the layout and scrolls so that the same item is back at the same height, keeping visible selected
// items wholly in view where it can. Scrolls by the user are recorded; the keeper's own moves are
// not. Main thread.
class GalleryPlaceKeeper : public QObject {
    Q_OBJECT
public:
    struct Place {
        bool isTop = true;
        QString key{};
        double minX = 0;
        double midY = 0;
        bool keepWhole = false;
        std::vector<QString> companions{};
        bool operator==(const Place&) const = default;
    };
    struct Geometry {
        QSizeF viewport{};
        QSizeF itemSize{};
        bool operator==(const Geometry&) const = default;
    };

    static constexpr double wholeMargin = 6;

    // `relayout` makes the view take up the layout's new anchor, padding and height.
    GalleryPlaceKeeper(GalleryAnchoredFlowLayout& layout, std::function<void()> relayout, QObject* parent = nullptr);

    std::function<std::optional<QString>(int)> keyOfItem = [](int) { return std::nullopt; };
    std::function<std::optional<int>(const QString&)> itemForKey = [](const QString&) { return std::nullopt; };
    std::function<bool(int)> isSelected = [](int) { return false; };

    // Watches the view's visible area: a scroll records the place, a resize restores it.
    void attach(QAbstractScrollArea* view);

    const Place& place() const { return m_place; }
    void recordPlace();
    void restorePlace();
    void recordPlaceIfSettled();
    void keep(const QString& key);
    std::optional<QString> currentKey() const;
    std::optional<Geometry> currentGeometry() const;
    void setSettled(std::optional<Geometry> geometry) { m_settled = geometry; }
    void scrollToY(double y);
    void trimBottomPadding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clipBoundsDidChange();
    void clipFrameDidChange();
    QRectF visibleRect() const;

    GalleryAnchoredFlowLayout& m_layout;
    std::function<void()> m_relayout;
    QPointer<QAbstractScrollArea> m_view{};
    Place m_place{};
    std::optional<Geometry> m_settled{};
    bool m_isMoving = false;
};

}  // namespace ovelmere

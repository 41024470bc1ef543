#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QUuid>
#include <QWidget>

namespace ovelmere {

// A range sample drawn, hit-tested and moved by the overlay (unit coordinates of the shown image).
struct EditorRangePointMarker {
    QUuid id{};
    QPointF point{};
    bool operator==(const EditorRangePointMarker&) const = default;
};
struct EditorRangeRegionMarker {
    QUuid id{};
    QRectF rect{};
    bool operator==(const EditorRangeRegionMarker&) const = default;
};

// The sampling layer laid exactly over the shown image: a press and release of either mouse
// button is a point pick, a drag past the threshold a region pick (when regions are taken), a
// drag that starts in a range region moves it. Draws the committed markers and the press
// preview. Positions exchanged with callers are unit coordinates, (0, 0) the image's top left.
class EditorWhiteBalanceOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double regionDragThreshold = 6;

    struct Callbacks {
        std::function<void(QPointF)> onPick{};
        std::function<std::optional<QPointF>()> markerDisplayPoint{};
        std::function<void(QRectF)> onPickRegion{};
        std::function<std::vector<EditorRangePointMarker>()> rangePointMarkers{};
        std::function<std::vector<EditorRangeRegionMarker>()> rangeRegionMarkers{};
        std::function<void(QUuid, QPointF, QPointF)> onMoveRegion{};
    };

    explicit EditorWhiteBalanceOverlay(Callbacks callbacks, QWidget* parent = nullptr);

    void setCallbacks(Callbacks callbacks);
    void setTextScale(double scale);
    bool isRangeMode() const { return m_callbacks.rangePointMarkers || m_callbacks.rangeRegionMarkers; }
    // The press preview: the region being dragged out or moved, in overlay points.
    std::optional<QRectF> draggedRegion() const;
    bool isPressed() const { return m_dragPoint.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointF clamped(QPointF location) const;
    void dragChanged(QPointF location);
    void dragEnded(QPointF location);
    void beginDragIfNeeded(QPointF location);
    std::vector<EditorRangeRegionMarker> viewRegionMarkers() const;

    Callbacks m_callbacks;
    double m_textScale = 1;
    bool m_isDragging = false;
    std::optional<QPointF> m_dragPoint{};
    std::optional<QPointF> m_dragAnchor{};
    std::optional<EditorRangeRegionMarker> m_movingRegion{};
};

}  // namespace ovelmere

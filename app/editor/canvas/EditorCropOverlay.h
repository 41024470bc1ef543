#pragma once

#include <functional>
#include <optional>

#include <QRectF>
#include <QWidget>

#include "EditingCore/ConversionModels/Geometry.h"

namespace ovelmere {

// The crop box over the photo while the crop tool is active: dims the outside, draws the thirds
// grid and eight handles, and turns drags into crop edits. A handle resizes (free, or at the
// aspect ratio), the inside moves the box, the outside straightens the photo about the box's
// centre. Every change goes to `onEdit` as a unit rectangle of the straightened bounds and the
// angle; the overlay never writes the recipe.
class EditorCropOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Handle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
    struct Zone {
        enum class Kind { handle, inside, outside } kind = Kind::inside;
        Handle handle = Handle::topLeft;
        int sector = 0;  // 0…7, picks the rotation cursor outside the box
        bool operator==(const Zone&) const = default;
    };

    static constexpr double handleHitRadius = 14;
    static constexpr double minimumSide = 32;

    explicit EditorCropOverlay(QWidget* parent = nullptr);

    // The photo's unstraightened rectangle in overlay points, the straighten angle, the unit crop
    // of the straightened bounds (the unit square for none) and the locked width ÷ height.
    void setState(QRectF imageRect, double angleDegrees, editing::RectD frame, std::optional<double> aspectRatio);
    void setOnEdit(std::function<void(editing::RectD, double)> onEdit) { m_onEdit = std::move(onEdit); }

    // The bounding box of `imageRect` turned by the angle (clamped to ±45°).
    static QRectF rotatedBounds(const QRectF& imageRect, double angleDegrees);
    QRectF cropBox() const;
    const editing::RectD& frame() const { return m_frame; }
    const std::optional<double>& aspectRatio() const { return m_aspectRatio; }
    QPointF handlePoint(Handle handle) const;
    Zone zoneAt(QPointF point) const;
    bool isStraightening() const { return m_drag && m_drag->mode == DragMode::rotate; }
    // "12.3°" while straightening, empty otherwise.
    QString angleReadout() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class DragMode { resize, move, rotate };
    struct Drag {
        DragMode mode = DragMode::move;
        Handle handle = Handle::topLeft;
        QRectF anchor{};
        QPointF grip{};
        double anchorAngle = 0;
        double startBearing = 0;
    };

    void dragTo(QPointF location);
    QRectF resized(const Drag& drag, QPointF location) const;
    void report(const QRectF& box, double angleDegrees) const;
    void updateCursor(const Zone& zone, bool dragging);

    QRectF m_imageRect{};
    double m_angle = 0;
    editing::RectD m_frame{0, 0, 1, 1};
    std::optional<double> m_aspectRatio{};
    std::function<void(editing::RectD, double)> m_onEdit{};
    std::optional<Drag> m_drag{};
    std::optional<Zone> m_hover{};
};

}  // namespace ovelmere

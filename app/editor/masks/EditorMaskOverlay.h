#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QWidget>

class QTimer;

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere {

class EditorCanvas;
class EditorWhiteBalanceOverlay;
class FloatingImageEditorModel;

// The mask layer drawn over the editor canvas while the mask tool is active: the selected
// layer's mask as a red tint (or white on a black plate), the gradient handles, the brush ring
// and the stroke being painted. It takes the left button for brush strokes, linear placement
// and handle drags, the right button for moving a linear gradient (within 14 points of a
// handle, or 8 of its line) and for parking the brush ring, and passes every other press
// through to the canvas. While a range session is armed, the sampling surface over the image takes
// a click as a point sample, a drag as a rectangle and a drag inside a rectangle sample as its
// move, and marks the armed component's samples. Main thread.
class EditorMaskOverlay : public QWidget {
    Q_OBJECT
public:
    EditorMaskOverlay(FloatingImageEditorModel& model, EditorCanvas& canvas);

    // The image rectangle in overlay coordinates.
    QRectF imageRect() const;
    // Where the brush cursor is drawn: the pointer while it is inside the image, else where the
    // last stroke ended or the cursor was planted, else the window's pointer over the photo, else
    // the image's centre. None while no brush paints.
    std::optional<QPointF> brushRingCentre() const;
    // Source unit point ↔ overlay point through the display transform.
    std::optional<QPointF> overlayPoint(editing::PointD source) const;
    std::optional<editing::PointD> sourcePoint(QPointF overlay) const;

    static constexpr double kHandleGrabDistance = 14;
    static constexpr double kLineGrabDistance = 8;
    // A mask created or selected is flashed: the tint shows stronger and fades back (0...1).
    double revealStrength() const { return m_reveal; }
    // The range sampling surface; visible while the range canvas tool is active.
    EditorWhiteBalanceOverlay* rangeSurface() const { return m_rangeSurface; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What a press holds on to until its release.
    struct Grab {
        enum class Kind { brushStroke, placement, linearDot, linearLine, radialCentre, radialX, radialY, rotation, plant };
        Kind kind;
        editing::Uuid layerID{};
        editing::Uuid componentID{};
        bool isStart = false;
        editing::PointD start{}, end{}, grab{};
        std::optional<double> previousAngle{};  // rotation: the pointer's last angle about the centre
    };
    struct Handle {
        Grab::Kind kind;
        editing::Uuid componentID;
        bool isStart;
        QPointF at;
        QPointF axisEnd{};  // rotation: where its guide starts
    };
    void refresh();
    // The selected layer's gradient whose canvas tool is active, not frozen and not being placed.
    bool showsHandles(const editing::MaskLayer& layer, const editing::MaskComponent& component) const;
    // Names what the overlay is ready for: a gradient to draw, an object to pick.
    void describe();
    // The help of the handle under a point, if any.
    QString handleHelp(QPointF at) const;
    void placeRangeSurface();
    void rebuildTint();
    std::vector<Handle> handles() const;
    std::optional<Grab> grabAt(QPointF at, bool rightButton) const;
    void followPendingPlacement(QPointF at);
    void dragTo(QPointF at);
    void updateCursor();
    bool brushing() const;
    // The pointer hovers at `at`, or has left (none).
    void brushHoverChanged(std::optional<QPointF> at);
    // The model's window pointer in overlay points while the photo is shown fitted and holds it.
    std::optional<QPointF> brushPointerFromWindow() const;

    FloatingImageEditorModel& m_model;
    EditorCanvas& m_canvas;
    EditorWhiteBalanceOverlay* m_rangeSurface = nullptr;
    QImage m_tint{};
    std::optional<Grab> m_grab{};
    std::vector<QPointF> m_strokePoints{};
    std::optional<QPointF> m_cursorLocation{};  // the last pointer position inside the image
    std::optional<QPointF> m_parked{};          // where the cursor rests while the pointer is elsewhere
    bool m_pointerInside = false;
    bool m_overrideCursor = false;
    double m_reveal = 0;
    QTimer* m_revealTimer = nullptr;
};

}  // namespace ovelmere

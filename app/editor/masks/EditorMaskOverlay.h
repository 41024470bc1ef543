#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QWidget>

class QPainter;
class QTimer;

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/Uuid.h"
#include "app/editor/model/EditorMaskTypes.h"

namespace ovelmere {

class EditorCanvas;
class EditorWhiteBalanceOverlay;
class FloatingImageEditorModel;

// The mask layer drawn over the editor canvas while the mask tool is active: the selected
// layer's mask as a red tint (or white on a black plate), the gradient handles, the brush ring
// and the stroke being painted. A left press goes, in this order, to an object chooser waiting
// for its click (picked at the release), a linear placement, a handle (within 16 points times
// the text scale) and the brush; the right button moves a linear gradient (within 14 points of
// a handle, or 8 of its line) or, pressed anywhere, parks the brush ring wherever it is dragged
// inside the image. Between a placement's two clicks the end follows the pointer only while the
// window is active. Every other press passes through to the canvas. While a range session is
// armed, the sampling surface over the image takes a click as a point sample, a drag as a
// rectangle and a drag inside a rectangle sample as its move, and marks the armed component's
// samples. Main thread.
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
    // Source unit point ↔ overlay point through the display transform. A point off the image
    // maps to its nearest edge: every source point given out lies in 0...1.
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
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What a press holds on to until its release.
    struct Grab {
        enum class Kind { brushStroke, placement, linearDot, linearLine, radialCentre, radialX, radialY, rotation, plant, objectPick };
        Kind kind;
        editing::Uuid layerID{};
        editing::Uuid componentID{};
        bool isStart = false;
        editing::PointD start{}, end{}, grab{};
        std::optional<double> previousAngle{};  // rotation: the pointer's last angle about the centre
        int cursorSector = 0;                   // rotation: the direction of its cursor
    };
    struct Handle {
        Grab::Kind kind;
        editing::Uuid componentID;
        bool isStart;
        QPointF at;
        QPointF axisEnd{};  // rotation: where its guide starts
        QPointF centre{};   // rotation: the ellipse's centre
    };
    // An ellipse on screen: its centre and the ends of its two axes, in overlay points.
    struct EllipseAxes {
        QPointF centre, first, second;
    };
    void refresh();
    // A gesture holds one undo step of this name from its first change to its end.
    void openGestureBracket(const QString& undoName);
    void closeGestureBracket();
    // The overlay went away: a gesture under way ends where it is and a stroke is dropped.
    void endGestures();
    // The pending linear placement while the linear gradient tool is active.
    std::optional<EditorLinearPlacement> placement() const;
    // Width ÷ height of the proxy source (1 without one): it turns the stored radii into axes.
    double sourceAspect() const;
    std::optional<EllipseAxes> ellipseAxes(const editing::MaskComponent& component) const;
    // A handle takes presses within twice its dot's radius.
    double handleHitRadius() const;
    void paintPlacementPreview(QPainter& painter, const EditorLinearPlacement& placement);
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
    bool m_gestureBracketOpen = false;
    bool m_rotateCursorPushed = false;
    double m_reveal = 0;
    QTimer* m_revealTimer = nullptr;
};

}  // namespace ovelmere

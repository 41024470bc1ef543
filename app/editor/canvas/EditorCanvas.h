#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

class QImage;
class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace ovelmere {

class EditorRotationHandle;

class SinglePhotoDownloadOverlay;

class EditorCropOverlay;
class EditorWhiteBalanceOverlay;
class EditorPermanentScrollView;
class EditorSplitCompare;
class FloatingImageEditorModel;

// The image area of an editor window: a grey ground with the rendered preview fitted inside a
// 24-point margin (turned by the straighten angle while cropping), or the loading or failure
// text; the two quarter-turn buttons while no tool is active; the "Refining" badge while a
// settle render runs; the format badge and, for a RAW photo, its two-colour border; the heal
// workspace (the preview zoomed in a scroll area, Fit/2×/4×/8×) while healing.
class EditorHealLayer;

class EditorCanvas : public QWidget {
    Q_OBJECT
public:
    explicit EditorCanvas(FloatingImageEditorModel& model, int64_t textSizePreference, QWidget* parent = nullptr);
    // The handles' inset, the heal zoom chips and the failure text follow a new text size.
    void setTextSizePreference(int64_t textSizePreference);

    // The rectangle the image occupies now, in canvas coordinates; empty without an image.
    QRectF fittedRect() const;
    // With the Detail tool, a click or drag on the photo moves the loupe's sample point there.
    bool moveLoupe(QPointF at);
    EditorRotationHandle* rotateClockwiseButton() const { return m_rotateClockwise; }
    EditorRotationHandle* rotateCounterClockwiseButton() const { return m_rotateCounterClockwise; }
    QPushButton* formatBadge() const { return m_badge; }
    EditorCropOverlay* cropOverlay() const { return m_cropOverlay; }
    EditorWhiteBalanceOverlay* whiteBalanceOverlay() const { return m_whiteBalanceOverlay; }
    EditorSplitCompare* splitCompare() const { return m_split; }
    EditorPermanentScrollView* actualSizeView() const { return m_actual; }
    bool showsRawFrame() const { return m_showRawFrame; }
    EditorHealLayer* healLayer() const { return m_healImage; }
    bool healZoomFit() const { return m_healZoomFit; }
    double healZoomFactor() const { return m_healZoomFactor; }
    // The mask tool's overlay, a child made by another view; the canvas stacks it from now on,
    // over the crop overlay and beneath the white-balance surface and the badges.
    void setMaskLayer(QWidget* layer);

signals:
    // A paint with the current display image finished (benchmarks time slider moves to it).
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Shown, the canvas publishes where the photo lies in the window; hidden, it withdraws that
    // and the pointer, so no tool reads stale coordinates.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What the canvas's own paint takes from the recipe: where the photo lies, the crop tool's
    // straighten turn and the loupe's frame.
    struct RecipeDrawing {
        QRectF fitted;
        double cropTurnDegrees = 0;
        std::optional<QRectF> loupe;
        bool operator==(const RecipeDrawing&) const = default;
    };

    void refresh();
    // A recipe change repaints the canvas only when it changes what the canvas draws: a tone or
    // colour change is drawn by the preview it renders, which repaints on arrival.
    void refreshForRecipe();
    RecipeDrawing recipeDrawing() const;
    // Where `image` lies fitted to the output aspect (its own without one); empty for a null image.
    QRectF fittedRectFor(const QImage& image) const;
    void refreshParts();
    void placeOverlays();
    // The format badge's style sheet with corners of `radius` pixels.
    void styleBadge(int radius);
    // Stacks the children bottom to top: the photo's views and loading pill, the crop overlay,
    // the mask layer, the white-balance surface, the rotation handles, then the "Refining" badge,
    // the heal zoom chips, the RAW border and the format badge. Every placement of the overlays
    // keeps this order.
    void restackOverlays();
    void sizeHealChips();
    void refreshHealWorkspace();
    void setHealZoom(bool fit, double factor);
    void placeCropOverlay(const QRectF& fitted);
    void refreshCompareViews();
    // The loupe's tile while detailing.
    void drawToolFrames(QPainter& painter, const QRectF& fitted) const;
    // The failure's title and message, without an image.
    void drawFailure(QPainter& painter, const QString& message) const;

    FloatingImageEditorModel& m_model;
    int64_t m_textSize = 0;
    bool m_showRawFrame = true;
    bool m_isRaw = false;
    bool m_healZoomFit = true;
    double m_healZoomFactor = 2.0;
    EditorRotationHandle* m_rotateClockwise = nullptr;
    EditorRotationHandle* m_rotateCounterClockwise = nullptr;
    QPushButton* m_badge = nullptr;
    QWidget* m_rawBorder = nullptr;  // shown for a RAW photo while its border is on
    QLabel* m_refining = nullptr;
    QPointer<SinglePhotoDownloadOverlay> m_loading;  // a sibling, which its parent may delete first
    QScrollArea* m_heal = nullptr;
    EditorHealLayer* m_healImage = nullptr;
    QWidget* m_healChips = nullptr;
    EditorCropOverlay* m_cropOverlay = nullptr;
    EditorWhiteBalanceOverlay* m_whiteBalanceOverlay = nullptr;
    EditorSplitCompare* m_split = nullptr;
    EditorPermanentScrollView* m_actual = nullptr;
    QPointer<QWidget> m_maskLayer;  // a child another view made, which may be deleted first
    RecipeDrawing m_paintedRecipeDrawing;  // as of the last paint
};

}  // namespace ovelmere

#pragma once

#include <optional>

#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include "app/editor/common/EditorModelTypes.h"

namespace ovelmere {

class FloatingImageEditorModel;

// Both photos in one place: the original left of a draggable divider, the edited photo right of
// it, tagged "ORIG" and "EDIT". A drag anywhere moves the divider to the pointer (kept within
// 5…95 % of the width); with one photo missing it shows the other alone.
class EditorSplitCompare : public QWidget {
    Q_OBJECT
public:
    explicit EditorSplitCompare(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    // The divider fraction a pointer at `x` sets.
    static double positionFor(double x, double width);
    bool showsDivider() const;
    // The divider's pointer band: 26 points, growing with the text scale up to 1.25.
    double handleWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FloatingImageEditorModel& m_model;
    std::optional<QPointF> m_pressAt{};
    bool m_dragging = false;
};

// A scroll area whose bars are always shown, for the photo at actual pixels: the document is
// centred when it is first shown and whenever its size changes, and kept where the user
// scrolled it while only the content changes. A diagonal wheel or trackpad gesture moves both
// bars at once.
class EditorPermanentScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit EditorPermanentScrollView(QWidget* parent = nullptr);

    // Shows `image` as a document of `documentSize` points.
    void setDocument(const QImage& image, QSizeF documentSize);
    QSize documentSize() const;
    void centerDocument();

protected:
    void wheelEvent(QWheelEvent* event) override;
    // Each return to actual size opens centred, as a view made anew would.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_document = nullptr;
    QImage m_image{};
};

// The size in points that shows `reference` one image pixel per device pixel at `scale`.
QSizeF actualSizeDocument(const QImage& reference, double scale);

// The photo shown alone, fitted, in `compare`: the unedited one in the original mode (the edited
// one while there is none), else the edited one. Null while it has not arrived.
const QImage& editorFittedPhoto(EditorCompareMode compare, const QImage& original, const QImage& edited);

// Which of the canvas's photo views shows the photo. Split ignores the zoom and shows either photo
// alone until both exist. At actual size `reference` (the unedited photo, else the edited one)
// sets the document's size and `photo` is drawn to it; the view needs both. Fitted, `photo` is
// `editorFittedPhoto`. None while the photo to show has not arrived.
struct EditorCanvasView {
    enum class Kind { none, fitted, split, actual };
    Kind kind = Kind::none;
    QImage photo{};
    QImage reference{};
};
EditorCanvasView editorCanvasView(EditorCompareMode compare, EditorZoomMode zoom, const QImage& original, const QImage& edited);

}  // namespace ovelmere

#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QRectF>

#include "app/gallery/faces/FaceSearchValues.h"
#include "app/gallery/faces/GalleryFaceSearch.h"

class QButtonGroup;
class QLineEdit;
class QTimer;

namespace ovelmere {

namespace faces {
class FaceRecognitionButton;
}

class FaceRegionCanvas;

// The sheet on which a face the detection missed is boxed by hand on the photo's cached
// thumbnail: a drag draws the box; where to search, how strict, and a name to save. Search hands
// the box (normalised, origin lower left, relative to the whole picture) to the face search and
// closes; Cancel closes. Window-modal, dark, 900 points wide times the text scale.
class ManualFaceSelectionSheet : public QDialog {
    Q_OBJECT
public:
    struct Options {
        double textScale = 1.0;
        std::function<bool()> backupOrRestoreBusy{};  // empty: never
    };

    ManualFaceSelectionSheet(GalleryFaceSearch& search, ManualFaceSelectionRequest request, Options options,
                             QWidget* parent = nullptr);

    // Opens the sheet over `parent` without waiting; it deletes itself when closed.
    static ManualFaceSelectionSheet* present(GalleryFaceSearch& search, ManualFaceSelectionRequest request,
                                             QWidget* parent, Options options);

    // Where a picture of `source` pixels is drawn in an area of `area` points: scaled to fit,
    // centred; empty when either has no size.
    static QRectF fittedImageRect(QSizeF area, QSize source);
    // The rectangle between two drag points, each first clamped into `fitted`.
    static QRectF selectionRectFor(QPointF start, QPointF current, const QRectF& fitted);
    // The selection as a box in the picture's 0…1 coordinates with the origin at the lower left;
    // none for a selection under 12 points either way or an empty picture.
    static std::optional<QRectF> normalizedFaceBox(const QRectF& selection, const QRectF& fitted);

    std::optional<QRectF> normalizedBoundingBox() const { return m_box; }
    // Drags in the drawing area's coordinates, as the mouse does.
    void dragTo(QPointF start, QPointF current);
    void endDrag();
    QRectF fittedRect() const;
    bool canSearch() const;
    QLineEdit* nameField() const { return m_name; }
    void setScope(FaceRecognitionSearchScope scope);
    void setBreadth(FaceRecognitionSearchBreadth breadth);
    void search();
    void cancel();

private:
    friend class FaceRegionCanvas;
    int scaled(double points) const;
    void refreshEnabling();

    GalleryFaceSearch& m_search;
    ManualFaceSelectionRequest m_request;
    Options m_options;
    FaceRegionCanvas* m_canvas = nullptr;
    QButtonGroup* m_scopeButtons = nullptr;
    QButtonGroup* m_breadthButtons = nullptr;
    QLineEdit* m_name = nullptr;
    faces::FaceRecognitionButton* m_searchButton = nullptr;
    QTimer* m_busyWatch = nullptr;
    FaceRecognitionSearchScope m_scope = FaceRecognitionSearchScope::allPhotos;
    FaceRecognitionSearchBreadth m_breadth = FaceRecognitionSearchBreadth::medium;
    std::optional<QPointF> m_dragStart{};
    std::optional<QRectF> m_selection{};
    std::optional<QRectF> m_box{};
    bool m_answered = false;
};

}  // namespace ovelmere

#pragma once

#include <optional>

#include <QDialog>
#include <QRectF>

#include "app/gallery/FaceSearchValues.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace ovelmere {

class GalleryFaceSearch;
class FaceRegionCanvas;

// The sheet on which a face the detection missed is boxed by hand on the photo's cached
// thumbnail: a drag draws the box; where to search, how strict, and a name to save. Search hands
// the box (normalised, origin lower left) to the face search; Cancel closes it. Window-modal.
class ManualFaceSelectionSheet : public QDialog {
    Q_OBJECT
public:
    ManualFaceSelectionSheet(GalleryFaceSearch& search, const QImage& picture, QWidget* parent = nullptr);

    static ManualFaceSelectionSheet* present(GalleryFaceSearch& search, const QImage& picture, QWidget* parent);

    // The box drawn, normalised with its origin at the lower left; none before a drag.
    std::optional<QRectF> normalizedBoundingBox() const;
    void setNormalizedBoundingBox(const QRectF& box);
    void search();
    void cancel();

private:
    GalleryFaceSearch& m_search;
    FaceRegionCanvas* m_canvas = nullptr;
    QComboBox* m_scope = nullptr;
    QComboBox* m_breadth = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_searchButton = nullptr;
    bool m_answered = false;
};

}  // namespace ovelmere

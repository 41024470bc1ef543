#pragma once

#include <map>

#include <QDialog>

#include "app/gallery/FaceSearchValues.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace ovelmere {

class GalleryFaceSearch;

// The face picker: the faces found in one photo as 160-pixel crops, each with a check box and a
// name field, where to search, how several faces combine and how strict the match is. Search
// hands the choices to the face search; Cancel closes it. Window-modal.
class FacePickerSheet : public QDialog {
    Q_OBJECT
public:
    FacePickerSheet(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, QWidget* parent = nullptr);

    // Opens the sheet for the request over `parent` without waiting; it deletes itself when closed.
    static FacePickerSheet* present(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, QWidget* parent);

    // The choices as the sheet holds them now.
    FacePickerChoice choice() const;
    void search();
    void cancel();

private:
    struct Row {
        int64_t faceID = 0;
        QCheckBox* chosen = nullptr;
        QLineEdit* name = nullptr;
    };

    GalleryFaceSearch& m_search;
    FaceRecognitionPickerRequest m_request;
    std::vector<Row> m_rows{};
    QComboBox* m_scope = nullptr;
    QComboBox* m_matchMode = nullptr;
    QComboBox* m_breadth = nullptr;
    bool m_answered = false;
};

}  // namespace ovelmere

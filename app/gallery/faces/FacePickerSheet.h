#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QDialog>
#include <qcoro/qcorotask.h>

#include "app/gallery/faces/FaceSearchValues.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace ovelmere {

namespace faces {
class FaceRecognitionButton;
}

class GalleryFaceSearch;

// The face picker: the faces found in one photo, where to search, how several faces combine,
// how strict the match is and under which names the faces go. One face gets a single card whose
// name can be changed; several faces get a grid of tiles to pick from. Search hands the choices
// to the face search and closes; Cancel closes. Window-modal, dark, sizes times the text scale.
class FacePickerSheet : public QDialog {
    Q_OBJECT
public:
    struct Options {
        double textScale = 1.0;
        std::function<bool()> backupOrRestoreBusy{};  // empty: never
        // The known names; empty: the catalogue's persons and "People" keywords.
        std::function<QCoro::Task<std::vector<QString>>()> loadNames{};
    };

    FacePickerSheet(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, QWidget* parent = nullptr);
    FacePickerSheet(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, Options options,
                    QWidget* parent = nullptr);

    // Opens the sheet for the request over `parent` without waiting; it deletes itself when closed.
    static FacePickerSheet* present(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, QWidget* parent,
                                    Options options);

    bool isSingleFaceLayout() const { return m_request.candidates.size() == 1; }
    const std::set<int64_t>& selectedFaceIDs() const { return m_selected; }
    FaceRecognitionMatchMode matchMode() const { return m_matchMode; }
    bool showsMatchMode() const;
    bool canSearch() const;
    // The choices the search would get now.
    FacePickerChoice choice() const;
    void search();
    void cancel();
    void reject() override;

    // Picking and naming, as the sheet's controls do them.
    void toggleFace(int64_t faceID);
    void setScope(FaceRecognitionSearchScope scope);
    void setMatchMode(FaceRecognitionMatchMode mode);
    void setBreadth(FaceRecognitionSearchBreadth breadth);
    void setNameSuggestionLabels(std::vector<QString> labels);
    std::vector<QString> nameSuggestionsFor(const QString& text) const;
    void beginSingleFaceRename();
    void commitSingleFaceRename();
    void useGenericSingleFaceName();
    void pickSingleFaceSuggestion(const QString& name);
    void beginGridRename(int64_t faceID);
    void commitGridRename();
    void cancelGridRename();
    void pickGridSuggestion(const QString& name);
    // The open rename field (none when no popover is open).
    QLineEdit* renameField() const;
    // The known names listed under the open rename field, one button each (empty when none is listed).
    std::vector<QPushButton*> listedSuggestions() const;
    QString displayName(int64_t faceID) const;

private:
    void buildShell();
    QLabel* titleLabel(int width) const;
    QWidget* buildSingleFaceLayout();
    QWidget* buildSeveralFacesLayout();
    QWidget* segmentColumn(const QString& label, QButtonGroup*& group, const std::vector<QString>& titles,
                           const std::vector<QString>& help, int minimumWidth, int current);
    QWidget* tile(const FaceRecognitionFaceCandidate& candidate);
    void openPopover(QWidget* anchor, bool single);
    void closePopover();
    void listSuggestions(const QString& text, bool single);
    void refresh();
    void refreshSearchButton();
    QCoro::Task<void> loadNames();
    const FaceRecognitionFaceCandidate* candidate(int64_t faceID) const;
    QString genericName(int64_t faceID) const;
    std::optional<std::string> searchName(int64_t faceID, const QString& display) const;
    int scaled(double points) const;

    GalleryFaceSearch& m_search;
    FaceRecognitionPickerRequest m_request;
    Options m_options;
    std::set<int64_t> m_selected{};
    FaceRecognitionSearchScope m_scope;
    FaceRecognitionMatchMode m_matchMode;
    FaceRecognitionSearchBreadth m_breadth;
    QString m_singleFaceName{};
    std::map<int64_t, QString> m_personNameByFaceID{};
    std::set<int64_t> m_typedNameFaceIDs{};
    std::vector<QString> m_labels{};
    std::optional<int64_t> m_renamingFaceID{};
    bool m_isRenamingSingleFace = false;
    bool m_answered = false;

    QButtonGroup* m_scopeButtons = nullptr;
    QButtonGroup* m_matchButtons = nullptr;
    QButtonGroup* m_breadthButtons = nullptr;
    QWidget* m_matchColumn = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_singleName = nullptr;
    std::map<int64_t, QWidget*> m_tiles{};
    faces::FaceRecognitionButton* m_searchButton = nullptr;
    QFrame* m_popover = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_saveButton = nullptr;
    QScrollArea* m_suggestionList = nullptr;
    QTimer* m_busyWatch = nullptr;
};

}  // namespace ovelmere

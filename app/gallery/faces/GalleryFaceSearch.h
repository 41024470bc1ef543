#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <qcoro/qcorotask.h>

#include "app/gallery/faces/FaceRecognitionSearchProgress.h"
#include "app/gallery/faces/FaceSearchValues.h"
#include "app/gallery/faces/GalleryFaceNaming.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

class PhotosView;
class SemanticSearchRunner;

// The core operations a face search calls; the core's own by default, replaceable by tests.
struct FaceSearchCore {
    std::function<QCoro::Task<coreapi::FaceEmbeddingSearchResult>(
        std::vector<int64_t> seeds, std::vector<int64_t> candidates, std::vector<coreapi::FaceSearchMatchRecord> prior,
        double threshold)>
        searchSeeds{};
    std::function<QCoro::Task<coreapi::FaceEmbeddingSearchResult>(std::vector<float> vector,
                                                                 std::vector<int64_t> candidates, double threshold)>
        searchVector{};
    // The embedding of a face region of a picture (normalised box, origin lower left); none when
    // the face service cannot embed it.
    std::function<QCoro::Task<std::optional<std::vector<float>>>(QImage picture, QRectF box)> embedRegion{};

    static FaceSearchCore core();
};

// The source of a hand-drawn face region.
struct ManualFaceSelectionRequest {
    QUuid id = QUuid::createUuid();
    coreapi::ImageRecord record{};
    QImage sourceImage{};
};

// The refinement basis: what the refined result list was computed from.
struct FaceSearchRefinementBasis {
    std::vector<int64_t> resultIDs{};
    std::vector<coreapi::QueryPredicate> findPredicates{};
    std::vector<coreapi::Connector> findConnectors{};
};

// Face search from the gallery: the face picker's requests and crops, the manual region, seed groups, the batched run over the core's face search (25 reference faces a call,
// a stop or a newer run noticed between calls), naming the matches, the result shown as the
// gallery's face search, its refinement by the find query, and clearing it. The results live in
// the tab's state (`faceSearchTitle`, `faceSearchResultIDs`, `faceSearchRefinedIDs`). Main thread.
class GalleryFaceSearch : public QObject {
    Q_OBJECT
public:
    GalleryFaceSearch(PhotosView& view, platform::Preferences& preferences, QObject* parent = nullptr);

    void setCore(FaceSearchCore core) { m_core = std::move(core); }
    void setCurationLease(CatalogueCurationLease* lease);
    // The runner whose gallery outcome tells of a description search stopped under a face search.
    void setSemanticSearchRunner(SemanticSearchRunner* runner) { m_runner = runner; }
    static inline const std::string kFaceSearchStoppedMessage =
        "The search was stopped, so no photos are shown for it.";
    GalleryFaceNaming& naming() const { return *m_naming; }
    FaceRecognitionSearchProgress& progress() { return m_progress; }

    // The picker and the manual selection sheet are shown while their request is present.
    const std::optional<FaceRecognitionPickerRequest>& pickerRequest() const { return m_pickerRequest; }
    const std::optional<FaceRecognitionPickerRequest>& activePickerRequest() const { return m_activePickerRequest; }
    const std::optional<ManualFaceSelectionRequest>& manualFaceSelectionRequest() const { return m_manualRequest; }
    void cancelFacePicker();
    void reopenFacePicker(const FaceRecognitionPickerRequest& request);
    // Closes the picker and runs the search; a search that ends with a result makes the choices
    // the active request, for "Edit Face Search…".
    void startFaceSearchFromPicker(FacePickerChoice choice, FaceRecognitionPickerRequest request);
    QCoro::Task<void> runPickerSearch(FacePickerChoice choice, FaceRecognitionPickerRequest next);
    QCoro::Task<bool> runFaceSearch(FacePickerChoice choice);

    // The comparison and hand-over of a run that began the progress as `run`: every group's
    // reference faces in batches of 25, combined by the match mode, names saved, the result shown.
    // False when it ended early (stopped, overtaken by a newer run, or the search failed).
    QCoro::Task<bool> runOverSeedGroups(std::vector<FaceRecognitionSeedGroup> groups, std::vector<int64_t> candidates,
                                        QString scopeLabel, FacePickerChoice choice,
                                        FaceRecognitionSearchProgress::Run run);

    QCoro::Task<std::vector<FaceRecognitionSeedGroup>> makeFaceRecognitionSeedGroups(
        std::vector<int64_t> faceIDs, std::map<int64_t, std::string> nameByFaceID);

    QCoro::Task<void> presentFaceSearchResults(std::vector<int64_t> imageIDs, std::string titleBase);
    QCoro::Task<std::vector<int64_t>> faceSearchDisplayOrder(std::vector<int64_t> ids);
    QCoro::Task<std::vector<int64_t>> collapseFaceSearchSimilarStacks(std::vector<int64_t> ids);
    void applyFaceSearchResults(std::vector<int64_t> ids, const std::string& titleBase);
    void showFaceSearchCouldNotRunAlert(const std::optional<std::string>& detail);

    // The face-search results narrowed by the find query, in face-search order.
    QCoro::Task<void> deriveFaceSearchRefinement();
    // After the catalogue's stacks changed: the shown face search keeps one photo per stack again,
    // then its refinement is derived again or its title counts the photos now in it.
    QCoro::Task<void> refreshFaceSearchResults();
    bool canCarryFaceSearchRefinement(const std::vector<int64_t>& resultIDs,
                                      const std::vector<coreapi::QueryPredicate>& predicates,
                                      const std::vector<coreapi::Connector>& connectors) const;
    const std::optional<FaceSearchRefinementBasis>& refinementBasis() const { return m_basis; }
    // The find query changed: a face search shown is narrowed again, then page 1 loads.
    QCoro::Task<void> reloadAfterFindQueryChange();

    // The face search ends: its results, refinement, title and picker request are forgotten.
    void clearFaceSearch();
    // The header's clear: the face search ends, any find query stays, page 1 loads.
    void clearFaceSearchAndReload();

    // The Face Recognition submenu's actions for one photo.
    QCoro::Task<void> requestFacePicker(coreapi::ImageRecord record, FaceRecognitionSearchScope scope);
    QCoro::Task<std::vector<FaceRecognitionFaceCandidate>> faceRecognitionFaceCandidates(
        coreapi::ImageRecord record, std::vector<coreapi::FaceObservationRecord> observations);
    void beginManualFaceSelection(const coreapi::ImageRecord& record);
    void cancelManualFaceSelection();
    void searchManualFaceRegion(QRectF box, FaceRecognitionSearchScope scope, FaceRecognitionSearchBreadth breadth,
                                std::optional<std::string> name);
    QCoro::Task<bool> runManualRegionFaceSearch(QImage sourceImage, FaceRecognitionSearchScope scope,
                                                FaceRecognitionSearchBreadth breadth, std::optional<std::string> name,
                                                QRectF box);

signals:
    void pickerRequestChanged();
    void manualFaceSelectionRequestChanged();
    // The tab's face search (title, results, refinement) changed.
    void faceSearchChanged();

private:
    QCoro::Task<std::optional<std::vector<int64_t>>> candidateIDs(FaceRecognitionSearchScope scope);
    // False when the run must end: not current (untouched), or stopped (reset).
    bool stillRunning(FaceRecognitionSearchProgress::Run run);
    void resetIfCurrent(FaceRecognitionSearchProgress::Run run);
    void setPickerRequest(std::optional<FaceRecognitionPickerRequest> request);
    void rewriteTitleCount(int64_t count);

    PhotosView& m_view;
    platform::Preferences& m_preferences;
    FaceSearchCore m_core{};
    GalleryFaceNaming* m_naming = nullptr;
    FaceRecognitionSearchProgress m_progress;
    std::optional<FaceRecognitionPickerRequest> m_pickerRequest{};
    std::optional<FaceRecognitionPickerRequest> m_activePickerRequest{};
    std::optional<ManualFaceSelectionRequest> m_manualRequest{};
    std::optional<FaceSearchRefinementBasis> m_basis{};
    SemanticSearchRunner* m_runner = nullptr;  // the application's, which outlives the tab
};

}  // namespace ovelmere

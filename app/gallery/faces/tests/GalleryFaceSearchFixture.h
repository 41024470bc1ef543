/*
 * Sets up a gallery in which a face search can run from end to end: photos in a test catalogue,
 * embeddings stored for the faces on them, and a shown `PhotosView` whose search object is reached
 * through `search()`. `SetUp` puts `recordingSearch` in front of the core's seed search, so a test
 * can read the size of each call from `m_log` or act just before one. `run` takes groups built
 * with `seeds` and blocks until the search has ended.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/faces/FaceSearchValues.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

// The fixture the gallery's face search tests share: six photos, faces 1…100 alike on photos
// 0-3, two others apart, and a core whose seed searches are logged.
namespace ovelmere::testing {

constexpr uint32_t kDimension = 8;

// What the run sent to the core, call by call.
struct SearchLog {
    // Both lists gain one entry per call, so the same index in each describes the same call.
    std::vector<size_t> seedsPerCall{};
    std::vector<size_t> priorPerCall{};
    std::function<void(size_t call)> beforeCall{};
};

inline QCoro::Task<coreapi::FaceEmbeddingSearchResult> recordingSearch(std::shared_ptr<SearchLog> log,
                                                                std::vector<int64_t> seeds,
                                                                std::vector<int64_t> candidates,
                                                                std::vector<coreapi::FaceSearchMatchRecord> prior,
                                                                double threshold)
{
    // The sizes are read before the vectors are moved on, and they are logged before the hook
    // runs, so `beforeCall` gets 1 for the first call.
    log->seedsPerCall.push_back(seeds.size());
    log->priorPerCall.push_back(prior.size());
    if (log->beforeCall)
        log->beforeCall(log->seedsPerCall.size());
    auto searching = FaceSearchCore::core().searchSeeds(std::move(seeds), std::move(candidates), std::move(prior),
                                                        threshold);
    co_return co_await searching;
}

// A finished face analysis of one photo that found one face, for the catalogue to store.
inline coreapi::FocusAnalysisResult oneDetectedFace(int64_t imageID)
{
    coreapi::FocusAnalysisResult result;
    result.id = imageID;
    result.focusScore = 5;
    result.focusBasis = "face";
    result.algorithmVersion = kFaceAnalysisVersion;
    result.analysisRunId = "FIXTURE";
    result.status = "complete";
    result.faceCount = 1;
    result.faceObservations.push_back(
        {.faceIndex = 0, .boundingBoxX = 0.3, .boundingBoxY = 0.3, .boundingBoxWidth = 0.2, .boundingBoxHeight = 0.2});
    return result;
}

class GalleryFaceSearchFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        GalleryCatalogueFixture::SetUp();
        m_ids = addPhotos(roll("faces", 6), false);
        // Faces 1…100 look alike (one direction) and sit on photos 0-3; faces 200… on photos 4-5
        // point elsewhere.
        std::vector<coreapi::FaceEmbeddingVectorRecord> faces;
        // 100 faces over 4 photos make 25 on each: face 4 goes to photo 0, face 1 to photo 1. A
        // search that matches them all therefore shows 4 photos.
        for (int64_t face = 1; face <= 100; ++face)
            faces.push_back(face_(face, m_ids[static_cast<size_t>(face % 4)], 0));
        faces.push_back(face_(200, m_ids[4], 1));
        faces.push_back(face_(201, m_ids[5], 2));
        auto storing = coreapi::upsertFaceEmbeddings(faces);
        QCoro::waitFor(storing);

        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->installCommands(m_lease, m_editorSaves);
        m_view->resize(900, 600);
        m_view->show();
        QCoro::waitFor(m_view->loadPage(1));
        FaceSearchCore core = FaceSearchCore::core();
        // Only the seed search is replaced; the other core calls stay as `core()` gives them.
        core.searchSeeds = [log = m_log](std::vector<int64_t> seeds, std::vector<int64_t> candidates,
                                         std::vector<coreapi::FaceSearchMatchRecord> prior, double threshold) {
            return recordingSearch(log, std::move(seeds), std::move(candidates), std::move(prior), threshold);
        };
        search().setCore(core);
    }

    // Gives a unit vector along `axis`, which must be below `kDimension`. Two faces on the same
    // axis have cosine 1 and two on different axes have 0, so no search threshold comes near to
    // changing the outcome.
    static coreapi::FaceEmbeddingVectorRecord face_(int64_t id, int64_t image, uint32_t axis)
    {
        coreapi::FaceEmbeddingVectorRecord record;
        record.faceObservationId = id;
        record.imageId = image;
        record.analyzedImageId = image;
        record.faceIndex = static_cast<uint32_t>(id % 3);
        record.modelName = "test-faces";
        record.modelVersion = kFaceEmbeddingModelVersion;
        record.preprocessingVersion = kFaceCropRule;
        record.inputSize = 112;
        record.colorOrder = "rgb";
        record.normalization = "l2";
        record.embeddingDimension = kDimension;
        record.embeddingL2Norm = 1.0;
        record.vector.assign(kDimension, 0.0f);
        record.vector[axis] = 1.0f;
        return record;
    }

    // Takes in both ends of the range, while only `first` is listed as an explicit seed.
    static FaceRecognitionSeedGroup seeds(int64_t first, int64_t last, FaceSearchSubjectSeed subject = FaceGroupSeed{},
                                          bool named = false)
    {
        FaceRecognitionSeedGroup group;
        for (int64_t face = first; face <= last; ++face)
            group.seedFaceObservationIDs.push_back(face);
        group.isNamedPerson = named;
        group.subjectSeed = std::move(subject);
        group.explicitSeedFaceObservationIDs = {first};
        return group;
    }

    bool run(std::vector<FaceRecognitionSeedGroup> groups, FaceRecognitionMatchMode mode, int64_t faces = 1)
    {
        FacePickerChoice choice;
        choice.matchMode = mode;
        for (int64_t face = 0; face < faces; ++face)
            choice.faceObservationIDs.push_back(face + 1);
        // The token has to come from a `begin()` with no later one after it, because a newer
        // `begin()` makes a running search give up.
        const auto token = search().progress().begin();
        auto running = search().runOverSeedGroups(std::move(groups), {}, QStringLiteral("All Photos"), choice, token);
        return QCoro::waitFor(running);
    }

    GalleryFaceSearch& search() { return m_view->actions().faces(); }

    // The lease asks for this state through its callback, so assigning it is enough to make a
    // backup start or end. The order of these members matters: the view is destroyed before the
    // lease and the coordinator it was given, and the lease before the state it reads.
    CatalogueCurationLease::BackupRestoreState m_backup{};
    CatalogueCurationLease m_lease{[this] { return m_backup; }};
    EditorSaveDestinationCoordinator m_editorSaves;
    std::unique_ptr<PhotosView> m_view;
    std::vector<int64_t> m_ids;
    std::shared_ptr<SearchLog> m_log = std::make_shared<SearchLog>();
};

}  // namespace ovelmere::testing

#pragma once

#include <functional>

namespace ovelmere {

namespace platform {
class Preferences;
}
class BrowseView;
class EditorSaveDestinationCoordinator;
class FileImportCommands;
class IntelligentCullingService;
class KeywordStore;
class PhotosView;
class SavedScanFollowUpInstallation;
class ScanSavedFollowUp;
class SearchIndexInstallation;
namespace faces {
class FaceRecognitionIndexBuilder;
}
namespace negatives {
class NegativeDetectionService;
class NegativeKeywordIndex;
struct NegativeDetectionNeighbours;
}  // namespace negatives
namespace search {
class SearchIndexBuilder;
}

// What film-negative detection reads of its neighbours. Those made after the service are read
// through the places the application keeps them in, when a hook runs.
struct FilmNegativeNeighbourSources {
    platform::Preferences& preferences;
    faces::FaceRecognitionIndexBuilder& faceIndex;
    SavedScanFollowUpInstallation* const* savedScan = nullptr;
    SearchIndexInstallation* const* search = nullptr;
    IntelligentCullingService* const* culling = nullptr;
    negatives::NegativeDetectionService* const* negatives = nullptr;
    std::function<bool()> backupOrRestoreInProgress{};
    std::function<bool()> wholeMachineJobRunning{};
    std::function<EditorSaveDestinationCoordinator*()> editorSaves{};
};

// Fills film-negative detection's hooks of its neighbours: the saved-scan follow-up, the face
// index, the search index, culling, backup and restore, Scan Everything and the editor saves. Its
// writer admission is held until the start it covers is made; as a stage of saved scans and
// imports that the writers' busy check counts, only the coordinator's own holders keep it waiting.
std::function<void(negatives::NegativeDetectionNeighbours&)> negativeDetectionNeighbours(
    FilmNegativeNeighbourSources sources);

// Film-negative detection's connections to the rest of the application. Each neighbour is made at
// its own point of the application's start, so each is connected by its own call, made once both
// sides exist.

// The face index's building state and its changes reach the service.
void connectNegativesToFaceIndex(faces::FaceRecognitionIndexBuilder& faceIndex,
                                 negatives::NegativeDetectionService& negatives);

// Verdicts and keywords written by a film-negative pass: the keyword readers hear of it and both
// tabs reload the page they show; keyword edits refresh the film-negative keyword index.
void connectNegativesToViews(negatives::NegativeDetectionService& negatives, negatives::NegativeKeywordIndex& keywords,
                             KeywordStore& keywordStore, PhotosView& photos, BrowseView& browse);

// The end of a search-index build releases a film-negative pass waiting behind it.
void connectNegativesToSearchIndex(search::SearchIndexBuilder& builder, negatives::NegativeDetectionService& negatives);

// Each pass of the scan service refreshes the film-negative keyword index.
void connectNegativesToImports(FileImportCommands& imports, negatives::NegativeKeywordIndex& keywords);

// A saved scan's follow-up that has only the look for film negatives left hands it to the service.
void connectNegativesToSavedScan(ScanSavedFollowUp& followUp, negatives::NegativeDetectionService& negatives);

}  // namespace ovelmere

#pragma once

namespace ovelmere {

class BrowseView;
class FileImportCommands;
class KeywordStore;
class PhotosView;
class ScanSavedFollowUp;
namespace faces {
class FaceRecognitionIndexBuilder;
}
namespace negatives {
class NegativeDetectionService;
class NegativeKeywordIndex;
}  // namespace negatives
namespace search {
class SearchIndexBuilder;
}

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

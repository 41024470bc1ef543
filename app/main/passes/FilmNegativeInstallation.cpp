#include "app/main/passes/FilmNegativeInstallation.h"

#include "app/browse/view/BrowseView.h"
#include "app/collections/KeywordStore.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/search/SearchIndexBuilder.h"

namespace ovelmere {

void connectNegativesToFaceIndex(faces::FaceRecognitionIndexBuilder& faceIndex,
                                 negatives::NegativeDetectionService& negatives)
{
    QObject::connect(&faceIndex, &faces::FaceRecognitionIndexBuilder::changed, &negatives,
                     &negatives::NegativeDetectionService::faceIndexBuildingChanged);
    QObject::connect(&faceIndex, &faces::FaceRecognitionIndexBuilder::faceRecognitionIndexDidChange, &negatives,
                     &negatives::NegativeDetectionService::faceRecognitionIndexDidChange);
}

void connectNegativesToViews(negatives::NegativeDetectionService& negatives, negatives::NegativeKeywordIndex& keywords,
                             KeywordStore& keywordStore, PhotosView& photos, BrowseView& browse)
{
    QObject::connect(&negatives, &negatives::NegativeDetectionService::negativeDetectionDidComplete, &keywordStore,
                     &KeywordStore::noteOutsideChange);
    QObject::connect(&negatives, &negatives::NegativeDetectionService::negativeDetectionDidComplete, &photos,
                     &PhotosView::negativeDetectionDidComplete);
    QObject::connect(&negatives, &negatives::NegativeDetectionService::negativeDetectionDidComplete, &browse,
                     [view = &browse] { view->reloadCurrentPage(); });
    QObject::connect(&keywordStore, &KeywordStore::changeTokenChanged, &keywords,
                     &negatives::NegativeKeywordIndex::scheduleRefresh);
    // Any change of the catalogue (a folder sync, a removal, a photo-library import) may add or
    // drop photos with a film-negative keyword.
    QObject::connect(&photos, &PhotosView::catalogueChanged, &keywords, &negatives::NegativeKeywordIndex::scheduleRefresh);
}

void connectNegativesToSearchIndex(search::SearchIndexBuilder& builder, negatives::NegativeDetectionService& negatives)
{
    QObject::connect(&builder, &search::SearchIndexBuilder::searchIndexDidComplete, &negatives,
                     &negatives::NegativeDetectionService::searchIndexDidComplete);
}

void connectNegativesToImports(FileImportCommands& imports, negatives::NegativeKeywordIndex& keywords)
{
    QObject::connect(&imports, &FileImportCommands::scanDidComplete, &keywords,
                     &negatives::NegativeKeywordIndex::scheduleRefresh);
}

void connectNegativesToSavedScan(ScanSavedFollowUp& followUp, negatives::NegativeDetectionService& negatives)
{
    QObject::connect(&followUp, &ScanSavedFollowUp::resumeNegativesRequested, &negatives,
                     &negatives::NegativeDetectionService::savedScanResumeNegatives);
}

}  // namespace ovelmere

#pragma once

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace faces {
class FaceRecognitionIndexBuilder;
}
namespace negatives {
class NegativeDetectionService;
}
namespace search {
class SearchIndexBuilder;
}
class CatalogueBindingRegistry;
class IntelligentCullingService;
class PhotosThumbnailBuilder;
class ScanCatalogueBinding;
class ThumbnailCatalogue;
class UnfinishedJobs;

// Wires File Import jobs to the thumbnail builder: the jobs' processing stages go through the
// builder's hand-over, which admits the job's catalogue through the saved-work binding, changes
// the job's control through the jobs' control queue and hands the import's culling request to
// culling. The whole-library check of carried-on jobs reads the checked inventory, builds
// through the builder and hands on to culling, the face index, the search index and film-negative
// detection.
struct FileImportThumbnailParts {
    PhotosThumbnailBuilder* builder = nullptr;
    UnfinishedJobs* jobs = nullptr;
    ScanCatalogueBinding* binding = nullptr;
    const CatalogueBindingRegistry* registry = nullptr;
    IntelligentCullingService* const* culling = nullptr;  // may be created later
    ThumbnailCatalogue* catalogue = nullptr;
    faces::FaceRecognitionIndexBuilder* faceIndex = nullptr;
    negatives::NegativeDetectionService* negatives = nullptr;
    search::SearchIndexBuilder* searchIndex = nullptr;
};

void installFileImportThumbnails(FileImportThumbnailParts parts);

// The checked whole-library inventory, or none; why it failed goes to the thumbnails log.
QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> wholeLibraryRecords(ThumbnailCatalogue* catalogue);

}  // namespace ovelmere

#pragma once

namespace ovelmere {

class CatalogueBindingRegistry;
class IntelligentCullingService;
class PhotosThumbnailBuilder;
class ScanCatalogueBinding;
class UnfinishedJobs;

// Wires File Import jobs to the thumbnail builder: the jobs' processing stages go through the
// builder's hand-over, which admits the job's catalogue through the saved-work binding, changes
// the job's control through the jobs' control queue and hands the import's culling request to
// culling.
struct FileImportThumbnailParts {
    PhotosThumbnailBuilder* builder = nullptr;
    UnfinishedJobs* jobs = nullptr;
    ScanCatalogueBinding* binding = nullptr;
    const CatalogueBindingRegistry* registry = nullptr;
    IntelligentCullingService* const* culling = nullptr;  // may be created later
};

void installFileImportThumbnails(FileImportThumbnailParts parts);

}  // namespace ovelmere

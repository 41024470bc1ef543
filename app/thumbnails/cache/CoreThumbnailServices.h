#pragma once

#include <functional>

#include "app/thumbnails/cache/ThumbnailCatalogue.h"

namespace ovelmere {

// The catalogue reads of the thumbnail units, through the core's operations.
class CoreThumbnailCatalogue : public ThumbnailCatalogue {
public:
    // The process's one catalogue reader. It keeps no state and is never destroyed, so a read
    // that resumes after the application object has gone (a page answered at quit) still finds it.
    static CoreThumbnailCatalogue& shared();

    QCoro::Task<std::vector<coreapi::ImageRecord>> loadAllImageRecords() override;
    // The same read; `stopped`, asked before every page, ends it with the records read so far.
    QCoro::Task<std::vector<coreapi::ImageRecord>> loadAllImageRecords(std::function<bool()> stopped);
    QCoro::Task<coreapi::ImageRecordsPageResult> imageRecordsAfterChecked(int64_t afterId, uint32_t limit) override;
    QCoro::Task<int64_t> imageCount() override;
    QCoro::Task<coreapi::FilePathsResult> filePaths() override;
    QCoro::Task<std::vector<coreapi::ImagePathSize>> imagePathsAndSizesAfter(int64_t afterId, uint32_t limit) override;
    QCoro::Task<std::vector<coreapi::ImageRecord>> imagesForIds(std::vector<int64_t> ids) override;
    QCoro::Task<coreapi::ImageRecordsByIdsResult> imageRecordsByIdsChecked(std::vector<int64_t> ids) override;
    QCoro::Task<coreapi::LabelFillResult> fillMissingImageLabels(std::vector<coreapi::ImageMetadata> labels) override;
    QCoro::Task<coreapi::FileImportAddedPhotosResult> fileImportAddedPhotosPage(std::string workBinding, int64_t runId,
                                                                                 int64_t afterId, uint32_t limit) override;
    QCoro::Task<coreapi::CarryOnJobsResult> openCarryOnJobs() override;
    QCoro::Task<coreapi::FilePathsResult> filterUncataloguedPaths(std::vector<std::string> paths) override;
    QCoro::Task<coreapi::PendingReturnPage> pendingScanReturnsAfter(std::string bindingKey, std::string scanId,
                                                                    int64_t afterTicket, uint32_t limit) override;
    QCoro::Task<coreapi::PendingReturnResult> finishPendingScanReturns(
        std::string bindingKey, std::vector<coreapi::ObservedScanReturn> observations) override;
};

}  // namespace ovelmere

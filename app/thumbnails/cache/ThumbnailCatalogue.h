#pragma once

#include <cstdint>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The catalogue reads the thumbnail units make, through the core. Main thread.
class ThumbnailCatalogue {
public:
    virtual ~ThumbnailCatalogue() = default;
    // Every record, stills and videos, in ascending id order, read in pages of 5,000 behind a
    // cursor that must advance; a shorter list when the read stopped early.
    virtual QCoro::Task<std::vector<coreapi::ImageRecord>> loadAllImageRecords() = 0;
    // One page of at most `limit` records, stills and videos, after `afterId`, with the rows the
    // core could not decode counted apart; `success` false when the page could not be read.
    virtual QCoro::Task<coreapi::ImageRecordsPageResult> imageRecordsAfterChecked(int64_t afterId, uint32_t limit) = 0;
    // The whole catalogue, no filter.
    virtual QCoro::Task<int64_t> imageCount() = 0;
    virtual QCoro::Task<coreapi::FilePathsResult> filePaths() = 0;
    virtual QCoro::Task<std::vector<coreapi::ImagePathSize>> imagePathsAndSizesAfter(int64_t afterId, uint32_t limit) = 0;
    // The records of these ids that exist, in no particular order.
    virtual QCoro::Task<std::vector<coreapi::ImageRecord>> imagesForIds(std::vector<int64_t> ids) = 0;
    // The records of these ids, with the ids whose rows could not be read; `success` false
    // when the read failed as a whole.
    virtual QCoro::Task<coreapi::ImageRecordsByIdsResult> imageRecordsByIdsChecked(std::vector<int64_t> ids) = 0;
    // Writes capture details only where the catalogue has none.
    virtual QCoro::Task<coreapi::LabelFillResult> fillMissingImageLabels(std::vector<coreapi::ImageMetadata> labels) = 0;
    // One page of the photos a File Import run added, after `afterId`.
    virtual QCoro::Task<coreapi::FileImportAddedPhotosResult> fileImportAddedPhotosPage(std::string workBinding,
                                                                                         int64_t runId, int64_t afterId,
                                                                                         uint32_t limit) = 0;
    virtual QCoro::Task<coreapi::CarryOnJobsResult> openCarryOnJobs() = 0;
    // Those of `paths` that no catalogue row holds.
    virtual QCoro::Task<coreapi::FilePathsResult> filterUncataloguedPaths(std::vector<std::string> paths) = 0;
    // One page of a saved scan's returning photos after `afterTicket`.
    virtual QCoro::Task<coreapi::PendingReturnPage> pendingScanReturnsAfter(std::string bindingKey, std::string scanId,
                                                                            int64_t afterTicket, uint32_t limit) = 0;
    // Settles returning photos of a saved scan.
    virtual QCoro::Task<coreapi::PendingReturnResult> finishPendingScanReturns(
        std::string bindingKey, std::vector<coreapi::ObservedScanReturn> observations) = 0;
};

}  // namespace ovelmere

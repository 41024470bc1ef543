#pragma once

#include "app/thumbnails/ThumbnailCatalogue.h"
#include "app/thumbnails/ThumbnailOperationLog.h"

namespace ovelmere {

// The catalogue reads of the thumbnail units, through the core's operations.
class CoreThumbnailCatalogue : public ThumbnailCatalogue {
public:
    QCoro::Task<std::vector<coreapi::ImageRecord>> loadAllImageRecords() override;
    QCoro::Task<int64_t> imageCount() override;
    QCoro::Task<coreapi::FilePathsResult> filePaths() override;
    QCoro::Task<std::vector<coreapi::ImagePathSize>> imagePathsAndSizesAfter(int64_t afterId, uint32_t limit) override;
    QCoro::Task<std::vector<coreapi::ImageRecord>> imagesForIds(std::vector<int64_t> ids) override;
};

// Operation-log runs through the core's operations. New-job admission is the operation log's
// own service; until it is wired in, admission counts as open.
class CoreThumbnailOperationLog : public ThumbnailOperationLog {
public:
    QCoro::Task<void> waitForNewJobAdmission() override;
    QCoro::Task<std::optional<int64_t>> beginRun(std::string kindToken) override;
    void appendEvents(std::vector<Event> events, std::optional<int64_t> runId) override;
    void finishRun(std::optional<int64_t> runId, std::string outcome, int64_t total, int64_t succeeded,
                   int64_t skipped, int64_t failed, std::string summary) override;
};

}  // namespace ovelmere

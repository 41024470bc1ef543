#pragma once

#include "app/thumbnails/ThumbnailCatalogue.h"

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

}  // namespace ovelmere

#pragma once

// The working state of PhotosThumbnailBuilder's runs and preparations, shared by the files
// that implement it. Not for other units.

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneRouting.h"
#include "app/thumbnails/photo/FileImportThumbnailProof.h"
#include "app/thumbnails/photo/ThumbnailLabelLedger.h"

namespace ovelmere {

struct PhotosThumbnailBuilder::Run {
    std::vector<coreapi::ImageRecord> records;
    ThumbnailLaneRouting routing;
    bool cullingAfterwards = false;
    bool coversWholeCatalogue = false;
    double side = 200;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<AdmissionCancellationToken> stopToken = std::make_shared<AdmissionCancellationToken>();
    std::shared_ptr<ThumbnailFileFailureLedger> failures = std::make_shared<ThumbnailFileFailureLedger>();
    std::shared_ptr<FileImportThumbnailProof> proof{};  // the File Import request the run serves
    std::shared_ptr<ThumbnailLabelLedger> labels{};
};

// The working state of one preparation pass.
struct PhotosThumbnailBuilder::Preparation {
    bool cullingAfterwards = false;
    Observers completions;
    bool mayClearInProgressFlag = false;
    double side = 200;
    bool cancelled = false;
    std::map<int64_t, coreapi::ImageRecord> collected;
    LibraryReading reading;
};

}  // namespace ovelmere

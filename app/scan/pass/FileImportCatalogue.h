#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The catalogue calls a File Import pass makes, as one table so that a pass can be given
// other answers than the open catalogue's. `core()` calls the core. Main thread; every call
// resumes there.
struct FileImportCatalogue {
    std::function<QCoro::Task<coreapi::IngestBulkResult>(std::vector<coreapi::ImageMetadata>)> ingestMetadataBulk{};
    std::function<QCoro::Task<coreapi::FileImportBatchResult>(std::string binding, int64_t runId, std::string attempt,
                                                              std::vector<coreapi::ImageMetadata>)>
        ingestFileImportBatch{};
    std::function<QCoro::Task<coreapi::FilePathsResult>(std::vector<std::string>)> filterUncataloguedPaths{};
    std::function<QCoro::Task<std::vector<coreapi::ImageRecord>>(std::vector<int64_t>)> getImagesForIds{};
    std::function<QCoro::Task<uint64_t>(int64_t runId, std::vector<coreapi::OperationLogEntryInput>)>
        appendOperationLogEntries{};
    std::function<QCoro::Task<coreapi::CarryOnJobsResult>()> openCarryOnJobs{};

    static FileImportCatalogue core();
};

}  // namespace ovelmere

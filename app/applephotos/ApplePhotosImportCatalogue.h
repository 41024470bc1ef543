#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class AdmissionCancellationToken;

// The catalogue calls an Apple Photos import makes, as one table so that a run can be given other
// answers than the open catalogue's. `core()` calls the core. Main thread; every call resumes there.
struct ApplePhotosImportCatalogue {
    // Waits until new jobs may start; an empty function admits at once.
    std::function<QCoro::Task<void>()> waitForNewJobAdmission{};
    // The same wait, which also returns once `cancellation` is cancelled; when empty, the wait above
    // is used and cannot be cut short.
    std::function<QCoro::Task<void>(std::shared_ptr<AdmissionCancellationToken> cancellation)>
        waitForNewJobAdmissionUnlessCancelled{};
    std::function<QCoro::Task<std::optional<int64_t>>(std::string kind)> beginOperationLog{};
    std::function<QCoro::Task<bool>(int64_t runId, std::string outcome, uint64_t total, uint64_t succeeded,
                                    uint64_t skipped, uint64_t failed, std::optional<std::string> summary)>
        finishOperationLog{};
    std::function<QCoro::Task<uint64_t>(int64_t runId, std::vector<coreapi::OperationLogEntryInput>)>
        appendOperationLogEntries{};
    std::function<QCoro::Task<coreapi::MergeChunkResult>(std::vector<coreapi::ImageMetadata>)> mergeLightroomRecords{};
    std::function<QCoro::Task<uint64_t>(std::vector<int64_t> ids, std::vector<std::string> segments)>
        assignKeywordForIds{};
    std::function<QCoro::Task<uint64_t>(std::vector<int64_t> ids, std::vector<std::string> labels)>
        addCollectionLabelsForIds{};
    std::function<QCoro::Task<coreapi::LibraryAssignmentVerificationResult>(
        std::vector<int64_t> ids, std::vector<std::string> labels, coreapi::LibraryAssignmentKind kind)>
        verifyLibraryAssignments{};

    std::function<QCoro::Task<coreapi::AppleSharedAlbumCleanupTargets>(std::string originalsPrefix)>
        sharedAlbumCleanupTargets{};
    std::function<QCoro::Task<coreapi::AppleSharedAlbumDependentCensus>(std::vector<int64_t> ids)>
        sharedAlbumDependentCensus{};
    std::function<QCoro::Task<uint64_t>(std::vector<int64_t> ids)> removeImagesByIds{};

    static ApplePhotosImportCatalogue core();
};

}  // namespace ovelmere

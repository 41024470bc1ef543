#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QUuid>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/OperationLogRecords.h"
#include "app/scan/records/FileImportProcessingResult.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

class FileImportThumbnailProof;

// Wakes the File Import job waiting on one request; main thread.
class FileImportReplyChannel : public QObject {
    Q_OBJECT
signals:
    void answered();
};

// One File Import job's hand-over, shared by the waiting caller, the builder's queue and the
// preparation. Main thread, except `cancellation`, which any thread may cancel.
struct FileImportThumbnailRequest {
    FileImportAttempt attempt{};
    std::vector<int64_t> ids{};
    std::optional<uint32_t> expected{};
    bool requiresWholeLibraryPass = false;
    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    uint64_t insertCount = 0;
    std::shared_ptr<FileImportThumbnailProof> proof{};
    bool finishing = false;
    std::optional<QUuid> lease{};  // the catalogue-binding reservation held while served
    // The waiting caller: present from queueing until the one answer.
    std::shared_ptr<FileImportReplyChannel> reply{};
    std::optional<FileImportProcessingResult> answer{};
    std::vector<OperationLogEvent> setAsideEvents{};
};

}  // namespace ovelmere

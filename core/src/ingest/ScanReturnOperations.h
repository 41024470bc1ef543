#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_worker/CatalogueWorker.h"
#include "ingest/ImageMetadata.h"
#include "ingest/PendingScanReturns.h"
#include "ingest/ScanNames.h"
#include "sql/Connection.h"
#include "support/Expected.h"

// The operations of the saved whole-machine scan that add found files and settle the files
// that return to the path of a removed photo. Each runs as a job on the catalogue worker,
// answers through the call that waits for its reply, and first proves, under the catalogue lock, that the
// caller's scan is the current saved scan of the open catalogue.
namespace ovelmere::core {

// The id of the current saved scan of a binding text "<incarnation>:<file identity>", none
// when there is none. The binding must name the open catalogue. The caller holds the lock.
Expected<std::optional<std::string>> currentScanReturnJobForBinding(Connection& connection,
                                                                    const std::string& binding);

WorkerCall<ScanNameBatchResult> ingestScanNames(CatalogueWorkers& workers, std::string binding, std::string scanId,
                                                std::string sourceKey, std::vector<ImageMetadata> records);
WorkerCall<PendingReturnPage> pendingScanReturnsAfter(CatalogueWorkers& workers, std::string binding,
                                                      std::string scanId, int64_t afterTicket, uint32_t limit);
WorkerCall<PendingReturnResult> finishScanReturnsOperation(CatalogueWorkers& workers, std::string binding,
                                                           std::vector<ObservedScanReturn> observations);

}  // namespace ovelmere::core

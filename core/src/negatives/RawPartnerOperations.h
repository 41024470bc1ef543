#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue_worker/CatalogueWorker.h"
#include "negatives/RawPartnerRepair.h"

// The RAW+JPEG partner repair pass as catalogue worker jobs of the reported kind: each
// answers through the call that waits for its reply, and every failure (closed catalogue, store error, worker
// hand-off, a fault in the job) comes back in the result. A fault is also counted under
// "<operation>.panic.query_failed".
namespace ovelmere::core {

// Blank RAWs whose first-ranked partner holds a usable result of `analysisVersion`.
WorkerCall<RawPartnerRepairCandidates> rawPartnerRepairCandidatesOperation(CatalogueWorkers& workers,
                                                                           RawPartnerAnalysisStep step,
                                                                           std::string analysisVersion);
// Repairs one group of at most 500 RAWs in one transaction.
WorkerCall<RawPartnerRepairResult> repairRawPartnerAnalysisOperation(CatalogueWorkers& workers,
                                                                     std::vector<int64_t> rawIds,
                                                                     RawPartnerAnalysisStep step,
                                                                     std::string analysisVersion);

}  // namespace ovelmere::core

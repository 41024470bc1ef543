#pragma once

#include <cstdint>
#include <string>

#include "catalogue_worker/CatalogueWorker.h"
#include "negatives/CullingSamples.h"

namespace ovelmere::core {

// Stores the progress sample of the open intelligent-culling run `runId`, as a catalogue job
// of the reported kind: the sample must name its analysis run and stage, and `workBinding`
// ("<incarnation>:<file identity>") must name the open catalogue. Every failure is the
// result's `errorMessage`; a fault in the job is also counted under
// "save_open_culling_sample.panic.query_failed".
WorkerCall<CullingSampleResult> saveOpenCullingSampleOperation(CatalogueWorkers& workers, std::string workBinding,
                                                               int64_t runId, CullingSample sample);

}  // namespace ovelmere::core

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

// Writes a run's events to its operation-log run in chunks of 500, confirming before each
// chunk (and again after reading file facts) that the run may still write to this
// catalogue, and checking that every row sent was stored. Answers the events not written:
// from the first chunk that could not be written to the end, never part of a chunk;
// all of them without a run. Posts the pass's log-changed notice whenever it wrote or
// tried to. Main thread; file facts are read off it. The pass outlives the call.
QCoro::Task<std::vector<OperationLogEvent>> writeLogEvents(std::vector<OperationLogEvent> events,
                                                           std::optional<int64_t> runId, PathImportPass& pass);

}  // namespace ovelmere

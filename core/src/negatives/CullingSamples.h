#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// One observation of an intelligent-culling run's progress.
using api::CullingSample;
using api::CullingSampleResult;

// The run's summary sentence of a sample.
std::string cullingSampleMessage(const CullingSample& sample);

// Stores the sample in the open culling run claimed by (work binding, analysis run id): the
// run's counters and summary and its one "culling_sample" entry, never letting an older
// observation replace a newer one. One transaction; answers the entry id.
Expected<int64_t> saveOpenCullingSample(Connection& connection, const std::string& workBinding, int64_t runId,
                                        const CullingSample& sample);

}  // namespace ovelmere::core

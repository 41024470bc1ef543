#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// One observation of an intelligent-culling run's progress.
struct CullingSample {
    std::string analysisRunId{};
    std::string stage{};
    int64_t sampledAtMillis = 0;
    uint64_t focusTotal = 0;
    uint64_t examined = 0;
    uint64_t analyzed = 0;
    uint64_t skipped = 0;
    uint64_t failed = 0;
    std::optional<uint64_t> groupCandidates{};
    std::optional<uint64_t> featurePrints{};
    std::optional<uint64_t> comparisons{};
    std::optional<uint64_t> comparisonTotal{};
    std::optional<uint64_t> groupMembers{};
};

struct CullingSampleResult {
    std::optional<int64_t> runId{};
    std::optional<int64_t> entryId{};
    std::optional<std::string> errorMessage{};
};

// The run's summary sentence of a sample.
std::string cullingSampleMessage(const CullingSample& sample);

// Stores the sample in the open culling run claimed by (work binding, analysis run id): the
// run's counters and summary and its one "culling_sample" entry, never letting an older
// observation replace a newer one. One transaction; answers the entry id.
Expected<int64_t> saveOpenCullingSample(Connection& connection, const std::string& workBinding, int64_t runId,
                                        const CullingSample& sample);

}  // namespace ovelmere::core

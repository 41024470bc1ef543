#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

struct RawPartnerRepairOutcome {
    int64_t repaired = 0;
    bool stopped = false;
    std::optional<std::string> failure{};
};

// Has the catalogue copy one analysis step's results from JPEG partners to their RAW photos,
// group by group, so that a long repair can stop between groups. Main thread.
namespace RawPartnerRepair {

inline constexpr size_t kGroupLimit = 500;
inline constexpr size_t kBlockLimit = 16;
inline constexpr int64_t kBlockSize = 2048;

// At most 500 ids from at most 16 blocks of 2048 ids per group, in the order given.
std::vector<std::vector<int64_t>> groups(const std::vector<int64_t>& rawIds);

QCoro::Task<RawPartnerRepairOutcome> repairRawPartners(coreapi::RawPartnerAnalysisStep step, std::string version,
                                                       std::function<bool()> shouldStop);
// The same with a stop check that may suspend; it is awaited before each group and once at the end.
QCoro::Task<RawPartnerRepairOutcome> repairRawPartnersAsking(coreapi::RawPartnerAnalysisStep step, std::string version,
                                                             std::function<QCoro::Task<bool>()> shouldStop);

}  // namespace RawPartnerRepair

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/cloud/CloudMaterializeTriggerRegistry.h"

namespace ovelmere {

enum class CloudMaterializeRefusal { damagedZeroByte, unreadableStatus };

struct CloudMaterializeOutcome {
    enum class Kind { notPlaceholder, materialized, cancelled, timedOut, failed };
    Kind kind = Kind::notPlaceholder;
    std::optional<CloudMaterializeRefusal> refusal{};  // failed before any request
    std::optional<std::string> error{};               // failed: the request's own error
};

// Seconds allowed to download a file of that many bytes: 120 plus 300 per gigabyte, at most an hour.
double cloudDownloadTimeout(std::optional<int64_t> byteCount);

// Brings one placeholder's bytes onto the disk and proves them by allocation. A local or missing file
// answers at once. The wait never exceeds `maxWaitSeconds` (counted from the call); an unsettled request
// is then parked in the registry, and while one is parked no new request starts. Main thread between its
// 250 ms sleeps; `shouldCancel` (may be empty) is asked there.
QCoro::Task<CloudMaterializeOutcome> materializeCloudPlaceholder(CloudMaterializeTriggerRegistry& registry,
                                                                 std::filesystem::path path, double maxWaitSeconds,
                                                                 std::function<bool()> shouldCancel);

}  // namespace ovelmere

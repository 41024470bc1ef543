#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/negatives/NegativeDetectionRecords.h"
#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere::negatives {

// The other automatic passes in the way, named and joined ("A", "A and B", "A, B and C"), or
// "an owed search index build" (mode automatic only); nothing when none holds the way.
std::optional<std::string> blockingPassWording(const NegativeDetectionNeighbours& neighbours, bool excludingFaceIndex,
                                               BlockingPassMode mode);

// The operation-log event of the RAW+JPEG partner results a pass saved, if any.
std::optional<OperationLogEvent> partnerResultsEvent(std::optional<int64_t> savedCount,
                                                     const std::optional<std::string>& repairFailure);

}  // namespace ovelmere::negatives

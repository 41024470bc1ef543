#pragma once

#include <string>
#include <string_view>

#include "app/cloud/CloudFileClass.h"
#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

// Whether a copy or an export passes a source over: its bytes are not whole on this disk (a cloud
// placeholder, a zero-byte file, or a file whose allocation could not be read), so reading it
// would download it or find nothing.
bool isSkippedSource(CloudFileClass fileClass);

// The warning for one skipped source by its class at the end of the run; `verb` is the service's
// own ("copying", "zipping", "resizing").
OperationLogEvent skippedSourceEvent(const std::string& path, CloudFileClass fileClass, std::string_view verb);

// " · 2 online-only skipped · 1 damaged skipped · 1 unchecked skipped", plain digits, each part
// only when its count is above 0.
std::string cloudSkipSummaryParts(const CloudSkipCounts& counts);

}  // namespace ovelmere

#pragma once

#include <string>
#include <vector>

#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

// The facts of the file at `path`: size, birth time and content modification time, read in
// one status request. An empty path, a file that cannot be examined, or a file system without
// a birth time gives those facts absent. Blocks on the disk: never call on the main thread.
OperationLogFileFacts fileFacts(const std::string& path);

// One facts entry per event, in order: read for events that ask and have a path, else absent.
// Blocks on the disk like fileFacts().
std::vector<OperationLogFileFacts> fileFactsOf(const std::vector<OperationLogEvent>& events);

// The core's records, event i paired with facts i; as many as the shorter list holds.
std::vector<coreapi::OperationLogEntryInput> entryInputs(const std::vector<OperationLogEvent>& events,
                                                         const std::vector<OperationLogFileFacts>& facts);

// An ISO 8601 internet date-time text in UTC with whole seconds: 2026-01-31T09:05:07Z.
std::string isoUtcText(int64_t secondsSince1970);

}  // namespace ovelmere

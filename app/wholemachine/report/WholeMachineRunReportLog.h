#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

class OperationLogRecorder;

// What a finished run leaves in the operation log.
struct WholeMachineRetainedReport {
    std::string document{};
    std::optional<int64_t> existingRunID{};  // a log run already opened for this report
    OperationLogOutcome outcome = OperationLogOutcome::completed;
    int64_t total = 0;
    int64_t succeeded = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    std::string summary{};
};

inline constexpr size_t kWholeMachineReportPartLines = 60;

// The text cut into parts of 60 whole lines; an empty text has no part.
std::vector<std::vector<std::string>> wholeMachineReportParts(const std::string& text);
// One part as a log event: "<title>, part 2 of 3" (or ", technical details, part …"), a line
// break and the part's lines.
OperationLogEvent wholeMachineReportPartEvent(size_t index, const std::vector<std::string>& lines, bool isResults,
                                              size_t parts);
OperationLogEvent wholeMachineTechnicalPartEvent(size_t index, const std::vector<std::string>& lines, bool isResults,
                                                 size_t parts);
// The report's parts followed by the technical text's.
std::vector<OperationLogEvent> wholeMachineRunReportEvents(const std::string& document, const std::string& technical,
                                                           bool isResults);

// Logs the report into a "whole_machine_scan" run: the existing one, or one opened now (after
// new-job admission). The run is finished unless it was an existing one and no import ran.
// An empty document logs nothing. Main thread; arguments by value.
QCoro::Task<void> logWholeMachineRunReport(OperationLogRecorder* log, WholeMachineRetainedReport report, bool importRan,
                                           std::string technical);

}  // namespace ovelmere

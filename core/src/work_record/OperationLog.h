#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The user-visible record of long jobs: one run per job (open while it has no outcome)
// and the events the job noted. Every operation answers its empty value on failure and
// writes one line to standard error.

using api::OperationLogEntryInput;
using api::OperationLogEntryRecord;

// `entryCount`: events other than the carry-on payloads.
using api::OperationLogRun;

struct OperationLogCounts {
    uint64_t total = 0;
    uint64_t succeeded = 0;
    uint64_t skipped = 0;
    uint64_t failed = 0;
};

// Reason codes of the carry-on payload events, never listed or counted as events.
inline constexpr std::string_view kCarryOnChoiceCode = "carry_on_choice";
inline constexpr std::string_view kCarryOnControlCode = "carry_on_control";

// Store functions; the caller holds the catalogue lock.
std::optional<int64_t> beginOperationLogImpl(Connection& connection, std::string_view kind);
uint64_t appendOperationLogEntriesImpl(Connection& connection, int64_t runId, const std::vector<OperationLogEntryInput>& entries);
bool updateOpenOperationLogCountsImpl(Connection& connection, int64_t runId, OperationLogCounts counts);
bool finishOperationLogImpl(Connection& connection, int64_t runId, std::string_view outcome, OperationLogCounts counts,
                            const std::optional<std::string>& summary);
int64_t closeOpenOperationLogsImpl(Connection& connection, const std::string& summary);
bool clearFinishedOperationLogImpl(Connection& connection);
bool clearOperationLogImpl(Connection& connection);
std::vector<OperationLogRun> listOperationLogsImpl(Connection& connection, uint32_t limit);
std::vector<OperationLogEntryRecord> operationLogEntriesImpl(Connection& connection, int64_t runId,
                                                             const std::optional<std::string>& severity, uint32_t limit,
                                                             uint32_t offset);

// Operations: each takes the catalogue lock for its whole store call.
std::optional<int64_t> beginOperationLog(const std::string& kind);
uint64_t appendOperationLogEntries(int64_t runId, const std::vector<OperationLogEntryInput>& entries);
bool updateOpenOperationLogCounts(int64_t runId, OperationLogCounts counts);
bool finishOperationLog(int64_t runId, const std::string& outcome, OperationLogCounts counts,
                        const std::optional<std::string>& summary);
int64_t closeOpenOperationLogs(const std::string& summary);
bool clearFinishedOperationLog();
bool clearOperationLog();
std::vector<OperationLogRun> listOperationLogs(uint32_t limit);
std::vector<OperationLogEntryRecord> operationLogEntries(int64_t runId, const std::optional<std::string>& severity,
                                                         uint32_t limit, uint32_t offset);

// Runs BEGIN, `writes` and COMMIT under `label`, with the lines "<label>: begin failed: ",
// "<label>: write or read-back failed: " and "<label>: commit failed: "; any failure rolls
// back. `writes` answers a failure text when a write or its read-back fails.
bool writeTransaction(Connection& connection, std::string_view label, const std::function<Status()>& writes);

// The largest signed 64-bit value when `value` exceeds it.
int64_t clampToSigned(uint64_t value);

}  // namespace ovelmere::core

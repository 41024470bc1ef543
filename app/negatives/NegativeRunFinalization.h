#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/negatives/NegativeDetectionRecords.h"
#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere::negatives {

// What the finalization of a run reads.
struct NegativeRunTallyInputs {
    int64_t jobID = 0;
    bool jobFinished = true;  // the catalogue answered the finished job
    NegativeWriterOutcome outcome{};
    uint64_t droppedRows = 0;
    uint64_t queued = 0;
    uint64_t notQueued = 0;
    std::optional<NegativeDetectionRunFailure> failure{};
    bool wasCancelled = false;
    int64_t total = 0;
    int64_t maxPending = 0;
    TimingSeries pageStatistics{};
    int lanesUsed = 0;
    NegativeDetectionTimings timings{};  // decode, analyze, pageFetch, probeFetch, countQuery
    double longestAdmissionWait = 0;
    double writerWaitSeconds = 0;
    int peakSimultaneous = 0;
    NegativeDetectionContention contention{};
    double wallSeconds = 0;
    double deadlineSeconds = 60;
};

// The failure after the finish rule: a job that could not be finished fails the run.
std::optional<NegativeDetectionRunFailure> finishRule(const NegativeRunTallyInputs& inputs);
// The completion of the run (with the failure after the finish rule).
NegativeDetectionRunnerCompletion assembleCompletion(const NegativeRunTallyInputs& inputs);
// The closing events: no thumbnail, failed photos, unreadable rows; possibly none.
std::vector<OperationLogEvent> closingEvents(const NegativeRunTallyInputs& inputs);
// The one-line tally "[negative tally] job …".
std::string tallyLine(const NegativeRunTallyInputs& inputs);

}  // namespace ovelmere::negatives

#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

// Why a photo got no comparison print. The first two set the photo aside; the others leave
// the grouping pass unverified.
enum class SimilarPrintFailure { noCachedThumbnail, thumbnailUnreadable, timedOut, analysisFailed, couldNotEncode };

std::string_view reasonCode(SimilarPrintFailure failure);
std::optional<SimilarPrintFailure> similarPrintFailureFromCode(std::string_view code);
std::string_view message(SimilarPrintFailure failure);
bool setsAside(SimilarPrintFailure failure);

// The record of the comparison-print step of the latest grouping pass. The pass writes it from
// its worker; the ending takes it on the main thread, leaving the record empty, so a later pass
// that leaves no record is never reported with an older pass's numbers. Any thread may call.
class SimilarGroupingLedger {
public:
    static constexpr size_t listLimit = 200;

    struct MissingPrint {
        int64_t imageID = 0;
        std::string filePath{};
        SimilarPrintFailure reason = SimilarPrintFailure::analysisFailed;
        bool operator==(const MissingPrint&) const = default;
    };

    struct PrintStep {
        int64_t candidateCount = 0;
        int64_t printCount = 0;
        bool printWritesConfirmed = false;
        std::vector<MissingPrint> missing{};  // the first 200 photos without a print
        int64_t missingTotal = 0;
        int64_t setAsideTotal = 0;
        bool operator==(const PrintStep&) const = default;
    };

    void record(PrintStep step);
    std::optional<PrintStep> take();

private:
    std::mutex m_mutex;
    std::optional<PrintStep> m_step{};
};

// What the culling service shows when a grouping pass ends.
struct SimilarGroupingEndingContext {
    std::string stageText{};
    bool atFirstStep = false;
    int64_t candidateCount = 0;
    int64_t comparisonsDone = 0;
    int64_t comparisonTotal = 0;
    int64_t groupMembersWritten = 0;
};

// The context of a pass from the culling service's state.
SimilarGroupingEndingContext similarGroupingEndingContext(const CullingState& culling);

std::vector<OperationLogEvent> missingPrintEvents(const std::vector<SimilarGroupingLedger::MissingPrint>& missing,
                                                  int64_t missingTotal);
// A verified pass: nothing unless photos were set aside.
std::vector<OperationLogEvent> setAsideEvents(const std::optional<SimilarGroupingLedger::PrintStep>& printStep);
// An unverified pass: one error summary naming why, then the photos without a print.
std::vector<OperationLogEvent> unverifiedEndingEvents(const SimilarGroupingEndingContext& context,
                                                      const std::optional<SimilarGroupingLedger::PrintStep>& printStep);

// The end of a grouping pass: takes the ledger's record, writes the summary to "Culling" and
// appends the events to the culling run. Main thread.
void logVerifiedEnding(SimilarGroupingLedger& ledger, std::optional<int64_t> runId, const OperationLogAppend& append);
void logUnverifiedEnding(SimilarGroupingLedger& ledger, const SimilarGroupingEndingContext& context,
                         std::optional<int64_t> runId, const OperationLogAppend& append);

}  // namespace ovelmere

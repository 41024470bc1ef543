#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "app/savedscan/ScanWorklistStore.h"

namespace ovelmere {

// The follow-up's reads and guarded writes of a job's state values. Each call blocks on the
// worklist: run them on the saved-scan queue, where the guard read and its write are never
// interleaved with other saved-scan work. A save answers false and writes nothing when the
// job's "followUpGeneration" (absent: 0) is no longer the expected generation.
namespace ScanFollowUpState {

template <typename T>
using Result = ScanWorklistStore::Result<T>;

struct SavedState {
    std::optional<std::string> analysisStage{};
    bool followUpOwed = true;
    std::optional<TerminalResult> terminalResult{};
    std::optional<AnalysisReceipt> searchReceipt{};
    std::optional<AnalysisReceipt> negativesReceipt{};
    std::optional<MaterializationReceipt> materializationReceipt{};
};

Result<int64_t> readFollowUpGeneration(const ScanWorklistStore& store);
Result<SavedState> readSavedState(const ScanWorklistStore& store);
Result<int64_t> rearmForRetry(const ScanWorklistStore& store, int64_t generation,
                              const std::optional<std::string>& stage, const std::string& restartStage);
Result<bool> saveMaterializationReceipt(const ScanWorklistStore& store, const CompletionTicket& ticket,
                                        const MaterializationReceipt& receipt);
Result<bool> saveThumbnailsSettled(const ScanWorklistStore& store, int64_t generation);
Result<bool> settleFollowUp(const ScanWorklistStore& store, int64_t generation);
Result<bool> saveNegativesResult(const ScanWorklistStore& store, const CompletionTicket& ticket,
                                 const std::string& message);
Result<bool> saveTerminalResult(const ScanWorklistStore& store, const CompletionTicket& ticket,
                                const TerminalResult& result);

// The binding's current worklist store while it tracks its scan's completion and waits for
// the look for film negatives; absent otherwise.
Result<std::optional<ScanWorklistStore>> negativesStore(const ScanWorklistCore& core,
                                                        const ScanCatalogueBindingValue& binding);

}  // namespace ScanFollowUpState

}  // namespace ovelmere

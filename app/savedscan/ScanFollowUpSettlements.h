#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanFollowUpServices.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "app/savedscan/ScanWorklistStore.h"

namespace ovelmere {

// What a finished search-index build and a finished film-negative pass mean for a saved scan:
// the result stored for the running follow-up and the stage moved on, the scan found complete,
// or the scan handed back to take up its remaining work by itself. Main thread; the worklist
// is read and written on the saved-scan queue while an admission is held. Never throws.
namespace ScanFollowUpSettlements {

struct SearchSettlement {
    enum class Kind { scanResumesItself, scanIsComplete, advancesToNegatives };
    Kind kind = Kind::scanIsComplete;
    std::optional<ScanWorklistStore> store{};  // scanResumesItself
};

// Asks the search index builder for the follow-up's build when the gate allows it.
void startSearchStep(ScanFollowUpServices* services);

// Stands in for the search index builder's automatic build at launch where there is none: a
// search pass still owed ("searchIndexPassPending") has nothing to build, so the flag is cleared
// and the build's end is reported without a ticket. A saved scan left waiting for its search
// then moves on: it takes up its remaining work by itself, or is found complete.
QCoro::Task<void> settleOwedSearchAtLaunch(ScanFollowUpServices* services);

// The search index builder's report of a finished automatic build.
QCoro::Task<void> settleSearchIndex(ScanFollowUpServices* services, std::string message,
                                    std::optional<CompletionTicket> ticket, bool wholeMachineRunning);

// The worklist side of a search settlement; blocks on the worklist.
ScanWorklistStore::Result<SearchSettlement> settleSearchOnQueue(const ScanWorklistCore& core,
                                                                const ScanCatalogueBindingValue& binding,
                                                                const std::optional<CompletionTicket>& ticket,
                                                                const std::string& expectedStage,
                                                                bool noActiveProgress, const std::string& message);

// The film-negative service's report of a pass that ran for `ticket`.
QCoro::Task<void> finishNegatives(ScanFollowUpServices* services, CompletionTicket ticket, bool completed,
                                  std::string message);
// A pass that ran with no follow-up alive, after a relaunch.
QCoro::Task<void> settleNegativesWithoutActiveRun(ScanFollowUpServices* services);

}  // namespace ScanFollowUpSettlements

}  // namespace ovelmere

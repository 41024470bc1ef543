#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

namespace ovelmere {

// The bookkeeping of one in-memory run, shared by its drive lanes on the main thread.
struct InMemoryRunState {
    explicit InMemoryRunState(std::vector<std::string> roots) : order(std::move(roots)) {}

    std::vector<std::string> order;
    std::map<std::string, WholeMachineIngestDriveTally> byRoot{};
    int64_t foldersLeftAfterStop = 0;
    std::set<std::string> rootsWithUnreadPhotos{};
    std::set<std::string> rootsBlockedDuringScan{};
    bool followUpDebtSaved = false;
    SavedThumbnailRepairReport thumbnailRepairs{};
    std::optional<ScanWorklistStore::Failure> failure{};  // the first only
    bool drivesAtOnce = false;
    int64_t drivesRunning = 0;
    std::set<size_t> started{};
    std::set<size_t> ended{};
    std::set<size_t> notLookedThrough{};
    std::map<std::string, std::shared_ptr<InMemoryTurn>> countsTurns{};

    void recordFailure(ScanWorklistStore::Failure error)
    {
        if (!failure)
            failure = std::move(error);
    }
};

namespace WholeMachineInMemoryRun {

inline constexpr size_t kMostDrivesAtOnce = 16;
inline constexpr const char* kUnmatched = "(unmatched)";

// The drive key of a folder: the longest chosen root it lies in, else "(unmatched)".
std::function<std::string(const std::string&)> driveKeyFunction(const std::vector<std::string>& roots);

// One lane's walk results merged into the run's record.
WholeMachineDiscoveryResult mergeDiscoveryResults(const std::vector<WholeMachineDiscoveryResult>& results,
                                                  double elapsedSeconds);

// The run behind `WholeMachineGeneralIngest::runInMemory`.
QCoro::Task<std::variant<InMemoryRunResult, ScanWorklistStore::Failure>> run(
    WholeMachineGeneralIngest& ingest, ScanWorklistStore store, std::optional<WholeMachineCloudDownloadPlan> cloudPlan,
    bool materializeForMissingThumbnails, std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
    std::shared_ptr<WholeMachineDiscoveryRelay> relay, std::function<bool()> shouldStop);

}  // namespace WholeMachineInMemoryRun

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanWorklistStore.h"
#include "app/savedscan/WholeMachineDiscoveryCancelToken.h"
#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

class ScanWorklistWakeups;
class WholeMachineGeneralIngest;

// The saved-scan drive check, on the calling thread (the saved-scan queue): the drive is the
// one the scan began with; with `checksTimeMachine`, it is no Time Machine backup and its root
// can be listed. Answers the failure's text, none when the drive passes.
std::optional<std::string> wholeMachineSavedRootProblem(const ScanWorklistStore& store, const std::string& root,
                                                        bool checksTimeMachine);

// Records in the saved scan that a drive was read to its end (its walk record, its folders
// complete), on the calling thread (the saved-scan queue). A drive the scan never seeded is
// left as it is.
std::optional<ScanWorklistStore::Failure> wholeMachineRecordDriveWalked(const WholeMachineRootDiscovery& drive,
                                                                        const ScanWorklistStore& store);

// Files by disposition as worklist receipts, in the order of the dispositions and of their
// files, none holding more than one step's bound (2,048) of files: receipts owed by two steps
// can come due in one call.
std::vector<coreapi::ScanWorklistReceipt> wholeMachineReceipts(
    const std::map<std::string, std::vector<int64_t>>& dispositions);

// The ingest run over a saved worklist, in steps of at most 2,048 files of one drive: each step
// is marked attempted in the worklist before its files are read and confirmed in the catalogue
// after they are stored, and every file gets its disposition, so that what is not confirmed
// stays listed for a later run. While one step is stored, the next is marked and read.
// See `WholeMachineGeneralIngest::runIngest`.
QCoro::Task<std::optional<ScanWorklistStore::Failure>> runSavedWorklistIngest(
    WholeMachineGeneralIngest& ingest, ScanWorklistStore store, int64_t expectedCandidates,
    std::optional<WholeMachineCloudDownloadPlan> cloudPlan, bool materializeForMissingThumbnails,
    std::shared_ptr<ScanWorklistWakeups> census, std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
    std::function<bool()> stopOrQuitPending);

}  // namespace ovelmere

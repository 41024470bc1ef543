#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"

namespace ovelmere {

class ScanCatalogueBinding;
class ScanSavedFollowUp;

// The photo records of the whole catalogue, or why they could not be read.
struct FollowUpRecords {
    std::vector<coreapi::ImageRecord> records{};
    std::optional<std::string> error{};
};

// The stop test of a run: true once a stop was requested. Empty: never. Any thread.
using FollowUpStopTest = std::function<bool()>;

// What the after-scan follow-up drives. The services it calls live in other areas of the
// application, which fill these in; every member is called on the main thread and must live
// as long as the follow-up. Tests fill in their own.
struct ScanFollowUpServices {
    ScanSavedFollowUp* followUp = nullptr;
    ScanCatalogueBinding* binding = nullptr;
    ScanWorklistCore core{};
    std::function<QCoro::Task<FollowUpRecords>()> loadWholeLibraryRecords{};
    // Starts (or queues) the thumbnail build of `records` for the job; `completion` is called
    // once, on the main thread, when it is over. Empty: the completion is called at once.
    std::function<void(std::vector<coreapi::ImageRecord> records, std::string jobID, std::function<void()> completion)>
        startThumbnailBuild{};
    // Intelligent culling's pass for a saved scan; the same contract for `completion`.
    std::function<void(std::string jobID, std::function<void()> completion)> startCullingFollowUp{};
    // The library thumbnail downloads and repairs of the job (the materialization run).
    std::function<QCoro::Task<ScopedScanThumbnailMaterialization::Report>(
        ScanWorklistStore store, std::vector<coreapi::ImageRecord> records, FollowUpStopTest stop)>
        materialize{};
    std::function<bool()> wholeMachineRunning{};  // empty: never
    std::function<bool()> searchPausedByUser{};   // empty: never
    // The search index builder's start of a follow-up build. Empty: this application has no
    // search index, so the step is settled at once with kSearchIndexUnavailableText.
    std::function<void()> startSearchIndexFollowUp{};
};

inline constexpr const char* kSearchIndexUnavailableText =
    "Ovelmere has no search index on this system, so none was built.";

}  // namespace ovelmere

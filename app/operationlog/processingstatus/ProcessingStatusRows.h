#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/operationlog/processingstatus/IdleWaiting.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/processingstatus/ProcessingStatusWording.h"

namespace ovelmere {

class ProcessingStatusSavedResults;
namespace platform {
class Preferences;
}

// One row of the processing status. A row whose `estimateSeconds` is set is only a
// time-estimated bar with the caption "Estimated progress" (the search build's second part).
struct ProcessingStatusRowModel {
    std::string identity{};  // a new identity is a new row: its estimated bar starts again
    std::string title{};
    std::string detail{};
    std::optional<double> fraction{};
    bool estimateWhenUnknown = false;
    bool progressBeforeDetail = false;
    std::optional<int> detailLineLimit{};
    std::optional<double> estimateSeconds{};
    bool operator==(const ProcessingStatusRowModel&) const = default;

    // Whether the row shows an estimated bar, whose clock starts when it is first shown.
    bool showsEstimate() const { return estimateSeconds || (!fraction && estimateWhenUnknown); }
};

// What the idle rows read besides their own service.
struct ProcessingRowContext {
    const platform::Preferences* preferences = nullptr;
    const ProcessingStatusSavedResults* savedResults = nullptr;  // none: no earlier run is recorded
    IdleWaitingFacts waitingFacts{};
};

std::vector<ProcessingStatusRowModel> scanEverythingRows(const WholeMachineState& machine, bool materializationLive);
std::vector<ProcessingStatusRowModel> lightroomRows(const LightroomImportState& lightroom);
std::vector<ProcessingStatusRowModel> applePhotosRows(const ApplePhotosImportState& applePhotos);
std::vector<ProcessingStatusRowModel> preparationRows(const WholeMachineState& machine);
std::vector<ProcessingStatusRowModel> folderImportRows(const FolderScanState& scan);
std::vector<ProcessingStatusRowModel> thumbnailRows(const ThumbnailBuilderState& builder, bool progressBeforeDetail,
                                                    const ProcessingRowContext& context);
std::vector<ProcessingStatusRowModel> thumbnailCacheRows(const ThumbnailCacheBuilderState& cache);
std::vector<ProcessingStatusRowModel> cullingRows(const CullingState& culling, const ProcessingRowContext& context);
std::vector<ProcessingStatusRowModel> faceRows(const FaceIndexState& faces, const ProcessingRowContext& context);
std::vector<ProcessingStatusRowModel> searchRows(const SearchIndexState& search, const ProcessingRowContext& context);
std::vector<ProcessingStatusRowModel> negativeRows(const NegativeDetectionState& negatives,
                                                   const ProcessingRowContext& context);

ProcessingStatusWording::FaceBuildFacts faceBuildFacts(const FaceIndexSummary& summary);
// True when the model note is present or the stored unavailable stamp is the current one.
bool isDescriptionSearchUnavailable(const SearchIndexState& search, const platform::Preferences& preferences);
// Absent below a total of 1, else done ÷ total limited to 0...1.
std::optional<double> clampedFraction(int64_t done, int64_t total);

}  // namespace ovelmere

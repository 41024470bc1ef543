#pragma once

#include <set>
#include <vector>

#include "app/operationlog/processingstatus/ProcessingStatusRows.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"

namespace ovelmere {

// The eleven kinds of long work, in display order.
enum class ProcessingStage {
    preparation, scan, lightroom, applePhotos, folder, thumbnails, cache, culling, faces, search, negatives
};

inline constexpr ProcessingStage kAllProcessingStages[] = {
    ProcessingStage::preparation, ProcessingStage::scan,      ProcessingStage::lightroom, ProcessingStage::applePhotos,
    ProcessingStage::folder,      ProcessingStage::thumbnails, ProcessingStage::cache,    ProcessingStage::culling,
    ProcessingStage::faces,       ProcessingStage::search,    ProcessingStage::negatives};

// What the Processing Status shows, read from one snapshot of the services: a pure model that the
// view rebuilds whenever a source changes. Main thread.
class ProcessingStatusContent {
public:
    ProcessingStatusContent(const ProcessingStatusSnapshot& snapshot, ProcessingRowContext context);

    // The kinds with live work; a kind whose service is absent is never active.
    std::set<ProcessingStage> activeStages() const;
    // Whether anything runs or is pending (opens the panel when the main window is minimised).
    bool hasWorkInProgress() const;
    // The rows of one kind; none for a kind whose service is absent or that has nothing to say.
    std::vector<ProcessingStatusRowModel> rows(ProcessingStage stage) const;

    // The facts the idle rows need of the live passes, from a snapshot and the saved scan.
    static IdleWaitingFacts waitingFacts(const ProcessingStatusSnapshot& snapshot);

private:
    bool materializationLive() const;

    const ProcessingStatusSnapshot& m_snapshot;
    ProcessingRowContext m_context;
};

// Whether any long job works: what keeps the machine from idle sleep.
bool applicationHasActiveWork(const ProcessingStatusSnapshot& snapshot);

// The active kinds first, then the others, each in declaration order; always all eleven.
std::vector<ProcessingStage> orderedStages(const std::set<ProcessingStage>& active);

}  // namespace ovelmere

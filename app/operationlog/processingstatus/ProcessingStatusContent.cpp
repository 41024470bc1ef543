/*
 * Derives what the status panel shows, and whether the machine should stay awake, from one
 * snapshot of optional service states. activeStages() picks the kinds with live work,
 * hasWorkInProgress() widens that to pending work, and rows() hands each state to the row function
 * of its kind. applicationHasActiveWork() is a separate reading with its own conditions, so a
 * change to what counts as active may be needed in both places. orderedStages() then turns the
 * active set into a display order.
 */
#include "app/operationlog/processingstatus/ProcessingStatusContent.h"

namespace ovelmere {

// Keeps a reference to the snapshot and not a copy, so the snapshot must outlive this object and a
// temporary must not be passed. The context is stored by value.
ProcessingStatusContent::ProcessingStatusContent(const ProcessingStatusSnapshot& snapshot, ProcessingRowContext context)
    : m_snapshot(snapshot)
    , m_context(context)
{
}

IdleWaitingFacts ProcessingStatusContent::waitingFacts(const ProcessingStatusSnapshot& snapshot)
{
    IdleWaitingFacts facts;
    facts.thumbnailsBuilding = snapshot.thumbnails && snapshot.thumbnails->isBuilding;
    facts.cullingAnalyzing = snapshot.culling && snapshot.culling->isAnalyzing;
    facts.searchBuilding = snapshot.search && snapshot.search->isBuilding;
    // Without a saved scan the fact is false. Without a whole-machine state the job is passed as
    // not running, and the saved scan is still consulted.
    facts.savedScanStillImporting =
        snapshot.savedScan
        && savedScanStillImporting(snapshot.wholeMachine && snapshot.wholeMachine->jobIsRunning, *snapshot.savedScan);
    return facts;
}

bool ProcessingStatusContent::materializationLive() const
{
    return m_snapshot.savedScan && m_snapshot.savedScan->materializationLive;
}

std::set<ProcessingStage> ProcessingStatusContent::activeStages() const
{
    const ProcessingStatusSnapshot& s = m_snapshot;
    std::set<ProcessingStage> active;
    if (s.wholeMachine && s.wholeMachine->deferredPostImportReads >= 1)
        active.insert(ProcessingStage::preparation);
    // Live materialization wins over the whole-machine state: the scan stage is active whatever
    // phase the machine is in.
    if (materializationLive()) {
        active.insert(ProcessingStage::scan);
    } else if (s.wholeMachine) {
        const WholeMachineState& m = *s.wholeMachine;
        const bool working = m.isFindingLibraries || m.phaseIsActive() || m.isBusy();
        const bool waitingIngest = m.phase == WholeMachinePhase::ingesting && m.ingestIsWaitingForWriter;
        // Follow-up processing makes isBusy() true, and an ingest waiting for the writer still has
        // an active phase, so both must be excluded here or the scan would show as working.
        if (working && !m.isProcessingFollowUp && !waitingIngest)
            active.insert(ProcessingStage::scan);
    }
    if (s.lightroom) {
        const LightroomImportState& l = *s.lightroom;
        const int phase = static_cast<int>(l.phase);
        // During post-import preparation only actual work counts; otherwise the phase must lie in
        // the range from preparing to cataloguingSidecars. So a done phase with both post-import
        // flags set is active, and with only isPreparingPostImport set it is not.
        const bool working = l.isPreparingPostImport
                               ? l.isPerformingPostImportWork
                               : phase >= static_cast<int>(LightroomPhase::preparing)
                                     && phase <= static_cast<int>(LightroomPhase::cataloguingSidecars);
        if (working)
            active.insert(ProcessingStage::lightroom);
    }
    if (s.applePhotos) {
        const int phase = static_cast<int>(s.applePhotos->phase);
        if (phase >= static_cast<int>(ApplePhotosPhase::preparing)
            && phase <= static_cast<int>(ApplePhotosPhase::importingAlbums))
            active.insert(ProcessingStage::applePhotos);
    }
    if (s.folderScan && s.folderScan->isScanning && !s.folderScan->isPauseRequested)
        active.insert(ProcessingStage::folder);
    if (s.thumbnails && s.thumbnails->isActive() && !s.thumbnails->preparationWaitingForWriter)
        active.insert(ProcessingStage::thumbnails);
    if (s.thumbnailCache && s.thumbnailCache->isBuilding)
        active.insert(ProcessingStage::cache);
    if (s.culling && s.culling->isAnalyzing)
        active.insert(ProcessingStage::culling);
    if (s.faces && s.faces->isBuilding)
        active.insert(ProcessingStage::faces);
    // Rebuild work counts even while pausedFor has a value; an ordinary build does not.
    if (s.search && (s.search->isPerformingRebuildWork || (s.search->isBuilding && !s.search->pausedFor)))
        active.insert(ProcessingStage::search);
    if (s.negatives && s.negatives->isRunning && !s.negatives->pausedFor)
        active.insert(ProcessingStage::negatives);
    return active;
}

// Starts from the active stages, takes out a scan that is only finding libraries, and then adds
// work that is pending but not active.
bool ProcessingStatusContent::hasWorkInProgress() const
{
    std::set<ProcessingStage> active = activeStages();
    // An absent service becomes a default state, idle with all flags off, so the tests below need
    // no null checks.
    const WholeMachineState machine = m_snapshot.wholeMachine.value_or(WholeMachineState{});
    // Finding libraries alone is not work in progress.
    if (!machine.phaseIsActive() && !machine.isBusy() && !materializationLive())
        active.erase(ProcessingStage::scan);
    if (!active.empty())
        return true;
    // Catches what activeStages() leaves out, such as an ingest waiting for the writer, follow-up
    // processing, or preparations that are deferred but not yet reading.
    if (machine.phaseIsActive() || machine.isProcessingFollowUp || machine.deferredPostImportPreparations >= 1)
        return true;
    // A builder waiting for the writer is missing from the active stages, yet isActive() is true
    // for it, so it counts here.
    return m_snapshot.thumbnails && m_snapshot.thumbnails->isActive();
}

std::vector<ProcessingStatusRowModel> ProcessingStatusContent::rows(ProcessingStage stage) const
{
    const ProcessingStatusSnapshot& s = m_snapshot;
    switch (stage) {
    case ProcessingStage::preparation: return s.wholeMachine ? preparationRows(*s.wholeMachine) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::scan:
        // The rows need the whole-machine state itself. When only the saved scan is present, the
        // stage can be active and still return no rows.
        return s.wholeMachine ? scanEverythingRows(*s.wholeMachine, materializationLive()) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::lightroom: return s.lightroom ? lightroomRows(*s.lightroom) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::applePhotos: return s.applePhotos ? applePhotosRows(*s.applePhotos) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::folder: return s.folderScan ? folderImportRows(*s.folderScan) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::thumbnails:
        return s.thumbnails ? thumbnailRows(*s.thumbnails, true, m_context) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::cache: return s.thumbnailCache ? thumbnailCacheRows(*s.thumbnailCache) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::culling: return s.culling ? cullingRows(*s.culling, m_context) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::faces: return s.faces ? faceRows(*s.faces, m_context) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::search: return s.search ? searchRows(*s.search, m_context) : std::vector<ProcessingStatusRowModel>{};
    case ProcessingStage::negatives: return s.negatives ? negativeRows(*s.negatives, m_context) : std::vector<ProcessingStatusRowModel>{};
    }
    // Reached only for a value outside the enumerators; the switch has no default, which lets
    // compilers warn about an enumerator without a case.
    return {};
}

bool applicationHasActiveWork(const ProcessingStatusSnapshot& s)
{
    bool active = false;
    // Every condition is read, none cut short.
    const auto any = [&active](bool condition) { active = condition || active; };
    any(s.folderScan && s.folderScan->isScanning);
    if (s.lightroom) {
        const int phase = static_cast<int>(s.lightroom->phase);
        const bool importing = phase >= static_cast<int>(LightroomPhase::preparing)
                               && phase <= static_cast<int>(LightroomPhase::cataloguingSidecars);
        // Performing post-import work counts in any phase, while an importing phase counts only if
        // post-import preparation has not begun.
        any((importing && !s.lightroom->isPreparingPostImport) || s.lightroom->isPerformingPostImportWork);
    }
    if (s.applePhotos) {
        const int phase = static_cast<int>(s.applePhotos->phase);
        any(phase >= static_cast<int>(ApplePhotosPhase::preparing)
            && phase <= static_cast<int>(ApplePhotosPhase::importingAlbums));
    }
    any(s.removableImport && s.removableImport->isRunning);
    if (s.thumbnails) {
        const ThumbnailBuilderState& t = *s.thumbnails;
        // Preparing records does not count, nor does a build waiting for the writer, but resolving
        // records counts regardless of both. This is stricter than isActive(), which accepts any
        // of the three flags.
        any((t.isBuilding && !t.isPreparingRecords && !t.preparationWaitingForWriter) || t.isResolvingRecords);
    }
    any(s.thumbnailCache && s.thumbnailCache->isBuilding);
    any(s.buildPlan && s.buildPlan->isMaterializing);
    any(s.culling && s.culling->isAnalyzing);
    any(s.faces && s.faces->isBuilding);
    any(s.search && ((s.search->isBuilding && !s.search->pausedFor) || s.search->isPerformingRebuildWork));
    any(s.negatives && s.negatives->isRunning && !s.negatives->pausedFor);
    if (s.wholeMachine) {
        const WholeMachineState& m = *s.wholeMachine;
        any(m.phase == WholeMachinePhase::discovering || m.isStreamingDiscovery);
        any(m.deferredPostImportReads > 0);
        any(m.ingestIsRunning && !m.ingestIsWaitingForWriter);
    }
    any(s.savedScan && s.savedScan->materializationLive);
    return active;
}

// Two passes over the fixed list keep declaration order within each group. With folder and faces
// active the result begins folder, faces, preparation, scan. A kind missing from
// kAllProcessingStages would never appear, even if active.
std::vector<ProcessingStage> orderedStages(const std::set<ProcessingStage>& active)
{
    std::vector<ProcessingStage> ordered;
    for (ProcessingStage stage : kAllProcessingStages)
        if (active.count(stage))
            ordered.push_back(stage);
    for (ProcessingStage stage : kAllProcessingStages)
        if (!active.count(stage))
            ordered.push_back(stage);
    return ordered;
}

}  // namespace ovelmere

/*
 * Holds one snapshot of the services' states and emits changed() when an incoming value differs
 * from the held one. The per-service setters go through assign(), and setSnapshot() makes the same
 * comparison for the whole. followScanService() ties the scan service's signals to
 * readScanService(), which rebuilds the folder-scan state from the service's getters and passes it
 * through the ordinary setter. An empty optional marks a service as absent.
 */
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"

#include "app/scan/service/ScanService.h"

namespace ovelmere {

ProcessingStatusSources::ProcessingStatusSources(QObject* parent)
    : QObject(parent)
{
}

// Stores before emitting, so that a slot reading snapshot() sees the new value. The state type
// needs an equality operator for the comparison.
template <typename T>
void ProcessingStatusSources::assign(std::optional<T>& field, std::optional<T> value)
{
    // Two empty optionals are equal, so clearing an absent service again is silent.
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void ProcessingStatusSources::setSnapshot(ProcessingStatusSnapshot snapshot)
{
    // Several differing fields still give one signal here, where three separate setters would give
    // three.
    if (m_snapshot == snapshot)
        return;
    m_snapshot = std::move(snapshot);
    emit changed();
}

void ProcessingStatusSources::setWholeMachine(std::optional<WholeMachineState> state) { assign(m_snapshot.wholeMachine, std::move(state)); }
void ProcessingStatusSources::setSavedScan(std::optional<SavedScanState> state) { assign(m_snapshot.savedScan, std::move(state)); }
void ProcessingStatusSources::setLightroom(std::optional<LightroomImportState> state) { assign(m_snapshot.lightroom, std::move(state)); }
void ProcessingStatusSources::setApplePhotos(std::optional<ApplePhotosImportState> state) { assign(m_snapshot.applePhotos, std::move(state)); }
void ProcessingStatusSources::setFolderScan(std::optional<FolderScanState> state) { assign(m_snapshot.folderScan, std::move(state)); }
void ProcessingStatusSources::setRemovableImport(std::optional<RemovableImportState> state) { assign(m_snapshot.removableImport, std::move(state)); }
void ProcessingStatusSources::setThumbnails(std::optional<ThumbnailBuilderState> state) { assign(m_snapshot.thumbnails, std::move(state)); }
void ProcessingStatusSources::setBuildPlan(std::optional<ThumbnailBuildPlanState> state) { assign(m_snapshot.buildPlan, std::move(state)); }
void ProcessingStatusSources::setThumbnailCache(std::optional<ThumbnailCacheBuilderState> state) { assign(m_snapshot.thumbnailCache, std::move(state)); }
void ProcessingStatusSources::setApplePhotosMaterialize(std::optional<ApplePhotosMaterializeState> state) { assign(m_snapshot.applePhotosMaterialize, std::move(state)); }
void ProcessingStatusSources::setCulling(std::optional<CullingState> state) { assign(m_snapshot.culling, std::move(state)); }
void ProcessingStatusSources::setFaces(std::optional<FaceIndexState> state) { assign(m_snapshot.faces, std::move(state)); }
void ProcessingStatusSources::setSearch(std::optional<SearchIndexState> state) { assign(m_snapshot.search, std::move(state)); }
void ProcessingStatusSources::setNegatives(std::optional<NegativeDetectionState> state) { assign(m_snapshot.negatives, std::move(state)); }
void ProcessingStatusSources::setStackSplit(std::optional<StackSplitState> state) { assign(m_snapshot.stackSplit, std::move(state)); }

void ProcessingStatusSources::followScanService(ScanService& scan)
{
    // Drops all connections from the earlier service to this object, including the one for its
    // destruction. It also matters when the same service is passed again, since its signals would
    // otherwise be connected twice.
    if (m_scan)
        disconnect(m_scan, nullptr, this, nullptr);
    m_scan = &scan;
    // The list compiles because the signals share one member-pointer type; a signal with other
    // arguments needs its own connect call.
    for (auto signal : {&ScanService::isScanningChanged, &ScanService::totalFilesChanged,
                        &ScanService::processedFilesChanged, &ScanService::isPauseRequestedChanged,
                        &ScanService::estimatedSecondsRemainingChanged})
        connect(&scan, signal, this, &ProcessingStatusSources::readScanService);
    // By the time destroyed is emitted the derived part of the service is gone, so the slot clears
    // the state and does not read the service.
    connect(&scan, &QObject::destroyed, this, [this] { setFolderScan(std::nullopt); });
    // The service may already be scanning, and without this read its state would stay out until
    // its next signal.
    readScanService();
}

void ProcessingStatusSources::readScanService()
{
    if (!m_scan)
        return;
    // Whichever signal arrived, the full state is read again; assign() filters out a read that
    // changed nothing.
    setFolderScan(FolderScanState{.isScanning = m_scan->isScanning(), .isPauseRequested = m_scan->isPauseRequested(),
                                  .processedFiles = m_scan->processedFiles(), .totalFiles = m_scan->totalFiles(),
                                  .estimatedSecondsRemaining = m_scan->estimatedSecondsRemaining()});
}

}  // namespace ovelmere

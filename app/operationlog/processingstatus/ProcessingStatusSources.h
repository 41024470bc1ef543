#pragma once

#include <optional>

#include <QObject>
#include <QPointer>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

class ScanService;

// Everything the processing status reads at one moment. A service that is absent is not built
// yet (or not running in this process): its rows and items stay hidden.
struct ProcessingStatusSnapshot {
    std::optional<WholeMachineState> wholeMachine{};
    std::optional<SavedScanState> savedScan{};
    std::optional<LightroomImportState> lightroom{};
    std::optional<ApplePhotosImportState> applePhotos{};
    std::optional<FolderScanState> folderScan{};
    std::optional<RemovableImportState> removableImport{};
    std::optional<ThumbnailBuilderState> thumbnails{};
    std::optional<ThumbnailBuildPlanState> buildPlan{};
    std::optional<ThumbnailCacheBuilderState> thumbnailCache{};
    std::optional<ApplePhotosMaterializeState> applePhotosMaterialize{};
    std::optional<CullingState> culling{};
    std::optional<FaceIndexState> faces{};
    std::optional<SearchIndexState> search{};
    std::optional<NegativeDetectionState> negatives{};
    std::optional<StackSplitState> stackSplit{};
    bool operator==(const ProcessingStatusSnapshot&) const = default;
};

// The one place the services publish their state for the processing status, the activity
// protection and the status-strip items; every change emits changed() once. Main thread.
class ProcessingStatusSources : public QObject {
    Q_OBJECT
public:
    explicit ProcessingStatusSources(QObject* parent = nullptr);

    const ProcessingStatusSnapshot& snapshot() const { return m_snapshot; }
    // Replaces the whole snapshot; nothing is emitted when it is equal.
    void setSnapshot(ProcessingStatusSnapshot snapshot);

    void setWholeMachine(std::optional<WholeMachineState> state);
    void setSavedScan(std::optional<SavedScanState> state);
    void setLightroom(std::optional<LightroomImportState> state);
    void setApplePhotos(std::optional<ApplePhotosImportState> state);
    void setFolderScan(std::optional<FolderScanState> state);
    void setRemovableImport(std::optional<RemovableImportState> state);
    void setThumbnails(std::optional<ThumbnailBuilderState> state);
    void setBuildPlan(std::optional<ThumbnailBuildPlanState> state);
    void setThumbnailCache(std::optional<ThumbnailCacheBuilderState> state);
    void setApplePhotosMaterialize(std::optional<ApplePhotosMaterializeState> state);
    void setCulling(std::optional<CullingState> state);
    void setFaces(std::optional<FaceIndexState> state);
    void setSearch(std::optional<SearchIndexState> state);
    void setNegatives(std::optional<NegativeDetectionState> state);
    void setStackSplit(std::optional<StackSplitState> state);

    // Follows the scan service's folder imports from now on, until it is destroyed.
    void followScanService(ScanService& scan);

signals:
    void changed();

private:
    template <typename T>
    void assign(std::optional<T>& field, std::optional<T> value);
    void readScanService();

    ProcessingStatusSnapshot m_snapshot;
    QPointer<ScanService> m_scan;
};

}  // namespace ovelmere

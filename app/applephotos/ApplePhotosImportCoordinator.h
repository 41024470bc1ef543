#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosExclusionSummary.h"
#include "app/applephotos/ApplePhotosImportCatalogue.h"
#include "app/applephotos/ApplePhotosImportFollowUps.h"
#include "app/infrastructure/queues/DeferredWriterStart.h"
#include "app/savedscan/ScanSavedChoices.h"

namespace ovelmere {

enum class ApplePhotosImportPhase {
    failed, idle, preparing, importingAssets, removingSharedAlbumRecords, liftingThumbnails, importingKeywords,
    importingAlbums, done, cancelled,
};
bool isBusy(ApplePhotosImportPhase phase);

struct ApplePhotosImportStartOptions {
    bool skipsOnlineOnlyPreviews = false;
    bool recordsThumbnailSources = false;
    // An orchestrating import's stop, read by the run between chunks.
    std::shared_ptr<std::atomic<bool>> cancelToken{};
};

// The one service behind every Apple Photos import: its observable state (phase, counters, notice,
// lift summary), the refusal of a second import while one runs, and the start of the run.
// Main thread only; `changed` is emitted once per write that changes a value.
class ApplePhotosImportCoordinator : public QObject {
    Q_OBJECT
public:
    ApplePhotosImportCoordinator(ApplePhotosImportCatalogue catalogue, ApplePhotosImportFollowUps followUps,
                                 QObject* parent = nullptr);

    // The other catalogue writers a start waits behind; without them a start never waits.
    void setWriterAdmission(DeferredWriterAdmission& writers);
    // Ignored while an import runs; deferred behind another catalogue writer; otherwise starts
    // the run and returns at once.
    void startImport(std::filesystem::path libraryPath, ApplePhotosImportStartOptions options = {});
    // Withdraws the waiting deferred start; true also when nothing waits and no deferred start
    // has just gone ahead.
    bool withdrawDeferredStart();
    int waitingDeferredStart() const { return m_deferredStart ? m_deferredStart->waitingTicket() : 0; }

    ApplePhotosImportPhase phase() const { return m_phase; }
    const std::string& failureMessage() const { return m_failureMessage; }
    const std::string& libraryName() const { return m_libraryName; }
    int64_t total() const { return m_total; }
    int64_t processed() const { return m_processed; }
    int64_t insertedAssets() const { return m_insertedAssets; }
    int64_t updatedAssets() const { return m_updatedAssets; }
    int64_t localCount() const { return m_localCount; }
    int64_t cloudOnlyCount() const { return m_cloudOnlyCount; }
    int64_t videoCount() const { return m_videoCount; }
    const ApplePhotosLiftSummary& liftSummary() const { return m_liftSummary; }
    const std::optional<ApplePhotosExclusionSummary::Notice>& exclusionNotice() const { return m_exclusionNotice; }
    uint64_t rolledBackRecords() const { return m_rolledBackRecords; }
    const std::set<int64_t>& importedImageIDs() const { return m_importedImageIDs; }
    bool importedIdentitiesComplete() const { return m_importedIdentitiesComplete; }
    bool savedReceiptEligible() const { return m_savedReceiptEligible; }
    const std::vector<std::string>& savedReceiptExclusions() const { return m_savedReceiptExclusions; }
    bool isOrchestrated() const { return m_isOrchestrated; }
    void setOrchestrated(bool orchestrated) { m_isOrchestrated = orchestrated; }
    // Whether the latest started run was asked to stop through its start's `cancelToken`.
    bool isStopRequested() const { return m_stopToken && m_stopToken->load(); }

    double progressFraction() const;
    bool needsThumbnailHandOff() const;

    // Used by the run, the shared-album cleanup and the thumbnail lift.
    void setPhase(ApplePhotosImportPhase phase, std::string failureMessage = {});
    void beginPhase(ApplePhotosImportPhase phase, int64_t total);
    void setTotal(int64_t total);
    void setProcessed(int64_t processed);
    void setAssetCounters(int64_t processed, int64_t inserted, int64_t updated, int64_t local, int64_t cloudOnly,
                          int64_t videos);
    void setExclusionNotice(std::optional<ApplePhotosExclusionSummary::Notice> notice);
    void recordLiftSummary(ApplePhotosLiftSummary summary);
    void setRolledBackRecords(uint64_t count);
    // The run's verdict on the saved receipt; the thumbnail sources are kept only when eligible.
    void setSavedReceipt(bool eligible, std::optional<std::vector<ScanLibraryThumbnailSource>> thumbnailSources = {});
    const std::optional<std::vector<ScanLibraryThumbnailSource>>& savedThumbnailSources() const
    {
        return m_savedThumbnailSources;
    }
    // A source for the receipt: the id, the path and the asset recorded under that path, if any.
    static ScanLibraryThumbnailSource thumbnailSource(int64_t id, const std::string& path,
                                                      const std::map<std::string, ScanAppleThumbnailAsset>& assets);
    void appendSavedReceiptExclusion(std::string line);
    void recordImportedImageIDs(uint64_t inserted, uint64_t updated, const std::vector<int64_t>& imageIds);
    void completeProgress(bool notify);
    // Ends a completed run: phase done, then "catalogue changed" and "library import completed".
    // The times of the photos' folders outside a photo library are recorded, awaited when the
    // whole-machine import drives this one (it reads done only once they are recorded).
    QCoro::Task<void> finishImport(std::set<std::string> directories);
    // Records the given folders' times through the folder sync; done at once without a recorder.
    QCoro::Task<void> recordFolderTimes(std::set<std::string> folders);
    using FolderTimeRecorder = std::function<QCoro::Task<void>(std::set<std::string> folders)>;
    void setFolderTimeRecorder(FolderTimeRecorder recorder) { m_recordFolderTimes = std::move(recorder); }
    // Hands the imported photos to the thumbnail builder (the sheet's Done action).
    void handOffImportedImages();

    const ApplePhotosImportCatalogue& catalogue() const { return m_catalogue; }
    const ApplePhotosImportFollowUps& followUps() const { return m_followUps; }

signals:
    void changed();
    void catalogueDidChange();
    void libraryImportDidComplete();
    void operationLogDidChange();
    // Sorted ids, and their expected count when the identities are complete.
    void importedImagesReady(std::vector<int64_t> ids, std::optional<uint32_t> expectedCount);

private:
    template <typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    ApplePhotosImportCatalogue m_catalogue;
    ApplePhotosImportFollowUps m_followUps;
    bool m_savedReceiptEligible = false;
    std::vector<std::string> m_savedReceiptExclusions;
    std::optional<std::vector<ScanLibraryThumbnailSource>> m_savedThumbnailSources;
    ApplePhotosImportPhase m_phase = ApplePhotosImportPhase::idle;
    std::string m_failureMessage;
    std::string m_libraryName;
    int64_t m_total = 0;
    int64_t m_processed = 0;
    int64_t m_insertedAssets = 0;
    int64_t m_updatedAssets = 0;
    int64_t m_localCount = 0;
    int64_t m_cloudOnlyCount = 0;
    int64_t m_videoCount = 0;
    ApplePhotosLiftSummary m_liftSummary;
    std::optional<ApplePhotosExclusionSummary::Notice> m_exclusionNotice;
    uint64_t m_rolledBackRecords = 0;
    std::set<int64_t> m_importedImageIDs;
    bool m_importedIdentitiesComplete = true;
    bool m_isOrchestrated = false;
    std::shared_ptr<std::atomic<bool>> m_stopToken;
    std::unique_ptr<DeferredWriterStart> m_deferredStart;
    FolderTimeRecorder m_recordFolderTimes;
};

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/DeferredWriterStart.h"
#include "app/lightroom/LightroomImportSummaries.h"
#include "app/lightroom/LightroomStopToken.h"
#include "app/lightroom/LightroomThumbnailHandoff.h"
#include "app/savedscan/ScanSavedChoices.h"

namespace ovelmere {

enum class LightroomImportPhaseKind {
    failed,
    idle,
    preparing,
    importingImages,
    importingVideos,
    importingKeywords,
    importingCollections,
    importingSmartCollections,
    liftingPreviews,
    cataloguingSidecars,
    done,
    cancelled,
};

struct LightroomImportPhase {
    LightroomImportPhaseKind kind = LightroomImportPhaseKind::idle;
    std::string failureMessage{};  // only for `failed`
    bool operator==(const LightroomImportPhase&) const = default;
    // From `preparing` to `cataloguingSidecars`.
    bool isRunning() const;
};

// What one import was started with; the run task gets it unchanged.
struct LightroomImportRequest {
    std::filesystem::path catalog{};
    std::shared_ptr<LightroomStopToken> stopToken{};
    bool preventsCloudDownloads = false;
    bool collectsThumbnailSources = false;
};

// Runs one catalog import at a time and publishes its progress. Main thread only: every read
// and write of its state happens there; the run hands each change back to the main thread.
// `changed()` is emitted once per property that actually changed (the three summaries on
// every assignment).
class LightroomImportCoordinator : public QObject {
    Q_OBJECT
public:
    // `launchRun` starts the run task for a request; the coordinator keeps no handle to it.
    LightroomImportCoordinator(DeferredWriterAdmission& writers, std::function<void(LightroomImportRequest)> launchRun,
                               QObject* parent = nullptr);

    // Ignored while an import or its post-import preparation runs; deferred behind another
    // catalogue writer; otherwise resets the published state and launches the run.
    void startImport(LightroomImportRequest request);
    // Withdraws the waiting deferred start; true also when nothing waits and no deferred start
    // has just gone ahead.
    bool withdrawDeferredStart();

    const LightroomImportPhase& phase() const { return m_phase; }
    void setPhase(LightroomImportPhase phase);
    const std::string& catalogName() const { return m_catalogName; }
    int64_t total() const { return m_total; }
    void setTotal(int64_t total) { assign(m_total, total); }
    int64_t processed() const { return m_processed; }
    int64_t insertedImages() const { return m_insertedImages; }
    int64_t updatedImages() const { return m_updatedImages; }
    int64_t insertedVideos() const { return m_insertedVideos; }
    int64_t updatedVideos() const { return m_updatedVideos; }
    int64_t keywordsAssigned() const { return m_keywordsAssigned; }
    int64_t collectionsAssigned() const { return m_collectionsAssigned; }
    const SmartCollectionImportSummary& smartCollectionSummary() const { return m_smartCollectionSummary; }
    const PreviewLiftSummary& previewLiftSummary() const { return m_previewLiftSummary; }
    const SidecarImportSummary& sidecarSummary() const { return m_sidecarSummary; }
    uint64_t rolledBackRecords() const { return m_rolledBackRecords; }
    void setRolledBackRecords(uint64_t count) { assign(m_rolledBackRecords, count); }
    bool isOrchestrated() const { return m_isOrchestrated; }
    void setOrchestrated(bool orchestrated) { assign(m_isOrchestrated, orchestrated); }
    bool isPreparingPostImport() const { return m_isPreparingPostImport; }
    void setPreparingPostImport(bool preparing) { assign(m_isPreparingPostImport, preparing); }
    bool isPerformingPostImportWork() const { return m_isPerformingPostImportWork; }
    const std::set<int64_t>& postImportImageIds() const { return m_postImportImageIds; }
    bool postImportIdentitiesComplete() const { return m_postImportIdentitiesComplete; }
    bool savedReceiptEligible() const { return m_savedReceiptEligible; }
    const std::vector<std::string>& savedReceiptExclusions() const { return m_savedReceiptExclusions; }
    std::optional<int64_t> operationLogRunId() const { return m_operationLogRunId; }
    void setOperationLogRunId(std::optional<int64_t> runId) { m_operationLogRunId = runId; }
    int waitingDeferredStart() const { return m_deferredStart.waitingTicket(); }
    int deferredStartCounter() const { return m_deferredStart.counter(); }

    bool showsImportSheet() const;
    bool isImportActive() const;
    double progressFraction() const;

    // The run's verdict on the saved receipt; the thumbnail sources are kept only when eligible.
    void setSavedReceipt(bool eligible, std::optional<std::vector<ScanLibraryThumbnailSource>> thumbnailSources);
    const std::optional<std::vector<ScanLibraryThumbnailSource>>& savedThumbnailSources() const
    {
        return m_savedThumbnailSources;
    }
    // One source per mapped file (id, path, no library asset), in the map's order.
    static std::vector<ScanLibraryThumbnailSource> thumbnailSources(const std::unordered_map<std::string, int64_t>& pathIds);
    void appendSavedReceiptExclusion(std::string text);

    // The run's state updates.
    void applyMergeCounts(int64_t processed, int64_t insertedImages, int64_t updatedImages, int64_t insertedVideos,
                          int64_t updatedVideos);
    void recordPostImportIdentities(uint64_t inserted, uint64_t updated, const std::vector<int64_t>& imageIds);
    void markCancelled();
    void enterPhase(LightroomImportPhaseKind phase, int64_t total);
    void applyKeywordProgress(int64_t processed, int64_t keywordsAssigned);
    void applyCollectionProgress(int64_t processed, int64_t collectionsAssigned);
    void reportProcessed(int64_t processed) { assign(m_processed, processed); }
    void finishSmartCollectionPass(SmartCollectionImportSummary summary);
    void finishPreviewLiftPass(PreviewLiftSummary summary);
    void finishSidecarPass(SidecarImportSummary summary);
    // Stops on an error; the records written before it are still handed on for thumbnails.
    void failRun(std::string message);
    // Settles the state after the last pass (`directories`: the parent folders of the mapped
    // files): `done`, the interruption notice of an earlier catalog import cleared, the folders'
    // sync times, the change notifications and, unless orchestrated, the thumbnail hand-off.
    QCoro::Task<void> finishCompletedRun(std::set<std::string> directories);

    void setPostImportServices(LightroomPostImportServices services) { m_services = std::move(services); }
    // Prepares the builder's scope and starts the hand-off task; returns at once.
    void startPostImportThumbnailHandoff();
    // The hand-off task: reads the imported records back by id, lets the user grant access to or
    // remove the records of folders no grant covers, and hands the rest to the thumbnail builder.
    QCoro::Task<void> runPostImportThumbnailHandoff(QUuid scope, std::vector<int64_t> imageIds,
                                                    bool identitiesComplete, std::optional<int64_t> runId);

signals:
    void changed();
    void catalogueDidChange();
    void lightroomImportDidComplete();

private:
    void applyPostImportRule();
    void endPostImportWork();
    QCoro::Task<void> appendEvent(std::optional<int64_t> runId, OperationLogEvent event);
    void failBuilder(const QUuid& scope, const std::string& message);
    bool scopeLive(const QUuid& scope) const;
    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    DeferredWriterStart m_deferredStart;
    std::function<void(LightroomImportRequest)> m_launchRun;

    bool m_savedReceiptEligible = false;
    std::vector<std::string> m_savedReceiptExclusions{};
    std::optional<std::vector<ScanLibraryThumbnailSource>> m_savedThumbnailSources{};
    LightroomImportPhase m_phase{};
    std::string m_catalogName{};
    int64_t m_total = 0;
    int64_t m_processed = 0;
    int64_t m_insertedImages = 0;
    int64_t m_updatedImages = 0;
    int64_t m_insertedVideos = 0;
    int64_t m_updatedVideos = 0;
    int64_t m_keywordsAssigned = 0;
    int64_t m_collectionsAssigned = 0;
    SmartCollectionImportSummary m_smartCollectionSummary{};
    PreviewLiftSummary m_previewLiftSummary{};
    SidecarImportSummary m_sidecarSummary{};
    uint64_t m_rolledBackRecords = 0;
    bool m_isOrchestrated = false;
    bool m_isPreparingPostImport = false;
    bool m_isPerformingPostImportWork = false;
    std::set<int64_t> m_postImportImageIds{};
    bool m_postImportIdentitiesComplete = true;
    std::optional<int64_t> m_operationLogRunId{};
    LightroomPostImportServices m_services{};
};

}  // namespace ovelmere

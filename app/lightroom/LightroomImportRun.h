#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudMaterializeEngine.h"

#include "app/lightroom/LightroomCatalogReader.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/lightroom/LightroomPreviewLift.h"

class QThreadPool;

namespace ovelmere {

class LightroomCatalogueWriter;
class OperationLogRecorder;
class ThumbnailLaneScheduler;
struct OperationLogEvent;

// One catalog import from opening to its close: the image and video merge passes in chunks of
// 2000 rows, then the keyword, colour-label and collection passes in verified slices of 2000 ids.
// Runs as a main-thread coroutine; every catalog read goes to `pool`, every write to the core,
// so the main thread only applies the state updates. Never throws: every outcome is published
// through the coordinator and the operation log.
class LightroomImportRun {
public:
    LightroomImportRun(LightroomImportCoordinator& coordinator, OperationLogRecorder& recorder,
                       LightroomCatalogueWriter& writer, QThreadPool& pool,
                       LightroomConsole console = writeLightroomConsoleLine);

    // Where a photo's thumbnail file lives; without it the preview lift is left out.
    void setThumbnailFileFor(ThumbnailFileFor thumbnailFileFor) { m_thumbnailFileFor = std::move(thumbnailFileFor); }

    // Previews whose bytes are elsewhere: the question whether to download them (count, bytes)
    // and one download with its time limit in seconds. Without them nothing is downloaded.
    struct PreviewDownloads {
        std::function<bool(int64_t count, uint64_t bytes)> ask{};
        std::function<QCoro::Task<CloudMaterializeOutcome>(std::filesystem::path file, double maxWaitSeconds)> download{};
    };
    void setPreviewDownloads(PreviewDownloads downloads) { m_previewDownloads = std::move(downloads); }
    // Asks for access to a folder with this message; resumes once the user has answered.
    using FolderAccessRequest = std::function<QCoro::Task<void>(std::filesystem::path folder, std::string message)>;
    void setFolderAccessRequest(FolderAccessRequest request) { m_folderAccessRequest = std::move(request); }
    // Admits the preview lift's file work onto the thumbnail build lane; the shared one unless
    // set. Must outlive the run.
    void setBuildLaneScheduler(ThumbnailLaneScheduler& scheduler) { m_buildLanes = &scheduler; }

    // Keeps `run` alive until the import has ended.
    static QCoro::Task<void> start(std::shared_ptr<LightroomImportRun> run, LightroomImportRequest request);

    // File path of every merged record → its catalogue id, as the later passes use it.
    const std::unordered_map<std::string, int64_t>& pathIds() const { return m_pathIds; }

private:
    QCoro::Task<void> runImport(LightroomImportRequest request);
    QCoro::Task<bool> mergePass(bool videos);
    QCoro::Task<void> keywordPass();
    QCoro::Task<void> collectionPass();
    QCoro::Task<void> smartCollectionPass();
    QCoro::Task<void> previewLiftPass(std::filesystem::path catalog, bool preventsCloudDownloads);
    // Lifts the jobs' previews inside the liftingPreviews phase, then offers the downloads.
    QCoro::Task<PreviewLiftSummary> liftPreviewJobs(std::filesystem::path folder,
                                                    std::shared_ptr<const std::vector<LightroomPreviewJob>> jobs,
                                                    bool preventsCloudDownloads);
    QCoro::Task<void> appendPreviewLiftEvents(PreviewLiftSummary summary);
    QCoro::Task<void> sidecarPass();
    QCoro::Task<void> failRun(LightroomImportError error, bool afterImagePass, bool reportRolledBack);
    QCoro::Task<void> stopRun();
    QCoro::Task<void> closeRun(bool collectsThumbnailSources);
    QCoro::Task<void> append(std::vector<OperationLogEvent> events);
    QCoro::Task<bool> writeKeywordSlices(std::vector<int64_t> ids, std::vector<std::string> path, bool isColor);
    LightroomImportCoordinator* coordinator() const { return m_coordinator.data(); }

    QPointer<LightroomImportCoordinator> m_coordinator;
    OperationLogRecorder& m_recorder;
    LightroomCatalogueWriter& m_writer;
    QThreadPool& m_pool;
    LightroomConsole m_console;
    ThumbnailFileFor m_thumbnailFileFor{};
    PreviewDownloads m_previewDownloads{};
    FolderAccessRequest m_folderAccessRequest{};
    ThumbnailLaneScheduler* m_buildLanes;
    std::shared_ptr<LightroomStopToken> m_stopToken{};

    std::optional<int64_t> m_runId{};
    std::unique_ptr<LightroomCatalogReader> m_reader{};
    int64_t m_countedTotal = 0;
    int64_t m_processed = 0;
    int64_t m_insertedImages = 0;
    int64_t m_updatedImages = 0;
    int64_t m_insertedVideos = 0;
    int64_t m_updatedVideos = 0;
    uint64_t m_mergeFailedRows = 0;
    size_t m_refusedReported = 0;  // the reader's refused rows already written to the log
    uint64_t m_imagePassFailedRows = 0;
    std::optional<std::string> m_mergeFirstFailure{};
    bool m_mergeIdentitiesComplete = true;
    bool m_assignmentsVerified = true;
    int64_t m_assignmentsSent = 0;
    bool m_runVerified = false;
    uint64_t m_rolledBackTotal = 0;
    std::unordered_map<std::string, int64_t> m_pathIds{};
};

}  // namespace ovelmere

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/thumbnails/ThumbnailBuildOutcome.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class ThumbnailCatalogue;
class ThumbnailLaneScheduler;
class ThumbnailOperationLog;
class ThumbnailTimingLog;

// The one thumbnail builder: admits builds one at a time (requests during a build become its
// follow-up), divides a run's records between the wide lane and the lane of three, builds them,
// and ends the run cleanly, stopped, paused or halted by a full disk, with the notice the user
// sees. The preference "thumbnailBuildInProgress" is true while a build is owed. Main thread.
class PhotosThumbnailBuilder : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kInProgressKey = "thumbnailBuildInProgress";
    static constexpr uint64_t kRoomPerThumbnail = 500'000;

    struct FailureNotice {
        enum class Kind { diskFull, writeStorm, recordLookup, writerWait, filesSetAside };
        Kind kind = Kind::diskFull;
        int64_t writeFailures = 0;
        int64_t built = 0;
        std::string message{};
        bool operator==(const FailureNotice&) const = default;
    };

    // The last result of the thumbnails step that the processing status panel shows.
    struct StatusResult {
        enum class Ending { none, finished, stopped, problem };
        Ending ending = Ending::none;
        int64_t endedSeconds = 0;  // since 1970, whole seconds
        int64_t total = 0;
        int64_t done = 0;
        int64_t skipped = 0;
        bool operator==(const StatusResult&) const = default;
    };

    struct Services {
        ThumbnailCatalogue& catalogue;
        platform::Preferences& preferences;
        ThumbnailOperationLog& operationLog;
        // Whether the date-stamp backfill has come to an id; any thread.
        std::function<bool(int64_t imageID)> stampCovers{};
        // Room on the volume of the cache folder for `bytes`; nothing when it cannot be measured.
        std::function<std::optional<bool>(uint64_t bytes)> hasRoom{};
        // Culling and the analysis passes after a clean build that asked for them; not built yet.
        std::function<void()> startCulling{};
        // The processing status store (kept with the operation log): the stored result's ending,
        // and the writer of a new one. Left empty, no result is kept.
        std::function<StatusResult::Ending()> storedStatusEnding{};
        std::function<void(const StatusResult&)> saveStatusResult{};
        ThumbnailLaneScheduler* scheduler = nullptr;
        ThumbnailTimingLog* timing = nullptr;
        int activeProcessors = 0;  // 0: the machine's
    };

    explicit PhotosThumbnailBuilder(Services services, QObject* parent = nullptr);
    ~PhotosThumbnailBuilder() override;

    // Asks for thumbnails of `records`; a whole-catalogue request with no records reads the
    // catalogue itself. During a build the request joins the follow-up.
    void start(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
               std::function<void()> completion = {}, double side = 200);
    // Photos an import has just inserted. The ids are trusted only when the import's written-row
    // count is given, equals their number and they are distinct; otherwise the build stops with
    // the record-lookup notice and stays owed.
    void startInsertedImages(std::vector<int64_t> ids, std::optional<uint32_t> rowsWritten);
    // Ends the running build after the photos in work; it stays owed.
    void stop();
    // The same, remembered as a pause of the pass.
    void pauseForPass();

    bool isBuilding() const { return m_isBuilding; }
    int64_t total() const { return m_total; }
    int64_t completed() const { return m_completed; }
    int64_t built() const { return m_built; }
    int64_t writeFailures() const { return m_writeFailures; }
    bool diskGateTripped() const { return m_diskGateTripped; }
    bool followUpRequested() const { return m_followUpRequested; }
    const std::optional<FailureNotice>& lastFailureNotice() const { return m_lastFailureNotice; }
    double buildFraction() const;
    double recordsFraction() const;

    // The notice texts.
    static std::string diskFullMessage(int64_t built);
    static std::string writeStormMessage(int64_t writeFailures, const std::string& suffix);
    static std::string filesSetAsideMessage(int64_t unreadable, int64_t onlineOnly, int64_t unreachable);

    // Resumes when the running build (and its follow-ups) have ended; at once when idle.
    QCoro::Task<void> waitUntilIdle();

signals:
    void stateChanged();
    void thumbnailCacheDidChange();
    void buildEnded();

private:
    struct Run;

    void beginRun(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
                  bool mayClearInProgressFlag, std::vector<std::function<void()>> completions, double side);
    QCoro::Task<void> readWholeCatalogueThenRun(bool culling, bool mayClearInProgressFlag,
                                                std::vector<std::function<void()>> completions, double side);
    QCoro::Task<void> runBody(std::shared_ptr<Run> run);
    QCoro::Task<void> recordRunInOperationLog(std::shared_ptr<Run> run, bool stopped);
    void stopForFullDisk();
    void finish(std::shared_ptr<Run> run);
    void publishFailureNotice(bool afterStop, const ThumbnailFailureLedger* files);
    void runFollowUps(bool cullingAfterwards, std::vector<std::function<void()>> completions,
                      bool mayClearInProgressFlag, double side);
    void clearFollowUp();
    void stopForUnreadableImportedRecords();
    QCoro::Task<void> prepareFollowUp(bool culling, bool mayClearInProgressFlag,
                                      std::vector<std::function<void()>> completions, double side);
    bool laneFinished(const std::shared_ptr<Run>& run, ThumbnailBuildOutcome outcome);

    template <typename T>
    void assign(T& field, T value);

    Services m_services;
    bool m_isBuilding = false;
    int64_t m_total = 0;
    int64_t m_completed = 0;
    int64_t m_built = 0;
    int64_t m_writeFailures = 0;
    int64_t m_recordsTotal = 0;
    bool m_diskGateTripped = false;
    bool m_pauseRequestedForPass = false;
    bool m_currentRunHadFileFailure = false;
    std::optional<FailureNotice> m_lastFailureNotice{};
    bool m_followUpRequested = false;
    std::map<int64_t, coreapi::ImageRecord> m_followUpRecords{};
    std::set<int64_t> m_followUpImageIDs{};
    bool m_currentRunMayClearInProgressFlag = false;
    bool m_followUpCoversWholeCatalogue = false;
    bool m_followUpCulling = false;
    std::vector<std::function<void()>> m_followUpCompletions{};
    std::shared_ptr<Run> m_run;
};

}  // namespace ovelmere

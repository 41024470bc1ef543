#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/thumbnails/ThumbnailBuildOutcome.h"
#include "app/thumbnails/ThumbnailCompletionObserver.h"
#include "app/thumbnails/ThumbnailFailureNotice.h"
#include "app/thumbnails/ThumbnailLaneProgress.h"
#include "app/thumbnails/ThumbnailPreparedScopes.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class OperationLogRecorder;
class ThumbnailCatalogue;
class ThumbnailFileFailureLedger;
class ThumbnailLaneScheduler;
class ThumbnailTimingLog;

// The one thumbnail builder: admits builds one at a time (requests during a build become its
// follow-up), prepares the records of a follow-up, divides a run's records between the wide
// lane and the lane of three, builds them, and ends the run cleanly, stopped, paused or halted
// by a full disk, with the notice the user sees. The preference "thumbnailBuildInProgress" is
// true while a build is owed. Main thread.
class PhotosThumbnailBuilder : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kInProgressKey = "thumbnailBuildInProgress";
    static constexpr uint64_t kRoomPerThumbnail = 500'000;

    using FailureNotice = ThumbnailFailureNotice;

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

    struct StatusSnapshot {
        std::optional<std::string> jobIdentity{};
        bool active = false;
    };

    struct Services {
        ThumbnailCatalogue& catalogue;
        platform::Preferences& preferences;
        OperationLogRecorder& operationLog;
        // Whether the date-stamp backfill has come to an id; any thread.
        std::function<bool(int64_t imageID)> stampCovers{};
        // Room on the volume of the cache folder for `bytes`; nothing when it cannot be measured.
        // Any thread.
        std::function<std::optional<bool>(uint64_t bytes)> hasRoom{};
        // Culling and the analysis passes of the whole catalogue, after a build that owes them.
        std::function<void()> startCulling{};
        // The processing status store: the stored result's ending, and the writer of a new one.
        // Left empty, no result is kept.
        std::function<StatusResult::Ending()> storedStatusEnding{};
        std::function<void(const StatusResult&)> saveStatusResult{};
        // Another writer holds the catalogue (an editor save, an import). Empty: never.
        std::function<bool()> writerBusy{};
        // The deferred writer admission: its owner once granted, nothing when refused. Empty:
        // granted at once.
        std::function<QCoro::Task<std::optional<QUuid>>()> acquireWriterAdmission{};
        std::function<void(QUuid owner)> releaseWriterAdmission{};
        // The saved scan's current ticket for a status job, when it waits for thumbnails.
        std::function<std::shared_ptr<ThumbnailCompletionTicket>(const std::string& jobID)> ticketFor{};
        ThumbnailLaneScheduler* scheduler = nullptr;
        ThumbnailTimingLog* timing = nullptr;
        int activeProcessors = 0;                   // 0: the machine's
        std::function<Clock::time_point()> now{};   // empty: the steady clock
        std::chrono::milliseconds writerPoll{100};  // how often a waiting preparation looks again
    };

    explicit PhotosThumbnailBuilder(Services services, QObject* parent = nullptr);
    ~PhotosThumbnailBuilder() override;

    // Asks for thumbnails of `records`; a whole-catalogue request reads the catalogue itself.
    // During a build the request joins the follow-up. While another writer holds the catalogue
    // nothing starts until the writer admission comes.
    void start(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
               std::function<void()> completion = {}, bool requiresVerifiedPass = false,
               std::optional<std::string> statusJobIdentity = std::nullopt, double side = 200);
    // Photos an import has just inserted. The ids are trusted only when the import's written-row
    // count is given, equals their number and they are distinct; otherwise the build stops with
    // the record-lookup notice and stays owed.
    void startInsertedImages(std::vector<int64_t> ids, std::optional<uint32_t> rowsWritten);
    // The "scanDidComplete" notice: true when it was taken care of here (a job's own completion,
    // or inserted ids), false when it carries neither.
    bool handleScanDidComplete(const QString& name, const QVariantMap& userInfo);

    // Prepared scopes, for an importer that lifts its own thumbnails: the build stays open
    // (its preparation waits) until every scope is finished or one passes its deadline.
    QUuid beginPreparedScope(int64_t total);
    bool isPreparedScopeLive(const QUuid& id);
    void notePreparedScopeProgress(const QUuid& id, int64_t completed);
    // Hands the scope's records to the follow-up; false when the scope was no longer live.
    bool finishPreparedScope(const QUuid& id, std::vector<coreapi::ImageRecord> records);
    bool hasExpiredPreparedScope() const;

    // Ends the running build after the photos in work; it stays owed.
    void stop();
    // The same, remembered as a pause of the pass.
    void pauseForPass();

    bool isBuilding() const { return m_isBuilding; }
    bool isPreparingRecords() const { return m_isPreparingRecords; }
    bool isResolvingRecords() const { return m_isResolvingRecords; }
    bool preparationWaitingForWriter() const { return m_preparationWaitingForWriter; }
    int64_t preparationCompleted() const { return m_preparationCompleted; }
    int64_t preparationTotal() const { return m_preparationTotal; }
    int64_t total() const { return m_total; }
    int64_t recordsTotal() const { return m_recordsTotal; }
    int64_t completed() const { return m_completed; }
    int64_t built() const { return m_built; }
    int64_t writeFailures() const { return m_writeFailures; }
    bool diskGateTripped() const { return m_diskGateTripped; }
    bool followUpRequested() const { return m_followUpRequested; }
    bool importedRecordResolutionFailed() const { return m_importedRecordResolutionFailed; }
    const std::optional<std::string>& statusJobIdentity() const { return m_statusJobIdentity; }
    StatusSnapshot statusSnapshot() const;
    const std::optional<FailureNotice>& lastFailureNotice() const { return m_lastFailureNotice; }
    double buildFraction() const;
    double recordsFraction() const;

    // Resumes when the running build (and its follow-ups) have ended; at once when idle.
    QCoro::Task<void> waitUntilIdle();

signals:
    void stateChanged();
    void thumbnailCacheDidChange();
    void buildEnded();

private:
    struct Run;
    struct Preparation;
    using Observers = std::vector<ThumbnailCompletionObserver>;

    Clock::time_point now() const;
    QCoro::Task<void> startAfterWriterAdmission(std::vector<coreapi::ImageRecord> records, bool culling,
                                                bool coversWholeCatalogue, std::optional<ThumbnailCompletionObserver> observer,
                                                bool requiresVerifiedPass, std::optional<std::string> statusJobIdentity,
                                                double side);
    void beginRun(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
                  bool mayClearInProgressFlag, Observers completions, double side);
    void beginPreparation(bool culling, Observers completions, bool mayClearInProgressFlag, double side);
    QCoro::Task<void> runPreparation(std::shared_ptr<Preparation> preparation);
    QCoro::Task<bool> collectFollowUp(std::shared_ptr<Preparation> preparation);
    QCoro::Task<bool> waitForWriter(std::shared_ptr<Preparation> preparation);
    bool preparationGoesOn(const std::shared_ptr<Preparation>& preparation) const;
    void stopPreparation(Observers completions);
    void endPreparationState();
    void stopPreparationForTimeOut();
    void stopForUnreadableImportedRecords();
    void clearFollowUp();
    void newStatusJob();

    QCoro::Task<void> runBody(std::shared_ptr<Run> run);
    void publishLaneProgress(const std::shared_ptr<Run>& run, ThumbnailLaneProgress::Counts counts, bool cacheChanged);
    void stopForFullDisk();
    void finish(std::shared_ptr<Run> run);
    void saveStatusResult(const Run& run, bool stopped, bool clean, bool returnsConfirmed);
    void publishFailureNotice(bool afterStop, const ThumbnailFileFailureLedger* files);
    void tellTickets(const Observers& observers, const std::string& message);
    void runFollowUps(bool cullingAfterwards, Observers completions, bool mayClearInProgressFlag, double side);

    template <typename T>
    void assign(T& field, T value);

    Services m_services;
    bool m_isBuilding = false;
    bool m_holdsWriterAdmission = false;  // a deferred start runs while it holds the admission
    std::optional<std::string> m_statusJobIdentity{};
    int64_t m_total = 0;
    int64_t m_completed = 0;
    int64_t m_built = 0;
    int64_t m_writeFailures = 0;
    int64_t m_recordsTotal = 0;
    bool m_isPreparingRecords = false;
    bool m_isResolvingRecords = false;
    bool m_preparationWaitingForWriter = false;
    int64_t m_preparationCompleted = 0;
    int64_t m_preparationTotal = 0;
    bool m_diskGateTripped = false;
    bool m_pauseRequestedForPass = false;
    bool m_currentRunHadFileFailure = false;
    bool m_importedRecordResolutionFailed = false;
    std::optional<FailureNotice> m_lastFailureNotice{};
    bool m_followUpRequested = false;
    std::map<int64_t, coreapi::ImageRecord> m_followUpRecords{};
    std::set<int64_t> m_followUpImageIDs{};
    bool m_currentRunMayClearInProgressFlag = false;
    bool m_followUpCoversWholeCatalogue = false;
    bool m_followUpCulling = false;
    Observers m_currentRunCleanCompletions{};
    Observers m_followUpCleanCompletions{};
    ThumbnailPreparedScopes m_preparedScopes;
    std::optional<Clock::time_point> m_lastCacheNotificationAt{};
    std::shared_ptr<Run> m_run;
    std::shared_ptr<Preparation> m_preparation;
};

}  // namespace ovelmere

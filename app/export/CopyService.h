#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudFileClass.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyFailureRecord.h"
#include "app/export/CopyPlanner.h"
#include "app/export/StagedWrite.h"

namespace ovelmere {

class AdmissionCancellationToken;
class OperationLogRecorder;

// The result of one Copy To or Copy and Import run.
struct CopyResult {
    enum class Termination { completed, cancelled };
    QUuid id = QUuid::createUuid();
    Termination termination = Termination::completed;
    int64_t copiedCount = 0;
    int64_t totalSlots = 0;
    std::vector<CopyFailureRecord> failures{};
    std::filesystem::path destination{};
    int64_t identicalAtDestinationSkipped = 0;
    std::vector<std::string> identicalAtDestinationFiles{};
    int64_t sourceOnlineOnlySkipped = 0;  // slots whose every source left was not whole on the disk
    std::vector<std::string> sourceOnlineOnlyFiles{};
    // The skipped sources by class: cloud placeholders, zero-byte files, status unreadable.
    int64_t sourceSkippedOnlineOnly = 0;
    int64_t sourceSkippedDamaged = 0;
    int64_t sourceSkippedUnchecked = 0;
    std::string summary{};
};

// What the views observe of the copy service; published after each group.
struct CopyServiceState {
    bool isCopying = false;
    bool isFinishing = false;
    bool isPreparing = false;
    int64_t totalFiles = 0;
    int64_t processedFiles = 0;
    std::optional<std::filesystem::path> currentDestination{};
    std::optional<std::string> lastError{};
    std::vector<std::string> errors{};
    int64_t totalSelected = 0;
    int64_t dedupedCount = 0;
    int64_t duplicatesSkipped = 0;
    int64_t copiedCount = 0;
    int64_t failedCount = 0;
    int64_t identicalAtDestinationSkipped = 0;
    int64_t sourceOnlineOnlySkipped = 0;
    bool operator==(const CopyServiceState&) const = default;
};

// The engine behind Copy To and Copy and Import: copies planned groups into a folder, filling each
// group's slots in order from its candidates, never over an existing file (every file goes
// through a staged write and is flushed before it gets its name), records an operation-log run
// of kind "copy" with one event per problem, and for Copy and Import hands the copies to the
// cataloguing step. Several groups are copied at once, each one attempt at a time: the editor
// saves are asked about each destination just before its attempt, and the outcomes are taken in
// group order and published after each group. One run is current: a new start cancels the running
// one and begins after it has ended; cancellation is observed between groups. Main thread; the
// file work runs on the blocking copy queue.
class CopyService : public QObject {
    Q_OBJECT
public:
    // What the service asks of the rest of the application; every member may be empty.
    struct Services {
        OperationLogRecorder* recorder = nullptr;  // none: runs are not recorded
        CopyCatalogueImporter* importer = nullptr; // none: Copy and Import only copies
        // Whether an editor save still owns this destination file; resumes on the main thread.
        std::function<QCoro::Task<bool>(const std::string& destinationPath)> editorSaveOwns{};
        // Copy and Import claims first and holds the claim until its copies are catalogued; none
        // refuses the start (the lease told the user).
        std::function<std::optional<CatalogueCurationLease::Claim>()> curationClaim{};
        // Waits until no editor save or other catalogue writer is active; false when that did not
        // happen in time (nothing is copied). Empty starts at once.
        std::function<QCoro::Task<bool>()> writerAdmission{};
    };

    struct Attempt {
        enum class Kind { copied, directoryFailed, destinationOccupied, copyFailed, onlineOnlyPlaceholder };
        Kind kind = Kind::copied;
        bool stagedWriteUsed = true;
        FailureReason reason = FailureReason::unknown;
        std::string message{};
    };

    explicit CopyService(Services services, QObject* parent = nullptr);
    ~CopyService() override;

    const CopyServiceState& state() const { return m_state; }
    const std::vector<CopyFailureRecord>& failedFiles() const { return m_failedFiles; }
    const std::optional<CopyResult>& lastResult() const { return m_lastResult; }
    bool isRunning() const { return m_current != nullptr; }

    // The application's editor-save reservations and curation claim, wired once both exist.
    void setEditorSaveCheck(std::function<QCoro::Task<bool>(const std::string& destinationPath)> check)
    {
        m_services.editorSaveOwns = std::move(check);
    }
    void setCurationClaim(std::function<std::optional<CatalogueCurationLease::Claim>()> claim)
    {
        m_services.curationClaim = std::move(claim);
    }
    void setWriterAdmission(std::function<QCoro::Task<bool>()> admission)
    {
        m_services.writerAdmission = std::move(admission);
    }

    // Set by callers that load a whole scope before they start a run; `start` clears it.
    void setPreparing(bool preparing);

    // Starts a run; returns once it is scheduled. Copy and Import catalogues the copies at the end.
    void start(std::vector<CopyGroup> groups, int64_t totalSelected, std::filesystem::path destination,
               int64_t identicalAtDestinationSkipped, std::vector<std::string> identicalAtDestinationFiles,
               bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords);
    // Cancels the current run; it finishes the group it is in.
    void cancel();

    // One attempt: passes over a source not whole on the disk without touching anything, creates
    // the folder, copies through a staged write (in `staging`'s folder when given). Blocks; any thread.
    static Attempt copyFileOperation(const std::filesystem::path& source, const std::filesystem::path& destination,
                                     StagedWrite::StagingFolders* staging = nullptr);
    // Copies planned groups without a run of the service (no operation log, no cataloguing): each
    // slot from its first candidate that copies; an occupied destination ends the slot. Blocks;
    // any thread. `progress` is called after each batch of slots and answers false to stop.
    struct Counts {
        int copied = 0;
        int failed = 0;
        int onlineOnlySkipped = 0;
    };
    static Counts copyGroupsNow(const std::vector<CopyGroup>& groups, const std::filesystem::path& destination,
                                const std::function<bool(int done, int total)>& progress = {});
    // "Copied 3 of 5 to “Trip” · 2 duplicates collapsed · 1 already there · 1 damaged skipped · 1 failed"
    static std::string summaryLine(int64_t copied, int64_t totalSelected, const std::filesystem::path& destination,
                                   int64_t duplicatesSkipped, int64_t identicalSkipped, int64_t failures,
                                   const CloudSkipCounts& skips = {});

signals:
    void stateChanged();
    void runFinished(const CopyResult& result);

private:
    struct Run;
    QCoro::Task<void> execute(std::shared_ptr<Run> run, std::shared_ptr<Run> previous);
    // Claims the run's groups in order and fills them, until none is left or the run is cancelled.
    QCoro::Task<void> copyLane(std::shared_ptr<Run> run, size_t lane);
    // Flushes and names the copies waiting for it, then resumes their lanes.
    static QCoro::Task<void> flushWaiting(std::shared_ptr<Run> run);
    QCoro::Task<void> startWhenAdmitted(std::vector<CopyGroup> groups, int64_t totalSelected,
                                        std::filesystem::path destination, int64_t identicalAtDestinationSkipped,
                                        std::vector<std::string> identicalAtDestinationFiles, bool copyAndImport,
                                        std::vector<coreapi::ImageRecord> sourceRecords);
    void startAdmitted(std::vector<CopyGroup> groups, int64_t totalSelected, std::filesystem::path destination,
                       int64_t identicalAtDestinationSkipped, std::vector<std::string> identicalAtDestinationFiles,
                       bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords);
    void publish(const CopyServiceState& state);

    Services m_services;
    CopyServiceState m_state{};
    std::vector<CopyFailureRecord> m_failedFiles{};
    std::optional<CopyResult> m_lastResult{};
    std::shared_ptr<Run> m_current{};
};

}  // namespace ovelmere

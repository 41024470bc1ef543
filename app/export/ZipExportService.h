#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QObject>
#include <QUuid>

#include "app/cloud/CloudFileClass.h"
#include "app/export/CopyFailureRecord.h"
#include "app/export/CopyPlanner.h"
#include "app/operationlog/records/OperationLogRecords.h"

class QWidget;

namespace ovelmere {

class OperationLogRecorder;

struct ZipResult {
    enum class Termination { completed, cancelled };
    QUuid id = QUuid::createUuid();
    Termination termination = Termination::completed;
    int64_t zippedCount = 0;
    int64_t totalSlots = 0;
    std::vector<CopyFailureRecord> failures{};
    int64_t sourceOnlineOnlySkipped = 0;  // slots whose every source left was not whole on the disk
    std::vector<std::string> sourceOnlineOnlyFiles{};
    std::filesystem::path destinationZipURL{};
    std::optional<std::string> finalizeError{};
    // The skipped sources by class: cloud placeholders, zero-byte files, status unreadable.
    int64_t sourceSkippedOnlineOnly = 0;
    int64_t sourceSkippedDamaged = 0;
    int64_t sourceSkippedUnchecked = 0;
    std::string summary{};
};

// What the build hands back to the run.
struct ZipOutcome {
    int64_t zippedCount = 0;
    std::vector<CopyFailureRecord> failedFiles{};
    std::vector<std::string> onlineOnlyFiles{};
    std::vector<std::string> errors{};
    std::optional<std::string> lastError{};
    std::optional<std::string> finalizeError{};
    bool wasCancelled = false;
    int64_t stagingUnavailableCount = 0;
};

// The counts of a build so far: sent every 16 slots and once more at the end.
struct ZipProgress {
    int64_t processed = 0;  // slots handled
    int64_t zipped = 0;     // entries written
    int64_t failed = 0;
    int64_t onlineOnlySkipped = 0;
    bool operator==(const ZipProgress&) const = default;
};

struct ZipServiceState {
    bool isZipping = false;
    int64_t totalFiles = 0;
    int64_t processedFiles = 0;
    int64_t zippedCount = 0;
    int64_t failedCount = 0;
    std::vector<CopyFailureRecord> failedFiles{};
    int64_t sourceOnlineOnlySkipped = 0;
    std::vector<std::string> sourceOnlineOnlyFiles{};
    std::optional<std::filesystem::path> currentDestination{};
    std::optional<std::string> lastError{};
    std::vector<std::string> errors{};  // failure and archive messages of the run, in order
    bool operator==(const ZipServiceState&) const = default;
};

// Copy to Zip: plans the entries with the copy planner (one entry per group, under a folder
// named after the archive), streams the files into a new archive on the blocking copy queue and
// installs it through a staged write, so that a half-written archive is never visible and a file
// at the chosen path is replaced only when the user agreed to in the save dialog. One run is
// current; a new start cancels the running one and begins after it. Records a run of kind "zip".
// Main thread.
class ZipExportService : public QObject {
    Q_OBJECT
public:
    explicit ZipExportService(OperationLogRecorder* recorder, QObject* parent = nullptr);
    ~ZipExportService() override;

    const ZipServiceState& state() const { return m_state; }
    const std::optional<ZipResult>& lastResult() const { return m_lastResult; }

    // The save dialog ("Copy to Zip", "Create Zip"); remembers whether a file was at the chosen
    // path when the user confirmed it (the dialog asked to replace it). None when cancelled.
    std::optional<std::filesystem::path> chooseArchiveURL(QWidget* parent, const QString& suggestedName);
    // What the save dialog would have remembered; for callers with their own dialog.
    void setPendingChoice(std::filesystem::path archive, bool existed);

    // Asks "Zip 1,001 photos?" for 1001 records or more; true to go on. Cancel is the default.
    static bool confirmLargeExport(QWidget* parent, const std::vector<coreapi::ImageRecord>& records);
    static QString confirmationMessage(int64_t count);
    static QString confirmationInformativeText(const std::vector<coreapi::ImageRecord>& records);

    // Confirms (with `parent`, for 1001 records or more), plans and starts a run.
    void start(std::vector<coreapi::ImageRecord> records, std::filesystem::path archive, bool organizeByDate,
               QWidget* parent = nullptr);
    void cancel();

    // The entries of the archive: one per group, named "<archive name>/<relative path>".
    static std::vector<CopyGroup> planEntries(std::vector<coreapi::ImageRecord> records, bool organizeByDate);
    // The build; blocks. Each slot's entry is read and written before the next slot is taken;
    // `progress` is called every 16 slots and once after the archive is installed or discarded.
    // `zippedCount` counts the entries of an installed archive: 0 when it was discarded.
    static ZipOutcome build(const std::vector<CopyGroup>& groups, const std::string& baseName,
                            const std::filesystem::path& archive, bool existedWhenChosen,
                            const std::function<bool()>& cancelled,
                            const std::function<void(const ZipProgress&)>& progress);
    // The same for a caller that follows the slot, entry and failure counts alone.
    template <typename Progress>
        requires std::is_invocable_v<const Progress&, int64_t, int64_t, int64_t>
    static ZipOutcome build(const std::vector<CopyGroup>& groups, const std::string& baseName,
                            const std::filesystem::path& archive, bool existedWhenChosen,
                            const std::function<bool()>& cancelled, const Progress& progress)
    {
        return build(groups, baseName, archive, existedWhenChosen, cancelled,
                     std::function<void(const ZipProgress&)>([&progress](const ZipProgress& counts) {
                         progress(counts.processed, counts.zipped, counts.failed);
                     }));
    }
    static bool isStoredExtension(const std::filesystem::path& file);
    // A run's operation-log events (one per problem) and its summary line.
    static std::vector<OperationLogEvent> logEvents(const ZipOutcome& outcome, const std::filesystem::path& archive,
                                                    const std::vector<CloudFileClass>& skipped = {});
    static std::string summaryLine(const ZipOutcome& outcome, int64_t totalSlots, const std::filesystem::path& archive,
                                   const CloudSkipCounts& skips = {});

signals:
    void stateChanged();
    void runFinished(const ZipResult& result);

private:
    struct Run;
    QCoro::Task<void> execute(std::shared_ptr<Run> run, std::shared_ptr<Run> previous);
    void publish(const ZipServiceState& state);

    OperationLogRecorder* m_recorder = nullptr;
    ZipServiceState m_state{};
    std::optional<ZipResult> m_lastResult{};
    std::shared_ptr<Run> m_current{};
    std::mutex m_pendingMutex;
    std::optional<std::pair<std::filesystem::path, bool>> m_pendingChoice{};
};

}  // namespace ovelmere

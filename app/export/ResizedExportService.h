#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/export/CopyFailureRecord.h"
#include "app/export/CopyPlanner.h"
#include "app/export/ResizedExportSpec.h"
#include "app/export/ResizedSlotEngine.h"

namespace ovelmere {

class OperationLogRecorder;

struct ResizedExportResult {
    enum class Termination { completed, cancelled };
    QUuid id = QUuid::createUuid();
    Termination termination = Termination::completed;
    int64_t exportedCount = 0;
    int64_t totalSlots = 0;
    std::vector<CopyFailureRecord> failures{};
    int64_t sourceOnlineOnlySkipped = 0;  // slots with no source whole on the disk
    std::vector<std::string> sourceOnlineOnlyFiles{};
    std::filesystem::path destinationRoot{};
    // The skipped sources by class: cloud placeholders, zero-byte files, status unreadable.
    int64_t sourceSkippedOnlineOnly = 0;
    int64_t sourceSkippedDamaged = 0;
    int64_t sourceSkippedUnchecked = 0;
    std::string summary{};
};

struct ResizedServiceState {
    bool isExporting = false;
    int64_t totalFiles = 0;
    int64_t processedFiles = 0;
    int64_t exportedCount = 0;
    int64_t failedCount = 0;
    int64_t sourceOnlineOnlySkipped = 0;
    std::optional<std::filesystem::path> currentDestinationRoot{};
    std::optional<std::string> lastError{};
    std::vector<std::string> errors{};  // every slot failure's message, in completion order
    bool operator==(const ResizedServiceState&) const = default;
};

// Copy Resized: plans one slot per group of identical photos ("<stem>_<suffix>.<ext>", under
// date folders when "copyOrganizeByDate" is on, numbered past names already taken), renders the
// slots through the slot engine off the main thread, publishes progress, and records a run of
// kind "resized_export". Originals are never touched and the copies do not join the catalogue.
// One run is current; a new export cancels the running one and begins after it. Main thread.
class ResizedExportService : public QObject {
    Q_OBJECT
public:
    ResizedExportService(OperationLogRecorder* recorder, QObject* parent = nullptr);
    ~ResizedExportService() override;

    const ResizedServiceState& state() const { return m_state; }
    const std::optional<ResizedExportResult>& lastResult() const { return m_lastResult; }
    // The running or last run's failed slots and the sources of its skipped slots, set when its
    // slots are done.
    const std::vector<CopyFailureRecord>& failedFiles() const { return m_failedFiles; }
    const std::vector<std::string>& sourceOnlineOnlyFiles() const { return m_sourceOnlineOnlyFiles; }

    // Plans (reading the destination on the metadata queue) and schedules a run.
    QCoro::Task<void> exportRecords(std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                                    std::filesystem::path destination, bool organizeByDate);
    void cancel();

    // The plan: derivative names, then the planner's numbering past names taken. Blocks.
    static std::vector<CopyGroup> plan(std::vector<coreapi::ImageRecord> records, const ResizedExportSpec& spec,
                                       const std::filesystem::path& destination, bool organizeByDate);
    // "Could not be exported as a resized copy — the file could not be read."
    static std::string resizedFailureLine(const CopyFailureRecord& record);
    // "Exported 3 of 4 resized copies (1000 px) to “Out”", or "… full-size DNG copies …".
    static std::string resizedSummaryLine(const ResizedExportSpec& spec, int64_t exported, int64_t total,
                                          const std::string& destinationName);

signals:
    void stateChanged();
    void runFinished(const ResizedExportResult& result);

private:
    struct Run;
    QCoro::Task<void> execute(std::shared_ptr<Run> run, std::shared_ptr<Run> previous);
    void publish(const ResizedServiceState& state);

    OperationLogRecorder* m_recorder = nullptr;
    ResizedServiceState m_state{};
    std::optional<ResizedExportResult> m_lastResult{};
    std::vector<CopyFailureRecord> m_failedFiles{};
    std::vector<std::string> m_sourceOnlineOnlyFiles{};
    std::shared_ptr<Run> m_current{};
};

}  // namespace ovelmere

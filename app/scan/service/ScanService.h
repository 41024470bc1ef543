#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "app/metadata/ImageMetadataReader.h"
#include "app/scan/pass/ChosenFileRead.h"
#include "app/scan/reading/OperationLogEvents.h"
#include "app/scan/reading/ScanFolderNotes.h"
#include "app/scan/reading/ScanRecords.h"
#include "app/scan/reading/StillFileExtraction.h"
#include "app/scan/reading/UnreadableFileMemory.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

// What one folder scan did.
struct FolderScanReport {
    int64_t listed = 0;             // supported files found below the folder
    int64_t alreadyCatalogued = 0;  // left alone: the catalogue holds them
    int64_t rememberedUnreadable = 0;  // left alone: known unreadable and unchanged
    int64_t read = 0;               // files read this pass
    int64_t inserted = 0;           // new catalogue rows
    std::vector<int64_t> insertedIds{};
    std::vector<std::string> unreadable{};   // reported to the user and remembered
    std::map<std::string, std::string> unreadableReasons{};  // why, by path, where the read said
    std::vector<std::string> placeholders{};
    std::vector<ImportMetadataFailure> failures{};
    std::vector<OperationLogEvent> videoWarnings{};  // at most 500, then one overflow row
    ImportLookupIssueCollector::Snapshot lookupIssues{};
    bool paused = false;
    std::optional<std::string> error{};  // the pass stopped: why
};

// Sorts a batch's outcomes, in order, into the lists of a batch result. On the main thread:
// resumes after the event loop every 250 outcomes while more remain.
QCoro::Task<RawBatchResult> splitRawOutcomes(std::vector<ScanRawTaskOutcome> outcomes);

// The scan service: lists folders, reads each file (still or video) into its catalogue
// record through the metadata workers and the video reader, stores the records through
// the core, and keeps the progress the interface shows. Lives on the main thread; its
// blocking work runs on the lanes it is given.
class ScanService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(qint64 totalFiles READ totalFiles NOTIFY totalFilesChanged)
    Q_PROPERTY(qint64 processedFiles READ processedFiles NOTIFY processedFilesChanged)
    Q_PROPERTY(bool isPauseRequested READ isPauseRequested NOTIFY isPauseRequestedChanged)

public:
    using Clock = std::chrono::steady_clock;

    ScanService(ImageMetadataReader& reader, platform::Preferences& preferences, QThreadPool& metadataLane,
                QThreadPool& wholeMachineLane, QObject* parent = nullptr);

    bool isScanning() const { return m_isScanning; }
    int64_t totalFiles() const { return m_totalFiles; }
    int64_t processedFiles() const { return m_processedFiles; }
    uint64_t lastCompletedCount() const { return m_lastCompletedCount; }
    const std::optional<std::string>& lastError() const { return m_lastError; }
    std::optional<double> estimatedSecondsRemaining() const { return m_estimatedSecondsRemaining; }
    bool isPauseRequested() const { return m_isPauseRequested; }

    void setIsScanning(bool value);
    void setTotalFiles(int64_t value);
    void setProcessedFiles(int64_t value);
    void setLastCompletedCount(uint64_t value);
    void setLastError(std::optional<std::string> value);
    void setEstimatedSecondsRemaining(std::optional<double> value);
    void setIsPauseRequested(bool value);

    // Asks the running pass to pause; nothing when no pass runs.
    void requestPause();
    // Starts the clock and counters of a pass of `total` files.
    void beginPass(int64_t total, Clock::time_point now = Clock::now());
    // One file of the pass done; publishes every 25 files or 0.2 s.
    void noteFileCompleted(Clock::time_point now = Clock::now());
    void publishProgress(Clock::time_point now);
    std::optional<double> estimateSecondsRemaining(Clock::time_point now) const;

    // Reads a batch with at most `maxConcurrent` reads in flight (at least 1) and sorts the
    // outcomes into entries, placeholders, unreadable files, failures and video notes.
    QCoro::Task<RawBatchResult> extractRawBatch(std::vector<std::string> files, int64_t maxConcurrent,
                                                bool onWholeMachineLane, bool countsProgress, bool honoursPause);

    // Scans a folder: lists it, leaves out what the catalogue holds and what is known
    // unreadable and unchanged, reads the rest (16 reads in flight, hand-overs to the main
    // thread in groups), stores the records in batches of 1000 in listing order while the
    // next batch is read, and remembers the files that could not be read. A pause or a
    // stopping failure starts no further read; what was read is stored. Emits
    // scanDidComplete at the end.
    QCoro::Task<FolderScanReport> scanFolder(std::string folder);

    // Reads one file of a File Import through its chosen item (see ChosenFileRead.h).
    QCoro::Task<PathImportReadResult> readImportInput(PathImportInput input, std::shared_ptr<PathImportReaderGate> gate,
                                                      std::function<bool()> isCancelled = {});

    // Video warnings for the pending videos the catalogue does not hold yet.
    QCoro::Task<std::vector<OperationLogEvent>> newVideoSubstitutionWarnings(std::vector<PendingVideoWarning> pending);

    // Ends a File Import pass: publishes the final counts, clears the busy state, sets the
    // last error (the given one, else the storage sentence when the catalogue could not
    // confirm everything), writes the completion line and posts scanCompletionPosted.
    void finishPass(int64_t processed, uint64_t catalogueTotal, std::optional<std::string> error,
                    const FileImportStorageIssues& storageIssues, uint32_t inserted,
                    const std::optional<FileImportAttempt>& attempt, const std::vector<int64_t>& insertedImageIDs);
    // Posts the end of a pass that is not a folder scan.
    void postScanCompletion(const QVariantMap& userInfo) { emit scanCompletionPosted(userInfo); }

    ImageMetadataReader& reader() { return m_reader; }
    platform::Preferences& preferences() { return m_preferences; }
    QThreadPool& metadataLane() { return m_metadataLane; }
    int64_t passFilesCompleted() const { return m_passFilesCompleted; }
    Clock::time_point passStartedAt() const { return m_passStartedAt; }
    ScannedEmptyFolderNotes& emptyFolderNotes() { return m_emptyFolderNotes; }
    UnreadableFileMemory::FailureSnapshotNotes& failureSnapshotNotes() { return m_failureSnapshotNotes; }
    MetadataSwitch& metadataSwitch() { return m_metadataSwitch; }
    std::optional<double> savedThroughputFilesPerSecond() const;

signals:
    void isScanningChanged();
    void totalFilesChanged();
    void processedFilesChanged();
    void lastCompletedCountChanged();
    void lastErrorChanged();
    void estimatedSecondsRemainingChanged();
    void isPauseRequestedChanged();
    // A folder scan finished; its new rows are in the report.
    void scanDidComplete(const ovelmere::FolderScanReport& report);
    // The "scanDidComplete" notice of a File Import pass or a file-list ingest, with its user
    // info (rows written, inserted ids, and the origin or the saved job's identifiers).
    void scanCompletionPosted(const QVariantMap& userInfo);

private:
    // What storing one batch of a folder scan gave.
    struct StoredScanBatch {
        int64_t inserted = 0;
        std::vector<int64_t> ids{};
        std::vector<OperationLogEvent> warnings{};
        std::optional<std::string> error{};  // nothing of the batch was stored
    };

    QCoro::Task<FolderScanReport> runFolderScan(std::string folder);
    // Asks which of the batch's videos with substitutions are new, then stores the records
    // in one call, in the order given.
    QCoro::Task<StoredScanBatch> storeScanBatch(std::vector<ImageMetadata> entries, std::vector<VideoNote> videoNotes);

    ImageMetadataReader& m_reader;
    platform::Preferences& m_preferences;
    QThreadPool& m_metadataLane;
    QThreadPool& m_wholeMachineLane;

    bool m_isScanning = false;
    int64_t m_totalFiles = 0;
    int64_t m_processedFiles = 0;
    uint64_t m_lastCompletedCount = 0;
    std::optional<std::string> m_lastError{};
    std::optional<double> m_estimatedSecondsRemaining{};
    bool m_isPauseRequested = false;
    int64_t m_progressSinceLastPublish = 0;
    std::optional<Clock::time_point> m_progressLastPublishedAt{};  // none: the distant past; a pass sets it at its start
    Clock::time_point m_passStartedAt{};
    int64_t m_passFilesCompleted = 0;

    ScannedEmptyFolderNotes m_emptyFolderNotes;
    UnreadableFileMemory::FailureSnapshotNotes m_failureSnapshotNotes;
    MetadataSwitch m_metadataSwitch;
};

}  // namespace ovelmere

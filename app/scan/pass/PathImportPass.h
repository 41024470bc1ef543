#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scan/pass/FileImportCatalogue.h"
#include "app/scan/pass/FolderSyncFirstComparisons.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/picks/FileImportScopedPick.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// Tells a pass's readers to stop; once closed it stays closed. Any thread.
class PathImportReaderGate {
public:
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    bool isClosed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    bool m_closed = false;
};

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string repairedUtf8(const std::string& bytes);

// One file handed to the File Import reader.
struct PathImportInput {
    std::string path{};                     // bytes
    std::optional<std::string> basePath{};  // the chosen folder the path was listed against
    int64_t root = 0;                       // index of its chosen item
    std::shared_ptr<FileImportScopedPick> scope{};
};

// What a pass needs from the rest of the application. Empty members take the defaults
// named; `catalogue` calls the open catalogue.
struct FileImportPassServices {
    FileImportCatalogue catalogue = FileImportCatalogue::core();
    const CatalogueBindingRegistry* bindings = nullptr;                // none: no baseline, never invalidating
    std::function<bool(const FileImportAttempt&)> isCurrentAttempt{};  // none: the attempt stays current
    std::function<bool()> isCancelled{};                               // none: never cancelled
    FileImportProbe probe{};                                           // none: FileImportProbes::run
    FolderSyncFirstComparisons* folderSync = nullptr;                  // none: nothing can be recorded
    std::function<void()> operationLogDidChange{};                     // posted after log rows were written
};

// A path whose opening failed, and the chosen item it belongs to.
struct PathImportFailedOpen {
    int64_t owner = 0;
    bool setAside = false;
    bool operator==(const PathImportFailedOpen&) const = default;
};

// The video warnings of one stored batch, waiting for the catalogue to say which of the
// batch's inserted rows are the videos.
struct PendingVideoWarningGroup {
    std::vector<int64_t> ids{};
    std::vector<VideoWarningEntry> videos{};
};

// The working state of one File Import run over chosen items. Main thread; only the reader
// gate and the issue collector are touched by readers, under their own locks.
class PathImportPass {
public:
    PathImportPass(const std::vector<std::string>& urls, const std::vector<std::shared_ptr<FileImportScopedPick>>& scopedPicks,
                  std::optional<FileImportAttempt> job, FileImportPassServices services = {});

    const std::optional<FileImportAttempt> job;
    const std::optional<ScanCatalogueBindingValue> binding;
    std::vector<FileImportRootResult> roots{};
    std::map<std::string, PathImportPathOutcome> known{};
    int64_t discovered = 0;
    int64_t processed = 0;
    int64_t extracted = 0;
    int64_t present = 0;
    int64_t skipped = 0;
    uint32_t inserted = 0;
    std::vector<int64_t> ids{};
    std::optional<uint64_t> savedAddedCount{};
    bool needsThumbnailCheck = false;
    FileImportStorageIssues storageIssues{};
    bool lostConnection = false;
    const std::shared_ptr<PathImportReaderGate> readerGate = std::make_shared<PathImportReaderGate>();
    std::set<std::string> verificationFailedPicks{};
    std::set<FileImportProbeRoot> stalledVolumes{};
    std::map<std::string, std::vector<int64_t>> pendingReceipt{};
    std::vector<VideoWarningEntry> pendingReceiptWarnings{};
    bool jobReceiptRefused = false;
    bool attemptLost = false;
    std::vector<std::string> online{};
    std::vector<OperationLogEvent> setAsideDirectories{};
    std::vector<std::string> setAsideDirectoryPaths{};
    std::set<std::string> setAsideDirectoryPathsSeen{};
    std::vector<std::string> unreadable{};
    std::map<std::string, std::string> unreadableReasons{};  // why, by path, where the read said
    std::vector<ImportMetadataFailure> failures{};
    std::vector<FileImportVerificationFailure> verificationFailures{};
    bool readerStopped = false;
    VideoSubstitutionWarningCap warnings{};
    const std::shared_ptr<ImportLookupIssueCollector> issues;
    std::vector<PendingVideoWarningGroup> pendingVideoWarnings{};
    std::map<int64_t, std::set<std::string>> firstListings{};
    std::set<std::string> syncDirectories{};
    std::set<std::string> markedFirstListings{};
    std::map<int64_t, std::map<std::string, ScannedEmptyFolder>> emptyFoldersByRoot{};
    std::map<std::string, PathImportFailedOpen> failedOpens{};
    std::map<std::string, std::vector<int64_t>> failedOpenOtherOwners{};
    std::map<int64_t, int64_t> failedOpenHolders{};
    std::set<int64_t> drivesGone{};

    FileImportPassServices& services() { return m_services; }
    // Whether a chosen item can be opened now, through the installed probe; a pass that is
    // cancelled asks no more. Main thread.
    QCoro::Task<FileImportProbeAnswer> probePick(FileImportPick pick, std::shared_ptr<FileImportScopedPick> scope);

    // False when the job attempt is no longer current (attempt lost, cancelled, superseded,
    // or the catalogue binding moved); a false answer has closed the reader gate. A pass
    // without a job is always current.
    bool attemptIsCurrent();
    // True when the connection was lost before or the binding no longer matches the
    // registry (then `lostConnection` is set); a true answer has closed the reader gate.
    bool checkCatalogueConnection();
    // The registry still accepts this pass's binding (the test before every chunk).
    bool bindingStillMatches() const;
    // The chosen root's path as text, invalid UTF-8 repaired.
    std::string rootPathText(int64_t index) const;
    // Marks the chosen items of `folders` as owing their Folder Sync record (completed,
    // empty and deliberately skipped ones become unfinished) and logs one error line.
    void markFolderSyncRecordsOwed(const std::string& text, const std::map<std::string, std::vector<int64_t>>& folders);

    // Counts one found path's outcome into each listed root, in order.
    void noteOutcome(PathImportPathOutcome outcome, const std::string& path, const std::vector<int64_t>& rootIndexes);
    // Settles a root as deliberately skipped (one skip); a saved job's pass also remembers the
    // root's path as skipped, counting it once.
    void markRootDeliberatelySkipped(int64_t index);
    // At the end of the pass: a completed root stays completed only while the attempt holds
    // and everything found was verified or skipped (all skipped: deliberately skipped).
    void settleRootDispositions();

    // A photo that failed to open, with the roots that hold it, first the one it was read for.
    void recordFailedOpen(const std::string& path, const std::vector<int64_t>& owners, bool setAside);
    void addFailedOpenOwner(int64_t root, const std::string& path);
    // Releases the failed opens whose every owner is on a gone drive: their outcome becomes
    // unfinished and they leave the unreadable list. The released paths and counts per root.
    std::pair<std::set<std::string>, std::map<int64_t, int64_t>> releaseFailedOpensOfGoneDrives();
    // Marks a root unavailable because its drive is gone, keeps the item for another try and
    // records one chosen-item lookup issue; logs when photos were left or not opened.
    void recordDriveGone(int64_t root, const std::optional<std::string>& itemPath, int64_t leftForNextTry,
                         int64_t notOpened);


private:
    FileImportPassServices m_services;
};

}  // namespace ovelmere

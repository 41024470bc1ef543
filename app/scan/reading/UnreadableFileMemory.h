#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ovelmere::UnreadableFileMemory {

// Files whose read failed in an import pass, remembered in the catalogue by path, size and
// modification second so that later passes leave them alone while they stay the same. Only a
// file that was the same before and after the failed read, and still is when the failure is
// recorded, is remembered; and only a local file or one that is 0 bytes with nothing stored in
// the cloud.

// A file as seen just before a read. The volume and inode are absent where the read did not
// take them (a video's preflight); then only size and second are compared.
struct PreReadIdentity {
    std::optional<int64_t> volume{};
    std::optional<uint64_t> fileID{};
    uint64_t size = 0;
    int64_t modifiedEpoch = 0;
    bool operator==(const PreReadIdentity&) const = default;
};

// The identity kept for a path whose read failed while the file stayed the same.
struct FailureSnapshot {
    int64_t volume = 0;
    uint64_t fileID = 0;
    uint64_t size = 0;
    int64_t modifiedEpoch = 0;
    bool operator==(const FailureSnapshot&) const = default;
};

// What the catalogue stores of a remembered file.
struct FileFacts {
    uint64_t size = 0;
    int64_t modifiedEpoch = 0;  // whole seconds since 1970, the fraction cut toward zero
    bool operator==(const FileFacts&) const = default;
};

struct PendingRecord {
    std::string path{};
    FileFacts facts{};
    std::string reason{};  // "unreadable" or "damaged_zero_byte"
    bool operator==(const PendingRecord&) const = default;
};

// Keyed by the path's bytes.
using Snapshots = std::map<std::string, FailureSnapshot>;

// lstat(2) of the path; none when it fails.
std::optional<FailureSnapshot> preReadIdentity(const std::string& path);
std::optional<FileFacts> fileFacts(const std::string& path);
// The paths whose facts could be read, in input order.
std::vector<std::pair<std::string, FileFacts>> fileFacts(const std::vector<std::string>& paths);

// The failed reads of one pass of a scan service, written by its reader threads. A path stays
// eligible only while every failure of it in the pass saw a file that did not change while it
// was read; the latest such file is the one kept.
class FailureSnapshotNotes {
public:
    // After a failed read: the file now is compared with `before` (blocks on one stat).
    void noteFailure(const std::string& path, const std::optional<PreReadIdentity>& before);
    // One failure's outcome: none refuses the path for the rest of the pass (a refused path is
    // left alone); a snapshot replaces the one kept.
    void note(const std::string& path, const std::optional<FailureSnapshot>& snapshot);
    // When a pass starts.
    void reset();
    // When a pass ends: the snapshots, with both tables emptied in the same step.
    Snapshots takeSnapshots();
    bool wasRefused(const std::string& path) const;

private:
    mutable std::mutex m_lock;
    Snapshots m_snapshots;
    std::set<std::string> m_refused;
};

// The records to store for the failed paths (each once, in order): blocking, off the main thread.
std::vector<PendingRecord> pendingRecords(const std::vector<std::string>& paths, const Snapshots& snapshots);
// Stores them (the file checks on the blocking metadata pool) and answers how many the
// catalogue took. Main thread.
QCoro::Task<uint32_t> recordFailures(std::vector<std::string> paths, Snapshots snapshots);
// The remembered files below `folder` that still have their remembered size and second. Main thread.
QCoro::Task<std::set<std::string>> rememberedUnreadablePaths(std::string folder);

}  // namespace ovelmere::UnreadableFileMemory

/*
 * Keeps track of files whose read failed, so that a later pass can leave them alone while they
 * stay the same. During a pass, failures are noted in two tables behind one mutex: snapshots of
 * files that did not change, and paths refused for good. At the end of the pass the snapshots are
 * taken out and passed to recordFailures, which checks the files once more on the blocking queue
 * before storing them. Later, rememberedUnreadablePaths compares the stored files below a folder
 * with their present size and second.
 */
#include "app/scan/reading/UnreadableFileMemory.h"

#include <sys/stat.h>

#include "app/cloud/CloudFileClass.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::UnreadableFileMemory {
namespace {

std::optional<FailureSnapshot> snapshotOf(const struct stat& status)
{
    // A negative size would wrap to a huge number in the unsigned field, so it counts as no
    // identity.
    if (status.st_size < 0)
        return std::nullopt;
    // The second is taken as the system gives it, rounded down before 1970, unlike in fileFacts.
    // The two values can differ by one for the same file and must not be compared with each other.
    return FailureSnapshot{.volume = int64_t(status.st_dev),
                           .fileID = uint64_t(status.st_ino),
                           .size = uint64_t(status.st_size),
                           .modifiedEpoch = int64_t(status.st_mtim.tv_sec)};
}

// The file now is the file seen before the read: every field the read took is the same.
bool sameFile(const PreReadIdentity& before, const FailureSnapshot& now)
{
    return before.size == now.size && before.modifiedEpoch == now.modifiedEpoch &&
           (!before.volume || *before.volume == now.volume) && (!before.fileID || *before.fileID == now.fileID);
}

}  // namespace

// Of the entry itself: reads never follow a link, so a link is the entry that failed.
std::optional<FailureSnapshot> preReadIdentity(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return snapshotOf(status);
}

std::optional<FileFacts> fileFacts(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || status.st_size < 0)
        return std::nullopt;
    int64_t seconds = int64_t(status.st_mtim.tv_sec);
    // A time of -1.5 s arrives as -2 s plus 500000000 ns and becomes -1; 1.5 s arrives as 1 s and
    // stays 1.
    if (seconds < 0 && status.st_mtim.tv_nsec > 0)
        ++seconds;  // toward zero, not down
    return FileFacts{.size = uint64_t(status.st_size), .modifiedEpoch = seconds};
}

std::vector<std::pair<std::string, FileFacts>> fileFacts(const std::vector<std::string>& paths)
{
    std::vector<std::pair<std::string, FileFacts>> facts;
    for (const std::string& path : paths)
        if (const std::optional<FileFacts> read = fileFacts(path))
            facts.emplace_back(path, *read);
    return facts;
}

// The file is examined before note takes the lock, so a slow disk does not hold up other threads.
// A missing earlier identity, a vanished file or any difference refuses the path.
void FailureSnapshotNotes::noteFailure(const std::string& path, const std::optional<PreReadIdentity>& before)
{
    const std::optional<FailureSnapshot> now = preReadIdentity(path);
    note(path, before && now && sameFile(*before, *now) ? now : std::nullopt);
}

void FailureSnapshotNotes::note(const std::string& path, const std::optional<FailureSnapshot>& snapshot)
{
    const std::lock_guard lock(m_lock);
    if (m_refused.contains(path))
        return;
    // Two failures that saw different files cannot tell which one is there now.
    const auto kept = m_snapshots.find(path);
    // A second failure must have seen exactly the snapshot already kept. If one saw 10 bytes and
    // the next 12, the path is dropped and refused, and a third failure changes nothing because of
    // the early return above.
    if (!snapshot || (kept != m_snapshots.end() && kept->second != *snapshot)) {
        m_refused.insert(path);
        m_snapshots.erase(path);
        return;
    }
    m_snapshots[path] = *snapshot;
}

void FailureSnapshotNotes::reset()
{
    const std::lock_guard lock(m_lock);
    m_snapshots.clear();
    m_refused.clear();
}

Snapshots FailureSnapshotNotes::takeSnapshots()
{
    const std::lock_guard lock(m_lock);
    Snapshots taken;
    // Swapping under the lock means that a failure noted at the same moment lands wholly in this
    // result or wholly in the emptied tables. Refusals end here too, so wasRefused has to be asked
    // before.
    taken.swap(m_snapshots);
    m_refused.clear();
    return taken;
}

bool FailureSnapshotNotes::wasRefused(const std::string& path) const
{
    const std::lock_guard lock(m_lock);
    return m_refused.contains(path);
}

std::vector<PendingRecord> pendingRecords(const std::vector<std::string>& paths, const Snapshots& snapshots)
{
    std::vector<PendingRecord> records;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        if (!seen.insert(path).second)
            continue;
        const auto snapshot = snapshots.find(path);
        // No snapshot means the path was refused or never noted, so nothing shows that the file
        // held still during its read.
        if (snapshot == snapshots.end())
            continue;
        std::string reason;
        struct stat entry{};
        // A link is not classified, but treated as local and recorded as unreadable, since it is
        // the link itself that failed.
        const bool link = ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
        switch (link ? CloudFileClass::local : classifyCloudFile(path)) {
        case CloudFileClass::local:
            reason = "unreadable";
            break;
        case CloudFileClass::damagedOrNeverUploaded:
            reason = "damaged_zero_byte";
            break;
        case CloudFileClass::placeholder:
            // A sparse file on a local disk was read as what it is, and stays unreadable.
            if (unallocatedLocalFileSize(path)) {
                reason = "unreadable";
                break;
            }
            continue;
        case CloudFileClass::unknownAllocation:
        case CloudFileClass::absent:
            // Inside the switch, `continue` goes on to the next path, so these classes are not
            // recorded and a later pass may try them again.
            continue;
        }
        // The facts are read before the identity check below, and that order matters: a change
        // between the two calls shows up in the check, whereas in the reverse order facts of a
        // newer file could be stored.
        const std::optional<FileFacts> facts = fileFacts(path);
        if (!facts)
            continue;
        // Still the file that failed: one edited since is read again by the next pass.
        if (preReadIdentity(path) != snapshot->second)
            continue;
        records.push_back({.path = path, .facts = *facts, .reason = std::move(reason)});
    }
    return records;
}

// Paths and snapshots are taken by value and moved into the queued work, so the caller's objects
// need not outlive the suspension.
QCoro::Task<uint32_t> recordFailures(std::vector<std::string> paths, Snapshots snapshots)
{
    if (paths.empty() || snapshots.empty())
        co_return 0u;
    auto checking = runOnBlockingMetadataQueue(
        [paths = std::move(paths), snapshots = std::move(snapshots)] { return pendingRecords(paths, snapshots); });
    const std::vector<PendingRecord> pending = co_await std::move(checking);
    if (pending.empty())
        co_return 0u;
    std::vector<coreapi::UnreadableFileRecord> records;
    records.reserve(pending.size());
    for (const PendingRecord& record : pending)
        records.push_back({.filePath = record.path, .fileSize = record.facts.size,
                           .modifiedEpoch = record.facts.modifiedEpoch, .reason = record.reason});
    auto recording = coreapi::recordUnreadableFiles(std::move(records));
    co_return co_await std::move(recording);
}

QCoro::Task<std::set<std::string>> rememberedUnreadablePaths(std::string folder)
{
    // The slash keeps siblings out: "/a/b" matches "/a/b/c.jpg" and "/a/b/d/e.jpg" but not
    // "/a/bc.jpg". `folder` is expected without a slash at its end.
    const std::string prefix = folder + "/";
    auto listing = coreapi::rememberedUnreadableFiles();
    const std::vector<std::string> remembered = co_await std::move(listing);
    std::vector<std::string> below;
    for (const std::string& path : remembered)
        if (path.starts_with(prefix))
            below.push_back(path);
    if (below.empty())
        co_return {};
    // `below` is copied into the work, not moved, because it is needed again for the final filter.
    // Files that can no longer be examined drop out here and are not probed.
    auto reading = runOnBlockingMetadataQueue([below] { return fileFacts(below); });
    const std::vector<std::pair<std::string, FileFacts>> facts = co_await std::move(reading);
    if (facts.empty())
        co_return {};
    std::vector<coreapi::UnreadableFileProbe> probes;
    probes.reserve(facts.size());
    for (const auto& [path, read] : facts)
        probes.push_back({.filePath = path, .fileSize = read.size, .modifiedEpoch = read.modifiedEpoch});
    auto matching = coreapi::unreadableFileMatches(std::move(probes));
    const std::vector<std::string> matched = co_await std::move(matching);
    // The answer is limited to paths asked about, whatever the catalogue returns.
    const std::set<std::string> kept(below.begin(), below.end());
    std::set<std::string> answer;
    for (const std::string& path : matched)
        if (kept.contains(path))
            answer.insert(path);
    co_return answer;
}

}  // namespace ovelmere::UnreadableFileMemory

/*
 * Decides whether a file that failed to read may be remembered as unreadable. noteIfUnchanged
 * keeps each path either as a snapshot or as refused, never both, under one mutex. takeSnapshots
 * hands the snapshots over, and rememberUnreadableFiles turns them into catalogue records.
 */
#include "app/scan/UnreadableFailureSnapshots.h"

#include <sys/stat.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

void UnreadableFailureSnapshots::noteIfUnchanged(const std::string& path, const std::optional<PreReadIdentity>& preRead)
{
    struct stat status{};
    // lstat describes a symbolic link itself, not its target. A missing preRead or a failed status
    // counts as changed, while a volume or fileID that preRead lacks is not compared.
    const bool unchanged = preRead && ::lstat(path.c_str(), &status) == 0 && uint64_t(status.st_size) == preRead->size &&
                           int64_t(status.st_mtim.tv_sec) == preRead->modifiedEpoch &&
                           (!preRead->volume || *preRead->volume == int64_t(status.st_dev)) &&
                           (!preRead->fileID || *preRead->fileID == uint64_t(status.st_ino));
    // Locked only after the status read, so a slow disk does not hold up other threads.
    const std::lock_guard lock(m_mutex);
    if (m_refused.contains(path))
        return;  // a file seen changing in this pass is never remembered by it
    if (unchanged) {
        // Built from the fresh status, so volume and fileID are filled in even when preRead had
        // none.
        m_snapshots[path] = PreReadIdentity{.volume = int64_t(status.st_dev), .fileID = uint64_t(status.st_ino),
                                            .size = uint64_t(status.st_size),
                                            .modifiedEpoch = int64_t(status.st_mtim.tv_sec)};
    } else {
        m_snapshots.erase(path);
        m_refused.insert(path);
    }
}

std::map<std::string, PreReadIdentity> UnreadableFailureSnapshots::takeSnapshots()
{
    const std::lock_guard lock(m_mutex);
    std::map<std::string, PreReadIdentity> taken;
    taken.swap(m_snapshots);
    // Refusals last only until the snapshots are taken; afterwards the same path can be noted
    // again.
    m_refused.clear();
    return taken;
}

bool UnreadableFailureSnapshots::wasRefused(const std::string& path) const
{
    const std::lock_guard lock(m_mutex);
    return m_refused.contains(path);
}

QCoro::Task<void> rememberUnreadableFiles(std::vector<std::string> unreadable,
                                          std::map<std::string, PreReadIdentity> snapshots)
{
    std::vector<coreapi::UnreadableFileRecord> records;
    // A path without a snapshot is dropped: a and b unreadable with a snapshot for a alone give
    // one record.
    for (const std::string& path : unreadable)
        if (const auto found = snapshots.find(path); found != snapshots.end())
            records.push_back({.filePath = path, .fileSize = found->second.size,
                               .modifiedEpoch = found->second.modifiedEpoch, .reason = "unreadable"});
    if (records.empty())
        co_return;
    auto remembering = coreapi::recordUnreadableFiles(std::move(records));
    co_await std::move(remembering);
}

}  // namespace ovelmere

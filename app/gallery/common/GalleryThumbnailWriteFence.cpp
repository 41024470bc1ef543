/*
 * Admits or refuses thumbnail writes from per-path generations, blocked paths, running-writer
 * counts and a snapshot flag, all guarded by one mutex. A tile takes a ticket, does its slow work,
 * then hands the ticket back for the write, where it is checked again. An exclusive update blocks
 * its paths first and only then waits for the writers already counted, and it needs its matching
 * end call to unblock them.
 */
#include "app/gallery/common/GalleryThumbnailWriteFence.h"

#include <algorithm>

namespace ovelmere {

GalleryThumbnailWriteFence& GalleryThumbnailWriteFence::shared()
{
    static GalleryThumbnailWriteFence fence;
    return fence;
}

// The caller must hold m_mutex. A path that never had an exclusive update reads as 0 and gains no
// entry.
int64_t GalleryThumbnailWriteFence::generationLocked(const std::string& path) const
{
    auto found = m_generations.find(path);
    return found == m_generations.end() ? 0 : found->second;
}

std::optional<GalleryThumbnailWriteFence::OrdinaryWriteTicket>
GalleryThumbnailWriteFence::ordinaryWriteTicket(const std::filesystem::path& cacheFile)
{
    std::lock_guard lock(m_mutex);
    const std::string path = cacheFile.string();
    if (m_blockedPaths.contains(path))
        return std::nullopt;
    return OrdinaryWriteTicket{.path = path, .generation = generationLocked(path)};
}

bool GalleryThumbnailWriteFence::isCurrent(const OrdinaryWriteTicket& ticket)
{
    std::lock_guard lock(m_mutex);
    return !m_blockedPaths.contains(ticket.path) && generationLocked(ticket.path) == ticket.generation;
}

bool GalleryThumbnailWriteFence::performOrdinaryWrite(const OrdinaryWriteTicket& ticket, const std::function<bool()>& job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_backupSnapshotActive || m_blockedPaths.contains(ticket.path) ||
            generationLocked(ticket.path) != ticket.generation)
            return false;
        // Counted under the same lock as the check, so an exclusive update either sees this writer
        // and waits, or has already blocked the path and the write is refused.
        ++m_activeOrdinaryWriters[ticket.path];
    }
    bool written = false;
    try {
        written = job();
    } catch (...) {
        written = false;  // a failed job still releases its writer count below
    }
    std::lock_guard lock(m_mutex);
    auto found = m_activeOrdinaryWriters.find(ticket.path);
    // An entry exists only while a writer runs, because waiters test for presence and not for a
    // number. With two writers on a path the first takes 2 to 1, and the second erases the entry
    // and wakes the waiters.
    if (found == m_activeOrdinaryWriters.end() || found->second <= 1) {
        if (found != m_activeOrdinaryWriters.end())
            m_activeOrdinaryWriters.erase(found);
        m_condition.notify_all();
    } else {
        --found->second;
    }
    return written;
}

GalleryThumbnailWriteFence::ExclusiveUpdate
GalleryThumbnailWriteFence::beginExclusiveUpdate(const std::vector<std::filesystem::path>& cacheFiles)
{
    std::set<std::string> paths;
    for (const auto& file : cacheFiles)
        paths.insert(file.string());
    ExclusiveUpdate update;
    std::unique_lock lock(m_mutex);
    for (const std::string& path : paths) {
        // The first update moves a path from 0 to 1, so a ticket holding 0 stays refused even
        // after the path is unblocked.
        const int64_t generation = std::max<int64_t>(generationLocked(path) + 1, 1);
        m_generations[path] = generation;
        m_blockedPaths.insert(path);
        update.generations[path] = generation;
    }
    // The wait gives up the mutex, which lets running writers finish. A job must not start an
    // update on its own path, since it would wait for itself.
    m_condition.wait(lock, [&] {
        return std::none_of(paths.begin(), paths.end(),
                            [&](const std::string& path) { return m_activeOrdinaryWriters.contains(path); });
    });
    return update;
}

void GalleryThumbnailWriteFence::endExclusiveUpdate(const ExclusiveUpdate& update)
{
    std::lock_guard lock(m_mutex);
    // If update A took generation 1 and B then took 2, ending A leaves the path blocked until B
    // ends.
    for (const auto& [path, generation] : update.generations)
        if (generationLocked(path) == generation)
            m_blockedPaths.erase(path);
    m_condition.notify_all();
}

void GalleryThumbnailWriteFence::beginBackupSnapshot()
{
    std::lock_guard lock(m_mutex);
    m_backupSnapshotActive = true;
}

void GalleryThumbnailWriteFence::endBackupSnapshot()
{
    std::lock_guard lock(m_mutex);
    m_backupSnapshotActive = false;
    m_condition.notify_all();
}

bool GalleryThumbnailWriteFence::backupSnapshotActive()
{
    std::lock_guard lock(m_mutex);
    return m_backupSnapshotActive;
}

void GalleryThumbnailWriteFence::waitForOrdinaryWriters()
{
    std::unique_lock lock(m_mutex);
    // Also returns once the snapshot has ended, so a caller that needs quiet asks snapshotIsQuiet
    // afterwards.
    m_condition.wait(lock, [&] { return !m_backupSnapshotActive || m_activeOrdinaryWriters.empty(); });
}

bool GalleryThumbnailWriteFence::snapshotIsQuiet()
{
    std::lock_guard lock(m_mutex);
    return m_backupSnapshotActive && m_activeOrdinaryWriters.empty();
}

}  // namespace ovelmere

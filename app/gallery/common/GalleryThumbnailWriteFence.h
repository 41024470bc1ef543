#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovelmere {

// Keeps writes to thumbnail cache files apart, per cache-file path: tiles write with a ticket
// taken before their work (refused when the path is blocked, when its generation moved since,
// or during a backup snapshot); the editor's save blocks paths and bumps their generation
// (an exclusive update), waiting for running tile writes on them; a backup switches tile writes
// off and can wait for the running ones. Any thread; jobs run without the lock.
class GalleryThumbnailWriteFence {
public:
    struct OrdinaryWriteTicket {
        std::string path;
        int64_t generation = 0;
    };
    struct ExclusiveUpdate {
        std::map<std::string, int64_t> generations{};
    };

    // The fence every cache writer of the process shares.
    static GalleryThumbnailWriteFence& shared();

    // None while the path is under an exclusive update.
    std::optional<OrdinaryWriteTicket> ordinaryWriteTicket(const std::filesystem::path& cacheFile);
    // The path is not blocked and no exclusive update began on it since the ticket.
    bool isCurrent(const OrdinaryWriteTicket& ticket);
    // Runs `job` unless the ticket is refused; false when refused, else the job's answer.
    bool performOrdinaryWrite(const OrdinaryWriteTicket& ticket, const std::function<bool()>& job);

    // Blocks the paths and waits until no tile write on them is running. May block.
    ExclusiveUpdate beginExclusiveUpdate(const std::vector<std::filesystem::path>& cacheFiles);
    // Unblocks the paths no newer exclusive update has taken over.
    void endExclusiveUpdate(const ExclusiveUpdate& update);

    void beginBackupSnapshot();
    void endBackupSnapshot();
    bool backupSnapshotActive();
    // While a snapshot is active, waits until no tile write is running.
    void waitForOrdinaryWriters();
    bool snapshotIsQuiet();

private:
    int64_t generationLocked(const std::string& path) const;

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::map<std::string, int64_t> m_generations;
    std::set<std::string> m_blockedPaths;
    std::map<std::string, int64_t> m_activeOrdinaryWriters;
    bool m_backupSnapshotActive = false;
};

}  // namespace ovelmere

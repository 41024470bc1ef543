/*
 * Reads the modification times of fully imported folders on a worker lane, then stores them in the
 * catalogue as sync states. Both steps are awaited, so the caller's thread is not blocked by the
 * file system. A shortfall in the stored count is logged and not reported to the caller.
 */
#include "app/fileimport/pass/DirectorySyncStates.h"

#include <vector>

#include <sys/stat.h>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"

namespace ovelmere {

QCoro::Task<void> recordDirectorySyncStates(QThreadPool& lane, std::set<std::string> folders,
                                            std::map<std::string, ScannedEmptyFolder> emptyFolders)
{
    if (folders.empty() && emptyFolders.empty())
        co_return;
    auto read = [folders = std::move(folders), emptyFolders = std::move(emptyFolders)] {
        std::vector<coreapi::DirectorySyncState> states;
        for (const std::string& folder : folders) {
            // A folder in both collections is taken from the map below, so it gets one state, with
            // the time its listing saw and not a newer one.
            if (emptyFolders.contains(folder))
                continue;
            struct stat status{};
            // Whole seconds are kept: a time of 1000.9 s is stored as 1000.
            if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                states.push_back({.directoryPath = folder, .lastSyncMtime = int64_t(status.st_mtim.tv_sec)});
        }
        for (const auto& [folder, empty] : emptyFolders)
            states.push_back({.directoryPath = folder, .lastSyncMtime = empty.mtime});
        return states;
    };
    auto reading = QtConcurrent::run(&lane, std::move(read));
    std::vector<coreapi::DirectorySyncState> states = co_await std::move(reading);
    if (states.empty())
        co_return;
    const size_t asked = states.size();
    auto storing = coreapi::updateDirectorySyncStates(std::move(states));
    const uint64_t stored = co_await std::move(storing);
    if (stored < asked)
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
            .warning("Folder Sync stored " + std::to_string(stored) + " of " + std::to_string(asked) +
                     " folder states after an import; the next sweep looks at the rest again.");
}

}  // namespace ovelmere

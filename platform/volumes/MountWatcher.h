#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/volumes/MountTable.h"

namespace ovelmere::platform {

struct MountChanges {
    std::vector<std::string> mounted{};    // mount points that appeared, in table order
    std::vector<std::string> unmounted{};  // mount points that went away
    bool empty() const { return mounted.empty() && unmounted.empty(); }
};

// The mount points that differ between two tables.
MountChanges diffMounts(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after);

// Watches /proc/self/mountinfo (the kernel flags it readable-priority on every change) and calls
// `onChange` on its own thread "ovl-mountwatch" with what changed. Stops and joins on destruction;
// the callback must not destroy the watcher.
class MountWatcher {
public:
    explicit MountWatcher(std::function<void(const MountChanges&)> onChange);
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // False when the mount table could not be opened; no changes are reported then.
    bool isWatching() const { return m_thread.joinable(); }

private:
    void watch(int tableFd);

    std::function<void(const MountChanges&)> m_onChange;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace ovelmere::platform

/*
 * Watches the process's mount table and reports which mount points came and went. The constructor
 * opens the table and an eventfd, then starts a thread that owns the table descriptor. That thread
 * sleeps in poll, reads the table again on each wake, compares it with its previous copy and runs
 * the callback. The destructor signals the eventfd and joins the thread before closing it.
 */
#include "platform/volumes/MountWatcher.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ovelmere::platform {
namespace {

std::string readWhole(int fd)
{
    std::string text;
    char buffer[8192];
    // The descriptor stays open between reads, so each pass rewinds first; otherwise a second read
    // would begin where the last one ended.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return text;
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

}  // namespace

MountChanges diffMounts(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after)
{
    std::set<std::string> old;
    for (const MountEntry& entry : before)
        old.insert(entry.mountPoint);
    std::set<std::string> now;
    for (const MountEntry& entry : after)
        now.insert(entry.mountPoint);
    MountChanges changes;
    std::set<std::string> reported;
    // Entries are matched by mount point alone, and the reported set names a point with stacked
    // mounts just once.
    for (const MountEntry& entry : after)
        if (!old.contains(entry.mountPoint) && reported.insert(entry.mountPoint).second)
            changes.mounted.push_back(entry.mountPoint);
    for (const MountEntry& entry : before)
        if (!now.contains(entry.mountPoint) && reported.insert(entry.mountPoint).second)
            changes.unmounted.push_back(entry.mountPoint);
    return changes;
}

MountWatcher::MountWatcher(std::function<void(const MountChanges&)> onChange)
    : m_onChange(std::move(onChange))
{
    const int tableFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (tableFd < 0)
        return;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        ::close(tableFd);
        return;
    }
    m_thread = std::thread([this, tableFd] { watch(tableFd); });
}

MountWatcher::~MountWatcher()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
        // The join comes before the close so that poll never waits on a closed or reused
        // descriptor. It also waits for a callback that is still running.
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void MountWatcher::watch(int tableFd)
{
    ::pthread_setname_np(::pthread_self(), "ovl-mountwatch");
    std::vector<MountEntry> known = parseMountInfo(readWhole(tableFd));
    while (true) {
        pollfd fds[2] = {{tableFd, POLLPRI, 0}, {m_stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // Stop is tested before the table, so a change that arrives together with the stop signal
        // is not reported.
        if (ready < 0 || (fds[1].revents & POLLIN))
            break;
        if (!(fds[0].revents & (POLLPRI | POLLERR)))
            continue;
        std::vector<MountEntry> now = parseMountInfo(readWhole(tableFd));
        const MountChanges changes = diffMounts(known, now);
        known = std::move(now);
        if (!changes.empty() && m_onChange)
            m_onChange(changes);
    }
    ::close(tableFd);
}

}  // namespace ovelmere::platform

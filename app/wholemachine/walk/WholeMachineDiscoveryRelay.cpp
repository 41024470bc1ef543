/*
 * Keeps the latest progress picture behind a mutex and, when a relay has drive relays, builds its
 * answer from theirs on each read. Writers change the stored picture through update; snapshot
 * copies the state out under the lock and merges the children after releasing it. Once children
 * are set, the parent's own counts and names no longer show, only its startedAt.
 */
#include "app/wholemachine/walk/WholeMachineDiscoveryRelay.h"

#include <optional>

#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

WholeMachineDiscoveryLiveSnapshot WholeMachineDiscoveryLiveSnapshot::merged(
    const std::vector<WholeMachineDiscoveryLiveSnapshot>& children, double startedAt)
{
    WholeMachineDiscoveryLiveSnapshot result{.rootsTotal = static_cast<int64_t>(children.size()), .startedAt = startedAt};
    std::vector<std::string> active;
    bool allBoot = true;
    std::optional<double> earliest;
    for (const WholeMachineDiscoveryLiveSnapshot& child : children) {
        result.directoriesVisited = saturatingAdd(result.directoriesVisited, child.directoriesVisited);
        result.filesSeen = saturatingAdd(result.filesSeen, child.filesSeen);
        result.mediaCandidates = saturatingAdd(result.mediaCandidates, child.mediaCandidates);
        // A child whose rootsTotal is still 0 has not begun; without the first test, 0 >= 0 would
        // count it as finished. With one child at 1 of 1 and two named ones running since 50 and
        // 40, the merge gives 1 of 3 and a current start of 40.
        if (child.rootsTotal >= 1 && child.rootsCompleted >= child.rootsTotal) {
            ++result.rootsCompleted;
        } else if (!child.currentRootName.empty()) {
            active.push_back(child.currentRootName);
            allBoot = allBoot && child.currentRootIsBoot;
            if (!earliest || child.currentRootStartedAt < *earliest)
                earliest = child.currentRootStartedAt;
        }
    }
    for (size_t i = 0; i < active.size(); ++i)
        result.currentRootName += (i ? ", " : "") + active[i];
    result.currentRootIsBoot = allBoot;
    result.currentRootStartedAt = earliest.value_or(startedAt);
    return result;
}

WholeMachineDiscoveryRelay::WholeMachineDiscoveryRelay()
{
    const double now = wholeMachineNow();
    m_stored.startedAt = now;
    m_stored.currentRootStartedAt = now;
}

void WholeMachineDiscoveryRelay::update(const std::function<void(WholeMachineDiscoveryLiveSnapshot&)>& change)
{
    // The change runs with the lock held, so it must be short and must not call this relay again,
    // which would deadlock.
    std::lock_guard guard(m_lock);
    change(m_stored);
}

void WholeMachineDiscoveryRelay::setDrives(std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> drives)
{
    std::lock_guard guard(m_lock);
    m_drives = std::move(drives);
}

WholeMachineDiscoveryLiveSnapshot WholeMachineDiscoveryRelay::snapshot() const
{
    WholeMachineDiscoveryLiveSnapshot stored;
    std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> drives;
    {
        std::lock_guard guard(m_lock);
        stored = m_stored;
        drives = m_drives;
    }
    if (drives.empty())
        return stored;
    std::vector<WholeMachineDiscoveryLiveSnapshot> children;
    children.reserve(drives.size());
    // Entries must not be null, and no relay may be among its own descendants, or this recursion
    // would not end.
    for (const auto& drive : drives)
        children.push_back(drive->snapshot());
    return WholeMachineDiscoveryLiveSnapshot::merged(children, stored.startedAt);
}

}  // namespace ovelmere

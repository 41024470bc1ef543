#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovelmere {

// One picture of a running discovery. Dates are seconds since 2001-01-01 UTC.
struct WholeMachineDiscoveryLiveSnapshot {
    std::string currentRootName{};
    bool currentRootIsBoot = true;
    int64_t rootsCompleted = 0;
    int64_t rootsTotal = 0;
    int64_t directoriesVisited = 0;
    int64_t filesSeen = 0;
    int64_t mediaCandidates = 0;
    double startedAt = 0;
    double currentRootStartedAt = 0;
    bool operator==(const WholeMachineDiscoveryLiveSnapshot&) const = default;

    // One picture of several drives walked at once, children in order.
    static WholeMachineDiscoveryLiveSnapshot merged(const std::vector<WholeMachineDiscoveryLiveSnapshot>& children,
                                                    double startedAt);
};

// Where a walk publishes its progress and the window reads it. A parent relay with children
// answers the merge of their snapshots, never holding its lock while it reads a child. Any thread.
class WholeMachineDiscoveryRelay {
public:
    WholeMachineDiscoveryRelay();
    void update(const std::function<void(WholeMachineDiscoveryLiveSnapshot&)>& change);
    void setDrives(std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> drives);
    WholeMachineDiscoveryLiveSnapshot snapshot() const;

private:
    mutable std::mutex m_lock;
    WholeMachineDiscoveryLiveSnapshot m_stored;
    std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> m_drives;
};

}  // namespace ovelmere

/*
 * Renders the slots on short-lived worker threads, first the light lane and then the heavy one,
 * and gathers the results in one outcome. A group's first candidate decides its lane. The workers
 * of a lane draw slots from a shared atomic index and pass each result to `record`, which updates
 * counters, lists and progress under one mutex. The calling thread joins the workers of a lane
 * before it goes on, so the totals are copied out when no worker is left. Cancellation is asked
 * for before each lane and each slot, and does not interrupt a slot being rendered.
 */
#include "app/export/ResizedSlotEngine.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace ovelmere::ResizedSlotEngine {

namespace fs = std::filesystem;

namespace {

// Compared with ">", so a file of exactly 100,000,000 bytes is still light.
constexpr uint64_t kHeavyFileSize = 100'000'000;

bool isNetworkFileSystem(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x5346414F:  // AFS
    case 0x65735546:  // FUSE (sshfs and other remote mounts)
    case 0x00C36400:  // Ceph
        return true;
    default:
        return false;
    }
}

// Per device, whether its file system is local; a failed query counts as local.
class VolumeLocality {
public:
    bool isLocal(const fs::path& file)
    {
        struct stat facts {};
        // A file that cannot be examined is judged by its folder. The second stat then fills
        // `facts` for whichever path was chosen, so the device number belongs to `probe`.
        const fs::path probe = ::stat(file.c_str(), &facts) == 0 ? file : file.parent_path();
        if (::stat(probe.c_str(), &facts) != 0)
            return true;
        std::lock_guard lock(m_mutex);
        // One answer serves a whole device: a thousand files on one mount cost a single statfs.
        const auto known = m_local.find(facts.st_dev);
        if (known != m_local.end())
            return known->second;
        struct statfs system {};
        const bool local = ::statfs(probe.c_str(), &system) != 0 || !isNetworkFileSystem(system.f_type);
        m_local.emplace(facts.st_dev, local);
        return local;
    }

private:
    std::mutex m_mutex;
    std::map<dev_t, bool> m_local;
};

bool heavyGroup(const CopyGroup& group, const ResizedSourceFacts& sources, VolumeLocality& volumes)
{
    // An empty group goes to the light lane, where the default renderer reports it as failed.
    if (group.candidates.empty())
        return false;
    // Only the first candidate counts: a group of "a.jpg" and "b.nef" is not heavy on account of
    // the RAW. The checks that need no disk access come first.
    const std::string& first = group.candidates.front();
    if (isRawExtension(first))
        return true;
    const auto facts = sources.find(first);
    if (facts != sources.end() && facts->second.fileSize > kHeavyFileSize)
        return true;
    return !volumes.isLocal(first);
}

}  // namespace

bool isHeavy(const CopyGroup& group, const ResizedSourceFacts& sources)
{
    VolumeLocality volumes;
    return heavyGroup(group, sources, volumes);
}

int lightLaneLimit(int processors)
{
    // 4 processors give 8 workers, 16 give 32.
    return 2 * processors > 8 ? 2 * processors : 8;
}

ResizedOutcome executeSlots(const std::vector<CopyGroup>& groups, const fs::path& destination,
                            const ResizedExportSpec& spec, const ResizedSourceFacts& sources,
                            const std::function<void(const ResizedProgress&)>& progress,
                            const std::function<bool()>& isCancelled, Render render)
{
    ResizedWriteTally tally;
    if (!render)
        render = [&](const CopyGroup& group) {
            // The tally lives on this call's stack; that holds because the workers are joined
            // before the function returns. A renderer passed in by the caller does not touch it,
            // so the staging count is then 0.
            return ResizedSlotRenderer::renderSlot(group, destination, spec, sources, tally);
        };
    VolumeLocality volumes;
    // The lanes point into `groups`, which must stay unchanged until the call returns.
    std::vector<const CopyGroup*> light;
    std::vector<const CopyGroup*> heavy;
    for (const CopyGroup& group : groups)
        (heavyGroup(group, sources, volumes) ? heavy : light).push_back(&group);

    ResizedOutcome outcome;
    ResizedProgress counts;
    std::mutex recording;
    auto record = [&](const CopyGroup& group, const SlotOutcome& slot) {
        // The lock also covers the progress call, so the counts reach the callback in rising
        // order. A slow callback holds up the other workers.
        std::lock_guard lock(recording);
        switch (slot.kind) {
        case SlotOutcome::Kind::exported:
            ++counts.exported;
            ++counts.processed;
            break;
        case SlotOutcome::Kind::onlineOnly:
            ++counts.onlineOnlySkipped;
            ++counts.processed;
            outcome.onlineOnlyFiles.push_back(slot.intendedPath);
            break;
        case SlotOutcome::Kind::failed:
            ++counts.failed;
            ++counts.processed;
            outcome.failedFiles.push_back({.path = slot.intendedPath,
                                           .reason = slot.reason,
                                           .destinationPath = slot.destinationPath,
                                           .detail = slot.detail});
            // Errors are stored in the order the slots finish, which can differ from the plan's
            // order; the last one stored is also `lastError`.
            outcome.errors.push_back(slot.message);
            outcome.lastError = slot.message;
            break;
        case SlotOutcome::Kind::cancelled:
            outcome.wasCancelled = true;
            // A cancelled slot is not counted as processed and reports no progress.
            return;
        }
        (void)group;
        if (progress)
            progress(counts);
    };
    auto runLane = [&](const std::vector<const CopyGroup*>& lane, int limit) {
        std::atomic<size_t> next{0};
        auto worker = [&] {
            for (;;) {
                // A lane whose slots have all been taken ends whole, even when cancelled meanwhile.
                const size_t index = next.fetch_add(1);
                if (index >= lane.size())
                    return;
                // Called by several workers at once and outside the lock, so the caller's function
                // must be thread-safe.
                if (isCancelled()) {
                    std::lock_guard lock(recording);
                    outcome.wasCancelled = true;
                    return;
                }
                record(*lane[index], render(*lane[index]));
            }
        };
        std::vector<std::thread> workers;
        // No more threads than slots: 3 slots under a limit of 8 start 3 workers.
        const size_t count = std::min(lane.size(), static_cast<size_t>(limit));
        for (size_t index = 0; index < count; ++index)
            workers.emplace_back(worker);
        for (std::thread& thread : workers)
            thread.join();
    };

    if (isCancelled()) {
        outcome.wasCancelled = true;
    } else {
        // hardware_concurrency() may return 0 when the number is unknown; it then counts as 1,
        // which gives a light lane of 8.
        const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        if (!light.empty())
            runLane(light, lightLaneLimit(processors));
        if (!heavy.empty()) {
            if (isCancelled())
                outcome.wasCancelled = true;
            else
                runLane(heavy, kHeavyLaneLimit);
        }
    }
    outcome.exportedCount = counts.exported;
    outcome.onlineOnlySkipped = counts.onlineOnlySkipped;
    outcome.stagingUnavailableCount = tally.stagingUnavailable.load();
    (void)destination;
    return outcome;
}

}  // namespace ovelmere::ResizedSlotEngine

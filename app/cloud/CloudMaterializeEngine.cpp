/*
 * Drives one download as a polling coroutine in three stages: wait until no parked request is
 * left, start a request and wait for it to settle, then watch the disk until the bytes are
 * allocated. One clock, started at the call, covers all three, so time spent in an early stage is
 * lost to the later ones. Cancelling and running out of time are checked between sleeps.
 */
#include "app/cloud/CloudMaterializeEngine.h"

#include <algorithm>
#include <chrono>

#include <sys/stat.h>

#include <qcoro/qcorotimer.h>

#include "app/cloud/CloudFileClass.h"

namespace ovelmere {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = CloudMaterializeOutcome::Kind;
constexpr std::chrono::milliseconds kPoll{250};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool cancelled(const std::function<bool()>& shouldCancel)
{
    return shouldCancel && shouldCancel();
}

// Stricter than the local class, which any allocation satisfies: here the blocks must cover the
// whole size. For 10,000 bytes, 8 blocks (4096 bytes) are not enough but 24 (12,288) are. An empty
// file never passes.
bool bytesPresent(const std::filesystem::path& path)
{
    const CloudFileClass fileClass = classifyCloudFile(path.string());
    if (fileClass == CloudFileClass::placeholder || fileClass == CloudFileClass::unknownAllocation)
        return false;
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    return status.st_size >= 1 && static_cast<int64_t>(status.st_blocks) * 512 >= status.st_size;
}

}  // namespace

double cloudDownloadTimeout(std::optional<int64_t> byteCount)
{
    if (!byteCount || *byteCount < 1)
        return 120;
    // 2 GB gives 120 + 600 = 720 seconds; the cap of 3600 is reached at 11.6 GB.
    return std::min(120.0 + static_cast<double>(*byteCount) / 1'000'000'000.0 * 300.0, 3600.0);
}

QCoro::Task<CloudMaterializeOutcome> materializeCloudPlaceholder(CloudMaterializeTriggerRegistry& registry,
                                                                 std::filesystem::path path, double maxWaitSeconds,
                                                                 std::function<bool()> shouldCancel)
{
    const Clock::time_point start = Clock::now();
    // classifyFileForAction reports a sparse file on a local disk as local, so no request is made
    // for it.
    switch (classifyFileForAction(path.string())) {
    case CloudFileClass::local:
    case CloudFileClass::absent: co_return CloudMaterializeOutcome{Kind::notPlaceholder};
    case CloudFileClass::damagedOrNeverUploaded:
        co_return CloudMaterializeOutcome{Kind::failed, CloudMaterializeRefusal::damagedZeroByte};
    case CloudFileClass::unknownAllocation:
        co_return CloudMaterializeOutcome{Kind::failed, CloudMaterializeRefusal::unreadableStatus};
    case CloudFileClass::placeholder: break;
    }
    struct stat status{};
    // The allowance only sets the time stored in the trigger; the waits below obey maxWaitSeconds.
    // If stat fails, the size is unknown and the base of 120 applies.
    const double allowance =
        cloudDownloadTimeout(::stat(path.c_str(), &status) == 0 ? std::optional<int64_t>(status.st_size) : std::nullopt);

    while (registry.hasParkedTriggers()) {
        if (cancelled(shouldCancel))
            co_return CloudMaterializeOutcome{Kind::cancelled};
        if (secondsSince(start) > maxWaitSeconds)
            co_return CloudMaterializeOutcome{Kind::timedOut};
        co_await QCoro::sleepFor(kPoll);
    }
    if (cancelled(shouldCancel))
        co_return CloudMaterializeOutcome{Kind::cancelled};

    const auto trigger = registry.startTrigger(path, allowance);
    for (;;) {
        if (registry.isSettled(*trigger)) {
            if (auto error = registry.settledError(*trigger))
                co_return CloudMaterializeOutcome{Kind::failed, std::nullopt, std::move(error)};
            break;
        }
        // Cancelling ends only the wait: the request runs on in its thread and, not being parked,
        // doesn't hold up later calls.
        if (cancelled(shouldCancel))
            co_return CloudMaterializeOutcome{Kind::cancelled};
        if (secondsSince(start) > maxWaitSeconds) {
            // The request may have settled since the check above, so the registry looks again
            // under its lock before parking it.
            registry.parkIfUnsettled(trigger);
            co_return CloudMaterializeOutcome{Kind::timedOut};
        }
        co_await QCoro::sleepFor(kPoll);
    }

    // A settled request proves nothing by itself: the bytes count only when the disk shows them allocated.
    if (secondsSince(start) > maxWaitSeconds)
        co_return CloudMaterializeOutcome{Kind::timedOut};
    for (;;) {
        co_await QCoro::sleepFor(kPoll);
        if (cancelled(shouldCancel))
            co_return CloudMaterializeOutcome{Kind::cancelled};
        // Checked before the time limit, so bytes that arrive during the last sleep still count as
        // materialized.
        if (bytesPresent(path))
            co_return CloudMaterializeOutcome{Kind::materialized};
        if (secondsSince(start) > maxWaitSeconds)
            co_return CloudMaterializeOutcome{Kind::timedOut};
    }
}

}  // namespace ovelmere

/*
 * Runs each download request as a blocking read on its own detached thread and keeps the books on
 * it. A trigger counts as in flight from its start until it settles, and a caller that stops
 * waiting can park it in between; settling removes it from the parked ones. Threads and registry
 * share one state object, so a thread can finish after the registry is gone.
 */
#include "app/cloud/CloudMaterializeTriggerRegistry.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <unistd.h>

#include "platform/files/ContentFile.h"

namespace ovelmere {

// The lock guards the map, the count and the settled fields of the triggers. The read function is
// set in the constructor, before a thread can exist, and is then called without the lock.
struct CloudMaterializeTriggerRegistry::State {
    mutable std::mutex lock;
    std::map<const CloudMaterializeTrigger*, std::shared_ptr<CloudMaterializeTrigger>> timedOut;
    int64_t inFlight = 0;
    CoordinatedRead read;

    void settle(const std::shared_ptr<CloudMaterializeTrigger>& trigger, std::optional<std::string> error)
    {
        // The result, the unparking and the count change under one lock, so no one sees a settled
        // trigger still parked. Erasing a trigger that was never parked does nothing.
        std::lock_guard guard(lock);
        trigger->isSettled = true;
        trigger->settledError = std::move(error);
        timedOut.erase(trigger.get());
        --inFlight;
    }
};

std::optional<std::string> CloudMaterializeTriggerRegistry::readFirstByte(const std::filesystem::path& path)
{
    const platform::ContentFile file = platform::ContentFile::open(path);
    if (!file.ok())
        return file.failure();
    char byte = 0;
    for (;;) {
        // A return of 0, the end of an empty file, counts as success as much as a byte does.
        if (::read(file.descriptor(), &byte, 1) >= 0)
            return std::nullopt;
        if (errno != EINTR && errno != EAGAIN)
            return std::string(std::strerror(errno));
    }
}

CloudMaterializeTriggerRegistry::CloudMaterializeTriggerRegistry(CoordinatedRead read)
    : m_state(std::make_shared<State>())
{
    m_state->read = std::move(read);
}

std::shared_ptr<CloudMaterializeTrigger> CloudMaterializeTriggerRegistry::startTrigger(const std::filesystem::path& path,
                                                                                       double allowanceSeconds)
{
    auto trigger = std::make_shared<CloudMaterializeTrigger>();
    trigger->evidenceAt = std::chrono::system_clock::now()
        + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              std::chrono::duration<double>(allowanceSeconds));
    {
        std::lock_guard guard(m_state->lock);
        // Counted before the thread starts, so that even a read that ends at once lowers a count
        // already raised.
        ++m_state->inFlight;
    }
    // The thread holds the registry's state and the trigger: both outlive any caller that stops waiting.
    std::thread([state = m_state, trigger, path] {
        // The read can block for as long as a download takes, so it runs without the lock and
        // leaves the other methods free to answer.
        std::optional<std::string> error = state->read(path);
        state->settle(trigger, std::move(error));
    }).detach();
    return trigger;
}

void CloudMaterializeTriggerRegistry::settle(const std::shared_ptr<CloudMaterializeTrigger>& trigger,
                                             std::optional<std::string> error)
{
    m_state->settle(trigger, std::move(error));
}

bool CloudMaterializeTriggerRegistry::hasParkedTriggers() const
{
    std::lock_guard guard(m_state->lock);
    return !m_state->timedOut.empty();
}

void CloudMaterializeTriggerRegistry::parkIfUnsettled(const std::shared_ptr<CloudMaterializeTrigger>& trigger)
{
    std::lock_guard guard(m_state->lock);
    // Testing and inserting under the same lock keeps settle from slipping in between, which would
    // leave a finished trigger parked for good. The map's shared pointer keeps the raw key valid.
    if (!trigger->isSettled)
        m_state->timedOut[trigger.get()] = trigger;
}

bool CloudMaterializeTriggerRegistry::isSettled(const CloudMaterializeTrigger& trigger) const
{
    std::lock_guard guard(m_state->lock);
    return trigger.isSettled;
}

std::optional<std::string> CloudMaterializeTriggerRegistry::settledError(const CloudMaterializeTrigger& trigger) const
{
    std::lock_guard guard(m_state->lock);
    // Returns a copy made under the lock, so the caller holds no reference into shared data.
    return trigger.settledError;
}

bool CloudMaterializeTriggerRegistry::hasLapsedEntry() const
{
    const auto now = std::chrono::system_clock::now();
    std::lock_guard guard(m_state->lock);
    // Looks at parked triggers only; one still being waited for doesn't count, however late it is.
    for (const auto& [key, trigger] : m_state->timedOut)
        if (trigger->evidenceAt < now)
            return true;
    return false;
}

int64_t CloudMaterializeTriggerRegistry::inFlight() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->inFlight;
}

}  // namespace ovelmere

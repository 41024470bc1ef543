/*
 * Counts read slots and refuses new reads while a killed worker is still uncollected. A reader
 * calls admit() before its work and release() after it; both change one State under its mutex, and
 * every change that could end a wait notifies the condition variable. addSurvivor() records a
 * process and starts a detached thread that waits for its exit and then lifts the refusal. That
 * thread holds the State by shared pointer, so it can finish after this object is gone.
 */
#include "app/metadata/WorkerAdmission.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/wait.h>

namespace ovelmere {

WorkerAdmission::WorkerAdmission(const MetadataReaderSettings& settings)
    : m_settings(settings), m_state(std::make_shared<State>())
{
    m_state->limit = settings.defaultSlots;
}

// The unnamed lock parameter shows that the caller holds the mutex, which the survivor set and the
// logged flag need. The flag keeps the log to one line per object, while each refused caller still
// gets the full failure.
MetadataReadFailure WorkerAdmission::survivorFailure(std::unique_lock<std::mutex>&)
{
    std::string ids;
    for (pid_t pid : m_state->survivors)
        ids += (ids.empty() ? "" : ", ") + std::to_string(pid);
    std::string detail = "A previous metadata reader has not exited (process " + ids +
                         "), so no further reader is started.";
    if (!m_state->loggedSurvivorStop) {
        m_state->loggedSurvivorStop = true;
        metadataReaderLog().error("Reading stopped. " + detail);
    }
    return MetadataReadFailure{
        .message = withStopSuffix("An earlier attempt to read a photo has not ended, so Ovelmere stopped reading."),
        .stopsImport = true,
        .detail = std::move(detail),
        .isLaunchFailure = false};
}

std::optional<MetadataReadFailure> WorkerAdmission::admit()
{
    std::unique_lock lock(m_state->lock);
    if (!m_state->survivors.empty())
        return survivorFailure(lock);
    const double deadline = uptimeSeconds() + m_settings.slotWait;
    while (true) {
        // A limit lowered below the active count evicts nobody: with 20 active and a limit of 16,
        // the next read is admitted once active has fallen to 15.
        if (m_state->active < m_state->limit) {
            ++m_state->active;
            return std::nullopt;
        }
        if (uptimeSeconds() >= deadline) {
            std::string detail = "No metadata reader slot became free in " +
                                 std::to_string(static_cast<int64_t>(m_settings.slotWait)) + " seconds (" +
                                 std::to_string(m_state->active) + " of " + std::to_string(m_state->limit) +
                                 " in use).";
            if (!m_state->loggedWaitStop) {
                m_state->loggedWaitStop = true;
                metadataReaderLog().error("Reading stopped. " + detail);
            }
            return MetadataReadFailure{
                .message = withStopSuffix("Ovelmere waited too long for its photo readers to become free, so it "
                                          "stopped reading. The files not yet read stay waiting."),
                .stopsImport = true,
                .detail = std::move(detail),
                .isLaunchFailure = false};
        }
        m_state->condition.wait_for(lock, std::chrono::duration<double>(m_settings.slotRetest));
        // The wait gave up the mutex, so a survivor may have been added meanwhile; it outranks a
        // slot that became free.
        if (!m_state->survivors.empty())
            return survivorFailure(lock);
    }
}

void WorkerAdmission::release()
{
    std::lock_guard lock(m_state->lock);
    --m_state->active;
    m_state->condition.notify_all();
}

void WorkerAdmission::setLimit(int limit)
{
    std::lock_guard lock(m_state->lock);
    m_state->limit = limit;
    m_state->condition.notify_all();
}

void WorkerAdmission::addSurvivor(pid_t pid)
{
    {
        std::lock_guard lock(m_state->lock);
        m_state->survivors.insert(pid);
        m_state->condition.notify_all();
    }
    // The pid is in the set before the thread starts, so the thread's erase cannot come before the
    // insert.
    std::thread(reapSurvivor, m_state, pid).detach();
}

void WorkerAdmission::reapSurvivor(std::shared_ptr<State> state, pid_t pid)
{
    pid_t result = -1;
    do {
        result = ::waitpid(pid, nullptr, 0);
    } while (result < 0 && errno == EINTR);
    // errno is saved before locking, which may change it. ECHILD means there is no such child left
    // to wait for, so the pid is dropped then too; after another error it stays and reads remain
    // refused.
    const int error = result < 0 ? errno : 0;
    std::lock_guard lock(state->lock);
    if (result == pid || error == ECHILD)
        state->survivors.erase(pid);
    state->condition.notify_all();
}

int WorkerAdmission::active() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->active;
}

int WorkerAdmission::limit() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->limit;
}

std::vector<pid_t> WorkerAdmission::survivors() const
{
    std::lock_guard lock(m_state->lock);
    return {m_state->survivors.begin(), m_state->survivors.end()};
}

}  // namespace ovelmere

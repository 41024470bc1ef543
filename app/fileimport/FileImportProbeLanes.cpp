/*
 * Runs blocking probes on a thread pool, with a queue and a running limit for each lane. submit
 * queues a probe and pump starts as many as the limits allow. When one ends, its answer is posted
 * to the context object's thread, where finished frees the place, starts waiting probes and then
 * calls the answer. The queues and counts have no lock, so they are to be touched on that thread
 * only.
 */
#include "app/fileimport/FileImportProbeLanes.h"

#include <algorithm>

namespace ovelmere {

FileImportProbeLanes::FileImportProbeLanes() : m_context(std::make_unique<QObject>())
{
    // One thread for every probe the lanes may run at once: a lane with room never waits for
    // a thread another lane's hung drive holds.
    int threads = 0;
    for (const Lane lane : FileImportProbes::kLanes)
        threads += FileImportProbes::limit(lane);
    m_pool.setMaxThreadCount(threads);
}

FileImportProbeLanes::~FileImportProbeLanes()
{
    // Waiting probes are dropped without an answer. Running ones are waited for, as they still
    // post to the context.
    m_waiting.clear();
    m_pool.waitForDone();
    // Answers still queued for the main thread go with the context.
    m_context.reset();
}

FileImportProbeLanes::Ticket FileImportProbeLanes::submit(Lane lane, Probe probe)
{
    const Ticket ticket = m_nextTicket++;
    m_waiting[lane].push_back({.ticket = ticket, .probe = std::move(probe)});
    pump();
    return ticket;
}

bool FileImportProbeLanes::withdraw(Ticket ticket)
{
    // Only a waiting probe can be withdrawn; one that has started runs on and false is returned.
    for (auto& [lane, queue] : m_waiting) {
        const auto found =
            std::find_if(queue.begin(), queue.end(), [ticket](const Queued& queued) { return queued.ticket == ticket; });
        if (found != queue.end()) {
            queue.erase(found);
            return true;
        }
    }
    return false;
}

size_t FileImportProbeLanes::waiting(Lane lane) const
{
    const auto found = m_waiting.find(lane);
    return found == m_waiting.end() ? 0 : found->second.size();
}

size_t FileImportProbeLanes::running(Lane lane) const
{
    const auto found = m_running.find(lane);
    return found == m_running.end() ? 0 : found->second;
}

void FileImportProbeLanes::pump()
{
    for (const Lane lane : FileImportProbes::kLanes) {
        std::deque<Queued>& queue = m_waiting[lane];
        while (!queue.empty() && running(lane) < size_t(FileImportProbes::limit(lane))) {
            Probe probe = std::move(queue.front().probe);
            queue.pop_front();
            ++m_running[lane];
            QObject* context = m_context.get();
            m_pool.start([this, context, lane, probe = std::move(probe)] {
                std::function<void()> answer = probe ? probe() : std::function<void()>{};
                QMetaObject::invokeMethod(
                    context, [this, lane, answer = std::move(answer)] { finished(lane, answer); }, Qt::QueuedConnection);
            });
        }
    }
}

void FileImportProbeLanes::finished(Lane lane, const std::function<void()>& answer)
{
    // The place is freed before the answer runs, so an answer that submits another probe meets an
    // up-to-date count.
    --m_running[lane];
    pump();
    if (answer)
        answer();
}

}  // namespace ovelmere

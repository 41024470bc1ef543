#include "app/scan/picks/FileImportProbeScheduler.h"

#include <algorithm>
#include <utility>

namespace ovelmere {

FileImportProbeScheduler::FileImportProbeScheduler() : m_context(std::make_unique<QObject>())
{
    // One thread for every probe the lanes may run at once: a lane with room never waits for
    // a thread another lane's hung drive holds.
    int threads = 0;
    for (const Lane lane : FileImportProbes::kLanes)
        threads += FileImportProbes::limit(lane);
    m_pool.setMaxThreadCount(threads);
    m_pool.setObjectName("file-import.probes");
}

FileImportProbeScheduler::~FileImportProbeScheduler()
{
    m_queuedByRoot.clear();
    m_laneQueues.clear();
    m_pool.waitForDone();
    // Answers still queued for the main thread go with the context.
    m_context.reset();
}

std::shared_ptr<FileImportProbeScheduler> FileImportProbeScheduler::shared()
{
    // Never destroyed: a probe of a drive that hangs may still run when the process ends.
    static const auto* const scheduler =
        new std::shared_ptr<FileImportProbeScheduler>(std::make_shared<FileImportProbeScheduler>());
    return *scheduler;
}

QUuid FileImportProbeScheduler::submit(Request request, Completion completion, FileImportProbeBody body)
{
    const QUuid ticket = QUuid::createUuid();
    if (const auto found = waitingFor(request); found != m_waiters.end()) {
        found->waiters.emplace(ticket, std::move(completion));
        return ticket;
    }
    const FileImportProbeRoot root = FileImportProbeRoot::forPick(request.pick);
    const Lane lane = FileImportProbes::lane(request.pick);
    m_queuedByRoot[root].push_back(request);
    m_waiters.push_back({.request = std::move(request), .waiters = {}, .body = std::move(body)});
    m_waiters.back().waiters.emplace(ticket, std::move(completion));
    // A root whose probe runs collects requests and enters its lane again when that probe ends.
    if (!m_startedAtByRoot.contains(root))
        enterLane(root, lane);
    pump();
    return ticket;
}

void FileImportProbeScheduler::withdraw(QUuid ticket, const FileImportPick& pick,
                                        const std::shared_ptr<FileImportScopedPick>& scope)
{
    const Request request{.pick = pick, .scope = scope};
    const auto found = waitingFor(request);
    if (found == m_waiters.end() || found->waiters.erase(ticket) == 0 || !found->waiters.empty())
        return;
    // A running probe ends on its own and finds nobody to answer.
    if (isRunning(request))
        return;
    m_waiters.erase(found);
    const FileImportProbeRoot root = FileImportProbeRoot::forPick(pick);
    if (const auto queue = m_queuedByRoot.find(root); queue != m_queuedByRoot.end()) {
        std::erase(queue->second, request);
        if (!queue->second.empty())
            return;
        m_queuedByRoot.erase(queue);
    }
    for (const Lane lane : FileImportProbes::kLanes)
        if (const auto roots = m_laneQueues.find(lane); roots != m_laneQueues.end())
            std::erase(roots->second, root);
}

std::optional<platform::BootClock::time_point> FileImportProbeScheduler::startedAt(const FileImportProbeRoot& root) const
{
    const auto found = m_startedAtByRoot.find(root);
    return found == m_startedAtByRoot.end() ? std::nullopt : std::optional(found->second);
}

size_t FileImportProbeScheduler::waiters(const Request& request) const
{
    const auto found = waitingFor(request);
    return found == m_waiters.end() ? 0 : found->waiters.size();
}

bool FileImportProbeScheduler::isRunning(const Request& request) const
{
    return std::find(m_running.begin(), m_running.end(), request) != m_running.end();
}

size_t FileImportProbeScheduler::running(Lane lane) const
{
    const auto found = m_runningByLane.find(lane);
    return found == m_runningByLane.end() ? 0 : found->second;
}

std::vector<FileImportProbeScheduler::Request> FileImportProbeScheduler::queued(const FileImportProbeRoot& root) const
{
    const auto found = m_queuedByRoot.find(root);
    return found == m_queuedByRoot.end() ? std::vector<Request>{}
                                         : std::vector<Request>(found->second.begin(), found->second.end());
}

std::vector<FileImportProbeRoot> FileImportProbeScheduler::laneQueue(Lane lane) const
{
    const auto found = m_laneQueues.find(lane);
    return found == m_laneQueues.end() ? std::vector<FileImportProbeRoot>{}
                                       : std::vector<FileImportProbeRoot>(found->second.begin(), found->second.end());
}

std::vector<FileImportProbeScheduler::Waiting>::iterator FileImportProbeScheduler::waitingFor(const Request& request)
{
    return std::find_if(m_waiters.begin(), m_waiters.end(),
                        [&request](const Waiting& waiting) { return waiting.request == request; });
}

std::vector<FileImportProbeScheduler::Waiting>::const_iterator FileImportProbeScheduler::waitingFor(
    const Request& request) const
{
    return std::find_if(m_waiters.begin(), m_waiters.end(),
                        [&request](const Waiting& waiting) { return waiting.request == request; });
}

void FileImportProbeScheduler::enterLane(const FileImportProbeRoot& root, Lane lane)
{
    for (const Lane each : FileImportProbes::kLanes) {
        const std::deque<FileImportProbeRoot>& roots = m_laneQueues[each];
        if (std::find(roots.begin(), roots.end(), root) != roots.end())
            return;
    }
    m_laneQueues[lane].push_back(root);
}

void FileImportProbeScheduler::pump()
{
    for (const Lane lane : FileImportProbes::kLanes) {
        std::deque<FileImportProbeRoot>& roots = m_laneQueues[lane];
        while (!roots.empty() && running(lane) < size_t(FileImportProbes::limit(lane))) {
            const FileImportProbeRoot root = roots.front();
            roots.pop_front();
            const auto queue = m_queuedByRoot.find(root);
            if (queue == m_queuedByRoot.end())
                continue;
            const Request request = queue->second.front();
            queue->second.pop_front();
            if (queue->second.empty())
                m_queuedByRoot.erase(queue);
            start(request, root, lane);
        }
    }
}

void FileImportProbeScheduler::start(const Request& request, const FileImportProbeRoot& root, Lane lane)
{
    m_running.push_back(request);
    m_startedAtByRoot[root] = platform::BootClock::now();
    ++m_runningByLane[lane];
    const auto waiting = waitingFor(request);
    FileImportProbeBody body =
        waiting != m_waiters.end() && waiting->body ? waiting->body : FileImportProbeBody(defaultFileImportProbeBody);
    QObject* context = m_context.get();
    m_pool.start([this, context, request, root, lane, body = std::move(body)] {
        FileImportProbeOutcome outcome{};
        try {
            outcome = body(request.pick, request.scope);
        } catch (...) {
            outcome = {};  // a probe that fails counts as finding nothing
        }
        QMetaObject::invokeMethod(
            context, [this, request, root, lane, outcome = std::move(outcome)] { finished(request, root, lane, outcome); },
            Qt::QueuedConnection);
    });
}

void FileImportProbeScheduler::finished(const Request& request, const FileImportProbeRoot& root, Lane lane,
                                        FileImportProbeOutcome outcome)
{
    std::erase(m_running, request);
    m_startedAtByRoot.erase(root);
    --m_runningByLane[lane];
    if (const auto queue = m_queuedByRoot.find(root); queue != m_queuedByRoot.end())
        enterLane(root, FileImportProbes::lane(queue->second.front().pick));
    std::map<QUuid, Completion> answered;
    if (const auto found = waitingFor(request); found != m_waiters.end()) {
        answered = std::move(found->waiters);
        m_waiters.erase(found);
    }
    pump();
    // The tables are settled before anyone is answered: a waiter may ask again at once.
    for (auto& [ticket, completion] : answered)
        if (completion)
            completion(outcome);
}

}  // namespace ovelmere

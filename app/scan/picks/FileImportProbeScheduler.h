#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <QUuid>

#include "app/scan/picks/FileImportProbes.h"
#include "platform/threading/BootClock.h"

namespace ovelmere {

// The queues of the availability probes of chosen items. A request waits under its probe root
// (`FileImportProbeRoot`), and the root in its lane; the lanes are served internal disk first,
// then local volumes, then the rest, each running at most its limit of probes at once and one
// probe per root at a time, on one pool of its own. Equal requests share one probe, whose
// answer goes to every waiter. A waiter that stops waiting withdraws: a probe nobody waits for
// any more leaves its queue and never runs; once it runs it is not interrupted, and its answer
// finds nobody. Main thread, except the probe bodies, which run on the pool.
class FileImportProbeScheduler {
public:
    using Request = FileImportProbes::Request;
    using Lane = FileImportProbes::Lane;
    using Completion = std::function<void(FileImportProbeOutcome)>;

    FileImportProbeScheduler();
    // Waiting probes are dropped without running and their waiters never answered; running
    // ones are waited for.
    ~FileImportProbeScheduler();
    FileImportProbeScheduler(const FileImportProbeScheduler&) = delete;
    FileImportProbeScheduler& operator=(const FileImportProbeScheduler&) = delete;

    // The process's scheduler, made on first use; it lives as long as the process.
    static std::shared_ptr<FileImportProbeScheduler> shared();

    // Adds a waiter for the request: it joins an equal request waiting or running, else the
    // request is queued. `completion` is called on the main thread, after the call returns, with
    // the answer of the request's probe, unless the waiter withdrew first. `body` probes when it
    // is this request that starts the probe (none: `defaultFileImportProbeBody`).
    QUuid submit(Request request, Completion completion, FileImportProbeBody body = {});
    // Removes the waiter; a request with nobody left that has not started leaves its root's
    // queue, and a root with nothing left leaves every lane.
    void withdraw(QUuid ticket, const FileImportPick& pick, const std::shared_ptr<FileImportScopedPick>& scope);

    // When the probe of the root running now started.
    std::optional<platform::BootClock::time_point> startedAt(const FileImportProbeRoot& root) const;

    size_t waiters(const Request& request) const;
    bool isRunning(const Request& request) const;
    size_t running(Lane lane) const;
    std::vector<Request> queued(const FileImportProbeRoot& root) const;
    std::vector<FileImportProbeRoot> laneQueue(Lane lane) const;

private:
    struct Waiting {
        Request request{};
        std::map<QUuid, Completion> waiters{};
        FileImportProbeBody body{};
    };
    std::vector<Waiting>::iterator waitingFor(const Request& request);
    std::vector<Waiting>::const_iterator waitingFor(const Request& request) const;
    void enterLane(const FileImportProbeRoot& root, Lane lane);
    void pump();
    void start(const Request& request, const FileImportProbeRoot& root, Lane lane);
    void finished(const Request& request, const FileImportProbeRoot& root, Lane lane, FileImportProbeOutcome outcome);

    QThreadPool m_pool;
    std::unique_ptr<QObject> m_context;  // answers come back through its event queue
    std::vector<Waiting> m_waiters;
    std::vector<Request> m_running;
    std::map<FileImportProbeRoot, std::deque<Request>> m_queuedByRoot;
    std::map<Lane, std::deque<FileImportProbeRoot>> m_laneQueues;
    std::map<FileImportProbeRoot, platform::BootClock::time_point> m_startedAtByRoot;
    std::map<Lane, size_t> m_runningByLane;
};

}  // namespace ovelmere

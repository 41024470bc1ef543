#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QThreadPool>

#include "app/scan/FileImportProbes.h"

namespace ovelmere {

// The queues of the probes of chosen items, one per lane: each lane runs at most its limit of
// probes at a time on a shared pool and keeps the rest waiting, first in first out. A probe no
// longer wanted is withdrawn: while it waits it leaves its queue and never runs; once it runs it
// is not interrupted, and its answer still comes back for its caller to ignore. Main thread,
// except the probe bodies, which run on the pool.
class FileImportProbeLanes {
public:
    using Lane = FileImportProbes::Lane;
    using Ticket = uint64_t;
    // Runs on the pool (it may block on a drive); what it returns runs on the main thread with
    // its answer. An empty answer does nothing.
    using Probe = std::function<std::function<void()>()>;

    FileImportProbeLanes();
    // Waiting probes are dropped without running; running ones are waited for.
    ~FileImportProbeLanes();
    FileImportProbeLanes(const FileImportProbeLanes&) = delete;
    FileImportProbeLanes& operator=(const FileImportProbeLanes&) = delete;

    Ticket submit(Lane lane, Probe probe);
    // True when the probe was still waiting: it is gone and never runs. False when it runs now
    // or has ended (or the ticket is unknown).
    bool withdraw(Ticket ticket);
    size_t waiting(Lane lane) const;
    size_t running(Lane lane) const;

private:
    struct Queued {
        Ticket ticket = 0;
        Probe probe{};
    };
    void pump();
    void finished(Lane lane, const std::function<void()>& answer);

    QThreadPool m_pool;
    std::unique_ptr<QObject> m_context;  // answers are delivered through its event queue
    std::map<Lane, std::deque<Queued>> m_waiting;
    std::map<Lane, size_t> m_running;
    Ticket m_nextTicket = 1;
};

}  // namespace ovelmere

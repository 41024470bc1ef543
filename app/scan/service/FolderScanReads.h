#pragma once

#include <coroutine>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QThreadPool>

#include "app/scan/reading/ScanRecords.h"

namespace ovelmere {

// The reads of a folder scan. Up to `width` workers on the lane each take the next file in
// listing order and read it, without waiting for the main thread in between, until they
// reach the read-ahead limit, a hold or a stop. Finished reads reach the main thread in
// groups: at most one hand-over is queued at a time, and it carries everything finished
// since the last one.
//
// Created, driven and destroyed on the main thread. Workers keep the shared state alive by
// themselves; a hand-over queued for a destroyed object is dropped. The owner waits for
// rest (`next()` answering an empty group) before it lets the object go, so that no read
// outlives the scan.
class FolderScanReads : public QObject {
public:
    using Read = std::function<ScanRawTaskOutcome(const std::string& path)>;  // runs on the lane
    struct Finished {
        size_t index = 0;  // position in the listing
        ScanRawTaskOutcome task{};
    };

    FolderScanReads(QThreadPool& lane, std::vector<std::string> files, size_t width, Read read,
                    QObject* parent = nullptr);
    ~FolderScanReads() override;

    // Called on the main thread for each finished read as it is handed over, before `next()`
    // answers it: the place for progress and for stopping.
    void setOnFinished(std::function<void(const Finished&)> onFinished);

    // Files below `end` (in listing order) may be started; a lower value than before changes nothing.
    void readUpTo(size_t end);
    // While held, no file is started; reads in flight finish.
    void hold(bool held);
    // No file is started any more; reads in flight finish.
    void stop();

    // No read in flight, none that may start, and every finished read taken by `next()`.
    bool atRest() const;
    // Files never started (left by a hold, a stop or the read-ahead limit).
    size_t unstarted() const;

    struct Next {
        FolderScanReads& reads;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        std::vector<Finished> await_resume();
    };
    // The reads finished since the last call, at least one; empty only at rest.
    Next next() { return {*this}; }

private:
    struct State;

    void startWorkers();
    void handOver();
    static void work(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::function<void(const Finished&)> m_onFinished{};
    std::vector<Finished> m_inbox{};
    std::coroutine_handle<> m_waiter{};
};

}  // namespace ovelmere

#pragma once

#include <atomic>
#include <future>
#include <vector>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace ovelmere::testing {

// Occupies every thread of a pool until it goes out of scope, so that work queued on the pool
// meanwhile waits however loaded the machine is. Queue the work only once holdsEveryThread()
// answers true: a thread still free would take it.
class PoolHold {
public:
    explicit PoolHold(QThreadPool& pool) : m_threads(pool.maxThreadCount())
    {
        const std::shared_future<void> released = m_release.get_future().share();
        for (int i = 0; i < m_threads; ++i)
            m_holders.push_back(QtConcurrent::run(&pool, [this, released] {
                ++m_holding;
                released.wait();
            }));
    }
    ~PoolHold() { release(); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

    bool holdsEveryThread() const { return m_holding == m_threads; }

    // Lets the pool go on; returns once every holder has ended. Later calls do nothing.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_release.set_value();
        for (QFuture<void>& holder : m_holders)
            holder.waitForFinished();
    }

private:
    int m_threads;
    bool m_released = false;
    std::promise<void> m_release;
    std::atomic<int> m_holding = 0;
    std::vector<QFuture<void>> m_holders;
};

}  // namespace ovelmere::testing

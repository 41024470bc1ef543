#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/savedscan/WholeMachineDiscoveryCancelToken.h"

namespace ovelmere {

// Lets the saved scan's directory worker wake the ingest when new work is staged, without
// polling the worklist. At most four wake-ups are outstanding: a producer far ahead blocks in
// signal() (in 250 ms steps, so a cancel or the end is seen promptly). One consumer, on the
// thread that created the instance.
class ScanWorklistWakeups : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlots = 4;

    explicit ScanWorklistWakeups(std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken, QObject* parent = nullptr);

    // Producer thread, blocking; never the main thread. True when one wake-up was delivered.
    bool signal();
    // Consumer; true when a wake-up was taken, false once the wake-ups have ended.
    QCoro::Task<bool> wait();
    // Ends the run's wake-ups; any thread. Buffered wake-ups can still be taken.
    void finish();
    // The token of the walk that sends the wake-ups.
    const std::shared_ptr<WholeMachineDiscoveryCancelToken>& cancelToken() const { return m_cancelToken; }

signals:
    void delivered();

private:
    bool isFinished();

    std::shared_ptr<WholeMachineDiscoveryCancelToken> m_cancelToken;
    std::mutex m_lock;
    std::condition_variable m_slotFreed;
    int m_freeSlots = kSlots;
    int m_buffered = 0;
    bool m_finished = false;
};

}  // namespace ovelmere

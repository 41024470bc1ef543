#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/metadata/MetadataReaderSettings.h"
#include "app/metadata/Reader.h"
#include "app/metadata/WorkerAdmission.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere {

// Idle readers kept for reuse, newest last, and the finishing of retired ones on a
// serial closing queue. A reader idle longer than the idle limit is retired. Any thread
// may call; the lock is never held while sockets are closed or processes waited for.
class ReaderPool {
public:
    ReaderPool(const MetadataReaderSettings& settings, WorkerAdmission& admission);
    // Retires every idle reader and waits until their workers are finished.
    ~ReaderPool();
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // A healthy idle reader of that worker program, newest first, or null.
    std::shared_ptr<Reader> take(const std::string& workerPath);
    void checkIn(std::shared_ptr<Reader> reader);
    // Closes the reader's socket; its worker is finished on the closing queue.
    void retire(std::shared_ptr<Reader> reader);

    size_t idleCount() const;
    // Blocks until every retired reader's worker has been dealt with.
    void waitUntilClosed();

private:
    void scheduleSweep(double after);
    void sweep();
    // retire() for a reader whose closing entry is already counted.
    void retireCounted(std::shared_ptr<Reader> reader);
    void finishChild(const std::shared_ptr<Reader>& reader);
    void leaveClosing();

    const MetadataReaderSettings& m_settings;
    WorkerAdmission& m_admission;
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Reader>> m_idle;
    bool m_sweepScheduled = false;

    struct ClosingGroup {
        std::mutex lock;
        std::condition_variable done;
        int entries = 0;
    };
    std::shared_ptr<ClosingGroup> m_closing = std::make_shared<ClosingGroup>();
    std::unique_ptr<platform::SerialQueue> m_closingQueue;
};

}  // namespace ovelmere

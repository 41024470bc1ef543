#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/savedscan/WholeMachineDiscoveryCancelToken.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

// Between one drive's walk (the producer, on a pool thread) and its ingest loop (the one
// consumer, on the thread that made the queue): buffers the walk's batches, holds the walk
// while 20,000 or more found files wait, and cuts what waits into groups that never mix two
// drives. The walk's `enqueue` may block; it re-tests the cancel token every 0.25 s, so a
// stop releases it even when nobody wakes it.
class WholeMachineFoundPhotoQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kWaitingFileLimit = 20'000;
    static constexpr int kProducerWaitMs = 250;
    static constexpr size_t kCompactionThreshold = 65;

    struct Group {
        std::string root{};
        std::vector<WholeMachineCandidate> files{};
        int64_t batchesFinished = 0;
    };
    // What a non-blocking take found.
    struct Take {
        std::optional<Group> group{};
        bool ended = false;  // nothing queued, and the walk has finished or the queue is closed
    };

    WholeMachineFoundPhotoQueue(std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
                                std::function<std::string(const std::string& directoryPath)> rootOf,
                                QObject* parent = nullptr);

    // Producer; false when the queue is closed or the run is cancelled (the batch is dropped).
    bool enqueue(const std::string& directoryPath, std::vector<WholeMachineCandidate> files);
    // Producer: the walk has ended. Any thread.
    void finish();
    // Consumer: takes no more; blocked producers are released and refused. Any thread.
    void close();

    // Consumer: the next group of at most `maxFiles` (at least 1) files of one drive; none at
    // the end.
    QCoro::Task<std::optional<Group>> nextGroup(int64_t maxFiles);
    Take takeGroup(int64_t maxFiles);

    int64_t waitingFiles();

signals:
    void workArrived();

private:
    void wakeConsumer(std::unique_lock<std::mutex>& guard);

    std::mutex m_lock;
    std::condition_variable m_condition;
    std::shared_ptr<WholeMachineDiscoveryCancelToken> m_cancelToken;
    std::function<std::string(const std::string&)> m_rootOf;
    std::vector<WholeMachineCandidateBatch> m_batches;
    size_t m_head = 0;
    size_t m_headOffset = 0;
    int64_t m_waitingFiles = 0;
    bool m_finished = false;
    bool m_closed = false;
    bool m_consumerWaiting = false;
};

}  // namespace ovelmere

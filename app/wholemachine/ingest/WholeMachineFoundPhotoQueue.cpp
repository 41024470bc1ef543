/*
 * Passes found files from a producer, which may run on another thread, to a consumer that awaits
 * them, with m_lock guarding the shared fields. enqueue adds a batch, and nextGroup takes files
 * through takeGroup, sleeping on the workArrived signal when there are none. The two sides wake
 * each other: takeGroup notifies m_condition for a blocked enqueue, and wakeConsumer raises the
 * signal for a waiting nextGroup.
 */
#include "app/wholemachine/ingest/WholeMachineFoundPhotoQueue.h"

#include <algorithm>
#include <chrono>

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace ovelmere {

WholeMachineFoundPhotoQueue::WholeMachineFoundPhotoQueue(std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
                                                         std::function<std::string(const std::string&)> rootOf,
                                                         QObject* parent)
    : QObject(parent), m_cancelToken(std::move(cancelToken)), m_rootOf(std::move(rootOf))
{
}

void WholeMachineFoundPhotoQueue::wakeConsumer(std::unique_lock<std::mutex>& guard)
{
    // Read and cleared under the lock, so one wait gets one signal. The lock is gone on return,
    // and the caller must not touch guarded fields afterwards.
    const bool waiting = m_consumerWaiting;
    m_consumerWaiting = false;
    guard.unlock();
    // Queued: the consumer's thread hears it whatever thread the producer runs on.
    if (waiting)
        QMetaObject::invokeMethod(this, &WholeMachineFoundPhotoQueue::workArrived, Qt::QueuedConnection);
}

bool WholeMachineFoundPhotoQueue::enqueue(const std::string& directoryPath, std::vector<WholeMachineCandidate> files)
{
    std::unique_lock guard(m_lock);
    // Queue lock before the token's lock, never the other way round.
    while (m_waitingFiles >= kWaitingFileLimit) {
        if (m_closed)
            return false;
        if (m_cancelToken->isCancelled())
            break;
        m_condition.wait_for(guard, std::chrono::milliseconds(kProducerWaitMs));
    }
    if (m_closed || m_cancelToken->isCancelled())
        return false;
    // A whole batch goes in once the count is below the limit, so the total can pass it: 19,999
    // waiting plus 500 makes 20,499.
    m_waitingFiles += int64_t(files.size());
    m_batches.push_back({.directoryPath = directoryPath, .files = std::move(files)});
    wakeConsumer(guard);
    return true;
}

void WholeMachineFoundPhotoQueue::finish()
{
    std::unique_lock guard(m_lock);
    m_finished = true;
    m_condition.notify_all();
    wakeConsumer(guard);
}

void WholeMachineFoundPhotoQueue::close()
{
    std::unique_lock guard(m_lock);
    m_closed = true;
    m_condition.notify_all();
    wakeConsumer(guard);
}

int64_t WholeMachineFoundPhotoQueue::waitingFiles()
{
    std::lock_guard guard(m_lock);
    return m_waitingFiles;
}

WholeMachineFoundPhotoQueue::Take WholeMachineFoundPhotoQueue::takeGroup(int64_t maxFiles)
{
    std::unique_lock guard(m_lock);
    // The end is reported once no batch is left, even after finish or close.
    if (m_head == m_batches.size())
        return {.ended = m_finished || m_closed};
    const size_t most = size_t(std::max<int64_t>(maxFiles, 1));
    Group group{.root = m_rootOf(m_batches[m_head].directoryPath)};
    if (m_waitingFiles > 0)
        group.files.reserve(std::min(size_t(m_waitingFiles), most));
    while (m_head < m_batches.size() && group.files.size() < most) {
        WholeMachineCandidateBatch& batch = m_batches[m_head];
        if (m_rootOf(batch.directoryPath) != group.root)
            break;
        const size_t remaining = batch.files.size() - m_headOffset;
        const size_t room = most - group.files.size();
        const size_t take = std::min(remaining, room);
        std::move(batch.files.begin() + long(m_headOffset), batch.files.begin() + long(m_headOffset + take),
                  std::back_inserter(group.files));
        // A batch larger than the room stays at the head. With maxFiles 100 and batches of 60 and
        // 70 from one drive, this group takes 60 and 40, and m_headOffset 40 leaves 30 for the
        // next.
        if (remaining > room) {
            m_headOffset += take;
        } else {
            ++m_head;
            m_headOffset = 0;
            ++group.batchesFinished;
        }
    }
    m_waitingFiles -= int64_t(group.files.size());
    // Spent batches stay until 65 have gathered, so the erase that shifts the rest is not paid per
    // group.
    if (m_head >= kCompactionThreshold) {
        m_batches.erase(m_batches.begin(), m_batches.begin() + long(m_head));
        m_head = 0;
    }
    m_condition.notify_all();
    return {.group = std::move(group)};
}

QCoro::Task<std::optional<WholeMachineFoundPhotoQueue::Group>> WholeMachineFoundPhotoQueue::nextGroup(int64_t maxFiles)
{
    QPointer self(this);
    while (self) {
        Take take = takeGroup(maxFiles);
        if (take.group)
            co_return std::move(take.group);
        if (take.ended)
            co_return std::nullopt;
        {
            // Looked at again under the lock, because a batch may have arrived since takeGroup let
            // go; without this the consumer could sleep through it.
            std::lock_guard guard(m_lock);
            if (m_head < m_batches.size() || m_finished || m_closed)
                continue;
            m_consumerWaiting = true;
        }
        co_await qCoro(this, &WholeMachineFoundPhotoQueue::workArrived);
    }
    co_return std::nullopt;
}

}  // namespace ovelmere

/*
 * Samples a file's size on a pool thread and passes a capped fraction back: tick() starts a read,
 * and the watcher's finished signal brings the answer to readFinished(). m_reading holds it to one
 * read at a time, and m_stopped is not reset once set.
 */
#include "app/backup/ArchiveGrowthPoll.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>

namespace ovelmere {

ArchiveGrowthPoll::ArchiveGrowthPoll(std::filesystem::path partFile, int64_t expectedBytes, SizeReader readSize,
                                     QThreadPool& pool, std::function<void(double fraction)> publish, QObject* parent)
    : QObject(parent)
    , m_partFile(std::move(partFile))
    , m_divisor(expectedBytes >= 2 ? static_cast<double>(expectedBytes) : 1.0)
    , m_readSize(std::move(readSize))
    , m_pool(pool)
    , m_publish(std::move(publish))
{
    m_timer.setInterval(400);
    connect(&m_timer, &QTimer::timeout, this, &ArchiveGrowthPoll::tick);
    connect(&m_read, &QFutureWatcherBase::finished, this, &ArchiveGrowthPoll::readFinished);
}

void ArchiveGrowthPoll::start()
{
    tick();
    m_timer.start();
}

void ArchiveGrowthPoll::stop()
{
    m_stopped = true;
    m_timer.stop();
}

void ArchiveGrowthPoll::tick()
{
    if (m_stopped || m_reading)
        return;
    m_reading = true;
    m_read.setFuture(QtConcurrent::run(&m_pool, [read = m_readSize, file = m_partFile] { return read(file); }));
}

void ArchiveGrowthPoll::readFinished()
{
    // Cleared ahead of the early return, so an unreadable size does not block the next tick.
    m_reading = false;
    const std::optional<int64_t> size = m_read.result();
    if (m_stopped || !size)
        return;
    // With 1000 bytes expected, 400 give 0.4 and 1200 are held at 0.995.
    m_publish(std::min(static_cast<double>(*size) / m_divisor, 0.995));
}

}  // namespace ovelmere

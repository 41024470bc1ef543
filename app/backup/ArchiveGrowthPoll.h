#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

namespace ovelmere {

// A backup's progress fraction from the growth of its part file while the archive writer
// appends to it: min(size / expected bytes, 0.995), the expected bytes counting as 1 below 2.
// Main thread. Every size read runs on `pool`, since the backup folder may be a slow drive
// busy with the writer; a tick while a read is outstanding starts none. Once stopped or
// destroyed it publishes nothing more, not even the answer of a read still running.
class ArchiveGrowthPoll : public QObject {
    Q_OBJECT
public:
    // The file's size, none when it cannot be read. Runs on the pool: gets copies only.
    using SizeReader = std::function<std::optional<int64_t>(const std::filesystem::path&)>;

    ArchiveGrowthPoll(std::filesystem::path partFile, int64_t expectedBytes, SizeReader readSize, QThreadPool& pool,
                      std::function<void(double fraction)> publish, QObject* parent = nullptr);

    // Reads at once, then every 400 ms or the interval set before.
    void start();
    void setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }
    // For good: a read still running is ignored when it answers.
    void stop();
    // One poll: starts a read unless one is outstanding or the poll has stopped.
    void tick();
    bool isReading() const { return m_reading; }

private:
    void readFinished();

    std::filesystem::path m_partFile;
    double m_divisor = 1.0;
    SizeReader m_readSize;
    QThreadPool& m_pool;
    std::function<void(double)> m_publish;
    QTimer m_timer;
    QFutureWatcher<std::optional<int64_t>> m_read;
    bool m_reading = false;
    bool m_stopped = false;
};

}  // namespace ovelmere

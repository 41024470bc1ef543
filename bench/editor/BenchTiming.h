#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace ovelmere::bench {

// Milliseconds from `start` until now.
inline double millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double median = 0;
    double p95 = 0;
};

// Median and 95th percentile of a non-empty list of timings.
inline Figures figures(std::vector<double> millis)
{
    std::sort(millis.begin(), millis.end());
    return {millis[millis.size() / 2], millis[std::min(millis.size() - 1, size_t(double(millis.size()) * 0.95))]};
}

// Runs the event loop until the condition holds (true) or the time is up (false).
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The same, sleeping between events as the application's own loop does, so the wait takes no
// processor from the work it waits for; woken every 10 ms besides, for a condition no event sets.
inline bool waitForIdly(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(10);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace ovelmere::bench

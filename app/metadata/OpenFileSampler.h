#pragma once

#include <mutex>

namespace ovelmere {

// Logs the process's open-file counts at most once per interval while photos are read.
class OpenFileSampler {
public:
    explicit OpenFileSampler(double interval = 300) : m_interval(interval) {}
    // True when a sample was taken and logged.
    bool sampleIfDue();

private:
    std::mutex m_lock;
    double m_lastSample = 0;
    double m_interval;
};

}  // namespace ovelmere

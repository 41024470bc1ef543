#pragma once

#include <sys/types.h>

namespace ovelmere {

// One worker process and what waiting for it has found. Used by one thread at a time.
class OwnedChild {
public:
    explicit OwnedChild(pid_t pid) : m_pid(pid) {}

    pid_t pid() const { return m_pid; }
    bool reaped() const { return m_reaped; }
    bool waitFailed() const { return m_waitFailed; }
    int status() const { return m_status; }  // the wait status once reaped

    // Collects the exit without blocking; true while the process runs and can be waited for.
    bool stillRunning();
    // Polls every 10 ms until the exit is collected, a wait fails or `timeout` passed.
    void waitForExit(double timeout);
    // One non-blocking wait: sets reaped or waitFailed as it finds.
    void poll();

private:
    pid_t m_pid;
    bool m_reaped = false;
    int m_status = 0;
    bool m_waitFailed = false;
};

}  // namespace ovelmere

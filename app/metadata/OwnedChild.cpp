/*
 * Collects a child's exit by repeated non-blocking waits and remembers the result, so that later
 * calls never wait on a pid already reaped.
 */
#include "app/metadata/OwnedChild.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/wait.h>

#include "app/metadata/MetadataReaderSettings.h"

namespace ovelmere {

void OwnedChild::poll()
{
    if (m_reaped || m_waitFailed)
        return;
    int status = 0;
    const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        m_reaped = true;
        m_status = status;
    } else if (result < 0 && errno != EINTR) {
        // An interrupted wait sets neither flag and is tried again by the next poll. Any other
        // error ends the waiting with the exit uncollected.
        m_waitFailed = true;
    }
}

bool OwnedChild::stillRunning()
{
    poll();
    return !m_reaped && !m_waitFailed;
}

void OwnedChild::waitForExit(double timeout)
{
    const double start = uptimeSeconds();
    while (true) {
        if (m_reaped || m_waitFailed)
            return;
        poll();
        // Tested after the poll, so even a timeout of 0 looks once.
        if (m_reaped || m_waitFailed || uptimeSeconds() - start >= timeout)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace ovelmere

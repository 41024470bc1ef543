#pragma once

#include <memory>
#include <mutex>

namespace ovelmere {

// The stop flag of one whole-machine run, shared by the walk (polls it on its thread) and the
// window (stops it from the main thread). Once cancelled it stays cancelled, and whether the
// user was the cause is fixed by the first stop. Any thread.
struct WholeMachineDiscoveryCancelToken {
    std::mutex lock;
    bool cancelled = false;
    bool cancelledByUser = false;

    void cancel()
    {
        std::lock_guard guard(lock);
        cancelled = true;
    }
    void cancelByUser()
    {
        std::lock_guard guard(lock);
        if (!cancelled)
            cancelledByUser = true;
        cancelled = true;
    }
    bool isCancelled()
    {
        std::lock_guard guard(lock);
        return cancelled;
    }
    bool wasStoppedByUser()
    {
        std::lock_guard guard(lock);
        return cancelled && cancelledByUser;
    }
};

// Whether `token` is set and cancelled; no token is never cancelled.
inline bool isCancelled(const std::shared_ptr<WholeMachineDiscoveryCancelToken>& token)
{
    return token && token->isCancelled();
}

}  // namespace ovelmere

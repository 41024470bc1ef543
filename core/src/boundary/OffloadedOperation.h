#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "boundary/CallGuard.h"
#include "boundary/CoreFuture.h"
#include "boundary/Operation.h"

namespace ovelmere::core::boundary {

// Runs a job somewhere else and wakes the future when it is done.
using JobExecutor = std::function<void(std::function<void()> job)>;

// Each job on the process's pool for offloaded operations: one thread per core (at least
// four), built on first use. Jobs wait in the order they were handed over.
void runOnOffloadPool(std::function<void()> job);

// Hands `work` to `executor` in the first poll and finishes in the poll after the
// work is done. A failure inside the work finishes the operation with code 2.
template <typename T>
class OffloadedOperation final : public Operation<T> {
public:
    OffloadedOperation(std::function<T()> work, JobExecutor executor)
        : m_work(std::move(work)), m_executor(std::move(executor)), m_state(std::make_shared<State>())
    {
    }

    PollOutcome<T> poll(const Waker& waker) override
    {
        if (m_work) {
            auto state = m_state;
            auto job = [state, work = std::move(m_work), waker]() {
                std::variant<T, OperationFailure> outcome = OperationFailure{};
                try {
                    outcome = work();
                } catch (...) {
                    outcome = OperationFailure{.code = 2, .message = panicMessage(std::current_exception())};
                }
                {
                    std::lock_guard lock(state->lock);
                    state->outcome = std::move(outcome);
                }
                waker.wakeByRef();
            };
            m_work = nullptr;
            m_executor(std::move(job));
        }
        std::lock_guard lock(m_state->lock);
        if (!m_state->outcome)
            return std::nullopt;
        return std::exchange(m_state->outcome, std::nullopt);
    }

private:
    struct State {
        std::mutex lock;
        std::optional<std::variant<T, OperationFailure>> outcome;
    };

    std::function<T()> m_work;
    JobExecutor m_executor;
    std::shared_ptr<State> m_state;
};

template <typename T>
OperationPtr<T> offloadedOperation(std::function<T()> work, JobExecutor executor = runOnOffloadPool)
{
    return std::make_unique<OffloadedOperation<T>>(std::move(work), std::move(executor));
}

}  // namespace ovelmere::core::boundary

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "boundary/CoreFuture.h"
#include "boundary/Operation.h"
#include "catalogue_worker/CatalogueWorker.h"

namespace ovelmere::core::boundary {

// Hands `work` to the catalogue worker in the first poll and finishes in the poll
// after the worker's reply; the worker's wake-up wakes the future. A fault in the
// job, or a worker that cannot take it, finishes the operation with code 2 and
// its text. For bodies that do their catalogue work on the calling thread.
template <typename T>
class WorkerOperation final : public Operation<T> {
public:
    explicit WorkerOperation(std::function<T()> work) : m_work(std::move(work)) {}

    PollOutcome<T> poll(const Waker& waker) override
    {
        if (!m_future) {
            m_future.emplace(handToWorker<T>(std::exchange(m_work, nullptr)));
            m_future->onReady([waker] { waker.wakeByRef(); });
        }
        if (!m_future->isReady())
            return std::nullopt;
        WorkerReply<T> reply = m_future->wait();
        if (auto* error = std::get_if<WorkerError>(&reply))
            return std::variant<T, OperationFailure>(OperationFailure{.code = 2, .message = error->text});
        return std::variant<T, OperationFailure>(std::move(std::get<T>(reply)));
    }

private:
    std::function<T()> m_work;
    std::optional<WorkerFuture<T>> m_future;
};

template <typename T>
OperationPtr<T> workerOperation(std::function<T()> work)
{
    return std::make_unique<WorkerOperation<T>>(std::move(work));
}

}  // namespace ovelmere::core::boundary

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "boundary/CoreFuture.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/Operation.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::boundary {

// Starts catalogue work in the first poll (a job on the catalogue worker) and
// finishes in the poll after the worker's reply, which wakes the future; `convert`
// turns the reply into the operation's result. A fault in the job finishes the
// operation with code 2 and the fault's text; a worker that cannot take the job with
// code 2 and "catalogue worker unavailable: <message>".
template <typename T, typename Reply>
class WorkerReplyOperation final : public Operation<T> {
public:
    WorkerReplyOperation(std::function<WorkerFuture<Reply>()> start, std::function<T(Reply&&)> convert)
        : m_start(std::move(start)), m_convert(std::move(convert))
    {
    }

    PollOutcome<T> poll(const Waker& waker) override
    {
        if (!m_future) {
            m_future.emplace(std::exchange(m_start, nullptr)());
            m_future->onReady([waker] { waker.wakeByRef(); });
        }
        if (!m_future->isReady())
            return std::nullopt;
        WorkerReply<Reply> reply = m_future->wait();
        if (auto* error = std::get_if<WorkerError>(&reply)) {
            // A fault keeps its own text; a worker that could not run the job is named.
            std::string text = error->kind == WorkerError::Kind::fault ? error->text
                                                                        : "catalogue worker unavailable: " + error->text;
            return std::variant<T, OperationFailure>(OperationFailure{.code = 2, .message = std::move(text)});
        }
        return std::variant<T, OperationFailure>(m_convert(std::move(std::get<Reply>(reply))));
    }

private:
    std::function<WorkerFuture<Reply>()> m_start;
    std::function<T(Reply&&)> m_convert;
    std::optional<WorkerFuture<Reply>> m_future;
};

// A reported worker operation: hands its job over in the first poll (never waiting, even for a
// full queue) and answers in the poll after the reply, which wakes the future. Dropping the
// operation before the reply leaves a job not yet run to do nothing.
template <typename T>
class WorkerCallOperation final : public Operation<T> {
public:
    explicit WorkerCallOperation(std::function<WorkerCall<T>()> start) : m_start(std::move(start)) {}

    PollOutcome<T> poll(const Waker& waker) override
    {
        if (!m_call) {
            m_call.emplace(std::exchange(m_start, nullptr)());
            m_call->onReady([waker] { waker.wakeByRef(); });
        }
        if (!m_call->isReady())
            return std::nullopt;
        return std::variant<T, OperationFailure>(m_call->wait());
    }

private:
    std::function<WorkerCall<T>()> m_start;
    std::optional<WorkerCall<T>> m_call;
};

template <typename T>
OperationPtr<T> workerCallOperation(std::function<WorkerCall<T>()> start)
{
    return std::make_unique<WorkerCallOperation<T>>(std::move(start));
}

// A strict worker operation whose job needs something that must be waited for first (the
// vector store's answer): `prepare()` runs on the offload pool, then the job that
// start(prepared) hands over is awaited as by WorkerReplyOperation. Dropped before then, no
// job is handed over; dropped while the job waits, the job does nothing.
template <typename T, typename Prepared>
class PreparedWorkerOperation final : public Operation<T> {
public:
    PreparedWorkerOperation(std::function<Prepared()> prepare, std::function<WorkerFuture<T>(Prepared)> start)
        : m_prepare(offloadedOperation<Prepared>(std::move(prepare))), m_start(std::move(start))
    {
    }

    PollOutcome<T> poll(const Waker& waker) override
    {
        if (m_prepare) {
            PollOutcome<Prepared> prepared = m_prepare->poll(waker);
            if (!prepared)
                return std::nullopt;
            if (auto* failure = std::get_if<OperationFailure>(&*prepared))
                return std::variant<T, OperationFailure>(std::move(*failure));
            m_reply = std::make_unique<WorkerReplyOperation<T, T>>(
                [start = std::move(m_start), value = std::move(std::get<Prepared>(*prepared))]() mutable {
                    return start(std::move(value));
                },
                [](T&& value) { return std::move(value); });
            m_prepare.reset();
        }
        return m_reply->poll(waker);
    }

private:
    OperationPtr<Prepared> m_prepare;
    std::function<WorkerFuture<T>(Prepared)> m_start;
    OperationPtr<T> m_reply;
};

template <typename T, typename Prepared>
OperationPtr<T> preparedWorkerOperation(std::function<Prepared()> prepare,
                                        std::function<WorkerFuture<T>(Prepared)> start)
{
    return std::make_unique<PreparedWorkerOperation<T, Prepared>>(std::move(prepare), std::move(start));
}

// Catalogue work that runs on the calling thread, moved to the runtime's catalogue worker.
template <typename T>
OperationPtr<T> workerOperation(std::function<T()> work)
{
    return std::make_unique<WorkerReplyOperation<T, T>>(
        [work = std::move(work)]() mutable { return coreRuntime().workers().submit<T>(std::move(work)); },
        [](T&& value) { return std::move(value); });
}

// A catalogue operation that hands its own job to the worker.
template <typename T, typename Reply>
OperationPtr<T> workerReplyOperation(std::function<WorkerFuture<Reply>()> start, std::function<T(Reply&&)> convert)
{
    return std::make_unique<WorkerReplyOperation<T, Reply>>(std::move(start), std::move(convert));
}

// A catalogue operation that hands its own job to the worker and answers its reply as it is.
template <typename T>
OperationPtr<T> workerReplyOperation(std::function<WorkerFuture<T>()> start)
{
    return std::make_unique<WorkerReplyOperation<T, T>>(std::move(start), [](T&& value) { return std::move(value); });
}

}  // namespace ovelmere::core::boundary

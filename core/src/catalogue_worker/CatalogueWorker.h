#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "catalogue/OperationGuard.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Why a job's reply is not a value: a fault caught while the job ran, or a message
// ("could not start catalog worker: ...", "catalog worker queue closed: ...",
// "catalog worker did not reply: ...").
struct WorkerError {
    enum class Kind { fault, message };
    Kind kind = Kind::message;
    std::string text{};            // the message, or the fault's text
    std::exception_ptr fault{};    // set for a fault

    // The strict flavour: raises the fault again on the caller's side, or a new fault
    // "catalogue worker unavailable: <message>".
    [[noreturn]] void propagate() const;
};

template <class T>
using WorkerReply = std::variant<T, WorkerError>;

inline constexpr std::string_view kWorkerDidNotReply = "catalog worker did not reply: oneshot canceled";
inline constexpr std::string_view kWorkerQueueClosed =
    "catalog worker queue closed: send failed because receiver is gone";

namespace detail {

// The one-shot reply channel between a job and its caller.
template <class T>
struct ReplyChannel {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<WorkerReply<T>> reply;
    bool senderGone = false;
    bool receiverGone = false;
    std::function<void()> waker;

    bool receiverIsGone()
    {
        const std::lock_guard guard(lock);
        return receiverGone;
    }

    // Delivers once; a reply to a caller that has gone is dropped. Never waits.
    void send(WorkerReply<T> value)
    {
        std::function<void()> wake;
        {
            const std::lock_guard guard(lock);
            if (senderGone)
                return;
            senderGone = true;
            if (!receiverGone)
                reply.emplace(std::move(value));
            wake = std::move(waker);
        }
        ready.notify_all();
        if (wake)
            wake();
    }

    // The sender was dropped without a reply.
    void abandon()
    {
        std::function<void()> wake;
        {
            const std::lock_guard guard(lock);
            if (senderGone)
                return;
            senderGone = true;
            wake = std::move(waker);
        }
        ready.notify_all();
        if (wake)
            wake();
    }
};

}  // namespace detail

// The caller's end of one job: waits for its reply. Dropping it before the reply tells a
// job still queued to do nothing when its turn comes.
template <class T>
class WorkerFuture {
public:
    explicit WorkerFuture(std::shared_ptr<detail::ReplyChannel<T>> channel) : m_channel(std::move(channel)) {}
    // A future that is already answered (a failed hand-off).
    static WorkerFuture failed(WorkerError error)
    {
        auto channel = std::make_shared<detail::ReplyChannel<T>>();
        channel->send(std::move(error));
        return WorkerFuture(std::move(channel));
    }

    WorkerFuture(WorkerFuture&&) noexcept = default;
    // The reply this future waited for is dropped, as by the destructor.
    WorkerFuture& operator=(WorkerFuture&& other) noexcept
    {
        if (this != &other) {
            leave();
            m_channel = std::move(other.m_channel);
        }
        return *this;
    }
    WorkerFuture(const WorkerFuture&) = delete;
    WorkerFuture& operator=(const WorkerFuture&) = delete;
    ~WorkerFuture() { leave(); }

    bool isReady() const
    {
        const std::lock_guard guard(m_channel->lock);
        return m_channel->senderGone;
    }

    // Calls `waker` once when the reply has come or was lost (at once when it already
    // has), on whichever thread answers. The waker must not block.
    void onReady(std::function<void()> waker)
    {
        std::unique_lock guard(m_channel->lock);
        if (m_channel->senderGone) {
            guard.unlock();
            waker();
            return;
        }
        m_channel->waker = std::move(waker);
    }

    // Blocks until the reply; a lost reply is the did-not-reply message. Call once.
    WorkerReply<T> wait()
    {
        std::unique_lock guard(m_channel->lock);
        m_channel->ready.wait(guard, [&] { return m_channel->senderGone; });
        if (!m_channel->reply)
            return WorkerError{.kind = WorkerError::Kind::message, .text = std::string(kWorkerDidNotReply)};
        WorkerReply<T> reply = std::move(*m_channel->reply);
        m_channel->reply.reset();
        return reply;
    }

private:
    void leave()
    {
        if (!m_channel)
            return;
        const std::lock_guard guard(m_channel->lock);
        m_channel->receiverGone = true;
    }

    std::shared_ptr<detail::ReplyChannel<T>> m_channel;
};

// Work a catalogue worker's thread does in a quiet moment: once no job has come for `after` since
// the last one ran, `run` runs on the worker thread, then not again until another job has run. A
// job handed over meanwhile waits for it. A fault inside it is written to the diagnostic stream.
struct WorkerIdleWork {
    std::chrono::milliseconds after{1000};
    std::function<void()> run{};
};

// One thread that runs catalogue jobs one at a time, in the order they were handed over.
// The queue holds 16 jobs plus one; a job handed over while it is full waits its turn
// outside it, and its caller is never blocked. A fault inside a job is caught on the
// worker thread and sent back; the thread keeps running.
// The worker does not own the connection: jobs take the catalogue lock themselves.
class CatalogueWorker {
public:
    static constexpr size_t kQueueCapacity = 16 + 1;
    // The thread's name as shown to the system (names are limited to 15 bytes).
    static constexpr const char* kThreadName = "ovelmere-catalo";

    // Starts the thread; a failure is "could not start catalog worker: <system error>".
    static Expected<std::unique_ptr<CatalogueWorker>> start(WorkerIdleWork idle = {});

    // Closes the queue and waits for the running job. Jobs still queued are dropped
    // unrun; their callers get the did-not-reply message, and callers of jobs still
    // waiting for room the queue-closed message.
    ~CatalogueWorker();

    // Hands a job over without waiting: `work()` runs later on the worker thread unless the
    // caller dropped the future first. When the queue is full the job waits, in hand-over
    // order, for room; a caller that drops its future meanwhile takes the job back. A closed
    // queue answers the queue-closed message.
    template <class T, class Work>
    WorkerFuture<T> submit(Work work)
    {
        auto channel = std::make_shared<detail::ReplyChannel<T>>();
        auto job = [channel, work = std::move(work)]() mutable {
            if (channel->receiverIsGone()) {
                channel->abandon();
                return;
            }
            try {
                channel->send(WorkerReply<T>(std::in_place_index<0>, work()));
            } catch (...) {
                const std::exception_ptr fault = std::current_exception();
                channel->send(WorkerError{.kind = WorkerError::Kind::fault, .text = faultMessageText(fault), .fault = fault});
            }
        };
        Job handed{
            .run = std::move(job),
            .drop = [channel] { channel->abandon(); },
            .refuse =
                [channel] {
                    channel->send(WorkerError{.kind = WorkerError::Kind::message, .text = std::string(kWorkerQueueClosed)});
                },
            .callerGone = [channel] { return channel->receiverIsGone(); },
        };
        if (!enqueue(std::move(handed)))
            return WorkerFuture<T>::failed(
                WorkerError{.kind = WorkerError::Kind::message, .text = std::string(kWorkerQueueClosed)});
        return WorkerFuture<T>(std::move(channel));
    }

    // Stops taking jobs, as when the thread has ended: what waited goes as the destructor
    // says, and later hand-offs get the queue-closed message.
    void close();

private:
    struct Job {
        std::function<void()> run;
        std::function<void()> drop;         // the job leaves the queue unrun
        std::function<void()> refuse;       // the queue closed before the job was in it
        std::function<bool()> callerGone;   // the caller dropped its future
    };

    explicit CatalogueWorker(WorkerIdleWork idle) : m_idle(std::move(idle)) {}
    bool enqueue(Job job);
    // Under m_lock: moves waiting jobs into the queue while it has room; answers those whose
    // callers have gone, to be dropped once the lock is released.
    std::deque<Job> admitWaitingJobs();
    void threadBody();
    void runIdleWork();

    const WorkerIdleWork m_idle;
    bool m_workedSinceIdle = false;  // the worker thread's own

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;    // at most kQueueCapacity
    std::deque<Job> m_waiting;  // handed over while the queue was full, in hand-over order
    bool m_closed = false;
    std::thread m_thread;
};

// A catalogue worker started on first use and kept while this object lives. Concurrent
// first callers wait for one start; a failed start is answered and tried again next time.
class CatalogueWorkers {
public:
    CatalogueWorkers() = default;
    // Workers whose thread does `idle` in its quiet moments.
    explicit CatalogueWorkers(WorkerIdleWork idle) : m_idle(std::move(idle)) {}
    CatalogueWorkers(const CatalogueWorkers&) = delete;
    CatalogueWorkers& operator=(const CatalogueWorkers&) = delete;

    Expected<CatalogueWorker*> worker();

    // Hands a job to the worker; a worker that cannot start gives a future already
    // answered with the start message.
    template <class T, class Work>
    WorkerFuture<T> submit(Work work)
    {
        Expected<CatalogueWorker*> started = worker();
        if (!started.ok())
            return WorkerFuture<T>::failed(WorkerError{.kind = WorkerError::Kind::message, .text = started.error()});
        return (*started)->template submit<T>(std::move(work));
    }

private:
    const WorkerIdleWork m_idle{};
    std::mutex m_creation;
    std::unique_ptr<CatalogueWorker> m_worker;
};

// Strict flavour: the value, or the worker's failure raised as a fault of the operation.
template <class T>
T awaitStrict(WorkerFuture<T> future)
{
    WorkerReply<T> reply = future.wait();
    if (reply.index() == 1)
        std::get<1>(reply).propagate();
    return std::move(std::get<0>(reply));
}

// A worker operation's call in flight: its job's reply, made into the operation's answer once it
// has come. Dropping the call drops the reply's receiver, so a job not yet run does nothing.
template <class T>
class WorkerCall {
public:
    // `answer(WorkerReply<R>)` makes the answer; it runs on the thread that takes it.
    template <class R, class Answer>
    WorkerCall(WorkerFuture<R> future, Answer answer)
        : m_pending(std::make_unique<Pending<R, Answer>>(std::move(future), std::move(answer)))
    {
    }

    bool isReady() const { return m_pending->isReady(); }
    // As WorkerFuture::onReady.
    void onReady(std::function<void()> waker) { m_pending->onReady(std::move(waker)); }
    // The answer, blocking until the reply has come. Call once.
    T wait() { return m_pending->answer(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual bool isReady() const = 0;
        virtual void onReady(std::function<void()> waker) = 0;
        virtual T answer() = 0;
    };
    template <class R, class Answer>
    struct Pending final : Base {
        Pending(WorkerFuture<R> f, Answer a) : future(std::move(f)), answerOf(std::move(a)) {}
        bool isReady() const override { return future.isReady(); }
        void onReady(std::function<void()> waker) override { future.onReady(std::move(waker)); }
        T answer() override { return answerOf(future.wait()); }

        WorkerFuture<R> future;
        Answer answerOf;
    };
    std::unique_ptr<Base> m_pending;
};

// Reported flavour: the value, or the failure as text (a fault's text, or the message).
// With `countAsWorkerFailure` the failure is also written as "<operation>: <text>" and
// counted under "<operation>.worker.query_failed".
template <class T>
Expected<T> reportedReply(std::string_view operation, WorkerReply<T> reply, bool countAsWorkerFailure = false)
{
    if (reply.index() == 0)
        return std::move(std::get<0>(reply));
    const std::string& text = std::get<1>(reply).text;
    if (countAsWorkerFailure) {
        writeDiagnostic(std::string(operation) + ": " + text);
        recordDroppedRows(workerFailureKey(operation), 1);
    }
    return fail(text);
}

// A reported worker operation's call: the job's value, or `failed(text)` (a T) for a failure.
template <class T, class Failed>
WorkerCall<T> reportedCall(std::string_view operation, WorkerFuture<T> future, Failed failed,
                           bool countAsWorkerFailure = false)
{
    return WorkerCall<T>(std::move(future), [operation = std::string(operation), failed = std::move(failed),
                                             countAsWorkerFailure](WorkerReply<T> reply) {
        Expected<T> value = reportedReply(operation, std::move(reply), countAsWorkerFailure);
        return value.ok() ? std::move(value).value() : T(failed(value.error()));
    });
}

}  // namespace ovelmere::core

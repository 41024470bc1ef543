#pragma once

#include <future>
#include <memory>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ovelmere {

// The pool whose threads wait for the engine's futures, so the main thread never does.
QThreadPool& editorWaitPool();

// Suspends the calling task until `future` is ready; its value (or exception) is the result.
template <typename T>
QCoro::Task<T> awaitStdFuture(std::future<T> future)
{
    auto shared = std::make_shared<std::future<T>>(std::move(future));
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto waiting = QtConcurrent::run(&editorWaitPool(), [shared] { return shared->get(); });
    co_return co_await waiting;
}

// The same for a future several tasks wait on.
template <typename T>
QCoro::Task<T> awaitSharedFuture(std::shared_future<T> future)
{
    auto waiting = QtConcurrent::run(&editorWaitPool(), [future] { return future.get(); });
    co_return co_await waiting;
}

}  // namespace ovelmere

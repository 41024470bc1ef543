#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "platform/threading/SerialQueue.h"

namespace ovelmere {

// The one serial queue of saved-scan work ("com.quenmoor.Ovelmere.saved-scan"), made on first
// use and kept for the life of the process. Every blocking worklist call runs on it, one item
// at a time in submission order, never on the main thread.
platform::SerialQueue& savedScanQueue();

// Runs `work` on the saved-scan queue and resumes the caller on its own thread (the main
// thread for main-thread callers) with the value, or rethrows what `work` threw. No time-out
// and no cancellation. `work` must never wait on the queue itself.
template <typename T>
QCoro::Task<T> runOnSavedScanQueue(std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    savedScanQueue().async([promise, work = std::move(work)] {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<T>) {
        co_await future;
        future.waitForFinished();  // rethrows an exception stored by the work
    } else {
        co_await future;
        co_return future.result();
    }
}

}  // namespace ovelmere

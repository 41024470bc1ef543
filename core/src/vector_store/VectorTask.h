#pragma once

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/OperationGuard.h"
#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core {

// How a vector-store operation failed outside its task's own answer.
enum class VectorTaskFailure {
    runtimeUnavailable,  // the text is the runtime's
    taskFailed,          // the text describes the failed task
    fault,               // the text is the internal-error report
};

// "<operation>.face_runtime_unavailable.query_failed"
inline std::string runtimeUnavailableKey(std::string_view operation)
{
    return std::string(operation) + ".face_runtime_unavailable.query_failed";
}

// The shape of a vector-store operation: obtain the runtime under the operation's
// runtime key, run work() as a task on it and await the answer. A fault inside the task
// is counted under "<operation>.panic.query_failed" and answered as a failed task; a
// fault in the guard itself as the internal-error text with `verbPhrase`. Called from
// outside the runtime: a task never awaits another task this way.
template <class Work, class OnFailure>
auto runVectorTask(std::string_view operation, std::string_view verbPhrase, Work work, OnFailure onFailure)
    -> decltype(work())
{
    using Answer = decltype(work());
    const std::string faultKey = faultCounterKey(operation);
    return runFaultGuarded(
        faultKey,
        [&]() -> Answer {
            Expected<EmbeddingRuntime*> runtime = faceEmbeddingRuntime(runtimeUnavailableKey(operation));
            if (!runtime.ok())
                return onFailure(VectorTaskFailure::runtimeUnavailable, runtime.error());
            (void)nextEmbeddingTaskNumber();
            auto answer = (*runtime)->spawn([work = std::move(work), faultKey]() -> Answer {
                try {
                    return work();
                } catch (...) {
                    reportCaughtFault(faultKey, faultMessageText(std::current_exception()));
                    throw;
                }
            });
            try {
                return answer.get();
            } catch (...) {
                return onFailure(VectorTaskFailure::taskFailed, faultMessageText(std::current_exception()));
            }
        },
        [&](const std::string& text) { return onFailure(VectorTaskFailure::fault, internalErrorReport(verbPhrase, text)); });
}

// The shape of a vector-store writer: as runVectorTask, but the task waits in the store's
// write lock without holding a thread and runs once the lock is its own; work(guard) may let
// the lock go early with guard.release(). Called from outside the runtime.
template <class Work, class OnFailure>
auto runVectorWriteTask(std::string_view operation, std::string_view verbPhrase, Work work, OnFailure onFailure)
    -> decltype(work(std::declval<VectorStoreWriteGuard&>()))
{
    using Answer = decltype(work(std::declval<VectorStoreWriteGuard&>()));
    const std::string faultKey = faultCounterKey(operation);
    return runFaultGuarded(
        faultKey,
        [&]() -> Answer {
            Expected<EmbeddingRuntime*> runtime = faceEmbeddingRuntime(runtimeUnavailableKey(operation));
            if (!runtime.ok())
                return onFailure(VectorTaskFailure::runtimeUnavailable, runtime.error());
            (void)nextEmbeddingTaskNumber();
            auto promise = std::make_shared<std::promise<Answer>>();
            std::future<Answer> answer = promise->get_future();
            auto job = [promise, work = std::move(work), faultKey](VectorStoreWriteGuard held) mutable {
                try {
                    Answer made = work(held);
                    held.release();  // before the answer: the caller's next step finds the lock free
                    promise->set_value(std::move(made));
                } catch (...) {
                    held.release();
                    reportCaughtFault(faultKey, faultMessageText(std::current_exception()));
                    promise->set_exception(std::current_exception());
                }
            };
            vectorStoreWriteLock().whenHeld(**runtime, std::move(job));
            try {
                return answer.get();
            } catch (...) {
                return onFailure(VectorTaskFailure::taskFailed, faultMessageText(std::current_exception()));
            }
        },
        [&](const std::string& text) { return onFailure(VectorTaskFailure::fault, internalErrorReport(verbPhrase, text)); });
}

}  // namespace ovelmere::core

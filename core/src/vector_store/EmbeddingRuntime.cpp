#include "vector_store/EmbeddingRuntime.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <stdexcept>

#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace {

std::mutex& runtimeCellMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by runtimeCellMutex().
std::optional<std::string>& injectedBuildFailure()
{
    static std::optional<std::string> cause;
    return cause;
}

}  // namespace

Expected<EmbeddingRuntime*> faceEmbeddingRuntime(std::string_view counterKey)
{
    static EmbeddingRuntime* runtime = nullptr;  // lives until the process ends
    std::lock_guard lock(runtimeCellMutex());
    if (runtime)
        return runtime;
    try {
        if (injectedBuildFailure())
            throw std::runtime_error(*injectedBuildFailure());
        runtime = new EmbeddingRuntime(coreCountAtLeast(4), "ovelmere-embeds");
        return runtime;
    } catch (const std::exception& fault) {
        const std::string text = std::string("the face embedding runtime is unavailable: ") + fault.what();
        writeDiagnostic(std::string(counterKey) + ": " + text);
        recordDroppedRows(counterKey, 1);
        return fail(text);
    }
}

void setEmbeddingRuntimeBuildFailureForTesting(std::optional<std::string> cause)
{
    std::lock_guard lock(runtimeCellMutex());
    injectedBuildFailure() = std::move(cause);
}

uint64_t nextEmbeddingTaskNumber()
{
    static std::atomic<uint64_t> counter{0};
    uint64_t number = counter.fetch_add(1) + 1;
    while (number == 0)
        number = counter.fetch_add(1) + 1;
    return number;
}

VectorStoreWriteMutex& vectorStoreWriteLock()
{
    static VectorStoreWriteMutex lock;
    return lock;
}

}  // namespace ovelmere::core

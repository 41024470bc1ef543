/*
 * Runs the vector store's delete drains after a catalogue operation and logs those that leave work
 * behind. Both public functions choose a hook and its wording and pass them to one template, which
 * turns each kind of outcome into either no result or a retry result. Failures are returned as
 * results with a failed status, so the caller handles them like any other outcome.
 */
#include "vector_records/VectorStoreHooks.h"

#include <type_traits>

#include "catalogue/OperationGuard.h"
#include "support/Diagnostics.h"
#include "vector_records/PendingVectorDeletes.h"

namespace ovelmere::core {
namespace {

// Runs one drain step and reports a result that leaves work behind.
template <class Result>
std::optional<Result> drain(const std::function<VectorStoreStep<Result>()>& step, const std::string& operation,
                            std::string_view retry, std::string_view cleanupName, std::string_view warnTag)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!step)
        return std::nullopt;
    // A fault caught by the guard is recast as taskFailed, so it goes through the same switch as a
    // failure the step reports itself.
    VectorStoreStep<Result> ran = runFaultGuarded(faultCounterKey(retry), step, [](const std::string& fault) {
        return VectorStoreStep<Result>{.kind = VectorStoreStep<Result>::Kind::taskFailed, .reason = fault};
    });
    Result result = ran.value;
    switch (ran.kind) {
    case VectorStoreStep<Result>::Kind::noStore: return std::nullopt;
    case VectorStoreStep<Result>::Kind::runtimeUnavailable:
        // Sets only status and message; it is the failed status, not a count, that makes
        // drainLeavesWork true and gets the warning written.
        result = Result{.status = FaceVectorDeleteRetryStatus::failed,
                        .message = std::string(cleanupName) + " cleanup could not start: " + ran.reason};
        break;
    case VectorStoreStep<Result>::Kind::taskFailed:
        result = Result{.status = FaceVectorDeleteRetryStatus::failed,
                        .message = std::string(cleanupName) + " cleanup runtime failed: " + ran.reason};
        break;
    case VectorStoreStep<Result>::Kind::done: break;
    }
    // A finished drain is returned without a log line.
    if (!drainLeavesWork(result))
        return result;
    std::string line = "[WARN " + std::string(warnTag) + "] after " + operation + ": " +
                       retryStatusName(result.status) + " pending=" + std::to_string(result.pendingCount) +
                       " acknowledged=" + std::to_string(result.acknowledgedCount) +
                       " remaining=" + std::to_string(result.remainingCount);
    // Resolved at compile time, so orphansEnqueued is not accessed when Result is the face type.
    if constexpr (std::is_same_v<Result, ImageVectorDeleteRetryResult>)
        line += " orphans_enqueued=" + std::to_string(result.orphansEnqueued);
    writeDiagnostic(line + " message=" + result.message, platform::LogLevel::warning);
    return result;
}

}  // namespace

// The third argument names the fault counter; the last two go into the failure message and the log
// tag.
std::optional<FaceVectorDeleteRetryResult> drainFaceVectorDeletesAfter(const CatalogueVectorHooks& hooks,
                                                                       const std::string& operation)
{
    return drain(hooks.drainFaceVectorDeletes, operation, "retry_removal_face_vector_deletes", "Face-vector",
                 "faceVectorCleanup");
}

std::optional<ImageVectorDeleteRetryResult> drainImageVectorDeletesAfter(const CatalogueVectorHooks& hooks,
                                                                         const std::string& operation)
{
    return drain(hooks.drainImageVectorDeletes, operation, "retry_removal_image_vector_deletes", "Image-vector",
                 "imageVectorCleanup");
}

}  // namespace ovelmere::core

/*
 * Builds the set of callbacks through which catalogue code reaches the vector store. Each callback
 * runs its work as a named vector task and returns a VectorStoreStep, which tells a finished task
 * from one that did not run. Deleting and copying vectors go through writeStep, which holds the
 * store's write lock for the whole task, while counting goes through step.
 */
#include "vector_store/VectorStoreCatalogueHooks.h"

#include "vector_records/OrphanVectorReconciliation.h"
#include "vector_records/VectorStoreHooks.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceVectorCleanup.h"
#include "vector_store/FaceVectorMergeCopy.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/ImageVectorCleanup.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

// A step that did not run: its failure as the step's kind.
template <class T>
VectorStoreStep<T> failedStep(VectorTaskFailure failure, const std::string& text)
{
    // Only an unavailable runtime keeps a kind of its own; every other task failure becomes
    // taskFailed. The reason carries the text, and the value stays at its default.
    const auto kind = failure == VectorTaskFailure::runtimeUnavailable ? VectorStoreStep<T>::Kind::runtimeUnavailable
                                                                       : VectorStoreStep<T>::Kind::taskFailed;
    return VectorStoreStep<T>{.kind = kind, .reason = text};
}

// Runs work() as a task of `operation`, its failures as the step's kinds.
template <class T, class Work>
VectorStoreStep<T> step(std::string_view operation, std::string_view verbPhrase, Work work)
{
    // The kind done says only that work() returned. An error that the work records inside its own
    // result still arrives as a done step, so callers have to look into the value too.
    return runVectorTask(
        operation, verbPhrase, [work = std::move(work)] { return VectorStoreStep<T>{.kind = VectorStoreStep<T>::Kind::done, .value = work()}; },
        failedStep<T>);
}

// The same for a writer: the task waits for the store's write lock and runs holding it.
template <class T, class Work>
VectorStoreStep<T> writeStep(std::string_view operation, std::string_view verbPhrase, Work work)
{
    return runVectorWriteTask(
        operation, verbPhrase,
        [work = std::move(work)](VectorStoreWriteGuard& held) {
            // The guard is passed on to the work, so the store functions below receive it as an
            // argument from the task that holds the lock.
            return VectorStoreStep<T>{.kind = VectorStoreStep<T>::Kind::done, .value = work(held)};
        },
        failedStep<T>);
}

}  // namespace

CatalogueVectorHooks vectorStoreCatalogueHooks()
{
    CatalogueVectorHooks hooks;
    hooks.drainFaceVectorDeletes = [] {
        return writeStep<FaceVectorDeleteRetryResult>(
            "retry_removal_face_vector_deletes", "clean up the removed face records' vectors",
            [](const VectorStoreWriteGuard& held) { return retryFaceVectorDeletesTask(held, true); });
    };
    hooks.drainImageVectorDeletes = [] {
        return writeStep<ImageVectorDeleteRetryResult>(
            "retry_removal_image_vector_deletes", "clean up the removed photos' image vectors",
            [](const VectorStoreWriteGuard& held) {
                return retryPendingImageVectorDeletes(held, kOrphanEnqueueCap, true);
            });
    };
    hooks.copyMergedFaceEmbeddings = [](const std::string& backupFolder, const std::vector<MergedFace>& merged,
                                        const std::vector<int64_t>& replaced) {
        // The folder and both lists are captured by value, so the task owns its copies and does
        // not depend on the caller's references.
        return writeStep<uint64_t>("merge_catalogue_from_backup", "copy the merged faces' vectors",
                                   [backupFolder, merged, replaced](const VectorStoreWriteGuard& held) {
                                       return copyMergedFaceVectorsTask(held, backupFolder, merged, replaced);
                                   });
    };
    // The face total first; then the image total as a task of its own, whose failure costs
    // only the image count.
    hooks.countEmbeddings = [] {
        VectorStoreStep<EmbeddingCounts> counted =
            step<EmbeddingCounts>("backup_manifest_counts", "count the embeddings", [] {
                EmbeddingCounts counts;
                Expected<uint64_t> faces = faceEmbeddingTotalCount();
                // A failed face count is stored in the result and the step still ends as done, so
                // the image count below goes ahead.
                if (faces.ok())
                    counts.faces = *faces;
                else
                    counts.faceError = faces.error();
                return counts;
            });
        // Reached when the task itself did not run. The step is returned with its reason, and no
        // image task is started.
        if (counted.kind != VectorStoreStep<EmbeddingCounts>::Kind::done)
            return counted;
        const VectorStoreStep<EmbeddingCounts> images =
            step<EmbeddingCounts>("backup_manifest_counts", "count the embeddings", [] {
                EmbeddingCounts counts;
                Expected<uint64_t> total = imageEmbeddingTotalCount();
                if (total.ok())
                    counts.images = *total;
                else
                    counts.imageError = total.error();
                return counts;
            });
        if (images.kind == VectorStoreStep<EmbeddingCounts>::Kind::done) {
            // Only the image fields are taken over, because this second result never had its face
            // fields filled and copying it whole would wipe the face total.
            counted.value.images = images.value.images;
            counted.value.imageError = images.value.imageError;
        } else {
            // The step stays done with its face result intact. The prefix sets a task that did not
            // run apart from a count that ran and failed, whose text is passed on unchanged.
            counted.value.imageError = "image embedding count task failed: " + images.reason;
        }
        return counted;
    };
    return hooks;
}

}  // namespace ovelmere::core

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

// Runs work() as a task of `operation`, its failures as the step's kinds.
template <class T, class Work>
VectorStoreStep<T> step(std::string_view operation, std::string_view verbPhrase, Work work)
{
    return runVectorTask(
        operation, verbPhrase, [work = std::move(work)] { return VectorStoreStep<T>{.kind = VectorStoreStep<T>::Kind::done, .value = work()}; },
        [](VectorTaskFailure failure, const std::string& text) {
            const auto kind = failure == VectorTaskFailure::runtimeUnavailable ? VectorStoreStep<T>::Kind::runtimeUnavailable
                                                                               : VectorStoreStep<T>::Kind::taskFailed;
            return VectorStoreStep<T>{.kind = kind, .reason = text};
        });
}

}  // namespace

CatalogueVectorHooks vectorStoreCatalogueHooks()
{
    CatalogueVectorHooks hooks;
    hooks.drainFaceVectorDeletes = [] {
        return step<FaceVectorDeleteRetryResult>("retry_removal_face_vector_deletes",
                                                 "clean up the removed face records' vectors",
                                                 [] { return retryFaceVectorDeletesTask(true); });
    };
    hooks.drainImageVectorDeletes = [] {
        return step<ImageVectorDeleteRetryResult>(
            "retry_removal_image_vector_deletes", "clean up the removed photos' image vectors",
            [] { return retryPendingImageVectorDeletes(kOrphanEnqueueCap, true); });
    };
    hooks.copyMergedFaceEmbeddings = [](const std::string& backupFolder, const std::vector<MergedFace>& merged,
                                        const std::vector<int64_t>& replaced) {
        return step<uint64_t>("merge_catalogue_from_backup", "copy the merged faces' vectors",
                              [backupFolder, merged, replaced] {
                                  return copyMergedFaceVectorsTask(backupFolder, merged, replaced);
                              });
    };
    hooks.countEmbeddings = [] {
        return step<EmbeddingCounts>("backup_manifest_counts", "count the embeddings", [] {
            EmbeddingCounts counts;
            Expected<uint64_t> faces = faceEmbeddingTotalCount();
            if (faces.ok())
                counts.faces = *faces;
            else
                counts.faceError = faces.error();
            Expected<uint64_t> images = imageEmbeddingTotalCount();
            if (images.ok())
                counts.images = *images;
            else
                counts.imageError = images.error();
            return counts;
        });
    };
    return hooks;
}

}  // namespace ovelmere::core

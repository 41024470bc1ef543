// Bodies of the gallery query operations: counts, id lists and pages of a query,
// plain, scoped and with similar-photo stacks collapsed.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "queries/GalleryOperations.h"
#include "queries/ScopedGalleryQueries.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::api::bodies {

namespace {

using Predicates = std::vector<QueryPredicate>;
using Connectors = std::vector<Connector>;

// Turns the loose flags of the operations into one GalleryOptions. Plain queries omit the last two
// arguments and so leave similar-photo collapse off. The media type is required and comes third,
// although the gallery operations list media_type last.
GalleryOptions options(bool applyDuplicateFilter, bool applyRawJpegCollapse, MediaType mediaType,
                       bool applySimilarPhotoCollapse = false, std::string similarAlgorithmVersion = {})
{
    // The initialisers are bound to the member order of GalleryOptions; naming each field also
    // keeps the three neighbouring booleans from being mixed up.
    return {.applyDuplicateFilter = applyDuplicateFilter,
            .applyRawJpegCollapse = applyRawJpegCollapse,
            .applySimilarPhotoCollapse = applySimilarPhotoCollapse,
            .similarAlgorithmVersion = std::move(similarAlgorithmVersion),
            .mediaType = mediaType};
}

// Joins a query with the scope it runs in. The query pair and the scope pair have identical types,
// so exchanging them compiles but asks a different question: keep query first and scope second in
// each call.
ScopedQuery scopedQuery(Predicates predicates, const Connectors& connectors, Predicates scopePredicates,
                        const Connectors& scopeConnectors)
{
    // The predicate lists were taken by value and are moved on, while the connector lists came by
    // const reference and are copied, which leaves the caller's lists intact.
    return {.predicates = std::move(predicates),
            .connectors = connectors,
            .scopePredicates = std::move(scopePredicates),
            .scopeConnectors = scopeConnectors};
}

}  // namespace

// The plain count, taken as a straight worker job. It has no similar-photo arguments;
// count_query_images_gallery is the form that can collapse stacks.
boundary::OperationPtr<uint64_t> count_query_images(Predicates predicates, Connectors connectors,
                                                    bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                    MediaType media_type)
{
    // In the capture, the name on the left is a new member of the lambda and the call on the right
    // still means the helper function. Inside the body, options is therefore the finished value.
    // Building it here also means the job carries one object instead of the loose flags.
    return boundary::workerOperation<uint64_t>(
        [predicates = std::move(predicates), connectors = connectors,
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)] {
            return countQueryImages(predicates, connectors, options);
        });
}

// Counts with similar-photo stacks optionally collapsed. To match a listing from
// query_image_page_gallery, the flag, the algorithm version and the other options must be the same
// in both calls.
boundary::OperationPtr<uint64_t> count_query_images_gallery(Predicates predicates, Connectors connectors,
                                                            bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                            bool apply_similar_photo_collapse,
                                                            std::string similar_algorithm_version, MediaType media_type)
{
    // The gallery functions are handed the worker pool and reply later, so they need
    // workerReplyOperation; the plain forms return their value straight from a worker job.
    // Switching one kind of function to the other means switching the wrapper too.
    return boundary::workerReplyOperation<uint64_t>(
        [predicates = std::move(predicates), connectors = connectors,
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                           std::move(similar_algorithm_version))] {
            return countQueryImagesGallery(coreRuntime().workers(), predicates, connectors, options);
        });
}

// The scope is a second set of conditions kept apart from the query's own, so the two are not
// flattened into one predicate list and each keeps its own connectors.
boundary::OperationPtr<uint64_t> count_query_images_scoped(Predicates predicates, Connectors connectors,
                                                           Predicates scope_predicates, Connectors scope_connectors,
                                                           bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                           MediaType media_type)
{
    // The ScopedQuery is complete before the operation is made, so the job owns everything it
    // reads and does not refer back to the parameters.
    return boundary::workerOperation<uint64_t>(
        [query = scopedQuery(std::move(predicates), connectors, std::move(scope_predicates), scope_connectors),
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)] {
            return countQueryImagesScoped(query, options);
        });
}

// Combines both variations: the scope of count_query_images_scoped and the stack collapse of
// count_query_images_gallery.
boundary::OperationPtr<uint64_t> count_query_images_scoped_gallery(
    Predicates predicates, Connectors connectors, Predicates scope_predicates, Connectors scope_connectors,
    bool apply_duplicate_filter, bool apply_raw_jpeg_collapse, bool apply_similar_photo_collapse,
    std::string similar_algorithm_version, MediaType media_type)
{
    return boundary::workerReplyOperation<uint64_t>(
        [query = scopedQuery(std::move(predicates), connectors, std::move(scope_predicates), scope_connectors),
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                           std::move(similar_algorithm_version))] {
            return countQueryImagesScopedGallery(coreRuntime().workers(), query, options);
        });
}

// Returns the ids of the query without limit or offset, which suits selecting across pages; full
// records are better read page by page.
boundary::OperationPtr<std::vector<int64_t>> query_image_ids(Predicates predicates, Connectors connectors,
                                                             bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                             MediaType media_type)
{
    return boundary::workerOperation<std::vector<int64_t>>(
        [predicates = std::move(predicates), connectors = connectors,
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)] {
            return queryImageIds(predicates, connectors, options);
        });
}

// With collapse on, the ids follow the collapsed listing, so a selection built from them lines up
// with the gallery pages if the options are equal.
boundary::OperationPtr<std::vector<int64_t>> query_image_ids_gallery(Predicates predicates, Connectors connectors,
                                                                     bool apply_duplicate_filter,
                                                                     bool apply_raw_jpeg_collapse,
                                                                     bool apply_similar_photo_collapse,
                                                                     std::string similar_algorithm_version,
                                                                     MediaType media_type)
{
    return boundary::workerReplyOperation<std::vector<int64_t>>(
        [predicates = std::move(predicates), connectors = connectors,
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                           std::move(similar_algorithm_version))] {
            return queryImageIdsGallery(coreRuntime().workers(), predicates, connectors, options);
        });
}

// Ids within a scope come in this form alone, while counts and pages have a plain scoped form too.
// A caller that wants no stacks collapsed passes false for apply_similar_photo_collapse.
boundary::OperationPtr<std::vector<int64_t>> query_image_ids_scoped_gallery(
    Predicates predicates, Connectors connectors, Predicates scope_predicates, Connectors scope_connectors,
    bool apply_duplicate_filter, bool apply_raw_jpeg_collapse, bool apply_similar_photo_collapse,
    std::string similar_algorithm_version, MediaType media_type)
{
    // The version string is moved into the options, and the predicates into the query. Each of
    // these parameters is used once in the capture list, so no later capture reads a moved-from
    // value.
    return boundary::workerReplyOperation<std::vector<int64_t>>(
        [query = scopedQuery(std::move(predicates), connectors, std::move(scope_predicates), scope_connectors),
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                           std::move(similar_algorithm_version))] {
            return queryImageIdsScopedGallery(coreRuntime().workers(), query, options);
        });
}

// limit and offset are unsigned and go through unchanged. They are neighbours of the same type, so
// their order, limit first, needs care at each call.
boundary::OperationPtr<std::vector<ImageRecord>> query_image_page(Predicates predicates, Connectors connectors,
                                                                  uint32_t limit, uint32_t offset,
                                                                  bool apply_duplicate_filter,
                                                                  bool apply_raw_jpeg_collapse, MediaType media_type)
{
    return boundary::workerOperation<std::vector<ImageRecord>>(
        [predicates = std::move(predicates), connectors = connectors, limit, offset,
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)] {
            return queryImages(predicates, connectors, limit, offset, options);
        });
}

// The paged gallery read. Keep the query, flags and version fixed while stepping offset through a
// listing: a change in collapsing shifts the entries, and pages could then repeat or skip photos.
boundary::OperationPtr<std::vector<ImageRecord>> query_image_page_gallery(
    Predicates predicates, Connectors connectors, uint32_t limit, uint32_t offset, bool apply_duplicate_filter,
    bool apply_raw_jpeg_collapse, bool apply_similar_photo_collapse, std::string similar_algorithm_version,
    MediaType media_type)
{
    return boundary::workerReplyOperation<std::vector<ImageRecord>>(
        [predicates = std::move(predicates), connectors = connectors, limit, offset,
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                           std::move(similar_algorithm_version))] {
            return queryImagesGallery(coreRuntime().workers(), predicates, connectors, limit, offset, options);
        });
}

// A page within a scope, without the option to collapse similar photos. Its matching total comes
// from count_query_images_scoped with the same query, scope and flags.
boundary::OperationPtr<std::vector<ImageRecord>> query_image_page_scoped(
    Predicates predicates, Connectors connectors, Predicates scope_predicates, Connectors scope_connectors,
    uint32_t limit, uint32_t offset, bool apply_duplicate_filter, bool apply_raw_jpeg_collapse, MediaType media_type)
{
    return boundary::workerOperation<std::vector<ImageRecord>>(
        [query = scopedQuery(std::move(predicates), connectors, std::move(scope_predicates), scope_connectors), limit,
         offset, options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)] {
            return queryImagesScoped(query, limit, offset, options);
        });
}

// The fullest form: scope, page bounds and stack collapse together.
// count_query_images_scoped_gallery gives its total when called with the same conditions and
// options.
boundary::OperationPtr<std::vector<ImageRecord>> query_image_page_scoped_gallery(
    Predicates predicates, Connectors connectors, Predicates scope_predicates, Connectors scope_connectors,
    uint32_t limit, uint32_t offset, bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
    bool apply_similar_photo_collapse, std::string similar_algorithm_version, MediaType media_type)
{
    // limit and offset are captured beside the query, not inside it, since ScopedQuery holds
    // conditions alone; the same query value could serve a count, an id list or a page.
    return boundary::workerReplyOperation<std::vector<ImageRecord>>(
        [query = scopedQuery(std::move(predicates), connectors, std::move(scope_predicates), scope_connectors), limit,
         offset,
         options = options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                           std::move(similar_algorithm_version))] {
            return queryImagesScopedGallery(coreRuntime().workers(), query, limit, offset, options);
        });
}

}  // namespace ovelmere::core::api::bodies

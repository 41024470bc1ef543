/*
 * Answers gallery counts, pages and id lists by compiling the query's conditions and passing them,
 * with the view options, to the executors. Each plain form works on the calling thread after
 * switching stack collapse off; each gallery form moves its arguments into a worker job and keeps
 * the options as given. Both reach the database through withOpenCatalogue, whose first argument is
 * the answer when no catalogue is open. Scoped queries go whole to their own Impl functions, which
 * build the filter themselves. The two ordered id lists return an Expected, which idsOrEmpty turns
 * into a plain list.
 */
#include "queries/GalleryOperations.h"

#include "catalogue/InlineCatalogueLock.h"
#include "queries/PredicateCompiler.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace {

// The plain forms never collapse similar stacks.
GalleryOptions withoutStacks(GalleryOptions options)
{
    // Works on a copy, so the caller's options keep their values. Either change alone would stop
    // the collapse, since similarJoin gives no join for a flag that is off or for a blank version.
    options.applySimilarPhotoCollapse = false;
    options.similarAlgorithmVersion.clear();
    return options;
}

SqlFragment filterOf(const std::vector<QueryPredicate>& predicates, const std::vector<Connector>& connectors,
                     const GalleryOptions& options)
{
    // The RAW+JPEG flag is needed while the conditions are compiled and again in the executor,
    // which gets the same options. Both must come from one GalleryOptions value, or the filter and
    // the hidden rows would follow different rules.
    return query::buildFilterPredicateForView(predicates, connectors, options.applyRawJpegCollapse);
}

std::vector<int64_t> idsOrEmpty(std::string_view operation, Expected<std::vector<int64_t>> ids)
{
    if (ids.ok())
        return std::move(ids).value();
    writeDiagnostic(std::string(operation) + ": " + ids.error());
    // Counts one per failed read, however many ids it would have given. Single unreadable rows are
    // counted elsewhere, under "execute_ordered_id_query".
    recordDroppedRows(std::string(operation) + ".query_failed", 1);
    return {};
}

}  // namespace

uint64_t countQueryImages(const std::vector<QueryPredicate>& predicates, const std::vector<Connector>& connectors,
                          const GalleryOptions& options)
{
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
        // One stackless copy serves both the filter and the count; passing the original options to
        // the executor would collapse stacks again.
        const GalleryOptions plain = withoutStacks(options);
        return executeImageCountQuery(connection, filterOf(predicates, connectors, plain), plain);
    });
}

uint64_t countQueryImagesScoped(const ScopedQuery& query, const GalleryOptions& options)
{
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
        return countQueryImagesScopedGalleryImpl(connection, query, withoutStacks(options));
    });
}

std::vector<ImageRecord> queryImages(const std::vector<QueryPredicate>& predicates,
                                     const std::vector<Connector>& connectors, uint32_t limit, uint32_t offset,
                                     const GalleryOptions& options)
{
    return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
        const GalleryOptions plain = withoutStacks(options);
        // The order comes from the same predicates as the filter, so successive pages of one query
        // follow one order. The 32-bit limit and offset widen to int64_t, so large values cannot
        // turn negative.
        return executeImageRecordQuery(connection, query::orderByForFilter(predicates),
                                       filterOf(predicates, connectors, plain), plain, limit, offset);
    });
}

std::vector<ImageRecord> queryImagesScoped(const ScopedQuery& query, uint32_t limit, uint32_t offset,
                                           const GalleryOptions& options)
{
    return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
        return queryImagesScopedGalleryImpl(connection, query, limit, offset, withoutStacks(options));
    });
}

std::vector<int64_t> queryImageIds(const std::vector<QueryPredicate>& predicates,
                                   const std::vector<Connector>& connectors, const GalleryOptions& options)
{
    return withOpenCatalogue(std::vector<int64_t>{}, [&](Connection& connection) {
        const GalleryOptions plain = withoutStacks(options);
        // No order is built here because the projection promises none; queryImageIdsGallery is the
        // one to use when ids must follow the pages.
        return executeIdProjectionQuery(connection, filterOf(predicates, connectors, plain), plain);
    });
}

WorkerFuture<uint64_t> countQueryImagesGallery(CatalogueWorkers& workers, std::vector<QueryPredicate> predicates,
                                               std::vector<Connector> connectors, GalleryOptions options)
{
    // The job can run after this function has returned, so it owns its arguments through the
    // moves. Inside it, predicates, connectors and options name the captured values, and the inner
    // [&] refers to those.
    return workers.submit<uint64_t>([predicates = std::move(predicates), connectors = std::move(connectors),
                                     options = std::move(options)] {
        // The catalogue is looked up when the job runs, not when it is submitted; if it has been
        // closed in between, the answer is 0.
        return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
            return executeImageCountQuery(connection, filterOf(predicates, connectors, options), options);
        });
    });
}

WorkerFuture<uint64_t> countQueryImagesScopedGallery(CatalogueWorkers& workers, ScopedQuery query,
                                                     GalleryOptions options)
{
    return workers.submit<uint64_t>([query = std::move(query), options = std::move(options)] {
        return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
            // The options pass through unchanged, so this count can be lower than that of
            // countQueryImagesScoped when stack collapse is on.
            return countQueryImagesScopedGalleryImpl(connection, query, options);
        });
    });
}

WorkerFuture<std::vector<ImageRecord>> queryImagesGallery(CatalogueWorkers& workers,
                                                          std::vector<QueryPredicate> predicates,
                                                          std::vector<Connector> connectors, uint32_t limit,
                                                          uint32_t offset, GalleryOptions options)
{
    // Limit and offset are captured by value for the same reason as the moved arguments: the job
    // may outlive this call.
    return workers.submit<std::vector<ImageRecord>>([predicates = std::move(predicates),
                                                     connectors = std::move(connectors), limit, offset,
                                                     options = std::move(options)] {
        return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
            return executeImageRecordQuery(connection, query::orderByForFilter(predicates),
                                           filterOf(predicates, connectors, options), options, limit, offset);
        });
    });
}

WorkerFuture<std::vector<ImageRecord>> queryImagesScopedGallery(CatalogueWorkers& workers, ScopedQuery query,
                                                                uint32_t limit, uint32_t offset, GalleryOptions options)
{
    return workers.submit<std::vector<ImageRecord>>([query = std::move(query), limit, offset,
                                                     options = std::move(options)] {
        return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
            return queryImagesScopedGalleryImpl(connection, query, limit, offset, options);
        });
    });
}

WorkerFuture<std::vector<int64_t>> queryImageIdsGallery(CatalogueWorkers& workers,
                                                        std::vector<QueryPredicate> predicates,
                                                        std::vector<Connector> connectors, GalleryOptions options)
{
    return workers.submit<std::vector<int64_t>>([predicates = std::move(predicates), connectors = std::move(connectors),
                                                 options = std::move(options)] {
        return withOpenCatalogue(std::vector<int64_t>{}, [&](Connection& connection) {
            // The cap becomes the limit of an ordered read, so the ids kept are the first in page
            // order, which for a semantic search are the best scores. Without a cap, nullopt reads
            // the full list. The connectors are needed as well, because the predicates alone do
            // not say how they are joined.
            const bool capped = query::semanticDisplayCapApplies(predicates, connectors);
            return idsOrEmpty("query_image_ids_gallery",
                              executeOrderedIdQuery(connection, query::orderByForFilter(predicates),
                                                    filterOf(predicates, connectors, options), options,
                                                    capped ? std::optional<uint64_t>(query::kSemanticDisplayCap)
                                                           : std::nullopt));
        });
    });
}

WorkerFuture<std::vector<int64_t>> queryImageIdsScopedGallery(CatalogueWorkers& workers, ScopedQuery query,
                                                              GalleryOptions options)
{
    return workers.submit<std::vector<int64_t>>([query = std::move(query), options = std::move(options)] {
        return withOpenCatalogue(std::vector<int64_t>{}, [&](Connection& connection) {
            // The label differs from the unscoped list's, so the two kinds of failure are counted
            // apart.
            return idsOrEmpty("query_image_ids_scoped_gallery",
                              queryImageIdsScopedGalleryImpl(connection, query, options));
        });
    });
}

}  // namespace ovelmere::core

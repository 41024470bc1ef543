#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/ImageRecord.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "queries/GalleryQuery.h"
#include "queries/QueryPredicate.h"
#include "queries/ScopedGalleryQueries.h"

// The query builder's counts, pages and id lists. The plain forms take the catalogue lock
// on the calling thread and never collapse similar stacks; the gallery forms run as jobs on
// the worker of the `workers` they are given and collapse stacks as asked. With no catalogue open they write
// "Catalogue not initialized" and answer 0 or nothing; read failures answer the same and
// are recorded (counts, pages) or counted (ordered ids).
namespace ovelmere::core {

uint64_t countQueryImages(const std::vector<QueryPredicate>& predicates, const std::vector<Connector>& connectors,
                          const GalleryOptions& options);
uint64_t countQueryImagesScoped(const ScopedQuery& query, const GalleryOptions& options);
std::vector<ImageRecord> queryImages(const std::vector<QueryPredicate>& predicates,
                                     const std::vector<Connector>& connectors, uint32_t limit, uint32_t offset,
                                     const GalleryOptions& options);
std::vector<ImageRecord> queryImagesScoped(const ScopedQuery& query, uint32_t limit, uint32_t offset,
                                           const GalleryOptions& options);
// In no promised order.
std::vector<int64_t> queryImageIds(const std::vector<QueryPredicate>& predicates,
                                   const std::vector<Connector>& connectors, const GalleryOptions& options);

// Worker operations, strict: wait with awaitStrict. Dropping the future before the worker
// reaches the job leaves the catalogue untouched.
WorkerFuture<uint64_t> countQueryImagesGallery(CatalogueWorkers& workers, std::vector<QueryPredicate> predicates,
                                               std::vector<Connector> connectors, GalleryOptions options);
WorkerFuture<uint64_t> countQueryImagesScopedGallery(CatalogueWorkers& workers, ScopedQuery query,
                                                     GalleryOptions options);
WorkerFuture<std::vector<ImageRecord>> queryImagesGallery(CatalogueWorkers& workers,
                                                          std::vector<QueryPredicate> predicates,
                                                          std::vector<Connector> connectors, uint32_t limit,
                                                          uint32_t offset, GalleryOptions options);
WorkerFuture<std::vector<ImageRecord>> queryImagesScopedGallery(CatalogueWorkers& workers, ScopedQuery query,
                                                                uint32_t limit, uint32_t offset,
                                                                GalleryOptions options);
// In page order; at most 10000 when a semantic search orders the query and ends it.
WorkerFuture<std::vector<int64_t>> queryImageIdsGallery(CatalogueWorkers& workers,
                                                        std::vector<QueryPredicate> predicates,
                                                        std::vector<Connector> connectors, GalleryOptions options);
WorkerFuture<std::vector<int64_t>> queryImageIdsScopedGallery(CatalogueWorkers& workers, ScopedQuery query,
                                                              GalleryOptions options);

}  // namespace ovelmere::core

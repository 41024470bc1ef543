#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogue/ImageRecord.h"
#include "queries/GalleryQuery.h"
#include "queries/QueryPredicate.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A query as the gallery sends it: the user's conditions and the sidebar's scope, each a
// list of predicates folded by its connectors.
struct ScopedQuery {
    std::vector<QueryPredicate> predicates{};
    std::vector<Connector> connectors{};
    std::vector<QueryPredicate> scopePredicates{};
    std::vector<Connector> scopeConnectors{};
};

// One page of the scoped query in gallery order (the scope never changes the order).
std::vector<ImageRecord> queryImagesScopedGalleryImpl(Connection& connection, const ScopedQuery& query,
                                                      uint32_t limit, uint32_t offset, const GalleryOptions& options);

// Every id of the scoped query in gallery order; cut at the semantic display cap when the
// query is ordered by a search that ends it. Failure: "prepare " or "query " and the text.
Expected<std::vector<int64_t>> queryImageIdsScopedGalleryImpl(Connection& connection, const ScopedQuery& query,
                                                              const GalleryOptions& options);

uint64_t countQueryImagesScopedGalleryImpl(Connection& connection, const ScopedQuery& query,
                                           const GalleryOptions& options);

// The still photos named `fileName` in any letter case, in id order.
std::vector<ImageRecord> imageRecordsWithSameBasenameImpl(Connection& connection, std::string_view fileName);

}  // namespace ovelmere::core

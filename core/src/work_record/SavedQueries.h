#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "queries/QueryPredicate.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// Named query recipes: the predicates and the connectors between them, never results.

// `connectors`: connector i joins predicate i + 1.
using api::SavedQueryPayload;
using api::SavedQueryInfo;

// Store functions; the caller holds the catalogue lock.
std::optional<SavedQueryInfo> saveQueryImpl(Connection& connection, const std::string& name,
                                            const std::vector<QueryPredicate>& predicates,
                                            const std::vector<Connector>& connectors);
std::optional<SavedQueryPayload> loadSavedQueryImpl(Connection& connection, int64_t queryId);
std::vector<SavedQueryInfo> listSavedQueriesImpl(Connection& connection);
bool deleteSavedQueryImpl(Connection& connection, int64_t queryId);

// Operations: direct, under the catalogue lock.
std::optional<SavedQueryInfo> saveQuery(const std::string& name, const std::vector<QueryPredicate>& predicates,
                                        const std::vector<Connector>& connectors);
std::optional<SavedQueryPayload> loadSavedQuery(int64_t queryId);
std::vector<SavedQueryInfo> listSavedQueries();
bool deleteSavedQuery(int64_t queryId);

}  // namespace ovelmere::core

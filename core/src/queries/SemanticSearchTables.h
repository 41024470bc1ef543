#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "queries/QueryPredicate.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The connection's temporary tables of stored semantic searches: `semantic_key` (one row
// per stored search), `semantic_match` (the scored matches of each result), the scratch
// table `semantic_stage` and the sequence `semantic_seq`. Made right after the catalogue
// opens; gone when the connection closes.

// Creates them; a failure names the statement: "creating the semantic-search tables
// failed (<statement>): <error>".
Status createSemanticSearchTempTables(Connection& connection);

// True when all three tables and the sequence exist on the connection.
Expected<bool> semanticWorkTablesPresent(Connection& connection);

// The answer of preparing a query's semantic conditions.
// `missing`: positions of conditions without a stored result.
using api::SemanticPrepareResult;

// The text of the relaunch answer given while the tables are absent.
inline constexpr std::string_view kSemanticTablesUnavailable =
    "The search results table could not be created when the catalog opened, so searching is unavailable until "
    "Ovelmere is relaunched.";

// Which semantic conditions of a gallery query must still be searched; marks the stored
// ones in use at `now` (UTC text "%Y-%m-%d %H:%M:%S.ffffff") so eviction spares them.
SemanticPrepareResult semanticSearchPrepareImpl(Connection& connection, const std::vector<QueryPredicate>& predicates,
                                                const std::vector<Connector>& connectors, std::string_view now);

}  // namespace ovelmere::core

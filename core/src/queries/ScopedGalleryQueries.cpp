/*
 * Runs the gallery's scoped query in three forms (a page of records, the full id list, a count)
 * and looks up still photos by file name. The three forms take their condition from one helper, so
 * the same query and options select by the same condition in each. Order and display cap are
 * worked out from the user's predicates alone, never from the scope's.
 */
#include "queries/ScopedGalleryQueries.h"

#include <limits>

#include "queries/PredicateCompiler.h"

namespace ovelmere::core {

namespace {

SqlFragment scopedCondition(const ScopedQuery& query, bool collapseRawJpeg)
{
    return query::buildScopedFilterPredicateForView(query.predicates, query.connectors, query.scopePredicates,
                                                    query.scopeConnectors, collapseRawJpeg);
}

}  // namespace

std::vector<ImageRecord> queryImagesScopedGalleryImpl(Connection& connection, const ScopedQuery& query,
                                                      uint32_t limit, uint32_t offset, const GalleryOptions& options)
{
    return executeImageRecordQuery(connection, query::orderByForFilter(query.predicates),
                                   scopedCondition(query, options.applyRawJpegCollapse), options, limit, offset);
}

Expected<std::vector<int64_t>> queryImageIdsScopedGalleryImpl(Connection& connection, const ScopedQuery& query,
                                                              const GalleryOptions& options)
{
    // The cap reaches the executor as an optional limit, where nullopt leaves the list uncut.
    const bool capped = query::semanticDisplayCapApplies(query.predicates, query.connectors);
    return executeOrderedIdQuery(connection, query::orderByForFilter(query.predicates),
                                 scopedCondition(query, options.applyRawJpegCollapse), options,
                                 capped ? std::optional<uint64_t>(query::kSemanticDisplayCap) : std::nullopt);
}

// Passes no display cap, so for a capped search the count can be higher than the number of ids
// listed.
uint64_t countQueryImagesScopedGalleryImpl(Connection& connection, const ScopedQuery& query,
                                           const GalleryOptions& options)
{
    return executeImageCountQuery(connection, scopedCondition(query, options.applyRawJpegCollapse), options);
}

std::vector<ImageRecord> imageRecordsWithSameBasenameImpl(Connection& connection, std::string_view fileName)
{
    if (fileName.empty())
        return {};
    // The name goes in as a bound value between the two text pieces, so quotes in a file name
    // cannot end the SQL string.
    SqlFragment condition{.text = "LOWER(file_name) = LOWER("};
    condition.bind(std::string(fileName));
    condition += ")";
    const GalleryOptions stills{.mediaType = MediaType::stillsOnly};
    // The largest int64 serves as the page size, so every match fits on the first page.
    return executeImageRecordQuery(connection, SqlFragment{.text = "id ASC"}, condition, stills,
                                   std::numeric_limits<int64_t>::max(), 0);
}

}  // namespace ovelmere::core

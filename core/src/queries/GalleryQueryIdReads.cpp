// The gallery's id reads: every id in no promised order, and the ids in page order.
#include "queries/GalleryQuery.h"

#include <algorithm>

#include "queries/GalleryQuerySupport.h"
#include "sql/KeptIdLists.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

// Reads through a prepared statement and adds no ORDER BY of its own. A failed prepare, bind or
// query is written to the diagnostics and gives an empty vector, so a caller cannot tell it from a
// filter that matches nothing; executeOrderedIdQuery returns the error instead.
std::vector<int64_t> executeIdProjectionQuery(Connection& connection, const SqlFragment& filter,
                                              const GalleryOptions& options)
{
    using namespace query;
    const SqlFragment where = baseWhere(filter, options.applyRawJpegCollapse, options.mediaType);
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const std::string outer = outerConditions(options.applyDuplicateFilter, !join.empty());
    SqlFragment statement;
    if (outer.empty()) {
        statement = "SELECT id FROM images " + where;
    } else {
        const std::string columns =
            "id" + (options.applyDuplicateFilter ? ", " + std::string(kDuplicateGroupExpression) : std::string());
        statement = "SELECT id FROM ( " + innerQuery(columns, join, where) + " ) WHERE " + outer;
    }
    Expected<Statement> prepared = connection.prepare(statement.text);
    if (!prepared.ok()) {
        writeDiagnostic("Failed to prepare id projection query: " + prepared.error());
        return {};
    }
    const Status bound = prepared->bindAll(sqlParams(statement));
    // A failed bind is turned into failed rows, so the one check below handles both errors.
    Expected<Rows> rows = bound.ok() ? prepared->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute id projection query: " + rows.error());
        return {};
    }
    std::vector<int64_t> ids;
    while (rows->next()) {
        Expected<int64_t> id = rows->row().get<int64_t>(0);
        if (id.ok())
            ids.push_back(*id);
        else
            writeDiagnostic("Failed to read id row: " + id.error());
    }
    return ids;
}

// A kept list answers any limit by its prefix. Without one, a call with no limit goes through
// keptOrderedIds, while a limited call runs its own LIMIT statement and keeps nothing.
Expected<std::vector<int64_t>> executeOrderedIdQuery(Connection& connection, const SqlFragment& order,
                                                     const SqlFragment& filter, const GalleryOptions& options,
                                                     std::optional<uint64_t> limit)
{
    SqlFragment statement = query::galleryIdsSelect(order, filter, options);
    // The signature is taken before LIMIT is appended, so calls with different limits find the
    // same list.
    if (KeptIdLists::List kept = connection.keptIdLists().find(signatureOf(statement), connection.changeCount());
        kept || !limit) {
        if (!kept) {
            Expected<KeptIdLists::List> read = keptOrderedIds(connection, order, filter, options);
            if (!read.ok())
                return fail(read.error());
            kept = *read;
        }
        // The smaller value is taken before narrowing: limit 50 over 30 ids copies 30, over 200
        // ids 50.
        const size_t count = limit ? static_cast<size_t>(std::min<uint64_t>(*limit, kept->size())) : kept->size();
        return std::vector<int64_t>(kept->begin(), kept->begin() + static_cast<std::ptrdiff_t>(count));
    }
    // The limit is set here, since the branch above returns whenever it is absent.
    statement += " LIMIT " + std::to_string(*limit);
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    // Rows that cannot be read are left out, so fewer ids than the limit may come back without an
    // error.
    return collectReadableRows<int64_t>(*rows, "execute_ordered_id_query",
                                        [](const Row& row) { return row.get<int64_t>(0); })
        .values;
}

}  // namespace ovelmere::core

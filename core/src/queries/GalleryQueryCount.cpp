// The number of rows the gallery's pages of a query show.
#include "queries/GalleryQuery.h"

#include <algorithm>
#include <optional>
#include <string>

#include "catalogue/GalleryReadFailure.h"
#include "queries/GalleryQuerySupport.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

uint64_t executeImageCountQuery(Connection& connection, const SqlFragment& filter, const GalleryOptions& options)
{
    using namespace query;
    const SqlFragment where = baseWhere(filter, options.applyRawJpegCollapse, options.mediaType);
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const std::string outer = outerConditions(options.applyDuplicateFilter, !join.empty());
    SqlFragment statement;
    if (outer.empty()) {
        statement = "SELECT COUNT(*) FROM images " + where;
    } else if (join.empty()) {
        // Duplicates hidden, no stacks: each duplicate group counts once and each undated row on its
        // own, counted by grouping rather than by numbering every row.
        statement = "SELECT CAST(COALESCE(SUM(CASE WHEN capture_datetime IS NULL THEN group_rows ELSE 1 END), 0) AS "
                    "BIGINT) FROM ( SELECT capture_datetime, COUNT(*) AS group_rows FROM images " +
                    where +
                    " GROUP BY capture_datetime, camera_model, pixel_width, pixel_height, image_kind, LOWER(file_stem) )";
    } else {
        const std::string columns = "id, " + std::string(kDuplicateGroupExpression);
        statement = "SELECT COUNT(*) FROM ( " + innerQuery(columns, join, where) + " ) WHERE " + outer;
    }
    // Paging through one query asks the same count for every page: it is kept while nothing changes.
    std::string signature = signatureOf(statement);
    if (const std::optional<uint64_t> kept = connection.keptCounts().find(signature, connection.changeCount()))
        return *kept;
    const uint64_t readAt = connection.changeCount();
    Expected<int64_t> count = connection.queryValue<int64_t>(statement.text, sqlParams(statement));
    if (!count.ok()) {
        writeDiagnostic("Failed to query image count: " + count.error());
        recordGalleryQueryError("the count of photos could not be read", count.error());
        return 0;
    }
    const uint64_t counted = static_cast<uint64_t>(std::max<int64_t>(*count, 0));
    return connection.keptCounts().keep(std::move(signature), readAt, counted);
}

}  // namespace ovelmere::core

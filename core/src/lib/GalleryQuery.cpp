/*
 * Builds the SQL that picks the photos a gallery shows, and runs it for counts, record pages and
 * id lists. The count, page and id queries decide alike: baseWhere narrows the rows of images,
 * similarJoin attaches similar-photo groups, and outerConditions says which rows must still be
 * hidden. When nothing is left to hide the statement reads images directly; otherwise innerQuery
 * computes the group columns and an outer WHERE filters on them. Text and bound values travel
 * together in a SqlFragment, so the values stay in the order of their placeholders as fragments
 * are joined.
 */
#include "lib/GalleryQuery.h"

#include <algorithm>

#include "lib/Diagnostics.h"
#include "lib/GalleryReadFailure.h"
#include "lib/PredicateCompiler.h"
#include "lib/RowCollect.h"

namespace ovelmere::core {

namespace query {

namespace {

// Every record select starts with these columns in this order and follows them with
// duplicate_group_id; any helper columns come after that. Keep the order the same for all forms,
// since one row reader, imageRecordFromRow, serves them all.
constexpr std::string_view kRecordColumns =
    "id, epoch(indexed_timestamp) as indexed_ts_epoch, file_path, file_size, file_name, file_extension, "
    "created_timestamp, modified_timestamp, camera_make, camera_model, lens_model, focal_length, aperture, "
    "shutter_speed, iso, capture_datetime, pixel_width, pixel_height, color_space, bit_depth, gps_latitude, "
    "gps_longitude, gps_altitude, copyright, creator, description, rating, flag, color_label, rotation";

// A RAW is hidden behind a JPEG or HEIF of the same stem in its folder. The partners' (stem, folder) pairs are
// gathered once and matched as a set, rather than probed row by row; NULL stems and folders match nothing, as an
// equality would.
constexpr std::string_view kRawBehindPartner =
    "NOT (image_kind = 'raw' AND file_stem IS NOT NULL AND directory_path IS NOT NULL AND (file_stem, directory_path) "
    "IN ( SELECT j.file_stem, j.directory_path FROM images j WHERE j.image_kind IN ('jpeg', 'heif') AND j.file_stem IS "
    "NOT NULL AND j.directory_path IS NOT NULL ))";

// Starts with a comma because innerQuery appends it to a column list that is never empty. The
// image kind gets an alias of its own so that the window expression one level up can rank by it.
constexpr std::string_view kSimilarColumns = ", spgm.group_id AS similar_group_id, image_kind AS similar_image_kind";

// Names the one member of a similar group that stays visible: a JPEG or HEIF first, then a RAW,
// then anything else, the lowest id winning a tie. For a group of RAW 5, JPEG 9 and HEIF 12, all
// three rows get 9. The window runs over rows that already passed the WHERE, so if 9 and 12 are
// filtered out, 5 becomes the visible one.
constexpr std::string_view kSimilarVisibleExpression =
    "FIRST_VALUE(id) OVER ( PARTITION BY similar_group_id ORDER BY CASE WHEN similar_image_kind IN ('jpeg', 'heif') "
    "THEN 0 WHEN similar_image_kind = 'raw' THEN 1 ELSE 2 END, id ASC ROWS BETWEEN UNBOUNDED PRECEDING AND "
    "UNBOUNDED FOLLOWING ) AS similar_visible_id";

// Returns a view into the caller's text, not a copy, so it lives no longer than that text. Blank
// input gives an empty view.
std::string_view trimmed(std::string_view text)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// An empty result means that no row has to be hidden after grouping, and callers use it to choose
// the plain form over the wrapped one. Rows without a group have a NULL group id and pass through
// the IS NULL half of each condition.
std::string outerConditions(bool filterDuplicates, bool similarJoined)
{
    std::string conditions;
    if (filterDuplicates)
        conditions = "(duplicate_group_id IS NULL OR id = duplicate_group_id)";
    if (similarJoined)
        conditions += std::string(conditions.empty() ? "" : " AND ") + "(similar_group_id IS NULL OR id = similar_visible_id)";
    return conditions;
}

// The inner query of the outer form, wrapped with the stack's visible member when joined.
SqlFragment innerQuery(std::string_view columns, const SqlFragment& join, const SqlFragment& where)
{
    // The join stands before the WHERE in the text, so the version it binds also comes before the
    // filter's values.
    SqlFragment inner = "SELECT " + std::string(columns) + (join.empty() ? "" : std::string(kSimilarColumns)) +
                        " FROM images " + join + " " + where;
    if (join.empty())
        return inner;
    // The visible id needs a level of its own: a window result cannot be tested in the WHERE of
    // the select that computes it, and the window reads the similar_ aliases made one level below.
    return "SELECT *, " + std::string(kSimilarVisibleExpression) + " FROM ( " + inner + " )";
}

}  // namespace

// Takes the filter without the word WHERE and returns it with that word, or returns an empty
// fragment when there is no condition at all. The conditions are chained with a bare AND, so a
// filter with an OR at its top level must bring its own parentheses.
SqlFragment baseWhere(const SqlFragment& filter, bool collapseRawJpeg, MediaType media)
{
    SqlFragment parts = filter;
    const auto add = [&parts](std::string_view condition) {
        parts += parts.empty() ? "" : " AND ";
        parts += condition;
    };
    if (collapseRawJpeg)
        add(kRawBehindPartner);
    // IS NOT TRUE also keeps rows whose is_video is NULL, so these count as stills. Any other
    // media value adds no condition.
    if (media == MediaType::stillsOnly)
        add("is_video IS NOT TRUE");
    else if (media == MediaType::videosOnly)
        add("is_video IS TRUE");
    return parts.empty() ? parts : "WHERE " + parts;
}

// Returns an empty fragment when collapsing is off or the version is blank, and callers read that
// emptiness as "no stacks". Trimming serves only the blank test; the version is bound exactly as
// given.
SqlFragment similarJoin(bool collapseSimilar, std::string_view algorithmVersion)
{
    const std::string_view version = trimmed(algorithmVersion);
    if (!collapseSimilar || version.empty())
        return {};
    // The version test belongs in the ON clause. In the WHERE it would drop the photos without a
    // group, which the LEFT JOIN keeps with a NULL group id.
    SqlFragment join{.text = "LEFT JOIN similar_photo_group_member spgm ON spgm.image_id = images.id AND "
                             "spgm.algorithm_version = "};
    join.bind(std::string(algorithmVersion));
    return join;
}

// The record form ends in two open placeholders, so its caller must append the limit and then the
// offset as the last two values. The ids-only form has no limit, and a caller may add one to the
// end of the text.
SqlFragment gallerySelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                          bool idsOnly)
{
    const SqlFragment where = baseWhere(filter, options.applyRawJpegCollapse, options.mediaType);
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const std::string outer = outerConditions(options.applyDuplicateFilter, !join.empty());
    // The id breaks ties, so that photos with equal sort values keep one order and do not repeat
    // or go missing between two pages of unchanged data.
    const SqlFragment fullOrder = order + ", id ASC";
    if (outer.empty()) {
        if (idsOnly)
            return "SELECT id FROM images " + where + " ORDER BY " + fullOrder;
        return "SELECT " + std::string(kRecordColumns) + ", " + std::string(kDuplicateGroupExpression) +
               " FROM images " + where + " ORDER BY " + fullOrder + " LIMIT ? OFFSET ?";
    }
    // The ids-only form carries all these columns through the inner query as well, because the
    // outer ORDER BY may sort by any of them, such as rating or focus_score.
    const std::string columns = std::string(kRecordColumns) + ", " + std::string(kDuplicateGroupExpression) +
                                ", focus_score";
    return "SELECT " + std::string(idsOnly ? "id" : "*") + " FROM ( " + innerQuery(columns, join, where) +
           " ) WHERE " + outer + " ORDER BY " + fullOrder + (idsOnly ? "" : " LIMIT ? OFFSET ?");
}

// Uses the wrapped select when rows must be hidden, since the page can only be cut after hiding.
// Otherwise it cuts the page first and works out duplicate groups just for the capture times found
// on it.
SqlFragment galleryPageSelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                              int64_t limit, int64_t offset)
{
    const SqlFragment where = baseWhere(filter, options.applyRawJpegCollapse, options.mediaType);
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    if (!outerConditions(options.applyDuplicateFilter, !join.empty()).empty()) {
        SqlFragment statement = gallerySelect(order, filter, options, false);  // ends with "LIMIT ? OFFSET ?"
        statement.params.emplace_back(limit);
        statement.params.emplace_back(offset);
        return statement;
    }
    // No row is hidden, so the page is the top of the filtered rows; each page row's duplicate
    // group is then counted among the filtered rows that share its capture time only, instead of
    // numbering every row of the catalogue before the page is taken.
    SqlFragment statement = "WITH page AS ( SELECT " + std::string(kRecordColumns) +
                            ", focus_score, image_kind AS key_kind, LOWER(file_stem) AS key_stem FROM images " + where +
                            " ORDER BY " + order + ", id ASC LIMIT ";
    // The values follow the text: filter, order, limit, offset, then filter and order once more,
    // because both fragments are written into the statement twice.
    statement.bind(limit);
    statement += " OFFSET ";
    statement.bind(offset);
    // The g_ names keep these columns distinct from those of page in the join below. arg_min picks
    // the id with the lowest path: for copies at /a/x.jpg with id 7 and /b/x.jpg with id 3,
    // g_first is 7.
    statement += " ), grouped AS ( SELECT capture_datetime AS g_capture, camera_model AS g_model, pixel_width AS g_width, "
                 "pixel_height AS g_height, image_kind AS g_kind, LOWER(file_stem) AS g_stem, COUNT(*) AS g_count, "
                 "arg_min(id, file_path) AS g_first FROM images ";
    statement += where;
    // A photo without a capture time or without a second copy gets a NULL group. The other keys
    // are compared with IS NOT DISTINCT FROM, so a missing camera model matches another missing
    // one, where a plain equality would not. The LEFT JOIN keeps page rows that match no group.
    statement += std::string(where.empty() ? " WHERE " : " AND ") +
                 "capture_datetime IN (SELECT capture_datetime FROM page) GROUP BY ALL ) SELECT page.* EXCLUDE "
                 "(focus_score, key_kind, key_stem), CASE WHEN capture_datetime IS NULL THEN NULL WHEN g_count = 1 "
                 "THEN NULL ELSE g_first END AS duplicate_group_id FROM page LEFT JOIN grouped ON g_capture = "
                 "capture_datetime AND g_model IS NOT DISTINCT FROM camera_model AND g_width IS NOT DISTINCT FROM "
                 "pixel_width AND g_height IS NOT DISTINCT FROM pixel_height AND g_kind IS NOT DISTINCT FROM key_kind "
                 "AND g_stem IS NOT DISTINCT FROM key_stem ORDER BY ";
    // The order is stated again because a join does not promise to keep the order of the page it
    // reads. That is also why page carries focus_score, which the final select leaves out.
    statement += order + ", id ASC";
    return statement;
}

// A semantic condition decides the order wherever it stands among the predicates. Failing that,
// only the first predicate counts: rating followed by focus_num sorts by rating. Newest capture
// first settles ties and is the whole order in the remaining cases.
SqlFragment orderByForFilter(std::span<const QueryPredicate> predicates)
{
    if (const auto semantic = semanticOrderingCondition(predicates)) {
        // Sorts by the photo's best score among the results stored for this key. A photo without a
        // match has a NULL score and goes last.
        SqlFragment order{.text = "(SELECT MAX(m.score) FROM semantic_match m JOIN semantic_key k ON m.result_id = "
                                  "k.result_id WHERE k.key = "};
        order.bind(semantic->key);
        order += " AND m.image_id = id) DESC NULLS LAST, ";
        order += kNewestCaptureFirst;
        return order;
    }
    if (!predicates.empty()) {
        const std::string& kind = predicates.front().kind;
        if (kind == "rating" || kind == "rating_unrated")
            return "rating DESC NULLS LAST, " + SqlFragment{.text = std::string(kNewestCaptureFirst)};
        if (kind == "focus_num" || kind == "focus_quality")
            return "focus_score DESC NULLS LAST, " + SqlFragment{.text = std::string(kNewestCaptureFirst)};
    }
    return SqlFragment{.text = std::string(kNewestCaptureFirst)};
}

// Matches everything below the folder, at any depth. "/photos/trip//" becomes the pattern
// "/photos/trip/%", and the closing slash keeps "/photos/trip2" out. The root stays "/" and gives
// "/%". An empty prefix sets no condition.
SqlFragment folderCondition(std::string_view pathPrefix)
{
    if (pathPrefix.empty())
        return {};
    std::string folder(pathPrefix);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    SqlFragment condition{.text = "file_path LIKE "};
    condition.bind(likeEscape(folder == "/" ? folder : folder + "/") + "%");
    condition += " ESCAPE '\\'";
    return condition;
}

// Either prefix may be empty, and with both empty the result is too. A date prefix of "2024-05"
// matches the capture times that start with it, and leaves out photos without one.
SqlFragment buildPathDatePredicate(std::string_view pathPrefix, std::string_view datePrefix)
{
    SqlFragment condition = folderCondition(pathPrefix);
    if (!datePrefix.empty()) {
        condition += condition.empty() ? "capture_datetime LIKE " : " AND capture_datetime LIKE ";
        condition.bind(likeEscape(datePrefix) + "%");
        condition += " ESCAPE '\\'";
    }
    // Photos inside a .photoslibrary package are left out unless the chosen path itself names one.
    // The leading AND is valid here because a non-empty path has already produced a condition.
    if (!pathPrefix.empty() && pathPrefix.find(".photoslibrary") == std::string_view::npos)
        condition += " AND file_path NOT LIKE '%.photoslibrary/%'";
    return condition;
}

}  // namespace query

std::vector<SqlParam> sqlParams(const SqlFragment& fragment)
{
    return std::vector<SqlParam>(fragment.params.begin(), fragment.params.end());
}

namespace {

// The two words go in front of the error text, so the caller's message tells a failed prepare from
// a failed bind or query.
Expected<Rows> runFragment(Connection& connection, const SqlFragment& statement, const std::vector<SqlParam>& params,
                           std::string_view prepareWord, std::string_view queryWord)
{
    Expected<Statement> prepared = connection.prepare(statement.text);
    if (!prepared.ok())
        return fail(std::string(prepareWord) + prepared.error());
    const Status bound = prepared->bindAll(params);
    if (!bound.ok())
        return fail(std::string(queryWord) + bound.error());
    Expected<Rows> rows = prepared->query();
    if (!rows.ok())
        return fail(std::string(queryWord) + rows.error());
    return rows;
}

}  // namespace

// Returns 0 both for an empty gallery and for a failed query; the recorded gallery error is what
// tells them apart.
uint64_t executeImageCountQuery(Connection& connection, const SqlFragment& filter, const GalleryOptions& options)
{
    using namespace query;
    const SqlFragment where = baseWhere(filter, options.applyRawJpegCollapse, options.mediaType);
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const std::string outer = outerConditions(options.applyDuplicateFilter, !join.empty());
    SqlFragment statement;
    if (outer.empty()) {
        statement = "SELECT COUNT(*) FROM images " + where;
    } else {
        // The outer conditions name id and duplicate_group_id, so the inner query has to supply
        // both; innerQuery adds the similar columns itself.
        const std::string columns = "id, " + std::string(kDuplicateGroupExpression);
        statement = "SELECT COUNT(*) FROM ( " + innerQuery(columns, join, where) + " ) WHERE " + outer;
    }
    Expected<int64_t> count = connection.queryValue<int64_t>(statement.text, sqlParams(statement));
    if (!count.ok()) {
        writeDiagnostic("Failed to query image count: " + count.error());
        recordGalleryQueryError("the count of photos could not be read", count.error());
        return 0;
    }
    return static_cast<uint64_t>(std::max<int64_t>(*count, 0));
}

// A failed statement is recorded and gives an empty page. A row that cannot be read is only logged
// and skipped, so a page may hold fewer records than the limit even when more photos follow.
std::vector<ImageRecord> executeImageRecordQuery(Connection& connection, const SqlFragment& order,
                                                 const SqlFragment& filter, const GalleryOptions& options,
                                                 int64_t limit, int64_t offset)
{
    const SqlFragment statement = query::galleryPageSelect(order, filter, options, limit, offset);
    Expected<Statement> prepared = connection.prepare(statement.text);
    if (!prepared.ok()) {
        writeDiagnostic("Failed to prepare query: " + prepared.error());
        recordGalleryQueryError("the page of photos could not be prepared", prepared.error());
        return {};
    }
    Status bound = prepared->bindAll(sqlParams(statement));
    Expected<Rows> rows = bound.ok() ? prepared->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute query: " + rows.error());
        recordGalleryQueryError("the page of photos could not be read", rows.error());
        return {};
    }
    std::vector<ImageRecord> records;
    while (rows->next()) {
        Expected<ImageRecord> record = imageRecordFromRow(rows->row());
        if (record.ok())
            records.push_back(std::move(record).value());
        else
            writeDiagnostic("Failed to parse row: " + record.error());
    }
    return records;
}

// Returns the ids in no promised order. A failure goes only to the diagnostics and gives an empty
// list; unlike the count and the page, it records no gallery error.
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
        // The duplicate window is costly and only the duplicate condition reads it, so it is left
        // out when similar stacks alone are collapsed.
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

// Hands a failure back to the caller instead of an empty list, so "no photos" and "could not read"
// stay distinct.
Expected<std::vector<int64_t>> executeOrderedIdQuery(Connection& connection, const SqlFragment& order,
                                                     const SqlFragment& filter, const GalleryOptions& options,
                                                     std::optional<uint64_t> limit)
{
    SqlFragment statement = query::gallerySelect(order, filter, options, true);
    // No limit returns every id, while a limit of 0 returns none. The number is written straight
    // into the text, which leaves the bound values as they were.
    if (limit)
        statement += " LIMIT " + std::to_string(*limit);
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    return collectReadableRows<int64_t>(*rows, "execute_ordered_id_query",
                                        [](const Row& row) { return row.get<int64_t>(0); })
        .values;
}

}  // namespace ovelmere::core

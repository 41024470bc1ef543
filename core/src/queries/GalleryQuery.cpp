#include "queries/GalleryQuery.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <type_traits>
#include <variant>

#include "catalogue/GalleryReadFailure.h"
#include "queries/PredicateCompiler.h"
#include "sql/KeptIdLists.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace query {

namespace {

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

// kRawBehindPartner for one row of `images` at a time.
constexpr std::string_view kRawBehindPartnerRowWise =
    "NOT (image_kind = 'raw' AND file_stem IS NOT NULL AND directory_path IS NOT NULL AND EXISTS ( SELECT 1 FROM images "
    "j WHERE j.image_kind IN ('jpeg', 'heif') AND j.file_stem = images.file_stem AND j.directory_path = "
    "images.directory_path ))";

// kRawBehindPartner for a page row, which carries its stem and folder as key_file_stem and key_folder.
constexpr std::string_view kRawBehindPagePartner =
    "NOT (key_kind = 'raw' AND key_file_stem IS NOT NULL AND key_folder IS NOT NULL AND EXISTS ( SELECT 1 FROM images "
    "j WHERE j.image_kind IN ('jpeg', 'heif') AND j.file_stem = page.key_file_stem AND j.directory_path = "
    "page.key_folder ))";

// kRawBehindPartner for the rows of a page's capture times and for its page rows, matched against
// `partners`: the JPEG and HEIF rows of the stems those rows carry, gathered beforehand.
constexpr std::string_view kRawBehindGatheredPartner =
    "NOT (image_kind = 'raw' AND file_stem IS NOT NULL AND directory_path IS NOT NULL AND (file_stem, directory_path) "
    "IN ( SELECT p_stem, p_folder FROM partners ))";
constexpr std::string_view kRawBehindGatheredPagePartner =
    "NOT (key_kind = 'raw' AND key_file_stem IS NOT NULL AND key_folder IS NOT NULL AND (key_file_stem, key_folder) "
    "IN ( SELECT p_stem, p_folder FROM partners ))";

constexpr std::string_view kSimilarColumns = ", spgm.group_id AS similar_group_id, image_kind AS similar_image_kind";

constexpr std::string_view kSimilarVisibleExpression =
    "FIRST_VALUE(id) OVER ( PARTITION BY similar_group_id ORDER BY CASE WHEN similar_image_kind IN ('jpeg', 'heif') "
    "THEN 0 WHEN similar_image_kind = 'raw' THEN 1 ELSE 2 END, id ASC ROWS BETWEEN UNBOUNDED PRECEDING AND "
    "UNBOUNDED FOLLOWING ) AS similar_visible_id";

// Binds each of `values` in turn, separated by commas.
void bindEach(SqlFragment& statement, const std::set<std::string>& values)
{
    bool first = true;
    for (const std::string& value : values) {
        statement += first ? "" : ", ";
        statement.bind(value);
        first = false;
    }
}

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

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
    SqlFragment inner = "SELECT " + std::string(columns) + (join.empty() ? "" : std::string(kSimilarColumns)) +
                        " FROM images " + join + " " + where;
    if (join.empty())
        return inner;
    return "SELECT *, " + std::string(kSimilarVisibleExpression) + " FROM ( " + inner + " )";
}

}  // namespace

SqlFragment baseWhere(const SqlFragment& filter, bool collapseRawJpeg, MediaType media)
{
    SqlFragment parts = filter;
    const auto add = [&parts](std::string_view condition) {
        parts += parts.empty() ? "" : " AND ";
        parts += condition;
    };
    if (collapseRawJpeg)
        add(kRawBehindPartner);
    if (media == MediaType::stillsOnly)
        add("is_video IS NOT TRUE");
    else if (media == MediaType::videosOnly)
        add("is_video IS TRUE");
    return parts.empty() ? parts : "WHERE " + parts;
}

SqlFragment similarJoin(bool collapseSimilar, std::string_view algorithmVersion)
{
    const std::string_view version = trimmed(algorithmVersion);
    if (!collapseSimilar || version.empty())
        return {};
    SqlFragment join{.text = "LEFT JOIN similar_photo_group_member spgm ON spgm.image_id = images.id AND "
                             "spgm.algorithm_version = "};
    join.bind(std::string(algorithmVersion));
    return join;
}

SqlFragment gallerySelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                          bool idsOnly)
{
    const SqlFragment where = baseWhere(filter, options.applyRawJpegCollapse, options.mediaType);
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const std::string outer = outerConditions(options.applyDuplicateFilter, !join.empty());
    const SqlFragment fullOrder = order + ", id ASC";
    if (outer.empty()) {
        if (idsOnly)
            return "SELECT id FROM images " + where + " ORDER BY " + fullOrder;
        return "SELECT " + std::string(kRecordColumns) + ", " + std::string(kDuplicateGroupExpression) +
               " FROM images " + where + " ORDER BY " + fullOrder + " LIMIT ? OFFSET ?";
    }
    const std::string columns = std::string(kRecordColumns) + ", " + std::string(kDuplicateGroupExpression) +
                                ", focus_score";
    return "SELECT " + std::string(idsOnly ? "id" : "*") + " FROM ( " + innerQuery(columns, join, where) +
           " ) WHERE " + outer + " ORDER BY " + fullOrder + (idsOnly ? "" : " LIMIT ? OFFSET ?");
}

namespace {

// The duplicate groups of the rows of `where` among `near`, the rows captured at a capture time of the
// page rows: the same groups the whole-catalogue window numbers, read for those times only, so that
// the rest of `where` is checked on those rows alone.
SqlFragment groupsOfNear(const SqlFragment& where)
{
    return "grouped AS ( SELECT capture_datetime AS g_capture, camera_model AS g_model, pixel_width AS g_width, "
           "pixel_height AS g_height, image_kind AS g_kind, LOWER(file_stem) AS g_stem, COUNT(*) AS g_count, "
           "arg_min(id, file_path) AS g_first FROM near AS images " +
           where + " GROUP BY ALL )";
}

// groupsOfNear, the page rows' capture times read from `page`.
SqlFragment duplicateGroupsOf(const SqlFragment& where)
{
    return "near AS MATERIALIZED ( SELECT * FROM images WHERE capture_datetime IN (SELECT capture_datetime FROM page) "
           "), " +
           groupsOfNear(where);
}

constexpr std::string_view kDuplicateGroupJoin =
    " LEFT JOIN grouped ON g_capture = capture_datetime AND g_model IS NOT DISTINCT FROM camera_model AND g_width IS "
    "NOT DISTINCT FROM pixel_width AND g_height IS NOT DISTINCT FROM pixel_height AND g_kind IS NOT DISTINCT FROM "
    "key_kind AND g_stem IS NOT DISTINCT FROM key_stem";

constexpr std::string_view kJoinedDuplicateGroup =
    "CASE WHEN capture_datetime IS NULL THEN NULL WHEN g_count = 1 THEN NULL ELSE g_first END AS duplicate_group_id";

// The member each stack of the page rows shows, chosen among the stack's rows of `where`, which is
// checked on the members of those stacks alone.
SqlFragment visibleStackMembersOf(const SqlFragment& join, const SqlFragment& where)
{
    return "stacked AS MATERIALIZED ( SELECT * FROM images WHERE id IN (SELECT image_id FROM "
           "similar_photo_group_member WHERE group_id IN (SELECT similar_group_id FROM page)) ), stacks AS ( SELECT "
           "spgm.group_id AS s_group, first(images.id ORDER BY CASE WHEN images.image_kind IN ('jpeg', 'heif') THEN 0 "
           "WHEN images.image_kind = 'raw' THEN 1 ELSE 2 END, images.id ASC) AS s_visible FROM stacked AS images " +
           join + " " + where + " GROUP BY spgm.group_id )";
}

// The same rows as baseWhere, its RAW-behind-partner condition checked row by row: cheaper than
// gathering every partner once when only a few rows reach it.
SqlFragment rowWiseWhere(const SqlFragment& filter, const GalleryOptions& options)
{
    SqlFragment where = baseWhere(filter, false, options.mediaType);
    if (options.applyRawJpegCollapse)
        where += std::string(where.empty() ? "WHERE " : " AND ") + std::string(kRawBehindPartnerRowWise);
    return where;
}

// The record columns of a page row, with what the hiding rules read.
std::string pageColumns(const SqlFragment& join)
{
    return "SELECT " + std::string(kRecordColumns) +
           ", focus_score, image_kind AS key_kind, LOWER(file_stem) AS key_stem, file_stem AS key_file_stem, "
           "directory_path AS key_folder" +
           (join.empty() ? std::string() : ", spgm.group_id AS similar_group_id") + " ";
}

// The page rows: the images `source` names (its FROM clause and condition).
SqlFragment pageRowsOf(const SqlFragment& source, const SqlFragment& join)
{
    return "page AS ( " + pageColumns(join) + source + " )";
}

constexpr std::string_view kPageWorkColumns = "focus_score, key_kind, key_stem, key_file_stem, key_folder";

bool hidesRows(const GalleryOptions& options)
{
    return options.applyDuplicateFilter || options.applyRawJpegCollapse ||
           !similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion).empty();
}

// The page cut from the WITH list `statement` holding `page` (the candidate rows), `grouped` (their
// duplicate groups) and, with stacks joined, `stacks`: each hiding rule is checked for those rows only.
SqlFragment pageOfRows(SqlFragment statement, const SqlFragment& join, const SqlFragment& order,
                       const GalleryOptions& options, int64_t limit, int64_t offset,
                       std::string_view rawCheck = kRawBehindPagePartner)
{
    statement += " SELECT page.* EXCLUDE (" + std::string(kPageWorkColumns) +
                 std::string(join.empty() ? "" : ", similar_group_id") + "), " + std::string(kJoinedDuplicateGroup) +
                 " FROM page" + std::string(kDuplicateGroupJoin) +
                 (join.empty() ? "" : " LEFT JOIN stacks ON s_group = similar_group_id");
    std::string shown;
    const auto add = [&shown](std::string_view condition) {
        shown += std::string(shown.empty() ? "" : " AND ") + std::string(condition);
    };
    if (options.applyRawJpegCollapse)
        add(rawCheck);
    if (options.applyDuplicateFilter)
        add("(capture_datetime IS NULL OR g_count = 1 OR id = g_first)");
    if (!join.empty())
        add("(similar_group_id IS NULL OR id = s_visible)");
    if (!shown.empty())
        statement += " WHERE " + shown;
    statement += " ORDER BY " + order + ", id ASC";
    if (hidesRows(options)) {
        statement += " LIMIT ";
        statement.bind(limit);
        statement += " OFFSET ";
        statement.bind(offset);
    }
    return statement;
}

// The page cut from the candidate rows `chosen` selects (a condition on `id`), appended to `statement`
// (a WITH list ending in ", "). Each hiding rule is checked for those rows only: their RAW partners,
// their capture times' duplicate groups, their stacks' members.
SqlFragment pageOfChosen(SqlFragment statement, std::string_view chosen, const SqlFragment& order,
                         const SqlFragment& filter, const GalleryOptions& options, int64_t limit, int64_t offset)
{
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const SqlFragment where = rowWiseWhere(filter, options);
    statement += pageRowsOf("FROM images " + join + " WHERE " + std::string(chosen), join) + ", " +
                 duplicateGroupsOf(where);
    if (!join.empty())
        statement += ", " + visibleStackMembersOf(join, where);
    return pageOfRows(std::move(statement), join, order, options, limit, offset);
}

}  // namespace

SqlFragment galleryCandidatesSelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                                    int64_t limit, int64_t offset, int64_t candidates)
{
    // Sorted by id alone, without the rows' other columns. When no row is hidden the candidates are
    // the page itself.
    const bool hiding = hidesRows(options);
    SqlFragment statement = "SELECT id, capture_datetime FROM images " +
                            similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion) + " " +
                            baseWhere(filter, false, options.mediaType) + " ORDER BY " + order + ", id ASC LIMIT ";
    statement.bind(hiding ? std::max(candidates, limit + offset) : limit);
    statement += " OFFSET ";
    statement.bind(hiding ? int64_t{0} : offset);
    return statement;
}

SqlFragment galleryPageSelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                              int64_t limit, int64_t offset, int64_t candidates)
{
    const SqlFragment chosen = galleryCandidatesSelect(order, filter, options, limit, offset, candidates);
    return pageOfChosen("WITH candidates AS ( " + chosen + " ), ", "id IN (SELECT id FROM candidates)", order, filter,
                        options, limit, offset);
}

SqlFragment galleryPageOfCandidates(const std::vector<Candidate>& candidates, const SqlFragment& order,
                                    const SqlFragment& filter, const GalleryOptions& options, int64_t limit,
                                    int64_t offset)
{
    // The rows of the candidates' capture times are read once, by the capture time's index, with the
    // times bound as values: they hold every dated candidate, whose row is taken from them rather than
    // looked up again. The ids are written as numbers, so that the primary key's index finds the
    // undated ones.
    std::set<std::string> times;
    std::string dated;
    std::string undated;
    for (const Candidate& candidate : candidates) {
        std::string& ids = candidate.captureTime ? dated : undated;
        ids += (ids.empty() ? "" : ", ") + std::to_string(candidate.id);
        if (candidate.captureTime)
            times.insert(*candidate.captureTime);
    }
    const SqlFragment join = similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const SqlFragment where = rowWiseWhere(filter, options);
    SqlFragment statement{.text = "WITH near AS MATERIALIZED ( SELECT * FROM images WHERE "};
    if (times.empty()) {
        statement += "false";
    } else {
        statement += "capture_datetime IN (";
        bindEach(statement, times);
        statement += ")";
    }
    statement += " ), page AS ( ";
    if (!dated.empty())
        statement += pageColumns(join) + "FROM near AS images " + join + " WHERE id IN (" + dated + ")";
    if (!dated.empty() && !undated.empty())
        statement += " UNION ALL ";
    if (!undated.empty())
        statement += pageColumns(join) + "FROM images " + join + " WHERE id IN (" + undated + ")";
    statement += " ), ";
    if (!options.applyRawJpegCollapse) {
        statement += groupsOfNear(where);
    } else {
        // The partners of those rows' stems alone, gathered once rather than looked for row by row.
        SqlFragment gathered = baseWhere(filter, false, options.mediaType);
        gathered += std::string(gathered.empty() ? "WHERE " : " AND ") + std::string(kRawBehindGatheredPartner);
        statement += "partners AS MATERIALIZED ( SELECT file_stem AS p_stem, directory_path AS p_folder FROM images "
                     "WHERE image_kind IN ('jpeg', 'heif') AND file_stem IS NOT NULL AND directory_path IS NOT NULL "
                     "AND file_stem IN ( SELECT file_stem FROM near UNION ALL SELECT key_file_stem FROM page ) ), " +
                     groupsOfNear(gathered);
    }
    if (!join.empty())
        statement += ", " + visibleStackMembersOf(join, where);
    return pageOfRows(std::move(statement), join, order, options, limit, offset,
                      options.applyRawJpegCollapse ? kRawBehindGatheredPagePartner : kRawBehindPagePartner);
}

SqlFragment galleryIdsSelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options)
{
    if (!options.applyDuplicateFilter ||
        !similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion).empty())
        return gallerySelect(order, filter, options, true);
    // A row is hidden when its duplicate group holds a row of a smaller path: the groups of more than
    // one row are gathered once, rather than every row numbered within its group.
    const SqlFragment where = baseWhere(filter, options.applyRawJpegCollapse, options.mediaType);
    const std::string also = where.empty() ? " WHERE " : " AND ";
    SqlFragment statement = "WITH shared AS ( SELECT capture_datetime AS g_capture, camera_model AS g_model, pixel_width "
                            "AS g_width, pixel_height AS g_height, image_kind AS g_kind, LOWER(file_stem) AS g_stem, "
                            "MIN(file_path) AS g_first_path FROM images " +
                            where;
    statement += also + "capture_datetime IS NOT NULL GROUP BY ALL HAVING COUNT(*) > 1 ) SELECT id FROM images " + where;
    statement += also + "NOT EXISTS ( SELECT 1 FROM shared WHERE g_capture = images.capture_datetime AND g_model IS NOT "
                        "DISTINCT FROM images.camera_model AND g_width IS NOT DISTINCT FROM images.pixel_width AND "
                        "g_height IS NOT DISTINCT FROM images.pixel_height AND g_kind IS NOT DISTINCT FROM "
                        "images.image_kind AND g_stem IS NOT DISTINCT FROM LOWER(images.file_stem) AND images.file_path "
                        "<> g_first_path ) ORDER BY " +
                 order + ", id ASC";
    return statement;
}

SqlFragment galleryRowsSelect(const std::vector<int64_t>& ids, const SqlFragment& filter, const GalleryOptions& options)
{
    std::string rows;
    for (size_t i = 0; i < ids.size(); ++i)
        rows += (i ? ", (" : "(") + std::to_string(ids[i]) + ", " + std::to_string(i) + ")";
    SqlFragment statement = "WITH wanted(wanted_id, wanted_position) AS ( VALUES " + rows + " ), " +
                            pageRowsOf(SqlFragment{.text = "FROM images JOIN wanted ON images.id = wanted.wanted_id"}, SqlFragment{}) + ", " +
                            duplicateGroupsOf(rowWiseWhere(filter, options));
    statement += " SELECT page.* EXCLUDE (" + std::string(kPageWorkColumns) + "), " +
                 std::string(kJoinedDuplicateGroup) + " FROM page JOIN wanted ON wanted_id = id" + std::string(kDuplicateGroupJoin) +
                 " ORDER BY wanted_position";
    return statement;
}

SqlFragment orderByForFilter(std::span<const QueryPredicate> predicates)
{
    if (const auto semantic = semanticOrderingCondition(predicates)) {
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

SqlFragment folderCondition(std::string_view pathPrefix)
{
    if (pathPrefix.empty())
        return {};
    std::string folder(pathPrefix);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // A plain prefix test: no character of the folder is a pattern, and DuckDB reads it faster than
    // an escaped LIKE.
    SqlFragment condition{.text = "starts_with(file_path, "};
    condition.bind(folder == "/" ? folder : folder + "/");
    condition += ")";
    return condition;
}

SqlFragment buildPathDatePredicate(std::string_view pathPrefix, std::string_view datePrefix)
{
    SqlFragment condition = folderCondition(pathPrefix);
    if (!datePrefix.empty()) {
        condition += condition.empty() ? "capture_datetime LIKE " : " AND capture_datetime LIKE ";
        condition.bind(likeEscape(datePrefix) + "%");
        condition += " ESCAPE '\\'";
    }
    if (!pathPrefix.empty() && pathPrefix.find(".photoslibrary") == std::string_view::npos)
        condition += " AND NOT contains(file_path, '.photoslibrary/')";
    return condition;
}

}  // namespace query

std::vector<SqlParam> sqlParams(const SqlFragment& fragment)
{
    return std::vector<SqlParam>(fragment.params.begin(), fragment.params.end());
}

namespace {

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

// A statement and its bound values as one text: equal texts read equal rows from an unchanged
// database.
std::string signatureOf(const SqlFragment& statement)
{
    std::string signature = statement.text;
    for (const SqlValue& value : statement.params) {
        signature += '\n';
        signature += std::to_string(value.index()) + ":";
        std::visit(
            [&signature](const auto& held) {
                using T = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    signature += std::to_string(held.size()) + ":" + held;
                } else if constexpr (std::is_same_v<T, double>) {
                    char exact[32];  // every bit of the value, so that close numbers never share a signature
                    std::snprintf(exact, sizeof exact, "%a", held);
                    signature += exact;
                } else if constexpr (!std::is_same_v<T, std::monostate>) {
                    signature += std::to_string(held);
                }
            },
            value);
    }
    return signature;
}

}  // namespace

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

namespace {

// The query's whole ordered id list, kept on the connection while the database is unchanged.
Expected<KeptIdLists::List> keptOrderedIds(Connection& connection, const SqlFragment& order, const SqlFragment& filter,
                                           const GalleryOptions& options)
{
    const SqlFragment statement = query::galleryIdsSelect(order, filter, options);
    std::string signature = signatureOf(statement);
    if (KeptIdLists::List kept = connection.keptIdLists().find(signature, connection.changeCount()))
        return kept;
    const uint64_t readAt = connection.changeCount();
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    std::vector<int64_t> ids =
        collectReadableRows<int64_t>(*rows, "execute_ordered_id_query", [](const Row& row) { return row.get<int64_t>(0); })
            .values;
    return connection.keptIdLists().keep(std::move(signature), readAt, std::move(ids));
}

// Runs a statement of a page read; a failure is written and recorded as the last gallery read failure.
std::optional<Rows> pageRows(Connection& connection, const SqlFragment& statement)
{
    Expected<Statement> prepared = connection.prepare(statement.text);
    if (!prepared.ok()) {
        writeDiagnostic("Failed to prepare query: " + prepared.error());
        recordGalleryQueryError("the page of photos could not be prepared", prepared.error());
        return std::nullopt;
    }
    Status bound = prepared->bindAll(sqlParams(statement));
    Expected<Rows> rows = bound.ok() ? prepared->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute query: " + rows.error());
        recordGalleryQueryError("the page of photos could not be read", rows.error());
        return std::nullopt;
    }
    return std::move(rows).value();
}

std::vector<ImageRecord> pageRecords(Connection& connection, const SqlFragment& statement)
{
    std::optional<Rows> rows = pageRows(connection, statement);
    if (!rows)
        return {};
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

// The ids and capture times a candidates statement reads.
std::vector<query::Candidate> readCandidates(Rows& rows)
{
    return collectReadableRows<query::Candidate>(rows, "execute_ordered_id_query",
                                                 [](const Row& row) -> Expected<query::Candidate> {
                                                     RowReader read(row);
                                                     query::Candidate candidate{
                                                         read.get<int64_t>(0), read.get<std::optional<std::string>>(1)};
                                                     if (!read.ok())
                                                         return fail(read.error());
                                                     return candidate;
                                                 })
        .values;
}

// The rows read on either side of a page whose duplicate groups are counted among the rows read.
constexpr int64_t kNeighbourRows = 50;

// The top rows read for a page whose hiding rules take rows out: twice the rows the page needs
// and a hundred leave room for them.
int64_t rowsForHiddenPage(int64_t limit, int64_t offset)
{
    return 2 * (offset + limit) + 100;
}

// The numbers written out, separated by commas: ids so written let the primary key's index find them.
template <class Numbers>
std::string listedNumbers(const Numbers& numbers)
{
    std::string listed;
    for (const int64_t number : numbers)
        listed += (listed.empty() ? "" : ", ") + std::to_string(number);
    return listed;
}

bool leadsWithCaptureTime(const SqlFragment& order)
{
    return order.text == query::kNewestCaptureFirst && order.params.empty();
}

// A row of a page read with its neighbours, with the rest of its duplicate-group key.
struct NeighbourRow {
    ImageRecord record;
    std::optional<std::string> model;
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<std::string> kind;
    std::optional<std::string> stem;
    std::optional<std::string> fileStem;
    std::optional<std::string> folder;

    bool sameGroupAs(const NeighbourRow& other) const
    {
        return record.captureDatetime == other.record.captureDatetime && model == other.model &&
               width == other.width && height == other.height && kind == other.kind && stem == other.stem;
    }
};

// The (stem, folder) pairs of the JPEG and HEIF rows of `stems`: the partners a RAW hides behind.
Expected<std::set<std::pair<std::string, std::string>>> partnersOfStems(Connection& connection,
                                                                        const std::set<std::string>& stems)
{
    std::set<std::pair<std::string, std::string>> partners;
    if (stems.empty())
        return partners;
    SqlFragment statement{.text = "SELECT file_stem, directory_path FROM images WHERE image_kind IN ('jpeg', 'heif') "
                                  "AND directory_path IS NOT NULL AND file_stem IN ("};
    query::bindEach(statement, stems);
    statement += ")";
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    while (rows->next()) {
        RowReader read(rows->row());
        std::string stem = read.get<std::string>(0);
        std::string folder = read.get<std::string>(1);
        if (!read.ok())
            return fail(read.error());
        partners.emplace(std::move(stem), std::move(folder));
    }
    return partners;
}

// A member of a stack of the rows a page read, among the rows of the page's filter.
struct StackMember {
    int64_t id = 0;
    int64_t group = 0;
    std::optional<std::string> kind;
    std::optional<std::string> fileStem;
    std::optional<std::string> folder;
};

// The stacks of `version` the rows `ids` are in (row id to stack), and every member of those
// stacks among the rows of `where`, `join` joining each row's stack as the gallery's statements do.
Expected<std::pair<std::map<int64_t, int64_t>, std::vector<StackMember>>>
stacksOfRows(Connection& connection, const std::vector<int64_t>& ids, const SqlFragment& join, const SqlFragment& where,
             const std::string& version)
{
    std::map<int64_t, int64_t> stackOf;
    std::vector<StackMember> members;
    if (ids.empty())
        return std::pair{std::move(stackOf), std::move(members)};
    SqlFragment statement{.text = "SELECT image_id, group_id FROM similar_photo_group_member WHERE algorithm_version = "};
    statement.bind(version);
    statement += " AND image_id IN (" + listedNumbers(ids) + ")";
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    std::set<int64_t> groups;
    while (rows->next()) {
        RowReader read(rows->row());
        const int64_t id = read.get<int64_t>(0);
        const int64_t group = read.get<int64_t>(1);
        if (!read.ok())
            return fail(read.error());
        stackOf[id] = group;
        groups.insert(group);
    }
    if (groups.empty())
        return std::pair{std::move(stackOf), std::move(members)};
    const SqlFragment memberRows = "SELECT images.id, spgm.group_id, image_kind, file_stem, directory_path FROM images " +
                                   join + " " + where + (where.empty() ? " WHERE " : " AND ") + "spgm.group_id IN (" +
                                   listedNumbers(groups) + ")";
    rows = runFragment(connection, memberRows, sqlParams(memberRows), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    while (rows->next()) {
        RowReader read(rows->row());
        StackMember member{.id = read.get<int64_t>(0),
                           .group = read.get<int64_t>(1),
                           .kind = read.get<std::optional<std::string>>(2),
                           .fileStem = read.get<std::optional<std::string>>(3),
                           .folder = read.get<std::optional<std::string>>(4)};
        if (!read.ok())
            return fail(read.error());
        members.push_back(std::move(member));
    }
    return std::pair{std::move(stackOf), std::move(members)};
}

// The page of the rows of `where` in the newest-first order, duplicates, RAWs behind their
// partners and all but one member of each stack hidden as `options` asks, read in one statement
// with the rows around it: from the first row when rows are hidden, otherwise with up to
// kNeighbourRows rows before the page; past it, kNeighbourRows more, or rowsForHiddenPage in all.
// Rows of one capture time are neighbours in that order, so every run of rows sharing a capture time
// was read whole but the one the read began or ended in, unless the read began at the first row or
// ran out of rows; the duplicate groups are counted within the runs read whole. Nothing when the page
// needs a row of a run that may not have been: the caller reads the page another way.
std::optional<std::vector<ImageRecord>> pageAmongNeighbours(Connection& connection, const SqlFragment& where,
                                                            const SqlFragment& order, const GalleryOptions& options,
                                                            int64_t limit, int64_t offset)
{
    const SqlFragment join = query::similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const bool hiding = query::hidesRows(options);
    const int64_t start = hiding ? 0 : offset - std::min(offset, kNeighbourRows);
    const int64_t wanted = hiding ? rowsForHiddenPage(limit, offset) : offset - start + limit + kNeighbourRows;
    SqlFragment statement = "SELECT " + std::string(query::kRecordColumns) +
                            ", NULL::BIGINT, camera_model, pixel_width, pixel_height, image_kind, LOWER(file_stem), "
                            "file_stem, directory_path FROM images " +
                            where + " ORDER BY " + order + ", id ASC LIMIT ";
    statement.bind(wanted);
    statement += " OFFSET ";
    statement.bind(start);
    std::optional<Rows> rows = pageRows(connection, statement);
    if (!rows)
        return std::vector<ImageRecord>{};
    std::vector<NeighbourRow> read;
    while (rows->next()) {
        Expected<ImageRecord> record = imageRecordFromRow(rows->row());
        RowReader keys(rows->row());
        NeighbourRow row{.record = {},
                         .model = keys.get<std::optional<std::string>>(31),
                         .width = keys.get<std::optional<int64_t>>(32),
                         .height = keys.get<std::optional<int64_t>>(33),
                         .kind = keys.get<std::optional<std::string>>(34),
                         .stem = keys.get<std::optional<std::string>>(35),
                         .fileStem = keys.get<std::optional<std::string>>(36),
                         .folder = keys.get<std::optional<std::string>>(37)};
        if (!record.ok() || !keys.ok())
            return std::nullopt;  // the other read drops and reports the row
        row.record = std::move(record).value();
        read.push_back(std::move(row));
    }
    const auto sameTime = [](const NeighbourRow& a, const NeighbourRow& b) {
        return a.record.captureDatetime && a.record.captureDatetime == b.record.captureDatetime;
    };
    const auto pageStart = static_cast<size_t>(hiding ? offset : offset - start);
    if (start > 0 && read.size() > pageStart && sameTime(read[pageStart], read.front()))
        return std::nullopt;
    // The run the read ended in may go on past it.
    const bool ranOut = static_cast<int64_t>(read.size()) < wanted;
    size_t usable = read.size();
    if (!ranOut && !read.empty())
        while (usable > 0 && sameTime(read[usable - 1], read.back()))
            --usable;
    read.resize(usable);

    const auto failed = [](const std::string& error) {
        writeDiagnostic("Failed to execute query: " + error);
        recordGalleryQueryError("the page of photos could not be read", error);
        return std::vector<ImageRecord>{};
    };
    std::map<int64_t, int64_t> stackOf;
    std::vector<StackMember> members;
    if (!join.empty()) {
        std::vector<int64_t> ids;
        for (const NeighbourRow& row : read)
            ids.push_back(row.record.id);
        auto stacks = stacksOfRows(connection, ids, join, where, options.similarAlgorithmVersion);
        if (!stacks.ok())
            return failed(stacks.error());
        std::tie(stackOf, members) = std::move(stacks).value();
    }
    const auto partnered = [](const auto& row) { return row.kind == "raw" && row.fileStem && row.folder; };
    if (options.applyRawJpegCollapse) {
        std::set<std::string> stems;
        for (const NeighbourRow& row : read)
            if (partnered(row))
                stems.insert(*row.fileStem);
        for (const StackMember& member : members)
            if (partnered(member))
                stems.insert(*member.fileStem);
        Expected<std::set<std::pair<std::string, std::string>>> partners = partnersOfStems(connection, stems);
        if (!partners.ok())
            return failed(partners.error());
        const auto hidden = [&](const auto& row) {
            return partnered(row) && partners->contains({*row.fileStem, *row.folder});
        };
        std::erase_if(read, hidden);
        std::erase_if(members, hidden);
    }
    // Each stack shows its JPEG or HEIF, else its RAW, else any other member, the lowest id first.
    std::map<int64_t, std::pair<int, int64_t>> visible;
    for (const StackMember& member : members) {
        const int rank = member.kind == "jpeg" || member.kind == "heif" ? 0 : member.kind == "raw" ? 1 : 2;
        const auto [entry, added] = visible.try_emplace(member.group, rank, member.id);
        if (!added && std::pair{rank, member.id} < entry->second)
            entry->second = {rank, member.id};
    }
    // Each row's group is looked for among the run of rows sharing its capture time.
    std::vector<ImageRecord> shown;
    size_t runStart = 0;
    for (size_t i = 0; i < read.size() && shown.size() < pageStart + static_cast<size_t>(limit); ++i) {
        const NeighbourRow& row = read[i];
        std::optional<int64_t> group;
        if (row.record.captureDatetime) {
            if (!sameTime(read[runStart], row))
                runStart = i;
            int64_t members = 0;
            const NeighbourRow* firstMember = nullptr;
            for (size_t j = runStart; j < read.size() && sameTime(read[j], row); ++j) {
                if (!read[j].sameGroupAs(row))
                    continue;
                ++members;
                if (!firstMember || read[j].record.filePath < firstMember->record.filePath)
                    firstMember = &read[j];
            }
            if (members > 1)
                group = firstMember->record.id;
        }
        if (options.applyDuplicateFilter && group && *group != row.record.id)
            continue;
        if (const auto stack = stackOf.find(row.record.id); stack != stackOf.end()) {
            const auto shownMember = visible.find(stack->second);
            if (shownMember == visible.end() || shownMember->second.second != row.record.id)
                continue;
        }
        shown.push_back(row.record);
        shown.back().duplicateGroupId = group;
    }
    if (shown.size() < pageStart + static_cast<size_t>(limit) && !ranOut)
        return std::nullopt;
    if (shown.size() <= pageStart)
        return std::vector<ImageRecord>{};
    return std::vector<ImageRecord>(std::make_move_iterator(shown.begin() + static_cast<std::ptrdiff_t>(pageStart)),
                                    std::make_move_iterator(shown.end()));
}

// The rows of the filter per capture day, newest first and undated last, kept while nothing changes.
Expected<DayCounts> keptDayCounts(Connection& connection, const SqlFragment& where)
{
    const SqlFragment statement = "SELECT substr(capture_datetime, 1, 10) AS day, COUNT(*) FROM images " + where +
                                  " GROUP BY day ORDER BY day DESC NULLS LAST";
    std::string signature = signatureOf(statement);
    if (std::optional<DayCounts> kept = connection.keptDayCounts().find(signature, connection.changeCount()))
        return *kept;
    const uint64_t readAt = connection.changeCount();
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    using Day = std::pair<std::optional<std::string>, int64_t>;
    CollectedRows<Day> days = collectReadableRows<Day>(*rows, "execute_day_count_query", [](const Row& row) -> Expected<Day> {
        RowReader read(row);
        Day day{read.get<std::optional<std::string>>(0), read.get<int64_t>(1)};
        if (!read.ok())
            return fail(read.error());
        return day;
    });
    if (days.dropped > 0)
        return fail("unreadable day counts");
    return connection.keptDayCounts().keep(std::move(signature), readAt,
                                           std::make_shared<const DayCounts::element_type>(std::move(days.values)));
}

// A deep page of the newest-first order with no row hidden, without sorting every row before it:
// rows of one capture day are neighbours in that order, so the page is cut from the rows of the
// days it falls in, after as many rows as the days before them hold. Nothing when the order or the
// options do not allow it, or the day counts could not be read.
std::optional<std::vector<ImageRecord>> deepPageByDays(Connection& connection, const SqlFragment& order,
                                                       const SqlFragment& filter, const GalleryOptions& options,
                                                       int64_t limit, int64_t offset)
{
    if (query::hidesRows(options) || !leadsWithCaptureTime(order))
        return std::nullopt;
    const SqlFragment where = query::baseWhere(filter, false, options.mediaType);
    Expected<DayCounts> days = keptDayCounts(connection, where);
    if (!days.ok()) {
        writeDiagnostic("Failed to count photos per day: " + days.error());
        return std::nullopt;
    }
    const auto& counts = **days;
    int64_t before = 0;
    size_t first = 0;
    while (first < counts.size() && before + counts[first].second <= offset)
        before += counts[first++].second;
    if (first == counts.size())
        return std::vector<ImageRecord>{};
    size_t last = first;
    for (int64_t reach = before + counts[first].second; reach < offset + limit && last + 1 < counts.size();)
        reach += counts[++last].second;
    // The undated rows, if any, are the last group.
    const bool undated = !counts[last].first;
    const size_t lastDated = undated ? last - 1 : last;
    SqlFragment within{};
    if (!undated || last > first) {
        // Every time of those days sorts from the earliest day on and, when the latest day ends in a
        // plain character, below that day with its last character raised: a bound the scan checks
        // cheaply before the days themselves.
        const std::string& earliest = *counts[lastDated].first;
        std::string above = *counts[first].first;
        within += "capture_datetime >= ";
        within.bind(earliest);
        if (!above.empty() && above.back() >= ' ' && above.back() < '~') {
            ++above.back();
            within += " AND capture_datetime < ";
            within.bind(above);
        }
        within += " AND substr(capture_datetime, 1, 10) BETWEEN ";
        within.bind(earliest);
        within += " AND ";
        within.bind(*counts[first].first);
    }
    if (undated)
        within += std::string(within.empty() ? "" : " OR ") + "capture_datetime IS NULL";
    const SqlFragment dayRows = where + (where.empty() ? " WHERE (" : " AND (") + within + ")";
    if (std::optional<std::vector<ImageRecord>> page =
            pageAmongNeighbours(connection, dayRows, order, options, limit, offset - before))
        return page;
    SqlFragment chosen = "SELECT id, capture_datetime FROM images " + dayRows + " ORDER BY " + order + ", id ASC LIMIT ";
    chosen.bind(limit);
    chosen += " OFFSET ";
    chosen.bind(offset - before);
    std::optional<Rows> rows = pageRows(connection, chosen);
    if (!rows)
        return std::vector<ImageRecord>{};
    const std::vector<query::Candidate> candidates = readCandidates(*rows);
    if (candidates.empty())
        return std::vector<ImageRecord>{};
    return pageRecords(connection, query::galleryPageOfCandidates(candidates, order, filter, options, limit, offset));
}

}  // namespace

std::vector<ImageRecord> executeImageRecordQuery(Connection& connection, const SqlFragment& order,
                                                 const SqlFragment& filter, const GalleryOptions& options,
                                                 int64_t limit, int64_t offset, int64_t topRowsReach)
{
    using namespace query;
    if (limit <= 0 || offset < 0 || limit > topRowsReach) {
        // A page no list slice serves well (a whole query at once) or one out of range: as stated.
        SqlFragment statement = gallerySelect(order, filter, options, false);
        statement.params.emplace_back(limit);
        statement.params.emplace_back(offset);
        return pageRecords(connection, statement);
    }
    auto pageOfList = [&](const std::vector<int64_t>& list) -> std::vector<ImageRecord> {
        if (offset >= static_cast<int64_t>(list.size()))
            return {};
        const auto first = list.begin() + offset;
        const std::vector<int64_t> slice(first, first + std::min<int64_t>(limit, list.end() - first));
        return pageRecords(connection, galleryRowsSelect(slice, filter, options));
    };
    // A list an earlier page read while nothing changed serves every page, the first ones too.
    if (KeptIdLists::List kept = connection.keptIdLists().find(signatureOf(galleryIdsSelect(order, filter, options)),
                                                               connection.changeCount()))
        return pageOfList(*kept);
    const bool hiding = hidesRows(options);
    if (offset > topRowsReach) {
        if (std::optional<std::vector<ImageRecord>> page =
                deepPageByDays(connection, order, filter, options, limit, offset))
            return *std::move(page);
    }
    if (offset <= topRowsReach && leadsWithCaptureTime(order)) {
        if (std::optional<std::vector<ImageRecord>> page = pageAmongNeighbours(
                connection, baseWhere(filter, false, options.mediaType), order, options, limit, offset))
            return *std::move(page);
    }
    if (offset <= topRowsReach) {
        // A page that still comes out short while more rows remain is read from the list below.
        const int64_t wanted = hiding ? rowsForHiddenPage(limit, offset) : limit;
        const SqlFragment chosen = galleryCandidatesSelect(order, filter, options, limit, offset, wanted);
        std::optional<Rows> rows = pageRows(connection, chosen);
        if (!rows)
            return {};
        const std::vector<Candidate> candidates = readCandidates(*rows);
        if (candidates.empty())
            return {};
        const int64_t read = static_cast<int64_t>(candidates.size());
        std::vector<ImageRecord> page =
            pageRecords(connection, galleryPageOfCandidates(candidates, order, filter, options, limit, offset));
        if (!hiding || static_cast<int64_t>(page.size()) == limit || read < wanted)
            return page;
    }
    Expected<KeptIdLists::List> ids = keptOrderedIds(connection, order, filter, options);
    if (!ids.ok()) {
        writeDiagnostic("Failed to execute query: " + ids.error());
        recordGalleryQueryError("the page of photos could not be read", ids.error());
        return {};
    }
    return pageOfList(**ids);
}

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

Expected<std::vector<int64_t>> executeOrderedIdQuery(Connection& connection, const SqlFragment& order,
                                                     const SqlFragment& filter, const GalleryOptions& options,
                                                     std::optional<uint64_t> limit)
{
    SqlFragment statement = query::galleryIdsSelect(order, filter, options);
    if (KeptIdLists::List kept = connection.keptIdLists().find(signatureOf(statement), connection.changeCount());
        kept || !limit) {
        if (!kept) {
            Expected<KeptIdLists::List> read = keptOrderedIds(connection, order, filter, options);
            if (!read.ok())
                return fail(read.error());
            kept = *read;
        }
        const size_t count = limit ? static_cast<size_t>(std::min<uint64_t>(*limit, kept->size())) : kept->size();
        return std::vector<int64_t>(kept->begin(), kept->begin() + static_cast<std::ptrdiff_t>(count));
    }
    statement += " LIMIT " + std::to_string(*limit);
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    return collectReadableRows<int64_t>(*rows, "execute_ordered_id_query",
                                        [](const Row& row) { return row.get<int64_t>(0); })
        .values;
}

}  // namespace ovelmere::core

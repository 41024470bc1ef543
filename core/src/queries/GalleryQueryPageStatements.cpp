// The statements of a gallery page cut from its candidate rows, and of the id list and the rows of given ids.
#include "queries/GalleryQuery.h"

#include <algorithm>
#include <set>
#include <string>

#include "queries/GalleryQuerySupport.h"

namespace ovelmere::core {

namespace query {

namespace {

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

}  // namespace query

}  // namespace ovelmere::core

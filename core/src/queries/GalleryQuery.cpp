/*
 * Composes the SQL of the gallery from fragments that carry their text and bound values together,
 * so values bind in the order their text is joined. gallerySelect puts row conditions from
 * baseWhere and the stack join from similarJoin around the record columns, and wraps them in an
 * outer query when rows must be hidden by group. orderByForFilter and buildPathDatePredicate
 * supply the order and the browse filter. No statement is run here.
 */
#include "queries/GalleryQuery.h"

#include <string>
#include <string_view>

#include "queries/GalleryQuerySupport.h"
#include "queries/PredicateCompiler.h"

namespace ovelmere::core {

namespace query {

namespace {

// A RAW is hidden behind a JPEG or HEIF of the same stem in its folder. The partners' (stem, folder) pairs are
// gathered once and matched as a set, rather than probed row by row; NULL stems and folders match nothing, as an
// equality would.
constexpr std::string_view kRawBehindPartner =
    "NOT (image_kind = 'raw' AND file_stem IS NOT NULL AND directory_path IS NOT NULL AND (file_stem, directory_path) "
    "IN ( SELECT j.file_stem, j.directory_path FROM images j WHERE j.image_kind IN ('jpeg', 'heif') AND j.file_stem IS "
    "NOT NULL AND j.directory_path IS NOT NULL ))";

std::string_view trimmed(std::string_view text)
{
    // Covers the space and codes 9 to 13, tab to carriage return, whatever the locale.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

SqlFragment baseWhere(const SqlFragment& filter, bool collapseRawJpeg, MediaType media)
{
    SqlFragment parts = filter;
    const auto add = [&parts](std::string_view condition) {
        // The filter is joined without parentheses, so a top-level OR in it must already be
        // enclosed, or AND would bind to its last part only.
        parts += parts.empty() ? "" : " AND ";
        parts += condition;
    };
    if (collapseRawJpeg)
        add(kRawBehindPartner);
    // IS NOT TRUE also takes rows whose is_video is NULL, so they count as stills.
    if (media == MediaType::stillsOnly)
        add("is_video IS NOT TRUE");
    else if (media == MediaType::videosOnly)
        add("is_video IS TRUE");
    return parts.empty() ? parts : "WHERE " + parts;
}

SqlFragment similarJoin(bool collapseSimilar, std::string_view algorithmVersion)
{
    // Trimming only decides whether the version is blank; the text is bound as given and must
    // equal the stored version exactly.
    const std::string_view version = trimmed(algorithmVersion);
    if (!collapseSimilar || version.empty())
        return {};
    // The version is tested in the ON part so that photos without a stack stay, with NULL in the
    // spgm columns; in a WHERE it would drop them.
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
    // Asks the join rather than the option, because a blank version gives no join even with the
    // option on.
    const std::string outer = outerConditions(options.applyDuplicateFilter, !join.empty());
    // The id settles ties, so pages of unchanged data neither repeat nor skip photos with equal
    // sort values.
    const SqlFragment fullOrder = order + ", id ASC";
    if (outer.empty()) {
        if (idsOnly)
            return "SELECT id FROM images " + where + " ORDER BY " + fullOrder;
        return "SELECT " + std::string(kRecordColumns) + ", " + std::string(kDuplicateGroupExpression) +
               " FROM images " + where + " ORDER BY " + fullOrder + " LIMIT ? OFFSET ?";
    }
    // The order is applied outside the subquery and may name focus_score, so the inner select has
    // to supply it.
    const std::string columns = std::string(kRecordColumns) + ", " + std::string(kDuplicateGroupExpression) +
                                ", focus_score";
    // A WHERE cannot test window results such as duplicate_group_id at its own level, so they are
    // computed inside and the hiding conditions stand outside.
    return "SELECT " + std::string(idsOnly ? "id" : "*") + " FROM ( " + innerQuery(columns, join, where) +
           " ) WHERE " + outer + " ORDER BY " + fullOrder + (idsOnly ? "" : " LIMIT ? OFFSET ?");
}

SqlFragment orderByForFilter(std::span<const QueryPredicate> predicates)
{
    if (const auto semantic = semanticOrderingCondition(predicates)) {
        // MAX gives one score even when several rows match a photo; a photo without a match gets
        // NULL and sorts last.
        SqlFragment order{.text = "(SELECT MAX(m.score) FROM semantic_match m JOIN semantic_key k ON m.result_id = "
                                  "k.result_id WHERE k.key = "};
        order.bind(semantic->key);
        order += " AND m.image_id = id) DESC NULLS LAST, ";
        order += kNewestCaptureFirst;
        return order;
    }
    if (!predicates.empty()) {
        // Only the first condition counts: a rating condition in second place leaves the newest
        // capture first.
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
    // The closing slash keeps to whole folder names: '/photos/a//' becomes '/photos/a/', which
    // does not match '/photos/ab/x.jpg'. The root stays '/', since '//' would match no ordinary
    // path.
    condition.bind(folder == "/" ? folder : folder + "/");
    condition += ")";
    return condition;
}

SqlFragment buildPathDatePredicate(std::string_view pathPrefix, std::string_view datePrefix)
{
    SqlFragment condition = folderCondition(pathPrefix);
    if (!datePrefix.empty()) {
        condition += condition.empty() ? "capture_datetime LIKE " : " AND capture_datetime LIKE ";
        // Escaping makes a '%' or '_' in the prefix literal; '2024-05' becomes '2024-05%'.
        condition.bind(likeEscape(datePrefix) + "%");
        condition += " ESCAPE '\\'";
    }
    // A non-empty prefix has already produced a folder condition, so the leading AND has a left
    // side. The search omits the slash, so a prefix that is the package itself also counts as
    // inside one.
    if (!pathPrefix.empty() && pathPrefix.find(".photoslibrary") == std::string_view::npos)
        condition += " AND NOT contains(file_path, '.photoslibrary/')";
    return condition;
}

}  // namespace query

// Keeps the order of the values, which must match the order of the question marks.
std::vector<SqlParam> sqlParams(const SqlFragment& fragment)
{
    return std::vector<SqlParam>(fragment.params.begin(), fragment.params.end());
}

}  // namespace ovelmere::core

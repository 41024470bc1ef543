/*
 * Compiles query predicates into SQL conditions on the images table, with text from the user
 * carried as bound values. criterionPredicate looks the kind up in a table of builders, and a
 * predicate that is incomplete or out of range becomes a condition matching nothing.
 * buildFilterPredicateForView widens some conditions to RAW partners and folds them from left to
 * right with the connectors; the scoped form joins two such folds with AND. Relative dates depend
 * on the day in CompileContext, so one context should serve a whole compilation. The last
 * functions find the semantic condition that orders the results and tell whether its display cap
 * applies.
 */
#include "queries/PredicateCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "queries/NumericPredicates.h"
#include "queries/QualityPredicates.h"
#include "queries/SemanticResultKey.h"
#include "support/Diagnostics.h"

namespace ovelmere::core::query {

namespace {

using namespace std::chrono;

// What a builder returns for a predicate it cannot use. criterionWithRawPartner compares against
// this value, so refusals have to return it as it is, not some other false text.
const SqlFragment kFalse{.text = "(FALSE)"};

SqlFragment literal(std::string text)
{
    return SqlFragment{.text = std::move(text)};
}

// "(<before>?<after>)" with `value` bound to the placeholder.
SqlFragment withValue(std::string_view before, const std::string& value, std::string_view after)
{
    SqlFragment fragment{.text = std::string(before)};
    fragment.bind(value);
    fragment += after;
    return fragment;
}

bool hasValue(const QueryPredicate& predicate)
{
    return predicate.value && !predicate.value->empty();
}

// Checks the shape YYYY:MM:DD alone, not the calendar, so 2024:02:31 passes. The shape is what
// matters for the comparisons: with fixed width and leading zeros, text order is date order.
bool isValidDay(const std::optional<std::string>& day)
{
    if (!day || day->size() != 10)
        return false;
    for (size_t i = 0; i < 10; ++i) {
        const char c = (*day)[i];
        const bool wantsColon = i == 4 || i == 7;
        if (wantsColon ? c != ':' : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

std::string dayText(year_month_day day)
{
    char buffer[32];
    // Pads to the same YYYY:MM:DD shape that isValidDay accepts, so computed days and days from a
    // query compare alike with the start of capture_datetime.
    std::snprintf(buffer, sizeof buffer, "%04d:%02u:%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer;
}

// A count 1-9999: an optional "+" and digits only, leading zeros allowed.
std::optional<int> dayCount(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    int count = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + (c - '0');
        // Tested after each digit, so count cannot exceed 99999 before the loop stops, however
        // long the text is. The limit also keeps 7 * count and 12 * count in startDay well inside
        // an int.
        if (count > 9999)
            return std::nullopt;
    }
    if (count < 1)
        return std::nullopt;
    return count;
}

// Keeps the day of the month, but no later than the last day of the target month: one month before
// 2024-03-31 is 2024-02-29, and twelve months before 2024-02-29 is 2023-02-28.
year_month_day monthsBefore(year_month_day today, int count)
{
    const year_month target = year_month(today.year(), today.month()) - months(count);
    const year_month_day_last last(target.year(), month_day_last(target.month()));
    return year_month_day(target.year(), target.month(), std::min(today.day(), last.day()));
}

// Here value holds the count and op the unit. With today at 2024-05-10, "7" and "days" give
// 2024-05-03, and "2" and "weeks" give 2024-04-26. An unknown unit leaves start empty.
std::optional<year_month_day> startDay(const QueryPredicate& predicate, year_month_day today)
{
    if (!predicate.value || !predicate.op)
        return std::nullopt;
    const auto count = dayCount(*predicate.value);
    if (!count || !today.ok())
        return std::nullopt;
    std::optional<year_month_day> start;
    if (*predicate.op == "days")
        start = year_month_day(sys_days(today) - days(*count));
    else if (*predicate.op == "weeks")
        start = year_month_day(sys_days(today) - days(7 * *count));
    else if (*predicate.op == "months")
        start = monthsBefore(today, *count);
    else if (*predicate.op == "years")
        start = monthsBefore(today, 12 * *count);
    // A start before year 0 is written with its minus sign, which sorts before every capture date.
    if (!start || !start->ok())
        return std::nullopt;
    return start;
}

SqlFragment dayComparison(const QueryPredicate& predicate, std::string_view sign)
{
    if (!isValidDay(predicate.day))
        return kFalse;
    // The first ten characters drop the time of day, so a photo taken at 2024:05:10 18:30:00
    // equals the day 2024:05:10, and "<=" includes the whole of that day.
    return withValue("(SUBSTRING(capture_datetime, 1, 10) " + std::string(sign) + " ", *predicate.day, ")");
}

// origin is a set of bits, so a keyword with origin 3 passes both "user" and "auto". A missing or
// unknown op adds no restriction. The text is pasted into the SQL without binding, which works
// because it comes from these fixed strings and not from the query.
std::string keywordOriginFilter(const std::optional<std::string>& op)
{
    if (!op)
        return {};
    if (*op == "user")
        return " AND (k.origin & 1) <> 0";
    if (*op == "auto")
        return " AND (k.origin & 2) <> 0";
    if (*op == "face")
        return " AND (k.origin & 4) <> 0";
    return {};
}

SqlFragment textEquals(const QueryPredicate& predicate, std::string_view column)
{
    if (!hasValue(predicate))
        return kFalse;
    // The column name goes into the SQL as text and must be a name fixed in the code, as in
    // kindTable; only the value is bound.
    return withValue("(" + std::string(column) + " = ", *predicate.value, ")");
}

SqlFragment fileNameLike(const QueryPredicate& predicate, bool anyBefore, bool anyAfter)
{
    if (!hasValue(predicate))
        return kFalse;
    // The wildcards are added after escaping, so those typed by the user stay literal: "img_1"
    // with both flags becomes %img\_1%. ILIKE ignores case, and that holds for the exact form as
    // well.
    const std::string pattern =
        std::string(anyBefore ? "%" : "") + likeEscape(*predicate.value) + (anyAfter ? "%" : "");
    return withValue("(file_name ILIKE ", pattern, " ESCAPE '\\')");
}

SqlFragment semanticPredicate(const QueryPredicate& predicate)
{
    if (!hasValue(predicate) || !predicate.op)
        return kFalse;
    // The key built from kind, value and op must equal the one under which the matches were stored
    // in semantic_key. A key without stored matches gives a condition that is true for no photo.
    const auto key = semanticResultKey(predicate.kind, *predicate.value, *predicate.op);
    if (!key || !isSemanticKeyText(*key))
        return kFalse;
    return withValue("(id IN (SELECT m.image_id FROM semantic_match m JOIN semantic_key k ON m.result_id = k.result_id "
                     "WHERE k.key = ",
                     *key, "))");
}

// Accepts whole numbers in a small range: 1 to 3 for eq and gt, 2 to 3 for lt. Photos without
// faces stay out of "lt", so lt 3 means one or two faces, and lt 1 is refused because nothing
// could meet it.
SqlFragment peopleCount(const QueryPredicate& predicate)
{
    if (!predicate.num || !predicate.op || !std::isfinite(*predicate.num) ||
        *predicate.num != std::floor(*predicate.num))
        return kFalse;
    const double n = *predicate.num;
    // Clamped before the conversion, because casting a double such as 1e30 to long long is
    // undefined. A clamped number then fails the range tests below.
    const std::string count = std::to_string(static_cast<long long>(std::clamp(n, -1e9, 1e9)));
    if (*predicate.op == "eq" && n >= 1 && n <= 3)
        return literal("(face_count = " + count + ")");
    if (*predicate.op == "gt" && n >= 1 && n <= 3)
        return literal("(face_count > " + count + ")");
    if (*predicate.op == "lt" && n >= 2 && n <= 3)
        return literal("(face_count >= 1 AND face_count < " + count + ")");
    return kFalse;
}

SqlFragment rating(const QueryPredicate& predicate)
{
    if (!predicate.stars || *predicate.stars < 1 || *predicate.stars > 5 || !predicate.op)
        return kFalse;
    const auto sign = comparisonSign(*predicate.op);
    if (!sign)
        return kFalse;
    // An unrated photo has a NULL rating, and comparing NULL is never true in SQL, so "lt 3" finds
    // photos with 1 or 2 stars but not unrated ones.
    return literal("(rating " + std::string(*sign) + " " + std::to_string(*predicate.stars) + ")");
}

bool isFlagValue(const std::optional<std::string>& value)
{
    return value && (*value == "pick" || *value == "reject");
}

bool isColourLabel(const std::optional<std::string>& value)
{
    return value && (*value == "red" || *value == "yellow" || *value == "green" || *value == "blue" ||
                     *value == "purple");
}

using Builder = SqlFragment (*)(const QueryPredicate&, const CompileContext&);

SqlFragment numeric(const QueryPredicate& p, std::string_view column)
{
    return literal(numericPredicate(column, p.op, p.num, p.numEnd));
}

SqlFragment displayed(const QueryPredicate& p, std::string_view column)
{
    return literal(displayedValuePredicate(column, p.op, p.num, p.numEnd));
}

// Maps each kind to its builder. The lambdas capture nothing, which is what lets them convert to
// the plain function pointers of Builder; whatever else a builder needs has to come through
// CompileContext.
const std::map<std::string, Builder, std::less<>>& kindTable()
{
    // Never destroyed: the catalogue worker may compile a query while the process ends.
    static const auto& table = *new std::map<std::string, Builder, std::less<>>{
        {"flag", [](const QueryPredicate& p, const CompileContext&) {
             return isFlagValue(p.value) ? withValue("(flag = ", *p.value, ")") : kFalse;
         }},
        {"flag_or_unflagged", [](const QueryPredicate& p, const CompileContext&) {
             // The NULL test is needed because flag = 'pick' is NULL, not true, for an unflagged
             // photo.
             return isFlagValue(p.value) ? withValue("(flag = ", *p.value, " OR flag IS NULL)") : kFalse;
         }},
        {"unflagged", [](const QueryPredicate&, const CompileContext&) { return literal("(flag IS NULL)"); }},
        {"color", [](const QueryPredicate& p, const CompileContext&) {
             return isColourLabel(p.value) ? withValue("(color_label = ", *p.value, ")") : kFalse;
         }},
        {"any_color", [](const QueryPredicate&, const CompileContext&) {
             // Counts a colour label or a colour keyword. no_color below is its exact opposite, so
             // a change to one needs the same change in the other.
             return literal("(color_label IS NOT NULL OR EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = images.id "
                            "AND k.color = TRUE))");
         }},
        {"no_color", [](const QueryPredicate&, const CompileContext&) {
             return literal("(color_label IS NULL AND NOT EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = "
                            "images.id AND k.color = TRUE))");
         }},
        {"rating", [](const QueryPredicate& p, const CompileContext&) { return rating(p); }},
        {"rating_unrated", [](const QueryPredicate&, const CompileContext&) { return literal("(rating IS NULL)"); }},
        {"date_equals", [](const QueryPredicate& p, const CompileContext&) { return dayComparison(p, "="); }},
        {"date_before", [](const QueryPredicate& p, const CompileContext&) { return dayComparison(p, "<="); }},
        {"date_after", [](const QueryPredicate& p, const CompileContext&) { return dayComparison(p, ">="); }},
        {"date_lt", [](const QueryPredicate& p, const CompileContext&) { return dayComparison(p, "<"); }},
        {"date_gt", [](const QueryPredicate& p, const CompileContext&) { return dayComparison(p, ">"); }},
        {"date_between", [](const QueryPredicate& p, const CompileContext&) {
             if (!isValidDay(p.day) || !isValidDay(p.dayEnd))
                 return kFalse;
             // The days may come in either order; text comparison sorts them because both have
             // passed isValidDay. low has to be bound before high to match the placeholders.
             const std::string& low = std::min(*p.day, *p.dayEnd);
             const std::string& high = std::max(*p.day, *p.dayEnd);
             SqlFragment fragment = withValue("(SUBSTRING(capture_datetime, 1, 10) BETWEEN ", low, " AND ");
             fragment.bind(high);
             fragment += ")";
             return fragment;
         }},
        {"date_in_last", [](const QueryPredicate& p, const CompileContext& context) {
             const auto start = startDay(p, context.today);
             // Sets a lower bound alone, so today and any later capture date match as well.
             return start ? withValue("(SUBSTRING(capture_datetime, 1, 10) >= ", dayText(*start), ")") : kFalse;
         }},
        {"capture_prefix", [](const QueryPredicate& p, const CompileContext&) {
             // Any leading part of the text works: "2024:05" finds a month and "2024" a year.
             return hasValue(p) ? withValue("(starts_with(capture_datetime, ", *p.value, "))") : kFalse;
         }},
        {"kind_is", [](const QueryPredicate& p, const CompileContext&) { return textEquals(p, "image_kind"); }},
        {"extension_is", [](const QueryPredicate& p, const CompileContext&) { return textEquals(p, "file_extension"); }},
        {"camera_make_is", [](const QueryPredicate& p, const CompileContext&) { return textEquals(p, "camera_make"); }},
        {"camera_model_is", [](const QueryPredicate& p, const CompileContext&) { return textEquals(p, "camera_model"); }},
        {"lens_is", [](const QueryPredicate& p, const CompileContext&) { return textEquals(p, "lens_model"); }},
        {"lens_contains", [](const QueryPredicate& p, const CompileContext&) {
             return hasValue(p) ? withValue("(lens_model ILIKE ", "%" + likeEscape(*p.value) + "%", " ESCAPE '\\')")
                                : kFalse;
         }},
        {"creator_is", [](const QueryPredicate& p, const CompileContext&) { return textEquals(p, "creator"); }},
        {"codec_is", [](const QueryPredicate& p, const CompileContext&) { return textEquals(p, "video_codec"); }},
        {"filename_exact", [](const QueryPredicate& p, const CompileContext&) { return fileNameLike(p, false, false); }},
        {"filename_starts", [](const QueryPredicate& p, const CompileContext&) { return fileNameLike(p, false, true); }},
        {"filename_ends", [](const QueryPredicate& p, const CompileContext&) { return fileNameLike(p, true, false); }},
        {"filename_contains", [](const QueryPredicate& p, const CompileContext&) { return fileNameLike(p, true, true); }},
        {"path_prefix", [](const QueryPredicate& p, const CompileContext&) {
             return hasValue(p) ? pathPrefixPredicate(*p.value) : kFalse;
         }},
        {"path_prefix_not", [](const QueryPredicate& p, const CompileContext&) {
             // Without a path nothing is excluded, so this answers TRUE where other kinds answer
             // FALSE. NOT covers the whole prefix condition: for a folder outside a photo library,
             // photos inside a .photoslibrary count as not in the folder.
             return hasValue(p) ? "(NOT " + pathPrefixPredicate(*p.value) + ")" : literal("(TRUE)");
         }},
        {"collection_is", [](const QueryPredicate& p, const CompileContext&) {
             return hasValue(p) ? withValue("(EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = images.id AND k.label = ",
                                            *p.value, " AND k.collection = TRUE))")
                                : kFalse;
         }},
        {"keyword_has", [](const QueryPredicate& p, const CompileContext&) {
             return hasValue(p) ? withValue("(EXISTS (SELECT 1 FROM keyword_visible k WHERE k.image_id = images.id AND "
                                            "k.label = ",
                                            *p.value, keywordOriginFilter(p.op) + "))")
                                : kFalse;
         }},
        {"keyword_not", [](const QueryPredicate& p, const CompileContext&) {
             // The origin filter sits inside the subquery, so it narrows what excludes a photo:
             // with op "auto", a photo that has the label from the user alone is still returned.
             return hasValue(p) ? withValue("(NOT EXISTS (SELECT 1 FROM keyword_visible k WHERE k.image_id = images.id "
                                            "AND k.label = ",
                                            *p.value, keywordOriginFilter(p.op) + "))")
                                : kFalse;
         }},
        {"keyword_none", [](const QueryPredicate& p, const CompileContext&) {
             // Colour keywords do not count, so a photo with nothing but a colour keyword still
             // has none. color may be NULL, and such a keyword is treated as an ordinary one.
             return literal("(NOT EXISTS (SELECT 1 FROM keyword_visible k WHERE k.image_id = images.id AND (k.color = "
                            "FALSE OR k.color IS NULL)" +
                            keywordOriginFilter(p.op) + "))");
         }},
        {"looks_like", [](const QueryPredicate& p, const CompileContext&) { return semanticPredicate(p); }},
        {"similar_to", [](const QueryPredicate& p, const CompileContext&) { return semanticPredicate(p); }},
        {"people_count", [](const QueryPredicate& p, const CompileContext&) { return peopleCount(p); }},
        {"face_quality", [](const QueryPredicate& p, const CompileContext&) { return literal(faceQualityPredicate(p)); }},
        {"focus_quality", [](const QueryPredicate& p, const CompileContext&) { return literal(focusQualityPredicate(p)); }},
        {"iso_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "iso"); }},
        {"focus_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "focus_score"); }},
        {"focal_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "focal_length"); }},
        {"negative_conf_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "negative_confidence"); }},
        {"eyes_open_count_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "face_eyes_open_count"); }},
        {"blink_risk_count_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "face_blink_risk_count"); }},
        {"face_quality_min_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "face_quality_min"); }},
        {"face_quality_best_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "face_quality_best"); }},
        {"face_quality_average_num", [](const QueryPredicate& p, const CompileContext&) { return numeric(p, "face_quality_average"); }},
        {"duration_num", [](const QueryPredicate& p, const CompileContext&) { return displayed(p, "duration_seconds"); }},
        {"framerate_num", [](const QueryPredicate& p, const CompileContext&) { return displayed(p, "frame_rate"); }},
        {"shutter_num", [](const QueryPredicate& p, const CompileContext&) { return displayed(p, "shutter_speed"); }},
        {"aperture_num", [](const QueryPredicate& p, const CompileContext&) { return displayed(p, "aperture"); }},
        {"dynrange_hdr10", [](const QueryPredicate&, const CompileContext&) { return literal("(color_transfer = 'smpte2084')"); }},
        {"dynrange_hlg", [](const QueryPredicate&, const CompileContext&) { return literal("(color_transfer = 'arib-std-b67')"); }},
        {"dynrange_dv", [](const QueryPredicate&, const CompileContext&) { return literal("(dv_profile IS NOT NULL)"); }},
        {"dynrange_sdr", [](const QueryPredicate&, const CompileContext&) {
             // The separate IS NULL test matters: NOT IN yields NULL for a NULL color_transfer,
             // and videos without that tag would otherwise fall out of every dynamic range filter.
             return literal("(is_video IS TRUE AND dv_profile IS NULL AND (color_transfer IS NULL OR color_transfer NOT "
                            "IN ('arib-std-b67', 'smpte2084')))");
         }},
        {"audio_present", [](const QueryPredicate&, const CompileContext&) { return literal("(has_audio = TRUE)"); }},
        {"audio_absent", [](const QueryPredicate&, const CompileContext&) { return literal("(has_audio = FALSE)"); }},
        {"livephoto_yes", [](const QueryPredicate&, const CompileContext&) {
             return literal("(is_video IS TRUE AND live_photo_id IS NOT NULL)");
         }},
        {"livephoto_no", [](const QueryPredicate&, const CompileContext&) {
             return literal("(is_video IS TRUE AND live_photo_id IS NULL)");
         }},
    };
    return table;
}

// These kinds test the file itself, where the RAW and JPEG of a pair differ.
bool widensToRawPartner(std::string_view kind)
{
    return kind == "kind_is" || kind == "extension_is" || kind == "filename_ends" || kind == "filename_exact" ||
           kind == "filename_starts" || kind == "filename_contains";
}

}  // namespace

CompileContext currentCompileContext()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets. The day is the local one,
    // so relative dates turn at local midnight.
    return {.today = year_month_day(year(local.tm_year + 1900), month(local.tm_mon + 1), day(local.tm_mday))};
}

SqlFragment criterionPredicate(const QueryPredicate& predicate, const CompileContext& context)
{
    const auto& table = kindTable();
    const auto found = table.find(predicate.kind);
    // An unknown kind matches nothing instead of being ignored, so a filter that is not understood
    // does not widen the result.
    if (found == table.end()) {
        writeDiagnostic("Unknown query predicate kind '" + predicate.kind + "'");
        return kFalse;
    }
    return found->second(predicate, context);
}

SqlFragment criterionPredicate(const QueryPredicate& predicate)
{
    return criterionPredicate(predicate, currentCompileContext());
}

SqlFragment criterionWithRawPartner(const QueryPredicate& predicate, bool collapseRawJpeg, const CompileContext& context)
{
    SqlFragment condition = criterionPredicate(predicate, context);
    // A refused condition stays plain kFalse, as no RAW could meet it either.
    if (!collapseRawJpeg || !widensToRawPartner(predicate.kind) || condition == kFalse)
        return condition;
    // When pairs are collapsed, the JPEG or HEIF stands for its RAW, so a filter on a RAW
    // extension would find just the hidden half. The added branch also accepts a JPEG or HEIF
    // whose RAW, with the same stem and folder, meets the condition. The condition stands in the
    // text twice: its columns refer to the photo itself the first time and to the RAW row the
    // second time.
    return "(" + condition +
           " OR (image_kind IN ('jpeg', 'heif') AND EXISTS ( SELECT 1 FROM ( SELECT file_stem AS pair_stem, "
           "directory_path AS pair_directory FROM images WHERE image_kind = 'raw' AND " +
           condition +
           " ) hidden_raw WHERE hidden_raw.pair_stem = images.file_stem AND hidden_raw.pair_directory = "
           "images.directory_path)))";
}

SqlFragment buildFilterPredicateForView(std::span<const QueryPredicate> predicates,
                                        std::span<const Connector> connectors, bool collapseRawJpeg,
                                        const CompileContext& context)
{
    // An empty fragment means no restriction; the scoped form relies on this to tell a missing
    // filter from one that matches nothing.
    if (predicates.empty())
        return {};
    SqlFragment folded = criterionWithRawPartner(predicates[0], collapseRawJpeg, context);
    for (size_t i = 1; i < predicates.size(); ++i) {
        const SqlFragment next = criterionWithRawPartner(predicates[i], collapseRawJpeg, context);
        // connectors[i - 1] joins predicate i to everything folded before it; a missing connector
        // counts as AND. There is no precedence: A or B and C becomes ((A) OR (B)) AND (C).
        const Connector connector = i - 1 < connectors.size() ? connectors[i - 1] : Connector::and_;
        switch (connector) {
        case Connector::and_:
            folded = "(" + folded + ") AND (" + next + ")";
            break;
        case Connector::or_:
            folded = "(" + folded + ") OR (" + next + ")";
            break;
        case Connector::xor_:
            // A comparison with a NULL side yields NULL, which would drop the photo. With COALESCE
            // an unrated photo counts as FALSE for "rating > 3" and can still match through the
            // other side.
            folded = "(COALESCE((" + folded + "), FALSE)) <> (COALESCE((" + next + "), FALSE))";
            break;
        }
    }
    return "(" + folded + ")";
}

SqlFragment buildFilterPredicateForView(std::span<const QueryPredicate> predicates,
                                        std::span<const Connector> connectors, bool collapseRawJpeg)
{
    return buildFilterPredicateForView(predicates, connectors, collapseRawJpeg, currentCompileContext());
}

SqlFragment buildScopedFilterPredicateForView(std::span<const QueryPredicate> predicates,
                                              std::span<const Connector> connectors,
                                              std::span<const QueryPredicate> scopePredicates,
                                              std::span<const Connector> scopeConnectors, bool collapseRawJpeg)
{
    // Read once for both halves, so a "last n days" in the query and one in the scope agree even
    // if midnight passes in between.
    const CompileContext context = currentCompileContext();
    SqlFragment query = buildFilterPredicateForView(predicates, connectors, collapseRawJpeg, context);
    SqlFragment scope = buildFilterPredicateForView(scopePredicates, scopeConnectors, collapseRawJpeg, context);
    if (query.empty())
        return scope;
    if (scope.empty())
        return query;
    return "(" + query + ") AND (" + scope + ")";
}

std::string likeEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // The backslash is escaped too, since it is the ESCAPE character of the patterns: "50%_a"
        // becomes 50\%\_a.
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

SqlFragment pathPrefixPredicate(std::string_view path)
{
    std::string folder(path);
    // Removes trailing slashes but keeps a lone "/" for the root. Exactly one slash is then put
    // back, so "/a/b" and "/a/b//" both search for "/a/b/" and do not match "/a/bc/x.jpg".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string children = folder == "/" ? folder : folder + "/";
    SqlFragment fragment = withValue("(starts_with(file_path, ", children, ")");
    // Photos inside a photo library are left out of an ordinary folder search, and included when
    // the path itself names a library.
    if (path.find(".photoslibrary") == std::string_view::npos)
        fragment += " AND file_path NOT LIKE '%.photoslibrary/%'";
    fragment += ")";
    return fragment;
}

std::optional<SemanticOrdering> semanticOrderingCondition(std::span<const QueryPredicate> predicates)
{
    // Walks backwards, so the last usable semantic condition wins. The decrement inside the test
    // lets the unsigned index reach 0 without wrapping.
    for (size_t i = predicates.size(); i-- > 0;) {
        const QueryPredicate& p = predicates[i];
        if (p.kind != "looks_like" && p.kind != "similar_to")
            continue;
        // A num of 0 takes the condition out of the ordering, though it still filters;
        // semanticPredicate does not look at num.
        if ((p.num && *p.num == 0) || !p.value || !p.op)
            continue;
        auto key = semanticResultKey(p.kind, *p.value, *p.op);
        if (key && isSemanticKeyText(*key))
            return SemanticOrdering{.position = i, .key = std::move(*key)};
    }
    return std::nullopt;
}

// The condition must come last and be joined by AND. As the fold runs from left to right, that
// last AND applies to everything before it, so each photo found is also a semantic match; after an
// OR or XOR, photos without a match could be in the result.
bool semanticDisplayCapApplies(std::span<const QueryPredicate> predicates, std::span<const Connector> connectors)
{
    const auto ordering = semanticOrderingCondition(predicates);
    if (!ordering || ordering->position + 1 != predicates.size())
        return false;
    // A single condition has no connector before it, and a missing one counts as AND, the same
    // default as in buildFilterPredicateForView. The two must stay in agreement.
    if (ordering->position == 0 || ordering->position - 1 >= connectors.size())
        return true;
    return connectors[ordering->position - 1] == Connector::and_;
}

}  // namespace ovelmere::core::query

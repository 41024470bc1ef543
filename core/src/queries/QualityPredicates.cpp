/*
 * Turns face and focus quality predicates into SQL conditions on the score columns of `images`.
 * Face quality compares a column with a fixed fraction, while focus quality compares it with a
 * quantile of that column's own scores, so the same focus level means a different score in each
 * library. Both readers parse their text into column and number pairs, build one condition per
 * column and hand the list to combineThresholds, which joins them by the mode. Parsing helpers
 * report malformed text as an empty optional, and the two predicate functions turn that into
 * "(FALSE)".
 */
#include "queries/QualityPredicates.h"

#include <algorithm>
#include <cmath>

#include "queries/NumericPredicates.h"

namespace ovelmere::core::query {

namespace {

constexpr std::string_view kFalse = "(FALSE)";

// Gives a view into `text`, not a copy, so the text behind it must outlive the result.
std::string_view trim(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Empty parts are kept: "a,,b" gives three parts and "" gives one empty part, so callers decide
// what a stray comma means. The parts are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop runs one step past the last character so that the part after the final separator is
    // pushed too; the size test comes first to keep text[i] in range.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// An optional "+" then digits only; none when empty, signed otherwise or above `limit`.
std::optional<int> unsignedDecimal(std::string_view text, int limit)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Testing the limit after each digit keeps the value small, so a long run of digits is
        // refused before it can overflow.
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(value);
}

// Lower edge of a level from 1 to 10, as a scalar subquery: level 1 is quantile 0, the lowest
// score, and level 8 is quantile 0.7. It ranks over the non-null scores of all images, not just
// those the rest of the query selects. The column is pasted into the SQL as is, so it must be a
// column name and never predicate text.
std::string quantileExpression(std::string_view column, int level)
{
    const std::string c(column);
    return "(SELECT quantile_cont(score, " + plainDecimalText((level - 1) / 10.0) + ") FROM (SELECT " + c +
           " AS score FROM images WHERE " + c + " IS NOT NULL) focus_values)";
}

std::optional<std::string_view> faceQualityColumn(std::string_view metric)
{
    if (metric == "best" || metric == "face")
        return "face_quality_best";
    if (metric == "min" || metric == "minimum" || metric == "lowest")
        return "face_quality_min";
    if (metric == "avg" || metric == "average")
        return "face_quality_average";
    return std::nullopt;
}

// focusSubjectColumn picks from this table by index, so a change of order here must be made there
// as well.
constexpr std::string_view kFocusColumns[] = {
    "focus_human_score", "focus_animal_score", "focus_foreground_score",
    "focus_saliency_score", "focus_animal_pose_score", "focus_whole_image_score",
};

void addOnce(std::vector<std::string_view>& columns, std::string_view column)
{
    if (std::find(columns.begin(), columns.end(), column) == columns.end())
        columns.push_back(column);
}

// Threshold form "subject=level, ..."; none when anything in it is malformed.
std::optional<std::string> focusThresholds(std::string_view value)
{
    const auto mode = thresholdMode(value);
    if (!mode)
        return std::nullopt;
    std::vector<std::string_view> columns;
    std::vector<int> levels;
    for (std::string_view item : split(mode->list, ',')) {
        item = trim(item);
        if (item.empty())
            continue;
        // One item without "=" rejects the whole text rather than being skipped; only blank items,
        // as after a trailing comma, are passed over.
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const auto column = focusSubjectColumn(trim(item.substr(0, equals)));
        const auto level = unsignedDecimal(trim(item.substr(equals + 1)), 1000);
        if (!column || !level || *level < 1 || *level > 10)
            return std::nullopt;
        // Two words can name one column, and the first level wins: "face=3, human_face=8" keeps 3.
        // The repeated item must still be well formed, since it was checked above.
        if (std::find(columns.begin(), columns.end(), *column) != columns.end())
            continue;
        columns.push_back(*column);
        levels.push_back(*level);
    }
    if (columns.empty())
        return std::nullopt;
    std::vector<std::string> conditions;
    // The dereference relies on the level having been checked as 1 to 10 above and on "gte" being
    // an operator comparisonSign knows.
    for (size_t i = 0; i < columns.size(); ++i)
        conditions.push_back(*decilePredicate(columns[i], "gte", levels[i]));
    return combineThresholds(conditions, mode->mode);
}

// Subject list; none when a word names no subject or nothing is left.
std::optional<std::vector<std::string_view>> focusSubjects(std::string_view value)
{
    std::vector<std::string_view> columns;
    // No text at all means every focus column, whereas text holding only commas names nothing and
    // fails below.
    if (value.empty()) {
        columns.assign(std::begin(kFocusColumns), std::end(kFocusColumns));
        return columns;
    }
    for (std::string_view item : split(value, ',')) {
        item = trim(item);
        if (item.empty())
            continue;
        const auto column = focusSubjectColumn(item);
        if (!column)
            return std::nullopt;
        addOnce(columns, *column);
    }
    if (columns.empty())
        return std::nullopt;
    return columns;
}

}  // namespace

// Splits "mode=all; face=7, animal=5" into the mode and the list after the first semicolon.
// Without a semicolon the whole text is the list and any match is enough; an unknown mode word
// gives none.
std::optional<ThresholdModeText> thresholdMode(std::string_view value)
{
    const size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos)
        return ThresholdModeText{.mode = ThresholdMode::anyOf, .list = std::string(trim(value))};
    const std::string_view prefix = trim(value.substr(0, semicolon));
    if (!prefix.starts_with("mode="))
        return std::nullopt;
    const std::string_view word = trim(prefix.substr(5));
    ThresholdMode mode;
    if (word == "or" || word == "any")
        mode = ThresholdMode::anyOf;
    else if (word == "all" || word == "and")
        mode = ThresholdMode::allOf;
    else if (word == "one" || word == "xor" || word == "exactly_one")
        mode = ThresholdMode::exactlyOne;
    else
        return std::nullopt;
    return ThresholdModeText{.mode = mode, .list = std::string(trim(value.substr(semicolon + 1)))};
}

std::optional<std::string> decilePredicate(std::string_view column, std::string_view op, int decile)
{
    const auto sign = comparisonSign(op);
    if (!sign || decile < 1 || decile > 10)
        return std::nullopt;
    const std::string c(column);
    // The null test makes an image without a score plainly false instead of NULL.
    return "(" + c + " IS NOT NULL AND " + c + " " + std::string(*sign) + " " + quantileExpression(column, decile) + ")";
}

std::string combineThresholds(const std::vector<std::string>& conditions, ThresholdMode mode)
{
    if (conditions.empty())
        return std::string(kFalse);
    std::string joined;
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (mode == ThresholdMode::exactlyOne) {
            // Each condition counts as 1 or 0 and the sum must equal 1, so with three conditions
            // two or three matches fail. Chaining XOR would instead accept three.
            joined += (i ? " + " : "") + ("(CASE WHEN " + conditions[i] + " THEN 1 ELSE 0 END)");
        } else {
            joined += (i ? (mode == ThresholdMode::allOf ? " AND " : " OR ") : "") + conditions[i];
        }
    }
    return mode == ThresholdMode::exactlyOne ? "((" + joined + ") = 1)" : "(" + joined + ")";
}

std::string faceQualityPredicate(const QueryPredicate& predicate)
{
    if (!predicate.value)
        return std::string(kFalse);
    const std::string_view value = trim(*predicate.value);
    if (value.find('=') == std::string_view::npos)
        return std::string(kFalse);
    const auto mode = thresholdMode(value);
    if (!mode)
        return std::string(kFalse);
    std::vector<std::string_view> seen;
    std::vector<std::string> conditions;
    for (std::string_view item : split(mode->list, ',')) {
        item = trim(item);
        const size_t equals = item.find('=');
        // Stricter than the focus list: a blank item has no "=" either, so a trailing comma makes
        // the whole predicate false.
        if (equals == std::string_view::npos)
            return std::string(kFalse);
        const auto column = faceQualityColumn(trim(item.substr(0, equals)));
        const auto threshold = unsignedDecimal(trim(item.substr(equals + 1)), 100);
        if (!column || !threshold)
            return std::string(kFalse);
        if (std::find(seen.begin(), seen.end(), *column) != seen.end())
            continue;
        seen.push_back(*column);
        const std::string c(*column);
        // Thresholds are whole percentages of a score on a 0 to 1 scale: "best=60" asks for
        // face_quality_best of at least 0.6.
        conditions.push_back("(" + c + " IS NOT NULL AND " + c + " >= " + plainDecimalText(*threshold / 100.0) + ")");
    }
    return combineThresholds(conditions, mode->mode);
}

// Accepts whole numbers on two scales. 1 to 10 are levels already; 11 to 100 are percentages
// rounded up to a level, so 11 gives 2, 75 gives 8 and 100 gives 10. Note that 10 means level 10,
// not ten percent. Fractions such as 7.5 give none.
std::optional<int> focusQualityLevel(double number)
{
    if (!std::isfinite(number) || number < 1 || number != std::floor(number))
        return std::nullopt;
    if (number <= 10)
        return static_cast<int>(number);
    if (number <= 100)
        return std::clamp(static_cast<int>(std::ceil(number / 10)), 1, 10);
    return std::nullopt;
}

std::optional<std::string_view> focusSubjectColumn(std::string_view word)
{
    if (word == "face" || word == "human_face")
        return kFocusColumns[0];
    if (word == "animal" || word == "dog_cat")
        return kFocusColumns[1];
    if (word == "subject" || word == "foreground")
        return kFocusColumns[2];
    if (word == "saliency")
        return kFocusColumns[3];
    if (word == "animal_pose")
        return kFocusColumns[4];
    if (word == "whole_image")
        return kFocusColumns[5];
    return std::nullopt;
}

// Reads two forms: "face=7, animal=5" carries its own levels and needs neither operator nor
// number, while a plain subject list takes both from the predicate and matches when any listed
// subject does.
std::string focusQualityPredicate(const QueryPredicate& predicate)
{
    const std::string_view value = predicate.value ? trim(*predicate.value) : std::string_view{};
    if (value.find('=') != std::string_view::npos) {
        if (auto thresholds = focusThresholds(value))
            return *thresholds;
    }
    // A malformed threshold form falls through to the list reading, where its words fail.
    const auto columns = focusSubjects(value);
    if (!columns || !predicate.op || !predicate.num)
        return std::string(kFalse);
    std::vector<std::string> conditions;
    if (*predicate.op == "between") {
        const auto low = focusQualityLevel(*predicate.num);
        const auto high = predicate.numEnd ? focusQualityLevel(*predicate.numEnd) : std::nullopt;
        if (!low || !high)
            return std::string(kFalse);
        for (std::string_view column : *columns) {
            const std::string c(column);
            // Ordering the levels lets "8 to 3" work like "3 to 8". Both ends are lower edges of
            // their levels, so 3 to 8 spans quantiles 0.2 to 0.7 and leaves out scores above the
            // 0.7 quantile.
            const std::string q1 = quantileExpression(column, std::min(*low, *high));
            const std::string q2 = quantileExpression(column, std::max(*low, *high));
            conditions.push_back("(" + c + " IS NOT NULL AND " + c + " BETWEEN LEAST(" + q1 + ", " + q2 +
                                 ") AND GREATEST(" + q1 + ", " + q2 + "))");
        }
    } else {
        const auto level = focusQualityLevel(*predicate.num);
        if (!level)
            return std::string(kFalse);
        for (std::string_view column : *columns) {
            // An operator that decilePredicate refuses adds no condition for any column, and
            // combineThresholds turns the empty list into "(FALSE)".
            if (auto condition = decilePredicate(column, *predicate.op, *level))
                conditions.push_back(std::move(*condition));
        }
    }
    return combineThresholds(conditions, ThresholdMode::anyOf);
}

}  // namespace ovelmere::core::query

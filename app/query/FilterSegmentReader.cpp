/*
 * Turns stored query predicates back into typed filter conditions. `filterSegments` walks the
 * list, `segmentKind` looks up the kind string in a table of reader functions, and the reader
 * found there takes the fields it needs and returns a condition or nothing. Small factories bind
 * an enum choice into a reader, so that many kinds share one body. The focus and face threshold
 * texts take a tolerant path that ends in defaults, while an unknown kind or a missing required
 * field refuses the predicate. The table is built on first use and only read afterwards.
 */
#include "app/query/FilterSegmentReader.h"

#include <cmath>
#include <algorithm>
#include <functional>
#include <unordered_map>

#include <QString>

#include "app/query/FilterSegmentPredicates.h"
#include "app/query/NumericFieldText.h"

namespace ovelmere {

using coreapi::QueryPredicate;

namespace {

using Reader = std::function<std::optional<SegmentKind>(const QueryPredicate&)>;

// The way through QString makes this strip Unicode white space at both ends, not just ASCII
// blanks; white space inside the text stays.
std::string trimmedText(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

// Empty pieces are dropped, so "a,,b," gives "a" and "b". A piece of blanks is not empty here and
// is kept.
std::vector<std::string> pieces(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::string piece;
    // The extra separator at the end closes the last piece, so no flush is needed after the loop.
    for (const char c : text + separator) {
        if (c != separator) {
            piece += c;
            continue;
        }
        if (!piece.empty())
            out.push_back(piece);
        piece.clear();
    }
    return out;
}

// Decimal digits with an optional leading sign, nothing else.
std::optional<int64_t> readInteger(const std::string& text)
{
    // Index of the first digit. An empty text or a lone sign leaves nothing after it and is
    // refused.
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    // toLongLong ignores white space around a number, so the strict form has to be checked by hand
    // first.
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return std::nullopt;
    bool ok = false;
    const qlonglong value = QString::fromStdString(text).toLongLong(&ok);
    // With the form already checked, this catches digits that do not fit into 64 bits.
    if (!ok)
        return std::nullopt;
    return value;
}

// Both bounds are inclusive. The comparison is done on the 64-bit value before narrowing; cast
// first, "4294967297" could turn into 1 and pass as a valid small number.
std::optional<int> readIntegerIn(const std::string& text, int lowest, int highest)
{
    const std::optional<int64_t> value = readInteger(text);
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return static_cast<int>(*value);
}

// A missing field and a text that is no known option give the same empty result; callers choose
// whether that refuses the predicate or selects a default.
template <class E>
std::optional<E> option(const std::optional<std::string>& text)
{
    return text ? optionFromRaw<E>(*text) : std::nullopt;
}

// The part after the first ";" (or all of it), split at "," into trimmed non-empty pieces.
std::vector<std::string> thresholdPieces(const std::string& value)
{
    // "mode=all;animal=7, saliency=4" leaves "animal=7" and "saliency=4"; a text without ";" such
    // as "foreground,saliency" is a list as a whole.
    const std::size_t semicolon = value.find(';');
    const std::string list = semicolon == std::string::npos ? value : value.substr(semicolon + 1);
    std::vector<std::string> out;
    for (const std::string& piece : pieces(list, ',')) {
        const std::string trimmed = trimmedText(piece);
        // Needed in addition to the check in `pieces`, because a piece of blanks becomes empty
        // only after trimming.
        if (!trimmed.empty())
            out.push_back(trimmed);
    }
    return out;
}

// The index of a key in `keys` is cast to the enum, so `keys` must follow the declaration order of
// `Key`. Entries without "=", with an unknown key or with a number outside the bounds are skipped
// instead of failing the rest. For a repeated key the last valid entry wins: with bounds 1 to 10,
// "animal=4,animal=6,animal=12" gives 6. The result may be empty, which callers replace with their
// default.
template <class Key>
std::map<Key, int> keyedThresholds(const std::vector<std::string>& entries, const std::vector<std::string>& keys,
                                   int lowest, int highest)
{
    std::map<Key, int> thresholds;
    for (const std::string& entry : entries) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        // Both sides are trimmed, so "animal = 7" reads like "animal=7".
        const std::string key = trimmedText(entry.substr(0, equals));
        const std::optional<int> number = readIntegerIn(trimmedText(entry.substr(equals + 1)), lowest, highest);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key && number)
                thresholds[static_cast<Key>(i)] = *number;
    }
    return thresholds;
}

// The order must match `FocusQualityBasis`: positions are cast to that enum, and a swapped pair
// would silently move thresholds to the wrong basis.
const std::vector<std::string> kBasisKeys{"human_face", "animal", "foreground", "saliency", "animal_pose",
                                          "whole_image"};

// Zero stars is refused, not read as unrated; that condition has its own kind, "rating_unrated".
std::optional<SegmentKind> readRating(const QueryPredicate& p)
{
    const std::optional<RatingOp> op = option<RatingOp>(p.op);
    if (!op || !p.stars || *p.stars < 1 || *p.stars > 5)
        return std::nullopt;
    return segment::Rating{*op, *p.stars};
}

// The kinds "flag" and "flag_or_unflagged" use the same two words, so the caller passes in what
// they stand for. A missing value equals neither word and is refused.
std::optional<SegmentKind> readFlag(const QueryPredicate& p, FlagChoice pick, FlagChoice reject)
{
    if (p.value == "pick")
        return segment::Flag{pick};
    if (p.value == "reject")
        return segment::Flag{reject};
    return std::nullopt;
}

// A label of `none` is refused because "no_color" is the kind for that condition.
std::optional<SegmentKind> readColor(const QueryPredicate& p)
{
    const std::optional<ColorLabel> label = option<ColorLabel>(p.value);
    if (!label || *label == ColorLabel::none)
        return std::nullopt;
    return segment::Color{*label};
}

// Every mode needs `day`. Only `between` reads `dayEnd` and then requires it; the other modes
// ignore it and leave the end empty.
Reader dateReader(DateMode mode)
{
    return [mode](const QueryPredicate& p) -> std::optional<SegmentKind> {
        const std::optional<QDateTime> from = p.day ? dayFromPredicateText(*p.day) : std::nullopt;
        if (!from)
            return std::nullopt;
        if (mode != DateMode::between)
            return segment::Date{mode, *from, std::nullopt};
        const std::optional<QDateTime> to = p.dayEnd ? dayFromPredicateText(*p.dayEnd) : std::nullopt;
        if (!to)
            return std::nullopt;
        return segment::Date{mode, *from, *to};
    };
}

// The count travels as text in `value` and the unit in `op`. Counts from 1 to 9999 are accepted,
// so "0" refuses the predicate.
std::optional<SegmentKind> readDateInLast(const QueryPredicate& p)
{
    const std::optional<int> count = p.value ? readIntegerIn(*p.value, 1, 9999) : std::nullopt;
    const std::optional<DateUnit> unit = option<DateUnit>(p.op);
    if (!count || !unit)
        return std::nullopt;
    return segment::DateInLast{*count, *unit};
}

// For keywords `op` holds the origin, while the keyword operation comes from the kind. A missing
// or unknown origin widens to `both` instead of refusing.
Reader keywordReader(KeywordOp op)
{
    return [op](const QueryPredicate& p) -> std::optional<SegmentKind> {
        const KeywordOrigin origin = option<KeywordOrigin>(p.op).value_or(KeywordOrigin::both);
        // Must come before the value check, since this form needs no value.
        if (op == KeywordOp::hasNone)
            return segment::Keyword{op, origin, QString()};
        if (!p.value)
            return std::nullopt;
        return segment::Keyword{op, origin, QString::fromStdString(*p.value)};
    };
}

// Wraps a function from text to condition. Only a missing value is refused; an empty one is handed
// to `make` as it is.
template <class Make>
Reader valueReader(Make make)
{
    return [make](const QueryPredicate& p) -> std::optional<SegmentKind> {
        if (!p.value)
            return std::nullopt;
        return make(QString::fromStdString(*p.value));
    };
}

Reader numericReader(NumericField field)
{
    return [field](const QueryPredicate& p) -> std::optional<SegmentKind> {
        static const std::unordered_map<std::string, NumericMode> modes{
            {"eq", NumericMode::isExactly}, {"gte", NumericMode::atLeast},
            {"lte", NumericMode::atMost},   {"between", NumericMode::between}};
        // A missing `op` is mapped to the end iterator, so one test below covers both missing and
        // unknown operators.
        const auto mode = p.op ? modes.find(*p.op) : modes.end();
        if (mode == modes.end() || !p.num)
            return std::nullopt;
        if (mode->second != NumericMode::between)
            return segment::Numeric{field, mode->second, *p.num, std::nullopt};
        // The end value is required for a range only; the other modes drop it if present.
        if (!p.numEnd)
            return std::nullopt;
        return segment::Numeric{field, mode->second, *p.num, *p.numEnd};
    };
}

// `num` is a floating-point number, so it must be whole and also be among the counts allowed for
// the mode. 2.5 and NaN fail the floor test, and infinity passes it but matches no allowed count.
// The condition takes the integer from the allowed list, which avoids a cast from double.
std::optional<SegmentKind> readPeopleCount(const QueryPredicate& p)
{
    static const std::unordered_map<std::string, PeopleCountMode> modes{
        {"eq", PeopleCountMode::isExactly}, {"gt", PeopleCountMode::greaterThan}, {"lt", PeopleCountMode::lessThan}};
    const auto mode = p.op ? modes.find(*p.op) : modes.end();
    if (mode == modes.end() || !p.num || *p.num != std::floor(*p.num))
        return std::nullopt;
    for (const int allowed : allowedCounts(mode->second))
        if (*p.num == allowed)
            return segment::PeopleCount{mode->second, allowed};
    return std::nullopt;
}

// Breadth and ordering of the two semantic kinds; `num` may be absent (ordered), 1 or 0.
std::optional<std::pair<SemanticBreadth, bool>> semanticOptions(const QueryPredicate& p)
{
    const std::optional<SemanticBreadth> breadth = option<SemanticBreadth>(p.op);
    if (!breadth)
        return std::nullopt;
    if (!p.num)
        return std::pair{*breadth, true};
    if (*p.num == 1)
        return std::pair{*breadth, true};
    if (*p.num == 0)
        return std::pair{*breadth, false};
    // Other numbers, such as 0.5 or 2, are refused rather than rounded to one of the two choices.
    return std::nullopt;
}

std::optional<SegmentKind> readLooksLike(const QueryPredicate& p)
{
    const auto options = semanticOptions(p);
    if (!options || !p.value)
        return std::nullopt;
    // Emptiness is tested after normalizing, because a text that is not empty may have no words
    // left by then.
    const QString words = normalizedDescriptionWords(QString::fromStdString(*p.value));
    if (words.isEmpty())
        return std::nullopt;
    return segment::LooksLike{words, options->first, options->second};
}

// The seed is read from the text in `value`: `num` is taken by the ordering choice, and a double
// could not hold every 64-bit id exactly. The predicate gives no seed name, so that stays empty
// and `segmentSummary` falls back to the id.
std::optional<SegmentKind> readSimilarTo(const QueryPredicate& p)
{
    const auto options = semanticOptions(p);
    const std::optional<int64_t> seed = p.value ? readInteger(*p.value) : std::nullopt;
    if (!options || !seed)
        return std::nullopt;
    return segment::SimilarTo{*seed, std::nullopt, options->first, options->second};
}

// For kinds whose name says everything. The predicate's fields are not looked at, so stray ones do
// not refuse it.
template <class Kind>
Reader constant(Kind kind)
{
    return [kind](const QueryPredicate&) -> std::optional<SegmentKind> { return kind; };
}

// The keys are the stored kind strings, so renaming one makes predicates saved under it
// unreadable. The static local is initialized once, even when several threads make the first call.
const std::unordered_map<std::string, Reader>& readers()
{
    static const std::unordered_map<std::string, Reader> table = [] {
        std::unordered_map<std::string, Reader> t;
        t["rating"] = readRating;
        t["rating_unrated"] = constant(segment::RatingUnrated{});
        t["flag"] = [](const QueryPredicate& p) { return readFlag(p, FlagChoice::picked, FlagChoice::rejected); };
        t["unflagged"] = constant(segment::Flag{FlagChoice::unflagged});
        t["flag_or_unflagged"] = [](const QueryPredicate& p) {
            return readFlag(p, FlagChoice::pickedOrUnflagged, FlagChoice::rejectedOrUnflagged);
        };
        t["color"] = readColor;
        t["no_color"] = constant(segment::Color{ColorLabel::none});
        t["any_color"] = constant(segment::ColorAny{});
        t["date_equals"] = dateReader(DateMode::specificDay);
        t["date_after"] = dateReader(DateMode::onOrAfter);
        t["date_before"] = dateReader(DateMode::onOrBefore);
        t["date_gt"] = dateReader(DateMode::greaterThan);
        t["date_lt"] = dateReader(DateMode::lessThan);
        t["date_between"] = dateReader(DateMode::between);
        t["date_in_last"] = readDateInLast;
        t["keyword_has"] = keywordReader(KeywordOp::has);
        t["keyword_not"] = keywordReader(KeywordOp::doesNotHave);
        t["keyword_none"] = keywordReader(KeywordOp::hasNone);
        const std::pair<const char*, FilenameMode> filenames[] = {{"filename_contains", FilenameMode::contains},
                                                                  {"filename_starts", FilenameMode::startsWith},
                                                                  {"filename_ends", FilenameMode::endsWith},
                                                                  {"filename_exact", FilenameMode::isExactly}};
        // The mode is captured by value because the reader outlives this array, which is gone once
        // the table is built.
        for (const auto& [kind, mode] : filenames)
            t[kind] = valueReader([mode](QString v) -> SegmentKind { return segment::Filename{mode, v}; });
        const std::pair<const char*, MetadataField> fields[] = {
            {"extension_is", MetadataField::fileExtension}, {"kind_is", MetadataField::imageKind},
            {"camera_make_is", MetadataField::cameraMake},  {"camera_model_is", MetadataField::cameraModel},
            {"lens_is", MetadataField::lens},               {"creator_is", MetadataField::creator},
            {"codec_is", MetadataField::codec}};
        for (const auto& [kind, field] : fields)
            t[kind] = valueReader(
                [field](QString v) -> SegmentKind { return segment::Metadata{field, MetadataMatch::isExactly, v}; });
        t["lens_contains"] = valueReader([](QString v) -> SegmentKind {
            return segment::Metadata{MetadataField::lens, MetadataMatch::contains, v};
        });
        // This reader accepts whatever text it gets, as both helpers end in defaults. They read
        // the same value: the list gives the thresholds, the part before ";" the mode.
        t["focus_quality"] = [](const QueryPredicate& p) -> std::optional<SegmentKind> {
            return segment::FocusQuality{focusThresholds(p.value, p.num), groupMode(p.value)};
        };
        t["face_quality"] = [](const QueryPredicate& p) -> std::optional<SegmentKind> {
            return segment::FaceQuality{faceThresholds(p.value), groupMode(p.value)};
        };
        // Numeric kinds take their name from `predicateKind`, so a new field is readable without
        // an entry here. Focus is skipped and gets "focus_num" below, apart from "focus_quality",
        // which holds thresholds per basis.
        for (const NumericField field : allOptions<NumericField>())
            if (field != NumericField::focusQuality)
                t[predicateKind(field).toStdString()] = numericReader(field);
        t["focus_num"] = numericReader(NumericField::focusQuality);
        t["people_count"] = readPeopleCount;
        t["dynrange_sdr"] = constant(segment::DynamicRange{DynamicRangeChoice::sdr});
        t["dynrange_hlg"] = constant(segment::DynamicRange{DynamicRangeChoice::hlg});
        t["dynrange_hdr10"] = constant(segment::DynamicRange{DynamicRangeChoice::hdr10});
        t["dynrange_dv"] = constant(segment::DynamicRange{DynamicRangeChoice::dolbyVision});
        t["audio_present"] = constant(segment::Audio{AudioChoice::has});
        t["audio_absent"] = constant(segment::Audio{AudioChoice::none});
        t["livephoto_yes"] = constant(segment::LivePhoto{LivePhotoChoice::yes});
        t["livephoto_no"] = constant(segment::LivePhoto{LivePhotoChoice::no});
        t["looks_like"] = readLooksLike;
        t["similar_to"] = readSimilarTo;
        return t;
    }();
    return table;
}

}  // namespace

// "mode=xor;best=80" gives `exactlyOne`. The mode counts only when a ";" follows, so "mode=all"
// alone still gives `any`, as do unknown words.
PredicateGroupMode groupMode(const std::optional<std::string>& value)
{
    if (!value)
        return PredicateGroupMode::any;
    const std::size_t semicolon = value->find(';');
    if (semicolon == std::string::npos)
        return PredicateGroupMode::any;
    const std::string head = trimmedText(value->substr(0, semicolon));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (head.rfind("mode=", 0) != 0)
        return PredicateGroupMode::any;
    const std::string token = head.substr(5);
    if (token == "all")
        return PredicateGroupMode::all;
    if (token == "one" || token == "xor" || token == "exactly_one")
        return PredicateGroupMode::exactlyOne;
    return PredicateGroupMode::any;
}

// Three outcomes: a blank text gives the default, entries with "=" carry their own thresholds, and
// bare keys share one taken from `num`. `num` has no effect on the first two.
std::map<FocusQualityBasis, int> focusThresholds(const std::optional<std::string>& value, std::optional<double> num)
{
    const std::map<FocusQualityBasis, int> fallback{{FocusQualityBasis::humanFace, 5}};
    if (!value || trimmedText(*value).empty())
        return fallback;
    const std::vector<std::string> entries = thresholdPieces(*value);
    // A single "=" makes the whole list keyed, and bare keys in it are then skipped:
    // "animal,saliency=4" sets saliency alone.
    const bool keyed = std::any_of(entries.begin(), entries.end(),
                                   [](const std::string& e) { return e.find('=') != std::string::npos; });
    if (keyed) {
        std::map<FocusQualityBasis, int> thresholds = keyedThresholds<FocusQualityBasis>(entries, kBasisKeys, 1, 10);
        return thresholds.empty() ? fallback : thresholds;
    }
    // The older form: basis keys only, with one common threshold from `num` (a 0…100 score).
    int common = 5;
    // Rounds up to the 1 to 10 scale: 42 gives 5, 40 gives 4, 0 is raised to 1 and 250 cut to 10.
    // NaN and infinity keep the 5, since NaN would pass through the clamp and has no defined
    // conversion to int.
    if (num && std::isfinite(*num))
        common = static_cast<int>(std::clamp(std::ceil(*num / 10), 1.0, 10.0));
    std::map<FocusQualityBasis, int> thresholds;
    for (std::size_t i = 0; i < kBasisKeys.size(); ++i)
        if (std::find(entries.begin(), entries.end(), kBasisKeys[i]) != entries.end())
            thresholds[static_cast<FocusQualityBasis>(i)] = common;
    // No known key means every listed basis, not the human face default: "mode=all;" with `num` 60
    // sets each to 6.
    if (thresholds.empty())
        for (const FocusQualityBasis basis : allOptions<FocusQualityBasis>())
            thresholds[basis] = common;
    return thresholds;
}

// The keys follow the order of `FaceQualityMetric`. Unlike focus, 0 is a valid threshold and there
// is no bare-key form, so "best,average" falls back to best at 70.
std::map<FaceQualityMetric, int> faceThresholds(const std::optional<std::string>& value)
{
    const std::map<FaceQualityMetric, int> fallback{{FaceQualityMetric::best, 70}};
    if (!value || trimmedText(*value).empty())
        return fallback;
    std::map<FaceQualityMetric, int> thresholds =
        keyedThresholds<FaceQualityMetric>(thresholdPieces(*value), {"best", "average", "lowest"}, 0, 100);
    return thresholds.empty() ? fallback : thresholds;
}

// An unknown kind and a known kind with unusable fields both give nothing; the caller cannot tell
// them apart.
std::optional<SegmentKind> segmentKind(const QueryPredicate& predicate)
{
    const auto found = readers().find(predicate.kind);
    if (found == readers().end())
        return std::nullopt;
    return found->second(predicate);
}

std::optional<FilterQuery> filterSegments(const std::vector<QueryPredicate>& predicates,
                                          const std::vector<Connector>& connectors)
{
    FilterQuery query;
    for (const QueryPredicate& predicate : predicates) {
        std::optional<SegmentKind> kind = segmentKind(predicate);
        // Segments read so far are discarded; dropping just this one would change what the query
        // matches.
        if (!kind)
            return std::nullopt;
        query.segments.push_back(FilterSegment::make(std::move(*kind)));
    }
    if (query.segments.empty())
        return std::nullopt;
    // Has to follow the loop, as the connectors are fitted to the final number of segments, which
    // is at least one here.
    query.connectors = normalizedConnectors(connectors, query.segments.size());
    return query;
}

}  // namespace ovelmere

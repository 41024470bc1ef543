/*
 * Translates find-query segments into the flat predicates that the core understands: a kind string
 * plus whichever of the other fields that kind uses. queryPredicates goes through the segments in
 * order and corePredicate picks the translation by the held alternative, passing the longer ones
 * to helpers. Several strings come from arrays indexed by an enumeration's value, so the order of
 * those arrays must follow the enumeration. Days travel as local calendar text, which
 * dayFromPredicateText can turn back into an instant.
 */
#include "app/query/FilterSegmentPredicates.h"

#include <cstdio>

#include "app/query/NumericFieldText.h"

namespace ovelmere {

using coreapi::QueryPredicate;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Makes an owned string from the view, since the predicate's fields hold strings of their own.
std::string raw(std::string_view text)
{
    return std::string(text);
}

// The token for exactlyOne is "one", not the enumerator's name. A value outside the enumeration
// falls back to "any".
std::string groupModeToken(PredicateGroupMode mode)
{
    switch (mode) {
    case PredicateGroupMode::any: return "any";
    case PredicateGroupMode::all: return "all";
    case PredicateGroupMode::exactlyOne: return "one";
    }
    return "any";
}

// Builds "mode=...;" followed by comma-separated key=number pairs. The position in `keys` is the
// enumeration value, so the pairs come out in that order. In `any` mode with range 1 to 10,
// thresholds of 7 for key 0 and 12 for key 2 give "mode=any;human_face=7" for the focus keys.
template <class Key>
std::string thresholdText(PredicateGroupMode mode, const std::map<Key, int>& thresholds,
                          const std::vector<const char*>& keys, int lowest, int highest)
{
    std::string text = "mode=" + groupModeToken(mode) + ";";
    bool first = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = thresholds.find(static_cast<Key>(i));
        // A basis without a threshold and one outside the range are both left out, not clamped. If
        // nothing remains, the text ends after the semicolon.
        if (found == thresholds.end() || found->second < lowest || found->second > highest)
            continue;
        // The comma depends on what has been written, not on the index, because any of the first
        // keys may have been skipped.
        if (!first)
            text += ",";
        text += std::string(keys[i]) + "=" + std::to_string(found->second);
        first = false;
    }
    return text;
}

QueryPredicate kindOnly(std::string kind)
{
    return QueryPredicate{.kind = std::move(kind)};
}

QueryPredicate withValue(std::string kind, std::string value)
{
    return QueryPredicate{.kind = std::move(kind), .value = std::move(value)};
}

// The kind only tells whether unflagged photos count too. Picked and rejected share "flag" and are
// told apart later by the predicate's value.
std::string flagKind(FlagChoice choice)
{
    switch (choice) {
    case FlagChoice::picked:
    case FlagChoice::rejected: return "flag";
    case FlagChoice::unflagged: return "unflagged";
    default: return "flag_or_unflagged";
    }
}

QueryPredicate datePredicate(const segment::Date& date)
{
    // One entry for each DateMode, in its order; a mode added in the middle would shift the kinds
    // after it.
    static constexpr const char* kinds[] = {"date_equals", "date_after", "date_before", "date_gt",
                                            "date_lt",     "date_between", "date_in_last"};
    QueryPredicate predicate = kindOnly(kinds[static_cast<std::size_t>(date.mode)]);
    if (date.mode == DateMode::inLast)
        return predicate;
    predicate.day = predicateDayText(date.from);
    if (date.mode == DateMode::between)
        predicate.dayEnd = predicateDayText(date.to.value_or(date.from));
    return predicate;
}

QueryPredicate metadataPredicate(const segment::Metadata& metadata)
{
    // Any `contains` condition stands for the lens, whatever its field.
    if (metadata.mode == MetadataMatch::contains)
        return withValue("lens_contains", metadata.value.toStdString());
    // Indexed by the field, so it must have one entry for each MetadataField. Only the
    // non-`contains` modes get this far.
    static constexpr const char* kinds[] = {"extension_is", "kind_is", "camera_make_is", "camera_model_is",
                                            "lens_is",      "creator_is", "codec_is"};
    return withValue(kinds[static_cast<std::size_t>(metadata.field)], metadata.value.toStdString());
}

// The field decides the kind and the mode decides the operator. The number is passed on in the
// field's stored unit, without conversion.
QueryPredicate numericPredicate(const segment::Numeric& numeric)
{
    static constexpr const char* ops[] = {"eq", "gte", "lte", "between"};
    QueryPredicate predicate{.kind = predicateKind(numeric.field).toStdString(),
                             .op = ops[static_cast<std::size_t>(numeric.mode)],
                             .num = numeric.value};
    // The end is sent for `between` only, so one left over from an earlier mode is ignored. A
    // missing end repeats the start: 400 gives 400 to 400.
    if (numeric.mode == NumericMode::between)
        predicate.numEnd = numeric.valueEnd.value_or(numeric.value);
    return predicate;
}

// Both semantic kinds use the fields in the same unusual way: `op` carries the breadth and `num`
// the order flag, as 1 or 0.
QueryPredicate semanticPredicate(std::string kind, SemanticBreadth breadth, std::string value, bool ordersByMatch)
{
    return QueryPredicate{.kind = std::move(kind),
                          .op = raw(rawValue(breadth)),
                          .value = std::move(value),
                          .num = ordersByMatch ? 1.0 : 0.0};
}

}  // namespace

std::string predicateDayText(const QDateTime& instant)
{
    // The day is the one on the user's clock. An instant at 23:30 UTC falls on the next day in a
    // zone two hours ahead.
    const QDate day = instant.toLocalTime().date();
    char text[32];
    // Fixed widths keep the text at ten characters, as in "2024:05:01", the only length that
    // dayFromPredicateText takes. An invalid instant gives zeros, which that function turns down.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d", day.year(), day.month(), day.day());
    return text;
}

// The inverse of predicateDayText down to the day; the time of day is lost. Text of another shape
// gives nothing instead of an exception.
std::optional<QDateTime> dayFromPredicateText(const std::string& text)
{
    int year = 0;
    int month = 0;
    int day = 0;
    // The length is tested first, so the fixed positions read below are known to exist.
    if (text.size() != 10 || text[4] != ':' || text[7] != ':')
        return std::nullopt;
    // Goes over every position but the two colons. std::stoi would accept a sign or leading space
    // and throw on other text, so only digits may reach it.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    year = std::stoi(text.substr(0, 4));
    month = std::stoi(text.substr(5, 2));
    day = std::stoi(text.substr(8, 2));
    const QDate date(year, month, day);
    // Catches well-formed text that names no real day, such as "2023:02:29".
    if (!date.isValid())
        return std::nullopt;
    // The first moment of the day in local time, which is not 00:00 where a clock change skips
    // midnight.
    return date.startOfDay();
}

// The keys stand in the order of FocusQualityBasis; thresholds outside 1 to 10 are dropped.
std::string focusThresholdText(const segment::FocusQuality& focus)
{
    return thresholdText(focus.mode, focus.thresholds,
                         {"human_face", "animal", "foreground", "saliency", "animal_pose", "whole_image"}, 1, 10);
}

// The keys stand in the order of FaceQualityMetric. Here 0 percent is a valid threshold and is
// sent, unlike in the focus text.
std::string faceThresholdText(const segment::FaceQuality& face)
{
    return thresholdText(face.mode, face.thresholds, {"best", "average", "lowest"}, 0, 100);
}

// Every alternative of SegmentKind needs a lambda here, and there is no catch-all, so a new kind
// does not compile until it has a translation. All lambdas must return a QueryPredicate, as
// std::visit allows one result type.
QueryPredicate corePredicate(const SegmentKind& kind)
{
    return std::visit(
        Overloaded{
            [](const segment::Rating& rating) {
                // The star count travels as a single byte, so it must lie within 0 to 255 to
                // arrive unchanged.
                return QueryPredicate{.kind = "rating",
                                      .op = raw(rawValue(rating.op)),
                                      .stars = static_cast<uint8_t>(rating.stars)};
            },
            [](const segment::RatingUnrated&) { return kindOnly("rating_unrated"); },
            [](const segment::Flag& flag) {
                QueryPredicate predicate = kindOnly(flagKind(flag.choice));
                // The value names the flag beside which unflagged photos may count:
                // pickedOrUnflagged gives "flag_or_unflagged" with "pick". Plain unflagged gets no
                // value, since its kind says it all.
                if (flag.choice == FlagChoice::picked || flag.choice == FlagChoice::pickedOrUnflagged)
                    predicate.value = "pick";
                else if (flag.choice != FlagChoice::unflagged)
                    predicate.value = "reject";
                return predicate;
            },
            [](const segment::Color& color) {
                // Photos without a label have a kind of their own, so `none` is never sent as a
                // colour value.
                if (color.label == ColorLabel::none)
                    return kindOnly("no_color");
                return withValue("color", raw(rawValue(color.label)));
            },
            [](const segment::ColorAny&) { return kindOnly("any_color"); },
            [](const segment::Date& date) { return datePredicate(date); },
            [](const segment::DateInLast& last) {
                // The last 3 days become the unit in `op` and the text "3" in `value`; the count
                // is not sent as a number.
                return QueryPredicate{.kind = "date_in_last",
                                      .op = raw(rawValue(last.unit)),
                                      .value = std::to_string(last.count)};
            },
            [](const segment::Keyword& keyword) {
                static constexpr const char* kinds[] = {"keyword_has", "keyword_not", "keyword_none"};
                QueryPredicate predicate{.kind = kinds[static_cast<std::size_t>(keyword.op)],
                                         .op = raw(rawValue(keyword.origin))};
                // `hasNone` leaves the value absent even if the segment still holds a label. The
                // origin is sent for all three operators.
                if (keyword.op != KeywordOp::hasNone)
                    predicate.value = keyword.value.toStdString();
                return predicate;
            },
            [](const segment::Filename& filename) {
                static constexpr const char* kinds[] = {"filename_contains", "filename_starts", "filename_ends",
                                                        "filename_exact"};
                return withValue(kinds[static_cast<std::size_t>(filename.mode)], filename.value.toStdString());
            },
            [](const segment::Metadata& metadata) { return metadataPredicate(metadata); },
            [](const segment::Numeric& numeric) { return numericPredicate(numeric); },
            [](const segment::PeopleCount& people) {
                static constexpr const char* ops[] = {"eq", "gt", "lt"};
                return QueryPredicate{.kind = "people_count",
                                      .op = ops[static_cast<std::size_t>(people.mode)],
                                      .num = static_cast<double>(people.count)};
            },
            [](const segment::FocusQuality& focus) {
                // The operator is fixed because each threshold is a minimum; how they combine is
                // told by the mode inside the text.
                return QueryPredicate{.kind = "focus_quality", .op = "gte", .value = focusThresholdText(focus)};
            },
            [](const segment::FaceQuality& face) {
                return QueryPredicate{.kind = "face_quality", .op = "gte", .value = faceThresholdText(face)};
            },
            [](const segment::DynamicRange& range) {
                static constexpr const char* kinds[] = {"dynrange_sdr", "dynrange_hlg", "dynrange_hdr10",
                                                        "dynrange_dv"};
                return kindOnly(kinds[static_cast<std::size_t>(range.choice)]);
            },
            [](const segment::Audio& audio) {
                return kindOnly(audio.choice == AudioChoice::has ? "audio_present" : "audio_absent");
            },
            [](const segment::LivePhoto& live) {
                return kindOnly(live.choice == LivePhotoChoice::yes ? "livephoto_yes" : "livephoto_no");
            },
            [](const segment::LooksLike& looks) {
                // The words are normalised again here, so a segment that was not built by merging
                // sends the same text as one that was.
                return semanticPredicate("looks_like", looks.breadth,
                                         normalizedDescriptionWords(looks.words).toStdString(), looks.ordersByMatch);
            },
            [](const segment::SimilarTo& similar) {
                // The seed id goes as decimal text, which keeps all 64 bits; a double could not
                // hold every one. The seed's name is not sent.
                return semanticPredicate("similar_to", similar.breadth, std::to_string(similar.seedID),
                                         similar.ordersByMatch);
            },
        },
        kind);
}

// Gives one predicate for each segment at the same index, so the connectors keep their meaning.
// They are copied as they come, without being fitted to the number of segments; that is up to the
// caller.
std::pair<std::vector<QueryPredicate>, std::vector<Connector>> queryPredicates(
    const std::vector<FilterSegment>& segments, const std::vector<Connector>& connectors)
{
    std::vector<QueryPredicate> predicates;
    predicates.reserve(segments.size());
    for (const FilterSegment& segment : segments)
        predicates.push_back(corePredicate(segment.kind));
    return {std::move(predicates), connectors};
}

// The set is built on the first call and shared afterwards, so the reference stays valid for
// callers that keep it. Its strings must match the kinds that corePredicate gives to looks-like
// and similar-to segments.
const std::set<std::string>& semanticPredicateKinds()
{
    static const std::set<std::string> kinds{"looks_like", "similar_to"};
    return kinds;
}

}  // namespace ovelmere

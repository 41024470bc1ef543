/*
 * Edits and reads a find query held as a list of segments plus the connectors between them. A
 * Description Search change enters through merging, which works on its own copy and hands back the
 * whole new query. Segments are searched from the end, so the last matching one counts when there
 * are several. Edits that find their target bring the connectors back to one fewer than the
 * segments, the rule that positions in both lists depend on.
 */
#include "app/query/FilterSegment.h"

namespace ovelmere {

namespace {

// Joins several lambdas into one callable, so std::visit picks the overload that fits the held
// alternative.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Index of the last segment for which `test` holds, scanning from the end.
template <class Test>
std::optional<std::size_t> lastIndexWhere(const std::vector<FilterSegment>& segments, Test test)
{
    // The index runs one ahead of the element it tests; an unsigned counter going down to 0 could
    // not be tested with >= 0.
    for (std::size_t i = segments.size(); i > 0; --i)
        if (test(segments[i - 1].kind))
            return i - 1;
    return std::nullopt;
}

bool isLooksLike(const SegmentKind& kind)
{
    return std::holds_alternative<segment::LooksLike>(kind);
}

// Takes out the last looks-like segment together with one connector. An earlier looks-like segment
// stays, and without any the query comes back untouched.
FilterQuery removeDescription(FilterQuery query)
{
    const std::optional<std::size_t> index = lastIndexWhere(query.segments, isLooksLike);
    if (!index)
        return query;
    // The count is taken before the erase, because the connectors are first brought to the length
    // that fits the old list.
    const std::size_t n = query.segments.size();
    query.segments.erase(query.segments.begin() + static_cast<std::ptrdiff_t>(*index));
    query.connectors = normalizedConnectors(std::move(query.connectors), n);
    if (!query.connectors.empty()) {
        // The connector before the removed segment goes, or the one after it when the segment was
        // first. With A and L or B, removing L at index 1 drops connector 0, leaving A or B. A
        // query of one segment has no connector to drop.
        const std::size_t drop = *index == 0 ? 0 : *index - 1;
        query.connectors.erase(query.connectors.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    return query;
}

// Hands breadth and order flag of the last semantic segment to the edit by reference, so the
// change lands in the query itself. The target may be a looks-like or a similar-to segment,
// whichever comes later.
template <class Edit>
FilterQuery editLastSemantic(FilterQuery query, Edit edit)
{
    const std::optional<std::size_t> index = lastIndexWhere(query.segments, isSemantic);
    if (!index)
        return query;
    // The last lambda accepts the remaining alternatives only so that the visit compiles;
    // isSemantic has already ruled them out.
    std::visit(Overloaded{[&](segment::LooksLike& looks) { edit(looks.breadth, looks.ordersByMatch); },
                          [&](segment::SimilarTo& similar) { edit(similar.breadth, similar.ordersByMatch); },
                          [](auto&) {}},
               query.segments[*index].kind);
    query.connectors = normalizedConnectors(std::move(query.connectors), query.segments.size());
    return query;
}

// Puts a segment at the end, joined by `and`. The connectors are evened out first, so the new one
// sits exactly before the new segment; the first segment of a query gets none.
FilterQuery appendSegment(FilterQuery query, SegmentKind kind)
{
    query.connectors = normalizedConnectors(std::move(query.connectors), query.segments.size());
    if (!query.segments.empty())
        query.connectors.push_back(Connector::and_);
    query.segments.push_back(FilterSegment::make(std::move(kind)));
    return query;
}

}  // namespace

SegmentKind segmentKind(ColorChoice choice)
{
    switch (choice) {
    case ColorChoice::anyColor: return segment::ColorAny{};
    case ColorChoice::red: return segment::Color{ColorLabel::red};
    case ColorChoice::yellow: return segment::Color{ColorLabel::yellow};
    case ColorChoice::green: return segment::Color{ColorLabel::green};
    case ColorChoice::blue: return segment::Color{ColorLabel::blue};
    case ColorChoice::purple: return segment::Color{ColorLabel::purple};
    case ColorChoice::noColor: return segment::Color{ColorLabel::none};
    }
    // Reached only by a value outside the enumeration, since each listed case returns.
    return segment::ColorAny{};
}

// "Less than 1" is not offered because it would ask for zero people; the other modes start at 1.
std::vector<int> allowedCounts(PeopleCountMode mode)
{
    if (mode == PeopleCountMode::lessThan)
        return {2, 3};
    return {1, 2, 3};
}

bool isCount(NumericField field)
{
    return field == NumericField::eyesOpenCount || field == NumericField::blinkRiskCount;
}

bool isSemantic(const SegmentKind& kind)
{
    return std::holds_alternative<segment::LooksLike>(kind) || std::holds_alternative<segment::SimilarTo>(kind);
}

// Returns a copy, so changing the result does not change the query. Later segments win over
// earlier ones.
std::optional<FilterSegment> semanticSegment(const std::vector<FilterSegment>& segments)
{
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
        if (isSemantic(segment->kind))
            return *segment;
    return std::nullopt;
}

std::optional<QString> looksLikeWords(const std::vector<FilterSegment>& segments)
{
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
        if (const auto* looks = std::get_if<segment::LooksLike>(&segment->kind))
            return looks->words;
    return std::nullopt;
}

// Looks at the last semantic segment only: a similar-to segment followed by a looks-like one gives
// no seed.
std::optional<int64_t> similarSeedID(const std::vector<FilterSegment>& segments)
{
    const std::optional<FilterSegment> semantic = semanticSegment(segments);
    if (!semantic)
        return std::nullopt;
    if (const auto* similar = std::get_if<segment::SimilarTo>(&semantic->kind))
        return similar->seedID;
    return std::nullopt;
}

std::optional<SemanticBreadth> semanticBreadth(const std::vector<FilterSegment>& segments)
{
    const std::optional<FilterSegment> semantic = semanticSegment(segments);
    if (!semantic)
        return std::nullopt;
    if (const auto* looks = std::get_if<segment::LooksLike>(&semantic->kind))
        return looks->breadth;
    // A semantic segment that is not looks-like must be similar-to, so this get cannot throw. A
    // third semantic kind added to isSemantic would break that here and in semanticOrdersByMatch.
    return std::get<segment::SimilarTo>(semantic->kind).breadth;
}

std::optional<bool> semanticOrdersByMatch(const std::vector<FilterSegment>& segments)
{
    const std::optional<FilterSegment> semantic = semanticSegment(segments);
    if (!semantic)
        return std::nullopt;
    if (const auto* looks = std::get_if<segment::LooksLike>(&semantic->kind))
        return looks->ordersByMatch;
    return std::get<segment::SimilarTo>(semantic->kind).ordersByMatch;
}

QString normalizedDescriptionWords(const QString& text)
{
    // Every Unicode white space separates words, a no-break or ideographic space too.
    return text.toLower().simplified();
}

// Resizing does both jobs: surplus connectors are cut from the end, missing ones are added as
// `and`. Three segments with one `or` become `or`, `and`.
std::vector<Connector> normalizedConnectors(std::vector<Connector> connectors, std::size_t segmentCount)
{
    // The size is unsigned, so 0 - 1 would wrap to a huge length.
    const std::size_t wanted = segmentCount > 0 ? segmentCount - 1 : 0;
    connectors.resize(wanted, Connector::and_);
    return connectors;
}

// Each change yields a complete query. Words act on the last looks-like segment, whereas breadth
// and order act on the last semantic one: with looks-like followed by similar-to, new words change
// the first and a new breadth the second.
FilterQuery merging(const DescriptionSearchChange& change, FilterQuery query)
{
    return std::visit(
        Overloaded{
            [&](const description::Words& words) -> FilterQuery {
                const QString normalized = normalizedDescriptionWords(words.text);
                // Clearing the field, or leaving only white space in it, removes the condition
                // rather than storing one with no words.
                if (normalized.isEmpty())
                    return removeDescription(std::move(query));
                if (const std::optional<std::size_t> index = lastIndexWhere(query.segments, isLooksLike)) {
                    // Only the words are replaced; the segment keeps its id, breadth, order flag
                    // and place.
                    std::get<segment::LooksLike>(query.segments[*index].kind).words = normalized;
                    query.connectors = normalizedConnectors(std::move(query.connectors), query.segments.size());
                    return query;
                }
                return appendSegment(std::move(query), segment::LooksLike{normalized, SemanticBreadth::medium, true});
            },
            [&](const description::Breadth& breadth) {
                return editLastSemantic(std::move(query), [&](SemanticBreadth& b, bool&) { b = breadth.breadth; });
            },
            [&](const description::OrdersByMatch& orders) {
                return editLastSemantic(std::move(query), [&](SemanticBreadth&, bool& o) { o = orders.flag; });
            },
            [&](const description::AddSimilarSeed& seed) {
                // Appends even when the query already has a similar-to segment. The new one comes
                // last and so becomes the semantic segment.
                return appendSegment(std::move(query),
                                     segment::SimilarTo{seed.seedID, seed.seedName, SemanticBreadth::medium, true});
            },
            [&](const description::SimilarSeedOnly& seed) {
                // Starts from an empty query, so the other conditions and their connectors are
                // gone from the result.
                FilterQuery only;
                only.segments.push_back(
                    FilterSegment::make(segment::SimilarTo{seed.seedID, seed.seedName, SemanticBreadth::medium, true}));
                return only;
            },
            [&](const description::RemoveDescription&) { return removeDescription(std::move(query)); },
            [&](const description::Rerun&) { return query; },
        },
        change);
}

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/query/QueryOptions.h"

namespace ovelmere {

using coreapi::Connector;

// The cases of a condition, in declaration order; each is a plain value, equal when its values are.
namespace segment {
struct Rating {
    RatingOp op = RatingOp::gte;
    int stars = 1;
    bool operator==(const Rating&) const = default;
};
struct Flag {
    FlagChoice choice = FlagChoice::picked;
    bool operator==(const Flag&) const = default;
};
struct Color {
    ColorLabel label = ColorLabel::red;  // `none`: photos without a colour label
    bool operator==(const Color&) const = default;
};
struct Date {
    DateMode mode = DateMode::specificDay;
    QDateTime from{};
    std::optional<QDateTime> to{};  // the end of a `between` span
    bool operator==(const Date&) const = default;
};
struct DateInLast {
    int count = 1;
    DateUnit unit = DateUnit::days;
    bool operator==(const DateInLast&) const = default;
};
struct Keyword {
    KeywordOp op = KeywordOp::has;
    KeywordOrigin origin = KeywordOrigin::both;
    QString value{};  // the keyword label; empty for `hasNone`
    bool operator==(const Keyword&) const = default;
};
struct Filename {
    FilenameMode mode = FilenameMode::contains;
    QString value{};
    bool operator==(const Filename&) const = default;
};
struct Metadata {
    MetadataField field = MetadataField::cameraMake;
    MetadataMatch mode = MetadataMatch::isExactly;
    QString value{};
    bool operator==(const Metadata&) const = default;
};
struct Numeric {
    NumericField field = NumericField::iso;
    NumericMode mode = NumericMode::isExactly;
    double value = 0;                      // in the field's stored unit
    std::optional<double> valueEnd{};      // used by `between` only
    bool operator==(const Numeric&) const = default;
};
struct PeopleCount {
    PeopleCountMode mode = PeopleCountMode::isExactly;
    int count = 1;
    bool operator==(const PeopleCount&) const = default;
};
struct FocusQuality {
    std::map<FocusQualityBasis, int> thresholds{};  // 1 to 10 each
    PredicateGroupMode mode = PredicateGroupMode::any;
    bool operator==(const FocusQuality&) const = default;
};
struct FaceQuality {
    std::map<FaceQualityMetric, int> thresholds{};  // percent, 0 to 100 each
    PredicateGroupMode mode = PredicateGroupMode::any;
    bool operator==(const FaceQuality&) const = default;
};
struct DynamicRange {
    DynamicRangeChoice choice = DynamicRangeChoice::sdr;
    bool operator==(const DynamicRange&) const = default;
};
struct Audio {
    AudioChoice choice = AudioChoice::has;
    bool operator==(const Audio&) const = default;
};
struct LivePhoto {
    LivePhotoChoice choice = LivePhotoChoice::yes;
    bool operator==(const LivePhoto&) const = default;
};
struct LooksLike {
    QString words{};
    SemanticBreadth breadth = SemanticBreadth::medium;
    bool ordersByMatch = true;
    bool operator==(const LooksLike&) const = default;
};
struct SimilarTo {
    int64_t seedID = 0;
    std::optional<QString> seedName{};  // for display only
    SemanticBreadth breadth = SemanticBreadth::medium;
    bool ordersByMatch = true;
    bool operator==(const SimilarTo&) const = default;
};
struct RatingUnrated {
    bool operator==(const RatingUnrated&) const = default;
};
struct ColorAny {
    bool operator==(const ColorAny&) const = default;
};
}  // namespace segment

using SegmentKind = std::variant<segment::Rating, segment::Flag, segment::Color, segment::Date, segment::DateInLast,
                                 segment::Keyword, segment::Filename, segment::Metadata, segment::Numeric,
                                 segment::PeopleCount, segment::FocusQuality, segment::FaceQuality,
                                 segment::DynamicRange, segment::Audio, segment::LivePhoto, segment::LooksLike,
                                 segment::SimilarTo, segment::RatingUnrated, segment::ColorAny>;

// One condition of a find query. Two segments are equal when both id and kind are.
struct FilterSegment {
    QUuid id = QUuid::createUuid();
    SegmentKind kind{};

    static FilterSegment make(SegmentKind kind) { return {QUuid::createUuid(), std::move(kind)}; }
    bool operator==(const FilterSegment&) const = default;
};

// One change made in the query header's Description Search field.
namespace description {
struct Words {
    QString text;
};
struct Breadth {
    SemanticBreadth breadth;
};
struct OrdersByMatch {
    bool flag;
};
struct AddSimilarSeed {
    int64_t seedID;
    std::optional<QString> seedName;
};
struct SimilarSeedOnly {
    int64_t seedID;
    std::optional<QString> seedName;
};
struct RemoveDescription {};
// The query run again as it stands, its semantic condition searched anew.
struct Rerun {};
}  // namespace description

using DescriptionSearchChange = std::variant<description::Words, description::Breadth, description::OrdersByMatch,
                                             description::AddSimilarSeed, description::SimilarSeedOnly,
                                             description::RemoveDescription, description::Rerun>;

struct FilterQuery {
    std::vector<FilterSegment> segments{};
    std::vector<Connector> connectors{};
    bool operator==(const FilterQuery&) const = default;
};

SegmentKind segmentKind(ColorChoice choice);
std::vector<int> allowedCounts(PeopleCountMode mode);
bool isCount(NumericField field);
bool isSemantic(const SegmentKind& kind);

// The semantic condition of a query: its last looks-like or similar-to segment, and what it holds.
std::optional<FilterSegment> semanticSegment(const std::vector<FilterSegment>& segments);
// The words of the last looks-like segment, also when a similar-to segment follows it.
std::optional<QString> looksLikeWords(const std::vector<FilterSegment>& segments);
// The seed of the semantic segment when it is a similar-to one.
std::optional<int64_t> similarSeedID(const std::vector<FilterSegment>& segments);
std::optional<SemanticBreadth> semanticBreadth(const std::vector<FilterSegment>& segments);
std::optional<bool> semanticOrdersByMatch(const std::vector<FilterSegment>& segments);

// Lower-cased, split at white space with empty pieces dropped, joined by single spaces.
QString normalizedDescriptionWords(const QString& text);

// The first `segmentCount` − 1 connectors, padded at the end with `and`.
std::vector<Connector> normalizedConnectors(std::vector<Connector> connectors, std::size_t segmentCount);

// Applies one Description Search change to a copy of the query; the caller stores the result.
FilterQuery merging(const DescriptionSearchChange& change, FilterQuery query);

}  // namespace ovelmere

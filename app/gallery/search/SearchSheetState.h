#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/query/FilterSegment.h"

namespace ovelmere {

// The field the condition builder is editing. `metadata` and `numeric` carry their field.
struct BuilderSubject {
    enum class Kind {
        metadata, numeric, rating, flag, color, date, keyword, filename, peopleCount, faceQuality, dynamicRange,
        audio, livePhoto, looksLike, similarTo
    };
    Kind kind = Kind::rating;
    MetadataField metadataField = MetadataField::fileExtension;  // for `metadata` only
    NumericField numericField = NumericField::iso;               // for `numeric` only

    static BuilderSubject metadata(MetadataField field) { return {Kind::metadata, field, NumericField::iso}; }
    static BuilderSubject numeric(NumericField field) { return {Kind::numeric, MetadataField::fileExtension, field}; }
    static BuilderSubject of(Kind kind) { return {kind, MetadataField::fileExtension, NumericField::iso}; }
    bool operator==(const BuilderSubject& other) const
    {
        return kind == other.kind && (kind != Kind::metadata || metadataField == other.metadataField) &&
               (kind != Kind::numeric || numericField == other.numericField);
    }
};

enum class BuilderFocusField { keyword, filename, metadata, numeric, numericEnd, inLastCount, saveName, looksLike };

// The exact numbers of a numeric condition opened for editing, so that an entry the user leaves
// alone keeps the stored number rather than one read back from its display text.
struct EditedNumber {
    NumericField field = NumericField::iso;
    NumericMode mode = NumericMode::isExactly;
    double value = 0;
    std::optional<double> valueEnd{};
    bool valueChosen = false;
    bool endChosen = false;
};

struct NumericSpan {
    double lowest = 0;
    double highest = 0;
};

// The candidate typed text stands for: exact, then trimmed exact, then the one case-insensitive
// match; none when nothing or more than one matches.
std::optional<QString> canonicalValue(const QString& text, const QStringList& candidates);
// The labels once each, canonically equivalent spellings as one (the first kept), in code-point
// order of their composed form: capitals first, no locale.
QStringList orderedLabels(const QStringList& labels);

// The working query of the search sheet and the condition being built: every rule of the
// builder, the condition strip and its connectors, without widgets. Main thread.
class SearchSheetState {
public:
    SearchSheetState();

    // The working copy.
    std::vector<FilterSegment> segments{};
    std::vector<Connector> connectors{};

    std::optional<BuilderSubject> builderSubject{};
    std::optional<QUuid> editingSegmentID{};
    std::optional<EditedNumber> editingNumericOriginal{};

    RatingOp draftRatingOp = RatingOp::gte;
    int draftRatingStars = 1;
    bool draftUnrated = false;
    FlagChoice draftFlag = FlagChoice::picked;
    ColorChoice draftColor = ColorChoice::red;
    DynamicRangeChoice draftDynamicRange = DynamicRangeChoice::hlg;
    AudioChoice draftAudio = AudioChoice::has;
    LivePhotoChoice draftLivePhoto = LivePhotoChoice::yes;
    DateMode draftDateMode = DateMode::greaterThan;
    QDateTime draftDateFrom = QDateTime::currentDateTime();
    QDateTime draftDateTo = QDateTime::currentDateTime();
    // Whether the calendar of the first date (A) and of the end date (B) is shown; only their
    // buttons and the user's dismissal change them.
    bool showCalendarA = false;
    bool showCalendarB = false;
    DynamicDayDirection draftDynamicDirection = DynamicDayDirection::before;
    QString draftInLastCount = QStringLiteral("30");
    DateUnit draftInLastUnit = DateUnit::days;
    KeywordOp draftKeywordOp = KeywordOp::has;
    KeywordOrigin draftKeywordOrigin = KeywordOrigin::both;
    QString draftKeyword{};
    QStringList keywordLabels{};
    std::map<QString, QImage> personFaceTiles{};  // person name to face picture, kept for the sheet's life
    FilenameMode draftFilenameMode = FilenameMode::contains;
    QString draftFilename{};
    MetadataMatch draftMetadataMode = MetadataMatch::isExactly;
    QString draftMetadataValue{};
    QStringList metadataValues{};
    NumericMode draftNumericMode = NumericMode::isExactly;
    QString draftNumericText{};
    QString draftNumericTextEnd{};
    std::vector<double> numericValues{};
    QStringList numericRows{};
    std::map<QString, QString> numericBare{};  // row text to its plain number text
    std::map<QString, double> numericLookup{};
    std::map<QString, NumericSpan> numericSpans{};
    PeopleCountMode draftPeopleCountMode = PeopleCountMode::isExactly;
    int draftPeopleCount = 1;
    std::map<FocusQualityBasis, int> draftFocusThresholds{{FocusQualityBasis::humanFace, 5}};
    PredicateGroupMode draftFocusGroupMode = PredicateGroupMode::any;
    std::map<FaceQualityMetric, int> draftFaceQualityThresholds{{FaceQualityMetric::best, 70}};
    PredicateGroupMode draftFaceQualityGroupMode = PredicateGroupMode::any;
    QString draftLooksLikeWords{};
    SemanticBreadth draftSemanticBreadth = SemanticBreadth::medium;
    bool draftSemanticOrdersByMatch = true;
    int64_t draftSimilarSeedID = 0;
    std::optional<QString> draftSimilarSeedName{};

    // Starts a new condition of `subject` with its defaults; the caller loads its value lists.
    void chooseSubject(BuilderSubject subject);
    // Switching from the subject menu keeps the link to a condition being edited.
    void chooseFromMenu(BuilderSubject subject);
    void resetBuilder();
    std::optional<BuilderFocusField> preferredFocus(BuilderSubject subject) const;

    bool isDraftComplete() const;
    bool isInLastCountValid() const;
    // The count stepper beside the "in the last" count: the count clamped to 1…9999, 1 for text
    // that is no whole number; writing stores the clamped number as plain decimal text.
    int inLastStepperValue() const;
    void setInLastStepperValue(int64_t value);
    // The condition the drafts make, none when they make none.
    std::optional<SegmentKind> draftKind() const;
    // Adds the built condition, or updates the one being edited in place; then closes the builder.
    // False when nothing was built.
    bool addDraftCondition();

    void editCondition(const FilterSegment& segment);
    void removeCondition(const QUuid& id);
    // A gap without a stored connector reads `and`; choosing one for it pads the list first.
    void setConnector(Connector connector, std::size_t index);
    Connector connectorAt(std::size_t index) const;

    // Indexes the catalogue's distinct values of the numeric field being built.
    void setNumericValues(NumericField field, std::vector<double> values);
    // The drop-down's search keys of a numeric row: its lower-case text, then its plain number text.
    std::vector<QString> numericSearchKeys(const QString& row) const;
    // The catalogue number that typed text names, by row text or plain number; none when none does.
    std::optional<double> catalogueNumber(const QString& text) const;

private:
    std::optional<NumericSpan> numericSpan(NumericField field, const QString& text, bool isEnd) const;
    std::optional<double> storedNumber(NumericField field, const QString& text, bool isEnd) const;
    std::optional<SegmentKind> numericKind(NumericField field) const;
};

}  // namespace ovelmere

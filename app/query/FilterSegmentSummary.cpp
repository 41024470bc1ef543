/*
 * Puts filter conditions and whole queries into English phrases. `querySentence` joins the phrases
 * of its segments with connector words, and `segmentSummary` picks the wording by the type held in
 * the variant, leaving longer cases to the helpers above it. Several helpers look words up in
 * arrays indexed by an enum's numeric value, so those arrays must keep the enum's declaration
 * order and grow with it. Nothing changes between calls; the static tables are constant.
 */
#include "app/query/FilterSegmentSummary.h"

#include <set>

#include <QStringList>

#include "app/query/NumericFieldText.h"

namespace ovelmere {

namespace {

// Merges several lambdas into one object with an overloaded call operator, so that `std::visit`
// selects by the variant's current type. A type that no lambda accepts is a compile error, which
// points to this code when a condition is added.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The text goes in unchanged: quotation marks inside it are not escaped, and an empty text gives
// just the pair of quotes.
QString quoted(const QString& text)
{
    return QStringLiteral("“") + text + QStringLiteral("”");
}

QString ratingSymbol(RatingOp op)
{
    // There is no default branch, so compilers can warn about a new operator without a symbol; the
    // return below is for values outside the enum.
    switch (op) {
    case RatingOp::eq: return QStringLiteral("=");
    case RatingOp::gt: return QStringLiteral(">");
    case RatingOp::lt: return QStringLiteral("<");
    case RatingOp::gte: return QStringLiteral("≥");
    case RatingOp::lte: return QStringLiteral("≤");
    }
    return {};
}

QString flagWords(FlagChoice choice)
{
    // Indexed by `FlagChoice`; a new choice needs its words at the matching position.
    static const char* words[] = {"Picked", "Unflagged", "Rejected", "Picked or Unflagged", "Rejected or Unflagged"};
    return QString::fromUtf8(words[static_cast<std::size_t>(choice)]);
}

QString colorName(ColorLabel label)
{
    // "None" keeps the later names at their index, although `segmentSummary` words that label
    // itself and does not call this for it.
    static const char* names[] = {"None", "Red", "Yellow", "Green", "Blue", "Purple"};
    return QString::fromUtf8(names[static_cast<std::size_t>(label)]);
}

QString dateSummary(const segment::Date& date)
{
    const QString from = summaryDayText(date.from);
    switch (date.mode) {
    case DateMode::specificDay: return QStringLiteral("Date is ") + from;
    case DateMode::onOrAfter: return QStringLiteral("Date on or after ") + from;
    case DateMode::onOrBefore: return QStringLiteral("Date on or before ") + from;
    case DateMode::greaterThan: return QStringLiteral("Date after ") + from;
    case DateMode::lessThan: return QStringLiteral("Date before ") + from;
    case DateMode::between:
        // Without an end day the start is repeated, so the phrase stays complete: "Date between
        // 2024-03-05 and 2024-03-05".
        return QStringLiteral("Date between ") + from + QStringLiteral(" and ") +
               summaryDayText(date.to.value_or(date.from));
    // The count and unit belong to `segment::DateInLast`, which `segmentSummary` words itself, so
    // a dash fills their place here.
    case DateMode::inLast: return QStringLiteral("Date in the last —");
    }
    return {};
}

// Each suffix brings its own leading space, so callers append it directly; `both` adds nothing
// because it does not narrow the condition.
QString originSuffix(KeywordOrigin origin)
{
    switch (origin) {
    case KeywordOrigin::both: return {};
    case KeywordOrigin::user: return QStringLiteral(" (user-created)");
    case KeywordOrigin::automatic: return QStringLiteral(" (auto-created)");
    case KeywordOrigin::face: return QStringLiteral(" (face recognition)");
    }
    return {};
}

QString keywordSummary(const segment::Keyword& keyword)
{
    switch (keyword.op) {
    case KeywordOp::has: return QStringLiteral("Has keyword ") + quoted(keyword.value) + originSuffix(keyword.origin);
    case KeywordOp::doesNotHave:
        return QStringLiteral("Does not have keyword ") + quoted(keyword.value) + originSuffix(keyword.origin);
    // The value is left out, as this operation has none to show; the origin still applies, as in
    // "Has no keywords (user-created)".
    case KeywordOp::hasNone: return QStringLiteral("Has no keywords") + originSuffix(keyword.origin);
    }
    return {};
}

// The lookup is case-sensitive. A value that is not listed is returned as stored, so the phrase
// still names it.
QString imageKindName(const QString& value)
{
    static const std::map<QString, QString> names{
        {QStringLiteral("jpeg"), QStringLiteral("JPEG")}, {QStringLiteral("raw"), QStringLiteral("RAW")},
        {QStringLiteral("heif"), QStringLiteral("HEIF")}, {QStringLiteral("dng"), QStringLiteral("DNG")},
        {QStringLiteral("psd"), QStringLiteral("PSD")},   {QStringLiteral("tiff"), QStringLiteral("TIFF")},
        {QStringLiteral("png"), QStringLiteral("PNG")},   {QStringLiteral("other"), QStringLiteral("Other")},
    };
    const auto found = names.find(value);
    return found == names.end() ? value : found->second;
}

QString metadataSummary(const segment::Metadata& metadata)
{
    // The wording is fixed to the lens and does not look at `field`: the predicate reader creates
    // `contains` for the lens alone. Another field with this mode would need its own label here.
    if (metadata.mode == MetadataMatch::contains)
        return QStringLiteral("Lens contains ") + quoted(metadata.value);
    // Follows the order of `MetadataField`; the plain "Camera" is the model, next to "Camera
    // make".
    static const char* labels[] = {"Extension", "Kind", "Camera make", "Camera", "Lens", "Creator", "Codec"};
    const QString shown = metadata.field == MetadataField::imageKind ? imageKindName(metadata.value) : metadata.value;
    return QString::fromUtf8(labels[static_cast<std::size_t>(metadata.field)]) + QStringLiteral(" is ") + shown;
}

QString numericSummary(const segment::Numeric& numeric)
{
    const QString title = sentenceTitle(numeric.field);
    // Handled before the symbol table, which has no entry for a range. A missing end value repeats
    // the first, as with dates.
    if (numeric.mode == NumericMode::between)
        return title + QStringLiteral(" between ") + valueText(numeric.field, numeric.value) + QStringLiteral(" and ") +
               valueText(numeric.field, numeric.valueEnd.value_or(numeric.value));
    // In the order of `NumericMode`: exactly, at least, at most.
    static const char* symbols[] = {"=", "≥", "≤"};
    return title + QLatin1Char(' ') + QString::fromUtf8(symbols[static_cast<std::size_t>(numeric.mode)]) +
           QLatin1Char(' ') + valueText(numeric.field, numeric.value);
}

QString modeWord(PredicateGroupMode mode)
{
    switch (mode) {
    case PredicateGroupMode::any: return QStringLiteral("any");
    case PredicateGroupMode::all: return QStringLiteral("all");
    case PredicateGroupMode::exactlyOne: return QStringLiteral("exactly one");
    }
    return {};
}

// Lists each basis with its threshold, as in "Focus quality any: human faces ≥ 5". The map keeps
// the entries in enum order, whatever order they were set in.
QString focusSummary(const segment::FocusQuality& focus)
{
    // Same order as the basis keys in the predicate reader; both are tied to `FocusQualityBasis`.
    static const char* phrases[] = {"human faces", "dogs/cats",   "foreground",
                                    "saliency",    "animal pose", "whole image"};
    QStringList entries;
    std::set<int> values;
    for (const auto& [basis, threshold] : focus.thresholds) {
        entries << QString::fromUtf8(phrases[static_cast<std::size_t>(basis)]) + QStringLiteral(" ≥ ") +
                       QString::number(threshold);
        values.insert(threshold);
    }
    // The set has one element exactly when the thresholds are equal. The short form also needs
    // mode `all`, since "in all focus bases" would misstate the other modes. The 6 is the number
    // of phrases above and must change with them; six bases at 7 give "Focus quality ≥ 7 in all
    // focus bases".
    if (focus.mode == PredicateGroupMode::all && focus.thresholds.size() == 6 && values.size() == 1)
        return QStringLiteral("Focus quality ≥ ") + QString::number(*values.begin()) +
               QStringLiteral(" in all focus bases");
    return QStringLiteral("Focus quality ") + modeWord(focus.mode) + QStringLiteral(": ") +
           entries.join(QStringLiteral(", "));
}

QString faceSummary(const segment::FaceQuality& face)
{
    static const char* names[] = {"best", "average", "lowest"};
    QStringList entries;
    std::set<int> values;
    for (const auto& [metric, threshold] : face.thresholds) {
        entries << QString::fromUtf8(names[static_cast<std::size_t>(metric)]) + QStringLiteral(" ≥ ") +
                       QString::number(threshold) + QLatin1Char('%');
        values.insert(threshold);
    }
    // Unlike focus, this shortens in every mode, because the mode word stays in the phrase: three
    // metrics at 80 with `any` give "Face quality any ≥ 80%". Different values, or fewer metrics,
    // are listed one by one.
    if (face.thresholds.size() == 3 && values.size() == 1)
        return QStringLiteral("Face quality ") + modeWord(face.mode) + QStringLiteral(" ≥ ") +
               QString::number(*values.begin()) + QLatin1Char('%');
    return QStringLiteral("Face quality ") + modeWord(face.mode) + QStringLiteral(": ") +
           entries.join(QStringLiteral(", "));
}

QString breadthName(SemanticBreadth breadth)
{
    static const char* names[] = {"Narrow", "Medium", "Wide"};
    return QString::fromUtf8(names[static_cast<std::size_t>(breadth)]);
}

}  // namespace

// Takes the calendar day in local time, so one instant can give different days in different time
// zones. The printf format keeps ASCII digits and zero padding whatever the locale. An invalid
// date has 0 for each part and gives "0000-00-00".
QString summaryDayText(const QDateTime& instant)
{
    const QDate day = instant.toLocalTime().date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString connectorWord(Connector connector)
{
    switch (connector) {
    case Connector::and_: return QStringLiteral("AND BOTH");
    case Connector::or_: return QStringLiteral("EITHER");
    case Connector::xor_: return QStringLiteral("ONLY ONE");
    }
    // Reached only for a value outside the enum, which then reads like `and_`.
    return QStringLiteral("AND BOTH");
}

// Connector i - 1 stands between segments i - 1 and i. Missing connectors read as `and_` and
// surplus ones are ignored, so the lists need not match in length. Two segments give, for example,
// "Unrated  AND BOTH  Has audio"; no segments give an empty text.
QString querySentence(const std::vector<FilterSegment>& segments, const std::vector<Connector>& connectors)
{
    QStringList pieces;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            pieces << connectorWord(i - 1 < connectors.size() ? connectors[i - 1] : Connector::and_);
        pieces << segmentSummary(segments[i].kind);
    }
    return pieces.join(QStringLiteral("  "));
}

// `std::visit` needs the same return type from each lambda, so a new one must return a QString
// too.
QString segmentSummary(const SegmentKind& kind)
{
    return std::visit(
        Overloaded{
            [](const segment::Rating& rating) {
                return QStringLiteral("Star rating ") + ratingSymbol(rating.op) + QLatin1Char(' ') +
                       QString::number(rating.stars);
            },
            [](const segment::RatingUnrated&) { return QStringLiteral("Unrated"); },
            [](const segment::Flag& flag) { return QStringLiteral("Flag: ") + flagWords(flag.choice); },
            [](const segment::Color& color) {
                // Words the condition as a missing label instead of a color called "None".
                if (color.label == ColorLabel::none)
                    return QStringLiteral("No color label");
                return QStringLiteral("Color: ") + colorName(color.label);
            },
            [](const segment::ColorAny&) { return QStringLiteral("Any color label"); },
            [](const segment::Date& date) { return dateSummary(date); },
            [](const segment::DateInLast& last) {
                // The size is passed along, so the raw text need not end in a zero byte. For a
                // count of 1 the last letter is cut, which relies on plural unit texts: "days"
                // becomes "1 day".
                QString unit = QString::fromUtf8(rawValue(last.unit).data(), rawValue(last.unit).size());
                if (last.count == 1)
                    unit.chop(1);
                return QStringLiteral("Date in the last ") + QString::number(last.count) + QLatin1Char(' ') + unit;
            },
            [](const segment::Keyword& keyword) { return keywordSummary(keyword); },
            [](const segment::Filename& filename) {
                // Indexed by `FilenameMode`, so the order must match its declaration.
                static const char* verbs[] = {"contains", "starts with", "ends with", "is exactly"};
                return QStringLiteral("File name ") + QString::fromUtf8(verbs[static_cast<std::size_t>(filename.mode)]) +
                       QLatin1Char(' ') + quoted(filename.value);
            },
            [](const segment::Metadata& metadata) { return metadataSummary(metadata); },
            [](const segment::Numeric& numeric) { return numericSummary(numeric); },
            [](const segment::PeopleCount& people) {
                static const char* verbs[] = {"is exactly", "is greater than", "is less than"};
                return QStringLiteral("People present ") +
                       QString::fromUtf8(verbs[static_cast<std::size_t>(people.mode)]) + QLatin1Char(' ') +
                       QString::number(people.count);
            },
            [](const segment::FocusQuality& focus) { return focusSummary(focus); },
            [](const segment::FaceQuality& face) { return faceSummary(face); },
            [](const segment::DynamicRange& range) {
                static const char* names[] = {"SDR", "HLG", "HDR10", "Dolby Vision"};
                return QStringLiteral("Dynamic range: ") +
                       QString::fromUtf8(names[static_cast<std::size_t>(range.choice)]);
            },
            [](const segment::Audio& audio) {
                return audio.choice == AudioChoice::has ? QStringLiteral("Has audio") : QStringLiteral("No audio");
            },
            [](const segment::LivePhoto& live) {
                return live.choice == LivePhotoChoice::yes ? QStringLiteral("Is a Live Photo")
                                                           : QStringLiteral("Not a Live Photo");
            },
            [](const segment::LooksLike& looks) {
                return QStringLiteral("Looks like ") + quoted(looks.words) + QStringLiteral(" (") +
                       breadthName(looks.breadth) + QLatin1Char(')');
            },
            [](const segment::SimilarTo& similar) {
                // A condition read back from a predicate has no seed name, so the id is shown
                // until one is filled in; an empty name counts as missing.
                const QString seed = similar.seedName && !similar.seedName->isEmpty()
                                         ? *similar.seedName
                                         : QString::number(similar.seedID);
                return QStringLiteral("Looks like this photo (") + seed + QStringLiteral(") (") +
                       breadthName(similar.breadth) + QLatin1Char(')');
            },
        },
        kind);
}

}  // namespace ovelmere

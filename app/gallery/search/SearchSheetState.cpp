/*
 * Holds the logic of building one search condition at a time: choosing a subject resets its draft
 * fields, `draftKind` turns those fields into a condition or nothing, and `addDraftCondition`
 * stores the result in the working copy. `editCondition` runs the other way, filling the drafts
 * from a stored condition, while `editingSegmentID` remembers which one to replace. The working
 * copy is `segments` with `connectors` between neighbours, where a connector that is not stored
 * counts as `and_`. Value lists arrive separately through `setNumericValues` or by assignment, and
 * some drafts stay incomplete until their list is there to match against.
 */
#include "app/gallery/search/SearchSheetState.h"

#include <algorithm>
#include <cmath>

#include "app/query/NumericFieldText.h"

namespace ovelmere {

namespace {

// Merges the lambdas given to `std::visit` into one callable with an overload for each condition
// type. An alternative that no lambda accepts fails to compile, so a new condition type has to be
// handled in `editCondition`.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// White space other than line breaks, trimmed at both ends.
QString trimmedInline(const QString& text)
{
    // A line break at either end stays in the result, so a count such as "30" followed by a
    // newline still fails the digit checks of the callers. Blank text lets `start` reach `end` and
    // gives an empty result.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto inlineSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && inlineSpace(text[start]))
        ++start;
    while (end > start && inlineSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Normalises typed text for the lookups in `numericSpans` and `numericLookup`, whose
// displayed-text keys are stored in lower case. Spaces and tabs are cut at the ends only; inner
// ones must match the displayed text.
QString numericKey(const QString& text)
{
    QString key = text;
    while (key.startsWith(QLatin1Char(' ')) || key.startsWith(QLatin1Char('\t')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char(' ')) || key.endsWith(QLatin1Char('\t')))
        key.chop(1);
    return key.toLower();
}

// Fields whose values are multiplied by 100 for their bare number text in `setNumericValues`, and
// which start in "at least" mode when chosen.
bool isFaceQualityField(NumericField field)
{
    return field == NumericField::faceQualityBest || field == NumericField::faceQualityAverage ||
           field == NumericField::faceQualityMin;
}

// The second entry of a range opened without an end.
QString defaultEndText(NumericField field)
{
    // An empty result leaves the second entry blank, so a range on any other field stays
    // incomplete until the user fills it in.
    switch (field) {
    case NumericField::negativeConfidence: return QStringLiteral("100");
    case NumericField::blinkRiskCount: return QStringLiteral("0");
    case NumericField::eyesOpenCount: return QStringLiteral("1");
    default: return {};
    }
}

// Maps a stored label back to its draft choice. "Any colour" has no label: it is a condition type
// of its own, which `editCondition` handles separately.
ColorChoice colorChoice(ColorLabel label)
{
    switch (label) {
    case ColorLabel::none: return ColorChoice::noColor;
    case ColorLabel::red: return ColorChoice::red;
    case ColorLabel::yellow: return ColorChoice::yellow;
    case ColorLabel::green: return ColorChoice::green;
    case ColorLabel::blue: return ColorChoice::blue;
    case ColorLabel::purple: return ColorChoice::purple;
    }
    // Reached only by a value outside the listed labels; red is also what `chooseSubject` starts
    // with.
    return ColorChoice::red;
}

}  // namespace

// Sorts by the code points of the composed form and drops labels that are canonically equivalent.
// The order is therefore independent of locale and case-sensitive: "Zoo" comes before "apple",
// since Z is 90 and a is 97.
QStringList orderedLabels(const QStringList& labels)
{
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(size_t(labels.size()));
    for (const QString& label : labels)
        keyed.emplace_back(label.normalized(QString::NormalizationForm_C).toUcs4(), label);
    // Stability decides which spelling survives: of two equivalent labels, the one that came first
    // in the input stays first and is kept, in its own spelling rather than the composed one.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ordered;
    // Points into `keyed`, which must not change while the loop runs. Equal keys are adjacent
    // after the sort, so comparing with the last one kept is enough.
    const QList<uint>* last = nullptr;
    for (const auto& [key, label] : keyed) {
        if (last && *last == key)
            continue;
        ordered << label;
        last = &key;
    }
    return ordered;
}

// Finds the candidate that typed text stands for, from the strictest comparison to the loosest: as
// typed, then trimmed, then trimmed and ignoring case. The result is the candidate's own spelling,
// never the typed one, so conditions carry the value as the list has it. With an empty list there
// is no result.
std::optional<QString> canonicalValue(const QString& text, const QStringList& candidates)
{
    // Canonically equivalent spellings (a composed or a decomposed accent) are the same text.
    auto composed = [](const QString& value) { return value.normalized(QString::NormalizationForm_C); };
    auto firstEqual = [&](const QString& wanted) -> std::optional<QString> {
        for (const QString& candidate : candidates)
            if (composed(candidate) == wanted)
                return candidate;
        return std::nullopt;
    };
    const QString typed = composed(text);
    if (std::optional<QString> exact = firstEqual(typed))
        return exact;
    const QString trimmed = typed.trimmed();
    if (std::optional<QString> exact = firstEqual(trimmed))
        return exact;
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lowered = trimmed.toLower();
    // The loose pass must be unambiguous. With candidates "Beach" and "beach", typing "beach" was
    // already settled by the exact pass, but "BEACH" fits both and gives nothing, so the draft
    // stays incomplete instead of picking one at random.
    std::optional<QString> found;
    for (const QString& candidate : candidates) {
        if (composed(candidate).trimmed().toLower() != lowered)
            continue;
        if (found)
            return std::nullopt;
        found = candidate;
    }
    return found;
}

SearchSheetState::SearchSheetState() = default;

// Starts a fresh draft: ends any editing, resets the fields of this subject to their defaults and
// only then shows the subject. Drafts of other subjects are left as they were. Value lists of
// metadata and numeric subjects are emptied because they belong to one field, and entries of the
// previous field would otherwise be matched against the new one.
void SearchSheetState::chooseSubject(BuilderSubject subject)
{
    editingSegmentID.reset();
    editingNumericOriginal.reset();
    using K = BuilderSubject::Kind;
    switch (subject.kind) {
    case K::metadata:
        draftMetadataMode = MetadataMatch::isExactly;
        draftMetadataValue.clear();
        metadataValues.clear();
        break;
    case K::numeric: {
        const NumericField field = subject.numericField;
        draftNumericMode = NumericMode::isExactly;
        draftNumericText.clear();
        draftNumericTextEnd.clear();
        // These defaults are chosen so that some fields are complete at once: eyes open starts as
        // "at least 1" and blink risk as "at most 0". The other numeric fields start with blank
        // text; focus quality does not need it, as its condition is made from
        // `draftFocusThresholds`.
        if (field == NumericField::focusQuality || isFaceQualityField(field)) {
            draftNumericMode = NumericMode::atLeast;
        } else if (field == NumericField::eyesOpenCount) {
            draftNumericMode = NumericMode::atLeast;
            draftNumericText = draftNumericTextEnd = QStringLiteral("1");
        } else if (field == NumericField::blinkRiskCount) {
            draftNumericMode = NumericMode::atMost;
            draftNumericText = draftNumericTextEnd = QStringLiteral("0");
        } else if (field == NumericField::negativeConfidence) {
            draftNumericMode = NumericMode::atLeast;
            draftNumericText = QStringLiteral("70");
            draftNumericTextEnd = QStringLiteral("100");
        }
        draftFocusThresholds = {{FocusQualityBasis::humanFace, 5}};
        draftFocusGroupMode = PredicateGroupMode::any;
        numericValues.clear();
        numericRows.clear();
        numericBare.clear();
        numericLookup.clear();
        numericSpans.clear();
        break;
    }
    case K::rating:
        draftUnrated = false;
        draftRatingOp = RatingOp::gte;
        draftRatingStars = 1;
        break;
    case K::flag: draftFlag = FlagChoice::picked; break;
    case K::color: draftColor = ColorChoice::red; break;
    case K::date:
        draftDateMode = DateMode::greaterThan;
        // Both ends start at the same moment, so switching to "between" before picking days gives
        // a valid, if narrow, range.
        draftDateFrom = draftDateTo = QDateTime::currentDateTime();
        draftDynamicDirection = DynamicDayDirection::before;
        draftInLastCount = QStringLiteral("30");
        draftInLastUnit = DateUnit::days;
        break;
    case K::keyword:
        draftKeywordOp = KeywordOp::has;
        draftKeywordOrigin = KeywordOrigin::both;
        draftKeyword.clear();
        break;
    case K::filename:
        draftFilenameMode = FilenameMode::contains;
        draftFilename.clear();
        break;
    case K::peopleCount:
        draftPeopleCountMode = PeopleCountMode::isExactly;
        draftPeopleCount = 1;
        break;
    case K::faceQuality:
        draftFaceQualityThresholds = {{FaceQualityMetric::best, 70}};
        draftFaceQualityGroupMode = PredicateGroupMode::any;
        break;
    case K::dynamicRange: draftDynamicRange = DynamicRangeChoice::hlg; break;
    case K::audio: draftAudio = AudioChoice::has; break;
    case K::livePhoto: draftLivePhoto = LivePhotoChoice::yes; break;
    // Both subjects share the breadth and ordering drafts, so they are reset together. The cleared
    // seed is filled again by `editCondition`.
    case K::looksLike:
    case K::similarTo:
        draftLooksLikeWords.clear();
        draftSemanticBreadth = SemanticBreadth::medium;
        draftSemanticOrdersByMatch = true;
        draftSimilarSeedID = 0;
        draftSimilarSeedName.reset();
        break;
    }
    builderSubject = subject;
}

// Switches the subject while keeping the condition being edited, so a later `addDraftCondition`
// replaces that condition with one of the new subject instead of appending. Choosing the subject
// already shown does nothing, which keeps what was typed.
void SearchSheetState::chooseFromMenu(BuilderSubject subject)
{
    // Saved first because `chooseSubject` clears it. `editingNumericOriginal` is deliberately not
    // restored: the old number means nothing to another subject.
    const std::optional<QUuid> editing = editingSegmentID;
    if (builderSubject && *builderSubject == subject)
        return;
    chooseSubject(subject);
    editingSegmentID = editing;
}

// Closes the builder. The draft fields keep their values, which does no harm because
// `chooseSubject` and `editCondition` set the ones they need before showing a subject again.
void SearchSheetState::resetBuilder()
{
    builderSubject.reset();
    editingSegmentID.reset();
    editingNumericOriginal.reset();
}

// Names the entry that should take the keyboard, or nothing where the subject has no text entry to
// prefer. It reads the current drafts for dates and keywords, so it must be asked after
// `chooseSubject` or `editCondition` has set them.
std::optional<BuilderFocusField> SearchSheetState::preferredFocus(BuilderSubject subject) const
{
    using K = BuilderSubject::Kind;
    switch (subject.kind) {
    case K::metadata: return BuilderFocusField::metadata;
    case K::numeric:
        switch (subject.numericField) {
        case NumericField::focusQuality:
        case NumericField::negativeConfidence:
        case NumericField::eyesOpenCount:
        case NumericField::blinkRiskCount: return std::nullopt;
        default: return BuilderFocusField::numeric;
        }
    case K::date:
        // Only "in the last N" has a count to type; the `after` direction works from a date
        // instead.
        if (draftDateMode == DateMode::inLast && draftDynamicDirection == DynamicDayDirection::before)
            return BuilderFocusField::inLastCount;
        return std::nullopt;
    case K::keyword:
        if (draftKeywordOp == KeywordOp::hasNone)
            return std::nullopt;
        return BuilderFocusField::keyword;
    case K::filename: return BuilderFocusField::filename;
    case K::looksLike: return BuilderFocusField::looksLike;
    default: return std::nullopt;
    }
}

// Accepts an optional sign followed by ASCII digits, with a value from 1 to 9999. "+7" is valid,
// "-7" passes the digit check but fails the range, and "7.5" or a lone "+" fails earlier. A number
// too long for 64 bits fails through `ok`.
bool SearchSheetState::isInLastCountValid() const
{
    const QString text = trimmedInline(draftInLastCount);
    if (text.isEmpty())
        return false;
    const qsizetype digitsFrom = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
    if (digitsFrom == text.size())
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qlonglong count = text.toLongLong(&ok);
    return ok && count >= 1 && count <= 9999;
}

// Gives the stepper a usable number even while the text is not valid: unreadable text counts as 1,
// and readable numbers are clamped. "12000" gives 9999 and "-5" gives 1, although
// `isInLastCountValid` refuses both. A number that overflows 64 bits counts as unreadable and so
// gives 1, not 9999.
int SearchSheetState::inLastStepperValue() const
{
    const QString text = trimmedInline(draftInLastCount);
    const qsizetype digitsFrom = (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) ? 1 : 0;
    if (text.isEmpty() || digitsFrom == text.size())
        return 1;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return 1;
    bool ok = false;
    const qlonglong count = text.toLongLong(&ok);
    if (!ok)
        return 1;
    return static_cast<int>(std::clamp<qlonglong>(count, 1, 9999));
}

// Writes the count back as plain text, so a step also replaces a sign, blanks or unreadable text
// with a value that `isInLastCountValid` accepts.
void SearchSheetState::setInLastStepperValue(int64_t value)
{
    draftInLastCount = QString::number(std::clamp<int64_t>(value, 1, 9999));
}

// Builds the whole condition just to see whether there is one, so that enabling the button can
// never disagree with what `addDraftCondition` would do.
bool SearchSheetState::isDraftComplete() const
{
    return draftKind().has_value();
}

// Turns the drafts of the current subject into a condition, or nothing while they are incomplete.
// It changes no state, so it can be called on every keystroke. Rules on what counts as complete
// belong here, since both `isDraftComplete` and `addDraftCondition` rely on it.
std::optional<SegmentKind> SearchSheetState::draftKind() const
{
    if (!builderSubject)
        return std::nullopt;
    using K = BuilderSubject::Kind;
    switch (builderSubject->kind) {
    case K::rating:
        if (draftUnrated)
            return segment::RatingUnrated{};
        return segment::Rating{draftRatingOp, draftRatingStars};
    case K::flag: return segment::Flag{draftFlag};
    case K::color: return segmentKind(draftColor);
    case K::date:
        if (draftDateMode == DateMode::inLast) {
            // The `after` direction is stored as an ordinary "on or after" date, so opening that
            // condition again shows it in that mode, not as `inLast`.
            if (draftDynamicDirection == DynamicDayDirection::after)
                return segment::Date{DateMode::onOrAfter, draftDateFrom, std::nullopt};
            if (!isInLastCountValid())
                return std::nullopt;
            // `toInt` needs no check of its own: the validity test above has limited the same
            // trimmed text to 1 to 9999.
            return segment::DateInLast{trimmedInline(draftInLastCount).toInt(), draftInLastUnit};
        }
        // The two dates may be picked in either order; the earlier one is stored as the start.
        if (draftDateMode == DateMode::between)
            return segment::Date{DateMode::between, std::min(draftDateFrom, draftDateTo),
                                 std::max(draftDateFrom, draftDateTo)};
        return segment::Date{draftDateMode, draftDateFrom, std::nullopt};
    case K::dynamicRange: return segment::DynamicRange{draftDynamicRange};
    case K::audio: return segment::Audio{draftAudio};
    case K::livePhoto: return segment::LivePhoto{draftLivePhoto};
    case K::faceQuality:
        if (draftFaceQualityThresholds.empty())
            return std::nullopt;
        return segment::FaceQuality{draftFaceQualityThresholds, draftFaceQualityGroupMode};
    case K::keyword: {
        // Asks for no keyword at all, so a value still left in the draft is ignored and an empty
        // one is stored.
        if (draftKeywordOp == KeywordOp::hasNone)
            return segment::Keyword{draftKeywordOp, draftKeywordOrigin, QString()};
        // Only a label from `keywordLabels` completes the draft. Until those labels are set, even
        // a correctly typed keyword stays incomplete.
        const std::optional<QString> label = canonicalValue(draftKeyword, keywordLabels);
        if (!label)
            return std::nullopt;
        return segment::Keyword{draftKeywordOp, draftKeywordOrigin, *label};
    }
    case K::filename: {
        const QString text = draftFilename.trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return segment::Filename{draftFilenameMode, text};
    }
    case K::metadata: {
        // Free text is complete once not blank, but only the lens is matched by a part of its text:
        // any other field (a stored "contains" condition) becomes an exact match, on the catalogue
        // value the text stands for when there is one.
        const MetadataField field = builderSubject->metadataField;
        if (draftMetadataMode == MetadataMatch::contains) {
            const QString text = draftMetadataValue.trimmed();
            if (text.isEmpty())
                return std::nullopt;
            if (field == MetadataField::lens)
                return segment::Metadata{field, MetadataMatch::contains, text};
            // The untrimmed draft goes to the lookup, which tries it as typed before trimming. If
            // no single catalogue value fits, the trimmed text itself is used, so this path works
            // with an empty list too.
            return segment::Metadata{field, MetadataMatch::isExactly,
                                     canonicalValue(draftMetadataValue, metadataValues).value_or(text)};
        }
        const std::optional<QString> value = canonicalValue(draftMetadataValue, metadataValues);
        if (!value)
            return std::nullopt;
        return segment::Metadata{field, MetadataMatch::isExactly, *value};
    }
    case K::numeric: return numericKind(builderSubject->numericField);
    case K::peopleCount: {
        // The permitted counts depend on the mode, so a count that was fine before a mode change
        // can leave the draft incomplete.
        const std::vector<int> allowed = allowedCounts(draftPeopleCountMode);
        if (std::find(allowed.begin(), allowed.end(), draftPeopleCount) == allowed.end())
            return std::nullopt;
        return segment::PeopleCount{draftPeopleCountMode, draftPeopleCount};
    }
    case K::looksLike: {
        // Completeness is judged on the normalised words, and these are what the condition stores,
        // so the text can differ from the entry when it is opened again.
        const QString words = normalizedDescriptionWords(draftLooksLikeWords);
        if (words.isEmpty())
            return std::nullopt;
        return segment::LooksLike{words, draftSemanticBreadth, draftSemanticOrdersByMatch};
    }
    case K::similarTo:
        // Such a condition is only ever updated after it was opened for editing.
        if (!editingSegmentID)
            return std::nullopt;
        return segment::SimilarTo{draftSimilarSeedID, draftSimilarSeedName, draftSemanticBreadth,
                                  draftSemanticOrdersByMatch};
    }
    return std::nullopt;
}

// Commits the draft and closes the builder. An incomplete draft returns false and leaves
// everything untouched, including the builder.
bool SearchSheetState::addDraftCondition()
{
    // Must be built before `resetBuilder`, which clears the subject and the editing id that
    // `draftKind` reads.
    std::optional<SegmentKind> kind = draftKind();
    if (!kind)
        return false;
    // If the edited condition is no longer in the working copy, the search ends at `end()` and the
    // draft is appended as a new condition instead of being lost.
    auto edited = editingSegmentID ? std::find_if(segments.begin(), segments.end(),
                                                  [&](const FilterSegment& s) { return s.id == *editingSegmentID; })
                                   : segments.end();
    if (edited != segments.end()) {
        // Only the kind is replaced: the condition keeps its id, its place and the connectors
        // around it.
        edited->kind = std::move(*kind);
    } else {
        // A connector joins two neighbours, so the first condition gets none; with three
        // conditions there are at most two gaps to fill.
        if (!segments.empty())
            connectors.push_back(Connector::and_);
        segments.push_back(FilterSegment::make(std::move(*kind)));
    }
    resetBuilder();
    return true;
}

// Opens a stored condition in the builder by copying it into the drafts its subject uses. The
// condition itself stays unchanged until `addDraftCondition` finds it again by id.
void SearchSheetState::editCondition(const FilterSegment& segment)
{
    editingSegmentID = segment.id;
    // Cleared before the visit, because the numeric branch sets it anew; a number left from an
    // earlier edit must not reach this one.
    editingNumericOriginal.reset();
    using K = BuilderSubject::Kind;
    std::visit(Overloaded{
                   [&](const segment::Rating& r) {
                       draftUnrated = false;
                       draftRatingOp = r.op;
                       draftRatingStars = r.stars;
                       builderSubject = BuilderSubject::of(K::rating);
                   },
                   [&](const segment::RatingUnrated&) {
                       draftUnrated = true;
                       builderSubject = BuilderSubject::of(K::rating);
                   },
                   [&](const segment::Flag& f) {
                       draftFlag = f.choice;
                       builderSubject = BuilderSubject::of(K::flag);
                   },
                   [&](const segment::Color& c) {
                       draftColor = colorChoice(c.label);
                       builderSubject = BuilderSubject::of(K::color);
                   },
                   [&](const segment::ColorAny&) {
                       draftColor = ColorChoice::anyColor;
                       builderSubject = BuilderSubject::of(K::color);
                   },
                   [&](const segment::Date& d) {
                       draftDateMode = d.mode;
                       draftDateFrom = d.from;
                       // A single date fills both ends, so switching to "between" starts from that
                       // day.
                       draftDateTo = d.to.value_or(d.from);
                       builderSubject = BuilderSubject::of(K::date);
                   },
                   [&](const segment::DateInLast& d) {
                       draftDateMode = DateMode::inLast;
                       draftDynamicDirection = DynamicDayDirection::before;
                       draftInLastCount = QString::number(d.count);
                       draftInLastUnit = d.unit;
                       builderSubject = BuilderSubject::of(K::date);
                   },
                   [&](const segment::Keyword& k) {
                       draftKeywordOp = k.op;
                       draftKeywordOrigin = k.origin;
                       draftKeyword = k.value;
                       builderSubject = BuilderSubject::of(K::keyword);
                   },
                   [&](const segment::Filename& f) {
                       draftFilenameMode = f.mode;
                       draftFilename = f.value;
                       builderSubject = BuilderSubject::of(K::filename);
                   },
                   [&](const segment::Metadata& m) {
                       draftMetadataMode = m.mode;
                       draftMetadataValue = m.value;
                       // The old list may belong to another field. Until the new one arrives, an
                       // exact match stays incomplete, because `canonicalValue` has nothing to
                       // compare with.
                       metadataValues.clear();
                       builderSubject = BuilderSubject::metadata(m.field);
                   },
                   [&](const segment::Numeric& n) {
                       // For these two fields "is exactly" is opened as "at least"; "at most" and
                       // "between" keep their mode.
                       const bool atLeast = (n.field == NumericField::focusQuality ||
                                             n.field == NumericField::negativeConfidence) &&
                                            (n.mode == NumericMode::isExactly || n.mode == NumericMode::atLeast);
                       draftNumericMode = atLeast ? NumericMode::atLeast : n.mode;
                       // Keeps the number at full precision beside its displayed text, so that
                       // `storedNumber` can return it unrounded. It records the stored mode, not
                       // the draft's, so a condition whose mode was changed just above does not
                       // get its number back this way.
                       editingNumericOriginal = EditedNumber{n.field, n.mode, n.value, n.valueEnd};
                       draftNumericText = valueText(n.field, n.value);
                       draftNumericTextEnd = n.valueEnd ? valueText(n.field, *n.valueEnd) : defaultEndText(n.field);
                       draftFocusThresholds = {{FocusQualityBasis::humanFace, 5}};
                       draftFocusGroupMode = PredicateGroupMode::any;
                       numericValues.clear();
                       numericRows.clear();
                       numericBare.clear();
                       numericLookup.clear();
                       numericSpans.clear();
                       builderSubject = BuilderSubject::numeric(n.field);
                   },
                   [&](const segment::PeopleCount& p) {
                       draftPeopleCountMode = p.mode;
                       const std::vector<int> allowed = allowedCounts(p.mode);
                       // A stored count that its mode does not permit is replaced by the first
                       // permitted one, so the draft opens complete. This needs `allowedCounts` to
                       // return at least one entry.
                       draftPeopleCount = std::find(allowed.begin(), allowed.end(), p.count) != allowed.end()
                                              ? p.count
                                              : allowed.front();
                       builderSubject = BuilderSubject::of(K::peopleCount);
                   },
                   [&](const segment::FocusQuality& f) {
                       draftNumericMode = NumericMode::atLeast;
                       draftNumericText.clear();
                       draftNumericTextEnd.clear();
                       // An empty set of thresholds would leave the draft incomplete, so the
                       // default one takes its place. Face quality below does the same.
                       draftFocusThresholds = f.thresholds.empty()
                                                  ? std::map<FocusQualityBasis, int>{{FocusQualityBasis::humanFace, 5}}
                                                  : f.thresholds;
                       draftFocusGroupMode = f.mode;
                       builderSubject = BuilderSubject::numeric(NumericField::focusQuality);
                   },
                   [&](const segment::FaceQuality& f) {
                       draftFaceQualityThresholds = f.thresholds.empty()
                                                        ? std::map<FaceQualityMetric, int>{{FaceQualityMetric::best, 70}}
                                                        : f.thresholds;
                       draftFaceQualityGroupMode = f.mode;
                       builderSubject = BuilderSubject::of(K::faceQuality);
                   },
                   [&](const segment::DynamicRange& d) {
                       draftDynamicRange = d.choice;
                       builderSubject = BuilderSubject::of(K::dynamicRange);
                   },
                   [&](const segment::Audio& a) {
                       draftAudio = a.choice;
                       builderSubject = BuilderSubject::of(K::audio);
                   },
                   [&](const segment::LivePhoto& l) {
                       draftLivePhoto = l.choice;
                       builderSubject = BuilderSubject::of(K::livePhoto);
                   },
                   [&](const segment::LooksLike& l) {
                       draftLooksLikeWords = l.words;
                       draftSemanticBreadth = l.breadth;
                       draftSemanticOrdersByMatch = l.ordersByMatch;
                       builderSubject = BuilderSubject::of(K::looksLike);
                   },
                   [&](const segment::SimilarTo& s) {
                       draftSimilarSeedID = s.seedID;
                       draftSimilarSeedName = s.seedName;
                       draftSemanticBreadth = s.breadth;
                       draftSemanticOrdersByMatch = s.ordersByMatch;
                       builderSubject = BuilderSubject::of(K::similarTo);
                   },
               },
               segment.kind);
}

// Removes a condition together with one neighbouring connector. An unknown id changes nothing.
void SearchSheetState::removeCondition(const QUuid& id)
{
    const auto found =
        std::find_if(segments.begin(), segments.end(), [&](const FilterSegment& s) { return s.id == id; });
    if (found == segments.end())
        return;
    // Taken before the erase, which invalidates `found`. `id` may refer to the condition being
    // removed, so it must not be read after the erase either.
    const std::size_t i = static_cast<std::size_t>(found - segments.begin());
    if (editingSegmentID == id)
        resetBuilder();
    segments.erase(found);
    // The connector before the condition goes with it; for the first condition, the one after it.
    // From A `and` B `or` C, removing B drops `and` and leaves A `or` C, while removing A also
    // drops `and` and leaves B `or` C. Where no connector was stored for the gap, there is nothing
    // to erase.
    if (i > 0 && i <= connectors.size())
        connectors.erase(connectors.begin() + static_cast<std::ptrdiff_t>(i - 1));
    else if (i == 0 && !connectors.empty())
        connectors.erase(connectors.begin());
}

void SearchSheetState::setConnector(Connector connector, std::size_t index)
{
    // A gap past the stored connectors reads `and`; pad up to it so that the choice is kept.
    const std::size_t gaps = segments.empty() ? 0 : segments.size() - 1;
    // Ignores an index that is neither stored nor a gap between two conditions. With four
    // conditions and no stored connectors, index 2 grows the list to three, the first two being
    // `and_`, while index 3 is refused.
    if (index >= connectors.size() && index >= gaps)
        return;
    if (index >= connectors.size())
        connectors.resize(index + 1, Connector::and_);
    connectors[index] = connector;
}

Connector SearchSheetState::connectorAt(std::size_t index) const
{
    return index < connectors.size() ? connectors[index] : Connector::and_;
}

// Prepares the catalogue values of a field for display and matching. Several numbers can share one
// displayed text: `numericRows` lists it once, `numericLookup` keeps the first number given for
// it, and `numericSpans` keeps the lowest and highest. Infinite and NaN values are left out of all
// of these but stay in `numericValues`.
void SearchSheetState::setNumericValues(NumericField field, std::vector<double> values)
{
    numericRows.clear();
    numericBare.clear();
    numericLookup.clear();
    numericSpans.clear();
    for (const double value : values) {
        if (!std::isfinite(value))
            continue;
        const QString shown = valueText(field, value);
        // The number as a user might type it without a unit. A face quality of 0.5 becomes 50
        // here.
        const QString bare = plainNumberText(isFaceQualityField(field) ? value * 100 : value);
        if (!numericRows.contains(shown)) {
            numericRows << shown;
            numericBare.emplace(shown, bare);
        }
        // Both spellings lead to the same number. When they are identical the second round changes
        // nothing, as the entry exists and the span already includes the value.
        for (const QString& key : {shown.toLower(), bare}) {
            numericLookup.try_emplace(key, value);
            auto [span, added] = numericSpans.try_emplace(key, NumericSpan{value, value});
            if (!added) {
                span->second.lowest = std::min(span->second.lowest, value);
                span->second.highest = std::max(span->second.highest, value);
            }
        }
    }
    numericValues = std::move(values);
}

// Returns the exact number of the condition being edited while its entry still shows it unchanged.
// Displayed text can be rounded, and reading it back would shift the stored value on an update
// that did not touch it. Another field or mode, a value marked as chosen, or different text ends
// this.
std::optional<double> SearchSheetState::storedNumber(NumericField field, const QString& text, bool isEnd) const
{
    if (!editingNumericOriginal || editingNumericOriginal->field != field ||
        editingNumericOriginal->mode != draftNumericMode)
        return std::nullopt;
    if (isEnd ? editingNumericOriginal->endChosen : editingNumericOriginal->valueChosen)
        return std::nullopt;
    if (isEnd && !editingNumericOriginal->valueEnd)
        return std::nullopt;
    const double candidate = isEnd ? *editingNumericOriginal->valueEnd : editingNumericOriginal->value;
    if (valueText(field, candidate) != text)
        return std::nullopt;
    return candidate;
}

// Finds the range of numbers that the text stands for, in order of precision: the untouched stored
// number, then the catalogue numbers displayed that way, then the text read as a number. The first
// and last give a span of a single value. `isEnd` tells which entry of a range is meant.
std::optional<NumericSpan> SearchSheetState::numericSpan(NumericField field, const QString& text, bool isEnd) const
{
    if (const std::optional<double> stored = storedNumber(field, text, isEnd))
        return NumericSpan{*stored, *stored};
    const QString key = numericKey(text);
    if (!key.isEmpty()) {
        const auto found = numericSpans.find(key);
        if (found != numericSpans.end() && std::isfinite(found->second.lowest) &&
            std::isfinite(found->second.highest))
            return NumericSpan{std::min(found->second.lowest, found->second.highest),
                               std::max(found->second.lowest, found->second.highest)};
    }
    if (const std::optional<double> parsed = parseValue(field, text))
        return NumericSpan{*parsed, *parsed};
    return std::nullopt;
}

// The texts by which a row can be found: its displayed text in lower case and its bare number. An
// unknown row gives the first one twice, so there are always two.
std::vector<QString> SearchSheetState::numericSearchKeys(const QString& row) const
{
    const auto bare = numericBare.find(row);
    return {row.toLower(), bare != numericBare.end() ? bare->second : row.toLower()};
}

// Looks up the displayed or bare text among the catalogue values. If several numbers share the
// text, the first one passed to `setNumericValues` is returned. Text that is a number but not in
// the catalogue gives nothing.
std::optional<double> SearchSheetState::catalogueNumber(const QString& text) const
{
    const QString key = numericKey(text);
    if (key.isEmpty())
        return std::nullopt;
    const auto found = numericLookup.find(key);
    if (found == numericLookup.end())
        return std::nullopt;
    return found->second;
}

// Builds the condition of a numeric field. Focus quality ignores the text entries and uses its
// thresholds.
std::optional<SegmentKind> SearchSheetState::numericKind(NumericField field) const
{
    if (field == NumericField::focusQuality) {
        if (draftFocusThresholds.empty())
            return std::nullopt;
        return segment::FocusQuality{draftFocusThresholds, draftFocusGroupMode};
    }
    switch (draftNumericMode) {
    // Counts may be typed freely, but any other field needs the untouched stored number or a
    // catalogue value. A typed number missing from the catalogue therefore stays incomplete here,
    // though "at least" would accept it.
    case NumericMode::isExactly: {
        std::optional<double> value;
        if (isCount(field))
            value = parseValue(field, draftNumericText);
        else if (!(value = storedNumber(field, draftNumericText, false)))
            value = catalogueNumber(draftNumericText);
        if (!value)
            return std::nullopt;
        return segment::Numeric{field, NumericMode::isExactly, *value, std::nullopt};
    }
    case NumericMode::atLeast:
    case NumericMode::atMost: {
        const std::optional<NumericSpan> span = numericSpan(field, draftNumericText, false);
        if (!span)
            return std::nullopt;
        // The bound includes every catalogue number displayed like the chosen one. If 1.001 and
        // 1.004 share one text, "at least" uses 1.001 and "at most" uses 1.004, so neither is cut
        // off by the rounding of the display.
        const double value = draftNumericMode == NumericMode::atLeast ? span->lowest : span->highest;
        return segment::Numeric{field, draftNumericMode, value, std::nullopt};
    }
    case NumericMode::between: {
        const std::optional<NumericSpan> first = numericSpan(field, draftNumericText, false);
        const std::optional<NumericSpan> second = numericSpan(field, draftNumericTextEnd, true);
        if (!first || !second)
            return std::nullopt;
        // The entries may be given in either order: 10 and then 5 becomes 5 to 10. Taking the
        // lowest and highest of both spans also widens each end to the numbers displayed alike.
        return segment::Numeric{field, NumericMode::between, std::min(first->lowest, second->lowest),
                                std::max(first->highest, second->highest)};
    }
    }
    return std::nullopt;
}

}  // namespace ovelmere

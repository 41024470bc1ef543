/*
 * Translates smart collection rules into filter conditions and saves them as queries. Each rule
 * yields either a condition or a text saying why there is none, and the first such text refuses
 * the whole collection, so no query is saved with a rule left out. The conditions are then ordered
 * so that a flat list of connectors can carry their meaning. The import does this row by row, and
 * a row counts as imported only after its saved query has been read back and found equal.
 */
#include "app/lightroom/SmartCollectionMapper.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <QDate>
#include <QString>

#include "app/lightroom/LightroomCatalogReader.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentPredicates.h"

namespace ovelmere {

namespace {

// One translated rule: the condition, and whether "or unrated" belongs to it.
struct Mapped {
    SegmentKind kind;
    bool orUnrated = false;
};
using RuleMapping = std::variant<Mapped, std::string>;

// Gives null for an absent key. The pointer leads into the rule's own map, so it is good only
// while that table lives unchanged.
const LuaValue* entry(const LuaTable& rule, const char* key)
{
    const auto found = rule.keyed.find(key);
    return found == rule.keyed.end() ? nullptr : &found->second;
}

// An absent entry and one that is not text both give an empty string. Callers rely on this: an
// empty operation or unit matches no known name and ends in a skip reason.
std::string stringEntry(const LuaTable& rule, const char* key)
{
    const LuaValue* value = entry(rule, key);
    return value && value->string() ? *value->string() : std::string();
}

// Both bounds are included. With 0 to 5, the number 3.0 passes while 3.5 and 6 give nothing. The
// range is tested before the cast because casting a double that does not fit an int is undefined.
std::optional<int> integerValue(const LuaTable& rule, const char* key, int low, int high)
{
    const LuaValue* value = entry(rule, key);
    if (!value || !value->number())
        return std::nullopt;
    const double n = *value->number();
    if (!std::isfinite(n) || std::trunc(n) != n || n < low || n > high)
        return std::nullopt;
    return static_cast<int>(n);
}

// Absent, non-numeric, zero and negative values all give nothing, so callers report them with one
// reason.
std::optional<double> positiveNumber(const LuaTable& rule, const char* key)
{
    const LuaValue* value = entry(rule, key);
    if (!value || !value->number() || !std::isfinite(*value->number()) || *value->number() <= 0)
        return std::nullopt;
    return *value->number();
}

// Local midnight of a "yyyy-MM-dd" text; a text with anything more is not a plain day.
std::optional<QDateTime> plainDay(const LuaTable& rule, const char* key)
{
    const LuaValue* value = entry(rule, key);
    if (!value || !value->string())
        return std::nullopt;
    const QString text = QString::fromStdString(*value->string());
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || text.size() != 10)
        return std::nullopt;
    return day.startOfDay();
}

// A photo without stars counts as unrated here, not as rated 0. Comparisons that 0 would satisfy,
// "<=" and "<", therefore set orUnrated and leave it to combine to place the extra condition.
RuleMapping mapRating(const LuaTable& rule, const std::string& operation, const std::string& unsupported)
{
    const std::optional<int> stars = integerValue(rule, "value", 0, 5);
    if (!stars)
        return "rating value out of range" + unsupported;
    // Zero stars has a counterpart only for "==", which means unrated; other comparisons with 0
    // are refused.
    if (*stars == 0) {
        if (operation == "==")
            return Mapped{segment::RatingUnrated{}};
        return "a 0-star bound doesn't translate" + unsupported;
    }
    if (operation == "==")
        return Mapped{segment::Rating{RatingOp::eq, *stars}};
    if (operation == ">")
        return Mapped{segment::Rating{RatingOp::gt, *stars}};
    if (operation == ">=")
        return Mapped{segment::Rating{RatingOp::gte, *stars}};
    if (operation == "<=")
        return Mapped{segment::Rating{RatingOp::lte, *stars}, true};
    // "< 1" leaves nothing but unrated photos, so it becomes that condition alone. "< 3" becomes
    // less than 3 with orUnrated set.
    if (operation == "<")
        return *stars == 1 ? RuleMapping{Mapped{segment::RatingUnrated{}}}
                           : RuleMapping{Mapped{segment::Rating{RatingOp::lt, *stars}, true}};
    return "rating comparison \u201C" + operation + "\u201D" + unsupported;
}

// Handles three shapes in turn: a count of units back from now, one day with a comparison, and a
// range of two days. An operation that fits none of them reaches the last line.
RuleMapping mapCaptureTime(const LuaTable& rule, const std::string& operation)
{
    if (operation == "inLast") {
        static const std::map<std::string, DateUnit> units{
            {"days", DateUnit::days}, {"weeks", DateUnit::weeks}, {"months", DateUnit::months}, {"years", DateUnit::years}};
        const std::optional<int> count = integerValue(rule, "value", 1, 9999);
        // Missing units arrive as an empty string, which the map does not hold, so they are
        // refused like unknown ones.
        const auto unit = units.find(stringEntry(rule, "value_units"));
        if (!count || unit == units.end())
            return std::string("dynamic-date count/units don't translate (rule: captureTime inLast)");
        return Mapped{segment::DateInLast{*count, unit->second}};
    }
    static const std::map<std::string, DateMode> modes{{"==", DateMode::specificDay}, {">=", DateMode::onOrAfter},
                                                       {"<=", DateMode::onOrBefore}, {">", DateMode::greaterThan},
                                                       {"<", DateMode::lessThan}};
    if (const auto mode = modes.find(operation); mode != modes.end()) {
        const std::optional<QDateTime> day = plainDay(rule, "value");
        if (!day)
            return "date value isn't a plain day (rule: captureTime " + operation + ")";
        return Mapped{segment::Date{mode->second, *day, std::nullopt}};
    }
    if (operation == "in" || operation == "inRange") {
        const std::optional<QDateTime> from = plainDay(rule, "value");
        const std::optional<QDateTime> to = plainDay(rule, "value2");
        // One readable bound is not enough: a range with a single day is refused, not turned into
        // an open-ended one.
        if (!from || !to)
            return std::string("date-range bounds aren't plain days (rule: captureTime range)");
        return Mapped{segment::Date{DateMode::between, *from, *to}};
    }
    return "date comparison \u201C" + operation + "\u201D isn't supported (rule: captureTime)";
}

// The field is chosen by elimination: whatever is neither isoSpeedRating nor aperture counts as
// focal length. Callers must pass one of the three names that mapCriterion tests for, or a wrong
// field is chosen without an error.
RuleMapping mapNumeric(const LuaTable& rule, const std::string& criteria, const std::string& operation)
{
    const NumericField field = criteria == "isoSpeedRating" ? NumericField::iso
        : criteria == "aperture"                             ? NumericField::aperture
                                                             : NumericField::focalLength;
    if (operation == ">=" || operation == "<=") {
        const std::optional<double> value = positiveNumber(rule, "value");
        if (!value)
            return "numeric bound missing (rule: " + criteria + " " + operation + ")";
        return Mapped{segment::Numeric{field, operation == ">=" ? NumericMode::atLeast : NumericMode::atMost, *value,
                                       std::nullopt}};
    }
    if (operation == "in" || operation == "inRange") {
        const std::optional<double> value = positiveNumber(rule, "value");
        const std::optional<double> end = positiveNumber(rule, "value2");
        if (!value || !end)
            return "numeric range bounds missing (rule: " + criteria + " range)";
        return Mapped{segment::Numeric{field, NumericMode::between, *value, *end}};
    }
    // A fraction such as 2.8 has no exact binary form, so an equality test could miss photos that
    // show the same number.
    if (operation == "==")
        return "exact numeric equality doesn't survive an import \u2014 the float-equality trap (rule: " + criteria
            + " ==)";
    if (operation == ">" || operation == "<")
        return "strict " + operation + " isn't a builder mode yet (rule: " + criteria + " " + operation + ")";
    return "numeric comparison \u201C" + operation + "\u201D isn't supported (rule: " + criteria + ")";
}

// The caller builds the reason in advance, and it serves both for a comparison other than "==" and
// for a missing or empty value.
RuleMapping mapExactText(const LuaTable& rule, const std::string& operation, MetadataField field,
                         const std::string& reason)
{
    const std::string value = stringEntry(rule, "value");
    if (operation != "==" || value.empty())
        return reason;
    return Mapped{segment::Metadata{field, MetadataMatch::isExactly, QString::fromStdString(value)}};
}

// Picks the translation by criteria name. Each branch returns on every path, so a name is handled
// in one place, and a name without a branch reaches the last line and refuses the collection.
RuleMapping mapCriterion(const LuaTable& rule, const std::string& criteria)
{
    const std::string operation = stringEntry(rule, "operation");
    // Ending shared by many reasons, so the user sees which rule was at fault, for example "
    // (rule: rating !=)".
    const std::string unsupported = " (rule: " + criteria + " " + operation + ")";
    if (criteria == "rating")
        return mapRating(rule, operation, unsupported);
    if (criteria == "pick") {
        const std::optional<int> pick = integerValue(rule, "value", -1, 1);
        if (operation != "==" || !pick)
            return "flag comparison" + unsupported;
        // integerValue has let through only -1, 0 and 1, so the last arm stands for 1.
        return Mapped{segment::Flag{*pick == -1 ? FlagChoice::rejected
                                    : *pick == 0 ? FlagChoice::unflagged
                                                 : FlagChoice::picked}};
    }
    if (criteria == "labelColor") {
        if (operation == "==") {
            // The number is cast as it is, so ColorLabel must keep the catalog's numbering for 0
            // to 5; renumbering the enum would change translations without any error.
            if (const std::optional<int> label = integerValue(rule, "value", 0, 5))
                return Mapped{segment::Color{static_cast<ColorLabel>(*label)}};
            // Numbers from 6 up are refused too, but with a reason that names the custom color.
            if (const std::optional<int> custom = integerValue(rule, "value", 6, 9999))
                return "label color " + std::to_string(*custom) + " (custom colors don't translate)" + unsupported;
        }
        return "label-color comparison" + unsupported;
    }
    if (criteria == "captureTime")
        return mapCaptureTime(rule, operation);
    if (criteria == "keywords") {
        if (operation == "empty")
            return Mapped{segment::Keyword{KeywordOp::hasNone, KeywordOrigin::both, QString()}};
        return "keyword rules other than \u201Cempty\u201D" + unsupported;
    }
    if (criteria == "touchTime")
        return std::string("edit time isn't tracked by Ovelmere (rule: touchTime)");
    if (criteria == "fileFormat") {
        static const std::map<std::string, std::string> kinds{{"JPG", "jpeg"}, {"RAW", "raw"}, {"DNG", "dng"},
                                                              {"TIFF", "tiff"}, {"PSD", "psd"}, {"PNG", "png"},
                                                              {"HEIC", "heif"}};
        const LuaValue* value = entry(rule, "value");
        if (operation != "==" || !value || !value->string())
            return "file-format comparison" + unsupported;
        // Tested ahead of the lookup, which would refuse it as well but with a less helpful
        // reason.
        if (*value->string() == "VIDEO")
            return std::string(
                "video rules \u2014 videos live outside the image query system (rule: fileFormat == VIDEO)");
        const auto kind = kinds.find(*value->string());
        if (kind == kinds.end())
            return "file format \u201C" + *value->string() + "\u201D" + unsupported;
        return Mapped{segment::Metadata{MetadataField::imageKind, MetadataMatch::isExactly,
                                        QString::fromStdString(kind->second)}};
    }
    if (criteria == "camera")
        return mapExactText(rule, operation, MetadataField::cameraModel, "camera comparison" + unsupported);
    if (criteria == "lens")
        return mapExactText(rule, operation, MetadataField::lens, "lens comparison" + unsupported);
    if (criteria == "creator")
        return mapExactText(rule, operation, MetadataField::creator, "creator comparison" + unsupported);
    if (criteria == "filename") {
        const std::string value = stringEntry(rule, "value");
        // Refused whatever the operation, since every name begins and ends with an empty text.
        if (value.empty())
            return "filename value" + unsupported;
        static const std::map<std::string, FilenameMode> modes{
            {"beginsWith", FilenameMode::startsWith}, {"endsWith", FilenameMode::endsWith}, {"==", FilenameMode::isExactly}};
        const auto mode = modes.find(operation);
        if (mode == modes.end())
            return "filename comparison \u201C" + operation + "\u201D" + unsupported;
        return Mapped{segment::Filename{mode->second, QString::fromStdString(value)}};
    }
    if (criteria == "isoSpeedRating" || criteria == "aperture" || criteria == "focalLength")
        return mapNumeric(rule, criteria, operation);
    if (criteria == "shutterSpeed")
        return "shutter-speed rule units need verifying against a real catalog first (rule: shutterSpeed " + operation
            + ")";
    if (criteria == "collection")
        return std::string("references another collection \u2014 no builder subject for that yet (rule: collection)");
    return "criteria \u201C" + criteria + "\u201D isn't supported";
}

// Lays the conditions out in an order that gives the right result when connectors are applied from
// left to right without precedence. Only the orUnrated rules make this hard, because each stands
// for two conditions in brackets and the list has no brackets.
SmartCollectionQuery combine(const std::vector<Mapped>& rules, bool isUnion)
{
    SmartCollectionQuery query;
    const Connector joiner = isUnion ? Connector::or_ : Connector::and_;
    // The connector passed with the first condition is dropped. Callers can thus pass one every
    // time, and the connectors stay one fewer than the conditions.
    const auto add = [&query](SegmentKind kind, Connector connector) {
        if (!query.kinds.empty())
            query.connectors.push_back(connector);
        query.kinds.push_back(std::move(kind));
    };
    const size_t flagged = static_cast<size_t>(
        std::count_if(rules.begin(), rules.end(), [](const Mapped& rule) { return rule.orUnrated; }));
    // Without orUnrated no brackets are needed, so the rules keep their order with one joiner
    // throughout.
    if (flagged == 0) {
        for (const Mapped& rule : rules)
            add(rule.kind, joiner);
        return query;
    }
    if (isUnion) {
        bool inserted = false;
        for (const Mapped& rule : rules) {
            // In a union the brackets make no difference and unrated is needed only once: "<= 2"
            // or "<= 4" becomes unrated or "<= 2" or "<= 4".
            if (rule.orUnrated && !inserted) {
                add(segment::RatingUnrated{}, Connector::or_);
                inserted = true;
            }
            add(rule.kind, Connector::or_);
        }
        return query;
    }
    // For picked and "<= 3" the list becomes unrated or "<= 3" and picked, which from left to
    // right means (unrated or "<= 3") and picked. In the written order, picked and "<= 3" or
    // unrated would let in unrated photos that are not picked.
    if (flagged == 1) {
        add(segment::RatingUnrated{}, Connector::or_);
        for (const Mapped& rule : rules)
            if (rule.orUnrated)
                add(rule.kind, Connector::or_);
    } else {
        // For "<= 4" and "<= 2", (unrated or "<= 4") and (unrated or "<= 2") equals ("<= 4" and
        // "<= 2") or unrated. So the bounds are joined first and unrated follows once.
        for (const Mapped& rule : rules)
            if (rule.orUnrated)
                add(rule.kind, Connector::and_);
        add(segment::RatingUnrated{}, Connector::or_);
    }
    // The plain rules come last, so each narrows everything gathered before it, the unrated photos
    // included.
    for (const Mapped& rule : rules)
        if (!rule.orUnrated)
            add(rule.kind, Connector::and_);
    return query;
}

}  // namespace

// Expects "combine" as a named entry and the rules as positional ones, each a flat table with a
// text under "criteria". The shape of a rule is checked before its translation, and the first
// problem found is the one reported.
SmartCollectionMapping mapSmartCollectionRules(const LuaTable& table)
{
    const LuaValue* combineValue = entry(table, "combine");
    const std::string* combineText = combineValue ? combineValue->string() : nullptr;
    if (!combineText || (*combineText != "intersect" && *combineText != "union"))
        return "match mode \u201C" + (combineText ? *combineText : std::string("missing")) + "\u201D isn't supported";
    if (table.items.empty())
        return std::string("no rules");
    std::vector<Mapped> rules;
    for (const LuaValue& item : table.items) {
        const LuaTable* rule = item.table();
        if (!rule)
            return std::string("unrecognized rule structure");
        // A rule with positional entries or its own "combine" is a group. Testing this ahead of
        // the criteria gives a group its proper reason instead of "a rule has no criteria".
        if (!rule->items.empty() || rule->keyed.contains("combine"))
            return std::string("nested rule groups aren't supported");
        const LuaValue* criteria = entry(*rule, "criteria");
        if (rule->keyed.empty() || !criteria || !criteria->string())
            return std::string("a rule has no criteria");
        RuleMapping mapped = mapCriterion(*rule, *criteria->string());
        if (const std::string* reason = std::get_if<std::string>(&mapped))
            return *reason;
        rules.push_back(std::get<Mapped>(std::move(mapped)));
    }
    return combine(rules, *combineText == "union");
}

// The rows are taken by value because the coroutine is suspended at each co_await, and a reference
// could outlive what the caller passed.
QCoro::Task<SmartCollectionImportSummary> importSmartCollections(std::vector<LightroomSmartCollectionRow> rows)
{
    SmartCollectionImportSummary summary;
    if (rows.empty())
        co_return summary;
    std::set<QString> names;
    // Names are compared in composed form, so an é written as one code point and one written as e
    // plus a combining accent count as the same name.
    for (const coreapi::SavedQueryInfo& saved : co_await coreapi::listSavedQueries())
        names.insert(QString::fromStdString(saved.name).normalized(QString::NormalizationForm_C));
    const auto skip = [&summary](const std::string& name, std::string reason) {
        summary.skipped.push_back({QUuid::createUuid(), name, std::move(reason)});
    };
    for (LightroomSmartCollectionRow& row : rows) {
        const LuaTableRead read = LuaTable::read(row.ruleText);
        // Tested first because the table is empty in this case as well, and the general reason
        // below would hide the cause.
        if (read.nestedTooDeeply) {
            skip(row.name, "the rule nests more than " + std::to_string(LuaTable::maxDepth) + " levels of tables");
            continue;
        }
        const std::optional<LuaTable>& table = read.table;
        if (!table) {
            skip(row.name, "unrecognized rule format");
            continue;
        }
        SmartCollectionMapping mapping = mapSmartCollectionRules(*table);
        if (const std::string* reason = std::get_if<std::string>(&mapping)) {
            skip(row.name, *reason);
            continue;
        }
        const SmartCollectionQuery& query = std::get<SmartCollectionQuery>(mapping);
        std::vector<FilterSegment> segments;
        for (const SegmentKind& kind : query.kinds)
            segments.push_back(FilterSegment::make(kind));
        auto [predicates, connectors] = queryPredicates(segments, query.connectors);
        const QString key = QString::fromStdString(row.name).normalized(QString::NormalizationForm_C);
        // Reached only by rows that translate, so a row with both problems reports the translation
        // one. `names` also holds what this import has saved so far, which catches two rows with
        // the same name.
        if (names.contains(key)) {
            skip(row.name, "a saved query with this name already exists");
            continue;
        }
        const std::optional<coreapi::SavedQueryInfo> saved =
            co_await coreapi::saveQuery(row.name, predicates, connectors);
        std::optional<coreapi::SavedQueryPayload> readBack;
        if (saved)
            readBack = co_await coreapi::loadSavedQuery(saved->id);
        // Both failures end here: saving gave no id, or nothing could be loaded for it. The flag
        // then stays false for the whole summary while the import goes on with the next row.
        if (!readBack) {
            skip(row.name, "the saved query could not be verified after writing");
            summary.persistenceVerified = false;
            continue;
        }
        // Compares with the very values that were passed to saveQuery, so a query changed on its
        // way to storage and back is not reported as imported.
        if (readBack->predicates != predicates || readBack->connectors != connectors) {
            skip(row.name, "the saved query did not match the imported rule");
            summary.persistenceVerified = false;
            continue;
        }
        names.insert(key);
        summary.imported.push_back(row.name);
    }
    co_return summary;
}

}  // namespace ovelmere

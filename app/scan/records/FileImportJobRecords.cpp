/*
 * Writes file import job records as JSON, reads them back, and judges whether a saved choice and
 * its control record belong together. The readers check shape alone; isWellFormed and isConsistent
 * check the rules between values, and decodeSavedJob runs both before it hands anything out. A
 * field of the wrong shape refuses the whole record instead of giving a partial one.
 * FileImportTries counts tries that made no progress, and reconciled settles a try that a saved
 * record still marks as running.
 */
#include "app/scan/records/FileImportJobRecords.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstring>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "app/scan/common/CheckedConversions.h"

#include "platform/crypto/Digest.h"

namespace ovelmere {
namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double kReferenceEpoch = 978307200.0;

// The one written form of an ID: 36 characters, upper case, no braces. Map keys are looked up by
// this exact text, so changing it would make saved tries impossible to find.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Used for paths, which are bytes and need not be valid UTF-8; Base64 carries them through JSON
// text unchanged.
QString base64(const std::string& bytes)
{
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
}

// A field read: absent (missing or null), present, or of the wrong shape.
template <typename T>
struct Field {
    // When `bad` is set the value is empty, so an empty value alone does not tell a missing field
    // from a broken one; look at `bad` first.
    bool bad = false;
    std::optional<T> value{};
};

bool absent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<QJsonObject> parseObject(const std::string& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    // Valid JSON whose top level is an array is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QUuid> readUuid(const QJsonValue& value)
{
    // The length admits only the plain hyphenated form; with braces the text would have 38
    // characters. Lower case is accepted here.
    if (!value.isString() || value.toString().size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    // fromString answers the null UUID for text it cannot parse, so a null result counts only when
    // the text really spells the null UUID.
    if (id.isNull() && value.toString() != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

std::optional<int64_t> readInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // A number held as an integer keeps all 64 bits this way. Through a double, 9007199254740993
    // would turn into 9007199254740992.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = value.toDouble();
    const std::optional<int64_t> whole = truncatedInt64IfRepresentable(d);
    // Only whole numbers within range pass: 3.0 reads as 3, while 3.5 is refused because cutting
    // it to 3 changes the value.
    if (!whole || static_cast<double>(*whole) != d)
        return std::nullopt;
    return whole;
}

// A record's format version; one past the int range is no version this program wrote.
std::optional<int> readVersion(const QJsonValue& value)
{
    const std::optional<int64_t> version = readInt(value);
    if (!version || *version < std::numeric_limits<int>::min() || *version > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*version);
}

std::optional<uint64_t> readUnsigned(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    // An integer here lies in the signed range, so the only thing left to refuse is a negative
    // one.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong() < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(variant.toLongLong()));
    const double d = value.toDouble();
    // The upper limit is 2 to the 64th, the first value that does not fit; converting it or
    // anything larger to uint64_t would be undefined.
    if (std::floor(d) != d || d < 0 || d >= 1.8446744073709552e19)
        return std::nullopt;
    return uint64_t(d);
}

std::optional<std::string> readBytes(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // Without the abort option, invalid characters would be skipped and a damaged entry would
    // decode into a different path.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::string(decoded.decoded.constData(), size_t(decoded.decoded.size()));
}

// A missing or null field gives an empty result with `bad` unset; a field that is there but cannot
// be read sets `bad`, on which the callers refuse the record.
template <typename T, typename Reader>
Field<T> optionalField(const QJsonObject& object, const char* key, Reader read)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return {};
    std::optional<T> read_ = read(value);
    return {.bad = !read_, .value = std::move(read_)};
}

// Unsigned values above the signed range are written as their decimal digits would read.
QJsonValue unsignedValue(uint64_t value)
{
    // QJsonValue holds a signed 64-bit integer or a double, so anything larger has to take the
    // double form, which readUnsigned accepts again.
    if (value <= uint64_t(INT64_MAX))
        return QJsonValue(qint64(value));
    return QJsonValue(double(value));
}

std::optional<ScanCatalogueBindingValue> readBinding(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue incarnation = object.value("incarnation");
    const QJsonValue identity = object.value("fileIdentity");
    // Only the types are checked here; empty strings pass and are refused later by isWellFormed.
    if (!incarnation.isString() || !identity.isString())
        return std::nullopt;
    return ScanCatalogueBindingValue{.incarnation = incarnation.toString().toStdString(),
                                     .fileIdentity = identity.toString().toStdString()};
}

QJsonObject bindingJson(const ScanCatalogueBindingValue& binding)
{
    return {{"incarnation", QString::fromStdString(binding.incarnation)},
            {"fileIdentity", QString::fromStdString(binding.fileIdentity)}};
}

// One unreadable item refuses the whole set, while a repeated ID simply merges into one entry.
std::optional<std::set<QUuid>> readUuidSet(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::set<QUuid> ids;
    for (const QJsonValue& item : value.toArray()) {
        const std::optional<QUuid> id = readUuid(item);
        if (!id)
            return std::nullopt;
        ids.insert(*id);
    }
    return ids;
}

// Sets are written in the order of their text so that the same set always reads the same.
QJsonArray uuidSetJson(const std::set<QUuid>& ids)
{
    QStringList texts;
    for (const QUuid& id : ids)
        texts.push_back(idText(id));
    texts.sort();
    return QJsonArray::fromStringList(texts);
}

QJsonObject progressJson(const FileImportTries::Progress& p)
{
    return {{"settledItems", unsignedValue(p.settledItems)},
            {"finishedRoots", unsignedValue(p.finishedRoots)},
            {"committedInserts", unsignedValue(p.committedInserts)},
            {"coveredThumbnails", unsignedValue(p.coveredThumbnails)}};
}

std::optional<FileImportTries::Progress> readProgress(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto a = readUnsigned(o.value("settledItems"));
    const auto b = readUnsigned(o.value("finishedRoots"));
    const auto c = readUnsigned(o.value("committedInserts"));
    const auto d = readUnsigned(o.value("coveredThumbnails"));
    if (!a || !b || !c || !d)
        return std::nullopt;
    // Filled by position, so these four must stay in the order in which the struct declares its
    // fields.
    return FileImportTries::Progress{*a, *b, *c, *d};
}

std::optional<double> readDate(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

QJsonObject triesJson(const FileImportTries& t)
{
    QJsonObject o{{"runId", qint64(t.runId)},
                  {"triesWithoutProgress", qint64(t.triesWithoutProgress)},
                  {"running", t.running},
                  {"libraryCountAtStart", qint64(t.libraryCountAtStart)},
                  {"startedUnderDebugger", t.startedUnderDebugger}};
    // Unset optional values are left out instead of being written as null; the reader treats both
    // as absent.
    if (t.addedAtIntakeStart)
        o["addedAtIntakeStart"] = unsignedValue(*t.addedAtIntakeStart);
    if (t.evidence) {
        QJsonObject e{{"best", progressJson(t.evidence->best)}, {"atStart", progressJson(t.evidence->atStart)}};
        if (t.evidence->startedAt)
            e["startedAt"] = *t.evidence->startedAt;
        if (t.evidence->aliveAt)
            e["aliveAt"] = *t.evidence->aliveAt;
        o["evidence"] = e;
    }
    return o;
}

// Reads the shape only. A record without evidence, or with a count outside the permitted range, is
// still returned here and is turned down later by triesPass.
std::optional<FileImportTries> readTries(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    FileImportTries t;
    const auto runId = readInt(o.value("runId"));
    const auto tries = readInt(o.value("triesWithoutProgress"));
    const auto count = readInt(o.value("libraryCountAtStart"));
    const QJsonValue running = o.value("running");
    const QJsonValue debugger = o.value("startedUnderDebugger");
    if (!runId || !tries || !count || !running.isBool() || !debugger.isBool())
        return std::nullopt;
    t.runId = *runId;
    t.triesWithoutProgress = *tries;
    t.libraryCountAtStart = *count;
    t.running = running.toBool();
    t.startedUnderDebugger = debugger.toBool();
    const auto added = optionalField<uint64_t>(o, "addedAtIntakeStart", readUnsigned);
    if (added.bad)
        return std::nullopt;
    t.addedAtIntakeStart = added.value;
    const QJsonValue evidence = o.value("evidence");
    if (!absent(evidence)) {
        if (!evidence.isObject())
            return std::nullopt;
        const QJsonObject e = evidence.toObject();
        const auto best = readProgress(e.value("best"));
        const auto atStart = readProgress(e.value("atStart"));
        const auto startedAt = optionalField<double>(e, "startedAt", readDate);
        const auto aliveAt = optionalField<double>(e, "aliveAt", readDate);
        // Within the evidence both progress blocks are required. The two times are optional one by
        // one here; the rule that they come together is checked in triesPass.
        if (!best || !atStart || startedAt.bad || aliveAt.bad)
            return std::nullopt;
        t.evidence = FileImportTries::StageEvidence{*best, *atStart, startedAt.value, aliveAt.value};
    }
    return t;
}

// The keys are taken as they are, since the same reader serves maps keyed by stage and by item ID;
// isConsistent checks the keys.
std::optional<std::map<std::string, FileImportTries>> readTriesMap(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    std::map<std::string, FileImportTries> map;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        std::optional<FileImportTries> tries = readTries(it.value());
        if (!tries)
            return std::nullopt;
        map.emplace(it.key().toStdString(), *tries);
    }
    return map;
}

QJsonObject triesMapJson(const std::map<std::string, FileImportTries>& map)
{
    QJsonObject o;
    for (const auto& [key, tries] : map)
        o[QString::fromStdString(key)] = triesJson(tries);
    return o;
}

// A decimal integer key exactly, as the records write it.
std::optional<int64_t> integerKey(const QString& key)
{
    bool ok = false;
    const qint64 value = key.toLongLong(&ok);
    // The number must print back as the same text. "007" parses as 7 but prints as "7", so it is
    // refused, and two spellings cannot stand for one index.
    if (!ok || QString::number(value) != key)
        return std::nullopt;
    return value;
}

std::optional<std::set<int64_t>> readIndexSet(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::set<int64_t> indices;
    for (const QJsonValue& item : value.toArray()) {
        const auto index = readInt(item);
        if (!index)
            return std::nullopt;
        indices.insert(*index);
    }
    return indices;
}

std::optional<FileImportLegacySelection> readLegacySelection(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    FileImportLegacySelection selection;
    const auto binding = readBinding(o.value("binding"));
    const QJsonValue picks = o.value("picks");
    const QJsonValue settled = o.value("settledPaths");
    const auto forgotten = readIndexSet(o.value("forgottenIndices"));
    const auto covered = optionalField<uint64_t>(o, "coveredThrough", readUnsigned);
    // The forgotten indices must be present here, even if empty, whereas decodeLegacyControl lets
    // them be missing.
    if (!binding || !picks.isObject() || !settled.isArray() || !forgotten || covered.bad)
        return std::nullopt;
    selection.binding = *binding;
    selection.forgottenIndices = *forgotten;
    selection.coveredThrough = covered.value;
    const QJsonObject pickTable = picks.toObject();
    for (auto it = pickTable.begin(); it != pickTable.end(); ++it) {
        const auto index = integerKey(it.key());
        std::optional<FileImportPick> pick = FileImportPick::fromJson(it.value());
        if (!index || !pick)
            return std::nullopt;
        selection.picks.emplace(*index, std::move(*pick));
    }
    // Settled paths are Base64 in this record, unlike in the version 1 control record, where they
    // are plain strings.
    for (const QJsonValue& item : settled.toArray()) {
        const auto path = readBytes(item);
        if (!path)
            return std::nullopt;
        selection.settledPaths.insert(*path);
    }
    return selection;
}

QJsonObject legacySelectionJson(const FileImportLegacySelection& s)
{
    QJsonObject picks;
    for (const auto& [index, pick] : s.picks)
        picks[QString::number(index)] = pick.toJson();
    QStringList settled;
    for (const std::string& path : s.settledPaths)
        settled.push_back(base64(path));
    // The encoded texts are sorted, so the array order depends only on which paths are in the set.
    settled.sort();
    QJsonArray forgotten;
    for (const int64_t index : s.forgottenIndices)
        forgotten.push_back(qint64(index));
    QJsonObject o{{"binding", bindingJson(s.binding)},
                  {"picks", picks},
                  {"settledPaths", QJsonArray::fromStringList(settled)},
                  {"forgottenIndices", forgotten}};
    if (s.coveredThrough)
        o["coveredThrough"] = unsignedValue(*s.coveredThrough);
    return o;
}

std::optional<std::vector<std::string>> readTextArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        texts.push_back(item.toString().toStdString());
    }
    return texts;
}

std::string encode(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so the order in which fields were added does not show in
    // the output.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A usable path is absolute and free of NUL bytes; at a NUL, a call taking a C string would stop
// and act on a shorter path.
bool usablePath(const std::string& path)
{
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

const std::set<std::string>& stageKeys()
{
    // These texts must match those of stageText: the maps are written under its names, and a stage
    // missing here would make its saved tries count as inconsistent.
    static const std::set<std::string> keys{"intake", "thumbnail", "cullingHandoff"};
    return keys;
}

// Decides whether saved tries can be believed for this run: same run ID, a count from 0 to 2, and
// evidence present. The upper bound fits finishTry, which stops counting at 2.
bool triesPass(const FileImportTries& t, int64_t runID)
{
    if (t.runId != runID || t.triesWithoutProgress < 0 || t.triesWithoutProgress > 2 || !t.evidence)
        return false;
    const FileImportTries::Progress& best = t.evidence->best;
    const FileImportTries::Progress& start = t.evidence->atStart;
    // `best` only ever rises from where the try started, so a counter below its starting value
    // marks a contradictory record.
    if (best.settledItems < start.settledItems || best.finishedRoots < start.finishedRoots ||
        best.committedInserts < start.committedInserts || best.coveredThumbnails < start.coveredThumbnails)
        return false;
    // The start and the last sign of life come as a pair; without them the tries may not be marked
    // as running, and with them the end may not lie before the start.
    if (t.evidence->startedAt.has_value() != t.evidence->aliveAt.has_value())
        return false;
    if (!t.evidence->startedAt)
        return !t.running;
    return *t.evidence->aliveAt >= *t.evidence->startedAt;
}

// Growth in a single counter is enough, even if another one is lower than before.
bool grew(const FileImportTries::Progress& now, const FileImportTries::Progress& best)
{
    return now.settledItems > best.settledItems || now.finishedRoots > best.finishedRoots ||
           now.committedInserts > best.committedInserts || now.coveredThumbnails > best.coveredThumbnails;
}

}  // namespace

double jobRecordDateNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Dates in these records count from 2001, not 1970: Unix second 978307260 is written as 60.0.
    // The value cannot be compared with a Unix time without adding the offset back.
    return std::chrono::duration<double>(now).count() - kReferenceEpoch;
}

std::string uuidRecordText(const QUuid& id)
{
    return idText(id).toStdString();
}

const char* stageText(FileImportStage stage)
{
    switch (stage) {
    case FileImportStage::intake:
        return "intake";
    case FileImportStage::thumbnail:
        return "thumbnail";
    case FileImportStage::cullingHandoff:
        return "cullingHandoff";
    }
    // Reached only by a value outside the enumeration, which is then treated as intake.
    return "intake";
}

std::optional<FileImportStage> stageFromText(const std::string& text)
{
    // Tries each stage against stageText, so the two directions cannot drift apart; a new stage
    // has to be added to this list as well.
    for (const FileImportStage stage :
         {FileImportStage::intake, FileImportStage::thumbnail, FileImportStage::cullingHandoff})
        if (text == stageText(stage))
            return stage;
    return std::nullopt;
}

bool FileImportJobChoice::isWellFormed() const
{
    // Only version 2 choices with a full binding and at least one pick are accepted. An empty
    // binding would otherwise equal another empty one.
    if (version != 2 || binding.incarnation.empty() || binding.fileIdentity.empty() || picks.empty())
        return false;
    std::set<QUuid> ids;
    // insert reports false for an ID already seen, so two picks may not share an item ID. Two
    // picks with the same path but different IDs are allowed.
    for (const FileImportPick& pick : picks)
        if (!usablePath(pick.path) || !ids.insert(pick.itemID).second)
            return false;
    return true;
}

// Returns the choice bound to the catalogue the saved work names. No work binding leaves the
// choice as it is, and a malformed one gives no choice at all.
std::optional<FileImportJobChoice> FileImportJobChoice::rebound(const std::optional<std::string>& workBinding) const
{
    if (!workBinding)
        return *this;
    // The text is split at the first colon, so "a:1:2" gives incarnation "a" and file identity
    // "1:2". A missing colon, or nothing on one side of it, is refused.
    const size_t colon = workBinding->find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == workBinding->size())
        return std::nullopt;
    const ScanCatalogueBindingValue work{.incarnation = workBinding->substr(0, colon),
                                         .fileIdentity = workBinding->substr(colon + 1)};
    if (work == binding)
        return *this;
    FileImportJobChoice copy = *this;
    copy.version = 2;
    copy.binding = work;
    return copy;
}

void FileImportTries::noteProgress(const Progress& progress)
{
    StageEvidence e = evidence.value_or(StageEvidence{});
    // Compared before `best` is raised below; the other way round no progress would ever show and
    // the count would not return to 0.
    if (grew(progress, e.best))
        triesWithoutProgress = 0;
    // Each counter keeps its own maximum. With a best of 5 settled and 2 committed, a report of 4
    // and 3 leaves 5 and 3, and the rise in the second resets the count.
    e.best.settledItems = std::max(e.best.settledItems, progress.settledItems);
    e.best.finishedRoots = std::max(e.best.finishedRoots, progress.finishedRoots);
    e.best.committedInserts = std::max(e.best.committedInserts, progress.committedInserts);
    e.best.coveredThumbnails = std::max(e.best.coveredThumbnails, progress.coveredThumbnails);
    evidence = e;
}

void FileImportTries::finishTry(const Progress& progress, bool countsWithoutProgress)
{
    // Makes a second call harmless: once a try is closed, it cannot be counted again.
    if (!running)
        return;
    // The final progress has to be taken in first, because the next test reads `best` equal to
    // `atStart` as nothing having grown during this try.
    noteProgress(progress);
    // The count goes 0, 1, 2 and then stays at 2, the highest value triesPass accepts.
    if (countsWithoutProgress && evidence && evidence->best == evidence->atStart && triesWithoutProgress <= 1)
        triesWithoutProgress += 1;
    running = false;
    addedAtIntakeStart.reset();
}

// Brings saved tries up to date with the progress now known. Tries of another run, or without
// evidence, are dropped together with their count, and a fresh record begins.
FileImportTries FileImportTries::reconciled(const std::optional<FileImportTries>& stored, int64_t runID,
                                            const Progress& progress)
{
    if (stored && stored->runId == runID && stored->evidence) {
        FileImportTries result = *stored;
        // The try was closed properly, so only the progress is merged in and the count does not
        // rise.
        if (!result.running) {
            result.noteProgress(progress);
            return result;
        }
        const StageEvidence& e = *result.evidence;
        bool counts = false;
        // Still marked as running, the saved try never reached finishTry. It counts against the
        // job only if both times are known, no debugger was attached, and it lived for less than
        // kShortLivedSeconds; a negative lifetime does not count.
        if (e.startedAt && e.aliveAt && !result.startedUnderDebugger) {
            const double lived = *e.aliveAt - *e.startedAt;
            counts = lived >= 0 && lived < kShortLivedSeconds;
        }
        result.finishTry(progress, counts);
        return result;
    }
    FileImportTries fresh{.runId = runID};
    fresh.noteProgress(progress);
    return fresh;
}

void FileImportTries::markAlive(double at)
{
    // The time only moves forward, and only during a running try, which keeps it from falling
    // before the start time that triesPass compares it with.
    if (running && evidence && evidence->aliveAt && at > *evidence->aliveAt)
        evidence->aliveAt = at;
}

// The job ID is handed in, while the attempt, revision and culling request each get a new random
// ID, so two calls for one job differ in all three.
FileImportJobControl FileImportJobControl::fresh(const QUuid& jobID)
{
    return {.jobID = jobID, .attemptID = QUuid::createUuid(), .revision = QUuid::createUuid(),
            .cullingRequestID = QUuid::createUuid()};
}

bool FileImportJobControl::intakeItemIsConsistent(const QUuid& itemID, const std::set<QUuid>& choiceItemIDs) const
{
    // Tries kept per item exclude the older form, in which one intake entry and a retry item
    // served the whole stage.
    return choiceItemIDs.contains(itemID) && !triesByStage.contains("intake") && !retryItemID;
}

// Checks the control record against its choice and run, so that later code can look up any item ID
// without meeting an unknown one. The first broken rule refuses the record.
bool FileImportJobControl::isConsistent(const FileImportJobChoice& choice, int64_t runID) const
{
    std::set<QUuid> c;
    for (const FileImportPick& pick : choice.picks)
        c.insert(pick.itemID);
    // A shared empty map lets `r` be a plain reference in both cases, without copying the
    // reselected picks.
    static const std::map<QUuid, FileImportPick> none;
    const std::map<QUuid, FileImportPick>& r = reselectedPicks ? *reselectedPicks : none;
    if (version != 2 || jobID != choice.jobID)
        return false;
    for (const auto& [key, pick] : r)
        if (!c.contains(key))
            return false;
    // A failure count makes sense only once something has settled, and it must fit a signed 64-bit
    // integer.
    if (settledFailureCount && (*settledFailureCount > uint64_t(INT64_MAX) || settledItemIDs.empty()))
        return false;
    // An item up for retry must still be open: chosen, and neither settled nor forgotten.
    if (retryItemID && (!c.contains(*retryItemID) || settledItemIDs.contains(*retryItemID) ||
                        forgottenItemIDs.contains(*retryItemID)))
        return false;
    // Each replacement needs an item ID of its own, different from the other replacements and from
    // every original pick, or a settled or forgotten ID could mean two items.
    std::set<QUuid> replacementIDs;
    for (const auto& [key, pick] : r)
        if (!replacementIDs.insert(pick.itemID).second || c.contains(pick.itemID))
            return false;
    for (const auto& [key, pick] : r)
        if (!usablePath(pick.path))
            return false;
    if (legacySelection && !r.empty())
        return false;
    // Settled and forgotten items must both come from the choice, and no item may be in both sets.
    for (const QUuid& id : settledItemIDs)
        if (!c.contains(id) || forgottenItemIDs.contains(id))
            return false;
    for (const QUuid& id : forgottenItemIDs)
        if (!c.contains(id))
            return false;
    if (intakeItemID && !intakeItemIsConsistent(*intakeItemID, c))
        return false;
    if (retryItemID && !triesByStage.contains("intake"))
        return false;
    // Even an empty per-item map counts as the newer form here and may not stand beside a
    // stage-wide intake entry or a retry item.
    if (intakeTriesByItem && (triesByStage.contains("intake") || retryItemID))
        return false;
    if (intakeTriesByItem) {
        for (const auto& [key, tries] : *intakeTriesByItem) {
            const QString text = QString::fromStdString(key);
            const QUuid id = QUuid::fromString(text);
            // The key must be the exact text that idText writes. A lower-case key would parse to
            // the same ID, but intakeTries searches by the written text and would miss it.
            if (id.isNull() || idText(id) != text || !c.contains(id) || !triesPass(tries, runID))
                return false;
            // Only the current intake item may have a running try, and only during the intake
            // stage. With no intake item set the comparison is unequal, so any running entry is
            // refused.
            if (tries.running && (stage != FileImportStage::intake || intakeItemID != id))
                return false;
            if (settledItemIDs.contains(id) || forgottenItemIDs.contains(id))
                return false;
        }
    }
    for (const auto& [key, tries] : triesByStage) {
        if (!stageKeys().contains(key) || !triesPass(tries, runID))
            return false;
        // A try can run only in the stage the job is in now.
        if (tries.running && key != stageText(stage))
            return false;
    }
    return true;
}

// Turns the older stage-wide intake tries into tries of one item. A record without such an entry
// comes back unchanged, so calling this twice does no more than calling it once.
FileImportJobControl FileImportJobControl::movingIntakeTriesToItem(const FileImportJobChoice& choice) const
{
    const auto intake = triesByStage.find("intake");
    if (intake == triesByStage.end())
        return *this;
    FileImportJobControl moved = *this;
    std::optional<QUuid> target = retryItemID;
    // Without a retry item the tries can be assigned only if a single pick is still open. Of three
    // picks with two settled, the third takes them; with two open nobody can say whose they were,
    // and the tries are dropped.
    if (!target) {
        std::vector<QUuid> open;
        for (const FileImportPick& pick : choice.picks)
            if (!settledItemIDs.contains(pick.itemID) && !forgottenItemIDs.contains(pick.itemID))
                open.push_back(pick.itemID);
        if (open.size() == 1)
            target = open.front();
    }
    if (target) {
        moved.intakeItemID = *target;
        if (!moved.intakeTriesByItem)
            moved.intakeTriesByItem.emplace();
        (*moved.intakeTriesByItem)[uuidRecordText(*target)] = intake->second;
    }
    // Done even when no item was found, because the stage-wide entry and the retry item may not
    // stand beside per-item tries.
    moved.triesByStage.erase("intake");
    moved.retryItemID.reset();
    return moved;
}

std::optional<FileImportTries> FileImportJobControl::intakeTries(const QUuid& itemID) const
{
    if (!intakeTriesByItem)
        return std::nullopt;
    const auto found = intakeTriesByItem->find(uuidRecordText(itemID));
    return found == intakeTriesByItem->end() ? std::nullopt : std::optional(found->second);
}

std::optional<FileImportTries> FileImportJobControl::tries(FileImportStage at) const
{
    // Once an intake item is set, the answer comes from its own entry alone; a missing entry gives
    // no value and does not fall back to the stage map.
    if (at == FileImportStage::intake && intakeItemID)
        return intakeTries(*intakeItemID);
    const auto found = triesByStage.find(stageText(at));
    return found == triesByStage.end() ? std::nullopt : std::optional(found->second);
}

void FileImportJobControl::setTries(const FileImportTries& value, FileImportStage at)
{
    // Follows the same choice as tries(), so a value written for a stage is the one read back
    // while the intake item stays the same.
    if (at == FileImportStage::intake && intakeItemID) {
        if (!intakeTriesByItem)
            intakeTriesByItem.emplace();
        (*intakeTriesByItem)[uuidRecordText(*intakeItemID)] = value;
        return;
    }
    triesByStage[stageText(at)] = value;
}

std::optional<FileImportJobChoice> convertingLegacyChoice(const std::vector<std::string>& legacyPaths,
                                                          const QUuid& jobID,
                                                          const FileImportLegacySelection& selection)
{
    // Each index in the selection must point into the old path list; the bounds are checked first
    // because the paths are looked up by index below.
    const int64_t n = int64_t(legacyPaths.size());
    for (const auto& [index, pick] : selection.picks)
        if (index < 0 || index >= n)
            return std::nullopt;
    for (const int64_t index : selection.forgottenIndices)
        if (index < 0 || index >= n)
            return std::nullopt;
    const std::set<std::string> paths(legacyPaths.begin(), legacyPaths.end());
    for (const std::string& settled : selection.settledPaths)
        if (!paths.contains(settled))
            return std::nullopt;
    FileImportJobChoice choice{.version = 2, .jobID = jobID, .binding = selection.binding};
    // The map is sorted by index, so the picks follow the order of the old paths: entries saved
    // for 2 and 0 come out as 0, then 2.
    for (const auto& [index, pick] : selection.picks) {
        // A path already settled cannot also have an open pick, so such a selection contradicts
        // itself and is refused.
        if (selection.settledPaths.contains(legacyPaths[size_t(index)]))
            return std::nullopt;
        choice.picks.push_back(pick);
    }
    if (!choice.isWellFormed())
        return std::nullopt;
    return choice;
}

std::optional<std::string> encodedJobRecordJSON(const FileImportJobChoice& choice)
{
    QJsonArray picks;
    for (const FileImportPick& pick : choice.picks)
        picks.push_back(pick.toJson());
    return encode({{"version", choice.version},
                   {"jobID", idText(choice.jobID)},
                   {"binding", bindingJson(choice.binding)},
                   {"picks", picks}});
}

std::optional<std::string> encodedJobRecordJSON(const FileImportControl& c)
{
    QStringList settled;
    // The list keeps its order and its repeats, since the version 1 record holds settled paths as
    // an array and not as a set.
    for (const std::string& path : c.settledPaths)
        settled.push_back(QString::fromStdString(path));
    QJsonObject o{{"version", c.version}, {"settledPaths", QJsonArray::fromStringList(settled)}};
    if (c.forgottenIndices) {
        QJsonArray forgotten;
        for (const int64_t index : *c.forgottenIndices)
            forgotten.push_back(qint64(index));
        o["forgottenIndices"] = forgotten;
    }
    if (c.coveredThrough)
        o["coveredThrough"] = unsignedValue(*c.coveredThrough);
    return encode(o);
}

std::optional<std::string> encodedJobRecordJSON(const FileImportJobControl& c)
{
    QJsonObject o{{"version", c.version},
                  {"jobID", idText(c.jobID)},
                  {"attemptID", idText(c.attemptID)},
                  {"revision", idText(c.revision)},
                  {"cullingRequestID", idText(c.cullingRequestID)},
                  {"stage", stageText(c.stage)},
                  {"settledItemIDs", uuidSetJson(c.settledItemIDs)},
                  {"forgottenItemIDs", uuidSetJson(c.forgottenItemIDs)},
                  {"triesByStage", triesMapJson(c.triesByStage)}};
    if (c.settledFailureCount)
        o["settledFailureCount"] = unsignedValue(*c.settledFailureCount);
    if (c.retryItemID)
        o["retryItemID"] = idText(*c.retryItemID);
    if (c.reselectedPicks) {
        QJsonObject picks;
        // The key is the ID of the item being replaced; the replacement's own ID lies inside the
        // pick.
        for (const auto& [replaced, pick] : *c.reselectedPicks)
            picks[idText(replaced)] = pick.toJson();
        o["reselectedPicks"] = picks;
    }
    if (c.legacySelection)
        o["legacySelection"] = legacySelectionJson(*c.legacySelection);
    if (c.intakeItemID)
        o["intakeItemID"] = idText(*c.intakeItemID);
    if (c.intakeTriesByItem)
        o["intakeTriesByItem"] = triesMapJson(*c.intakeTriesByItem);
    return encode(o);
}

// Checks shape only: any version number and an empty pick list are returned, so callers must still
// ask isWellFormed.
std::optional<FileImportJobChoice> decodeJobChoice(const std::string& json)
{
    const std::optional<QJsonObject> o = parseObject(json);
    if (!o)
        return std::nullopt;
    const auto version = readVersion(o->value("version"));
    const auto jobID = readUuid(o->value("jobID"));
    const auto binding = readBinding(o->value("binding"));
    const QJsonValue picks = o->value("picks");
    if (!version || !jobID || !binding || !picks.isArray())
        return std::nullopt;
    FileImportJobChoice choice{.version = *version, .jobID = *jobID, .binding = *binding};
    for (const QJsonValue& item : picks.toArray()) {
        std::optional<FileImportPick> pick = FileImportPick::fromJson(item);
        if (!pick)
            return std::nullopt;
        choice.picks.push_back(std::move(*pick));
    }
    return choice;
}

std::optional<FileImportJobControl> decodeJobControl(const std::string& json)
{
    const std::optional<QJsonObject> found = parseObject(json);
    if (!found)
        return std::nullopt;
    const QJsonObject& o = *found;
    const auto version = readVersion(o.value("version"));
    const auto jobID = readUuid(o.value("jobID"));
    const auto attemptID = readUuid(o.value("attemptID"));
    const auto revision = readUuid(o.value("revision"));
    const auto culling = readUuid(o.value("cullingRequestID"));
    const QJsonValue stageValue = o.value("stage");
    // An unknown stage name ends as an empty value, which the check below refuses like a missing
    // field.
    const auto stage = stageValue.isString() ? stageFromText(stageValue.toString().toStdString()) : std::nullopt;
    const auto settled = readUuidSet(o.value("settledItemIDs"));
    const auto forgotten = readUuidSet(o.value("forgottenItemIDs"));
    const auto tries = readTriesMap(o.value("triesByStage"));
    if (!version || !jobID || !attemptID || !revision || !culling || !stage || !settled || !forgotten || !tries)
        return std::nullopt;
    FileImportJobControl c{.version = *version, .jobID = *jobID, .attemptID = *attemptID,
                           .revision = *revision, .cullingRequestID = *culling, .stage = *stage,
                           .settledItemIDs = *settled, .forgottenItemIDs = *forgotten, .triesByStage = *tries};
    const auto failures = optionalField<uint64_t>(o, "settledFailureCount", readUnsigned);
    const auto retry = optionalField<QUuid>(o, "retryItemID", readUuid);
    const auto intakeItem = optionalField<QUuid>(o, "intakeItemID", readUuid);
    const auto intakeTries =
        optionalField<std::map<std::string, FileImportTries>>(o, "intakeTriesByItem", readTriesMap);
    const auto selection = optionalField<FileImportLegacySelection>(o, "legacySelection", readLegacySelection);
    // The optional fields may be missing, but one with the wrong shape refuses the whole record,
    // so damage is not mistaken for absence.
    if (failures.bad || retry.bad || intakeItem.bad || intakeTries.bad || selection.bad)
        return std::nullopt;
    c.settledFailureCount = failures.value;
    c.retryItemID = retry.value;
    c.intakeItemID = intakeItem.value;
    c.intakeTriesByItem = intakeTries.value;
    c.legacySelection = selection.value;
    const QJsonValue reselected = o.value("reselectedPicks");
    if (!absent(reselected)) {
        if (!reselected.isObject())
            return std::nullopt;
        std::map<QUuid, FileImportPick> picks;
        const QJsonObject table = reselected.toObject();
        for (auto it = table.begin(); it != table.end(); ++it) {
            // Object keys are text, so they pass through the same strict UUID reader as ordinary
            // values; one bad key or pick refuses the record.
            const auto replaced = readUuid(it.key());
            std::optional<FileImportPick> pick = FileImportPick::fromJson(it.value());
            if (!replaced || !pick)
                return std::nullopt;
            picks.emplace(*replaced, std::move(*pick));
        }
        c.reselectedPicks = std::move(picks);
    }
    return c;
}

std::optional<FileImportChoice> decodeLegacyChoice(const std::string& json)
{
    const std::optional<QJsonObject> o = parseObject(json);
    if (!o)
        return std::nullopt;
    const auto version = readVersion(o->value("version"));
    const auto paths = readTextArray(o->value("paths"));
    if (!version || !paths)
        return std::nullopt;
    return FileImportChoice{.version = *version, .paths = *paths};
}

std::optional<FileImportControl> decodeLegacyControl(const std::string& json)
{
    const std::optional<QJsonObject> o = parseObject(json);
    if (!o)
        return std::nullopt;
    const auto version = readVersion(o->value("version"));
    const auto settled = readTextArray(o->value("settledPaths"));
    const auto forgotten = optionalField<std::set<int64_t>>(*o, "forgottenIndices", readIndexSet);
    const auto covered = optionalField<uint64_t>(*o, "coveredThrough", readUnsigned);
    if (!version || !settled || forgotten.bad || covered.bad)
        return std::nullopt;
    return FileImportControl{.version = *version, .settledPaths = *settled,
                             .forgottenIndices = forgotten.value, .coveredThrough = covered.value};
}

// Tries three forms in turn: an old choice with an old control record, an old choice whose newer
// control record carries a legacy selection, and a pair in the present form. The job's run ID and
// work binding take part in the checks, so a record that decodes well may still be refused.
std::optional<FileImportSavedControl> decodeSavedJob(const coreapi::CarryOnJob& job)
{
    if (job.kind != "file_import")
        return std::nullopt;
    const std::optional<FileImportChoice> legacyChoice = decodeLegacyChoice(job.choiceJson);
    // The version must be exactly 1 and the list not empty; otherwise the later forms get their
    // turn.
    if (legacyChoice && legacyChoice->version == 1 && !legacyChoice->paths.empty()) {
        const std::optional<FileImportControl> legacyControl = decodeLegacyControl(job.controlJson);
        if (legacyControl && legacyControl->version == 1) {
            const std::set<std::string> paths(legacyChoice->paths.begin(), legacyChoice->paths.end());
            FileImportSavedControl saved{.legacy = true};
            for (const std::string& path : legacyControl->settledPaths) {
                // Here a settled path unknown to the choice refuses the job at once, without
                // trying the other forms.
                if (!paths.contains(path))
                    return std::nullopt;
                saved.settledPaths.insert(path);
            }
            // The indices are only checked against the number of paths; the result carries the
            // settled paths but not the forgotten indices.
            for (const int64_t index : legacyControl->forgottenIndices.value_or(std::set<int64_t>{}))
                if (index < 0 || index >= int64_t(legacyChoice->paths.size()))
                    return std::nullopt;
            return saved;
        }
    }
    if (legacyChoice && legacyChoice->version == 1) {
        std::optional<FileImportJobControl> control = decodeJobControl(job.controlJson);
        if (control && control->legacySelection) {
            std::optional<FileImportJobChoice> choice =
                convertingLegacyChoice(legacyChoice->paths, control->jobID, *control->legacySelection);
            // A pick whose path was forgotten by its index is a forgotten item like any other.
            for (const auto& [index, pick] : control->legacySelection->picks)
                if (control->legacySelection->forgottenIndices.contains(index))
                    control->forgottenItemIDs.insert(pick.itemID);
            // The forgotten items are added before this check, so they are held to the same rules
            // as all others. Rebinding changes only the version and the binding, so the item IDs
            // checked here still hold afterwards.
            if (choice && control->isConsistent(*choice, job.runId))
                if (std::optional<FileImportJobChoice> rebound = choice->rebound(job.workBinding))
                    return FileImportSavedControl{.choice = *rebound,
                                                  .control = control->movingIntakeTriesToItem(*rebound)};
        }
    }
    // An old choice that failed above also arrives here and is refused, because isWellFormed
    // accepts version 2 only.
    const std::optional<FileImportJobChoice> choice = decodeJobChoice(job.choiceJson);
    if (!choice || !choice->isWellFormed())
        return std::nullopt;
    const std::optional<FileImportJobControl> control = decodeJobControl(job.controlJson);
    // A legacy selection belongs to an old choice, so beside a choice of the present form it is a
    // contradiction.
    if (!control || control->legacySelection || !control->isConsistent(*choice, job.runId))
        return std::nullopt;
    const std::optional<FileImportJobChoice> rebound = choice->rebound(job.workBinding);
    if (!rebound)
        return std::nullopt;
    return FileImportSavedControl{.choice = *rebound, .control = control->movingIntakeTriesToItem(*rebound)};
}

// Derives an item ID from its inputs instead of drawing a random one, so the same binding, run,
// index and path give the same ID each time. Changing the order or encoding of the pieces would
// change the IDs of old items.
QUuid legacyItemID(const ScanCatalogueBindingValue& binding, int64_t runID, int64_t index, const std::string& path)
{
    std::string fed;
    for (const std::string& piece : {binding.incarnation, binding.fileIdentity, std::to_string(runID),
                                     std::to_string(index), path}) {
        // Each piece is preceded by its length as eight bytes, highest byte first. Without it "ab"
        // then "c" would feed the same bytes as "a" then "bc", and different items could share an
        // ID.
        const uint64_t length = piece.size();
        for (int shift = 56; shift >= 0; shift -= 8)
            fed.push_back(char((length >> shift) & 0xff));
        fed += piece;
    }
    const platform::Sha256Digest digest = platform::sha256(std::string_view(fed));
    // A UUID takes 16 bytes, so the first half of the 32-byte digest is used and the rest is left
    // out.
    QByteArray bytes(reinterpret_cast<const char*>(digest.data()), 16);
    return QUuid::fromRfc4122(bytes);
}

}  // namespace ovelmere

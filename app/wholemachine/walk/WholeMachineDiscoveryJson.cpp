/*
 * Turns discovery records into JSON and back. Each toJson overload writes an object that the
 * matching FromJson function reads through Reader, which remembers the first failure while the
 * remaining fields are still read. finished then turns that memory into either the whole record or
 * nothing, so a half-read record does not get out. encodeRootDiscovery and decodeRootDiscovery
 * wrap the drive record as text. Keys are spelled out separately on the writing and the reading
 * side, so both have to change together.
 */
#include "app/wholemachine/walk/WholeMachineDiscoveryJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ovelmere {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QJsonArray strings(const std::vector<std::string>& values)
{
    QJsonArray array;
    for (const std::string& value : values)
        array.append(text(value));
    return array;
}

// Reads the fields of one object; the first wrong or missing required key fails the whole read.
class Reader {
public:
    // A value that is not an object starts out failed with an empty m_object, so later reads find
    // nothing and need no check of their own.
    explicit Reader(const QJsonValue& value) : m_ok(value.isObject()), m_object(value.toObject()) {}
    bool ok() const { return m_ok; }

    // On failure the caller gets a filler string and carries on; the failure shows up in ok(), not
    // in the returned value.
    std::string string(const char* key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isString())
            return fail(std::string());
        return value.toString().toStdString();
    }
    // Missing and null both mean "no value" and are no failure. A key that is present with the
    // wrong type still fails the read: a number under "notWalkedReason" is an error, not an empty
    // optional.
    std::optional<std::string> optionalString(const char* key)
    {
        if (absent(key))
            return std::nullopt;
        return string(key);
    }
    int64_t integer(const char* key) { return integerOf(m_object.value(key)); }
    double number(const char* key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isDouble())
            return fail(0.0);
        return value.toDouble();
    }
    bool boolean(const char* key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isBool())
            return fail(false);
        return value.toBool();
    }
    // Keeps three states apart: true, false and not recorded.
    std::optional<bool> optionalBoolean(const char* key)
    {
        if (absent(key))
            return std::nullopt;
        return boolean(key);
    }
    QJsonArray array(const char* key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isArray())
            return fail(QJsonArray());
        return value.toArray();
    }
    // Takes the array itself, so it is paired with array(key). If that call failed, it handed over
    // an empty array, and the empty result here is harmless because m_ok is already false.
    std::vector<std::string> strings(const QJsonArray& array)
    {
        std::vector<std::string> values;
        for (const QJsonValue& value : array) {
            // One entry of another type rejects the list as a whole; the strings collected so far
            // are thrown away.
            if (!value.isString())
                return fail(std::vector<std::string>());
            values.push_back(value.toString().toStdString());
        }
        return values;
    }
    // Runs `read` on each element and takes an empty optional as a failure of this reader too.
    // That is how an error inside a nested object reaches the outer record. An empty array is
    // valid and gives an empty vector.
    template <typename T, typename Read>
    std::vector<T> records(const char* key, Read read)
    {
        std::vector<T> values;
        for (const QJsonValue& value : array(key)) {
            std::optional<T> record = read(value);
            if (!record)
                return fail(std::vector<T>());
            values.push_back(std::move(*record));
        }
        return values;
    }
    // Looking up a missing key in a QJsonObject gives an undefined value, so both tests are needed
    // to cover a missing key and an explicit null.
    bool absent(const char* key) const
    {
        const QJsonValue value = m_object.value(key);
        return value.isUndefined() || value.isNull();
    }
    // Gives raw access for nested values that need a Reader of their own; it does not check
    // anything or change m_ok.
    const QJsonObject& object() const { return m_object; }

    // Accepts whole numbers: 7 passes, while "7" as a string and 2.5 fail.
    int64_t integerOf(const QJsonValue& value)
    {
        if (!value.isDouble())
            return fail(int64_t(0));
        // For a number with a fraction toInteger gives its default 0, so 2.5 is caught by
        // comparing 0 with 2.5. The integer is returned rather than the double, because a double
        // cannot hold every 64-bit value: 9007199254740993 would become 9007199254740992.
        const qint64 whole = value.toInteger();
        if (static_cast<double>(whole) != value.toDouble())
            return fail(int64_t(0));
        return whole;
    }
    // Marks the read as failed and passes the filler back, so a getter can do both in one return.
    // T comes from the argument, which is why callers write int64_t(0) and not plain 0.
    template <typename T>
    T fail(T value)
    {
        m_ok = false;
        return value;
    }

private:
    // Goes from true to false and not back, so one test after the last field covers all the reads
    // before it.
    bool m_ok;
    QJsonObject m_object;
};

// Has to be called after the last read from `reader`; a failure noted later would go unseen.
// Filler values left by failed reads are dropped here together with the record.
template <typename T>
std::optional<T> finished(const Reader& reader, T value)
{
    if (!reader.ok())
        return std::nullopt;
    return value;
}

}  // namespace

QJsonObject toJson(const WholeMachineFileDates& dates)
{
    return {{"created", dates.created}, {"modified", dates.modified}};
}

// The placeholder class is stored by name, so reordering the enum leaves saved text readable, but
// changing a name in placeholderClassName does not.
QJsonObject toJson(const WholeMachineCandidate& candidate)
{
    // The qint64 casts matter where int64_t is long, as on 64-bit Linux: qint64 is long long, and
    // without the cast the choice of QJsonValue constructor is ambiguous.
    QJsonObject object{{"path", text(candidate.path)},
                       {"extensionLowered", text(candidate.extensionLowered)},
                       {"logicalSizeBytes", qint64(candidate.logicalSizeBytes)},
                       {"placeholderClass", placeholderClassName(candidate.placeholderClass)}};
    if (candidate.plainFileDates)
        object.insert("plainFileDates", toJson(*candidate.plainFileDates));
    return object;
}

QJsonObject toJson(const WholeMachinePlaceholderSighting& sighting)
{
    return {{"path", text(sighting.path)}, {"logicalSizeBytes", qint64(sighting.logicalSizeBytes)}};
}

QJsonObject toJson(const WholeMachineLibrarySighting& sighting)
{
    return {{"path", text(sighting.path)},
            {"kind", text(sighting.kind)},
            {"classification", text(sighting.classification)},
            {"depthBelowRoot", qint64(sighting.depthBelowRoot)},
            {"reachableOnlyViaSymlink", sighting.reachableOnlyViaSymlink},
            {"isDatalessSkip", sighting.isDatalessSkip}};
}

QJsonObject toJson(const WholeMachineDiscoveryRoot& root)
{
    QJsonObject object{{"rootPath", text(root.rootPath)},
                       {"displayName", text(root.displayName)},
                       {"kindLabel", text(root.kindLabel)},
                       {"isBootVolume", root.isBootVolume}};
    if (root.notWalkableReason)
        object.insert("notWalkableReason", text(*root.notWalkableReason));
    return object;
}

// rootDiscoveryFromJson mirrors this function. A required key added there makes every text written
// without it unreadable, so a new field that must still load from existing saves has to be read as
// an optional.
QJsonObject toJson(const WholeMachineRootDiscovery& r)
{
    QJsonObject o;
    o.insert("rootPath", text(r.rootPath));
    o.insert("displayName", text(r.displayName));
    o.insert("kindLabel", text(r.kindLabel));
    o.insert("walked", r.walked);
    if (r.notWalkedReason)
        o.insert("notWalkedReason", text(*r.notWalkedReason));
    o.insert("cancelled", r.cancelled);
    o.insert("becameUnreachableDuringWalk", r.becameUnreachableDuringWalk);
    if (r.checkpointIncompleteReason)
        o.insert("checkpointIncompleteReason", text(*r.checkpointIncompleteReason));
    // The count is stored by itself and not derived from the samples, and reading does not compare
    // the two.
    if (r.blockedDirectories) {
        QJsonArray samples;
        for (const auto& sample : r.blockedDirectories->samples)
            samples.append(QJsonObject{{"path", text(sample.path)}, {"reason", text(sample.reason)}});
        o.insert("blockedDirectories",
                 QJsonObject{{"count", qint64(r.blockedDirectories->count)}, {"samples", samples}});
    }
    // Written even when false, because false (stopped, but not by the user) differs from a missing
    // key (no stop recorded).
    if (r.stoppedByUser)
        o.insert("stoppedByUser", *r.stoppedByUser);
    if (r.technicalNotes)
        o.insert("technicalNotes", strings(*r.technicalNotes));
    o.insert("elapsedSeconds", r.elapsedSeconds);
    // The keys here must match the table in rootDiscoveryFromJson one for one. A counter listed
    // here alone is lost on reading; one listed there alone makes the read fail.
    const std::pair<const char*, int64_t> counters[] = {
        {"directoriesVisited", r.directoriesVisited},
        {"directoriesUnreadable", r.directoriesUnreadable},
        {"entriesUnreadable", r.entriesUnreadable},
        {"filesSeen", r.filesSeen},
        {"mediaCandidates", r.mediaCandidates},
        {"batchesEmitted", r.batchesEmitted},
        {"largestBatchFiles", r.largestBatchFiles},
        {"batchesDropped", r.batchesDropped},
        {"localCount", r.localCount},
        {"placeholderCount", r.placeholderCount},
        {"damagedOrNeverUploadedCount", r.damagedOrNeverUploadedCount},
        {"unknownAllocationCount", r.unknownAllocationCount},
        {"localBytes", r.localBytes},
        {"placeholderBytes", r.placeholderBytes},
        {"damagedBytes", r.damagedBytes},
        {"unknownAllocationBytes", r.unknownAllocationBytes},
        {"datalessFlagCount", r.datalessFlagCount},
        {"allocationOnlyPlaceholderCount", r.allocationOnlyPlaceholderCount},
        {"zeroBytePlaceholderCount", r.zeroBytePlaceholderCount},
        {"probeSaysOnlineOnlyCount", r.probeSaysOnlineOnlyCount},
        {"probeSaysOnlineOnlyInDamagedBucket", r.probeSaysOnlineOnlyInDamagedBucket},
        {"probeSaysOnlineOnlyInUnknownBucket", r.probeSaysOnlineOnlyInUnknownBucket},
        {"probeSaysOnlineOnlyInLocalBucket", r.probeSaysOnlineOnlyInLocalBucket},
        {"symlinkedDirectoriesSkipped", r.symlinkedDirectoriesSkipped},
        {"symlinkedFilesSkipped", r.symlinkedFilesSkipped},
        {"symlinksUnresolvable", r.symlinksUnresolvable},
        {"symlinkCyclesDetected", r.symlinkCyclesDetected},
        {"packagesSkipped", r.packagesSkipped},
        {"librarySightingsDropped", r.librarySightingsDropped},
        {"errorCount", r.errorCount},
        {"visitedIdentityCount", r.visitedIdentityCount},
    };
    for (const auto& [key, value] : counters)
        o.insert(key, qint64(value));
    // Exclusion reasons become the keys of a nested object, such as {"symlink cycle detected": 2}.
    // It is written even when empty, since the reader insists on finding an object.
    QJsonObject exclusions;
    for (const auto& [key, count] : r.exclusions)
        exclusions.insert(text(key), qint64(count));
    o.insert("exclusions", exclusions);
    // This list and the ones below are also written when empty, because the reader treats a
    // missing array as an error.
    QJsonArray placeholders;
    for (const auto& sighting : r.placeholderSightings)
        placeholders.append(toJson(sighting));
    o.insert("placeholderSightings", placeholders);
    o.insert("placeholderSightingsTruncated", r.placeholderSightingsTruncated);
    QJsonArray libraries;
    for (const auto& sighting : r.libraries)
        libraries.append(toJson(sighting));
    o.insert("libraries", libraries);
    o.insert("unreadableHomes", strings(r.unreadableHomes));
    o.insert("errorSamples", strings(r.errorSamples));
    return o;
}

std::optional<WholeMachineFileDates> fileDatesFromJson(const QJsonValue& value)
{
    Reader in(value);
    // Members in a braced initializer are evaluated in order, so both reads are done before
    // finished looks at the reader.
    WholeMachineFileDates dates{.created = in.number("created"), .modified = in.number("modified")};
    return finished(in, dates);
}

std::optional<WholeMachineCandidate> candidateFromJson(const QJsonValue& value)
{
    Reader in(value);
    WholeMachineCandidate candidate{.path = in.string("path"),
                                    .extensionLowered = in.string("extensionLowered"),
                                    .logicalSizeBytes = in.integer("logicalSizeBytes")};
    // Reader checks JSON types but knows no class names, so an unknown name has to be refused
    // here, apart from finished.
    const auto kind = placeholderClassNamed(in.string("placeholderClass"));
    if (!kind)
        return std::nullopt;
    candidate.placeholderClass = *kind;
    // Presence is tested first because fileDatesFromJson returns an empty optional for broken
    // dates. Without the test, a candidate saved without dates would be rejected like one with
    // damaged dates.
    if (!in.absent("plainFileDates")) {
        candidate.plainFileDates = fileDatesFromJson(in.object().value("plainFileDates"));
        if (!candidate.plainFileDates)
            return std::nullopt;
    }
    return finished(in, candidate);
}

std::optional<WholeMachinePlaceholderSighting> placeholderSightingFromJson(const QJsonValue& value)
{
    Reader in(value);
    WholeMachinePlaceholderSighting sighting{.path = in.string("path"), .logicalSizeBytes = in.integer("logicalSizeBytes")};
    return finished(in, sighting);
}

std::optional<WholeMachineLibrarySighting> librarySightingFromJson(const QJsonValue& value)
{
    Reader in(value);
    WholeMachineLibrarySighting sighting{.path = in.string("path"),
                                         .kind = in.string("kind"),
                                         .classification = in.string("classification"),
                                         .depthBelowRoot = in.integer("depthBelowRoot"),
                                         .reachableOnlyViaSymlink = in.boolean("reachableOnlyViaSymlink"),
                                         .isDatalessSkip = in.boolean("isDatalessSkip")};
    return finished(in, sighting);
}

std::optional<WholeMachineDiscoveryRoot> discoveryRootFromJson(const QJsonValue& value)
{
    Reader in(value);
    // notWalkableReason is the one field here that may be missing; the other four are required.
    WholeMachineDiscoveryRoot root{.rootPath = in.string("rootPath"),
                                   .displayName = in.string("displayName"),
                                   .kindLabel = in.string("kindLabel"),
                                   .isBootVolume = in.boolean("isBootVolume"),
                                   .notWalkableReason = in.optionalString("notWalkableReason")};
    return finished(in, root);
}

// Fields are read straight into `r`, and the shared flag in `in` is judged at the end. Parts read
// by another Reader need their own check, because their failures do not reach `in`.
std::optional<WholeMachineRootDiscovery> rootDiscoveryFromJson(const QJsonValue& value)
{
    Reader in(value);
    WholeMachineRootDiscovery r;
    r.rootPath = in.string("rootPath");
    r.displayName = in.string("displayName");
    r.kindLabel = in.string("kindLabel");
    r.walked = in.boolean("walked");
    r.notWalkedReason = in.optionalString("notWalkedReason");
    r.cancelled = in.boolean("cancelled");
    r.becameUnreachableDuringWalk = in.boolean("becameUnreachableDuringWalk");
    r.checkpointIncompleteReason = in.optionalString("checkpointIncompleteReason");
    if (!in.absent("blockedDirectories")) {
        // A separate Reader with its own flag, and so is `one` for each sample; both are tested
        // before the result is used.
        Reader blocked(in.object().value("blockedDirectories"));
        ScanWorklistStore::BlockedDirectories directories{.count = blocked.integer("count")};
        for (const QJsonValue& sample : blocked.array("samples")) {
            Reader one(sample);
            // The sample is added before it is checked, which does no harm: a bad one abandons the
            // whole record on the next step.
            directories.samples.push_back({.path = one.string("path"), .reason = one.string("reason")});
            if (!one.ok())
                return std::nullopt;
        }
        // Covers both a bad count and a missing samples array, which the loop above would pass
        // over as if it were empty.
        if (!blocked.ok())
            return std::nullopt;
        r.blockedDirectories = std::move(directories);
    }
    r.stoppedByUser = in.optionalBoolean("stoppedByUser");
    if (!in.absent("technicalNotes"))
        r.technicalNotes = in.strings(in.array("technicalNotes"));
    r.elapsedSeconds = in.number("elapsedSeconds");
    // Pairs each key with the address of the field it fills, so `r` has to stay where it is until
    // the loop below has run.
    const std::pair<const char*, int64_t*> counters[] = {
        {"directoriesVisited", &r.directoriesVisited},
        {"directoriesUnreadable", &r.directoriesUnreadable},
        {"entriesUnreadable", &r.entriesUnreadable},
        {"filesSeen", &r.filesSeen},
        {"mediaCandidates", &r.mediaCandidates},
        {"batchesEmitted", &r.batchesEmitted},
        {"largestBatchFiles", &r.largestBatchFiles},
        {"batchesDropped", &r.batchesDropped},
        {"localCount", &r.localCount},
        {"placeholderCount", &r.placeholderCount},
        {"damagedOrNeverUploadedCount", &r.damagedOrNeverUploadedCount},
        {"unknownAllocationCount", &r.unknownAllocationCount},
        {"localBytes", &r.localBytes},
        {"placeholderBytes", &r.placeholderBytes},
        {"damagedBytes", &r.damagedBytes},
        {"unknownAllocationBytes", &r.unknownAllocationBytes},
        {"datalessFlagCount", &r.datalessFlagCount},
        {"allocationOnlyPlaceholderCount", &r.allocationOnlyPlaceholderCount},
        {"zeroBytePlaceholderCount", &r.zeroBytePlaceholderCount},
        {"probeSaysOnlineOnlyCount", &r.probeSaysOnlineOnlyCount},
        {"probeSaysOnlineOnlyInDamagedBucket", &r.probeSaysOnlineOnlyInDamagedBucket},
        {"probeSaysOnlineOnlyInUnknownBucket", &r.probeSaysOnlineOnlyInUnknownBucket},
        {"probeSaysOnlineOnlyInLocalBucket", &r.probeSaysOnlineOnlyInLocalBucket},
        {"symlinkedDirectoriesSkipped", &r.symlinkedDirectoriesSkipped},
        {"symlinkedFilesSkipped", &r.symlinkedFilesSkipped},
        {"symlinksUnresolvable", &r.symlinksUnresolvable},
        {"symlinkCyclesDetected", &r.symlinkCyclesDetected},
        {"packagesSkipped", &r.packagesSkipped},
        {"librarySightingsDropped", &r.librarySightingsDropped},
        {"errorCount", &r.errorCount},
        {"visitedIdentityCount", &r.visitedIdentityCount},
    };
    // Negative numbers are accepted at this point; WholeMachineRootDiscovery::validateSavedCounts
    // is the check that refuses them.
    for (const auto& [key, field] : counters)
        *field = in.integer(key);
    const QJsonValue exclusions = in.object().value("exclusions");
    if (!exclusions.isObject())
        return std::nullopt;
    const QJsonObject exclusionObject = exclusions.toObject();
    // The keys are not known beforehand, so the values come from the iterator and go through
    // integerOf directly, under the same whole-number rule as the counters.
    for (auto it = exclusionObject.begin(); it != exclusionObject.end(); ++it)
        r.exclusions[it.key().toStdString()] = in.integerOf(it.value());
    // The element readers are passed as functions, so one bad sighting fails the entire drive
    // record.
    r.placeholderSightings = in.records<WholeMachinePlaceholderSighting>("placeholderSightings", placeholderSightingFromJson);
    r.placeholderSightingsTruncated = in.boolean("placeholderSightingsTruncated");
    r.libraries = in.records<WholeMachineLibrarySighting>("libraries", librarySightingFromJson);
    r.unreadableHomes = in.strings(in.array("unreadableHomes"));
    r.errorSamples = in.strings(in.array("errorSamples"));
    // The one test for every field read through `in` above, lists and counters included.
    return finished(in, r);
}

std::string encodeRootDiscovery(const WholeMachineRootDiscovery& record)
{
    return QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<WholeMachineRootDiscovery> decodeRootDiscovery(const std::string& text)
{
    // Text that does not parse gives a null document, so the isObject test below covers both
    // broken JSON and a top level that is an array.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isObject())
        return std::nullopt;
    return rootDiscoveryFromJson(document.object());
}

}  // namespace ovelmere

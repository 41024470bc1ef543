/*
 * Builds the summary of how a run ended, turns it into JSON and back, and words durations for the
 * reader. The summary is derived from the discovery's drives together with what the other workers
 * report, and several fields depend on ones set earlier in the same function, so its order
 * matters. Encoding and decoding must agree on every key name and type, because decoding accepts a
 * missing key but gives up the whole summary on a malformed one. Decoding reads everything first
 * and judges once at the end.
 */
#include "app/wholemachine/report/WholeMachineScanSummary.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/scan/common/CheckedConversions.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Reads optional keys of one object; a present key of the wrong type spoils the whole read.
class Reader {
public:
    explicit Reader(const QJsonObject& object) : m_object(object) {}
    bool ok() const { return m_ok; }

    // A missing key gives the fallback and leaves the read good. A present one must be a number
    // with no fraction: 3.0 reads as 3, while 3.5 is cut to 3, no longer equals its source and
    // spoils the read.
    int64_t integer(const char* key, int64_t fallback = 0)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return fallback;
        // A whole number in the 64-bit range; any other makes the summary unreadable.
        const std::optional<int64_t> whole =
            value.isDouble() ? truncatedInt64IfRepresentable(value.toDouble()) : std::nullopt;
        if (!whole || static_cast<double>(*whole) != value.toDouble()) {
            m_ok = false;
            return fallback;
        }
        return *whole;
    }
    // Keeps a missing key apart from a stored 0. A JSON null counts as present, so it spoils the
    // read instead of reading as none.
    std::optional<int64_t> optionalInteger(const char* key)
    {
        if (!m_object.contains(QLatin1String(key)))
            return std::nullopt;
        return integer(key);
    }
    double number(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return 0;
        if (!value.isDouble())
            m_ok = false;
        return value.toDouble();
    }
    bool boolean(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return false;
        if (!value.isBool())
            m_ok = false;
        return value.toBool();
    }
    std::string string(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return {};
        if (!value.isString())
            m_ok = false;
        return value.toString().toStdString();
    }
    std::optional<std::string> optionalString(const char* key)
    {
        if (!m_object.contains(QLatin1String(key)))
            return std::nullopt;
        return string(key);
    }
    // A value of the wrong type yields an empty array, so the caller's loop simply does not run;
    // the failure is still remembered.
    QJsonArray array(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return {};
        if (!value.isArray())
            m_ok = false;
        return value.toArray();
    }
    // For array elements, which have no key of their own. An element that is no object is read on
    // as an empty one, whose fields all take their defaults.
    QJsonObject object(const QJsonValue& value)
    {
        if (!value.isObject())
            m_ok = false;
        return value.toObject();
    }
    // A nested reader keeps its own state, so its failure reaches the outer one only through this
    // call, which must come after the nested fields have been read. A failure is never cleared
    // again.
    void absorb(const Reader& other) { m_ok = m_ok && other.m_ok; }
    void fail() { m_ok = false; }

private:
    QJsonObject m_object;
    bool m_ok = true;
};

}  // namespace

std::string encodeScanSummary(const WholeMachineScanSummary& summary)
{
    // Plain fields and lists are written even when 0, false or empty. Only the three optionals can
    // be missing from the text, which is how none survives being read back.
    QJsonObject object;
    object.insert(QStringLiteral("drivesTotal"), qint64(summary.drivesTotal));
    object.insert(QStringLiteral("drivesLookedThrough"), qint64(summary.drivesLookedThrough));
    object.insert(QStringLiteral("elapsedSeconds"), summary.elapsedSeconds);
    object.insert(QStringLiteral("everyDriveFinished"), summary.everyDriveFinished);
    object.insert(QStringLiteral("stoppedEarly"), summary.stoppedEarly);
    object.insert(QStringLiteral("stoppedByUser"), summary.stoppedByUser);
    if (summary.stopCause)
        object.insert(QStringLiteral("stopCause"), text(*summary.stopCause));
    QJsonArray notReached;
    for (const std::string& name : summary.drivesNotReached)
        notReached.append(text(name));
    object.insert(QStringLiteral("drivesNotReached"), notReached);
    QJsonArray leftOut;
    for (const auto& drive : summary.drivesLeftOut)
        leftOut.append(QJsonObject{{QStringLiteral("name"), text(drive.name)}, {QStringLiteral("reason"), text(drive.reason)}});
    object.insert(QStringLiteral("drivesLeftOut"), leftOut);
    QJsonArray notFinished;
    for (const auto& drive : summary.drivesNotFinished)
        notFinished.append(QJsonObject{{QStringLiteral("name"), text(drive.name)},
                                       {QStringLiteral("foldersNotOpened"), qint64(drive.foldersNotOpened)}});
    object.insert(QStringLiteral("drivesNotFinished"), notFinished);
    object.insert(QStringLiteral("photosToReadAgain"), qint64(summary.photosToReadAgain));
    if (summary.addedFromLibraries)
        object.insert(QStringLiteral("addedFromLibraries"), qint64(*summary.addedFromLibraries));
    if (summary.addedFromDrives)
        object.insert(QStringLiteral("addedFromDrives"), qint64(*summary.addedFromDrives));
    object.insert(QStringLiteral("hadLibraries"), summary.hadLibraries);
    object.insert(QStringLiteral("isResumedRun"), summary.isResumedRun);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<WholeMachineScanSummary> decodeScanSummary(const std::string& encoded)
{
    // Text that cannot be parsed gives a null document, which is not an object and so ends the
    // read here.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(encoded));
    if (!document.isObject())
        return std::nullopt;
    Reader reader(document.object());
    WholeMachineScanSummary summary;
    summary.drivesTotal = reader.integer("drivesTotal");
    summary.drivesLookedThrough = reader.integer("drivesLookedThrough");
    summary.elapsedSeconds = reader.number("elapsedSeconds");
    summary.everyDriveFinished = reader.boolean("everyDriveFinished");
    summary.stoppedEarly = reader.boolean("stoppedEarly");
    summary.stoppedByUser = reader.boolean("stoppedByUser");
    summary.stopCause = reader.optionalString("stopCause");
    for (const QJsonValue& name : reader.array("drivesNotReached")) {
        if (!name.isString())
            reader.fail();
        summary.drivesNotReached.push_back(name.toString().toStdString());
    }
    for (const QJsonValue& value : reader.array("drivesLeftOut")) {
        Reader drive(reader.object(value));
        summary.drivesLeftOut.push_back({.name = drive.string("name"), .reason = drive.string("reason")});
        reader.absorb(drive);
    }
    for (const QJsonValue& value : reader.array("drivesNotFinished")) {
        Reader drive(reader.object(value));
        summary.drivesNotFinished.push_back({.name = drive.string("name"), .foldersNotOpened = drive.integer("foldersNotOpened")});
        reader.absorb(drive);
    }
    summary.photosToReadAgain = reader.integer("photosToReadAgain");
    summary.addedFromLibraries = reader.optionalInteger("addedFromLibraries");
    summary.addedFromDrives = reader.optionalInteger("addedFromDrives");
    summary.hadLibraries = reader.boolean("hadLibraries");
    summary.isResumedRun = reader.boolean("isResumedRun");
    // Until this test the summary may hold defaults in place of bad values, so it must not be
    // handed out earlier.
    if (!reader.ok())
        return std::nullopt;
    return summary;
}

WholeMachineScanSummary wholeMachineMakeScanSummary(const WholeMachineDiscoveryResult& discovery,
                                                    const WholeMachineSummarySources& sources)
{
    WholeMachineScanSummary summary;
    const auto& roots = discovery.roots;
    summary.drivesTotal = static_cast<int64_t>(roots.size());
    for (const WholeMachineRootDiscovery& root : roots)
        summary.drivesLookedThrough += root.walked ? 1 : 0;
    summary.elapsedSeconds = discovery.overallElapsedSeconds;
    // Starts false when there are no drives, so an empty run does not count as finished; after
    // that a single drive that was not walked to its end is enough to clear it.
    summary.everyDriveFinished = !roots.empty();
    for (const WholeMachineRootDiscovery& root : roots)
        if (!root.walked || root.cancelled || root.becameUnreachableDuringWalk || root.checkpointIncompleteReason)
            summary.everyDriveFinished = false;
    // A reason given by the metadata work is preferred to the general sentence. This has to be
    // settled first, because both stop flags below test whether a cause is present.
    if (sources.metadataStopReason)
        summary.stopCause = sources.metadataStopReason;
    else if (sources.hasLastSavedFailure)
        summary.stopCause = "Ovelmere ran into a problem it could not get past. The technical details are in View > Logging.";
    bool anyTrue = false;
    bool anyFalse = false;
    for (const WholeMachineRootDiscovery& root : roots) {
        anyTrue = anyTrue || root.stoppedByUser == true;
        anyFalse = anyFalse || root.stoppedByUser == false;
    }
    // One drive saying the user stopped it outweighs all others and any stop cause. Failing that,
    // a drive saying no, or a known cause, rules the user out even if a stop was requested. Only
    // when neither is there, as with no drives at all, do the stop request and the pending quit
    // decide.
    if (anyTrue)
        summary.stoppedByUser = true;
    else if (anyFalse || summary.stopCause)
        summary.stoppedByUser = false;
    else
        summary.stoppedByUser = sources.acceptedRunStopRequested || sources.preparingToQuit;
    summary.stoppedEarly = discovery.cancelled || summary.stopCause || sources.ingestStopRequested;
    // Each drive lands in at most one list. Not walked and cancelled means not reached; not walked
    // otherwise means left out, with its reason; walked but cut short means not finished. A drive
    // walked to its end is in none, even when some of its folders could not be opened.
    for (const WholeMachineRootDiscovery& root : roots) {
        const bool unfinished =
            root.walked && (root.cancelled || root.becameUnreachableDuringWalk || root.checkpointIncompleteReason);
        if (!root.walked && root.cancelled)
            summary.drivesNotReached.push_back(root.displayName);
        else if (!root.walked)
            summary.drivesLeftOut.push_back({root.displayName, wholeMachineUnwalkedReasonText(root.notWalkedReason)});
        else if (unfinished)
            summary.drivesNotFinished.push_back(
                {root.displayName, root.blockedDirectories ? root.blockedDirectories->count : 0});
    }
    summary.photosToReadAgain = sources.metadataFailures;
    summary.addedFromDrives = sources.inserted;
    summary.hadLibraries = !sources.librariesReportText.empty();
    // Without libraries the count is a known 0. With them it may be none, meaning no number was
    // supplied, which is not the same as nothing added.
    summary.addedFromLibraries = summary.hadLibraries ? sources.addedByLibrariesThisRun : std::optional<int64_t>(0);
    summary.isResumedRun = sources.currentRunIsResume;
    return summary;
}

std::string wholeMachineDurationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return "an unknown time";
    if (seconds < 1)
        return "less than a second";
    // The limit is 59.5 because rounding from there would give 60 seconds; 59.5 goes on to the
    // minutes and reads as 1 minute.
    if (seconds < 59.5) {
        const auto whole = static_cast<int64_t>(std::round(seconds));
        return whole == 1 ? "1 second" : std::to_string(whole) + " seconds";
    }
    const double roundedMinutes = std::round(seconds / 60);
    // Converting a double outside the 64-bit range is undefined, so the size is tested before the
    // cast.
    if (!(roundedMinutes < 9.2e18))
        return "an unknown time";
    // Hours are split from minutes already rounded, so 60 never shows up as the rest: 3599 seconds
    // round to 60 minutes and read as 1 hour, and 9000 seconds give 150 minutes, or 2 hours 30
    // minutes.
    const auto minutes = static_cast<int64_t>(roundedMinutes);
    const int64_t hours = minutes / 60;
    const int64_t rest = minutes % 60;
    // Below 60 minutes this holds zero hours and is not used, since the return below gives the
    // minutes alone.
    const std::string hoursPart = minutes >= 60 && minutes < 120 ? "1 hour" : wholeMachineCountText(hours) + " hours";
    const std::string minutesPart = rest == 1 ? "1 minute" : std::to_string(rest) + " minutes";
    if (minutes < 60)
        return minutesPart;
    return rest == 0 ? hoursPart : hoursPart + " " + minutesPart;
}

}  // namespace ovelmere

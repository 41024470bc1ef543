/*
 * Keeps a small preference record that counts how often a saved scan started itself without
 * getting further, and so decides whether it may do so again. A self-start is counted and saved as
 * running before its outcome is known; a normal end, a quit or a user start clears the running
 * mark. A record still marked running at the next launch therefore means the process ended
 * mid-run, and settling judges that run by its progress, by a debugger or by how long it lived.
 * The heartbeat supplies that lifetime by rewriting the alive time while the run lasts.
 * Separately, a one-time question at launch waits for a hook to say whether the scan carries on.
 */
#include "app/savedscan/SavedScanSelfStartRecord.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <qcoro/qcorotimer.h>

#include "app/scan/common/CheckedConversions.h"

#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, so Unix time 978,307,260 becomes 60.
constexpr double kReferenceDateOffset = 978'307'200.0;

const platform::Logger& scanLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    return logger;
}

SavedScanSelfStartRecord freshRecord(const std::string& jobID)
{
    return SavedScanSelfStartRecord{.jobID = jobID};
}

// Takes back one try and stops at 0, so the count stays in the range that decode() accepts.
void giveTryBack(SavedScanSelfStartRecord& record)
{
    record.triesWithoutProgress = std::max<int64_t>(0, record.triesWithoutProgress - 1);
}

// Rule 1 on a loaded record, without saving.
SavedScanSelfStartRecord settled(std::optional<SavedScanSelfStartRecord> loaded, const std::string& jobID,
                                 const SavedScanSelfStartRecord::Position& current)
{
    // The count belongs to one job: another job's record, or none at all, starts again from zero
    // tries.
    if (!loaded || loaded->jobID != jobID)
        return freshRecord(jobID);
    SavedScanSelfStartRecord record = std::move(*loaded);
    // A record that is not running has been settled already. Returning it untouched makes settling
    // repeatable: a launch followed by a self-start does not give the same try back twice.
    if (!record.running)
        return record;
    record.running = false;
    // Without a beat the run counts as having lived 0 seconds.
    const double lived = record.startedAt ? record.aliveAt.value_or(*record.startedAt) - *record.startedAt : 0;
    // Progress clears the whole count, while a debugger or a long life gives back a single try.
    // Started at 1000 and last alive at 1180, a run lived 180 seconds and a count of 2 falls to 1;
    // last alive at 1120, the count stays at 2 and the job may not start itself again.
    if (record.positionAtStart && current.isBeyond(*record.positionAtStart))
        record.triesWithoutProgress = 0;
    else if (record.startedUnderDebugger)
        giveTryBack(record);
    else if (record.startedAt && lived >= SavedScanSelfStartRecord::kForgivenLifeSeconds)
        giveTryBack(record);
    return record;
}

// A stored whole number; a fraction or a value outside the 64-bit range reads as none.
std::optional<int64_t> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    const std::optional<int64_t> whole = truncatedInt64IfRepresentable(number);
    // Converting back exposes a lost fraction: 3.0 becomes 3 and matches, 2.5 becomes 2 and is
    // refused.
    if (!whole || static_cast<double>(*whole) != number)
        return std::nullopt;
    return whole;
}

}  // namespace

// Turns the stored texts into an ordered number that isBeyond() can compare. Before
// "ingestSettled" the stage is ignored and the rank is 0. An "awaitingSearch" stage ranks 2, but
// only 1 while a follow-up is still owed, and an unknown stage also ranks 1, so neither counts as
// progress over a settled ingest.
int64_t SavedScanSelfStartRecord::Position::rankOf(const std::optional<std::string>& phase,
                                                 const std::optional<std::string>& analysisStage, bool followUpOwed)
{
    if (!phase || *phase != "ingestSettled")
        return 0;
    if (!analysisStage)
        return 1;
    if (*analysisStage == "complete")
        return 4;
    if (*analysisStage == "awaitingNegatives")
        return 3;
    if (*analysisStage == "awaitingSearch")
        return followUpOwed ? 1 : 2;
    return 1;
}

double SavedScanSelfStartRecord::now()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

// Absent optionals leave their key out instead of writing null, which decode() would refuse.
std::string SavedScanSelfStartRecord::encode() const
{
    QJsonObject object{{"jobID", QString::fromStdString(jobID)},
                       {"triesWithoutProgress", static_cast<double>(triesWithoutProgress)},
                       {"running", running},
                       {"startedUnderDebugger", startedUnderDebugger}};
    if (startedAt)
        object.insert("startedAt", *startedAt);
    if (aliveAt)
        object.insert("aliveAt", *aliveAt);
    if (positionAtStart)
        object.insert("positionAtStart", QJsonObject{{"rank", static_cast<double>(positionAtStart->rank)},
                                                     {"photos", static_cast<double>(positionAtStart->photos)}});
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// All or nothing: one missing required field, wrong type or negative count rejects the record, and
// load() then answers as if nothing were stored. Unknown keys are ignored.
std::optional<SavedScanSelfStartRecord> SavedScanSelfStartRecord::decode(const std::string& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto tries = integerOf(object.value("triesWithoutProgress"));
    if (!object.value("jobID").isString() || !tries || *tries < 0 || !object.value("running").isBool() ||
        !object.value("startedUnderDebugger").isBool())
        return std::nullopt;
    SavedScanSelfStartRecord record{.jobID = object.value("jobID").toString().toStdString(),
                                    .triesWithoutProgress = *tries,
                                    .running = object.value("running").toBool(),
                                    .startedUnderDebugger = object.value("startedUnderDebugger").toBool()};
    // Each slot points into the record being built, so a present number lands directly in its
    // field, and a missing key leaves the field empty.
    for (const auto& [key, slot] : {std::pair{"startedAt", &record.startedAt}, std::pair{"aliveAt", &record.aliveAt}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        if (!value.isDouble())
            return std::nullopt;
        *slot = value.toDouble();
    }
    const QJsonValue position = object.value("positionAtStart");
    if (!position.isUndefined()) {
        const auto rank = integerOf(position.toObject().value("rank"));
        const auto photos = integerOf(position.toObject().value("photos"));
        // toObject() on a value that is not an object gives an empty one, so the reads above find
        // no rank or photos and the refusal happens here.
        if (!position.isObject() || !rank || !photos)
            return std::nullopt;
        record.positionAtStart = Position{.rank = *rank, .photos = *photos};
    }
    return record;
}

std::optional<SavedScanSelfStartRecord> SavedScanSelfStartRecord::load(const platform::Preferences& preferences)
{
    const std::optional<std::vector<uint8_t>> bytes = preferences.dataValue(kPreferenceKey);
    if (!bytes)
        return std::nullopt;
    return decode(std::string(bytes->begin(), bytes->end()));
}

// A failed write is logged and not reported to the caller, which carries on with its record in
// memory.
void SavedScanSelfStartRecord::save(platform::Preferences& preferences) const
{
    const std::string bytes = encode();
    preferences.setData(kPreferenceKey, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (const platform::SysStatus written = preferences.synchronize(); !written.ok())
        scanLog().error("The saved-scan self-start record could not be written: " + written.message());
}

SavedScanSelfStartRecord SavedScanSelfStartRecord::settleAtLaunch(platform::Preferences& preferences,
                                                                  const std::string& jobID, const Position& current)
{
    SavedScanSelfStartRecord record = settled(load(preferences), jobID, current);
    record.save(preferences);
    return record;
}

// Counts the try in advance, so a run that kills the process has already paid for it. From a fresh
// record, two short runs that die without progress leave the count at 2, and mayTakeItselfUp()
// answers no.
SavedScanSelfStartRecord SavedScanSelfStartRecord::recordSelfStart(platform::Preferences& preferences,
                                                                   const std::string& jobID, const Position& current,
                                                                   double startedAt, bool underDebugger)
{
    SavedScanSelfStartRecord record = settled(load(preferences), jobID, current);
    record.triesWithoutProgress += 1;
    record.running = true;
    record.startedAt = startedAt;
    // Reset together with the start, so that an alive time from an earlier run cannot distort the
    // lifetime of this one before its first beat.
    record.aliveAt = startedAt;
    record.positionAtStart = current;
    record.startedUnderDebugger = underDebugger;
    record.save(preferences);
    return record;
}

// Clearing the running mark keeps the user's own run from being judged as a self-start later, and
// it also ends a heartbeat at its next beat. No record is created when this job has none.
void SavedScanSelfStartRecord::recordUserStart(platform::Preferences& preferences, const std::string& jobID)
{
    std::optional<SavedScanSelfStartRecord> record = load(preferences);
    if (!record || record->jobID != jobID)
        return;
    record->running = false;
    record->triesWithoutProgress = 0;
    record->save(preferences);
}

void SavedScanSelfStartRecord::settleRunEnd(platform::Preferences& preferences, const std::string& jobID,
                                            bool stoppedByCoordinator, bool finished,
                                            const std::optional<std::string>& currentJobID,
                                            const std::optional<Position>& current)
{
    std::optional<SavedScanSelfStartRecord> record = load(preferences);
    if (!record || record->jobID != jobID)
        return;
    if (record->running) {
        record->running = false;
        // A stop by the coordinator says nothing against the job, so this run's try is returned
        // whether or not it got further.
        if (stoppedByCoordinator) {
            giveTryBack(*record);
        } else if (currentJobID == jobID) {
            // A missing start position gets the benefit of the doubt and counts as progress. If
            // the run did not finish and the current position is unknown, the try stays spent.
            if (finished || !record->positionAtStart || (current && current->isBeyond(*record->positionAtStart)))
                record->triesWithoutProgress = 0;
        } else if (finished) {
            // The saved scan now belongs to another job or to none, so positions are not compared
            // and only finishing clears the count.
            record->triesWithoutProgress = 0;
        }
    }
    record->save(preferences);
}

// Does nothing once the run is settled, so a quit after settleRunEnd() cannot give back a second
// try.
void SavedScanSelfStartRecord::settleQuit(platform::Preferences& preferences, const std::string& jobID)
{
    std::optional<SavedScanSelfStartRecord> record = load(preferences);
    if (!record || record->jobID != jobID || !record->running)
        return;
    record->running = false;
    giveTryBack(*record);
    record->save(preferences);
}

bool isDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests for a prefix. The number after it is the tracer's process
        // ID, and 0 means none. If the file cannot be opened, the loop never runs and the answer
        // is false.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0;
    }
    return false;
}

void logSelfStart(const std::string& message, bool isError)
{
    scanLog().write(isError ? platform::LogLevel::error : platform::LogLevel::notice, message);
}

SavedScanHeartbeat::SavedScanHeartbeat(platform::Preferences& preferences, int intervalMs, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_intervalMs(intervalMs), m_now(&SavedScanSelfStartRecord::now)
{
    // Single shot, so the heartbeat lives only as long as each look arms the next one.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SavedScanHeartbeat::look);
}

// Writes nothing itself: the first beat comes one full interval later and needs a record that
// already says this job is running.
void SavedScanHeartbeat::start(const std::string& jobID)
{
    m_jobID = jobID;
    m_dueAt = m_now() + m_intervalMs / 1000.0;
    waitForNextLook();
}

void SavedScanHeartbeat::stop()
{
    m_timer.stop();
}

void SavedScanHeartbeat::beat()
{
    if (!refresh())
        m_timer.stop();
}

// Loads the record afresh each time, so a run settled elsewhere in the meantime is seen and its
// record is not overwritten with an old copy.
bool SavedScanHeartbeat::refresh()
{
    std::optional<SavedScanSelfStartRecord> record = SavedScanSelfStartRecord::load(m_preferences);
    if (!record || record->jobID != m_jobID || !record->running)
        return false;
    record->aliveAt = m_now();
    record->save(m_preferences);
    return true;
}

void SavedScanHeartbeat::look()
{
    const double now = m_now();
    const double interval = m_intervalMs / 1000.0;
    // A wall clock set back counts the interval afresh rather than waiting for the old time again.
    if (now < m_dueAt - interval)
        m_dueAt = now + interval;
    // After a long sleep there is one beat, not one for each interval missed, as the next due time
    // counts from now. With a 60 second interval due at 1060, a wake at 4600 beats once and sets
    // 4660. A clock set back to 900 is caught above and makes 960 the due time.
    if (now >= m_dueAt) {
        m_dueAt = now + interval;
        // Returning without arming the timer is what ends the heartbeat.
        if (!refresh())
            return;
    }
    waitForNextLook();
}

void SavedScanHeartbeat::waitForNextLook()
{
    // Precisely at the due time while awake; at most a second late after the machine slept.
    const double remaining = std::ceil((m_dueAt - m_now()) * 1000.0);
    // Clamped while still a double, so the cast to int stays in range: 60 seconds left gives 1000
    // ms, 0.4 seconds gives 400, and an overdue time gives 0.
    m_timer.start(static_cast<int>(std::clamp(remaining, 0.0, double(kLookMs))));
}

QCoro::Task<bool> SavedScanCarriesOn::ask()
{
    // Set before the first suspension, so a second call made while the first still waits also gets
    // false, and the scan cannot be carried on twice.
    if (m_asked)
        co_return false;
    m_asked = true;
    // Each sleep hands control back to the event loop, which gives installHook() its chance to
    // run. The wait adds up to about two seconds at most.
    for (int look = 0; !m_hook && look < 40; ++look)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (!m_hook) {
        logSelfStart("Scan Everything: the start of the app could not ask whether a saved scan carries on (nothing was "
                     "installed to answer). The saved scan waits for Resume Saved Scan.",
                     true);
        co_return false;
    }
    // The copy in the coroutine frame keeps the callable and its captures alive across the await,
    // even if another hook is installed meanwhile.
    const Hook hook = m_hook;
    const bool carriesOn = co_await hook();
    co_return carriesOn;
}

}  // namespace ovelmere

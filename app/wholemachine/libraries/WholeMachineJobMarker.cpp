/*
 * Turns a run record into compact JSON stored under kKey and back, and settles a leftover record
 * at launch. save builds the record from a run id and the current UTC time; load hands the stored
 * bytes to decode, which refuses anything without the expected shape. save and clear both
 * synchronize at once instead of leaving the write for later. recoverInterruptedRun ties these
 * together: it loads, clears, then finishes the logged run with the summary text.
 */
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"

#include <ctime>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/scan/common/CheckedConversions.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::WholeMachineJobMarker {

// A missing phase leaves its key out. Run 42 with phase "Photos" starts as
// {"phase":"Photos","runId":42, because QJsonObject writes its keys in sorted order.
std::string encode(const Record& record)
{
    QJsonObject object{{"runId", static_cast<qint64>(record.runId)},
                       {"startedAt", QString::fromStdString(record.startedAt)}};
    if (record.phase)
        object.insert("phase", QString::fromStdString(*record.phase));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Refuses the whole record on one bad field. startedAt only has to be a string; it is not parsed
// as a date.
std::optional<Record> decode(const std::string& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue runId = object.value("runId");
    const QJsonValue startedAt = object.value("startedAt");
    const QJsonValue phase = object.value("phase");
    if (!runId.isDouble() || !startedAt.isString())
        return std::nullopt;
    // A whole number that a 64-bit integer holds exactly.
    const double number = runId.toDouble();
    const std::optional<int64_t> whole = truncatedInt64IfRepresentable(number);
    // 42 passes, while 42.5 truncates to 42, differs from the number read and is refused.
    if (!whole || static_cast<double>(*whole) != number)
        return std::nullopt;
    // A missing or null phase means none was recorded; a phase of another type, such as a number,
    // refuses the record.
    if (!phase.isUndefined() && !phase.isNull() && !phase.isString())
        return std::nullopt;
    Record record{.runId = *whole, .startedAt = startedAt.toString().toStdString()};
    if (phase.isString())
        record.phase = phase.toString().toStdString();
    return record;
}

void save(platform::Preferences& preferences, int64_t runId)
{
    const std::string startedAt =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();  // "2026-12-18T09:30:00Z"
    const std::string json = encode({.runId = runId, .startedAt = startedAt});
    preferences.setData(kKey, std::vector<uint8_t>(json.begin(), json.end()));
    // On disk at once: a kill or crash during the run leaves the marker for the next launch.
    (void)preferences.synchronize();
}

void clear(platform::Preferences& preferences)
{
    preferences.remove(kKey);
    (void)preferences.synchronize();
}

std::optional<Record> load(const platform::Preferences& preferences)
{
    // An absent value and one that does not decode both give none, so a caller cannot tell them
    // apart.
    const std::optional<std::vector<uint8_t>> data = preferences.dataValue(kKey);
    if (!data)
        return std::nullopt;
    return decode(std::string(data->begin(), data->end()));
}

std::string interruptedSummary(const std::optional<std::string>& phase)
{
    // Phase "Photos" gives "Interrupted during photos: the app quit before ...".
    std::string text = "Interrupted";
    if (phase)
        text += " during " + QString::fromStdString(*phase).toLower().toStdString();
    return text + ": the app quit before Scan Everything " +
           "finished. Any library that was part-way through will start again from the " +
           "beginning the next time you run it; everything already cataloged stays " +
           "cataloged, and running Scan Everything again skips it without re-reading it.";
}

QCoro::Task<void> recoverInterruptedRun(platform::Preferences& preferences, OperationLogRecorder& log)
{
    // A copy held by the coroutine, so clearing the stored value leaves the id and phase usable.
    // log must outlive the await.
    const std::optional<Record> record = load(preferences);
    if (!record)
        co_return;
    clear(preferences);  // one interruption is told once
    co_await log.finishOperationLogRun(record->runId, OperationLogOutcome::failed, 0, 0, 0, 0,
                                       interruptedSummary(record->phase));
}

}  // namespace ovelmere::WholeMachineJobMarker

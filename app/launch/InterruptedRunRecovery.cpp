/*
 * Closes operation-log runs that an earlier process left without an outcome. The process start is
 * worked out from the kernel's files, a run's text timestamp is parsed into the same clock, and
 * comparing the two decides whether the run is old enough to take. Fixed texts keyed by run kind
 * supply what a closed run will say. Both recovery coroutines pick their runs from a list read
 * beforehand and pass them one at a time to closeRun, which writes a warning event and then the
 * failed outcome through the recorder they share.
 */
#include "app/launch/InterruptedRunRecovery.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include <unistd.h>

#include <QPointer>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

using Clock = std::chrono::system_clock;

// The pointers are borrowed. Literals live as long as the program, but a caller that points into a
// std::string must keep that string alive until the awaited closeRun has ended.
struct ClosingTexts {
    const char* kind;
    const char* reasonCode;
    const char* message;
    const char* summary;  // nullptr: the message
};

constexpr ClosingTexts kCullingTexts{
    "intelligent_culling", "intelligent_culling_interrupted",
    "Intelligent Culling was interrupted because the app stopped before the run could finish.",
    "Interrupted, the app stopped before Intelligent Culling finished."};
constexpr ClosingTexts kFaceIndexTexts{
    "face_index", "face_index_interrupted",
    "Interrupted, the app stopped before the face recognition index run finished.", nullptr};
// Runs of these kinds are closed only when they are older than the process. The import kinds are
// absent because recoverInterruptedImports closes them with its own text.
constexpr ClosingTexts kOtherTexts[] = {
    {"scan", "scan_interrupted", "Interrupted, the app quit before this import scan finished.", nullptr},
    {"sync", "sync_interrupted", "Interrupted, the app quit before this folder sync finished.", nullptr},
    {"copy", "copy_interrupted", "Interrupted, the app quit before this copy finished.", nullptr},
    {"zip", "zip_interrupted", "Interrupted, the app quit before this zip archive finished.", nullptr},
    {"resized_export", "resized_export_interrupted", "Interrupted, the app quit before this resized copy finished.",
     nullptr},
    {"materialize", "materialize_interrupted", "Interrupted, the app quit before this download finished.", nullptr},
};

// Null means that the kind has no entry, and the caller then leaves the run open.
const ClosingTexts* otherTextsFor(const std::string& kind)
{
    for (const ClosingTexts& texts : kOtherTexts)
        if (kind == texts.kind)
            return &texts;
    return nullptr;
}

// The recorder is handed signed counts. A count above 9223372036854775807 becomes that value,
// where a plain cast would turn 2^63 into a negative number.
int64_t capped(uint64_t count)
{
    return int64_t(std::min<uint64_t>(count, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
}

// False whenever either time is unknown, so such a run stays open. With a process start of
// 12:00:10, a run from 12:00:07 is taken, while one from exactly 12:00:08 or from 12:00:09 is left
// alone.
bool olderThanProcess(const coreapi::OperationLogRun& run, const std::optional<Clock::time_point>& processStart)
{
    if (!processStart)
        return false;
    const auto started = catalogueTimestamp(run.startedAt);
    return started && *started < *processStart - std::chrono::seconds(2);
}

// The run is a copy in the coroutine's frame, so it stays valid across both awaits. The warning is
// appended before the finish, while the run is still open.
QCoro::Task<void> closeRun(coreapi::OperationLogRun run, ClosingTexts texts, OperationLogRecorder& recorder)
{
    std::vector<OperationLogEvent> events{{
        .severity = OperationLogSeverity::warning,
        .reasonCode = texts.reasonCode,
        .message = texts.message,
        .readsFileFacts = true,
    }};
    co_await recorder.appendOperationLogEvents(run.id, std::move(events));
    // Ends the run's culling sampling first; the counts are within the signed range, so none is clamped.
    co_await recorder.finishOperationLogRun(run.id, OperationLogOutcome::failed, capped(run.totalCount),
                                            capped(run.succeededCount), capped(run.skippedCount),
                                            capped(run.failedCount),
                                            std::string(texts.summary ? texts.summary : texts.message));
}

}  // namespace

std::optional<Clock::time_point> processStartTime()
{
    // Field 22 of /proc/self/stat is the start in clock ticks after boot; "btime" in /proc/stat is the boot.
    std::ifstream statFile("/proc/self/stat");
    std::string stat;
    std::getline(statFile, stat);
    // The second field is the program name in parentheses, which may itself hold spaces or a ')'.
    // Cutting after the last ')' keeps the later fields countable: the remaining text starts with
    // field 3, which is why the loop counts from 3.
    const size_t closing = stat.rfind(')');
    if (closing == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(closing + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            startTicks = std::stoull(field);
    std::ifstream systemStat("/proc/stat");
    std::string line;
    long long bootSeconds = -1;
    while (std::getline(systemStat, line))
        if (line.starts_with("btime "))
            bootSeconds = std::stoll(line.substr(6));
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootSeconds < 0 || startTicks == 0 || ticksPerSecond <= 0)
        return std::nullopt;
    // With 12345 ticks at 100 per second the process began 123.45 s after boot; a btime of
    // 1700000000 then gives 1700000123.45 s since the epoch.
    const auto sinceBoot = std::chrono::duration<double>(static_cast<double>(startTicks) / ticksPerSecond);
    return Clock::time_point(std::chrono::seconds(bootSeconds))
           + std::chrono::duration_cast<Clock::duration>(sinceBoot);
}

std::optional<Clock::time_point> catalogueTimestamp(const std::string& text)
{
    std::tm parts{};
    int consumed = 0;
    // sscanf does not count %n, so six conversions are a full match. Requiring 19 consumed
    // characters rejects shortened fields: "2024-5-01 10:00:00" converts all six but stops at 18.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed)
            != 6
        || consumed != 19)
        return std::nullopt;
    double fraction = 0;
    const std::string rest = text.substr(19);
    // After the seconds only a dot with at least one digit is accepted. ".25" is read as 0.25,
    // while a lone "." or a trailing "Z" makes the whole text invalid.
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.find_first_not_of("0123456789", 1) != std::string::npos)
            return std::nullopt;
        fraction = std::stod("0" + rest);
    }
    // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm reads
    // the fields as UTC, where mktime would apply the local time zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::time_t seconds = ::timegm(&parts);
    return Clock::from_time_t(seconds)
           + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fraction));
}

QCoro::Task<void> recoverInterruptedRunsAtLaunch(std::optional<Clock::time_point> processStart,
                                                 OperationLogRecorder& recorder)
{
    const uint64_t jobs = co_await coreapi::recoverInterruptedAnalysisJobs(
        "focus_quality", "cancelled", std::string("Interrupted by app shutdown before launch recovery"));
    if (jobs > 0)
        printConsoleLine("Recovered " + std::to_string(jobs) + " interrupted focus-analysis job(s)",
                         platform::LogLevel::notice);

    // A snapshot: closing a run does not fill in its outcome here. No run is closed twice all the
    // same, because the three loops match different kinds.
    const std::vector<coreapi::OperationLogRun> runs = co_await coreapi::listOperationLogs(500);

    int culling = 0;
    for (const coreapi::OperationLogRun& run : runs) {
        // There is no age test, so an open culling run is closed even when the process start is
        // unknown. This must therefore run before the present process opens culling runs of its
        // own.
        if (run.kind != kCullingTexts.kind || run.outcome)
            continue;
        co_await closeRun(run, kCullingTexts, recorder);
        ++culling;
    }
    if (culling > 0)
        printConsoleLine("Recovered " + std::to_string(culling) + " interrupted Intelligent Culling log run(s)",
                         platform::LogLevel::notice);

    int faceIndex = 0;
    for (const coreapi::OperationLogRun& run : runs) {
        if (run.kind != kFaceIndexTexts.kind || run.outcome || !olderThanProcess(run, processStart))
            continue;
        co_await closeRun(run, kFaceIndexTexts, recorder);
        ++faceIndex;
    }
    if (faceIndex > 0)
        printConsoleLine("Recovered " + std::to_string(faceIndex)
                         + " interrupted Face Recognition Index log run(s)", platform::LogLevel::notice);

    int others = 0;
    for (const coreapi::OperationLogRun& run : runs) {
        if (run.outcome || !olderThanProcess(run, processStart))
            continue;
        const ClosingTexts* texts = otherTextsFor(run.kind);
        if (!texts)
            continue;
        co_await closeRun(run, *texts, recorder);
        ++others;
    }
    if (others > 0)
        printConsoleLine("Recovered " + std::to_string(others)
                         + " interrupted Copy, Copy to Zip, Copy Resized, Import Scan, Folder Sync or Materialize "
                           "log run(s)", platform::LogLevel::notice);
}

QCoro::Task<void> recoverInterruptedImports(std::vector<coreapi::OperationLogRun> runs,
                                            std::optional<Clock::time_point> processStart,
                                            OperationLogRecorder& recorder, ImportInterruptionNotice& notice)
{
    std::vector<coreapi::OperationLogRun> interrupted;
    for (coreapi::OperationLogRun& run : runs)
        if ((run.kind == "lr_import" || run.kind == "apple_import") && !run.outcome && olderThanProcess(run, processStart))
            interrupted.push_back(std::move(run));
    if (interrupted.empty())
        co_return;
    // The notice may be destroyed during the awaits. The runs are still closed then, and just the
    // pending notice is skipped.
    QPointer guard(&notice);
    for (const coreapi::OperationLogRun& run : interrupted) {
        // closeRun receives pointers into `reason` and `run.kind`, and both outlive its await. For
        // "lr_import" the reason code is "lr_import_interrupted".
        const std::string reason = run.kind + "_interrupted";
        co_await closeRun(run, {run.kind.c_str(), reason.c_str(), ImportInterruptionNotice::kInterruptedText, nullptr},
                          recorder);
    }
    if (!guard)
        co_return;
    // First in the order of the list handed in; the other runs are closed without being named.
    const coreapi::OperationLogRun& first = interrupted.front();
    notice.setPending(ImportInterruptionPending{.runId = first.id, .kindToken = first.kind, .startedAt = first.startedAt});
    notice.savePending();
}

}  // namespace ovelmere

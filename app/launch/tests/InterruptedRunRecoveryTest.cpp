/*
 * Checks how operation-log runs that were left open are settled at launch. The fixture opens a
 * catalogue in isolated folders; a test begins runs through the core API and then calls a recovery
 * function with a chosen process start time, because a run normally counts as left over only if it
 * began before that time. Recovery closes such a run as failed and appends a warning entry to it,
 * and for library imports it also leaves a pending notice in the preferences. The coroutines are
 * driven to their end with QCoro::waitFor. The parsing of catalogue timestamps, on which the
 * comparison of times rests, is checked separately.
 */
#include "app/launch/InterruptedRunRecovery.h"

#include <map>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/testing/LogLines.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Clock = std::chrono::system_clock;

namespace {

// GoogleTest builds a new fixture for each test, so runs and notices do not carry over. The order
// of the members matters: the tracker is given the notifier, and the recorder is given the
// notifier, the admission and the tracker, so those have to be built before it and destroyed after
// it.
class InterruptedRuns : public ::testing::Test {
protected:
    // The program's one application, which the widget tests beside these need to be a QApplication.
    static void SetUpTestSuite() { ovelmere::testing::ensureApplication(); }

    void SetUp() override
    {
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without a catalogue.
        ASSERT_TRUE(QCoro::waitFor(opening));
    }

    // Begins a run and returns its id. A failure is only recorded here, since the ASSERT macros
    // need a function returning void, and the id is then -1.
    int64_t begin(const std::string& kind)
    {
        auto beginning = coreapi::beginOperationLog(kind);
        const std::optional<int64_t> id = QCoro::waitFor(beginning);
        EXPECT_TRUE(id.has_value());
        return id.value_or(-1);
    }

    // Reads the catalogue anew at each call, so a map fetched before a recovery still shows the
    // old outcomes and has to be fetched again.
    std::map<int64_t, coreapi::OperationLogRun> runsById()
    {
        auto listing = coreapi::listOperationLogs(500);
        std::map<int64_t, coreapi::OperationLogRun> runs;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(listing))
            runs[run.id] = run;
        return runs;
    }

    // Beginning and finishing a run add no entries by themselves, so what this returns after a
    // recovery is what the recovery appended.
    std::vector<coreapi::OperationLogEntryRecord> events(int64_t runId)
    {
        auto reading = coreapi::operationLogEntries(runId, std::nullopt, 100, 0);
        return QCoro::waitFor(reading);
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
};

}  // namespace

TEST_F(InterruptedRuns, ClosesRunsAnEarlierProcessLeftOpenAndLeavesTheOthers)
{
    const int64_t culling = begin("intelligent_culling");
    const int64_t copy = begin("copy");
    const int64_t zip = begin("zip");
    const int64_t faceIndex = begin("face_index");
    // This run and the finished copy below are the controls: one is open but of a kind not settled
    // here, the other is closed already and has to keep its outcome and summary.
    const int64_t lightroom = begin("lightroom_import");
    const int64_t finishedCopy = begin("copy");
    auto finishing = coreapi::finishOperationLog(finishedCopy, "completed", 3, 3, 0, 0, std::string("Copied."));
    ASSERT_TRUE(QCoro::waitFor(finishing));

    // A process that started well after these runs: every run counts as left by an earlier one.
    int notices = 0;
    // Connected after the runs were begun and finished, so that those changes are not counted.
    QObject::connect(&m_notifier, &OperationLogNotifier::operationLogDidChange, [&notices] { ++notices; });
    platform::testing::startLogLines("Console");
    auto recovering = recoverInterruptedRunsAtLaunch(Clock::now() + std::chrono::minutes(1), m_recorder);
    QCoro::waitFor(recovering);
    const std::string printed = platform::testing::takeLogLines();

    auto runs = runsById();
    struct Expected { int64_t id; const char* outcome; const char* reason; const char* summary; };
    // Each reason is the run's kind with "_interrupted" appended. The summaries are not uniform:
    // culling and the face index say that the app stopped, the copy and the zip that it quit.
    const Expected expected[] = {
        {culling, "failed", "intelligent_culling_interrupted",
         "Interrupted, the app stopped before Intelligent Culling finished."},
        {copy, "failed", "copy_interrupted", "Interrupted, the app quit before this copy finished."},
        {zip, "failed", "zip_interrupted", "Interrupted, the app quit before this zip archive finished."},
        {faceIndex, "failed", "face_index_interrupted",
         "Interrupted, the app stopped before the face recognition index run finished."},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(runs[e.id].kind);
        // Comparing optionals keeps a run that is still open, nullopt, apart from one with an
        // empty outcome.
        EXPECT_EQ(runs[e.id].outcome, std::optional<std::string>(e.outcome));
        EXPECT_EQ(runs[e.id].summary, std::optional<std::string>(e.summary));
        const auto appended = events(e.id);
        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(appended.size(), 1u);
        EXPECT_EQ(appended[0].severity, "warning");
        EXPECT_EQ(appended[0].reasonCode, e.reason);
    }
    EXPECT_EQ(runs[lightroom].outcome, std::nullopt) << "imports settle their own runs";
    EXPECT_EQ(runs[finishedCopy].outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(runs[finishedCopy].summary, std::optional<std::string>("Copied."));
    EXPECT_TRUE(events(finishedCopy).empty());
    // Four runs are closed, and the bound is a minimum, so additional signals do not fail the
    // test.
    EXPECT_GE(notices, 4) << "open log windows hear of every closed run";
    EXPECT_NE(printed.find("Recovered 1 interrupted Intelligent Culling log run(s)\n"), std::string::npos);
    EXPECT_NE(printed.find("Recovered 1 interrupted Face Recognition Index log run(s)\n"), std::string::npos);
    // The copy-like kinds share one line and one count, so the copy and the zip together give 2,
    // while culling and the face index each have a line of their own.
    EXPECT_NE(printed.find("Recovered 2 interrupted Copy, Copy to Zip, Copy Resized, Import Scan, Folder Sync or "
                           "Materialize log run(s)\n"),
              std::string::npos)
        << printed;
}

TEST_F(InterruptedRuns, RunsOfThisProcessStayOpenButCullingRunsAreAlwaysClosed)
{
    const int64_t culling = begin("intelligent_culling");
    const int64_t copy = begin("copy");
    const int64_t faceIndex = begin("face_index");
    // First a process that began a minute before these runs, then one whose start time is unknown.
    // Neither shows a run to be older than the process, so the copy and the face index stay open
    // through both calls.
    for (const auto& processStart : {std::optional<Clock::time_point>(Clock::now() - std::chrono::minutes(1)),
                                     std::optional<Clock::time_point>()}) {
        auto recovering = recoverInterruptedRunsAtLaunch(processStart, m_recorder);
        QCoro::waitFor(recovering);
    }
    auto runs = runsById();
    EXPECT_EQ(runs[culling].outcome, std::optional<std::string>("failed"));
    EXPECT_EQ(runs[copy].outcome, std::nullopt);
    EXPECT_EQ(runs[faceIndex].outcome, std::nullopt);
}

TEST_F(InterruptedRuns, LibraryImportsAQuitCutShortAreClosedFailedAndNoticedAcrossRelaunches)
{
    const auto preferencesFile = m_folders.root() / "preferences.json";
    const int64_t lightroom = begin("lr_import");
    const int64_t apple = begin("apple_import");
    const int64_t fileImport = begin("file_import");
    const int64_t copy = begin("copy");
    auto listing = coreapi::listOperationLogs(500);
    // This one snapshot is handed to the next three calls, so only the start time differs between
    // them.
    const std::vector<coreapi::OperationLogRun> listed = QCoro::waitFor(listing);
    // The start times below are set relative to what the catalogue recorded for the run, so they
    // do not depend on when the test reads the clock.
    const auto started = catalogueTimestamp(runsById()[lightroom].startedAt);
    ASSERT_TRUE(started);

    platform::Preferences preferences(preferencesFile);
    ImportInterruptionNotice notice(preferences);
    // An older notice for another run shows whether a call that closes nothing leaves it alone.
    const ImportInterruptionPending earlier{.runId = 99, .kindToken = "apple_import", .startedAt = "2020-01-01 00:00:00"};
    notice.setPending(earlier);
    notice.savePending();
    int changes = 0;
    // Connected after the older notice was set, so only changes made by the recovery are counted.
    QObject::connect(&notice, &ImportInterruptionNotice::pendingChanged, [&changes] { ++changes; });

    // Runs this process began (a second before it started, within the 2-second margin) stay open,
    // and so does an earlier notice.
    QCoro::waitFor(recoverInterruptedImports(listed, *started + std::chrono::seconds(1), m_recorder, notice));
    // Without a known start time no run can be shown to be older, so nothing is closed.
    QCoro::waitFor(recoverInterruptedImports(listed, std::nullopt, m_recorder, notice));
    EXPECT_EQ(runsById()[lightroom].outcome, std::nullopt);
    EXPECT_EQ(notice.pending(), earlier);
    EXPECT_EQ(changes, 0);

    // A minute is well past the 2-second margin, so both library imports are closed and the older
    // notice gives way to a new one.
    QCoro::waitFor(recoverInterruptedImports(listed, *started + std::chrono::minutes(1), m_recorder, notice));
    auto runs = runsById();
    for (const int64_t id : {lightroom, apple}) {
        SCOPED_TRACE(runs[id].kind);
        EXPECT_EQ(runs[id].outcome, std::optional<std::string>("failed"));
        EXPECT_EQ(runs[id].summary, std::optional<std::string>("Interrupted, the app quit before this import finished."));
        const auto appended = events(id);
        ASSERT_EQ(appended.size(), 1u);
        EXPECT_EQ(appended[0].severity, "warning");
        EXPECT_EQ(appended[0].reasonCode, runs[id].kind + "_interrupted");
        EXPECT_EQ(appended[0].message, "Interrupted, the app quit before this import finished.");
    }
    EXPECT_EQ(runs[fileImport].outcome, std::nullopt) << "File Imports carry on by themselves";
    EXPECT_EQ(runs[copy].outcome, std::nullopt);

    // The notice names the first interrupted run in the order listed, and is there after a relaunch.
    const coreapi::OperationLogRun* first = nullptr;
    // The expected run is worked out from the listing itself, so the test does not rely on the
    // order in which the catalogue returns the two imports.
    for (const coreapi::OperationLogRun& run : listed)
        if (!first && (run.id == lightroom || run.id == apple))
            first = &run;
    ASSERT_TRUE(first);
    const ImportInterruptionPending expected{.runId = first->id, .kindToken = first->kind, .startedAt = first->startedAt};
    EXPECT_EQ(notice.pending(), expected);
    // Two runs were closed but the notice changed once: the second import does not replace the
    // first.
    EXPECT_EQ(changes, 1);
    // Written out first, because the second Preferences object below reads the file as a new
    // process would.
    ASSERT_TRUE(preferences.synchronize().ok());
    platform::Preferences relaunched(preferencesFile);
    ImportInterruptionNotice after(relaunched);
    EXPECT_EQ(after.pending(), expected);

    // Closed once and for all: the next launch finds nothing open and changes nothing.
    auto relisting = coreapi::listOperationLogs(500);
    // The new listing shows both imports as failed, so no second entry is appended although their
    // start times would still count as old enough.
    QCoro::waitFor(recoverInterruptedImports(QCoro::waitFor(relisting), *started + std::chrono::minutes(1), m_recorder, after));
    EXPECT_EQ(events(lightroom).size(), 1u);
    EXPECT_EQ(after.pending(), expected);
}

TEST(CatalogueTimestamp, ReadsUtcTextWithOptionalFractions)
{
    // from_time_t counts seconds from 1970 in UTC, so a parser that took the text for local time
    // would miss this value by the zone's offset.
    const auto base = Clock::from_time_t(1'700'000'000);  // 2023-11-14 22:13:20 UTC
    struct Case { const char* text; std::optional<Clock::time_point> time; };
    // The accepted form is a date, a space and a time with seconds, with an optional fraction,
    // where ".5" is 500 milliseconds. Anything else gives nullopt, even the T separator or a
    // trailing Z.
    const Case cases[] = {
        {"2023-11-14 22:13:20", base},
        {"2023-11-14 22:13:20.5", base + std::chrono::milliseconds(500)},
        {"2023-11-14T22:13:20", std::nullopt},
        {"2023-11-14 22:13", std::nullopt},
        {"2023-11-14 22:13:20Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(catalogueTimestamp(c.text), c.time);
    }
    // This is the test process itself, so its start lies in the past, and the bound of one hour
    // assumes that the tests do not run longer than that.
    const auto started = processStartTime();
    ASSERT_TRUE(started.has_value());
    EXPECT_LE(*started, Clock::now());
    EXPECT_GT(*started, Clock::now() - std::chrono::hours(1));
}

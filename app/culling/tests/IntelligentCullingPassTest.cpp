#include "app/culling/IntelligentCullingService.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "app/culling/tests/CullingTestCatalogue.h"
#include "app/culling/tests/FakeVisionHandler.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/log/Logger.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

// What the stand-in grouping is asked and answers; `whileRunning` runs inside the grouping.
struct GroupingScript {
    // Verified by default, so a test that is not about grouping gets a pass that can complete.
    SimilarPhotoRunnerResult answer{.verified = true};
    // One entry per grouping request, so its length also tells how often grouping was asked for.
    std::vector<bool> missingNeighborhoodOnly{};
    std::function<void()> whileRunning{};
};

// Script and request are taken by value because a coroutine keeps its parameters in its own frame;
// a reference could outlive what it points to.
QCoro::Task<SimilarPhotoRunnerResult> scriptedGrouping(std::shared_ptr<GroupingScript> script,
                                                       SimilarPhotoRunRequest request)
{
    script->missingNeighborhoodOnly.push_back(request.missingNeighborhoodOnly);
    // The hook runs before the answer is returned, so the pass is still waiting for its grouping
    // and counts as running.
    if (script->whileRunning)
        script->whileRunning();
    co_return script->answer;
}

// Stands in for the save journal: it notes the record ids of each call and answers whether they
// were recorded. The list is shared, so the test can read it while the service still holds the
// callback.
QCoro::Task<bool> journalAnswer(std::shared_ptr<std::vector<std::vector<QUuid>>> heard, bool recorded,
                                std::vector<QUuid> ids)
{
    heard->push_back(std::move(ids));
    co_return recorded;
}

class IntelligentCullingPassTest : public ovelmere::testing::CullingCatalogueFixture {
protected:
    void SetUp() override
    {
        CullingCatalogueFixture::SetUp();
        m_vision = std::make_shared<ovelmere::testing::FakeVisionHandler>();
    }

    IntelligentCullingService::Services services()
    {
        // The service works on the fixture's preferences, so the tests can set a debt before a
        // pass and read it back afterwards.
        IntelligentCullingService::Services made{.preferences = *m_preferences};
        made.vision = m_vision;
        // The runner captures the shared script, not the fixture, so it stays valid if a pass
        // outlives the test body. Tests must therefore change the script in place; pointing
        // m_grouping at a new one would not reach a service already made.
        const auto script = m_grouping;
        made.similarRunner = [script](SimilarPhotoRunRequest request) {
            return scriptedGrouping(script, std::move(request));
        };
        return made;
    }

    // start returns before the pass is done, hence the wait. The end of the wait means the service
    // is idle, not that the operation log has been closed; a test that reads the log has to wait
    // for that as well.
    static bool runToEnd(IntelligentCullingService& service, FocusAnalysisScope scope, bool forceGrouping = false)
    {
        service.start(std::move(scope), IntelligentCullingService::kPageSize, forceGrouping);
        return waitUntil([&service] { return !service.isAnalyzing(); });
    }

    // Both flags are read from the preferences and not from the service, because there they
    // outlast the service object.
    bool backstopPending() const { return m_preferences->boolValue(IntelligentCullingService::kBackstopPendingKey); }
    bool passPending() const { return m_preferences->boolValue(IntelligentCullingService::kPassPendingKey); }

    std::shared_ptr<ovelmere::testing::FakeVisionHandler> m_vision;
    std::shared_ptr<GroupingScript> m_grouping = std::make_shared<GroupingScript>();
};

// The operation log of a test: its run records land in the fixture's catalogue.
struct TestOperationLog {
    // Members are built in this order and destroyed in reverse: the recorder is made from the
    // three before it, so it must stay last.
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};

    // Picks the culling run with the highest id among the runs listed, whatever the order of the
    // list. If there is none, it records a test failure and returns an empty run, so callers need
    // not check before reading it.
    static coreapi::OperationLogRun lastCullingRun()
    {
        const auto runs = QCoro::waitFor(coreapi::listOperationLogs(50));
        std::optional<coreapi::OperationLogRun> newest;
        for (const auto& run : runs)
            if (run.kind == "intelligent_culling" && (!newest || run.id > newest->id))
                newest = run;
        EXPECT_TRUE(newest);
        return newest.value_or(coreapi::OperationLogRun{});
    }
};

// The fake analysis layer: every call waits until the test opens the gate.
class GatedVisionHandler : public ovelmere::testing::FakeVisionHandler {
public:
    platform::VisionPerformResult perform(const platform::RgbImageView& image,
                                          std::span<const platform::VisionRequestKind> requests) override
    {
        // Counted before the wait, so a test can tell that a call has arrived and is being held.
        ++entered;
        {
            std::unique_lock lock(m_mutex);
            // The predicate covers both a wake-up without cause and a gate opened before the call
            // got here. The lock is released at the end of the block, before the fake does its
            // work.
            m_opened.wait(lock, [this] { return m_open; });
        }
        return FakeVisionHandler::perform(image, requests);
    }

    void open()
    {
        {
            // The flag changes under the mutex, so a caller that has just found the gate shut
            // cannot miss the notification. Once open, the gate stays open for later calls too.
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    std::atomic<int> entered = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace

// A verified grouping run settles the owed full grouping only when it could: a run that read
// only the missing neighbourhoods leaves an earlier debt owed, and so does a backstop asked for
// while the run was under way.
TEST_F(IntelligentCullingPassTest, TheGroupingDebtIsSettledOnlyByARunThatCoversIt)
{
    struct Case {
        const char* name;
        bool selection;
        bool owedBefore;
        bool forceGrouping;
        bool backstopDuringRun;
        bool missingNeighborhoodOnly;
        bool owedAfter;
    };
    // With nothing owed or forced, a whole-catalogue pass asks just for the missing
    // neighbourhoods; a debt or a forced grouping widens the request, and the debt is then
    // settled. A selection asks with the flag off in both rows, yet an earlier debt survives it.
    const Case cases[] = {
        {"whole catalogue, nothing owed", false, false, false, false, true, false},
        {"whole catalogue, a full grouping owed", false, true, false, false, false, false},
        {"whole catalogue, full grouping forced", false, false, true, false, false, false},
        {"selection, nothing owed", true, false, false, false, false, false},
        {"selection, a full grouping owed", true, true, false, false, false, true},
        {"backstop asked for during the run", false, false, false, true, true, true},
    };
    const auto ids = addSeries(1);
    // One service goes through all the cases, so whatever a case depends on is set again at the
    // top of the loop.
    IntelligentCullingService service(services());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_preferences->setBool(IntelligentCullingService::kBackstopPendingKey, c.owedBefore);
        m_grouping->missingNeighborhoodOnly.clear();
        // Drops the hook of an earlier case; left in place, it would ask for a backstop in a case
        // that expects none.
        m_grouping->whileRunning = {};
        if (c.backstopDuringRun)
            m_grouping->whileRunning = [&service, &ids] {
                // A selection asking for a backstop while a pass runs is dropped but still owes it.
                service.start(*analysisScopeText(ids), IntelligentCullingService::kPageSize, true);
            };
        const FocusAnalysisScope scope = c.selection ? *analysisScopeText(ids) : FocusAnalysisScope::wholeCatalogue();
        ASSERT_TRUE(runToEnd(service, scope, c.forceGrouping));
        // Comparing the whole list also shows that grouping ran exactly once, so the start made
        // from inside the pass did not begin another one.
        EXPECT_EQ(m_grouping->missingNeighborhoodOnly, std::vector<bool>{c.missingNeighborhoodOnly});
        EXPECT_EQ(backstopPending(), c.owedAfter);
        ASSERT_TRUE(service.lastSummary());
        EXPECT_FALSE(service.lastSummary()->failureStage);
    }
}

// The operation-log run of a pass is closed with the outcome and the summary of its ending; the
// RAW photo of a RAW+JPEG pair takes its JPEG's result and the run says so.
TEST_F(IntelligentCullingPassTest, TheRunIsClosedWithTheSummaryOfItsEnding)
{
    // F01.nef takes its JPEG's result when that is written; F02.nef arrives after its JPEG was
    // analysed, so only the partner repair gives it the result.
    const std::vector<ovelmere::testing::TestPhotoFile> files = {{.name = "F01.jpg", .captured = "2024:05:01 10:00:00"}};
    const auto jpegs = addPhotos(files);
    writeThumbnail(pathOf(files[0]), ovelmere::testing::scene(8));
    // With its result already stored for the current algorithm version, F02.jpg is not analysed
    // again. That is why the first run below counts one photo and not two.
    markFocusComplete(addPhotos({{.name = "F02.jpg", .captured = "2024:05:01 11:00:00"}}), kFocusAlgorithmVersion);
    std::vector<coreapi::ImageMetadata> raws;
    for (const char* stem : {"F01", "F02"}) {
        coreapi::ImageMetadata raw;
        raw.fileName = std::string(stem) + ".nef";
        raw.filePath = (m_folders.root() / "roll" / raw.fileName).string();
        raw.fileExtension = "nef";
        raw.fileSize = 1000;
        raw.createdTimestamp = 1700000000;
        raw.modifiedTimestamp = 1700000000;
        raws.push_back(raw);
    }
    // The RAW files enter the catalogue after F02.jpg was marked, so that mark could not reach
    // F02.nef along the way.
    auto ingesting = coreapi::ingestMetadataWithResult(std::move(raws));
    ASSERT_EQ(QCoro::waitFor(ingesting).imageIds.size(), 2U);

    // Declared before the service, and so destroyed after it: the service holds a plain pointer to
    // the recorder.
    TestOperationLog log;
    IntelligentCullingService::Services made = services();
    made.operationLog = &log.recorder;
    IntelligentCullingService service(std::move(made));

    struct Case {
        const char* name;
        SimilarPhotoRunnerResult grouping;
        bool selection;
        const char* outcome;
        const char* summary;
    };
    const Case cases[] = {
        {"whole catalogue, verified", {.written = 0, .verified = true}, false, "completed",
         "Intelligent Culling completed; verified final similar-photo grouping wrote 0 membership row(s), and face "
         "recognition indexing was requested."},
        {"selection, verified with photos set aside", {.written = 4, .verified = true, .setAside = 3}, true,
         "completed",
         "Intelligent Culling completed; verified final similar-photo grouping wrote 4 membership row(s) and set aside "
         "3 photo(s) that have no usable thumbnail (listed above), and face recognition indexing was requested."},
        {"selection, unverified", {.written = 2, .verified = false, .setAside = 3}, true, "failed",
         "Intelligent Culling analysis finished, but grouping completion could not be verified. Grouping and "
         "saved-scan follow-up debt remain pending; face recognition indexing was requested."},
    };
    // Only the first pass has a photo to analyse and a partner to repair. The later ones find the
    // work done and must report zero.
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_grouping->answer = c.grouping;
        const FocusAnalysisScope scope = c.selection ? *analysisScopeText(jpegs) : FocusAnalysisScope::wholeCatalogue();
        ASSERT_TRUE(runToEnd(service, scope));
        // The outcome is stored separately from the end of the pass, so reading the run straight
        // away could find it still open.
        ASSERT_TRUE(waitUntil([] { return TestOperationLog::lastCullingRun().outcome.has_value(); }));
        const coreapi::OperationLogRun run = TestOperationLog::lastCullingRun();
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.summary, c.summary);
        EXPECT_EQ(run.totalCount, first ? 1U : 0U) << "the JPEG is analysed once; the RAW never is";
        EXPECT_EQ(run.succeededCount, first ? 1U : 0U);
        ASSERT_TRUE(service.lastSummary());
        // Photos set aside count only when grouping was verified: the last case answers 3 and the
        // summary must say 0.
        EXPECT_EQ(service.lastSummary()->similarSetAsideCount, c.grouping.verified ? c.grouping.setAside : 0);
        const auto entries = QCoro::waitFor(coreapi::operationLogEntries(run.id, std::nullopt, 100, 0));
        const auto repaired = std::find_if(entries.begin(), entries.end(),
                                           [](const auto& entry) { return entry.reasonCode == "raw_partner_repaired"; });
        if (first) {
            // Stops here if the entry is missing, because the next lines read through the
            // iterator. The message speaks of one photo, F02.nef; F01.nef got its result when its
            // JPEG was written.
            ASSERT_NE(repaired, entries.end());
            EXPECT_EQ(repaired->severity, "info");
            EXPECT_EQ(repaired->message, "Culling copied JPEG partner results to 1 RAW photo.");
        } else {
            EXPECT_EQ(repaired, entries.end()) << "a selection pass repairs no partners";
        }
        first = false;
    }
    // Asks the catalogue itself which RAW photos still lack their partner's result. An empty list
    // with ok set means none is left, while an empty list alone could also come from a failed
    // query.
    auto listing = coreapi::rawPartnerRepairStep(coreapi::RawPartnerAnalysisStep::culling, kFocusAlgorithmVersion);
    const coreapi::RawPartnerRepairCandidates left = QCoro::waitFor(listing);
    EXPECT_TRUE(left.ok);
    EXPECT_TRUE(left.rawIds.empty()) << "the RAW holds its JPEG's result";
}

// A file import handed over while a pass runs owes a pass of its own: the pass that was running
// does not clear "cullingPassPending".
TEST_F(IntelligentCullingPassTest, AFileImportHandedOverDuringAPassKeepsThePassOwed)
{
    addSeries(1);
    const ScanCatalogueBindingValue binding{.incarnation = "I-1", .fileIdentity = "F-1"};
    IntelligentCullingService::Services made = services();
    // The baseline equals the binding carried by the hand-off below, so both speak of the same
    // catalogue.
    made.bindingBaseline = [binding] { return std::optional(binding); };
    IntelligentCullingService service(std::move(made));

    // A pass without a hand-off comes first, to show that the flag does get cleared; otherwise the
    // final check could pass for a flag that is simply left set.
    ASSERT_TRUE(runToEnd(service, FocusAnalysisScope::wholeCatalogue()));
    EXPECT_FALSE(passPending()) << "a clean pass with nothing handed over settles the owed pass";

    // Starts as refused, so the test also fails if the hook is not run.
    FileImportCullingAdmission admission = FileImportCullingAdmission::refused;
    // The hand-off arrives during grouping, when the pass is past its start and could not have
    // taken it into account. Capturing by reference is fine because runToEnd waits for the pass
    // before this scope ends.
    m_grouping->whileRunning = [&] {
        admission = service.admitFileImportCulling({.runId = 41,
                                                    .jobID = QUuid::createUuid(),
                                                    .attemptID = QUuid::createUuid(),
                                                    .binding = binding,
                                                    .cullingRequestID = QUuid::createUuid()});
    };
    ASSERT_TRUE(runToEnd(service, FocusAnalysisScope::wholeCatalogue()));
    EXPECT_EQ(admission, FileImportCullingAdmission::admitted);
    ASSERT_TRUE(service.lastSummary());
    EXPECT_FALSE(service.lastSummary()->failureStage);
    EXPECT_TRUE(passPending()) << "the hand-off admitted during the pass is still owed";
}

// The post-save debt clears the owed pass only once the journal has recorded the targeted
// analysis and no other debt is open.
TEST_F(IntelligentCullingPassTest, APostSaveDebtIsSettledOnlyWhenTheJournalRecordsItAndNoneIsLeftOpen)
{
    const auto ids = addSeries(2);
    // The file names must match those of the series, since the thumbnail is found through the
    // photo's path. A different seed gives each photo its own picture.
    for (int i = 0; i < 2; ++i)
        writeThumbnail(pathOf({.name = "IMG_0000" + std::to_string(i) + ".jpg"}),
                       ovelmere::testing::scene(40 + unsigned(i)));
    const auto heard = std::make_shared<std::vector<std::vector<QUuid>>>();
    const auto targetedPass = [](IntelligentCullingService& service, int64_t id,
                                 const IntelligentCullingService::PostSaveAnalysisDebtToken& token) {
        service.analyzeSavedPhoto({id}, token);
        // Both conditions are needed: a request still waiting for admission has not begun its
        // pass, so the service may look idle before the analysis has started.
        return waitUntil([&service] { return service.postSaveAdmissionWaiterCount() == 0 && !service.isAnalyzing(); });
    };

    {
        SCOPED_TRACE("the journal cannot record the phase");
        IntelligentCullingService::Services made = services();
        made.recordTargetedAnalysisCompleted = [heard](std::vector<QUuid> records) {
            return journalAnswer(heard, false, std::move(records));
        };
        IntelligentCullingService service(std::move(made));
        const QUuid record = QUuid::createUuid();
        // The same record is passed twice and is held once in the token, so the journal is told of
        // it once.
        const auto token = service.markPassPending({record, record});
        EXPECT_EQ(token.recoveryRecordIDs, std::vector<QUuid>{record});
        std::vector<platform::LogMessage> logged;
        // Installed before the pass starts, so the warning cannot slip by, and removed at the end
        // of this block.
        platform::ScopedLogCapture capture([&](const platform::LogMessage& line) { logged.push_back(line); });
        ASSERT_TRUE(targetedPass(service, ids[0], token));
        // The journal is asked after the analysis, so the service may already be idle when this
        // call arrives.
        ASSERT_TRUE(waitUntil([&] { return heard->size() == 1; }));
        EXPECT_EQ(heard->front(), std::vector<QUuid>{record});
        // Lets the service go on with the journal's answer. Without this the checks below could
        // run before it has logged the warning or touched the debt.
        QCoreApplication::processEvents();
        // The warning is shown where the log is seen by default.
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const platform::LogMessage& line) {
            return line.text.starts_with("[WARN editorSaveRecovery] Targeted analysis completed") &&
                   line.level == platform::LogLevel::warning;
        }));
        EXPECT_TRUE(passPending());
        // The refused answer leaves the debt open under the same generation, so it can still be
        // settled later.
        EXPECT_EQ(service.pendingPostSaveAnalysisDebtGenerations(), std::set<uint64_t>{token.generation});
        EXPECT_EQ(service.postSaveAnalysisDebtGeneration(), token.generation);
    }

    // The preferences outlive the service of the block above, which left the flag set on purpose.
    // The list of journal calls is emptied so that the count at the end covers this block alone.
    m_preferences->setBool(IntelligentCullingService::kPassPendingKey, false);
    heard->clear();
    {
        SCOPED_TRACE("two saves, settled one after the other");
        IntelligentCullingService::Services made = services();
        made.recordTargetedAnalysisCompleted = [heard](std::vector<QUuid> records) {
            return journalAnswer(heard, true, std::move(records));
        };
        IntelligentCullingService service(std::move(made));
        const auto first = service.markPassPending({QUuid::createUuid()});
        // Asks for false and gets true: while a debt of the series is open, the value given with
        // the first save holds.
        const auto second = service.markPassPending({QUuid::createUuid()}, false);
        EXPECT_EQ(first.generation, 1U);
        EXPECT_EQ(second.generation, 2U);
        EXPECT_TRUE(second.mayClearAfterBoundedAnalysis) << "an open series keeps the flag it was opened with";

        ASSERT_TRUE(targetedPass(service, ids[0], first));
        // The debt is removed only after the journal has answered, so the test waits for the set
        // to shrink from two generations to one.
        ASSERT_TRUE(waitUntil([&] { return service.pendingPostSaveAnalysisDebtGenerations().size() == 1; }));
        EXPECT_TRUE(passPending()) << "the second save's debt is still open";
        EXPECT_EQ(service.postSaveAnalysisDebtGeneration(), 2U);

        ASSERT_TRUE(targetedPass(service, ids[1], second));
        ASSERT_TRUE(waitUntil([&] { return service.pendingPostSaveAnalysisDebtGenerations().empty(); }));
        EXPECT_FALSE(passPending());
        // With no debt open the generation returns to 0; the first save of this service was given
        // 1.
        EXPECT_EQ(service.postSaveAnalysisDebtGeneration(), 0U);
        EXPECT_FALSE(service.postSaveAnalysisDebtMayClear());
        EXPECT_EQ(heard->size(), 2U);
    }
}

// Photos the analysis layer could not analyse are remembered for the session: a later
// whole-catalogue pass writes them as deferred without analysing them, a selection pass tries
// them again, and each such run leaves a retry owed at the next launch.
TEST_F(IntelligentCullingPassTest, PhotosWithoutTheAnalysisLayerAreDeferredByLaterWholeCataloguePasses)
{
    const auto ids = addSeries(2);
    for (int i = 0; i < 2; ++i)
        writeThumbnail(pathOf({.name = "IMG_0000" + std::to_string(i) + ".jpg"}),
                       ovelmere::testing::scene(50 + unsigned(i)));
    // Face detection fails for each photo, which stands for an analysis layer that is not
    // available.
    m_vision->failing = {platform::VisionRequestKind::faceRectangles};
    IntelligentCullingService service(services());

    ASSERT_TRUE(runToEnd(service, FocusAnalysisScope::wholeCatalogue()));
    EXPECT_EQ(service.visionRetryIDs(), (std::set<int64_t>{ids[0], ids[1]}));
    EXPECT_TRUE(service.currentRunOwesVisionRetry());
    EXPECT_TRUE(passPending());
    // Two photos were analysed, so half of the calls belong to one photo. The figure is measured
    // rather than written down, so a change in the number of requests does not break the test.
    const int perPhoto = m_vision->calls.load() / 2;  // the batch, then each request alone
    EXPECT_GT(perPhoto, 1);

    struct Case {
        const char* name;
        FocusAnalysisScope scope;
        int analysed;
        int64_t failed;
    };
    // The selection goes first and fails again, so the photos must still be remembered when the
    // whole-catalogue pass defers them. Both rows report two failures, but the second makes no
    // analysis call.
    const Case cases[] = {
        {"a selection tries them again", *analysisScopeText(ids), 2, 2},
        {"the whole catalogue defers them", FocusAnalysisScope::wholeCatalogue(), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the run, so a flag found set afterwards was set by this run and not by an
        // earlier one.
        m_preferences->setBool(IntelligentCullingService::kPassPendingKey, false);
        const int before = m_vision->calls.load();
        ASSERT_TRUE(runToEnd(service, c.scope));
        // Calls add up over the whole test, so the count before the run is subtracted. If one
        // photo took 5 calls, the selection would add 10 and the whole catalogue 0.
        EXPECT_EQ(m_vision->calls.load() - before, c.analysed * perPhoto);
        EXPECT_EQ(service.failedCount(), c.failed);
        EXPECT_TRUE(service.currentRunOwesVisionRetry());
        EXPECT_TRUE(passPending());
    }
}

// The application quits while a photo is being analysed: the pass is cancelled and closes its
// run, but once the recorder has gone nothing more is appended through it.
TEST_F(IntelligentCullingPassTest, ARunWhoseRecorderHasGoneAppendsNothingMore)
{
    addSeries(1);
    writeThumbnail(pathOf({.name = "IMG_00000.jpg"}), ovelmere::testing::scene(50));
    auto vision = std::make_shared<GatedVisionHandler>();
    vision->failing = {platform::VisionRequestKind::faceRectangles};
    // Atomic because the log line may come from another thread than the one that waits for it.
    std::atomic<bool> closed = false;
    const platform::ScopedLogCapture capture([&closed](const platform::LogMessage& message) {
        if (message.text.starts_with("[focus writeback]"))
            closed = true;
    });
    // Log and service are held by pointers so that the test decides when each of them goes.
    auto log = std::make_unique<TestOperationLog>();
    IntelligentCullingService::Services made = services();
    made.vision = vision;
    made.operationLog = &log->recorder;
    auto service = std::make_unique<IntelligentCullingService>(std::move(made));
    service->start(FocusAnalysisScope::wholeCatalogue(), IntelligentCullingService::kPageSize, false);
    // The pass is now held at the gate in the middle of a photo, which is the state the shutdown
    // below has to meet.
    ASSERT_TRUE(waitUntil([&vision] { return vision->entered.load() > 0; })) << "the photo is being analysed";
    const int64_t runId = TestOperationLog::lastCullingRun().id;
    // The number of entries while the recorder still exists; it must be the same at the end.
    const size_t entriesBefore = QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 100, 0)).size();

    // The order matters. The service goes first, which cancels its pass, then the recorder it
    // pointed to, and the gate opens last. Opened earlier, the analysis could finish while the
    // recorder was still there and the case would not be tested.
    service.reset();
    log.reset();
    vision->open();
    ASSERT_TRUE(waitUntil([&closed] { return closed.load(); })) << "the runner closed its run";
    // Gives late work on the event loop a chance to run, so an entry appended after the closing
    // line would be seen in the count below.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    // Confirms that the held call went on into the fake after the gate opened, so the photo really
    // was being analysed when the service went.
    EXPECT_GT(vision->calls.load(), 0);
    EXPECT_EQ(QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 100, 0)).size(), entriesBefore)
        << "the closing warning was appended through the gone recorder";
}

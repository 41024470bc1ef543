#include "app/negatives/NegativeDetectionService.h"

#include <atomic>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "NegativeCatalogueFixture.h"
#include "app/infrastructure/testing/CoroutineGate.h"
#include "app/launch/InterruptedRunRecovery.h"
#include "app/negatives/NegativeKeywordIndex.h"

using namespace ovelmere;
using namespace ovelmere::negatives;
using namespace ovelmere::negatives::testing;

namespace {

// A search-index builder that builds until it is paused, then stays idle until started again.
struct FakeSearchIndex {
    bool building = false;
    bool userInitiated = false;
    int pauses = 0;
    int starts = 0;
};

class Service : public NegativeCatalogue {
protected:
    NegativeDetectionNeighbours neighbours()
    {
        NegativeDetectionNeighbours n;
        n.searchIndexIsBuilding = [this] { return m_search.building; };
        n.searchIndexLiveRunIsUserInitiated = [this] { return m_search.userInitiated; };
        n.pauseSearchIndex = [this](bool) {
            ++m_search.pauses;
            m_search.building = false;
        };
        n.startSearchIndex = [this](bool user) {
            ++m_search.starts;
            m_search.building = true;
            m_search.userInitiated = user;
        };
        n.searchModelsFolder = [this] { return m_searchModels; };
        return n;
    }

    std::unique_ptr<NegativeDetectionService> makeService(NegativeRunSettings run = {})
    {
        NegativeDetectionServiceSettings settings;
        settings.run = std::move(run);
        settings.restartPoll = std::chrono::milliseconds(10);
        settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
        auto service = std::make_unique<NegativeDetectionService>(m_preferences, m_recorder, neighbours(), settings);
        service->completeLaunchRecovery();
        return service;
    }

    // A pass with nothing to check may end inside start(), when its catalogue reads answer at once.
    void runToEnd(NegativeDetectionService& service, NegativeDetectionScope scope, bool user)
    {
        bool started = false;
        const QMetaObject::Connection watching = QObject::connect(
            &service, &NegativeDetectionService::stateChanged, [&] { started = started || service.isRunning(); });
        service.start(std::move(scope), user);
        QObject::disconnect(watching);
        ASSERT_TRUE(started) << "the pass was not started";
        ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
    }

    FakeSearchIndex m_search;
    std::optional<std::filesystem::path> m_searchModels{};  // none: no search index in this build
};

// Verdicts of an earlier detector version that judged each photo a colour negative.
std::vector<coreapi::NegativeDetectionResult> judgedAsColourNegativesEarlier(const std::vector<int64_t>& ids)
{
    std::vector<coreapi::NegativeDetectionResult> earlier;
    for (int64_t id : ids) {
        coreapi::NegativeDetectionResult result;
        result.id = id;
        result.detectorVersion = "film-negative-v3";
        result.analysisRunId = "earlier-run";
        result.status = "complete";
        result.negativeConfidence = 0.9;
        result.negativeKind = "color";
        result.autoKeywords = {"film negative", "negative", "color negative"};
        earlier.push_back(std::move(result));
    }
    return earlier;
}

using Gate = ovelmere::testing::CoroutineGate;

QCoro::Task<coreapi::NegativeDetectionWritebackResult> gatedWrite(Gate* gate,
                                                                  std::vector<coreapi::NegativeDetectionResult> results)
{
    co_await gate->wait();
    co_return co_await coreapi::updateNegativeDetectionResults(std::move(results));
}

QCoro::Task<PartnerRepairAnswer> gatedRepair(Gate* gate)
{
    co_await gate->wait();
    co_return PartnerRepairAnswer{.savedCount = 1};
}

const std::vector<std::string> kColorKeywords = {"color negative", "film negative", "negative"};
const std::vector<std::string> kGreyKeywords = {"black and white negative", "film negative", "negative"};

}  // namespace

TEST_F(Service, UserPassWritesVerdictsAndKeywordsAndClosesItsRun)
{
    const std::vector<int64_t> ids = addJudgedPhotos(
        {Look::colorNegative, Look::blackAndWhiteNegative, Look::positive, Look::colorNegative, Look::positive});
    int completions = 0;
    auto service = makeService(testRunSettings());
    QObject::connect(service.get(), &NegativeDetectionService::negativeDetectionDidComplete, [&] { ++completions; });
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);

    EXPECT_EQ(keywordsOf(ids[0]), kColorKeywords);
    EXPECT_EQ(keywordsOf(ids[1]), kGreyKeywords);
    EXPECT_TRUE(keywordsOf(ids[2]).empty());
    EXPECT_EQ(keywordsOf(ids[3]), kColorKeywords);
    EXPECT_TRUE(keywordsOf(ids[4]).empty());
    EXPECT_EQ(service->completeCount(), 5);
    EXPECT_EQ(service->detectedCount(), 3);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(service->lastSummary());
    EXPECT_EQ(service->lastSummary()->statusText(), "Film negatives: 3 found in 5 photos");
    EXPECT_EQ(service->processingState().lastSummary->message, "Film negatives: 3 found in 5 photos");

    const std::optional<coreapi::OperationLogRun> run = lastRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, "completed");
    EXPECT_EQ(run->summary, "Film-negative detection completed: 3 film negative(s) found in 5 analyzed photo(s).");
    EXPECT_EQ(run->succeededCount, 5u);
    const auto logged = entries(run->id);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().reasonCode, "negative_detection_tally");
    const auto tally = m_lines->starting("[negative tally] job ");
    ASSERT_EQ(tally.size(), 1u);
    EXPECT_NE(tally[0].find("processed=5 complete=5 unreadable=0 failed=0 detected=3"), std::string::npos) << tally[0];
    EXPECT_NE(tally[0].find("keywordsAdded=9"), std::string::npos) << tally[0];
    EXPECT_NE(tally[0].find(" flushEvery=64 "), std::string::npos);

    // The whole walk is recorded: nothing is owed any more.
    EXPECT_FALSE(m_preferences.boolValue(NegativeDetectionService::kPassPendingKey));
    EXPECT_EQ(m_preferences.stringValue(NegativeDetectionService::kWalkedVersionKey), "film-negative-v4");

    // A second pass finds nothing to do.
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_EQ(service->lastSummary()->statusText(), "Film negatives: no photos needed checking.");
}

TEST_F(Service, PhotosWithoutAnEmbeddingAreLeftAlone)
{
    // Five photos judged by an earlier detector, and two never judged; none has an embedding.
    const std::vector<int64_t> judged = addPhotos({"/a/1.jpg", "/a/2.jpg", "/a/3.jpg", "/a/4.jpg", "/a/5.jpg"});
    ASSERT_EQ(QCoro::waitFor(coreapi::updateNegativeDetectionResults(judgedAsColourNegativesEarlier(judged))).updated, 5u);
    for (int i = 1; i <= 5; ++i)
        writeThumbnail("/a/" + std::to_string(i) + ".jpg", Look::positive);
    auto service = makeService(testRunSettings());
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);
    ASSERT_TRUE(service->lastSummary());
    EXPECT_EQ(service->lastSummary()->statusText(),
              "Film negatives: no photos needed checking. 5 photos not checked: 5 aren't in the search index yet.");
    for (int64_t id : judged)
        EXPECT_EQ(keywordsOf(id), kColorKeywords) << "the earlier verdict stays";
    EXPECT_FALSE(lastRun());  // nothing to check: no run is opened

    ASSERT_EQ(addPhotos({"/a/6.jpg", "/a/7.jpg"}).size(), 2u);
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_EQ(service->lastSummary()->statusText(),
              "Film negatives: no photos needed checking. 7 photos not checked: 7 aren't in the search index yet; 2 "
              "have no film-negative verdict yet.");
}

TEST_F(Service, WithoutTheSearchModelEachCommandNamesTheFilesAndTheFolder)
{
    ovelmere::testing::TempDir models;
    m_searchModels = models.path();
    const std::string files = "put SigLIP2Base256Vision.onnx, SigLIP2SanityReference.png and "
                              "SigLIP2SanityReference-vision.f32 in " + models.path().string();
    const std::vector<int64_t> bare = addPhotos({"/a/1.jpg", "/a/2.jpg"});  // never indexed
    auto service = makeService(testRunSettings());

    // Nothing can be checked: the sentence is the whole answer, shown as a problem.
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);
    const std::string whole = "Find Film Negatives needs the description search model: " + files +
                              " and choose File > Build Search Index, then Find Film Negatives again.";
    ASSERT_TRUE(service->lastSummary());
    EXPECT_EQ(service->lastSummary()->statusText(), whole);
    ASSERT_TRUE(service->processingState().lastSummary);
    EXPECT_EQ(service->processingState().lastSummary->message, whole);
    EXPECT_TRUE(service->processingState().lastSummary->failureMessage) << "the strip marks it as a problem";
    runToEnd(*service, *NegativeDetectionScope::selection(bare), true);
    EXPECT_EQ(service->lastSummary()->statusText(),
              "Detect Film Negatives in Selection needs the description search model: " + files +
                  " and choose File > Build Search Index, then Detect Film Negatives in Selection again.");

    // Photos indexed earlier are checked; the sentence follows the count of those left out.
    addJudgedPhotos({Look::colorNegative, Look::positive});
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_EQ(service->lastSummary()->statusText(),
              "Film negatives: 1 found in 2 photos \u00b7 2 photos not checked: 2 aren't in the search index yet; 2 "
              "have no film-negative verdict yet. " + whole);
    EXPECT_FALSE(service->processingState().lastSummary->failureMessage);

    // With the files in place the photos only wait for the index.
    for (const char* name : {"SigLIP2Base256Vision.onnx", "SigLIP2SanityReference.png", "SigLIP2SanityReference-vision.f32"})
        std::ofstream(models / name) << "x";
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_EQ(service->lastSummary()->statusText(),
              "Film negatives: no photos needed checking. 2 photos not checked: 2 aren't in the search index yet; 2 "
              "have no film-negative verdict yet.");
}

TEST_F(Service, MissingThumbnailIsUnreadableAndAStalledDetectionFailsWithoutStoppingThePass)
{
    const std::vector<int64_t> ids = addJudgedPhotos({Look::colorNegative, Look::positive, Look::colorNegative});
    const std::vector<int64_t> bare = addPhotos({"/photos/no-thumbnail.jpg"});
    storeEmbeddings(bare, true);
    // The second photo's detection stalls past the shortened deadline.
    auto release = std::make_shared<std::atomic<bool>>(false);
    NegativeRunSettings settings = testRunSettings();
    // Long enough that the other photos' detections finish inside it on a loaded machine.
    settings.deadlineSeconds = 5;
    settings.laneLimit = [] { return 1; };
    const int64_t stalledID = ids[1];
    auto takenWhileStalled = std::make_shared<std::atomic<bool>>(false);
    settings.loadThumbnail = [release, takenWhileStalled](const std::string& path) {
        if (path == "/photos/p1.jpg")
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else if (!release->load() && path == "/photos/p2.jpg")
            takenWhileStalled->store(true);
        return ThumbnailCacheBuilder::loadCachedThumbnail(path);
    };
    auto service = makeService(settings);
    service->start(NegativeDetectionScope::wholeCatalogue(), true);
    // With one lane, the timed-out detection gives the lane back at once: the other photos are
    // judged and the pass ends while it still runs.
    const bool endedWhileStalled = waitUntil([&] { return !service->isRunning(); }, 60);
    EXPECT_TRUE(endedWhileStalled);
    EXPECT_TRUE(takenWhileStalled->load()) << "the next photo is taken while the stalled one still runs";
    release->store(true);
    ASSERT_TRUE(waitUntil([&] { return !service->isRunning(); }, 60));

    EXPECT_EQ(m_lines->starting("[negative timeout] id=")[0],
              "[negative timeout] id=" + std::to_string(stalledID) + " path=/photos/p1.jpg");
    EXPECT_EQ(keywordsOf(ids[0]), kColorKeywords);
    EXPECT_EQ(keywordsOf(ids[2]), kColorKeywords);
    EXPECT_EQ(service->completeCount(), 2);
    EXPECT_EQ(service->unreadableCount(), 1);
    EXPECT_EQ(service->failedCount(), 1);
    EXPECT_EQ(service->lastSummary()->statusText(),
              "Film negatives: 2 found in 2 photos \u00b7 1 skipped (no usable thumbnail) \u00b7 1 failed");
    const std::optional<coreapi::OperationLogRun> run = lastRun();
    ASSERT_TRUE(run);
    std::vector<std::string> codes;
    for (const auto& entry : entries(run->id))
        codes.push_back(entry.reasonCode);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "negative_detection_no_thumbnail"), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), "negative_detection_failed_photos"), codes.end());
    // Unreadable and failed photos of this run are offered again to a later run.
    const auto page = QCoro::waitFor(coreapi::negativeDetectionVectorCandidatePage(
        10, std::numeric_limits<int64_t>::min(), "film-negative-v4", "another-run", kSearchModelName,
        kSearchModelVersion, kSearchPreprocessingVersion, std::nullopt));
    std::vector<int64_t> again;
    for (const auto& candidate : page.candidates)
        again.push_back(candidate.id);
    EXPECT_EQ(again, (std::vector<int64_t>{stalledID, bare[0]}));
}

TEST_F(Service, UserPassPausesTheAutomaticSearchIndexBuildAndGivesItBack)
{
    addJudgedPhotos({Look::colorNegative, Look::positive});
    m_search.building = true;  // an automatic build runs
    auto service = makeService(testRunSettings());
    service->start(NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_EQ(m_search.pauses, 1);
    EXPECT_TRUE(service->holdsSearchIndexPaused());
    ASSERT_TRUE(waitUntil([&] { return !service->isRunning(); }, 60));
    EXPECT_FALSE(service->holdsSearchIndexPaused());
    ASSERT_TRUE(waitUntil([&] { return m_search.starts == 1; }));
    EXPECT_FALSE(m_search.userInitiated);
    EXPECT_EQ(m_lines->starting("[negative priority] pausing the automatic search-index build").size(), 1u);
    EXPECT_EQ(m_lines->starting("[negative priority] restarting the search-index build").size(), 1u);
}

TEST_F(Service, AutomaticPassPausesNothingAndWaitsForTheSearchIndexBuild)
{
    addJudgedPhotos({Look::colorNegative});
    m_search.building = true;
    auto service = makeService(testRunSettings());
    service->start(NegativeDetectionScope::wholeCatalogue(), false);
    EXPECT_FALSE(service->isRunning());  // the build holds the way: the pass is owed
    EXPECT_TRUE(m_preferences.boolValue(NegativeDetectionService::kPassPendingKey));
    EXPECT_EQ(m_search.pauses, 0);
    EXPECT_FALSE(service->lastSummary());

    // When the build ends, the owed pass runs on its own, still pausing nothing.
    m_search.building = false;
    service->searchIndexDidComplete(QStringLiteral("clean"));
    ASSERT_TRUE(waitUntil([&] { return service->isRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return !service->isRunning(); }, 60));
    EXPECT_EQ(m_search.pauses, 0);
    EXPECT_EQ(m_search.starts, 0);
    EXPECT_EQ(service->detectedCount(), 1);
}

TEST_F(Service, LaunchRecoveryClosesOnlyRunsBegunWellBeforeTheProcess)
{
    const std::optional<int64_t> early = QCoro::waitFor(coreapi::beginOperationLog("negative_detection"));
    const std::optional<int64_t> recent = QCoro::waitFor(coreapi::beginOperationLog("negative_detection"));
    const std::optional<int64_t> other = QCoro::waitFor(coreapi::beginOperationLog("face_index"));
    ASSERT_TRUE(early && recent && other);
    std::optional<std::chrono::system_clock::time_point> earlyStart;
    for (const auto& run : QCoro::waitFor(coreapi::listOperationLogs(500))) {
        if (run.id == *early)
            earlyStart = catalogueTimestamp(run.startedAt);
    }
    ASSERT_TRUE(earlyStart);
    // Both runs began in the same second; the process start decides which one is old enough.
    NegativeDetectionServiceSettings settings;
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };

    struct Case { double processStartedAfter; bool closed; };
    for (const Case c : {Case{1.0, false}, Case{3.0, true}}) {
        SCOPED_TRACE(c.processStartedAfter);
        settings.processStart = [&] {
            return std::optional(*earlyStart + std::chrono::milliseconds(static_cast<int64_t>(c.processStartedAfter * 1000)));
        };
        NegativeDetectionService service(m_preferences, m_recorder, {}, settings);
        service.setLastSummary(negatives::NegativeDetectionSummary::noticeOnly("deferred"));
        QCoro::waitFor(service.recoverInterruptedRuns());
        EXPECT_TRUE(service.launchRecoveryComplete());
        EXPECT_FALSE(service.lastSummary());
        for (const auto& run : QCoro::waitFor(coreapi::listOperationLogs(500))) {
            if (run.id == *other) {
                EXPECT_FALSE(run.outcome);
            } else if (run.id == *early || run.id == *recent) {
                EXPECT_EQ(run.outcome.has_value(), c.closed);
                if (c.closed) {
                    EXPECT_EQ(run.outcome, "failed");
                    EXPECT_EQ(run.summary, "Interrupted, the app stopped before film-negative detection finished.");
                    const auto logged = entries(run.id);
                    ASSERT_EQ(logged.size(), 1u);
                    EXPECT_EQ(logged[0].reasonCode, "negative_detection_interrupted");
                    EXPECT_EQ(logged[0].severity, "warning");
                }
            }
        }
    }
    EXPECT_EQ(m_lines->starting("Recovered 2 interrupted film-negative detection log run(s)").size(), 1u);
}

// The application quits while launch recovery appends the warning of an interrupted run: the
// recovery finishes no run after that.
TEST_F(Service, LaunchRecoveryWhoseServiceHasGoneFinishesNoRun)
{
    const std::optional<int64_t> interrupted = QCoro::waitFor(coreapi::beginOperationLog("negative_detection"));
    ASSERT_TRUE(interrupted);
    NegativeDetectionServiceSettings settings;
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
    settings.processStart = [] { return std::optional(std::chrono::system_clock::now() + std::chrono::hours(1)); };
    auto service = std::make_unique<NegativeDetectionService>(m_preferences, m_recorder, NegativeDetectionNeighbours{},
                                                              settings);
    // The recorder announces the appended warning before the recovery resumes.
    const QMetaObject::Connection quit =
        QObject::connect(&m_notifier, &OperationLogNotifier::operationLogDidChange, [&] { service.reset(); });
    QCoro::waitFor(service->recoverInterruptedRuns());
    QObject::disconnect(quit);
    ASSERT_FALSE(service) << "the warning was appended";

    const std::optional<coreapi::OperationLogRun> run = lastRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->id, *interrupted);
    EXPECT_FALSE(run->outcome) << "the run was finished";
    const auto logged = entries(run->id);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].reasonCode, "negative_detection_interrupted");
    EXPECT_TRUE(m_lines->starting("Recovered ").empty());
}

TEST_F(Service, KeywordIndexHoldsThePhotosGivenFilmNegative)
{
    const std::vector<int64_t> ids =
        addJudgedPhotos({Look::colorNegative, Look::positive, Look::blackAndWhiteNegative});
    auto service = makeService(testRunSettings());
    NegativeKeywordIndex index({}, std::chrono::milliseconds(50));
    QObject::connect(service.get(), &NegativeDetectionService::negativeDetectionDidComplete, &index,
                     &NegativeKeywordIndex::scheduleRefresh);
    index.start();
    ASSERT_TRUE(waitUntil([&] { return index.hasRefreshed(); }));
    EXPECT_TRUE(index.imageIDs().empty());
    runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);
    ASSERT_TRUE(waitUntil([&] { return index.imageIDs().size() == 2; }));
    EXPECT_EQ(index.imageIDs(), (std::set<int64_t>{ids[0], ids[2]}));
    EXPECT_TRUE(index.contains(ids[0]));
    EXPECT_FALSE(index.contains(ids[1]));
}

TEST_F(Service, SelectionPassChecksOnlyTheSelectionAndNeverRecordsAWalk)
{
    const std::vector<int64_t> ids = addJudgedPhotos({Look::colorNegative, Look::colorNegative, Look::positive});
    auto service = makeService(testRunSettings());
    runToEnd(*service, *NegativeDetectionScope::selection({ids[1], ids[2]}), true);
    EXPECT_TRUE(keywordsOf(ids[0]).empty());
    EXPECT_EQ(keywordsOf(ids[1]), kColorKeywords);
    EXPECT_EQ(service->completeCount(), 2);
    EXPECT_FALSE(m_preferences.stringValue(NegativeDetectionService::kWalkedVersionKey));
    EXPECT_EQ(service->lastSummary()->statusText(), "Film negatives: 1 found in 2 photos");
    // Everything selected now has its verdict.
    runToEnd(*service, *NegativeDetectionScope::selection({ids[1], ids[2]}), true);
    EXPECT_EQ(service->lastSummary()->statusText(),
              "Film negatives: none of the selected photos needed checking (videos, and photos already checked, are "
              "skipped).");
}

TEST_F(Service, RequestsAreDeferredOrRefusedWithTheirNotices)
{
    addJudgedPhotos({Look::colorNegative});
    NegativeDetectionServiceSettings settings;
    settings.run = testRunSettings();
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
    NegativeDetectionNeighbours n = neighbours();
    bool culling = true;
    n.cullingIsAnalyzing = [&] { return culling; };
    NegativeDetectionService service(m_preferences, m_recorder, n, settings);

    service.start(NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_EQ(service.lastSummary()->statusText(),
              "Film-negative detection will start once Ovelmere has finished opening.");
    service.completeLaunchRecovery();
    EXPECT_FALSE(service.lastSummary());

    service.start(*NegativeDetectionScope::selection({1}), true);
    EXPECT_EQ(service.lastSummary()->statusText(),
              "Film-negative detection can't check the selection while Intelligent Culling is running. Try again "
              "when it finishes.");
    service.start(NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_EQ(service.lastSummary()->statusText(),
              "Film-negative detection will start on its own when Intelligent Culling finishes.");
    EXPECT_TRUE(service.userWholeCatalogueRequestWaiting());
    EXPECT_FALSE(service.isRunning());

    // Culling completes: the waiting request starts as the user's.
    culling = false;
    service.intelligentCullingDidComplete();
    ASSERT_TRUE(waitUntil([&] { return service.isRunning(); }));
    EXPECT_FALSE(service.userWholeCatalogueRequestWaiting());
    EXPECT_FALSE(service.lastSummary());  // the notice went when the pass started
    service.stop();
    service.stop();  // a second stop does nothing
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
    EXPECT_TRUE(m_preferences.boolValue(NegativeDetectionService::kPassPendingKey));
}

TEST_F(Service, UserPassGivesWayToCullingBetweenPages)
{
    const std::vector<int64_t> ids = addJudgedPhotos({Look::colorNegative, Look::positive});
    NegativeDetectionServiceSettings settings;
    settings.run = testRunSettings();
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
    NegativeDetectionNeighbours n = neighbours();
    bool culling = false;
    n.cullingIsAnalyzing = [&] { return culling; };
    NegativeDetectionService service(m_preferences, m_recorder, n, settings);
    service.completeLaunchRecovery();
    std::vector<std::optional<std::string>> pausedFor;
    QObject::connect(&service, &NegativeDetectionService::stateChanged, [&] {
        if (pausedFor.empty() || pausedFor.back() != service.pausedFor())
            pausedFor.push_back(service.pausedFor());
    });
    // Culling starts before the first page: the pass waits to open its log run meanwhile.
    m_admission.setOpen(false);
    service.start(NegativeDetectionScope::wholeCatalogue(), true);
    culling = true;
    m_admission.setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return service.pausedFor().has_value(); }));
    EXPECT_EQ(service.pausedFor(), "Intelligent Culling");
    waitUntil([] { return false; }, 0.2);
    EXPECT_TRUE(keywordsOf(ids[0]).empty());
    culling = false;
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
    EXPECT_EQ(keywordsOf(ids[0]), kColorKeywords);
    EXPECT_EQ(pausedFor, (std::vector<std::optional<std::string>>{std::nullopt, "Intelligent Culling", std::nullopt}));
    const auto paused = m_lines->starting("[negative pause] ");
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_TRUE(paused[0].starts_with("[negative pause] paused while Intelligent Culling runs (job "));
    EXPECT_TRUE(paused[1].starts_with("[negative pause] resumed after "));
    const auto tally = m_lines->starting("[negative tally] ");
    ASSERT_EQ(tally.size(), 1u);
    EXPECT_NE(tally[0].find("contention=yes[Intelligent_Culling] overlap=0.0\u20130.0s chainWait="), std::string::npos)
        << tally[0];
}

TEST_F(Service, FaceIndexBuildsAreClassifiedAndOnlyAutomaticOnesArePaused)
{
    addJudgedPhotos({Look::colorNegative});
    NegativeDetectionServiceSettings settings;
    settings.run = testRunSettings();
    settings.restartPoll = std::chrono::milliseconds(10);
    settings.launchWindow = std::chrono::milliseconds(300);
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
    NegativeDetectionNeighbours n = neighbours();
    bool faces = false;
    int cancels = 0, restarts = 0;
    n.faceIndexIsBuilding = [&] { return faces; };
    n.cancelFaceIndexBuild = [&] {
        ++cancels;
        faces = false;
    };
    n.startFaceIndex = [&](bool user) {
        EXPECT_FALSE(user);
        ++restarts;
    };
    NegativeDetectionService service(m_preferences, m_recorder, n, settings);
    service.completeLaunchRecovery();

    // A build the user started blocks a user's request and is never paused.
    faces = true;
    service.faceIndexBuildingChanged();
    EXPECT_EQ(service.faceIndexBuildOrigin(), FaceIndexBuildOrigin::user);
    EXPECT_TRUE(service.userFaceIndexBuildRunning());
    service.start(NegativeDetectionScope::wholeCatalogue(), true);
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.lastSummary()->statusText(),
              "Film-negative detection will start on its own when face recognition indexing finishes.");
    faces = false;
    service.faceIndexBuildingChanged();
    EXPECT_FALSE(service.faceIndexBuildOrigin());

    // A build that starts in the launch window is automatic: a user's pass pauses it and gives it back.
    m_preferences.setBool("faceIndexPassPending", true);
    m_preferences.setString(NegativeDetectionService::kWalkedVersionKey, "film-negative-v4");
    service.resumePendingPassAtLaunch();
    faces = true;
    service.faceIndexBuildingChanged();
    EXPECT_EQ(service.faceIndexBuildOrigin(), FaceIndexBuildOrigin::automatic);
    service.start(NegativeDetectionScope::wholeCatalogue(), true);
    ASSERT_TRUE(service.isRunning());
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(service.holdsFaceIndexPaused());
    service.faceIndexBuildingChanged();
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
    ASSERT_TRUE(waitUntil([&] { return restarts == 1; }));
    EXPECT_EQ(m_lines->starting("[negative priority] face-index build started (").size(), 2u);
    EXPECT_EQ(m_lines->starting("[negative priority] restarting the face-index build").size(), 1u);
}

TEST_F(Service, TheLaunchStartsTheOwedWholeCataloguePassOnlyWhenNothingComesFirst)
{
    const SearchIndexReadiness notReady{.passPending = true, .notReady = true};
    struct Case {
        const char* name;
        std::optional<std::string> walked;
        std::vector<std::string> owed;  // preference flags set before the launch
        SearchIndexReadiness readiness;
        bool retryOwed;
        bool starts;
        bool windowArmed;
    };
    const std::string current = "film-negative-v4";
    const Case cases[] = {
        {"first launch", std::nullopt, {}, {}, false, true, false},
        {"an earlier detector walked the catalogue", "film-negative-v3", {}, {}, false, true, false},
        {"walked at this version, nothing owed", current, {}, {}, false, false, false},
        {"walked at this version, the pass owed", current, {NegativeDetectionService::kPassPendingKey}, {}, false, true,
         false},
        {"culling owed first", std::nullopt, {"cullingPassPending"}, {}, false, false, false},
        {"thumbnails owed first", std::nullopt, {"thumbnailBuildInProgress"}, {}, false, false, false},
        {"grouping owed first", std::nullopt, {"similarGroupingBackstopPending"}, {}, false, false, false},
        {"the face index owed first", std::nullopt, {"faceIndexPassPending"}, {}, false, false, true},
        {"a face model retry owed", std::nullopt, {}, {}, true, true, true},
        {"a face model retry behind culling", current, {"cullingPassPending"}, {}, true, false, false},
        {"the search index owed and not ready", std::nullopt, {}, notReady, false, false, false},
        {"the search index building", std::nullopt, {}, {.building = true}, false, false, false},
        {"the search index paused by the user", std::nullopt, {}, {.passPending = true, .pausedByUser = true, .notReady = true},
         false, true, false},
        {"the search index failed last", std::nullopt, {}, {.passPending = true, .lastRunFailed = true, .notReady = true},
         false, true, false},
        {"the search model missing", std::nullopt, {}, {.passPending = true, .modelUnavailable = true, .notReady = true},
         false, true, false},
        {"the search index waiting for its chain", std::nullopt, {},
         {.passPending = true, .waitingForChain = true, .notReady = true}, false, true, false},
        {"the search index ready", std::nullopt, {}, {.passPending = true}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {NegativeDetectionService::kPassPendingKey, NegativeDetectionService::kWalkedVersionKey,
                                "cullingPassPending", "thumbnailBuildInProgress", "similarGroupingBackstopPending",
                                "faceIndexPassPending"})
            m_preferences.remove(key);
        if (c.walked)
            m_preferences.setString(NegativeDetectionService::kWalkedVersionKey, *c.walked);
        for (const std::string& key : c.owed)
            m_preferences.setBool(key, true);
        NegativeDetectionServiceSettings settings;
        settings.run = testRunSettings();
        settings.launchWindow = std::chrono::seconds(5);
        settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
        NegativeDetectionNeighbours n = neighbours();
        bool faces = false;
        int automaticStarts = 0;
        n.searchIndexReadiness = [&] { return c.readiness; };
        n.searchIndexIsBuilding = [&] { return c.readiness.building; };
        n.faceIndexModelRetryOwed = [&] { return c.retryOwed; };
        n.faceIndexIsBuilding = [&] { return faces; };
        n.savedScanHoldsAutomaticPasses = [&](bool) {
            ++automaticStarts;  // asked of automatic passes only
            return false;
        };
        NegativeDetectionService service(m_preferences, m_recorder, n, settings);
        service.completeLaunchRecovery();
        bool started = false, whole = false;
        const QMetaObject::Connection watching = QObject::connect(&service, &NegativeDetectionService::stateChanged, [&] {
            if (service.isRunning()) {
                started = true;
                whole = service.liveScopeIsWholeCatalogue();
            }
        });
        service.resumePendingPassAtLaunch();
        QObject::disconnect(watching);
        EXPECT_EQ(started, c.starts);
        EXPECT_EQ(automaticStarts, c.starts ? 1 : 0);
        if (c.starts)
            EXPECT_TRUE(whole);
        else  // owed from a launch that did not walk at this version, even when it cannot start yet
            EXPECT_EQ(m_preferences.boolValue(NegativeDetectionService::kPassPendingKey), c.walked != current);
        // A face-index build that starts now counts as automatic only inside the armed window.
        faces = true;
        service.faceIndexBuildingChanged();
        EXPECT_EQ(service.faceIndexBuildOrigin(),
                  c.windowArmed ? FaceIndexBuildOrigin::automatic : FaceIndexBuildOrigin::user);
        faces = false;
        service.faceIndexBuildingChanged();
        ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
    }
}

TEST_F(Service, TheSavedScanTicketHearsHowThePassEnded)
{
    addJudgedPhotos({Look::colorNegative, Look::positive});
    NegativeDetectionServiceSettings settings;
    settings.run = testRunSettings();
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
    NegativeDetectionNeighbours n = neighbours();
    const CompletionTicket ticket{.jobID = "job-7", .generation = 3};
    bool started = false;
    std::vector<std::pair<bool, std::string>> told;
    n.pendingNegativesTicket = [&] { return std::optional<CompletionTicket>(ticket); };
    n.markNegativesStarted = [&] { started = true; };
    n.finishNegativesStep = [&](CompletionTicket, bool succeeded, std::string message) -> QCoro::Task<void> {
        told.emplace_back(succeeded, std::move(message));
        return []() -> QCoro::Task<void> { co_return; }();
    };
    n.bindingBaseline = [] { return std::optional<ScanCatalogueBindingValue>({"inc", "file"}); };
    NegativeDetectionService service(m_preferences, m_recorder, n, settings);
    service.completeLaunchRecovery();
    service.start(NegativeDetectionScope::wholeCatalogue(), false);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
    EXPECT_TRUE(started);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].first);
    EXPECT_EQ(told[0].second, "Film-negative detection finished. 2 checked, 0 deferred for search-index coverage.");
    // The look total of the ticket was stored as the pass went.
    const std::optional<NegativeScanLookTotal> look = NegativeScanLookTotal::load(m_preferences);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->jobID, "job-7");
    EXPECT_EQ(look->completeCount, 2);
    EXPECT_EQ(look->detectedCount, 1);
}

TEST_F(Service, ASavedScanResumeStartsAfterTheSenderHasReturned)
{
    addJudgedPhotos({Look::colorNegative});
    NegativeDetectionServiceSettings settings;
    settings.run = testRunSettings();
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
    NegativeDetectionNeighbours n = neighbours();
    std::optional<CompletionTicket> pending;
    n.pendingNegativesTicket = [&] { return pending; };
    NegativeDetectionService service(m_preferences, m_recorder, n, settings);
    service.completeLaunchRecovery();
    int starts = 0;
    QObject::connect(&service, &NegativeDetectionService::stateChanged, [&, was = false]() mutable {
        starts += !was && service.isRunning();
        was = service.isRunning();
    });
    const auto settle = [] { waitUntil([] { return false; }, 0.1); };

    // No follow-up owes the pass.
    service.savedScanResumeNegatives();
    settle();
    EXPECT_EQ(starts, 0);

    // Held at admission, the pass stays running for the next request.
    m_admission.setOpen(false);
    pending = CompletionTicket{.jobID = "job-7", .generation = 3};
    service.savedScanResumeNegatives();
    EXPECT_EQ(starts, 0) << "started inside the sender's call";
    ASSERT_TRUE(waitUntil([&] { return starts == 1; }));

    // The running pass serves the same ticket; another one queues a pass behind it.
    service.savedScanResumeNegatives();
    settle();
    EXPECT_FALSE(service.followUpWholeCataloguePending());
    pending->generation = 4;
    service.savedScanResumeNegatives();
    EXPECT_FALSE(service.followUpWholeCataloguePending());
    ASSERT_TRUE(waitUntil([&] { return service.followUpWholeCataloguePending(); }));
    m_admission.setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
}

TEST_F(Service, APassPausedInsideAPageFinishesThePageAfterwards)
{
    std::vector<Look> looks(70, Look::positive);
    looks[0] = looks[69] = Look::colorNegative;
    const std::vector<int64_t> ids = addJudgedPhotos(looks);
    NegativeDetectionServiceSettings settings;
    settings.run = testRunSettings();
    settings.run.laneLimit = [] { return 2; };
    bool culling = false;
    // Culling starts once the first batch is written: the batch's idle check asks the lanes to
    // stop. The photos after the first batch wait for that write, so the page is not over yet.
    auto written = std::make_shared<std::atomic<bool>>(false);
    int batches = 0;
    settings.run.writeResults = [&culling, &batches](std::vector<coreapi::NegativeDetectionResult> results) {
        if (++batches == 1)
            culling = true;
        return coreapi::updateNegativeDetectionResults(std::move(results));
    };
    settings.run.loadThumbnail = [written](const std::string& path) {
        if (path >= "/photos/p66.jpg" && path <= "/photos/p69.jpg")
            for (int i = 0; i < 2000 && !written->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ThumbnailCacheBuilder::loadCachedThumbnail(path);
    };
    settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
    NegativeDetectionNeighbours n = neighbours();
    n.cullingIsAnalyzing = [&culling, written] {
        if (culling)
            written->store(true);  // the batch's idle check has seen culling
        return culling;
    };
    NegativeDetectionService service(m_preferences, m_recorder, n, settings);
    service.completeLaunchRecovery();
    service.start(NegativeDetectionScope::wholeCatalogue(), true);
    ASSERT_TRUE(waitUntil([&] { return service.pausedFor().has_value(); }, 60));
    const int64_t checkedWhilePaused = service.processedCount();
    EXPECT_GE(checkedWhilePaused, 64);
    EXPECT_LT(checkedWhilePaused, 70);
    culling = false;
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }, 60));
    EXPECT_EQ(service.completeCount(), 70);
    EXPECT_EQ(service.detectedCount(), 2);
    EXPECT_EQ(keywordsOf(ids[69]), kColorKeywords);
    EXPECT_EQ(m_lines->starting("[negative pause] paused while Intelligent Culling runs").size(), 1u);
    EXPECT_EQ(m_lines->starting("[negative pause] resumed after ").size(), 1u);
    const auto tally = m_lines->starting("[negative tally] ");
    ASSERT_EQ(tally.size(), 1u);
    EXPECT_NE(tally[0].find("contention=yes[Intelligent_Culling]"), std::string::npos) << tally[0];
    EXPECT_NE(tally[0].find(" pauses=1"), std::string::npos) << tally[0];
}

// The probe read decides what a pass may judge: photos whose stored vector cannot be scored are
// queued for the search index and keep their earlier verdict; an index that cannot be read ends
// the run before anything is written.
TEST_F(Service, PhotosTheProbeCannotScoreKeepTheirVerdictAndAnUnreadableIndexEndsTheRun)
{
    struct Case {
        const char* name;
        std::vector<double> weights;
        const char* outcome;
        const char* reasonCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a probe the stored vectors do not fit", std::vector<double>(767, 0.5), "completed",
         "negative_detection_vector_unscorable",
         "2 stored vector(s) could not be scored: image 1: its stored vector (768 values) cannot be scored by a "
         "767-weight probe; image 2: its stored vector (768 values) cannot be scored by a 767-weight probe. Those "
         "photos kept their earlier film-negative verdict."},
        {"a probe the index refuses", {}, "failed", "negative_detection_vectors_unreadable",
         "The search index could not be read for the photos to check (image_embedding_probe_scores: the probe "
         "weights and bias must be finite and non-empty). Nothing was written for them."},
    };
    std::vector<std::vector<int64_t>> photos;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int64_t> ids = addJudgedPhotos({Look::positive, Look::colorNegative},
                                                         std::string("/photos/") + std::to_string(c.weights.size()));
        ASSERT_EQ(QCoro::waitFor(coreapi::updateNegativeDetectionResults(judgedAsColourNegativesEarlier(ids))).updated,
                  2u);
        NegativeRunSettings settings = testRunSettings();
        settings.probeWeights = c.weights;
        auto service = makeService(settings);
        runToEnd(*service, NegativeDetectionScope::wholeCatalogue(), true);

        for (int64_t id : ids)
            EXPECT_EQ(keywordsOf(id), kColorKeywords) << "the earlier verdict stays";
        const std::optional<coreapi::OperationLogRun> run = lastRun();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->outcome, c.outcome);
        std::optional<std::string> logged;
        for (const auto& entry : entries(run->id))
            if (entry.reasonCode == c.reasonCode)
                logged = entry.message;
        EXPECT_EQ(logged, c.message);
        EXPECT_EQ(service->completeCount(), 0);
        photos.push_back(ids);
    }
    ASSERT_EQ(photos.size(), 2u);
    // The unscorable photos were queued for re-indexing, said once on the console, and are
    // counted as waiting; the refused read queues nothing and prints no diagnostic line.
    EXPECT_EQ(m_lines->starting("[negative probe] 2 stored vector(s) could not be scored").size(), 1u);
    const std::vector<coreapi::NegativeDetectionCandidate> stale = QCoro::waitFor(
        coreapi::negativeDetectionVectorCandidatePage(10, std::numeric_limits<int64_t>::min(), "film-negative-v4",
                                                      "another-run", kSearchModelName, kSearchModelVersion,
                                                      kSearchPreprocessingVersion, std::nullopt))
                                                             .candidates;
    std::vector<int64_t> offered;
    for (const auto& candidate : stale)
        offered.push_back(candidate.id);
    EXPECT_EQ(offered, photos[1]) << "the first photos wait for the search index; the others are still owed";
}

// The application quits while a pass waits on the catalogue, the operation-log recorder going
// with it or not: once the answer comes, the pass records nothing more.
TEST_F(Service, APassWhoseServiceHasGoneRecordsNothingMore)
{
    struct Case {
        const char* name;
        bool atWriteback;  // else at the partner repair after the walk
        bool recorderGoes;
    };
    const Case cases[] = {
        {"waiting on a verdict write", true, false},
        {"waiting on a verdict write, the recorder gone too", true, true},
        {"waiting on the partner repair", false, false},
        {"waiting on the partner repair, the recorder gone too", false, true},
    };
    int batch = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addJudgedPhotos({Look::colorNegative, Look::positive}, "/photos/b" + std::to_string(batch++) + "-");
        Gate gate;
        NegativeDetectionServiceSettings settings;
        settings.run = testRunSettings();
        settings.print = [lines = m_lines](const std::string& line) { lines->add(line); };
        if (c.atWriteback)
            settings.run.writeResults = [&gate](std::vector<coreapi::NegativeDetectionResult> results) {
                return gatedWrite(&gate, std::move(results));
            };
        NegativeDetectionNeighbours n = neighbours();
        if (!c.atWriteback)
            n.repairRawPartnerResults = [&gate](std::string, bool) { return gatedRepair(&gate); };
        auto recorder = std::make_unique<OperationLogRecorder>(m_notifier, m_admission, m_culling);
        auto service = std::make_unique<NegativeDetectionService>(m_preferences, *recorder, n, settings);
        service->completeLaunchRecovery();
        service->start(NegativeDetectionScope::wholeCatalogue(), true);
        ASSERT_TRUE(waitUntil([&] { return !gate.waiters.empty(); }, 60)) << "the pass waits at the gate";
        const std::optional<coreapi::OperationLogRun> run = lastRun();
        ASSERT_TRUE(run);
        const size_t recorded = entries(run->id).size();

        service.reset();
        if (c.recorderGoes)
            recorder.reset();
        gate.open();
        EXPECT_FALSE(waitUntil([&] { return entries(run->id).size() > recorded; }, 2)) << "an entry was recorded";
        const std::optional<coreapi::OperationLogRun> after = lastRun();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->id, run->id);
        EXPECT_FALSE(after->outcome) << "the run was finished";
    }
}

/*
 * Runs SearchIndexBuilder against a fresh catalogue per test, with fixture fields standing in for
 * a backup, a search, another job or an editor save. makeBuilder connects those fields to the
 * builder's services and wraps the core's count, upsert and reset calls so that a test can
 * observe, hold or replace them. A typical test adds photos, writes thumbnails, awaits
 * recoverInterruptedRunsAtLaunch, starts a run and pumps the Qt event loop until it ends. The
 * recovery comes first because a start made before it only marks the pass as owed. Results are
 * then read from the builder's state, the operation log, the preferences and the stored vector
 * count.
 */
#include "app/search/SearchIndexBuilder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QUuid>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/infrastructure/testing/CoroutineGate.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/search/tests/SearchModelFixture.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::search {
namespace {

// Keeps this thread's event loop turning, which queued signals, timers and resumed coroutines need
// in order to progress. The condition is evaluated repeatedly and once more after the loop, so it
// must be cheap to repeat and free of one-time effects. On a timeout the result is false, which
// the calling test has to assert.
bool waitUntil(const std::function<bool()>& done, double seconds = 60)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Holds the state behind the builder's callbacks, which capture this fixture by pointer. Tests
// keep the builder in a local unique_ptr, so it is destroyed before the fields it reads.
class SearchIndexBuilderTest : public ::testing::Test {
protected:
    // QCoreApplication keeps references to argc and argv, so they are static like the application
    // itself. The function-local static also limits the process to one instance.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "AppSearchTests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
    }

    std::vector<int64_t> addPhotos(const std::vector<std::string>& paths) 
    {
        return ovelmere::testing::catalogueJpegs(paths);
    }

    // The picture goes where ThumbnailCacheBuilder::cacheURL places the thumbnail of that photo
    // path, so the builder can find it without the photo being decoded. A failed assertion here
    // leaves this helper but does not stop the calling test.
    static void writeThumbnail(const std::string& path, const QImage& picture)
    {
        const std::filesystem::path file = ThumbnailCacheBuilder::cacheURL(path);
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    }

    // Every builder made in one test shares the fixture's preferences, recorder and model folder,
    // so a second one sees what the first left behind, much like the next launch of the app. With
    // withModels false nothing is written to the model folder, and a build then fails for want of
    // a model.
    std::unique_ptr<SearchIndexBuilder> makeBuilder(bool withModels = true)
    {
        if (withModels)
            testing::writeSearchModelFiles(m_models.path(), true, false);
        SearchIndexBuilderServices services{.preferences = m_preferences,
                                            .models = std::make_shared<SearchModelHolder>(m_models.path(), 1),
                                            .recorder = &m_recorder};
        services.appVersion = "1.0";
        services.appBuild = "1";
        services.processStartTime = [this] { return m_processStart; };
        services.standardOutput = [this](const std::string& line) { m_printed.push_back(line); };
        services.searchIsRunning = [this] { return m_searching; };
        services.backupOrRestoreInProgress = [this] { return m_backupRunning; };
        services.chainPoll = std::chrono::milliseconds(20);
        services.staleMarkDelay = std::chrono::milliseconds(200);
        services.staleMarkRecheck = std::chrono::milliseconds(20);
        services.chainBlocker = [this] { return m_blocker; };
        services.otherPassBuilding = [this] { return m_otherPassBuilding; };
        services.catalogueMutationInProgress = [this] { return m_editorMutating; };
        services.acquireWriterAdmission = [this] { return admitOnceTheEditorIsDone(this); };
        // Records whether a run was already live when the admission was given back. The null check
        // covers a release before m_builder has been set.
        services.releaseWriterAdmission = [this](QUuid) {
            m_releasedWhileBuilding.push_back(m_builder && m_builder->isBuilding());
        };
        services.endSavedScanSearchStep = [this](const std::string& message) { m_endedSearchSteps.push_back(message); };
        services.recordProcessingResult = [this](const SearchIndexSummary& summary) {
            m_processingResults.push_back(summary.outcome);
        };
        // A saved scan with a ticket has its step ended through endSearchStepOf, recorded with the
        // job ID in front; without one the message arrives through endSavedScanSearchStep and is
        // recorded bare. Tests tell the two routes apart by that prefix.
        services.currentSearchTicket = [this] { return m_savedScanTicket; };
        services.endSearchStepOf = [this](const SavedScanTicket& ticket, const std::string& message) {
            m_endedSearchSteps.push_back(ticket.jobID + ": " + message);
        };
        // The core's own function is copied out before the field is overwritten. Calling through
        // services.core.workCount from inside the wrapper would not reach it.
        auto workCount = services.core.workCount;
        services.core.workCount = [this, workCount] {
            // The number goes up before the hook and the hold look at it, so calls are numbered
            // from 1 and a held number of 0 matches none.
            ++m_workCounts;
            // The hook finishes before the count is requested, so photos it adds are already in
            // the catalogue for that same count.
            if (m_beforeWorkCount)
                m_beforeWorkCount(m_workCounts);
            if (m_workCounts == m_heldWorkCount)
                return heldWorkCount(this, workCount);
            return workCount();
        };
        auto upsert = services.core.upsert;
        services.core.upsert = [this, upsert](std::vector<coreapi::ImageEmbeddingRecord> records,
                                              std::vector<coreapi::ImageVectorStaleMark> marks) {
            // Sizes are noted even when m_storeAnswer replaces the store, so this list tells what
            // the builder sent, not what was saved.
            for (const coreapi::ImageEmbeddingRecord& record : records)
                m_vectorBytes.push_back(record.vector.size());
            // Sampled while the builder is making the call, which shows whether it had registered
            // the write beforehand.
            m_writesCounted.push_back(VectorStoreWrites::inProgress());
            if (m_storeAnswer)
                return answerStore(this);
            return upsert(std::move(records), std::move(marks));
        };
        auto reset = services.core.reset;
        services.core.reset = [this, reset] {
            m_writesCounted.push_back(VectorStoreWrites::inProgress());
            return reset();
        };
        auto builder = std::make_unique<SearchIndexBuilder>(std::move(services));
        // A non-owning pointer to the newest builder, used by the release callback above.
        m_builder = builder.get();
        QObject::connect(builder.get(), &SearchIndexBuilder::searchIndexDidComplete,
                         [this](const QString& outcome) { m_completions.push_back(outcome.toStdString()); });
        return builder;
    }

    // A static coroutine with the fixture as a parameter: parameters are copied into the coroutine
    // frame, while a lambda's captures stay in the lambda object. m_storeAnswer must hold a value
    // when this runs.
    static QCoro::Task<coreapi::ImageEmbeddingStoreResult> answerStore(SearchIndexBuilderTest* test)
    {
        co_return *test->m_storeAnswer;
    }

    // The count function is taken by value so that it stays alive in the frame while the gate is
    // closed. The real count is made after the gate opens and so reflects the catalogue at that
    // moment.
    static QCoro::Task<coreapi::SearchIndexWorkCount> heldWorkCount(
        SearchIndexBuilderTest* test, std::function<QCoro::Task<coreapi::SearchIndexWorkCount>()> count)
    {
        co_await test->m_workCountGate.wait();
        co_return co_await count();
    }

    // The editor's deferred writer admission: granted, or refused as on its deadline, once the
    // editor's save is over.
    static QCoro::Task<std::optional<QUuid>> admitOnceTheEditorIsDone(SearchIndexBuilderTest* test)
    {
        ++test->m_admissionWaits;
        while (test->m_editorMutating)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // The grant is read after the editor has finished, so a test may decide on a refusal at
        // any time before it clears m_editorMutating.
        co_return test->m_grantAdmission ? std::optional(QUuid::createUuid()) : std::nullopt;
    }

    // Compares with the number of completions seen beforehand, so that an earlier run in the same
    // test cannot satisfy the wait. It also waits for the builder to be idle, which covers a
    // follow-up pass. The start counts as one made by the user.
    void buildOnce(SearchIndexBuilder& builder)
    {
        const size_t before = m_completions.size();
        builder.start(true);
        ASSERT_TRUE(waitUntil([&] { return m_completions.size() > before && !builder.isBuilding(); }));
    }

    // Takes the first search_index run in the order the core lists them and skips other kinds,
    // such as face_index runs.
    std::optional<coreapi::OperationLogRun> lastRun()
    {
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(500)))
            if (run.kind == "search_index")
                return run;
        return std::nullopt;
    }

    // Gives one code per log entry in the order returned. Tests compare the whole list, so an
    // unexpected extra entry fails them too.
    std::vector<std::string> reasonCodes(int64_t runId)
    {
        std::vector<std::string> codes;
        for (const auto& entry : QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 500, 0)))
            codes.push_back(entry.reasonCode);
        return codes;
    }

    // Counts the vectors stored under the current pair of model version and preprocessing version.
    uint64_t storedVectors()
    {
        return QCoro::waitFor(coreapi::imageEmbeddingCount(std::string(kSearchModelVersion),
                                                           std::string(kSearchPreprocessingVersion)))
            .count;
    }

    // Declared first because the preferences file lies in this folder; it is therefore also
    // removed last.
    ovelmere::testing::IsolatedUserFolders m_folders;
    ovelmere::testing::TempDir m_models;
    platform::Preferences m_preferences{m_folders.root() / "preferences.json"};
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    // Lies a minute ahead of the clock, so a log run begun by a test appears to come from an
    // earlier process and launch recovery will close it. A test that wants its run left open moves
    // this close to the present.
    std::optional<double> m_processStart = double(std::time(nullptr)) + 60;
    bool m_searching = false;
    bool m_backupRunning = false;
    std::optional<std::string> m_blocker{};
    bool m_otherPassBuilding = false;
    bool m_editorMutating = false;
    int m_workCounts = 0;
    std::function<void(int call)> m_beforeWorkCount{};
    int m_heldWorkCount = 0;  // the work count, by call, that waits at the gate until it opens; 0: none
    ovelmere::testing::CoroutineGate m_workCountGate;
    bool m_grantAdmission = true;
    int m_admissionWaits = 0;
    std::vector<bool> m_releasedWhileBuilding;
    std::vector<std::string> m_endedSearchSteps;
    std::vector<SearchIndexRunOutcome> m_processingResults;  // the outcomes handed to the processing status
    std::optional<SavedScanTicket> m_savedScanTicket{};
    SearchIndexBuilder* m_builder = nullptr;
    std::vector<std::string> m_printed;
    std::vector<std::string> m_completions;
    std::vector<size_t> m_vectorBytes;
    std::vector<bool> m_writesCounted;  // whether each upsert or reset counted as a vector-store write
    std::optional<coreapi::ImageEmbeddingStoreResult> m_storeAnswer{};  // the store's answer in place of the core's
};

TEST_F(SearchIndexBuilderTest, AnAutomaticRunWithoutModelFilesFailsNamingTheFilesAndTheMenuCommand)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder(false);
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    // An automatic start differs from a user's in the advice it gives: this message names the menu
    // command, whereas the one for a user start says to choose it again.
    builder->start(false);
    ASSERT_TRUE(waitUntil([&] { return !m_completions.empty() && !builder->isBuilding(); }));

    const std::string message = "Search isn’t available on this computer right now. The search index was not built: "
                                "it needs the description search model: put SigLIP2Base256Vision.onnx, "
                                "SigLIP2SanityReference.png and SigLIP2SanityReference-vision.f32 in " +
                                m_models.path().string() + " and choose File > Build Search Index.";
    ASSERT_TRUE(builder->state().lastSummary);
    EXPECT_EQ(builder->state().lastSummary->outcome, SearchIndexRunOutcome::failed);
    EXPECT_EQ(builder->state().lastSummary->candidateCount, 1);
    EXPECT_EQ(builder->state().lastSummary->failureMessage, message);
    EXPECT_EQ(m_processingResults, std::vector<SearchIndexRunOutcome>{SearchIndexRunOutcome::failed});
    const auto run = lastRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, "failed");
    // The log line reads 0 of 0 although the state reports one candidate, so the two figures are
    // not interchangeable. The check covers the start of the summary and leaves its ending open.
    EXPECT_TRUE(run->summary.value_or("").starts_with(message + " · 0 of 0 photos indexed")) << run->summary.value_or("");
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(run->id, std::nullopt, 500, 0));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].severity, "error");
    EXPECT_EQ(entries[0].reasonCode, "search_index_model_unavailable");
    EXPECT_EQ(entries[0].message, message);
}

TEST_F(SearchIndexBuilderTest, WithoutModelFilesTheBuildFailsWithTheUnavailableTextAndStoresNothing)
{
    const auto ids = addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder(false);
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    buildOnce(*builder);

    const std::string message = "Search isn’t available on this computer right now. The search index was not built: "
                                "Build Search Index needs the description search model: put SigLIP2Base256Vision.onnx, "
                                "SigLIP2SanityReference.png and SigLIP2SanityReference-vision.f32 in " +
                                m_models.path().string() + " and choose it again.";
    ASSERT_TRUE(builder->state().lastSummary);
    EXPECT_EQ(builder->state().lastSummary->outcome, SearchIndexRunOutcome::failed);
    EXPECT_EQ(builder->state().lastSummary->failureMessage, message);
    EXPECT_EQ(builder->state().lastFailureNotice, message);
    EXPECT_EQ(m_completions.back(), "failed");
    EXPECT_EQ(storedVectors(), 0u);
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending));
    // The model proved unusable on this build: automatic starts stay off and say so once.
    EXPECT_EQ(m_preferences.stringValue(kSearchIndexModelUnavailableStamp), "1.0 (1)|1.0-onnx-fp32");
    const auto run = lastRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, "failed");
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(run->id, std::nullopt, 500, 0));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].severity, "error");
    EXPECT_EQ(entries[0].reasonCode, "search_index_model_unavailable");
    EXPECT_EQ(entries[0].message, message);
    EXPECT_TRUE(run->summary.value_or("").starts_with(message + " · ")) << run->summary.value_or("");

    const AutomaticHoldSnapshot hold = builder->automaticHoldSnapshot();
    EXPECT_TRUE(hold.modelUnavailable);
    EXPECT_TRUE(hold.lastRunFailed);
    EXPECT_TRUE(hold.passOwed);
    EXPECT_FALSE(hold.building || hold.notReadyForAutomaticStart);
    // Clears the notice of the failed run, so the text found below must come from the automatic
    // start that was turned away.
    builder->dismissFailureNotice();
    builder->start(false);
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_NE(builder->state().lastFailureNotice.value_or("").find("Automatic search indexing is off on this computer"),
              std::string::npos);

    // The Off notice reaches the operation log once per model stamp, however many launches show it.
    auto countOffRuns = [&] {
        // Counts runs whose one entry has the automatic-off code. The failed run above carries a
        // different code and is left out.
        int runs = 0;
        for (const auto& logged : QCoro::waitFor(coreapi::listOperationLogs(500)))
            if (logged.kind == "search_index" && reasonCodes(logged.id) == std::vector<std::string>{"search_index_automatic_off"})
                ++runs;
        return runs;
    };
    // The builder is not building at this point, so its log entry cannot be awaited through
    // isBuilding; the log itself is polled.
    ASSERT_TRUE(waitUntil([&] { return countOffRuns() == 1; }));
    // Shares the stored stamp through the preferences, so this builder knows the model was
    // unusable without trying it.
    auto nextLaunch = makeBuilder(false);
    QCoro::waitFor(nextLaunch->recoverInterruptedRunsAtLaunch());
    nextLaunch->start(false);
    EXPECT_FALSE(nextLaunch->isBuilding());
    EXPECT_TRUE(nextLaunch->state().lastFailureNotice);
    // Turns the event loop a number of times so that a second entry, if one were written, has a
    // chance to arrive before the count.
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(countOffRuns(), 1);
    // A user start always tries the model again.
    nextLaunch->start(true);
    EXPECT_TRUE(nextLaunch->isBuilding());
    // Lets the retry finish before the builder and the fixture it refers to are destroyed.
    ASSERT_TRUE(waitUntil([&] { return !nextLaunch->isBuilding(); }));
}

TEST_F(SearchIndexBuilderTest, BuildsOneVectorPerThumbnailAndLeavesMissingOnesOwed)
{
    // Photo c gets no thumbnail, so it is attempted, counted as missing and left owed, without
    // turning the run into a failure.
    const auto ids = addPhotos({"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48, 1));
    writeThumbnail("/photos/b.jpg", testing::patternPicture(80, 60, 2));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    buildOnce(*builder);

    ASSERT_TRUE(builder->state().lastSummary);
    const SearchIndexSummary summary = *builder->state().lastSummary;
    EXPECT_EQ(summary.outcome, SearchIndexRunOutcome::clean);
    EXPECT_EQ(summary.attemptedCount, 3);
    EXPECT_EQ(summary.storedCount, 2);
    EXPECT_EQ(summary.missingThumbnailCount, 1);
    // One vector has 768 floats of four bytes, which makes 3072 bytes.
    EXPECT_EQ(m_vectorBytes, (std::vector<size_t>{3072, 3072}));
    // A single entry also shows that both vectors went to the store in one upsert.
    EXPECT_EQ(m_writesCounted, std::vector<bool>{true}) << "a backup must wait for the upsert";
    EXPECT_FALSE(VectorStoreWrites::inProgress());
    EXPECT_EQ(storedVectors(), 2u);
    EXPECT_EQ(m_completions.back(), "clean");
    // The model version and the preprocessing version are joined by a bar. A full walk records
    // this pair even though one photo had no thumbnail.
    EXPECT_EQ(m_preferences.stringValue(kSearchIndexWalkedVersion), "1.0-onnx-fp32|squash256_bilinear_v1");
    EXPECT_TRUE(std::holds_alternative<VisionModelNotLoaded>(SearchModelHolder(m_models.path()).visionModelState()));

    const auto run = lastRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, "completed");
    EXPECT_EQ(run->succeededCount, 2u);
    EXPECT_EQ(run->skippedCount, 1u);
    EXPECT_EQ(reasonCodes(run->id), std::vector<std::string>{"search_index_thumbnail_missing"});
    EXPECT_EQ(run->summary.value_or("").rfind("Search index built · 2 of 3 photos indexed · 1 with no cached thumbnail", 0),
              0u)
        << run->summary.value_or("");
    const auto owed = QCoro::waitFor(coreapi::searchIndexWorkCount(std::string(kSearchModelVersion),
                                                                   std::string(kSearchPreprocessingVersion)));
    EXPECT_EQ(owed.remaining, 1u);

    // The second run has to find a and b already indexed: it sends no vectors, and c is the one
    // photo it still reports.
    m_vectorBytes.clear();
    buildOnce(*builder);
    EXPECT_TRUE(m_vectorBytes.empty());
    EXPECT_EQ(builder->state().lastSummary->storedCount, 0);
    EXPECT_EQ(builder->state().lastSummary->missingThumbnailCount, 1);
    EXPECT_EQ(storedVectors(), 2u);
}

// A store that refuses the vectors ends the run failed with its answer in the message; an error
// text is quoted only when there is one.
TEST_F(SearchIndexBuilderTest, AStoreThatRefusesTheVectorsEndsTheRunWithItsAnswer)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48, 1));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    const std::string tail = ". What was already saved stays; the rest will be indexed on the next run.";
    // A missing error and an empty one must read the same, so neither leaves a pair of empty
    // parentheses in the message.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, ""}, {std::string(), ""}, {std::string("the disk is full"), " (the disk is full)"}};
    for (const auto& [error, quoted] : cases) {
        SCOPED_TRACE(error.value_or("no error"));
        // The answer takes the place of the real store, so nothing is saved and the same photo is
        // owed again for the next case.
        m_storeAnswer = coreapi::ImageEmbeddingStoreResult{.status = "busy", .error = error};
        buildOnce(*builder);
        ASSERT_TRUE(builder->state().lastSummary);
        const std::string message =
            "The search index could not be saved — the vector store answered “busy”" + quoted + tail;
        EXPECT_EQ(builder->state().lastSummary->outcome, SearchIndexRunOutcome::failed);
        EXPECT_EQ(builder->state().lastSummary->failureMessage, message);
        EXPECT_EQ(builder->state().lastFailureNotice, message);
        const auto run = lastRun();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->outcome, "failed");
        EXPECT_EQ(reasonCodes(run->id), std::vector<std::string>{"search_index_store_failed"});
    }
    EXPECT_EQ(storedVectors(), 0u) << "nothing was stored";
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending)) << "the photo stays owed";
}

TEST_F(SearchIndexBuilderTest, LookAlikeSearchRanksTheNearCopyFirst)
{
    const auto ids = addPhotos({"/photos/seed.jpg", "/photos/copy.jpg", "/photos/other.jpg"});
    const QImage seed = testing::patternPicture(96, 64, 3);
    // Scaling 96 × 64 to 90 × 60 keeps the 3:2 shape, so the copy differs from the seed only by
    // resampling. The third picture is one flat colour.
    QImage copy = seed.scaled(90, 60);
    writeThumbnail("/photos/seed.jpg", seed);
    writeThumbnail("/photos/copy.jpg", copy);
    QImage other(96, 64, QImage::Format_RGB888);
    other.fill(QColor(20, 200, 90));
    writeThumbnail("/photos/other.jpg", other);
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    buildOnce(*builder);
    ASSERT_EQ(storedVectors(), 3u);

    // The predicate used to read scores has to describe the same search as the request below: same
    // kind, same seed ID as its value, and "wide" as its op where the request has its breadth.
    coreapi::QueryPredicate likeSeed;
    likeSeed.kind = "similar_to";
    likeSeed.value = std::to_string(ids[0]);
    likeSeed.op = "wide";
    // The query vector stays empty because the seed photo is named by its ID, and its vector was
    // stored by the build above.
    coreapi::SemanticSearchRequest request{.kind = "similar_to", .value = *likeSeed.value, .breadth = "wide",
                                           .queryVector = {}, .modelName = std::string(kSearchModelName),
                                           .modelVersion = std::string(kSearchModelVersion),
                                           .preprocessingVersion = std::string(kSearchPreprocessingVersion)};
    const coreapi::SemanticSearchStart started = QCoro::waitFor(coreapi::semanticSearchStart(request));
    ASSERT_TRUE(started.accepted) << started.error.value_or("");
    // The search runs as a job, so its scores are read after the poll reports it finished.
    ASSERT_TRUE(waitUntil([&] { return QCoro::waitFor(coreapi::semanticSearchPoll(int64_t(started.jobId))).finished; }));
    const auto scores = QCoro::waitFor(coreapi::semanticMatchScores(likeSeed, {ids[1], ids[2]}));
    std::map<int64_t, double> byId;
    for (const auto& score : scores.scores)
        byId[score.imageId] = score.score;
    ASSERT_TRUE(byId.contains(ids[1]));
    // The flat picture may be missing from the results altogether, which is an acceptable ranking
    // as well. Testing with contains first matters because operator[] would insert a score of 0
    // for an absent photo.
    if (byId.contains(ids[2])) {
        EXPECT_GT(byId[ids[1]], byId[ids[2]]);
    }
}

TEST_F(SearchIndexBuilderTest, LaunchRecoveryClosesRunsLeftOpenByAnEarlierProcess)
{
    const std::optional<int64_t> open = QCoro::waitFor(coreapi::beginOperationLog("search_index"));
    // A run of another kind, left open to show that this recovery does not touch it.
    const std::optional<int64_t> faces = QCoro::waitFor(coreapi::beginOperationLog("face_index"));
    ASSERT_TRUE(open && faces);
    auto builder = makeBuilder(false);
    builder->start(true);  // before the recovery every start only marks the pass owed
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending));

    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    EXPECT_TRUE(builder->launchRecoveryComplete());
    std::map<int64_t, coreapi::OperationLogRun> runs;
    for (const auto& run : QCoro::waitFor(coreapi::listOperationLogs(500)))
        runs[run.id] = run;
    EXPECT_EQ(runs[*open].outcome, "failed");
    EXPECT_EQ(runs[*open].summary, "Interrupted, the app stopped before the search index finished building.");
    EXPECT_EQ(reasonCodes(*open), std::vector<std::string>{"search_index_interrupted"});
    // The face_index run still has no outcome, so it remains open.
    EXPECT_FALSE(runs[*faces].outcome);
    EXPECT_EQ(m_printed, std::vector<std::string>{"Recovered 1 interrupted search-index log run(s)"});

    // A run begun by this very process (within 2 s of its start) is left open.
    m_printed.clear();
    const std::optional<int64_t> ours = QCoro::waitFor(coreapi::beginOperationLog("search_index"));
    // The new run was begun about one second before this start time. That lies inside the
    // two-second tolerance, whereas the earlier run lay about a minute before it and was closed.
    m_processStart = double(std::time(nullptr)) + 1;
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    EXPECT_TRUE(m_printed.empty());
    for (const auto& run : QCoro::waitFor(coreapi::listOperationLogs(500)))
        if (run.id == *ours) {
            EXPECT_FALSE(run.outcome);
        }
}

TEST_F(SearchIndexBuilderTest, ResumeAtLaunchWaitsForPassesThatGoFirst)
{
    auto builder = makeBuilder(false);
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    // Every pass counts its work first, so a count shows a pass even one that ended at once.
    builder->resumePendingPassAtLaunch();
    EXPECT_FALSE(builder->isBuilding());
    // isBuilding alone could miss a pass that ended inside the call, so the number of work counts
    // serves as the evidence.
    EXPECT_EQ(m_workCounts, 0) << "nothing owed: no pass";

    // Fresh preferences hold no walked version, which counts as a change from the current one.
    builder->markPassOwedIfWalkedVersionChanged();  // never walked: owed
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending));
    m_preferences.setBool("faceIndexPassPending", true);
    builder->resumePendingPassAtLaunch();
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_EQ(m_workCounts, 0) << "the face index goes first";
    m_preferences.setBool("faceIndexPassPending", false);
    // With nothing to index the pass may end inside the call that starts it.
    bool started = false;
    // Watches the changed signal because a check after the call could come too late to see the
    // run.
    const QMetaObject::Connection watching = QObject::connect(
        builder.get(), &SearchIndexBuilder::changed, [&] { started = started || builder->isBuilding(); });
    builder->resumePendingPassAtLaunch();
    // The lambda writes to a local that is destroyed before the builder, so the connection is
    // ended before a later signal could reach it.
    QObject::disconnect(watching);
    EXPECT_TRUE(started);
    ASSERT_TRUE(waitUntil([&] { return !builder->isBuilding(); }));
}

TEST_F(SearchIndexBuilderTest, StartWhileBuildingQueuesOneUserFollowUp)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    // The follow-up, with nothing left to index, is held at its first count (the first run counts
    // twice) so that it cannot end before it is seen.
    m_heldWorkCount = 3;
    // Builds automatically at first, so that the later change to a user-initiated run can be seen.
    builder->start(false);
    ASSERT_TRUE(builder->isBuilding());
    EXPECT_FALSE(builder->liveRunIsUserInitiated());
    // A face index that ends meanwhile asks for a pass after this one too.
    builder->startAfterFaceIndex();
    // Queuing a follow-up does not alter the live run, which still counts as automatic.
    EXPECT_TRUE(builder->followUpPassQueued());
    EXPECT_FALSE(builder->liveRunIsUserInitiated());
    // The queued pass takes over the user's request: two requests lead to one follow-up, and that
    // one is user-initiated.
    builder->start(true);
    EXPECT_TRUE(builder->followUpPassQueued());
    // Counts 1 and 2 belong to the first run, so the third proves that the follow-up has begun. It
    // now waits at the gate, which makes the checks below independent of timing.
    ASSERT_TRUE(waitUntil([&] { return m_workCounts == 3; }));
    EXPECT_TRUE(builder->isBuilding());
    EXPECT_TRUE(builder->liveRunIsUserInitiated());
    m_workCountGate.open();
    ASSERT_TRUE(waitUntil([&] { return !builder->isBuilding(); }));
    EXPECT_EQ(m_completions, std::vector<std::string>{"clean"});  // the first run handed over silently
}

TEST_F(SearchIndexBuilderTest, AUserPauseKeepsThePassOwedAndEndsASavedScansSearchStepUntilARunStarts)
{
    std::vector<std::string> paths;
    // Forty photos make it likely that the pause arrives while some are still unprocessed; the
    // checks below allow for either case.
    for (int i = 0; i < 40; ++i)
        paths.push_back("/photos/p" + std::to_string(i) + ".jpg");
    addPhotos(paths);
    for (const std::string& path : paths)
        writeThumbnail(path, testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    builder->start(true);
    ASSERT_TRUE(waitUntil([&] { return builder->state().phase == SearchIndexPhase::indexing; }));
    builder->pause(true);
    // Pausing is a request: the run is still live here and ends once the event loop has carried it
    // to a stopping point.
    EXPECT_TRUE(builder->state().isCancelling);
    ASSERT_TRUE(waitUntil([&] { return !builder->isBuilding(); }));
    EXPECT_EQ(builder->state().lastSummary->outcome, SearchIndexRunOutcome::cancelled);
    EXPECT_EQ(m_completions.back(), "cancelled");
    EXPECT_TRUE(builder->pausedByUserThisSession());
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending));
    // An interrupted walk must not be recorded as complete, so the walked version stays unset.
    EXPECT_FALSE(m_preferences.stringValue(kSearchIndexWalkedVersion));
    // The photos the pause left are what remains to index.
    const SearchIndexState& paused = builder->state();
    // The pause can also take effect after the last photo, and then nothing is reported as
    // remaining. With 40 photos and 15 processed, for example, the builder would report 25.
    if (paused.processedCount < paused.totalCount)
        EXPECT_EQ(builder->remainingToIndex(), paused.totalCount - paused.processedCount);
    else
        EXPECT_FALSE(builder->remainingToIndex());

    // A saved scan reaching its search step now has that step ended, and nothing starts.
    m_savedScanTicket = SavedScanTicket{.jobID = "scan-1", .attempt = QUuid::createUuid()};
    // Unlike start, a follow-up respects the user's pause, so the scan's step is closed instead of
    // being left waiting.
    builder->startFollowUp();
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_EQ(m_endedSearchSteps, std::vector<std::string>{"scan-1: Search indexing was paused and remains available to resume."});

    // An automatic start during a backup is only owed and ends the waiting search step with the reason.
    m_savedScanTicket.reset();
    m_backupRunning = true;
    builder->start(false);
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_EQ(m_endedSearchSteps.back(), "Search indexing could not start during backup or restore.");
    // Once it is over a start runs and clears the pause; a clean run leaves nothing to count.
    m_backupRunning = false;
    // Even an automatic start lifts the pause, and the run picks up the photos that were left.
    builder->start(false);
    EXPECT_TRUE(builder->isBuilding());
    EXPECT_FALSE(builder->pausedByUserThisSession());
    ASSERT_TRUE(waitUntil([&] { return !builder->isBuilding(); }));
    EXPECT_EQ(builder->state().lastSummary->outcome, SearchIndexRunOutcome::clean);
    EXPECT_FALSE(builder->remainingToIndex());
}

TEST_F(SearchIndexBuilderTest, RebuildRefusesWhileASearchRunsAndClearsNothing)
{
    const auto ids = addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    buildOnce(*builder);
    ASSERT_EQ(storedVectors(), 1u);

    int64_t shownMinutes = 0;
    // The confirmation callback receives the estimated minutes and returns the user's answer.
    // Starting a search inside it shows that the blockers are checked again after a yes and before
    // anything is removed.
    const RebuildOutcome refused = QCoro::waitFor(builder->rebuild([&](int64_t minutes) {
        shownMinutes = minutes;
        m_searching = true;  // a search starts while the confirmation is open
        return true;
    }));
    // A single photo gets the smallest estimate, one minute.
    EXPECT_EQ(shownMinutes, 1);
    EXPECT_EQ(refused.result, RebuildResult::refused);
    EXPECT_EQ(refused.message, "a search is running");
    EXPECT_FALSE(builder->isRebuilding());
    EXPECT_EQ(storedVectors(), 1u);

    const RebuildOutcome again = QCoro::waitFor(builder->rebuild([](int64_t) { return true; }));
    EXPECT_EQ(again.result, RebuildResult::refused);  // still searching
    m_searching = false;
    const RebuildOutcome declined = QCoro::waitFor(builder->rebuild([](int64_t) { return false; }));
    EXPECT_EQ(declined.result, RebuildResult::declined);
    EXPECT_EQ(storedVectors(), 1u);

    bool reset = false;
    // Records that no run is live at the moment the reset is announced; the new run comes after
    // it.
    QObject::connect(builder.get(), &SearchIndexBuilder::searchIndexDidReset, [&] { reset = !builder->isBuilding(); });
    // Drops the entry left by the first build's upsert, so that the front element below belongs to
    // the reset.
    m_writesCounted.clear();
    const RebuildOutcome started = QCoro::waitFor(builder->rebuild([](int64_t) { return true; }));
    EXPECT_EQ(started.result, RebuildResult::started);
    EXPECT_TRUE(reset);
    ASSERT_FALSE(m_writesCounted.empty());
    EXPECT_TRUE(m_writesCounted.front()) << "the reset counts as a vector-store write";
    EXPECT_TRUE(builder->liveRunIsUserInitiated());
    ASSERT_TRUE(waitUntil([&] { return !builder->isBuilding(); }));
    // The reset removed the old vector and the new run stored it again, so the count returns to
    // one.
    EXPECT_EQ(storedVectors(), 1u);
}

// Waits for a rebuild without blocking the caller and stores its outcome. The task is held by
// value in the coroutine frame, while the target is a plain pointer that has to outlive the wait.
QCoro::Task<void> keepOutcome(QCoro::Task<RebuildOutcome> task, std::optional<RebuildOutcome>* into)
{
    *into = co_await task;
}

TEST_F(SearchIndexBuilderTest, ARebuildNamesWhatHoldsItAndADeclineMakesTheStartAskedMeanwhile)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    buildOnce(*builder);
    ASSERT_EQ(storedVectors(), 1u);

    struct Case { const char* what; bool backup; std::optional<std::string> blocker; std::string reason; };
    const Case cases[] = {
        {"a backup", true, std::nullopt, "a backup or restore is running"},
        {"culling", false, "Intelligent Culling", "Intelligent Culling is running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_backupRunning = c.backup;
        m_blocker = c.blocker;
        bool asked = false;
        // The assignment doubles as the answer yes: if the callback ran, asked would be true and
        // the check below would fail.
        const RebuildOutcome refused = QCoro::waitFor(builder->rebuild([&](int64_t) { return asked = true; }));
        EXPECT_EQ(refused.result, RebuildResult::refused);
        EXPECT_EQ(refused.message, c.reason);
        EXPECT_FALSE(asked) << "nothing is asked of the user";
        EXPECT_FALSE(builder->isRebuilding());
    }
    m_backupRunning = false;
    m_blocker.reset();

    // While the confirmation is open: a second rebuild is refused, a start waits for the answer.
    std::optional<RebuildOutcome> second;
    // Taken before the rebuild because the start made inside its confirmation completes later, and
    // the earlier build has already added a completion.
    const size_t completions = m_completions.size();
    const RebuildOutcome declined = QCoro::waitFor(builder->rebuild([&](int64_t) {
        // The second rebuild is asked from within the first one's confirmation, while the first
        // still holds the rebuilding state. Its own callback would say yes, so the refusal cannot
        // be mistaken for a decline.
        keepOutcome(builder->rebuild([](int64_t) { return true; }), &second);
        // Is remembered rather than carried out, since a run beginning now would compete with a
        // rebuild that may still be confirmed.
        builder->start(true);
        EXPECT_FALSE(builder->isBuilding());
        return false;
    }));
    EXPECT_EQ(declined.result, RebuildResult::declined);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result, RebuildResult::refused);
    EXPECT_EQ(second->message, "a rebuild is already starting");
    EXPECT_FALSE(builder->isRebuilding());
    ASSERT_TRUE(waitUntil([&] { return m_completions.size() > completions && !builder->isBuilding(); }))
        << "the start asked during the confirmation is made once it is declined";
    EXPECT_EQ(storedVectors(), 1u) << "a declined rebuild removes nothing";
}

TEST_F(SearchIndexBuilderTest, StaleMarksStartOneRunAfterTheLastNoticeAndOtherPasses)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    m_otherPassBuilding = true;
    for (int i = 0; i < 3; ++i)
        builder->staleMarksDidChange();
    // The debt is written down at the first notice, before the delay, so it is already in the
    // preferences while the run is still to come.
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending));
    EXPECT_FALSE(builder->isBuilding());
    for (int i = 0; i < 40; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(builder->isBuilding()) << "the thumbnail build or another pass goes first";
    m_otherPassBuilding = false;
    ASSERT_TRUE(waitUntil([&] { return !m_completions.empty(); }));
    // Once the other pass is over the builder notices by itself; the test sends no further notice.
    EXPECT_EQ(m_completions, std::vector<std::string>{"clean"});
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(m_completions.size(), 1u) << "three notices, one run";
}

TEST_F(SearchIndexBuilderTest, AStartWaitsWhileAnotherAnalysisBlocksTheIndex)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    // The text names the blocking job; rebuildBlocker turns it into a sentence by adding "is
    // running".
    m_blocker = "Intelligent Culling";
    builder->start(true);
    EXPECT_FALSE(builder->isBuilding());
    // A blocked start is kept and polled for, so the state shows waiting although no run is live.
    EXPECT_TRUE(builder->state().isWaitingForChain);
    EXPECT_EQ(builder->rebuildBlocker(), "Intelligent Culling is running");
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(builder->isBuilding());
    m_blocker.reset();
    // A run this small may begin and end between two looks at isBuilding, so a completion is
    // accepted as proof too.
    ASSERT_TRUE(waitUntil([&] { return builder->isBuilding() || !m_completions.empty(); }));
    EXPECT_FALSE(builder->state().isWaitingForChain);
    ASSERT_TRUE(waitUntil([&] { return !builder->isBuilding(); }));
    EXPECT_EQ(builder->state().lastSummary->storedCount, 1);
}

TEST_F(SearchIndexBuilderTest, ALiveRunWaitsBetweenPagesWhileAnotherJobBlocksAndThenGoesOn)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    builder->start(true);
    ASSERT_TRUE(builder->isBuilding());
    // No events have been processed since start returned, so the blocker is in place before the
    // first page can be finished.
    m_blocker = "film-negative detection";
    ASSERT_TRUE(waitUntil([&] { return builder->state().pausedFor == m_blocker; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A run held up by another job stays live and keeps its place, in contrast to a start that is
    // blocked before it begins.
    EXPECT_TRUE(builder->isBuilding());
    EXPECT_EQ(builder->state().processedCount, 0);
    EXPECT_TRUE(m_completions.empty());

    m_blocker.reset();
    ASSERT_TRUE(waitUntil([&] { return !builder->isBuilding(); }));
    EXPECT_FALSE(builder->state().pausedFor);
    // A single completion shows that the same run went on, without being ended and started anew.
    EXPECT_EQ(m_completions, std::vector<std::string>{"clean"});
    EXPECT_EQ(builder->state().lastSummary->storedCount, 1);
}

TEST_F(SearchIndexBuilderTest, AStartDuringAnEditorSaveWaitsOnceForTheWriterAdmission)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    m_editorMutating = true;
    // The two starts join the same wait; the wait count is raised as soon as the admission is
    // asked for, so it can be checked straight away.
    builder->start(true);
    builder->start(false);
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_EQ(m_admissionWaits, 1) << "one wait, however many starts";
    EXPECT_TRUE(builder->automaticHoldSnapshot().notReadyForAutomaticStart);
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending));

    m_editorMutating = false;
    ASSERT_TRUE(waitUntil([&] { return !m_completions.empty() && !builder->isBuilding(); }));
    // One entry, with the run already live: the admission is not given back before the start has
    // taken effect.
    EXPECT_EQ(m_releasedWhileBuilding, std::vector<bool>{true}) << "held only while the start was made";
    EXPECT_EQ(builder->state().lastSummary->storedCount, 1);
    EXPECT_FALSE(builder->automaticHoldSnapshot().notReadyForAutomaticStart);
    EXPECT_TRUE(m_endedSearchSteps.empty());

    // Refused, as when its deadline passes: nothing starts and a waiting saved scan hears why.
    m_grantAdmission = false;
    m_editorMutating = true;
    builder->start(true);
    m_editorMutating = false;
    ASSERT_TRUE(waitUntil([&] { return !m_endedSearchSteps.empty(); }));
    EXPECT_EQ(m_endedSearchSteps, std::vector<std::string>{"Search indexing stopped waiting for another catalog writer."});
    EXPECT_FALSE(builder->isBuilding());
    // The count is still the one from the first half of the test, so the refused start made no
    // run.
    EXPECT_EQ(m_completions.size(), 1u);
    EXPECT_FALSE(builder->automaticHoldSnapshot().notReadyForAutomaticStart);
}

TEST_F(SearchIndexBuilderTest, PhotosArrivingDuringAFullWalkQueueOneRecheckThatQueuesNoOther)
{
    addPhotos({"/photos/a.jpg"});
    writeThumbnail("/photos/a.jpg", testing::patternPicture(64, 48));
    auto builder = makeBuilder();
    QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    // Each run counts its work set before and after its walk; a photo arrives before each recount.
    m_beforeWorkCount = [this](int call) {
        // Calls 1 and 2 are the first run's counts and 3 and 4 the recheck's. Photo b arrives at 2
        // and leads to the recheck; c arrives at 4 and must not lead to another, since steady
        // arrivals could otherwise keep the passes going without end.
        if (call == 2) {
            addPhotos({"/photos/b.jpg"});
            writeThumbnail("/photos/b.jpg", testing::patternPicture(64, 48, 1));
        } else if (call == 4) {
            addPhotos({"/photos/c.jpg"});
        }
    };
    buildOnce(*builder);

    EXPECT_EQ(m_workCounts, 4) << "one recheck pass after the first walk, none after the recheck";
    EXPECT_EQ(m_completions, std::vector<std::string>{"clean"}) << "the first run handed over silently";
    // Photos a and b have vectors; c came after the recheck's walk and waits for a later run.
    EXPECT_EQ(storedVectors(), 2u);
    EXPECT_FALSE(builder->followUpPassQueued());
}

TEST(SearchIndexRebuildEstimate, IsWholeMinutesBetweenOneAndAMillion)
{
    struct Case {
        int64_t photos;
        int64_t minutes;
    };
    // Zero and negative counts give the lower limit and 2^62 photos the upper one. The last row
    // also guards the arithmetic, since doubling 2^62 already exceeds a signed 64-bit integer.
    const Case cases[] = {{0, 1}, {-5, 1}, {1000, 1}, {20000, 2}, {100000, 9}, {int64_t(1) << 62, 1000000}};
    for (const Case& c : cases)
        EXPECT_EQ(SearchIndexBuilder::estimatedRebuildMinutes(c.photos), c.minutes) << c.photos;
}

TEST_F(SearchIndexBuilderTest, TheIndexOwedFollowsThePassPendingPreferenceWhoeverWritesIt)
{
    auto builder = makeBuilder(false);
    ASSERT_FALSE(builder->state().isIndexOwed);
    // Another thread remembers an owed pass, as a stale-mark writer or a restore does.
    std::thread writer([this] { m_preferences.setBool(kSearchIndexPassPending, true); });
    // The write is complete once the thread has joined, yet the builder's state may still lag
    // behind it, because the change has to reach the builder's own thread through the event loop.
    // That is why both directions are awaited.
    writer.join();
    EXPECT_TRUE(waitUntil([&] { return builder->state().isIndexOwed; }));
    m_preferences.setBool(kSearchIndexPassPending, false);
    EXPECT_TRUE(waitUntil([&] { return !builder->state().isIndexOwed; }));
}

}  // namespace
}  // namespace ovelmere::search

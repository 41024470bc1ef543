/*
 * Drives the index builder against an in-memory catalogue, with hooks standing in for the core,
 * the writer admission and the reports. A build does its housekeeping, asks for faces without
 * vectors, embeds them from thumbnails and stores them in one call; the stored ids then shrink the
 * next work set. Hooks read the fixture's fields when called, so a test can steer a builder that
 * already exists. Two gates hold a run or request at a chosen point, and the preference flags show
 * which work is still owed.
 */
#include "app/faces/FaceRecognitionIndexBuilder.h"

#include <coroutine>
#include <deque>
#include <set>

#include <gtest/gtest.h>

#include "app/faces/FaceCrop.h"
#include "app/faces/tests/FaceTestSupport.h"
#include "app/infrastructure/testing/CoroutineGate.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::faces {
namespace {

using testing::ready;

// The ids and the horizontal position vary; the rest is fixed. With x at most 0.6 here and a width
// of 0.2, the boxes end by 0.8 and stay inside the photo.
coreapi::FaceObservationRecord observation(int64_t id, int64_t image, uint32_t index, double x)
{
    coreapi::FaceObservationRecord face;
    face.id = id;
    face.imageId = image;
    face.analyzedImageId = image;
    face.faceIndex = index;
    face.boundingBoxX = x;
    face.boundingBoxY = 0.4;
    face.boundingBoxWidth = 0.2;
    face.boundingBoxHeight = 0.25;
    return face;
}

// The writer admission as the test hands it out: a request waits until the test answers it, and
// goes on at once, inside that answer.
struct AdmissionGate {
    // Reports not ready every time, so a request suspends even if an earlier answer is still in
    // the gate. Its handle joins the queue and stays there until answer() takes it.
    struct Waiting {
        AdmissionGate& gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { gate.waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    // A QCoro task runs at once up to its first suspension, so the request is already queued when
    // this returns. The coroutine keeps the gate pointer while it waits, so the gate must outlive
    // it.
    static QCoro::Task<std::optional<QUuid>> admission(AdmissionGate* gate)
    {
        co_await Waiting{*gate};
        co_return gate->given;
    }

    // Answers the longest waiting request.
    bool answer(std::optional<QUuid> value)
    {
        // False tells the test that no request was waiting, which the ASSERT around each call
        // turns into a failure.
        if (waiters.empty())
            return false;
        // Set before resuming, because the coroutine reads it as soon as it wakes.
        given = value;
        const std::coroutine_handle<> waiter = waiters.front();
        // Removed before resuming, since the code that wakes may ask again and add to the same
        // queue.
        waiters.pop_front();
        waiter.resume();
        return true;
    }

    std::deque<std::coroutine_handle<>> waiters{};
    std::optional<QUuid> given{};
};

// The core's housekeeping as a gated test gives it: it answers once the test opens the gate.
QCoro::Task<coreapi::CanonicalizeFaceEmbeddingsResult> gatedCanonicalization(ovelmere::testing::CoroutineGate* gate)
{
    co_await gate->wait();
    co_return coreapi::CanonicalizeFaceEmbeddingsResult{};
}

// A catalogue in memory: faces without vectors until a store call gives them one.
class FaceRecognitionIndexBuilderTest : public ::testing::Test {
protected:
    // Sets up two photos and three faces: 11 and 12 in photo 1, and 21 in photo 2. The delete
    // retry reports nothing pending, so by default housekeeping gives no reason to doubt the work
    // set.
    void SetUp() override
    {
        testing::ensureApplication();
        m_cleanup.status = coreapi::FaceVectorDeleteRetryStatus::noPendingDeletes;
        m_workSet.storeOk = true;
        for (int64_t image : {1, 2}) {
            coreapi::ImageRecord record;
            record.id = image;
            record.filePath = "/photos/" + std::to_string(image) + ".jpg";
            m_images.push_back(record);
            // The file name must match what the thumbnailPath hook builds: "/photos/1.jpg" leads
            // to "1.jpg.png".
            testing::writeThumbnail(m_thumbnails / (std::to_string(image) + ".jpg.png"));
        }
        m_workSet.observations = {observation(11, 1, 0, 0.1), observation(12, 1, 1, 0.6), observation(21, 2, 0, 0.3)};
    }

    // Wires the hooks to this fixture. They capture the fixture or the model state by address, so
    // both must outlive the builder.
    std::unique_ptr<FaceRecognitionIndexBuilder> makeBuilder(testing::TinyFaceModel& model)
    {
        FaceIndexBuilderServices services{.preferences = m_preferences};
        services.core.retryPendingFaceVectorDeletes = [this] { return ready(m_cleanup); };
        // Counted before the gate is consulted, so a call that is still waiting has been counted
        // too.
        services.core.canonicalizeFaceEmbeddings = [this] {
            ++m_canonicalizations;
            return m_canonicalGated ? gatedCanonicalization(&m_canonicalGate)
                                    : ready(coreapi::CanonicalizeFaceEmbeddingsResult{});
        };
        // Keeps the three version arguments for checking and ignores the page limit. The answer is
        // a copy of the work set without the faces in m_stored: after a store of 11, 12 and 21 it
        // is empty, which is how a second build finds nothing to do.
        services.core.faceEmbeddingMissingObservationPage = [this](std::string algorithm, std::string model,
                                                                   std::string crop, uint32_t) {
            m_workSetVersions = {algorithm, model, crop};
            coreapi::FaceObservationWorkSet missing = m_workSet;
            std::erase_if(missing.observations, [this](const auto& face) { return m_stored.contains(face.id); });
            return ready(missing);
        };
        // Ignores the requested ids and answers with both photos.
        services.core.getImagesForIds = [this](std::vector<int64_t>) { return ready(m_images); };
        services.core.upsertFaceEmbeddings = [this](std::vector<coreapi::FaceEmbeddingVectorRecord> records) {
            // Noted before the status is looked at, so a refused write also shows up as a call.
            m_storeCalls.push_back(records);
            coreapi::FaceEmbeddingStoreResult result;
            result.status = m_storeStatus;
            result.message = m_storeStatus == "stored" ? "Stored." : "The vector store refused the write.";
            // A refused write leaves m_stored untouched, so those faces are offered again to the
            // next run.
            if (m_storeStatus == "stored") {
                for (const auto& record : records)
                    m_stored.insert(record.faceObservationId);
                result.storedCount = records.size();
            }
            return ready(result);
        };
        // Counts stored ids without regard to the model or crop version asked for.
        services.core.faceEmbeddingCount = [this](std::string, std::string) { return ready(uint64_t(m_stored.size())); };
        services.recordReport = [this](FaceIndexLogReport report, std::shared_ptr<AdmissionCancellationToken>) {
            m_reports.push_back(report);
            return testing::finished();
        };
        services.backupOrRestoreInProgress = [this] { return m_backup; };
        services.catalogueMutationInProgress = [this] { return m_busyWriter; };
        // With the gate the request waits for the test; without it m_admission is the immediate
        // answer, and an empty one is a refusal.
        services.acquireWriterAdmission = [this] {
            return m_gated ? AdmissionGate::admission(&m_gate) : ready(m_admission);
        };
        services.releaseWriterAdmission = [this](QUuid id) {
            ++m_released;
            // The builder's state is taken during the call, since a later look could no longer
            // tell whether the run had begun. With m_builder null both flags are recorded as
            // false.
            m_releases.push_back({id, m_builder && m_builder->isBuilding(), m_builder && m_builder->followUpPassQueued()});
        };
        services.recordProcessingResult = [this](bool cancelled, bool failed, int64_t total, int64_t done, int64_t) {
            m_processing.push_back({cancelled, failed, total, done});
        };
        services.requestSearchIndexPass = [this] { ++m_searchPasses; };
        // The processor count is fixed so the lane count does not depend on the machine; with 4
        // the first test expects 2 lanes.
        services.passEnvironment = {.modelState = model.state.get(),
                                    .thumbnailPath = [root = m_thumbnails.path()](const std::string& photo) {
                                        return root / (std::filesystem::path(photo).filename().string() + ".png");
                                    },
                                    .activeProcessors = 4};
        services.log = [this](const std::string& line, bool error) { m_log.push_back({line, error}); };
        services.standardOutput = [this](const std::string& line) { m_output.push_back(line); };
        return std::make_unique<FaceRecognitionIndexBuilder>(std::move(services));
    }

    // Returns false if the wait runs out. It ends when no run is active, so tests that expect a
    // follow-up count change signals instead.
    bool finish(FaceRecognitionIndexBuilder& builder)
    {
        return testing::waitUntil([&] { return !builder.isBuilding(); });
    }

    // Keeps four of the five reported values; the last argument is dropped by the hook.
    struct Processing {
        bool cancelled, failed;
        int64_t total, done;
    };

    // Must stay above m_preferences, whose initializer builds its path from this folder.
    ovelmere::testing::TempDir m_folder;
    ovelmere::testing::TempDir m_thumbnails;
    platform::Preferences m_preferences{m_folder / "preferences.json"};
    coreapi::FaceVectorDeleteRetryResult m_cleanup{};
    coreapi::FaceObservationWorkSet m_workSet{};
    std::vector<coreapi::ImageRecord> m_images{};
    // Links the hooks: a successful store adds ids, the work set leaves them out, and the count is
    // its size. Clearing it makes every face due again.
    std::set<int64_t> m_stored{};
    std::string m_storeStatus = "stored";
    std::vector<std::vector<coreapi::FaceEmbeddingVectorRecord>> m_storeCalls{};
    std::vector<FaceIndexLogReport> m_reports{};
    std::vector<Processing> m_processing{};
    std::vector<std::string> m_workSetVersions{};
    std::vector<std::pair<std::string, bool>> m_log{};
    std::vector<std::string> m_output{};
    int m_canonicalizations = 0;
    int m_searchPasses = 0;
    bool m_backup = false;
    bool m_busyWriter = false;
    std::optional<QUuid> m_admission{};
    int m_released = 0;
    // With a gate, each request waits for the test's answer.
    bool m_gated = false;
    AdmissionGate m_gate{};
    bool m_canonicalGated = false;
    ovelmere::testing::CoroutineGate m_canonicalGate{};
    struct Release {
        QUuid id;
        bool building, followUpQueued;  // the builder's state as the admission went back
    };
    std::vector<Release> m_releases{};
    // Does not own the builder. A test that sets it must set it back to null before destroying the
    // builder, because the release hook reads through it.
    FaceRecognitionIndexBuilder* m_builder = nullptr;
};

// Follows one run from start to end, then starts another on the same builder to show that stored
// faces and finished housekeeping are not repeated.
TEST_F(FaceRecognitionIndexBuilderTest, ABuildStoresOneUnitVectorPerFaceAndASecondFindsNothingToDo)
{
    testing::TinyFaceModel model;
    auto builder = makeBuilder(model);
    std::vector<FaceRecognitionIndexSummary> completions;
    builder->start([&](const FaceRecognitionIndexSummary& summary) { completions.push_back(summary); });
    // Holds as soon as start() returns, before any event is processed.
    EXPECT_TRUE(builder->isBuilding());
    // The pass is marked as owed while the run is under way, so a run that is cut short leaves the
    // mark behind.
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexPassPending));
    ASSERT_TRUE(finish(*builder));

    ASSERT_EQ(m_storeCalls.size(), 1U) << "one store call per run";
    const FaceEmbeddingModelMetadata& net = faceEmbeddingModelMetadata();
    ASSERT_EQ(m_storeCalls[0].size(), 3U);
    // Every record must name the net and crop it came from and carry a 128-value vector of length
    // 1, within 0.00001.
    for (const coreapi::FaceEmbeddingVectorRecord& record : m_storeCalls[0]) {
        EXPECT_EQ(record.modelName, net.modelName);
        EXPECT_EQ(record.modelVersion, net.modelVersion);
        EXPECT_EQ(record.preprocessingVersion, "expanded_square_v1");
        EXPECT_EQ(record.inputSize, 150U);
        EXPECT_EQ(record.embeddingDimension, 128U);
        EXPECT_EQ(record.vector.size(), 128U);
        EXPECT_NEAR(record.embeddingL2Norm, 1.0, 1e-5);
    }
    // The order is detection algorithm, model version, crop version, as the work set hook stores
    // them.
    EXPECT_EQ(m_workSetVersions,
              (std::vector<std::string>{"multi-subject-laplacian-v7", net.modelVersion, "expanded_square_v1"}));
    ASSERT_EQ(completions.size(), 1U);
    const FaceRecognitionIndexSummary& summary = completions[0];
    EXPECT_EQ(summary.storeStatus, "stored");
    EXPECT_EQ(summary.candidateCount, 3);
    EXPECT_EQ(summary.embeddedCount, 3);
    EXPECT_EQ(summary.totalStoredCount, 3U);
    EXPECT_EQ(summary.laneCount, 2);
    EXPECT_TRUE(summary.workSetVerified);
    EXPECT_TRUE(summary.isVerifiedComplete());
    EXPECT_EQ(builder->embeddedFaces(), 3);
    EXPECT_DOUBLE_EQ(builder->progress(), 1.0);
    EXPECT_FALSE(m_preferences.boolValue(kFaceIndexPassPending));
    // A successful store makes the search index due. The hook here merely counts the request, so
    // nothing takes the flag down again.
    EXPECT_TRUE(m_preferences.boolValue(kSearchIndexPassPending));
    EXPECT_FALSE(m_preferences.boolValue(kFaceIndexModelRetryOwed));
    EXPECT_TRUE(m_preferences.boolValue(kCanonicalFaceEmbeddingCleanupDone));
    EXPECT_EQ(m_searchPasses, 1);
    ASSERT_EQ(m_processing.size(), 1U);
    EXPECT_FALSE(m_processing[0].failed);
    EXPECT_EQ(m_processing[0].done, 3);
    // A run without trouble leaves no entry in the operation log.
    EXPECT_TRUE(m_reports.empty());
    // The end line is the last one logged, and its second value says whether it was logged as an
    // error.
    ASSERT_FALSE(m_log.empty());
    EXPECT_FALSE(m_log.back().second) << m_log.back().first;
    EXPECT_TRUE(m_log.back().first.starts_with("Face recognition index build ended: storeStatus=stored cancelled=false. "
                                               "candidates=3 embedded=3 "));

    builder->start([&](const FaceRecognitionIndexSummary& summary) { completions.push_back(summary); });
    ASSERT_TRUE(finish(*builder));
    ASSERT_EQ(completions.size(), 2U);
    EXPECT_EQ(completions[1].storeStatus, "up_to_date");
    EXPECT_EQ(completions[1].storeMessage, "Face recognition index is already up to date.");
    // Still the one call from the first run: an empty work set never reaches the store.
    EXPECT_EQ(m_storeCalls.size(), 1U);
    EXPECT_EQ(m_canonicalizations, 1) << "canonicalised once, never again after a clean pass";
}

// The model is made without its net, so all three faces fail before there is a vector to store.
// The run ends as "empty" without a store call, and the faces are owed through the model retry
// flag.
TEST_F(FaceRecognitionIndexBuilderTest, WithoutTheNetEveryFaceIsOwedForTheModel)
{
    testing::TinyFaceModel model(false);
    auto builder = makeBuilder(model);
    std::optional<FaceRecognitionIndexSummary> summary;
    builder->start([&](const FaceRecognitionIndexSummary& value) { summary = value; });
    ASSERT_TRUE(finish(*builder));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->modelUnavailableFaceCount, 3);
    EXPECT_EQ(summary->embeddingFailedCount, 3);
    EXPECT_EQ(summary->storeStatus, "empty");
    EXPECT_EQ(summary->storeMessage, "No face embeddings were produced.");
    EXPECT_TRUE(m_storeCalls.empty());
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexModelRetryOwed));
    EXPECT_EQ(model.logged.size(), 1U) << "the missing-model line is logged once";
    // Searched for among all lines because the end line comes after it.
    const auto notice = std::find_if(m_log.begin(), m_log.end(), [](const auto& line) {
        return line.first.starts_with("Face recognition index: the face model could not be used, so 3 faces were not added.");
    });
    EXPECT_NE(notice, m_log.end());
    EXPECT_TRUE(m_log.back().second) << "failures make the end line an error";
}

// All three faces are embedded and then refused by the store. Since the run stores them in one
// call, the refusal makes all three count as failed.
TEST_F(FaceRecognitionIndexBuilderTest, AStoreFailureKeepsThePassOwedAndRecordsOneReport)
{
    testing::TinyFaceModel model;
    m_storeStatus = "write_failed";
    auto builder = makeBuilder(model);
    // Set to a known value first, so the later check shows that a failed store did not raise it.
    m_preferences.setBool(kSearchIndexPassPending, false);
    builder->start();
    ASSERT_TRUE(finish(*builder));
    // Waited for separately, so the test does not depend on the report being written before the
    // build counts as ended.
    ASSERT_TRUE(testing::waitUntil([&] { return !m_reports.empty(); }));
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexPassPending));
    EXPECT_FALSE(m_preferences.boolValue(kSearchIndexPassPending));
    EXPECT_EQ(m_searchPasses, 0);
    ASSERT_EQ(m_reports.size(), 1U);
    EXPECT_EQ(m_reports[0].outcome, FaceIndexLogReport::Outcome::failed);
    EXPECT_EQ(m_reports[0].summary, "Face recognition index build could not finish");
    ASSERT_EQ(m_reports[0].entries.size(), 1U);
    EXPECT_EQ(m_reports[0].entries[0].reasonCode, "face_index_store_failed");
    // Joins the store's status and its own message, so both can be read in the log entry.
    EXPECT_EQ(m_reports[0].entries[0].message, "Vector store status: write_failed. The vector store refused the write.");
    EXPECT_EQ(m_reports[0].total, 3U);
    EXPECT_EQ(m_reports[0].failed, 3U);
}

// Two separate troubles are set up: a deferred vector delete with 5 pending, 2 acknowledged and 3
// remaining, and 2 rows the catalogue could not read. The faces are still embedded, but the
// summary may not claim a verified work set.
TEST_F(FaceRecognitionIndexBuilderTest, HousekeepingThatIsNotCleanLeavesTheWorkSetUnverified)
{
    testing::TinyFaceModel model;
    m_cleanup.status = coreapi::FaceVectorDeleteRetryStatus::deferred;
    m_cleanup.pendingCount = 5;
    m_cleanup.acknowledgedCount = 2;
    m_cleanup.remainingCount = 3;
    m_cleanup.message = "busy";
    m_workSet.droppedRows = 2;
    auto builder = makeBuilder(model);
    std::optional<FaceRecognitionIndexSummary> summary;
    builder->start([&](const FaceRecognitionIndexSummary& value) { summary = value; });
    ASSERT_TRUE(finish(*builder));
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->workSetVerified);
    // The first output line, because the cleanup retry runs before the build proper.
    EXPECT_EQ(m_output.front(), "[WARN faceVectorCleanup] before index build: pending=5 acknowledged=2 remaining=3 message=busy");
    // The dropped-row notice is added after the store's own message and does not replace it.
    EXPECT_TRUE(summary->storeMessage.ends_with(
        "\n\n2 face records could not be read from the catalog and were not embedded, so the face recognition index "
        "may still be incomplete."));
    ASSERT_FALSE(m_reports.empty()) << "the deferred cleanup is reported";
    EXPECT_EQ(m_reports[0].entries[0].reasonCode, "face_vector_delete_deferred");
}

// The second start() finds a run under way, so it queues one more pass and gives up its callback.
// Both passes signal a change, but one completion is called.
TEST_F(FaceRecognitionIndexBuilderTest, ARequestDuringARunBecomesOneFollowUpWithoutItsCompletion)
{
    testing::TinyFaceModel model;
    auto builder = makeBuilder(model);
    int first = 0, second = 0;
    builder->start([&](const FaceRecognitionIndexSummary&) { ++first; });
    builder->start([&](const FaceRecognitionIndexSummary&) { ++second; });
    EXPECT_TRUE(builder->followUpPassQueued());
    int runs = 0;
    // Connecting after start() still catches the first run, because it cannot end before the event
    // loop turns.
    QObject::connect(builder.get(), &FaceRecognitionIndexBuilder::faceRecognitionIndexDidChange, [&] { ++runs; });
    ASSERT_TRUE(testing::waitUntil([&] { return runs == 2 && !builder->isBuilding(); }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(builder->followUpPassQueued());
    EXPECT_FALSE(m_preferences.boolValue(kFaceIndexPassPending));
}

// The application quits while a run waits on the core: the preferences and hooks it was given
// go with it, so when the core answers the run writes, asks and reports nothing more.
TEST_F(FaceRecognitionIndexBuilderTest, ARunWhoseBuilderHasGoneTouchesNothingMore)
{
    testing::TinyFaceModel model;
    m_canonicalGated = true;
    auto builder = makeBuilder(model);
    builder->start();
    // Reached without processing events, since start() runs straight on to the first wait.
    ASSERT_EQ(m_canonicalGate.waiters.size(), 1u) << "the run waits on the core's housekeeping";
    // Taken after start(), so lines written before the builder goes are not held against it.
    const size_t linesBefore = m_output.size() + m_log.size();
    builder.reset();
    // Opened after the builder is destroyed, so the waiting run resumes with nothing to return to.
    m_canonicalGate.open();
    // There is no event to wait for when nothing should happen, so a fixed number of turns gives
    // any queued work its chance to run.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    // The housekeeping call itself succeeded, yet its flag stays down because the run may no
    // longer write preferences.
    EXPECT_FALSE(m_preferences.boolValue(kCanonicalFaceEmbeddingCleanupDone));
    EXPECT_TRUE(m_workSetVersions.empty()) << "the work set was still read";
    EXPECT_TRUE(m_storeCalls.empty());
    EXPECT_TRUE(m_reports.empty());
    EXPECT_TRUE(m_processing.empty());
    EXPECT_EQ(m_output.size() + m_log.size(), linesBefore);
}

// Cancels before the event loop turns, with a follow-up already queued. The completion is still
// called, with wasCancelled set, and the pending flag survives so a later start can do the work.
TEST_F(FaceRecognitionIndexBuilderTest, ACancelledRunDropsItsFollowUpAndStaysOwed)
{
    testing::TinyFaceModel model;
    auto builder = makeBuilder(model);
    std::optional<FaceRecognitionIndexSummary> summary;
    builder->start([&](const FaceRecognitionIndexSummary& value) { summary = value; });
    builder->start();
    builder->cancel();
    ASSERT_TRUE(finish(*builder));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->wasCancelled);
    EXPECT_FALSE(builder->followUpPassQueued());
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexPassPending));
    // Gives a follow-up that was wrongly kept the chance to begin before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(builder->isBuilding()) << "the queued follow-up was dropped";
}

// A backup turns both requests away, but the waiting follow-up hears about it once, not once per
// request.
TEST_F(FaceRecognitionIndexBuilderTest, DuringABackupFollowUpsHearOnceAndThePassStaysOwed)
{
    testing::TinyFaceModel model;
    auto builder = makeBuilder(model);
    m_backup = true;
    std::vector<std::pair<std::string, bool>> told;
    int completed = 0;
    // The first callback waits for a verified run; the second is told why indexing could not go
    // ahead.
    builder->startVerifiedFollowUp([&](const FaceRecognitionIndexSummary&) { ++completed; },
                                   [&](const std::string& reason, bool nothingOwed) { told.emplace_back(reason, nothingOwed); });
    // A second refusal during the same backup must not add another entry to told.
    builder->start();
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{
                        {"Face indexing could not start during backup or restore.", false}}));
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexPassPending));

    // The follow-up stays registered and is completed by the next verified run.
    m_backup = false;
    // A plain start() is enough: any verified run completes the follow-ups registered earlier and
    // takes them off the list.
    builder->start();
    ASSERT_TRUE(finish(*builder));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(builder->verifiedFollowUpCount(), 0U);
}

// With another writer busy, a request needs an admission before it can begin. The first is granted
// one at once and the second is refused.
TEST_F(FaceRecognitionIndexBuilderTest, WriterAdmissionComesFirstAndARefusalKeepsThePassOwed)
{
    testing::TinyFaceModel model;
    auto builder = makeBuilder(model);
    m_busyWriter = true;
    m_admission = QUuid::createUuid();
    int completed = 0;
    builder->start([&](const FaceRecognitionIndexSummary&) { ++completed; });
    // The writer stays marked busy throughout, so completion shows that an admitted request is not
    // stopped by the same check again.
    ASSERT_TRUE(testing::waitUntil([&] { return completed == 1 && !builder->isBuilding(); }));
    EXPECT_EQ(m_released, 1) << "the admission only lets the request in";

    // An empty admission is the refusal, which the follow-up hears as a reason while the pass
    // stays owed.
    m_admission.reset();
    std::vector<std::pair<std::string, bool>> told;
    builder->startVerifiedFollowUp({}, [&](const std::string& reason, bool owed) { told.emplace_back(reason, owed); });
    ASSERT_TRUE(testing::waitUntil([&] { return !told.empty(); }));
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{
                        {"Face indexing stopped waiting for another catalog writer.", false}}));
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexPassPending));
    // Still the one completion from the admitted run; the refused request started none.
    EXPECT_EQ(completed, 1);
}

// Takes one builder through five answers to a waiting request. After each the test checks how many
// admissions came back: one for every admission granted, none for a refusal.
TEST_F(FaceRecognitionIndexBuilderTest, AnAdmittedRequestStartsAfreshAndGivesTheAdmissionBackOnEveryEnding)
{
    testing::TinyFaceModel model;
    m_gated = true;
    auto builder = makeBuilder(model);
    // Lets the release hook record the builder's state at the moment an admission is returned.
    m_builder = builder.get();
    int runs = 0;
    QObject::connect(builder.get(), &FaceRecognitionIndexBuilder::faceRecognitionIndexDidChange, [&] { ++runs; });

    // Admitted while idle: the request begins the run, then gives the admission back.
    m_busyWriter = true;
    int first = 0;
    builder->start([&](const FaceRecognitionIndexSummary&) { ++first; });
    EXPECT_FALSE(builder->isBuilding()) << "the request waits for the admission";
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexPassPending));
    const QUuid admitted = QUuid::createUuid();
    ASSERT_TRUE(m_gate.answer(admitted));
    // Already true when answer() returns, because the request goes on inside that call.
    ASSERT_EQ(m_releases.size(), 1U);
    EXPECT_EQ(m_releases[0].id, admitted);
    EXPECT_TRUE(m_releases[0].building) << "given back once the run began: the run never holds it";
    ASSERT_TRUE(finish(*builder));
    EXPECT_EQ(first, 1);

    // Admitted after another request began a run meanwhile: folded into its follow-up, its
    // completion dropped, the admission given back. The faces lose their vectors, so the run has
    // work to do and is still under way when the admission comes.
    m_stored.clear();
    int second = 0, third = 0;
    // The writer is still busy, so this request queues at the gate. Clearing the flag next lets
    // the third request begin a run straight away.
    builder->start([&](const FaceRecognitionIndexSummary&) { ++second; });
    m_busyWriter = false;
    builder->start([&](const FaceRecognitionIndexSummary&) { ++third; });
    ASSERT_TRUE(builder->isBuilding());
    ASSERT_TRUE(m_gate.answer(QUuid::createUuid()));
    ASSERT_EQ(m_releases.size(), 2U);
    // The return happens after the request has joined the running build as its follow-up.
    EXPECT_TRUE(m_releases[1].followUpQueued);
    // Starts the count afresh, leaving out the run from the first part; the current run and its
    // follow-up then make 2.
    runs = 0;
    ASSERT_TRUE(testing::waitUntil([&] { return runs == 2 && !builder->isBuilding(); })) << "the run and its follow-up";
    EXPECT_EQ(third, 1);
    EXPECT_EQ(second, 0);

    // Admitted while a backup runs: refused, the waiting follow-up told once, the admission given back.
    m_busyWriter = true;
    std::vector<std::pair<std::string, bool>> told;
    builder->startVerifiedFollowUp({}, [&](const std::string& reason, bool owed) { told.emplace_back(reason, owed); });
    // Raised after the request began to wait, so the refusal shows that the backup check is made
    // again once the admission arrives.
    m_backup = true;
    ASSERT_TRUE(m_gate.answer(QUuid::createUuid()));
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{
                        {"Face indexing could not start during backup or restore.", false}}));
    ASSERT_EQ(m_releases.size(), 3U);
    EXPECT_FALSE(m_releases[2].building);

    // Refused by the writers: nothing to give back, the pass still owed.
    m_backup = false;
    builder->start();
    ASSERT_TRUE(m_gate.answer(std::nullopt));
    EXPECT_FALSE(builder->isBuilding());
    // Still 3, since an empty answer grants no admission that could be returned.
    EXPECT_EQ(m_releases.size(), 3U);
    EXPECT_TRUE(m_preferences.boolValue(kFaceIndexPassPending));

    // The builder gone while a request waits: the admission it is granted later still goes back.
    builder->start();
    // Cleared before the builder is destroyed, because the release hook will run afterwards and
    // would read through the pointer.
    m_builder = nullptr;
    builder.reset();
    const QUuid late = QUuid::createUuid();
    // The waiting coroutine outlives the builder and still holds what it needs to return the
    // admission. Without that, the late id would stay taken with nobody left to release it.
    ASSERT_TRUE(m_gate.answer(late));
    ASSERT_EQ(m_releases.size(), 4U);
    EXPECT_EQ(m_releases[3].id, late);
    // Every request queued during the test has been answered, so no suspended coroutine is left
    // behind.
    EXPECT_TRUE(m_gate.waiters.empty());
}

}  // namespace
}  // namespace ovelmere::faces

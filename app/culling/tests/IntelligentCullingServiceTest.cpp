/*
 * Runs whole culling passes against a test catalogue and checks the pass summary, the stored "pass
 * owed" flags and the callbacks the service makes. Most tests add photos, write thumbnails, build
 * a service from a struct of hooks, start a pass, then turn the event loop until the service is
 * idle. Tests that need their own hooks fill that struct by hand instead of using the fixture's
 * builder. The recurring rule is that an owed pass is written to the preferences when requested
 * and cleared after a verified finish, so a stopped, refused or unverified pass stays owed. The
 * last test feeds progress reports in directly and runs no pass.
 */
#include "app/culling/IntelligentCullingService.h"

#include "app/culling/LocalCullingVision.h"

#include <chrono>
#include <cstring>

#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/culling/tests/CullingTestCatalogue.h"
#include "app/culling/tests/FakeVisionHandler.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/queues/PollUntilIdle.h"
#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/log/Logger.h"

using namespace ovelmere;

namespace {

// Blurs through a Mat that wraps the pixels of `out` rather than owning any, so the result lands
// in the returned image. The image must be 8-bit with four channels and no row padding, because
// the Mat is given no row stride.
platform::RasterImage blurredCopy(const platform::RasterImage& image)
{
    platform::RasterImage out = image;
    cv::Mat mat(image.height, image.width, CV_8UC4, out.bytes.data());
    // A zero kernel size makes OpenCV derive it from the sigma: for 8-bit pixels, 4 * 3 * 2 + 1 =
    // 25 pixels square. Source and destination have the same size and type, so the Mat is not
    // reallocated and stays on the image's buffer.
    cv::GaussianBlur(mat, mat, cv::Size(0, 0), 4.0);
    return out;
}

using ovelmere::testing::TestPhotoFile;

// Adds to the catalogue fixture a fake vision layer, a switchable busy flag and a log of
// saved-scan reports, all three wired into the services that makeService builds.
class IntelligentCullingServiceTest : public ovelmere::testing::CullingCatalogueFixture {
protected:
    void SetUp() override
    {
        CullingCatalogueFixture::SetUp();
        m_vision = std::make_shared<ovelmere::testing::FakeVisionHandler>();
    }

    // The hooks capture the fixture, so the service must not outlive the test. Leaving `similar`
    // empty lets the service do its own grouping, which the stack-counting test depends on; the
    // stub runners below group nothing.
    std::unique_ptr<IntelligentCullingService> makeService(
        std::function<QCoro::Task<SimilarPhotoRunnerResult>(SimilarPhotoRunRequest)> similar = {})
    {
        // The service keeps its pending flags in the fixture's preferences, which is why tests can
        // read and preset them through m_preferences.
        IntelligentCullingService::Services services{.preferences = *m_preferences};
        services.vision = m_vision;
        // Reads the member at call time, so a test can flip m_busy on a service that already
        // exists.
        services.backupOrRestoreBusy = [this] { return m_busy; };
        services.similarRunner = std::move(similar);
        // Gives every job a ticket that carries the job's own ID, so a later report can be matched
        // to the saved scan it belongs to.
        services.completionTicket = [](std::string job) {
            return std::optional(CompletionTicket{.jobID = job});
        };
        // Flattens a report into one string so that a whole sequence can be compared at once, for
        // example "job-2: Culling could not start during backup or restore." The suffix appears
        // when the flag is true.
        services.reportSavedScanCulling = [this](CompletionTicket ticket, std::string text, bool completed) {
            m_reports.push_back(ticket.jobID + ": " + text + (completed ? " (completed)" : ""));
        };
        return std::make_unique<IntelligentCullingService>(std::move(services));
    }

    // Returns true at once if no pass has begun yet. After a request that may start its pass
    // later, wait first for a sign that it was admitted, otherwise this proves nothing.
    static bool waitForIdle(IntelligentCullingService& service)
    {
        return ovelmere::testing::waitUntil([&service] { return !service.isAnalyzing(); });
    }

    std::shared_ptr<ovelmere::testing::FakeVisionHandler> m_vision;
    bool m_busy = false;
    // Reports in the order they arrive. They add up over a test, so clear them before comparing
    // against the lines of a later job.
    std::vector<std::string> m_reports;
};

// Ends the grouping step without verification, which makes the pass fail at the "grouping" stage
// even though every photo was analysed.
QCoro::Task<SimilarPhotoRunnerResult> unverifiedGrouping(SimilarPhotoRunRequest)
{
    co_return SimilarPhotoRunnerResult{.written = 0, .verified = false};
}

// Reports a verified grouping without grouping anything, so a pass can settle its debt whatever
// the photos look like.
QCoro::Task<SimilarPhotoRunnerResult> verifiedGrouping(SimilarPhotoRunRequest)
{
    co_return SimilarPhotoRunnerResult{.written = 0, .verified = true};
}

}  // namespace

TEST_F(IntelligentCullingServiceTest, AWholeCataloguePassAnalysesEveryPhotoAndSettlesTheOwedPass)
{
    const auto ids = addPhotos({{.name = "sharp.jpg", .captured = "2024:05:01 10:00:00"},
                                {.name = "soft.jpg", .captured = "2024:05:01 11:00:00"},
                                {.name = "blank.jpg", .captured = "2024:05:01 12:00:00"},
                                {.name = "tiny.jpg", .captured = "2024:05:01 13:00:00"},
                                {.name = "face.jpg", .captured = "2024:05:01 14:00:00"}});
    const auto sharp = ovelmere::testing::scene(5);
    writeThumbnail(pathOf({.name = "sharp.jpg"}), sharp);
    writeThumbnail(pathOf({.name = "soft.jpg"}), blurredCopy(sharp));
    // A blank image is still readable, so it counts as analysed. Only the 3 × 3 one below is
    // skipped.
    writeThumbnail(pathOf({.name = "blank.jpg"}), platform::RasterImage::make(64, 48, platform::PixelType::uint8));
    writeThumbnail(pathOf({.name = "tiny.jpg"}), ovelmere::testing::scene(6, 0, 0, 3, 3));
    // Every thumbnail shows a face for the fake analysis layer, except the ones too small to analyse.
    m_vision->results.faceRectangles = {{{0.25, 0.25, 0.5, 0.5}, 0.95F}};
    writeThumbnail(pathOf({.name = "face.jpg"}), ovelmere::testing::scene(7));

    auto service = makeService();
    // Checked before the start so that the flag seen afterwards can only come from this pass.
    EXPECT_FALSE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey));
    // The flag is set before start returns, with no event loop turn in between, so a pass that is
    // cut short is still on record as owed.
    service->start(FocusAnalysisScope::wholeCatalogue());
    EXPECT_TRUE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey)) << "owed before the pass runs";
    ASSERT_TRUE(waitForIdle(*service));

    ASSERT_TRUE(service->lastSummary());
    const auto& summary = *service->lastSummary();
    // sharp, soft, blank and face are analysed and tiny is skipped: 4 + 1 + 0 failed = 5
    // candidates. A skipped photo is not a failure and does not stop the pass from being verified.
    EXPECT_EQ(summary.analyzedCount, 4);
    EXPECT_EQ(summary.skippedCount, 1) << "the 3 × 3 thumbnail is unreadable";
    EXPECT_EQ(summary.failedCount, 0);
    EXPECT_EQ(summary.totalCandidateCount, 5);
    EXPECT_FALSE(summary.failureStage);
    EXPECT_FALSE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey)) << "verified: cleared";
    EXPECT_FALSE(m_preferences->boolValue(IntelligentCullingService::kBackstopPendingKey));

    // One face row per detected face, stored with the focus results.
    auto reading = coreapi::faceObservationsForImageIds({ids[0], ids[4]}, kFocusAlgorithmVersion);
    const auto faces = QCoro::waitFor(reading);
    // The fake reports one rectangle per photo, so the two photos asked about give two rows.
    EXPECT_EQ(faces.size(), 2U);
    // The unreadable photo is offered again to a later pass; the analysed ones are not.
    auto counting = coreapi::focusAnalysisCandidateCount(kFocusAlgorithmVersion, "LATER");
    // Five photos less the four analysed leaves tiny.jpg.
    EXPECT_EQ(QCoro::waitFor(counting), 1U);
}

// A pass from the menu counts the stacks its grouping made and the photos it marked, for the
// status lines.
TEST_F(IntelligentCullingServiceTest, AMenuPassCountsTheStacksItMadeAndThePhotosItMarked)
{
    std::vector<int64_t> ids;
    // Frames of one burst share a scene seed and differ by a small shift, so they look alike. The
    // other folder has its own seed, so the two bursts stay separate stacks.
    for (const auto& [folder, seed] : {std::pair{"left", 31u}, std::pair{"right", 32u}}) {
        const auto burst = addSeries(3, 2, folder, "IMG");
        ids.insert(ids.end(), burst.begin(), burst.end());
        // The names must match those addSeries gives its photos, IMG_00000.jpg to IMG_00002.jpg,
        // or the thumbnails would belong to no photo.
        for (int i = 0; i < 3; ++i)
            writeThumbnail(pathOf({.folder = folder, .name = "IMG_0000" + std::to_string(i) + ".jpg"}),
                           ovelmere::testing::scene(seed, i, unsigned(i)));
    }
    addPhotos({{.folder = "alone", .name = "lone.jpg", .captured = "2024:05:01 09:00:00"}});
    writeThumbnail(pathOf({.folder = "alone", .name = "lone.jpg"}), ovelmere::testing::scene(33));

    // No runner is passed, so the service's own grouping runs and there are real stacks to count.
    auto service = makeService();
    service->startWholeCatalogueFromMenu();
    ASSERT_TRUE(waitForIdle(*service));
    ASSERT_TRUE(service->lastSummary());
    // Two bursts of three and the lone photo: 2 * 3 + 1 = 7.
    EXPECT_EQ(service->lastSummary()->analyzedCount, 7);
    EXPECT_EQ(service->lastSummary()->similarStackCount, 2) << "two bursts; the lone photo is no stack";
    // The processing state carries a summary of its own for the status lines, and it has to agree
    // with lastSummary.
    ASSERT_TRUE(service->processingState().lastSummary);
    EXPECT_EQ(service->processingState().lastSummary->similarStackCount, 2);
    EXPECT_EQ(service->processingState().lastSummary->analyzedCount, 7);
}

// A real catalogue: the face-api demo photos whose faces the face model finds, a blank and a
// 3 × 3 thumbnail, analysed by the local analysis layer.
TEST_F(IntelligentCullingServiceTest, ARealCatalogueGetsOneFaceRowPerDetectedFace)
{
    std::vector<TestPhotoFile> files;
    for (int sample = 1; sample <= 3; ++sample)
        files.push_back({.name = "sample" + std::to_string(sample) + ".jpg",
                         .captured = "2024:05:0" + std::to_string(sample) + " 10:00:00"});
    files.push_back({.name = "blank.jpg", .captured = "2024:05:04 10:00:00"});
    files.push_back({.name = "tiny.jpg", .captured = "2024:05:05 10:00:00"});
    // The IDs come back in the order of `files`: 0 to 2 are the samples, 3 is the blank and 4 the
    // tiny one. The indexing below relies on it.
    const auto ids = addPhotos(files);
    for (int sample = 1; sample <= 3; ++sample) {
        cv::Mat bgr = cv::imread(std::string(OVELMERE_TEST_FACE_API_DEMO) + "/sample" + std::to_string(sample) + ".jpg");
        // imread reports a missing or unreadable file with an empty Mat instead of an exception.
        // Going on would divide by zero columns in the resize.
        ASSERT_FALSE(bgr.empty());
        // Scales to 800 pixels wide and keeps the proportions: a 1600 × 1200 photo becomes 800 ×
        // int(800.0 * 1200 / 1600) = 600.
        cv::resize(bgr, bgr, cv::Size(800, int(800.0 * bgr.rows / bgr.cols)), 0, 0, cv::INTER_AREA);
        cv::Mat rgba;
        // OpenCV decodes to BGR while the raster image takes RGBA. Skipping the conversion would
        // swap red and blue and leave three bytes per pixel where the copy below expects four.
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        platform::RasterImage image = platform::RasterImage::make(rgba.cols, rgba.rows, platform::PixelType::uint8);
        // The length comes from the destination, so both buffers must hold width * height * 4
        // bytes. cvtColor allocates its output without row gaps, which makes one flat copy enough.
        std::memcpy(image.bytes.data(), rgba.data, image.bytes.size());
        writeThumbnail(pathOf(files[size_t(sample - 1)]), image);
    }
    writeThumbnail(pathOf(files[3]), platform::RasterImage::make(64, 48, platform::PixelType::uint8));
    writeThumbnail(pathOf(files[4]), ovelmere::testing::scene(6, 0, 0, 3, 3));

    IntelligentCullingService::Services services{.preferences = *m_preferences};
    // Uses the local models in place of the fake, so the face counts below depend on what the
    // model finds in these photos.
    services.vision = makeLocalCullingVision(OVELMERE_TEST_MODELS_DIR);
    IntelligentCullingService service(std::move(services));
    service.start(FocusAnalysisScope::wholeCatalogue());
    ASSERT_TRUE(waitForIdle(service));
    ASSERT_TRUE(service.lastSummary());
    // The three samples and the blank are analysed; the 3 × 3 thumbnail is the skipped one.
    EXPECT_EQ(service.lastSummary()->analyzedCount, 4);
    EXPECT_EQ(service.lastSummary()->skippedCount, 1);
    for (int sample = 1; sample <= 3; ++sample) {
        // Each photo is read by itself, so a missing face in one cannot be hidden by an extra face
        // in another.
        auto reading = coreapi::faceObservationsForImageIds({ids[size_t(sample - 1)]}, kFocusAlgorithmVersion);
        EXPECT_EQ(QCoro::waitFor(reading).size(), 3U) << "sample " << sample;
    }
    // The blank was analysed, not skipped, so an empty result here means that no face was found.
    auto blankFaces = coreapi::faceObservationsForImageIds({ids[3]}, kFocusAlgorithmVersion);
    EXPECT_TRUE(QCoro::waitFor(blankFaces).empty());
    EXPECT_FALSE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey));
}

TEST_F(IntelligentCullingServiceTest, AnUnverifiedGroupingKeepsThePassOwed)
{
    const auto ids = addSeries(3);
    for (int i = 0; i < 3; ++i)
        writeThumbnail(pathOf({.name = "IMG_0000" + std::to_string(i) + ".jpg"}), ovelmere::testing::scene(10 + unsigned(i)));
    auto service = makeService(unverifiedGrouping);
    service->start(FocusAnalysisScope::wholeCatalogue());
    ASSERT_TRUE(waitForIdle(*service));
    ASSERT_TRUE(service->lastSummary());
    // Analysis itself went through; the stage names the step that failed. An unverified grouping
    // is enough to keep the entire pass owed.
    EXPECT_EQ(service->lastSummary()->failureStage, "grouping");
    EXPECT_EQ(service->lastSummary()->failureMessage,
              "Similar-photo grouping could not be verified. Its recovery work remains pending.");
    EXPECT_TRUE(service->lastSummary()->willResumeAtNextLaunch);
    EXPECT_TRUE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey));
    // The second flag is raised along with the first here, while the verified pass in the first
    // test leaves both clear.
    EXPECT_TRUE(m_preferences->boolValue(IntelligentCullingService::kBackstopPendingKey));
}

TEST_F(IntelligentCullingServiceTest, RequestsThatCannotRunNowAreRememberedNotQueued)
{
    addSeries(2);
    auto service = makeService(verifiedGrouping);
    // Lets one saved scan run through first, so the refusal that follows is down to the busy flag
    // and not to an earlier pass. Its reports are cleared because the comparison below covers
    // job-2 alone.
    service->startForSavedScan("job-1", [] {});
    ASSERT_TRUE(waitForIdle(*service));
    m_reports.clear();

    // A backup runs: a whole-catalogue request is owed and its saved-scan ticket is told why.
    m_busy = true;
    // The refusal is immediate: no pass starts, the debt is stored and the ticket is answered
    // before the call returns, so no wait is needed.
    service->startForSavedScan("job-2", [] {});
    EXPECT_FALSE(service->isAnalyzing());
    EXPECT_TRUE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey));
    EXPECT_EQ(m_reports, (std::vector<std::string>{"job-2: Culling could not start during backup or restore."}));
    m_busy = false;

    // While a pass runs, selections are dropped and whole-catalogue requests collapse into one follow-up.
    service->start(FocusAnalysisScope::wholeCatalogue());
    ASSERT_TRUE(service->isAnalyzing());
    EXPECT_FALSE(service->startOnSelection({}));
    // A dropped selection leaves no trace: it must not be turned into a follow-up pass over the
    // whole catalogue.
    service->startOnSelection({1});
    EXPECT_FALSE(service->followUpWholeCataloguePending());
    service->start(FocusAnalysisScope::wholeCatalogue());
    // The follow-up is a yes-or-no state and not a counter, so a second request during the same
    // pass adds nothing.
    service->start(FocusAnalysisScope::wholeCatalogue());
    EXPECT_TRUE(service->followUpWholeCataloguePending());
    ASSERT_TRUE(waitForIdle(*service));
    // The follow-up pass starts on its own once the first has finished.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return service->isAnalyzing() || !service->followUpWholeCataloguePending(); }));
    // Lets the follow-up end before the service is destroyed. The wait above accepts either a
    // running follow-up or one that has already been taken up, because it may start and finish
    // between two polls.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !service->isAnalyzing(); }));
}

TEST_F(IntelligentCullingServiceTest, StopAsksFirstAndCancelsThePass)
{
    // With this many photos and no event loop turn between start and stop, the pass is still under
    // way when the stop arrives.
    addSeries(40);
    auto service = makeService(verifiedGrouping);
    {
        ovelmere::testing::AlertAnswerer answers({"Keep Culling"});
        // The question is asked even though no pass is running, and the answer is merely returned:
        // confirmStop does not stop anything itself.
        EXPECT_FALSE(service->confirmStop());
        ASSERT_EQ(answers.seen().size(), 1U);
        EXPECT_EQ(answers.seen()[0].title, "Stop Intelligent Culling?");
        EXPECT_EQ(answers.seen()[0].buttons, (QStringList{"Keep Culling", "Stop Culling"}));
        // The default button keeps the pass, so dismissing the alert with the Return key does not
        // throw work away.
        EXPECT_EQ(answers.seen()[0].defaultButton, "Keep Culling");
    }
    {
        ovelmere::testing::AlertAnswerer answers({"Stop Culling"});
        EXPECT_TRUE(service->confirmStop());
    }
    service->start(FocusAnalysisScope::wholeCatalogue());
    const uint64_t stopsBefore = service->acceptedStopCount();
    // Stops without asking; the question belongs to confirmStop. The call returns while the pass
    // is still winding down, so the cancelling state can be seen until the service is idle.
    service->stop();
    EXPECT_EQ(service->acceptedStopCount(), stopsBefore + 1);
    EXPECT_TRUE(service->isCancelling());
    EXPECT_EQ(service->phase(), CullingPhase::cancelling);
    EXPECT_EQ(service->cullingSample("RUN").stage, "Stopping Intelligent Culling");
    ASSERT_TRUE(waitForIdle(*service));
    ASSERT_TRUE(service->lastSummary());
    // A stopped pass still leaves a summary, marked as cancelled.
    EXPECT_TRUE(service->lastSummary()->wasCancelled);
    EXPECT_EQ(service->phase(), CullingPhase::idle);
    EXPECT_TRUE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey)) << "a stopped pass stays owed";
}

TEST_F(IntelligentCullingServiceTest, ASecondStopAsksNothingAndTheQuitStopCountsNoStop)
{
    addSeries(40);
    auto service = makeService(verifiedGrouping);
    service->start(FocusAnalysisScope::wholeCatalogue());
    {
        ovelmere::testing::AlertAnswerer answers({"Stop Culling"});
        // Asks and stops in one call, unlike confirmStop followed by stop.
        service->requestStopFromStatus();
        EXPECT_EQ(answers.seen().size(), 1U);
        ASSERT_TRUE(service->isCancelling());
        // Already stopping: the strip's stop only ends the grouping, without asking again.
        service->requestStopFromStatus();
        // The count is still 1, so the second request put up no alert.
        EXPECT_EQ(answers.seen().size(), 1U);
    }
    ASSERT_TRUE(waitForIdle(*service));

    // The same service must be able to run again after a cancelled pass, so the cancelling state
    // may not linger.
    service->start(FocusAnalysisScope::wholeCatalogue());
    ASSERT_TRUE(service->isAnalyzing());
    const uint64_t stops = service->acceptedStopCount();
    // Blocks on the task while the event loop turns. The quit stop ends the pass but is not
    // counted as an accepted stop, so the counter stays where it was.
    QCoro::waitFor(service->stopForTermination());
    EXPECT_FALSE(service->isAnalyzing()) << "the quit stop returns once the pass has ended";
    EXPECT_EQ(service->acceptedStopCount(), stops);
    // The intent outlives the finished stop and stays until it is withdrawn.
    EXPECT_TRUE(service->terminationIntentActive());

    service->withdrawTerminationIntent();
    EXPECT_FALSE(service->terminationIntentActive());
    QCoro::waitFor(service->stopForTermination());
    // From here the quit is final: withdrawing still clears the intent, but isTerminating stays
    // true.
    service->beginTermination();
    service->withdrawTerminationIntent();
    EXPECT_FALSE(service->terminationIntentActive());
    EXPECT_TRUE(service->isTerminating()) << "a quit once accepted is not withdrawn";
}

TEST_F(IntelligentCullingServiceTest, APostSaveDebtClearsTheOwedPassOnlyAfterItsTargetedPass)
{
    const auto ids = addSeries(2);
    // The targeted pass looks at ids[0] alone, so only that photo gets a thumbnail.
    writeThumbnail(pathOf({.name = "IMG_00000.jpg"}), ovelmere::testing::scene(3));
    auto service = makeService(verifiedGrouping);
    // The token ties the saved photo's analysis to the debt recorded for it. It may clear the flag
    // because nothing was owed before this save, so the targeted pass covers all there is to do.
    const auto token = service->markPassPending({QUuid::createUuid()});
    EXPECT_EQ(token.generation, 1U);
    EXPECT_TRUE(token.mayClearAfterBoundedAnalysis);
    EXPECT_TRUE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey));
    service->analyzeSavedPhoto({ids[0]}, token);
    // The order of the waits matters. The service also looks idle while the request waits for
    // admission, so the waiter has to be gone before idle means that the pass has run. The debt is
    // settled after that.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return service->postSaveAdmissionWaiterCount() == 0; }));
    ASSERT_TRUE(waitForIdle(*service));
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return service->pendingPostSaveAnalysisDebtGenerations().empty(); }));
    EXPECT_FALSE(m_preferences->boolValue(IntelligentCullingService::kPassPendingKey));
    // With no debt left the generation is back at 0.
    EXPECT_EQ(service->postSaveAnalysisDebtGeneration(), 0U);

    // A save while a pass is already owed may not clear it.
    m_preferences->setBool(IntelligentCullingService::kPassPendingKey, true);
    const auto second = service->markPassPending({});
    EXPECT_FALSE(second.mayClearAfterBoundedAnalysis);
}

// A saved scan's culling completion waits for a face index run verified complete, not for the
// request of one; its ticket is told nothing then. A face index run that ends incomplete tells
// the ticket its reason instead.
TEST_F(IntelligentCullingServiceTest, ASavedScanCompletionRunsOnlyAfterAVerifiedFaceIndex)
{
    addSeries(2);
    for (int i = 0; i < 2; ++i)
        writeThumbnail(pathOf({.name = "IMG_0000" + std::to_string(i) + ".jpg"}), ovelmere::testing::scene(20 + unsigned(i)));
    // Holds the two ways a face index run can end, so the test decides when and how each request
    // finishes.
    struct IndexRun {
        std::function<void()> completed;
        std::function<void(const std::string&, bool)> incomplete;
    };
    std::vector<IndexRun> indexRuns;
    std::vector<std::string> reports;
    // Captured by reference, so the outcome of the grouping can be switched after the service is
    // built.
    bool groupingVerified = true;
    IntelligentCullingService::Services services{.preferences = *m_preferences};
    services.vision = m_vision;
    services.similarRunner = [&](SimilarPhotoRunRequest request) {
        return groupingVerified ? verifiedGrouping(std::move(request)) : unverifiedGrouping(std::move(request));
    };
    // Records the request and runs nothing. Until the test calls one of the callbacks, the saved
    // scan stays waiting for its face index.
    services.requestVerifiedFaceIndex = [&](std::function<void()> completed,
                                            std::function<void(const std::string&, bool)> incomplete) {
        indexRuns.push_back({std::move(completed), std::move(incomplete)});
    };
    services.completionTicket = [](std::string job) { return std::optional(CompletionTicket{.jobID = job}); };
    services.reportSavedScanCulling = [&](CompletionTicket ticket, std::string text, bool resumeNegatives) {
        reports.push_back(ticket.jobID + ": " + text + (resumeNegatives ? " (negatives go on)" : ""));
    };
    // Declared after the locals its hooks refer to, so it is destroyed before them.
    IntelligentCullingService service(std::move(services));
    int completions = 0;
    service.startForSavedScan("job-1", [&] { ++completions; });
    ASSERT_TRUE(waitForIdle(service));
    ASSERT_TRUE(service.lastSummary());
    EXPECT_FALSE(service.lastSummary()->failureStage);
    ASSERT_EQ(indexRuns.size(), 1U) << "the face index is asked for after the verified pass";
    // The pass is idle and verified, yet the completion has not run: asking for the index is not
    // enough.
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(reports.empty()) << "the saved scan is not told culling is unverified after a verified pass";
    indexRuns.front().completed();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(reports.empty()) << "the completion resumes the saved scan; its ticket hears nothing";

    // The next saved scan's face index run ends incomplete: its ticket hears the run's reason.
    service.startForSavedScan("job-2", [&] { ++completions; });
    // Waiting for the second request makes sure that back() is the run of job-2 and not still that
    // of job-1.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return indexRuns.size() == 2; }));
    ASSERT_TRUE(waitForIdle(service));
    // Calling an empty std::function throws, so its presence is checked first.
    ASSERT_TRUE(indexRuns.back().incomplete);
    indexRuns.back().incomplete("Face indexing was paused.", false);
    EXPECT_EQ(reports, std::vector<std::string>{"job-2: Face indexing was paused."});
    EXPECT_EQ(completions, 1);

    // An incomplete run that owes nothing hands its completed flag on with its reason.
    service.startForSavedScan("job-3", [&] { ++completions; });
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return indexRuns.size() == 3; }));
    ASSERT_TRUE(waitForIdle(service));
    ASSERT_TRUE(indexRuns.back().incomplete);
    indexRuns.back().incomplete("Face indexing had nothing to do.", true);
    EXPECT_EQ(reports.back(), "job-3: Face indexing had nothing to do. (negatives go on)");

    // A pass whose grouping was not verified takes no completion: once the face index ends, the
    // ticket records culling as unverified and a waiting film-negative pass goes on.
    groupingVerified = false;
    reports.clear();
    service.startForSavedScan("job-4", [&] { ++completions; });
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return indexRuns.size() == 4; }));
    ASSERT_TRUE(waitForIdle(service));
    // The index run itself succeeds here, which does not make up for the unverified grouping.
    indexRuns.back().completed();
    EXPECT_EQ(reports, std::vector<std::string>{
                           "job-4: Culling or similar-photo grouping did not finish verification. (negatives go on)"});
    // Still 1 after four saved scans: job-1 was the only one with both a verified pass and a
    // completed index.
    EXPECT_EQ(completions, 1);
}

// While an editor save holds the catalogue a pass waits for the writer admission and gives it
// back once started. A stop during the wait, of the pass's request or of a saved photo's waiter,
// ends the coordinator's wait at once: nothing is taken, nothing starts, no refusal line.
TEST_F(IntelligentCullingServiceTest, APassWaitsForTheWriterAdmissionWhileAnEditorSaveHoldsTheCatalogue)
{
    const auto ids = addSeries(2);
    std::vector<std::string> lines;
    // Collects the coordinator's admission lines. None may appear, because a stopped wait is not a
    // refusal.
    platform::ScopedLogCapture capture([&lines](const platform::LogMessage& message) {
        if (message.text.starts_with("[writer admission]"))
            lines.push_back(message.text);
    });
    EditorSaveDestinationCoordinator saves;
    // Reports no other busy writers, so the catalogue flag set below is the one thing that holds
    // up an admission.
    saves.setWritersBusyCheck([] { return std::optional(false); });
    int answers = 0;
    std::vector<QUuid> granted, released;
    IntelligentCullingService::Services services{.preferences = *m_preferences};
    services.vision = m_vision;
    services.similarRunner = verifiedGrouping;
    services.catalogueMutationInProgress = [&] { return saves.hasCatalogueMutationInProgress(); };
    services.acquireWriterAdmission = [&](std::function<bool()> cancelled) -> QCoro::Task<std::optional<QUuid>> {
        // Hands the service's cancel check on to the coordinator. Without it a stop would go
        // unnoticed until the catalogue was free or the limit ran out.
        auto waiting = saves.acquireDeferredWriterAdmission(
            std::nullopt, EditorSaveDestinationCoordinator::kDeferredAdmissionLimit, std::move(cancelled));
        const auto admission = co_await std::move(waiting);
        // Counted before the result is looked at, so a wait that ended without an admission is
        // seen as well.
        ++answers;
        if (!admission)
            co_return std::nullopt;
        granted.push_back(admission->id);
        co_return admission->id;
    };
    services.releaseWriterAdmission = [&](QUuid id) {
        released.push_back(id);
        // Recording the ID is not enough: the coordinator would go on holding the admission and
        // the last checks would fail.
        saves.releaseDeferredWriterAdmission({id});
    };
    IntelligentCullingService service(std::move(services));
    bool started = false;
    // Latches any start seen through the signal. A short pass could begin and end between two
    // polls, and a look at isAnalyzing afterwards would miss it.
    QObject::connect(&service, &IntelligentCullingService::changed, [&] { started = started || service.isAnalyzing(); });

    const struct {
        const char* name;
        bool savedPhoto;  // else a whole-catalogue request
        bool stopDuringTheWait;
    } cases[] = {{"admitted", false, false},
                 {"a whole-catalogue request stopped while waiting", false, true},
                 {"a saved photo's waiter stopped while waiting", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the request, or the admission would be granted without a wait.
        saves.setCatalogueBusy(true);
        started = false;
        answers = 0;
        granted.clear();
        released.clear();
        if (c.savedPhoto)
            service.analyzeSavedPhoto({ids[0]}, service.markPassPending({}));
        else
            service.start(FocusAnalysisScope::wholeCatalogue());
        // The request has returned, but the pass is held back until the admission arrives.
        EXPECT_FALSE(service.isAnalyzing());
        if (c.stopDuringTheWait) {
            service.stop();
            // The editor save still holds the catalogue: only the stop can end the wait in time.
            ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return answers == 1; }, std::chrono::seconds(20)));
            EXPECT_TRUE(granted.empty());
            EXPECT_FALSE(saves.hasDeferredWriterAdmission());
            // Freed only after the checks, so the end of the wait cannot be put down to the
            // catalogue becoming free.
            saves.setCatalogueBusy(false);
        } else {
            // Fires from the event loop that the wait below keeps turning, so the admission is
            // granted while the test is waiting.
            QTimer::singleShot(100, [&] { saves.setCatalogueBusy(false); });
            ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return released.size() == 1; }));
            // Exactly the granted ID is given back, once.
            EXPECT_EQ(released, granted);
        }
        ASSERT_TRUE(waitForIdle(service));
        // True for the admitted case and false for both stopped ones.
        EXPECT_EQ(started, !c.stopDuringTheWait);
        EXPECT_EQ(service.postSaveAdmissionWaiterCount(), 0U);
    }
    EXPECT_FALSE(saves.hasDeferredWriterAdmission());
    EXPECT_TRUE(lines.empty());
}

// A post-save waiter cancelled by the quit stop may still wait for its writer admission; the quit
// goes on only once it has given that admission back. Stops that find nothing more to cancel
// announce only what they change.
TEST_F(IntelligentCullingServiceTest, TheQuitStopWaitsForACancelledPostSaveWaiterToGiveItsAdmissionBack)
{
    const auto ids = addSeries(2);
    bool saving = true;
    std::vector<QUuid> granted, released;
    IntelligentCullingService::Services services{.preferences = *m_preferences};
    services.vision = m_vision;
    services.similarRunner = verifiedGrouping;
    // Ignores the cancel check it is given, so a cancelled waiter stays inside its wait. That is
    // the situation under test: an admission granted after the cancel must still be returned. The
    // poll looks every 20 ms and gives up after 60 seconds.
    services.acquireWriterAdmission = [&](std::function<bool()>) -> QCoro::Task<std::optional<QUuid>> {
        auto waiting = pollUntilIdle([&] { return saving; }, std::chrono::seconds(60), std::chrono::milliseconds(20));
        if (!co_await std::move(waiting))
            co_return std::nullopt;
        granted.push_back(QUuid::createUuid());
        co_return granted.back();
    };
    services.releaseWriterAdmission = [&](QUuid id) { released.push_back(id); };
    IntelligentCullingService service(std::move(services));
    bool started = false;
    int changes = 0;
    QObject::connect(&service, &IntelligentCullingService::changed, [&] {
        ++changes;
        started = started || service.isAnalyzing();
    });

    service.analyzeSavedPhoto({ids[0]}, service.markPassPending({}));
    // The waiter is registered before analyzeSavedPhoto returns, so the quit stop below is sure to
    // find it.
    ASSERT_EQ(service.postSaveAdmissionWaiterCount(), 1U);
    // A QCoro task starts running when it is called, so the waiters are cancelled here and the
    // task then suspends. It is kept in a variable to show that it has not finished.
    auto quitting = service.stopForTermination();
    EXPECT_EQ(service.postSaveAdmissionWaiterCount(), 0U) << "cancelled at once";
    EXPECT_FALSE(quitting.isReady()) << "the cancelled waiter still waits for its admission";
    // Lets the poll end. Until then the quit could not go on, and waiting for it sooner would last
    // up to the poll's limit.
    saving = false;
    QCoro::waitFor(std::move(quitting));
    EXPECT_EQ(granted.size(), 1U);
    // Read straight after the quit stop returned, with no further wait, which proves that the
    // release came first.
    EXPECT_EQ(released, granted) << "given back before the quit went on";
    EXPECT_FALSE(started) << "a cancelled waiter starts no pass";

    changes = 0;
    QCoro::waitFor(service.stopForTermination());
    EXPECT_EQ(changes, 0) << "a quit stop that changes nothing announces nothing";
    // An explicit stop is counted even with nothing to cancel, and that one change is announced
    // once.
    service.stop();
    EXPECT_EQ(changes, 1) << "only the counted stop: no waiters and no tickets were held";
}

TEST(IntelligentCullingStatus, SamplesAndProgressFollowTheGroupingReports)
{
    ovelmere::testing::ensureCullingApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences(folders.root() / "preferences.json");
    // Only the preferences are supplied; the progress reports are applied by hand, so no other
    // hook is needed.
    IntelligentCullingService service({.preferences = preferences});
    const auto millisNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Brackets the sample between two clock readings. A stamp cut to whole seconds would fail the
    // lower bound: 10,450 ms would become 10,000.
    const int64_t before = millisNow();
    const coreapi::CullingSample first = service.cullingSample("R");
    const int64_t after = millisNow();
    EXPECT_EQ(first.stage, "Analyzing photos");
    // Stamped to the millisecond, not to the second before.
    EXPECT_GE(first.sampledAtMillis, before);
    EXPECT_LE(first.sampledAtMillis, after);
    // With no report yet there is no fraction at all, which differs from a fraction of zero.
    EXPECT_FALSE(service.progressFraction());

    service.applySimilarRunnerProgress({.stage = SimilarGroupingStage::buildingFeatureprints,
                                        .candidateCount = 160,
                                        .featurePrintCount = 40});
    // 40 of 160 prints gives 0.25.
    EXPECT_EQ(service.progressFraction(), 0.25);
    // The first report after print building keeps the print figures up.
    service.applySimilarRunnerProgress({.stage = SimilarGroupingStage::comparing, .comparisonCount = 5,
                                        .comparisonTotal = 10});
    EXPECT_EQ(service.similarGroupingStage(), SimilarGroupingStage::buildingFeatureprints);
    service.applySimilarRunnerProgress({.stage = SimilarGroupingStage::writing, .comparisonCount = 310,
                                        .comparisonTotal = 300});
    // 310 of 300 would be about 1.03, so the fraction is capped at 1.0 when more comparisons are
    // reported than were expected.
    EXPECT_EQ(service.progressFraction(), 1.0);
    service.applySimilarRunnerProgress({.stage = SimilarGroupingStage::complete});
    // Once grouping is complete the fraction is absent again instead of resting at 1.0.
    EXPECT_FALSE(service.progressFraction());
}

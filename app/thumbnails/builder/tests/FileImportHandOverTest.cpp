/*
 * Drives the builder through its hand-overs from saved File Import jobs and from a saved scan's
 * returning photos, over an in-memory catalogue and stubbed services. A test makes a Fixture,
 * saves jobs in it, hands them to the builder and waits on the event loop for the answer, then
 * reads the fixture's counters and the job's saved control to see what was done. The service
 * lambdas read the fixture's fields when called, so a test steers the builder by changing a field.
 * Gates such as writerBusy hold a preparation back while more requests are queued behind it.
 */
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <set>

#include <qcoro/qcorotimer.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/thumbnails/returning/ReturningPhotoRoad.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::settle;
using Builder = PhotosThumbnailBuilder;
using Kind = FileImportProcessingResult::Kind;

namespace {

// The in-memory catalogue; `whileReadingAdded` runs as each page of an import's added photos is
// asked for.
struct Catalogue : ovelmere::testing::FakeThumbnailCatalogue {
    // The cursor of each page asked for, in order. A listing starts at cursor 0, so the number of
    // zeros is the number of times the list was read from its start.
    std::vector<int64_t> addedCursors{};
    std::function<void()> whileReadingAdded{};
    std::optional<coreapi::FileImportAddedPhotosResult> addedAnswer{};  // every page's answer when set

    QCoro::Task<coreapi::FileImportAddedPhotosResult> fileImportAddedPhotosPage(std::string binding, int64_t runId,
                                                                                 int64_t afterId, uint32_t limit) override
    {
        // Recorded before the hook runs, so the hook finds the current page already counted: the
        // size is 1 during the first page.
        addedCursors.push_back(afterId);
        if (whileReadingAdded)
            whileReadingAdded();
        // A set answer ignores the run and the cursor, so it has to be reset before a job's own
        // photos can be listed again.
        if (addedAnswer)
            co_return *addedAnswer;
        co_return co_await FakeThumbnailCatalogue::fileImportAddedPhotosPage(std::move(binding), runId, afterId, limit);
    }
};

// A builder over an in-memory catalogue holding saved File Import jobs, one per attempt.
struct Fixture {
    // Declared first because the preferences path is taken from its root, and members are
    // initialised in declaration order.
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    Catalogue catalogue;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    ThumbnailTimingLog timing{&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string&) {}};
    CatalogueBindingRegistry registry;
    ScanCatalogueBindingValue binding{.incarnation = "I1", .fileIdentity = "F1"};
    // Three answers are possible: room, no room, and nothing when the disk cannot be measured.
    std::optional<bool> room = true;
    std::function<void()> beforeRoomAnswer{};  // once, as a run checks the room for its photos
    bool writerBusy = false;
    bool admissionHeld = false;  // another holder of the deferred writer admission
    // Counts the calls, refused ones included, so a refusal raises it as much as an acceptance
    // does.
    int cullingAccepts = 0;
    // What acceptCulling returns. With 0 the tests expect the request to be verified, with 2 they
    // expect it to fail for now.
    int acceptAnswer = 0;
    // Shared by the saved scan's release and the File Import's release. A test that used both
    // could not tell them apart by this number.
    int releases = 0;
    std::optional<std::string> refusal{};            // the saved scan's admission answer
    std::optional<std::string> returnsFailure{};     // the returning-photo road's answer
    std::vector<std::string> roads;
    // Copied from the binding above, so it must stay declared after it. Resetting it leaves the
    // saved scan without a catalogue binding.
    std::optional<ScanCatalogueBindingValue> baseline = binding;  // the saved scan's
    // The last member, so it is destroyed first, while the catalogue, recorder, preferences and
    // registry it was given still exist.
    std::unique_ptr<Builder> builder;

    Fixture()
    {
        // The application object has to exist before the first waitFor, which turns a Qt event
        // loop, and before the room check looks up the main thread.
        ovelmere::testing::ensureCoreApplication();
        // Initialises the core catalogue on a file inside the temporary folder. The operation log
        // runs are read back through coreapi, apart from the in-memory photo catalogue.
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        // The registry gets the same binding that saveJob writes into its attempts, so a saved
        // attempt matches the current catalogue unless a test alters it.
        registry.setBaseline(binding);
        builder = std::make_unique<Builder>(Builder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .stampCovers = [](int64_t) { return true; },
            .hasRoom = [this](uint64_t) {
                // The action is the user's: it runs on the main thread while the answer waits.
                if (std::function<void()> action = std::exchange(beforeRoomAnswer, {})) {
                    // A blocking queued call to the thread it is made from would deadlock, so on
                    // the main thread the action is called directly. From a worker it is posted
                    // and waited for. Either way it has finished before the room is returned, so
                    // an action may still change the answer.
                    if (QThread::currentThread() == QCoreApplication::instance()->thread())
                        action();
                    else
                        QMetaObject::invokeMethod(QCoreApplication::instance(), action, Qt::BlockingQueuedConnection);
                }
                return room;
            },
            .writerBusy = [this] { return writerBusy; },
            .writerAdmissionHeld = [this] { return admissionHeld; },
            .timing = &timing,
            .writerPoll = std::chrono::milliseconds(1),
            .admitSavedScan = [this](ScanCatalogueBindingValue) { return admitScan(); },
            .releaseSavedScan = [this](QUuid) { ++releases; },
            .bringBackReturningPhotos = [this](std::string jobID, ScanCatalogueBindingValue, std::function<bool()>) {
                // Noted before the road answers, so a road that fails is listed as well.
                roads.push_back(jobID);
                return road();
            },
            .savedScanBaseline = [this] { return baseline; },
            .fileImport = {
                .bindings = &registry,
                .admit = [this](ScanCatalogueBindingValue) { return admit(); },
                .release = [this](QUuid) { ++releases; },
                .currentControl = [this](FileImportAttempt attempt) { return control(attempt); },
                .updateControl = [this](FileImportAttempt attempt, std::function<void(FileImportJobControl&)> change) {
                    return update(attempt, std::move(change));
                },
                .acceptCulling = [this](const FileImportAttempt&) {
                    // Counted before the answer is returned, whatever that answer is.
                    ++cullingAccepts;
                    return acceptAnswer;
                },
            },
        });
    }

    QCoro::Task<std::pair<std::optional<QUuid>, std::string>> admit() { co_return {QUuid::createUuid(), std::string()}; }
    QCoro::Task<std::pair<std::optional<QUuid>, std::string>> admitScan()
    {
        // A refusal gives no id, and its text goes back as the reason. A test can then check that
        // an admission that was not granted is not released either.
        if (refusal)
            co_return {std::nullopt, *refusal};
        co_return {QUuid::createUuid(), std::string()};
    }
    QCoro::Task<std::optional<std::string>> road() { co_return returnsFailure; }

    // Finds a saved job by its run and returns null when there is none. The pointer leads into the
    // catalogue's own list, so writing through it changes the saved job; do not keep it across a
    // saveJob, which appends to that list.
    coreapi::CarryOnJob* job(int64_t runId)
    {
        for (auto& job : catalogue.jobs)
            if (job.runId == runId)
                return &job;
        return nullptr;
    }
    QCoro::Task<std::optional<FileImportJobControl>> control(FileImportAttempt attempt)
    {
        // Decoded afresh from the saved text at each call, so the builder sees whatever a test or
        // an earlier update last wrote there.
        if (coreapi::CarryOnJob* found = job(attempt.runId))
            co_return decodeJobControl(found->controlJson);
        co_return std::nullopt;
    }
    // Decodes the saved control, lets the caller change it, and writes it back before returning
    // it. savedControl therefore shows what the builder stored, not just what it was told. Without
    // a saved job the change is not run.
    QCoro::Task<std::optional<FileImportJobControl>> update(FileImportAttempt attempt,
                                                            std::function<void(FileImportJobControl&)> change)
    {
        coreapi::CarryOnJob* found = job(attempt.runId);
        if (!found)
            co_return std::nullopt;
        std::optional<FileImportJobControl> control = decodeJobControl(found->controlJson);
        change(*control);
        found->controlJson = encodedJobRecordJSON(*control).value();
        co_return control;
    }

    // A saved job in `stage` whose run added `photos` photos under one folder pick.
    FileImportAttempt saveJob(int64_t runId, FileImportStage stage, int photos)
    {
        const FileImportPick pick{.itemID = QUuid::createUuid(), .path = "/p" + std::to_string(runId),
                                  .kind = FileImportPick::Kind::directory};
        // The choice and its control share one job id, and the returned attempt takes its ids from
        // the same two records. That agreement is what makes the attempt current; replacing one id
        // in the attempt makes it stale without touching the saved job.
        FileImportJobChoice choice{.jobID = QUuid::createUuid(), .binding = binding, .picks = {pick}};
        FileImportJobControl control = FileImportJobControl::fresh(choice.jobID);
        control.stage = stage;
        catalogue.jobs.push_back({.runId = runId, .kind = "file_import", .choiceJson = encodedJobRecordJSON(choice).value(),
                                  .controlJson = encodedJobRecordJSON(control).value(),
                                  .succeededCount = static_cast<uint64_t>(photos)});
        for (int index = 0; index < photos; ++index) {
            // Run 3 with two photos gets ids 300 and 301 under /p3. A run of more than 100 photos
            // reaches into the ids of the next run, so a large job belongs in a fixture of its
            // own.
            const int64_t id = runId * 100 + index;
            const std::string path = pick.path + "/" + std::to_string(index) + ".jpg";
            // The photo goes into two places: the list of what the run added, and the library's
            // records. Tests make the two disagree to imitate photos that are listed but cannot be
            // read.
            catalogue.added[runId].push_back({.imageId = id, .filePath = path});
            catalogue.add(id, path);
        }
        return {.runId = runId, .jobID = choice.jobID, .attemptID = control.attemptID, .binding = binding,
                .cullingRequestID = control.cullingRequestID};
    }
    // The call to value() throws when the saved text does not decode, so a job with a damaged
    // control has to be compared by its raw text instead.
    FileImportJobControl savedControl(int64_t runId) { return decodeJobControl(job(runId)->controlJson).value(); }
};

}  // namespace

TEST(FileImportHandOver, AHandOverForAnotherCatalogueOrFromACancelledCallerIsPutOffAtOnce)
{
    Fixture fixture;
    FileImportAttempt attempt = fixture.saveJob(1, FileImportStage::thumbnail, 1);
    FileImportAttempt other = attempt;
    // The attempt's other fields still match the saved job, so the file identity alone has to be
    // enough to put it off.
    other.binding.fileIdentity = "F2";  // the same incarnation, another file
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, other, false)).kind, Kind::deferred);
    auto cancelled = std::make_shared<AdmissionCancellationToken>();
    cancelled->cancel();
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, attempt, false, cancelled)).kind,
              Kind::deferred);
    // Comes last because it affects the whole registry: the attempt itself is valid and its caller
    // not cancelled, so the invalidation is the one reason left.
    fixture.registry.setInvalidating(true);
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, attempt, false)).kind, Kind::deferred);
    // Checked after all three hand-overs, so a request left behind by any of them would show here.
    EXPECT_EQ(fixture.builder->queuedFileImportCount(), 0u);
    EXPECT_FALSE(fixture.builder->isBuilding()) << "nothing was queued, nothing started";
}

TEST(FileImportHandOver, ACallerCancelledWhileQueuedIsPutOffAndADiskFullStopAnswersTheRest)
{
    Fixture fixture;
    fixture.writerBusy = true;  // the first request's preparation waits for the writer
    const FileImportAttempt first = fixture.saveJob(1, FileImportStage::thumbnail, 2);
    const FileImportAttempt second = fixture.saveJob(2, FileImportStage::thumbnail, 2);
    const FileImportAttempt third = fixture.saveJob(3, FileImportStage::thumbnail, 2);
    // A QCoro task runs at once up to its first suspension, so the three requests are handed over
    // in this order although none has been awaited yet.
    auto firstAnswer = fixture.builder->startImportedRecords({}, std::nullopt, first, false);
    auto cancel = std::make_shared<AdmissionCancellationToken>();
    auto secondAnswer = fixture.builder->startImportedRecords({}, std::nullopt, second, false, cancel);
    auto thirdAnswer = fixture.builder->startImportedRecords({}, std::nullopt, third, false);
    ASSERT_TRUE(settle([&] { return fixture.builder->preparationWaitingForWriter(); }));
    EXPECT_TRUE(fixture.builder->hasActiveFileImport());
    // The active request is not counted as queued: three were handed over, one is active and two
    // wait.
    EXPECT_EQ(fixture.builder->queuedFileImportCount(), 2u);
    const std::string identity = fixture.builder->statusJobIdentity().value_or("");
    EXPECT_TRUE(identity.starts_with("thumbnails:"));
    EXPECT_EQ(identity.size(), std::string("thumbnails:").size() + 36);
    // Upper-casing the whole text and putting the prefix back must change nothing, so the part
    // after the colon may hold no lower-case letter.
    EXPECT_EQ(identity, QString::fromStdString(identity).toUpper().replace("THUMBNAILS:", "thumbnails:").toStdString());

    // A build asked for behind the import stays owed until it is made.
    fixture.preferences.setBool("thumbnailBuildInProgress", false);
    fixture.builder->start({fixture.catalogue.records.front()}, false, false);
    EXPECT_TRUE(fixture.preferences.boolValue("thumbnailBuildInProgress"));

    cancel->cancel();
    // The writer is still busy here, so the first request has not moved. The cancelled one is
    // answered from the queue without waiting for its turn.
    EXPECT_EQ(QCoro::waitFor(std::move(secondAnswer)).kind, Kind::deferred);
    EXPECT_EQ(fixture.builder->queuedFileImportCount(), 1u) << "the cancelled request left the queue";
    cancel->cancel();  // after its answer: changes nothing
    EXPECT_EQ(fixture.builder->queuedFileImportCount(), 1u);

    // Set before the writer is released: the waiting preparation may go on as soon as the writer
    // is free, and its run must then already find the disk full.
    fixture.room = false;
    fixture.writerBusy = false;
    EXPECT_EQ(QCoro::waitFor(std::move(firstAnswer)).kind, Kind::stationaryFailure) << "the active request";
    EXPECT_EQ(QCoro::waitFor(std::move(thirdAnswer)).kind, Kind::deferred) << "a queued request is never failed";
    EXPECT_EQ(fixture.builder->queuedFileImportCount(), 0u);
    // Three requests but one release: neither the cancelled request nor the one put off by the
    // disk stop gave an admission back.
    EXPECT_EQ(fixture.releases, 1) << "the active request's admission was given back";
    EXPECT_EQ(fixture.savedControl(1).stage, FileImportStage::thumbnail) << "the job stays open where it was";
}

TEST(FileImportHandOver, AnImportCancelledWhileItsThumbnailsAreBuiltLetsTheQueuedImportsGoOn)
{
    Fixture fixture;
    fixture.writerBusy = true;  // both requests are in before the first one's run starts
    auto cancel = std::make_shared<AdmissionCancellationToken>();
    auto first = fixture.builder->startImportedRecords({}, std::nullopt, fixture.saveJob(1, FileImportStage::thumbnail, 2),
                                                       false, cancel);
    // Saved past its thumbnail stage, so it has culling left to hand over and no build. The single
    // culling acceptance counted at the end is this request's, since the first import does not
    // reach that step.
    auto second = fixture.builder->startImportedRecords({}, std::nullopt,
                                                        fixture.saveJob(2, FileImportStage::cullingHandoff, 1), false);
    ASSERT_TRUE(settle([&] { return fixture.builder->preparationWaitingForWriter(); }));
    EXPECT_EQ(fixture.builder->queuedFileImportCount(), 1u);
    // The user cancels the first import once its photos are being built.
    fixture.beforeRoomAnswer = [&] {
        // The token is cancelled before the build is stopped, so the stop already finds the
        // import's caller gone. The hook is emptied as it is taken and cannot stop a later run.
        cancel->cancel();
        fixture.builder->stop();
    };
    // Released after the hook is in place; the other way round the first run could pass its room
    // check before there was anything to cancel it.
    fixture.writerBusy = false;
    // The exact answer to the cancelled import is left open; what counts is that it is not
    // reported as verified.
    EXPECT_NE(QCoro::waitFor(std::move(first)).kind, Kind::verified);
    // The hook is emptied when a run takes it, so an empty one proves that the cancellation came
    // during the room check and not while the request still waited.
    EXPECT_FALSE(fixture.beforeRoomAnswer) << "the first import's run was under way when it was cancelled";
    EXPECT_EQ(QCoro::waitFor(std::move(second)).kind, Kind::verified) << "the queued import was served, not put off";
    EXPECT_EQ(fixture.cullingAccepts, 1);
    EXPECT_TRUE(settle([&] { return !fixture.builder->isBuilding(); }));
}

TEST(FileImportHandOver, APauseAnswersTheActiveAndEveryQueuedRequestPaused)
{
    Fixture fixture;
    fixture.writerBusy = true;
    auto first = fixture.builder->startImportedRecords({}, std::nullopt, fixture.saveJob(1, FileImportStage::thumbnail, 1), false);
    auto second = fixture.builder->startImportedRecords({}, std::nullopt, fixture.saveJob(2, FileImportStage::thumbnail, 1), false);
    auto third = fixture.builder->startImportedRecords({}, std::nullopt, fixture.saveJob(3, FileImportStage::thumbnail, 1), false);
    ASSERT_TRUE(settle([&] { return fixture.builder->preparationWaitingForWriter(); }));
    // The writer stays busy to the end of the test, so the three answers come from the pause
    // itself and not from a preparation that was allowed to go on.
    fixture.builder->pauseForPass();
    EXPECT_EQ(QCoro::waitFor(std::move(first)).kind, Kind::paused);
    EXPECT_EQ(QCoro::waitFor(std::move(second)).kind, Kind::paused);
    EXPECT_EQ(QCoro::waitFor(std::move(third)).kind, Kind::paused);
    EXPECT_EQ(fixture.builder->queuedFileImportCount(), 0u);
    EXPECT_FALSE(fixture.builder->hasActiveFileImport());
    EXPECT_TRUE(settle([&] { return !fixture.builder->isBuilding(); }));
}

TEST(FileImportHandOver, AnImportsBuildWaitsWhileAnotherHoldsTheDeferredWriterAdmission)
{
    Fixture fixture;
    // The writer itself is free here, so the held admission alone keeps the preparation waiting,
    // and the builder reports it through the same preparationWaitingForWriter.
    fixture.admissionHeld = true;
    auto answer = fixture.builder->startImportedRecords({}, std::nullopt, fixture.saveJob(1, FileImportStage::thumbnail, 1),
                                                        false);
    ASSERT_TRUE(settle([&] { return fixture.builder->preparationWaitingForWriter(); }));
    EXPECT_TRUE(fixture.builder->hasActiveFileImport()) << "the request waits, unanswered";
    fixture.admissionHeld = false;
    // Any answer but a deferral will do: the test is about the wait, not about how the build of
    // this photo ends.
    EXPECT_NE(QCoro::waitFor(std::move(answer)).kind, Kind::deferred) << "the build ran once the admission was free";
    EXPECT_TRUE(settle([&] { return !fixture.builder->isBuilding(); }));
}

TEST(FileImportHandOver, TheSavedJobDecidesWhetherThereIsAnythingToBuildAndCullingIsHandedOverOnce)
{
    Fixture fixture;
    // Still in intake: put off without reading what the run added.
    const FileImportAttempt intake = fixture.saveJob(1, FileImportStage::intake, 1);
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, intake, false)).kind, Kind::deferred);
    EXPECT_EQ(fixture.cullingAccepts, 0);

    // Another attempt of the job: put off.
    FileImportAttempt stale = fixture.saveJob(2, FileImportStage::thumbnail, 1);
    // The saved control keeps the attempt id that saveJob gave it, so this hand-over names an
    // attempt the job does not have.
    stale.attemptID = QUuid::createUuid();
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, stale, false)).kind, Kind::deferred);

    // A job that stopped after closing its thumbnail stage goes straight to the culling hand-over.
    const FileImportAttempt handOff = fixture.saveJob(3, FileImportStage::cullingHandoff, 2);
    // Culling is accepted for this job and not for the two before it, so the count of 1 also shows
    // that the deferred hand-overs did not reach culling.
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, handOff, false)).kind, Kind::verified);
    EXPECT_EQ(fixture.cullingAccepts, 1);
    EXPECT_FALSE(fixture.builder->fileImportCullingOwed()) << "the follow-ups ran the owed culling";

    // Culling refuses: the job fails for now and keeps its stage.
    fixture.acceptAnswer = 2;
    const FileImportAttempt refused = fixture.saveJob(4, FileImportStage::cullingHandoff, 1);
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, refused, false)).kind,
              Kind::stationaryFailure);

    // An import that added nothing closes its stage without handing culling over.
    const FileImportAttempt empty = fixture.saveJob(5, FileImportStage::thumbnail, 0);
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, empty, false)).kind, Kind::verified);
    EXPECT_EQ(fixture.savedControl(5).stage, FileImportStage::cullingHandoff);
    // One acceptance and one refusal make 2; the empty import added no call.
    EXPECT_EQ(fixture.cullingAccepts, 2);

    // A control whose re-chosen picks do not read makes the whole job unreadable: put off as no
    // longer current, silently, in either stage, and the job is left as it was saved.
    std::vector<std::string> lines;
    // Starts here, so the lines of the earlier hand-overs are not captured. It is declared after
    // the vector it fills and so ends before that vector is destroyed.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    for (const auto& [runId, stage] : {std::pair{6, FileImportStage::thumbnail}, {7, FileImportStage::cullingHandoff}}) {
        const FileImportAttempt unreadable = fixture.saveJob(runId, stage, 2);
        std::string& saved = fixture.job(runId)->controlJson;
        QJsonObject control = QJsonDocument::fromJson(QByteArray::fromStdString(saved)).object();
        const FileImportPick again{.itemID = QUuid::createUuid(), .path = "/again", .kind = FileImportPick::Kind::file};
        // The pick is well formed and its key is not an id, so one bad key is enough to make the
        // whole control unreadable.
        control["reselectedPicks"] = QJsonObject{{"not an item id", again.toJson()}};
        saved = QJsonDocument(control).toJson(QJsonDocument::Compact).toStdString();
        // Compared as raw text afterwards, because savedControl would throw on this control.
        const std::string before = saved;
        // The fixture has listed photos for earlier jobs, so the count is compared with its value
        // just before this hand-over.
        const size_t listReads = fixture.catalogue.addedCursors.size();
        EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, unreadable, false)).kind,
                  Kind::deferred);
        EXPECT_EQ(fixture.catalogue.addedCursors.size(), listReads) << "the added photos are not read";
        EXPECT_EQ(fixture.job(runId)->controlJson, before);
    }
    EXPECT_EQ(fixture.cullingAccepts, 2);
    // GoogleTest evaluates the streamed part only when the check fails, that is when there is a
    // line, so front() is not called on an empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST(FileImportHandOver, RowsTheLibraryCannotReadAreSetAsideAndAFailedChunkFailsTheRequest)
{
    Fixture fixture;
    // The run has no readable photo, just the three rows set below. Unlike an import that added
    // nothing, it still hands culling over.
    const FileImportAttempt attempt = fixture.saveJob(1, FileImportStage::thumbnail, 0);
    fixture.catalogue.addedUnreadable = {11, 12, 13};
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, attempt, false)).kind, Kind::verified);
    // Searched for among the captured lines, so other lines of the same run do not matter.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "File Import run 1: the library could not read 3 row(s) of the list of photos this import "
                        "added, IDs 11, 12, 13."),
              lines.end());
    EXPECT_EQ(fixture.cullingAccepts, 1) << "unreadable rows still hand culling over";
    EXPECT_EQ(fixture.savedControl(1).stage, FileImportStage::cullingHandoff);

    fixture.catalogue.addedUnreadable.clear();
    const FileImportAttempt failing = fixture.saveJob(2, FileImportStage::thumbnail, 3);
    // The read as a whole fails here. That differs from a successful read that skips some ids,
    // which would set those photos aside and let the job close.
    fixture.catalogue.checkedRead = [](const std::vector<int64_t>&) { return coreapi::ImageRecordsByIdsResult{.success = false}; };
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, failing, false)).kind,
              Kind::stationaryFailure);
    EXPECT_EQ(lines.back(), "File Import could not prepare the thumbnails of its photos: The records of the photos added "
                            "by this import could not be read. The job remains open.");
    EXPECT_EQ(fixture.savedControl(2).stage, FileImportStage::thumbnail);

    // A list whose cursor stands still is not the whole list: the request fails, nothing is proven.
    fixture.catalogue.checkedRead = {};
    fixture.catalogue.addedCursorStands = true;
    const FileImportAttempt standing = fixture.saveJob(3, FileImportStage::thumbnail, 2);
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, standing, false)).kind,
              Kind::stationaryFailure);
    EXPECT_EQ(lines.back(), "File Import could not prepare the thumbnails of its photos: The photos added by this "
                            "import could not be read. The job remains open.");
    EXPECT_EQ(fixture.savedControl(3).stage, FileImportStage::thumbnail);

    // A page the library refuses says the library's words, or the plain sentence when it gives none.
    fixture.catalogue.addedCursorStands = false;
    // Pairs what the library says with what the log should say. An empty message is treated like
    // none at all, so the log does not show a sentence with a hole in it.
    const std::pair<std::optional<std::string>, std::string> refusals[] = {
        {std::nullopt, "The photos added by this import could not be read."},
        {"", "The photos added by this import could not be read."},
        {"the run is not this catalogue's", "the run is not this catalogue's"},
    };
    // Runs 1 to 3 are already saved in this fixture, and job() returns the first match, so a
    // reused number would find the older job.
    int64_t run = 4;
    for (const auto& [message, said] : refusals) {
        SCOPED_TRACE(message.value_or("no message"));
        fixture.catalogue.addedAnswer = coreapi::FileImportAddedPhotosResult{.ok = false, .errorMessage = message};
        const FileImportAttempt refused = fixture.saveJob(run++, FileImportStage::thumbnail, 2);
        EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, refused, false)).kind,
                  Kind::stationaryFailure);
        EXPECT_EQ(lines.back(), "File Import could not prepare the thumbnails of its photos: " + said + " The job remains open.");
    }
}

TEST(FileImportHandOver, SkippedRecordsAreSetAsideAndMissingOnesCountOnlyWhileTheImportStillListsThem)
{
    // Photo i of a run is id run * 100 + i. The core skips `skipped` and returns nothing for
    // `missing`; before the list is read again the import drops `gone` and lists `unreadable`
    // among the rows it could not read.
    struct Case {
        // The sets hold photo positions within the run, not ids, so a case reads the same whatever
        // run number it gets.
        const char* name;
        int photos;
        std::set<int> skipped, missing, gone, unreadable;
        Kind outcome;
        FileImportStage stage;
        // How often the list of added photos is read from its start: once normally, twice when
        // records were missing and the import is asked again whether it still lists them.
        size_t listReads;
        std::vector<std::string> lines;
    };
    const std::string setAside = ". They are named in View > Logging when this stage settles, and the import does not "
                                 "wait for them.";
    const std::string stillListed = "File Import could not prepare the thumbnails of its photos: 1 photo(s) added by this "
                                    "import could not be read from the library. The job remains open.";
    // A case's run number is its place in this table, and the expected lines contain ids made from
    // it: the fourth case expects 400. Inserting or moving a case shifts those numbers. In the
    // second case ids 200 to 220 are skipped, 200 to 219 are named and 220 falls under "and more".
    // In the sixth, photo 601 leaves the list but returns as an unreadable row, so it still counts
    // as listed.
    const Case cases[] = {
        {"every record skipped: closed at once, no culling", 3, {0, 1, 2}, {}, {}, {}, Kind::verified,
         FileImportStage::cullingHandoff, 1,
         {"File Import run 1: the library could not read the records of 3 added photo(s), IDs 100, 101, 102" + setAside}},
        {"more than 20 skipped: the first 20 are named", 21, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                              17, 18, 19, 20},
         {}, {}, {}, Kind::verified, FileImportStage::cullingHandoff, 1,
         {"File Import run 2: the library could not read the records of 21 added photo(s), IDs 200, 201, 202, 203, 204, "
          "205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219 and more" + setAside}},
        {"missing and no longer listed: dropped, then closed", 2, {}, {0, 1}, {0, 1}, {}, Kind::verified,
         FileImportStage::cullingHandoff, 2, {}},
        {"skipped and missing together, all gone", 2, {0}, {1}, {1}, {}, Kind::verified, FileImportStage::cullingHandoff,
         2, {"File Import run 4: the library could not read the records of 1 added photo(s), IDs 400" + setAside}},
        {"missing and still listed", 3, {}, {1}, {}, {}, Kind::stationaryFailure, FileImportStage::thumbnail, 2,
         {stillListed}},
        {"missing and now an unreadable row", 3, {}, {1}, {1}, {1}, Kind::stationaryFailure, FileImportStage::thumbnail,
         2, {stillListed}},
        {"skipped and missing still listed: only the missing one counts", 3, {0}, {2}, {}, {}, Kind::stationaryFailure,
         FileImportStage::thumbnail, 2,
         {"File Import run 7: the library could not read the records of 1 added photo(s), IDs 700" + setAside,
          stillListed}},
    };
    Fixture fixture;
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    int64_t runId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++runId;
        const FileImportAttempt attempt = fixture.saveJob(runId, FileImportStage::thumbnail, c.photos);
        const auto id = [runId](int index) { return runId * 100 + index; };
        fixture.catalogue.addedUnreadable.clear();
        // Replaced for each case, and it plays two parts: it answers the read of the records, and
        // it changes the import's list for the second listing.
        fixture.catalogue.checkedRead = [&, id](const std::vector<int64_t>& ids) {
            coreapi::ImageRecordsByIdsResult read{.success = true};
            for (int64_t asked : ids) {
                // Turns an id back into a position: in run 5, id 502 is position 2. A position in
                // neither set gets an ordinary record; a missing one is left out of the answer
                // without a word.
                const int index = static_cast<int>(asked - id(0));
                if (c.skipped.contains(index))
                    read.skippedIds.push_back(asked);
                else if (!c.missing.contains(index))
                    read.records.push_back({.id = asked, .filePath = "/p/" + std::to_string(asked) + ".jpg"});
            }
            read.skippedCount = read.skippedIds.size();
            // The list shrinks during the record read, after the first listing has named these
            // photos. Removed earlier, they would not have been asked for, and nothing would have
            // been missing.
            std::erase_if(fixture.catalogue.added[runId],
                          [&](const auto& photo) { return c.gone.contains(static_cast<int>(photo.imageId - id(0))); });
            for (int index : c.unreadable)
                fixture.catalogue.addedUnreadable.push_back(id(index));
            return read;
        };
        fixture.catalogue.addedCursors.clear();
        // Cleared so that the comparison below covers this case's lines alone; it is exact, so an
        // unexpected extra line fails the case.
        lines.clear();
        // The fixture is shared by the cases, so culling is checked as no change since here rather
        // than as a fixed number.
        const int accepted = fixture.cullingAccepts;
        EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, attempt, false)).kind, c.outcome);
        // Later pages carry a non-zero cursor, so counting zeros counts listings and not pages.
        EXPECT_EQ(std::count(fixture.catalogue.addedCursors.begin(), fixture.catalogue.addedCursors.end(), 0),
                  static_cast<std::ptrdiff_t>(c.listReads))
            << "the list is read again only for missing photos";
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(fixture.savedControl(runId).stage, c.stage);
        EXPECT_EQ(fixture.cullingAccepts, accepted) << "nothing left to build hands no culling over";
    }
}

TEST(FileImportHandOver, AStopWhileTheAddedPhotosAreReadEndsTheReadAtTheNextPage)
{
    Fixture fixture;
    const FileImportAttempt attempt = fixture.saveJob(1, FileImportStage::thumbnail, 4'500);  // three pages
    // The user's stop comes through the event loop while the first page is read.
    fixture.catalogue.whileReadingAdded = [&] {
        if (fixture.catalogue.addedCursors.size() == 1)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { fixture.builder->stop(); },
                                      Qt::QueuedConnection);
    };
    EXPECT_EQ(QCoro::waitFor(fixture.builder->startImportedRecords({}, std::nullopt, attempt, false)).kind,
              Kind::deferred);
    // The first page was already being read when the stop came, so it is the one cursor allowed
    // here.
    EXPECT_EQ(fixture.catalogue.addedCursors, std::vector<int64_t>{0}) << "no page after the stop";
    EXPECT_TRUE(fixture.catalogue.idReads.empty()) << "no record of a partial list is read";
    EXPECT_EQ(fixture.savedControl(1).stage, FileImportStage::thumbnail) << "the job stays open where it was";
    EXPECT_TRUE(settle([&] { return !fixture.builder->isBuilding(); }));
}

TEST(SavedScanReturnsBeforeABuild, EachObserversReturnsAreServedOnceAndFailuresKeepTheScansWork)
{
    Fixture fixture;
    // Counts how often an observer's action ran, which is how a caller learns that its build ended
    // cleanly. A scan whose returns could not be served must leave it unchanged.
    int settled = 0;
    // A saved scan's verified pass over the whole library brings its returning photos back first.
    const auto build = [&](std::string jobID, bool whole = true, bool verified = true) {
        fixture.builder->start({}, false, whole, [&settled] { ++settled; }, verified, std::move(jobID));
        QCoro::waitFor(fixture.builder->waitUntilIdle());
    };
    build("scan-1");
    EXPECT_EQ(fixture.roads, std::vector<std::string>{"scan-1"});
    EXPECT_EQ(settled, 1) << "brought back: the observer settles";
    EXPECT_EQ(fixture.releases, 1) << "the admission is given back";

    build("scan-partial", false);
    build("scan-unverified", true, false);
    EXPECT_EQ(fixture.roads.size(), 1u) << "only a verified whole-library pass carries the scan's returns";
    // The partial and the unverified build add one each: their observers settle, but no road is
    // taken for them.
    EXPECT_EQ(settled, 3);

    fixture.baseline.reset();
    build("scan-2");
    EXPECT_EQ(fixture.roads.size(), 1u) << "without a binding (none, or one invalidating) nothing is served";
    EXPECT_EQ(settled, 3) << "its observer keeps the scan's work";
    // Restored, so that the refusal set next is the only reason left for not serving the scan.
    fixture.baseline = fixture.binding;

    fixture.refusal = "A catalog backup is running.";
    build("scan-3");
    EXPECT_EQ(fixture.roads.size(), 1u);
    EXPECT_EQ(fixture.releases, 1) << "nothing was admitted, nothing is released";

    fixture.refusal.reset();
    fixture.returnsFailure = "Returning photos still to check: 3.";
    build("scan-4");
    // The roads of scan-1 and scan-4; the scans between them did not get that far.
    EXPECT_EQ(fixture.roads.size(), 2u);
    EXPECT_EQ(fixture.releases, 2) << "released after a failed road too";
    // Still 3: the road was taken and failed, so the observer's action is not run.
    EXPECT_EQ(settled, 3);
}

TEST(SavedScanReturnsBeforeABuild, RestoredPhotosAreBuiltOneByOneAndWhatIsNotMadeIsCounted)
{
    Fixture fixture;
    fixture.catalogue.add(1, "/r/1.jpg");
    fixture.catalogue.add(2, "/r/2.jpg");
    fixture.catalogue.add(4, "/r/4.jpg");
    // Keeps the calls in order, which shows both which photos reached the repair and which root
    // each was given.
    std::vector<std::pair<int64_t, std::string>> repaired;
    const Builder::RestoredRepair repair = [&](const coreapi::ImageRecord& record, const std::string& root,
                                               const std::function<bool()>&) {
        repaired.emplace_back(record.id, root);
        // The outcome depends on the id alone: 1 is made, 2 already has its thumbnail, and 4
        // cannot be decoded.
        return record.id == 1 ? ThumbnailBuildOutcome::built
             : record.id == 2 ? ThumbnailBuildOutcome::cachedAlready
                              : ThumbnailBuildOutcome::decodeFailed;
    };
    // Id 3 is listed here but was not added to the catalogue above, so it stands for a photo that
    // has gone since it was restored.
    const std::map<int64_t, std::string> restored{{1, "/r"}, {2, "/r"}, {3, "/r"}, {4, "/r"}};
    const auto build = [&](std::function<bool()> cancelled = {}) {
        return QCoro::waitFor(fixture.builder->buildRestoredThumbnails(restored, repair, std::move(cancelled)));
    };
    // Of four restored photos, 1 and 2 end with a thumbnail, 3 has no record and 4 fails, which
    // leaves 2 still needing one.
    EXPECT_EQ(build(), std::optional<int64_t>(2)) << "3 is gone from the catalogue, 4 could not be made";
    // The map is ordered by id, and the photos are repaired in that order; id 3 does not reach the
    // repair.
    EXPECT_EQ(repaired, (std::vector<std::pair<int64_t, std::string>>{{1, "/r"}, {2, "/r"}, {4, "/r"}}));
    EXPECT_EQ(fixture.builder->recordsTotal(), 4);
    EXPECT_EQ(fixture.builder->total(), 4);
    EXPECT_EQ(fixture.builder->completed(), 3);
    EXPECT_EQ(fixture.builder->built(), 1) << "a thumbnail already cached is completed, not built";

    fixture.room = std::nullopt;
    // Emptied before each further call, so the sizes checked below belong to that call alone.
    repaired.clear();
    EXPECT_EQ(build(), std::optional<int64_t>(2)) << "a disk that cannot be measured counts as room";
    EXPECT_EQ(repaired.size(), 3u);

    fixture.room = false;
    repaired.clear();
    EXPECT_EQ(build(), std::optional<int64_t>(4)) << "no room: every restored photo still needs its thumbnail";
    EXPECT_TRUE(repaired.empty());

    fixture.room = true;
    repaired.clear();
    // A cancelled call answers nothing at all, where a full disk answers with a count. The caller
    // can so tell an interrupted pass from one that left everything to do.
    EXPECT_EQ(build([] { return true; }), std::nullopt);
    EXPECT_TRUE(repaired.empty());
}

TEST(SavedScanReturnsBeforeABuild, SetAsideReturnsAreRecordedInOneScanEverythingRun)
{
    Fixture fixture;
    // Reads the log afresh at each call, up to 50 runs. The checks compare sizes with the one
    // taken before the first call and do not assume an empty log.
    const auto runs = [] { return QCoro::waitFor(coreapi::listOperationLogs(50)); };
    const size_t before = runs().size();
    QCoro::waitFor(recordReturningPhotoEvents(fixture.recorder, {}, "completed"));
    const std::vector<OperationLogEvent> events = {
        {.severity = OperationLogSeverity::warning, .filePath = "/d/a.jpg", .reasonCode = "scan_return_unreadable",
         .message = "a"},
        {.severity = OperationLogSeverity::warning, .reasonCode = "scan_return_unreadable", .message = "b"}};
    QCoro::waitFor(recordReturningPhotoEvents(fixture.recorder, events, "cancelled", [] { return true; }));
    EXPECT_EQ(runs().size(), before) << "no events, or a cancelled road: no run";

    // A road cancelled while it waits for a new run to be admitted opens none once admission opens.
    fixture.admission.setOpen(false);
    bool stopped = false;
    auto waiting = recordReturningPhotoEvents(fixture.recorder, events, "cancelled", [&stopped] { return stopped; });
    // The stop has to come before admission opens. At 300 ms the call is still waiting, and when
    // admission opens at 1500 ms the road is already cancelled. waitFor turns the event loop,
    // which lets both timers fire while it waits.
    QTimer::singleShot(300, [&stopped] { stopped = true; });
    QTimer::singleShot(1500, [&fixture] { fixture.admission.setOpen(true); });
    QCoro::waitFor(std::move(waiting));
    EXPECT_EQ(runs().size(), before) << "cancelled during the wait: no run";

    QCoro::waitFor(recordReturningPhotoEvents(fixture.recorder, events, "failed"));
    const std::vector<coreapi::OperationLogRun> after = runs();
    // A fatal check: the calls before this one must have added nothing and this one exactly one
    // run, or the details below would be read from the wrong log.
    ASSERT_EQ(after.size(), before + 1);
    // The run is looked up by its kind, so the order in which the log lists its runs does not
    // matter.
    const auto run = std::find_if(after.begin(), after.end(),
                                  [](const coreapi::OperationLogRun& r) { return r.kind == "whole_machine_scan"; });
    ASSERT_NE(run, after.end());
    EXPECT_EQ(run->outcome, "failed");
    // One photo is counted for each event, the second included although it has no file path. Both
    // were set aside, so the total and the skipped count agree.
    EXPECT_EQ(run->totalCount, 2u);
    EXPECT_EQ(run->skippedCount, 2u);
    EXPECT_EQ(run->summary, "2 returning photo(s) of the saved scan could not be brought back, because the library "
                            "could not read their saved records.");
    EXPECT_EQ(run->entryCount, 2u);
}

/*
 * Drives the thumbnail hand-off with its services replaced by lambdas in one Fixture, so no real
 * library, build or analysis pass runs. A test sets the fixture's fields, calls the hand-off, and
 * then reads the counters and lists the lambdas filled. The record of a try goes through a
 * Preferences store in a temporary folder, under a key made from the catalogue binding, and
 * outlives the call that wrote it. Builds end when a test calls the stored completion, so the
 * order of build, commit and settle is in its hands. Retries, waits and settles finish on the Qt
 * event loop, which settle() pumps.
 */
#include "app/fileimport/unfinished/FileImportThumbnailHandoff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using Handoff = FileImportThumbnailHandoff;

// Tests the condition before it pumps, so one that already holds runs no events. The limit is a
// ceiling for slow machines and not a delay: the loop ends at the first pass that finds the
// condition true.
bool settle(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more after the loop, so a condition that came true during the last pump before the
    // time ran out still counts.
    return done();
}

// The service lambdas hold this, so a Fixture must stay where it was built. The handoff is the
// last member and is therefore destroyed first, before the preferences and the registry it points
// to.
struct Fixture {
    testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    CatalogueBindingRegistry registry;
    ScanCatalogueBindingValue binding{.incarnation = "inc", .fileIdentity = "file"};
    FileImportReservation reservation{};
    // An empty value reaches the hand-off as busy, because libraryBusy answers
    // busy.value_or(true).
    std::optional<bool> busy = false;  // none: no check registered
    // Empty makes load() answer nullopt, an inventory that could not be read. That is different
    // from an empty vector, which would be a library without photos.
    std::optional<std::vector<int64_t>> library = std::vector<int64_t>{1, 2, 3};
    // Run 7 carries a legacy coverage count and run 8 does not, which is why settledLegacy later
    // holds 7 alone although both runs are handed off.
    std::vector<Handoff::CarryOnFacts> carryOns{{.runId = 7, .live = true, .legacyCoverageCount = 4, .needsProcessing = true},
                                               {.runId = 8, .live = true, .needsProcessing = true}};
    std::vector<std::vector<int64_t>> builds;
    // Kept and not called, so a build stays in progress until the test ends it. Calling it does
    // not clear it, which lets a test deliver the same completion twice; the next build replaces
    // it.
    std::function<void()> buildCompletion;
    int handedBack = 0, resumes = 0, refreshes = 0, cullingStarts = 0, faceStarts = 0, searchResumes = 0,
        negativeResumes = 0;
    std::vector<int64_t> settledLegacy;
    bool cullingAnalyzing = false, searchPaused = false;
    std::unique_ptr<Handoff> handoff;

    Fixture()
    {
        // Makes this binding the open catalogue's. A test that switches catalogue sets another
        // baseline later, while the hand-off still works with the binding it adopted.
        registry.setBaseline(binding);
        // Designated initializers must follow the order in which Services and its analysis part
        // declare their members, so a new service has to be put in its declared place.
        handoff = std::make_unique<Handoff>(Handoff::Services{
            .preferences = &preferences,
            .bindings = &registry,
            .quitAccepted = [] { return false; },
            .isCurrentReservation = [](const FileImportReservation&) { return true; },
            .libraryBusy = [this](const FileImportReservation&) { return busy.value_or(true); },
            .loadWholeLibraryRecords = [this] { return load(); },
            .startThumbnailBuild = [this](std::vector<coreapi::ImageRecord> records, std::function<void()> completion) {
                std::vector<int64_t> ids;
                for (const coreapi::ImageRecord& record : records)
                    ids.push_back(record.id);
                builds.push_back(ids);
                buildCompletion = std::move(completion);
            },
            .releaseAndScheduleCarryOnPass = [this](const FileImportReservation&) { ++handedBack; },
            .carryOns = [this] { return carryOns; },
            .clearNeedsProcessing = [this](int64_t runId) {
                // Lowers the flag and leaves the job in the list, so carryOns() still reports the
                // run as live afterwards.
                for (auto& job : carryOns)
                    if (job.runId == runId)
                        job.needsProcessing = false;
            },
            .anyNeedsProcessing = [this] {
                return std::any_of(carryOns.begin(), carryOns.end(), [](const auto& job) { return job.needsProcessing; });
            },
            .settleLegacyCoverage = [this](std::vector<int64_t> runs) { settledLegacy = runs; },
            .startResume = [this] { ++resumes; },
            .refreshWaitingLines = [this] { ++refreshes; },
            .analysis = {
                .cullingAnalyzing = [this] { return cullingAnalyzing; },
                .faceIndexBuilding = [] { return false; },
                .startCulling = [this] { ++cullingStarts; },
                .startFaceIndex = [this] { ++faceStarts; },
                .searchIndexPausedByUser = [this] { return searchPaused; },
                .resumeSearchIndex = [this] { ++searchResumes; },
                .resumeNegatives = [this] { ++negativeResumes; },
            },
        });
        // Shrinks the real waits to a thousandth: the retry waits of 1, 2, 4, 8 and 16 take about
        // 31 ms in place of 31 s. The wait the hand-off reports stays in whole seconds.
        handoff->secondUnit = std::chrono::milliseconds(1);
    }
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> load()
    {
        if (!library)
            co_return std::nullopt;
        // The ids alone are filled in, in the order of library, since startThumbnailBuild reads
        // nothing else from a record.
        std::vector<coreapi::ImageRecord> records(library->size());
        for (size_t i = 0; i < records.size(); ++i)
            records[i].id = (*library)[i];
        co_return records;
    }
};

}  // namespace

TEST(FileImportThumbnailHandoff, TheRecordIsKeyedByItsCatalogueAndTheFirstBindingAskedIsAdopted)
{
    Fixture fixture;
    // The two parts of the binding are encoded in Base64 one by one and joined with dots: "inc"
    // gives aW5j and "file" gives ZmlsZQ==.
    EXPECT_EQ(Handoff::thumbnailVerificationKey({.incarnation = "inc", .fileIdentity = "file"}),
              "fileImportThumbnailVerification.aW5j.ZmlsZQ==");
    EXPECT_EQ(Handoff::thumbnailVerificationKey({.incarnation = "", .fileIdentity = ""}), "fileImportThumbnailVerification..");
    // Both pairs would run together to "abc". Encoding the parts apart, with a dot that Base64
    // does not use between them, keeps two catalogues from sharing a record.
    EXPECT_NE(Handoff::thumbnailVerificationKey({.incarnation = "a", .fileIdentity = "bc"}),
              Handoff::thumbnailVerificationKey({.incarnation = "ab", .fileIdentity = "c"}));

    // The stored text is no id, yet its presence is enough for the hand-off to count as started.
    fixture.preferences.setString(Handoff::thumbnailVerificationKey(fixture.binding), "X");
    EXPECT_TRUE(fixture.handoff->verificationBindingMatches(fixture.binding));
    EXPECT_TRUE(fixture.handoff->handoffStarted());
    fixture.preferences.remove(Handoff::thumbnailVerificationKey(fixture.binding));
    EXPECT_TRUE(fixture.handoff->verificationBindingMatches(fixture.binding));
    EXPECT_TRUE(fixture.handoff->handoffStarted()) << "read once per adopted binding";
    // The comparison is exact, so a file identity that differs in case is another catalogue, and
    // asking about it does not replace the adopted one.
    EXPECT_FALSE(fixture.handoff->verificationBindingMatches({.incarnation = "inc", .fileIdentity = "FILE"}));

    FileImportCarryOnStatus status;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // In the table a notice comes when run 5 is in carried and a skip has the pair {false, true}.
    // The pairs {true, true} and {false, false} stay silent, and one announcing skip is enough
    // beside a silent one.
    struct Case { std::set<int64_t> carried; std::map<QUuid, std::pair<bool, bool>> skips; bool notice; };
    const Case cases[] = {
        {{}, {{a, {true, true}}}, false},
        {{5}, {}, false},
        {{5}, {{a, {true, true}}, {b, {false, false}}}, false},
        {{5}, {{a, {true, true}}, {b, {false, true}}}, true},
    };
    for (const Case& c : cases) {
        // The status object is shared by the cases, so the notice of the case before has to be
        // cleared first.
        status.setTransientNotice(std::nullopt, true);
        Handoff::announceSkippedItems(5, c.skips, c.carried, status);
        EXPECT_EQ(status.transientNotice().has_value(), c.notice);
        if (c.notice) {
            EXPECT_EQ(*status.transientNotice(),
                      "File Import finished. Some files or folders could not be imported; they are listed in View > Logging.");
            EXPECT_FALSE(status.noticeAnswersClick());
        }
    }
}

TEST(FileImportThumbnailHandoff, FailedChecksRetryAfterDoublingWaitsAndTheSixthStops)
{
    Fixture fixture;
    // Run 1 is the one that may be reported as waiting. Run 2 already has a processing stage, run
    // 3 is not live and run 4 has no legacy coverage.
    fixture.carryOns = {{.runId = 1, .live = true, .legacyCoverageCount = 2, .needsProcessing = true},
                        {.runId = 2, .live = true, .legacyCoverageCount = 2, .processingStage = FileImportStage::thumbnail,
                         .needsProcessing = true},
                        {.runId = 3, .live = false, .legacyCoverageCount = 2, .needsProcessing = true},
                        {.runId = 4, .live = true, .needsProcessing = true}};
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    Handoff& handoff = *fixture.handoff;
    std::vector<int64_t> waits;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // Read before the failure is counted, so the first value is the wait with no tries yet.
        // With n tries counted the wait is 2 to the power n seconds: 1 at none, 16 at four.
        waits.push_back(handoff.thumbnailCheckRetryWait().count());
        // The argument chooses the logged sentence: true for a hand-off that could not be saved,
        // false for an inventory that could not be verified. The second try alone passes true, so
        // its line is at index 1; the ignored call below must log nothing for that to hold.
        handoff.scheduleThumbnailCheckRetry(attempt == 2);
        handoff.scheduleThumbnailCheckRetry(false);  // ignored while a retry waits
        EXPECT_EQ(handoff.thumbnailCheckTries(), attempt);
        // The next round would be ignored as well if this retry were still pending, so the test
        // cannot go on without it.
        ASSERT_TRUE(settle([&] { return !handoff.thumbnailCheckRetryPending(); }));
        // The fixture's startResume does nothing but count, so the test has to report that the
        // requested pass ran.
        handoff.resumeRan();
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{1, 2, 4, 8, 16}));
    EXPECT_EQ(fixture.resumes, 5);
    EXPECT_EQ(lines[1], "File Import could not save the thumbnail handoff. It will try again.");
    EXPECT_EQ(lines[0], "File Import: the thumbnail inventory could not be verified.");

    // The sixth failure starts no further wait. It stops the check, refreshes the waiting lines
    // once and asks for one more pass, which takes resumes from 5 to 6 without any events being
    // pumped.
    handoff.scheduleThumbnailCheckRetry(false);
    EXPECT_TRUE(handoff.thumbnailCheckStopped());
    EXPECT_EQ(lines.back(), "File Import stopped retrying the whole-library thumbnail check after 6 tries that could "
                            "not be verified. It waits for Try Again or the next opening.");
    EXPECT_EQ(handoff.thumbnailCheckWaitingRuns(), std::vector<int64_t>{1});
    EXPECT_EQ(fixture.refreshes, 1);
    handoff.scheduleThumbnailCheckRetry(false);
    EXPECT_EQ(handoff.thumbnailCheckTries(), 6) << "after the stop every failure is ignored";
    EXPECT_EQ(fixture.resumes, 6);
}

TEST(FileImportThumbnailHandoff, TheSettleRaisesCullingBeforeItRemovesTheRecord)
{
    Fixture fixture;
    const QUuid id = QUuid::createUuid();
    const std::string key = Handoff::thumbnailVerificationKey(fixture.binding);
    const std::string idText = id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    // An absent record, the same id and a value that is no string all answer true and leave no
    // key. A record that holds another id belongs to another try, so it is kept and the answer is
    // false.
    struct Case { std::optional<nlohmann::json> stored; bool written; };
    const Case cases[] = {{std::nullopt, true}, {nlohmann::json(idText), true}, {nlohmann::json(42), true},
                          {nlohmann::json("00000000-0000-0000-0000-000000000001"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "absent");
        fixture.preferences.remove(key);
        if (c.stored)
            fixture.preferences.set(key, *c.stored);
        EXPECT_EQ(Handoff::writeThumbnailHandoff(fixture.preferences, key, id, false), c.written);
        EXPECT_EQ(fixture.preferences.value(key).has_value(), !c.written);
    }
    EXPECT_FALSE(fixture.preferences.value("cullingPassPending").has_value()) << "neither read nor written";

    // A store that cannot be written keeps the key.
    const auto blocked = fixture.folders.root() / "blocked";
    // The temporary stream is closed at the end of this statement, so a plain file already
    // occupies the folder's name when the store below tries to save under it.
    std::ofstream(blocked) << "a file where a folder should be";
    platform::Preferences unwritable(blocked / "preferences.json");
    unwritable.setString(key, idText);
    EXPECT_FALSE(Handoff::writeThumbnailHandoff(unwritable, key, id, true));
    EXPECT_TRUE(unwritable.value(key).has_value());

    // A settle under the current hand-over resets the check's retries.
    Handoff& handoff = *fixture.handoff;
    // One failure first brings the tries to 1 and the wait to 2 seconds; without it the reset
    // checked below would show nothing.
    handoff.scheduleThumbnailCheckRetry(false);
    fixture.preferences.setString(key, idText);
    // Puts the hand-off by hand into the state a commit leaves: the id it settles is recorded and
    // the settle is in flight.
    handoff.thumbnailHandoffID() = id;
    handoff.setThumbnailHandoffInFlight(true);
    QCoro::waitFor(handoff.settleThumbnailHandoff(id, fixture.binding, true));
    EXPECT_TRUE(fixture.preferences.boolValue("cullingPassPending"));
    EXPECT_FALSE(fixture.preferences.value(key).has_value());
    EXPECT_FALSE(handoff.thumbnailHandoffInFlight());
    EXPECT_EQ(handoff.thumbnailCheckTries(), 0);
    EXPECT_EQ(handoff.thumbnailCheckRetryWait(), std::chrono::seconds(1));

    // Another catalogue by now: nothing is written.
    fixture.preferences.setString(key, idText);
    handoff.thumbnailHandoffID() = id;
    // The settle below is still given the old binding. It no longer matches the registry, so the
    // record of the catalogue that was left stays in place.
    fixture.registry.setBaseline(ScanCatalogueBindingValue{.incarnation = "other", .fileIdentity = "file"});
    QCoro::waitFor(handoff.settleThumbnailHandoff(id, fixture.binding, false));
    EXPECT_TRUE(fixture.preferences.value(key).has_value());
}

TEST(FileImportThumbnailHandoff, TheHandOffRecordsItsTryBuildsTheLibraryAndSettlesOnce)
{
    {
        Fixture unregistered;
        unregistered.busy.reset();
        unregistered.handoff->verificationBindingMatches(unregistered.binding);
        QCoro::waitFor(unregistered.handoff->handOffThumbnails(unregistered.reservation, {7, 8}));
        EXPECT_TRUE(unregistered.builds.empty());
        EXPECT_EQ(unregistered.handedBack, 1) << "no library check registered: the library is handed back";
    }
    {
        Fixture failing;
        // The hand-off fails before a build starts: one failed check is counted, no record of a
        // try is left behind, and the library is still handed back.
        failing.library.reset();
        failing.handoff->verificationBindingMatches(failing.binding);
        QCoro::waitFor(failing.handoff->handOffThumbnails(failing.reservation, {7, 8}));
        EXPECT_EQ(failing.handoff->thumbnailCheckTries(), 1);
        EXPECT_FALSE(failing.preferences.value(Handoff::thumbnailVerificationKey(failing.binding)).has_value());
        EXPECT_EQ(failing.handedBack, 1);
    }
    Fixture fixture;
    fixture.handoff->verificationBindingMatches(fixture.binding);
    QCoro::waitFor(fixture.handoff->handOffThumbnails(fixture.reservation, {7, 8}));
    ASSERT_EQ(fixture.builds.size(), 1u);
    EXPECT_EQ(fixture.builds[0], (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(fixture.handedBack, 1) << "the library is handed back while the build runs";
    const std::optional<QUuid> tried = fixture.handoff->currentHandoffTry();
    ASSERT_TRUE(tried);
    // The try's id is stored in upper case without braces. QUuid prints lower case with braces by
    // default, so the text has to be converted before it is compared.
    EXPECT_EQ(fixture.preferences.stringValue(Handoff::thumbnailVerificationKey(fixture.binding)),
              tried->toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_TRUE(fixture.handoff->followUpIntent()->owesAnalysis);

    EXPECT_TRUE(fixture.handoff->thumbnailBuildInFlight());
    fixture.buildCompletion();
    fixture.buildCompletion();  // a second completion of the same try changes nothing
    EXPECT_FALSE(fixture.handoff->thumbnailBuildInFlight());
    // The processing flags are lowered inside the completion call itself, while the commit is
    // awaited below on the event loop.
    EXPECT_FALSE(fixture.carryOns[0].needsProcessing);
    EXPECT_FALSE(fixture.carryOns[1].needsProcessing);
    ASSERT_TRUE(settle([&] { return fixture.handoff->thumbnailHandoffID().has_value(); }));
    EXPECT_EQ(fixture.handoff->thumbnailHandoffID(), tried) << "the commit records the try it settles";
    EXPECT_EQ(fixture.handoff->owedFollowUps(), (Handoff::OwedFollowUps{.culling = true}));
    EXPECT_EQ(fixture.settledLegacy, std::vector<int64_t>{7}) << "old-format jobs are settled too";

    // The settle raises culling, removes the record and leaves nothing that would make a later
    // hand-off's completion look handled.
    ASSERT_TRUE(settle([&] { return !fixture.handoff->thumbnailHandoffInFlight(); }));
    EXPECT_TRUE(fixture.preferences.boolValue("cullingPassPending"));
    EXPECT_FALSE(fixture.preferences.value(Handoff::thumbnailVerificationKey(fixture.binding)).has_value());
    EXPECT_FALSE(fixture.handoff->thumbnailHandoffID());
    EXPECT_FALSE(fixture.handoff->currentHandoffTry());
    EXPECT_FALSE(fixture.handoff->handoffStarted());
    EXPECT_FALSE(fixture.handoff->handoffCompletionHandled());

    // Gives run 7 work again for a second hand-off. Its completion would be dropped if the first
    // one had left its handled mark behind.
    fixture.carryOns[0].needsProcessing = true;
    QCoro::waitFor(fixture.handoff->handOffThumbnails(fixture.reservation, {7}));
    ASSERT_EQ(fixture.builds.size(), 2u);
    const std::optional<QUuid> second = fixture.handoff->currentHandoffTry();
    ASSERT_TRUE(second && *second != *tried);
    // The second build replaced the stored callback, so this ends the second try and not the
    // first.
    fixture.buildCompletion();
    EXPECT_FALSE(fixture.carryOns[0].needsProcessing) << "the second hand-off's completion is handled too";
    // The in-flight flag alone could still be false because the commit has not begun, so the wait
    // also asks that the started mark is gone.
    ASSERT_TRUE(settle([&] { return !fixture.handoff->thumbnailHandoffInFlight() && fixture.handoff->handoffStarted() == false; }));
    EXPECT_FALSE(fixture.preferences.value(Handoff::thumbnailVerificationKey(fixture.binding)).has_value());
}

TEST(FileImportThumbnailHandoff, TheThumbnailWaitLooksAgainUntilTheHandedOverThumbnailsAreMade)
{
    Fixture fixture;
    Handoff& handoff = *fixture.handoff;
    handoff.verificationBindingMatches(fixture.binding);
    // With no jobs left, anyNeedsProcessing answers false and does not stand in the way of the
    // wait's end.
    fixture.carryOns.clear();

    // While the settle runs it schedules the pass itself.
    handoff.setThumbnailHandoffInFlight(true);
    handoff.waitForThumbnails();
    EXPECT_FALSE(handoff.thumbnailWaitPending());
    handoff.setThumbnailHandoffInFlight(false);

    // A recorded hand-off with no build in progress ends the wait at its first look.
    handoff.thumbnailHandoffID() = QUuid::createUuid();
    handoff.setThumbnailVerificationOwed(true);
    handoff.waitForThumbnails();
    handoff.waitForThumbnails();  // one at a time
    ASSERT_TRUE(settle([&] { return !handoff.thumbnailWaitPending(); }));
    EXPECT_EQ(fixture.resumes, 1);
    handoff.resumeRan();

    // A build in progress keeps it waiting; once it ends the pass is asked for again.
    fixture.preferences.setBool("thumbnailBuildInProgress", true);
    handoff.waitForThumbnails();
    // That something does not happen cannot be waited for, so the test pumps events for 50 ms,
    // many times the shortened second, and then checks that the wait still stands.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(50)));
    EXPECT_TRUE(handoff.thumbnailWaitPending());
    EXPECT_EQ(fixture.resumes, 1);
    fixture.preferences.setBool("thumbnailBuildInProgress", false);
    ASSERT_TRUE(settle([&] { return !handoff.thumbnailWaitPending(); }, 120000));
    EXPECT_EQ(fixture.resumes, 2);
    handoff.resumeRan();

    // Another catalogue by now: the wait ends without asking for the pass.
    fixture.preferences.setBool("thumbnailBuildInProgress", true);
    handoff.waitForThumbnails();
    // The build is still marked as in progress, so the change of catalogue is what ends this wait,
    // and resumes stays at 2.
    fixture.registry.setBaseline(ScanCatalogueBindingValue{.incarnation = "other", .fileIdentity = "file"});
    ASSERT_TRUE(settle([&] { return !handoff.thumbnailWaitPending(); }, 120000));
    EXPECT_EQ(fixture.resumes, 2);
}

TEST(FileImportThumbnailHandoff, OwedPassesStartOnlyOnceTheThumbnailsHaveSettled)
{
    using Owed = Handoff::OwedFollowUps;
    {
        Fixture fixture;
        fixture.preferences.setBool("cullingPassPending", true);
        fixture.carryOns.clear();
        fixture.handoff->owedFollowUps() = Owed{.culling = true, .faceIndex = true};
        fixture.handoff->runOwedFollowUps(Owed{.culling = true, .faceIndex = true}, false);
        EXPECT_EQ(fixture.cullingStarts, 1);
        EXPECT_EQ(fixture.faceStarts, 0) << "the face index waits for culling";
        EXPECT_FALSE(fixture.handoff->owedFollowUps().has_value());
    }
    {
        Fixture fixture;
        fixture.preferences.setBool("cullingPassPending", true);
        fixture.preferences.setBool("thumbnailBuildInProgress", true);
        fixture.handoff->owedFollowUps() = Owed{.culling = true, .faceIndex = true, .searchIndex = true};
        fixture.handoff->runOwedFollowUps(Owed{.culling = true, .faceIndex = true, .searchIndex = true}, false);
        EXPECT_EQ(fixture.cullingStarts, 0);
        EXPECT_TRUE(fixture.handoff->thumbnailWaitPending());
        // Culling alone stays owed for the wait to start later. The face index is dropped from the
        // list, and the search index was resumed at once.
        EXPECT_EQ(fixture.handoff->owedFollowUps(), (Owed{.culling = true}));
        EXPECT_EQ(fixture.searchResumes, 1) << "search and negatives are still asked";
        EXPECT_EQ(fixture.negativeResumes, 1);
    }
    {
        Fixture fixture;
        fixture.carryOns.clear();
        fixture.searchPaused = true;
        fixture.preferences.setBool("faceIndexModelRetryOwed", true);
        fixture.handoff->runOwedFollowUps(Owed{.faceIndex = true, .searchIndex = true}, false);
        fixture.handoff->runOwedFollowUps(Owed{.faceIndex = true}, false);
        EXPECT_EQ(fixture.faceStarts, 1) << "the model retry runs once per process";
        EXPECT_EQ(fixture.searchResumes, 0) << "paused by the user";
        EXPECT_EQ(fixture.negativeResumes, 1);

        // The flag is the process's: a retry the launch already started is not started again.
        bool startedByTheLaunch = true;
        Fixture shared;
        shared.carryOns.clear();
        shared.preferences.setBool("faceIndexModelRetryOwed", true);
        // Replaces the whole set of passes, so the members not named here are empty. The flag is
        // reached through a pointer, and its variable is declared before the fixture so that it
        // outlives the hand-off.
        shared.handoff->setAnalysisPasses({.startFaceIndex = [&shared] { ++shared.faceStarts; },
                                           .faceModelRetryStarted = &startedByTheLaunch});
        shared.handoff->runOwedFollowUps(Owed{.faceIndex = true}, false);
        EXPECT_EQ(shared.faceStarts, 0) << "the launch started the model retry in this process";

        Owed running{.culling = true, .faceIndex = true};
        // The fixture reports no face index being built, yet a running culling pass takes the face
        // index off the list too, since it follows culling.
        fixture.cullingAnalyzing = true;
        fixture.handoff->dropFollowUpsAlreadyRunning(running, false);
        EXPECT_EQ(running, Owed{});
    }
}

}  // namespace ovelmere

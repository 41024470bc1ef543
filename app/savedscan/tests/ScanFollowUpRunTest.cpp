/*
 * Drives the work that follows a saved scan, from thumbnails and culling through the search index
 * to the look for film negatives, and checks what is saved and what listeners are told. The
 * fixture uses a real catalogue and job store, while its services record calls or hold back their
 * completions so that a test can stop a run between two steps. A run belongs to a ticket of job,
 * catalogue binding, generation and attempt, and a result whose ticket no longer fits must write
 * nothing. Progress depends on the Qt event loop, so the tests pump it before they look. The stage
 * is kept in both the job store and the preferences, and many checks compare the two.
 */
#include "app/savedscan/ScanFollowUpRun.h"

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/FollowUpLaunchRecovery.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/savedscan/ScanFollowUpState.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Operation = coreapi::ScanWorklistOperation;
using Stage = SavedAnalysisStage::Stage;
using Report = ScopedScanThumbnailMaterialization::Report;

namespace {

constexpr const char* kEnrichmentDone =
    "Thumbnails, sharpness scores, groups of similar photos and face recognition are finished.";

// Pumps the event loop until the condition holds or 60 seconds have passed. Running out of time is
// not reported here, so a caller has to assert the condition again before it relies on it.
void waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Supplies exactly one record, under the root "/r" that the fixture's job uses. The count
// reappears as builtRecords when the run reaches its thumbnail step.
QCoro::Task<FollowUpRecords> libraryRecords()
{
    co_return FollowUpRecords{.records = {coreapi::ImageRecord{.id = 1, .filePath = "/r/a.jpg"}}};
}

// A coroutine with its parameters taken by value, so the report lives in the coroutine's own frame
// and stays valid after the lambda that called it has returned.
QCoro::Task<Report> materializeWith(Report report, ScanWorklistStore, std::vector<coreapi::ImageRecord>,
                                    FollowUpStopTest)
{
    co_return report;
}

// One catalogue with one saved-scan job, the follow-up over it and services that record what
// they were asked to do.
class FollowUpRun : public ::testing::Test {
protected:
    // Qt allows one QCoreApplication in a process and refers to argc and argv for as long as it
    // lives. All of them are therefore static, and the first test to build the fixture creates the
    // application that the later ones share.
    static QCoreApplication* application()
    {
        static int argc = 1;
        static char name[] = "ScanFollowUpRunTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return &app;
    }

    // The order matters: the catalogue must exist before bootstrap() can give a baseline, and the
    // job is created with the incarnation and file identity taken from that baseline.
    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));
        QCoro::waitFor(binding.bootstrap());
        ASSERT_TRUE(binding.baseline()) << binding.lastFailure().value_or("");
        pair = *binding.baseline();
        core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
        auto created = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity, {{.rootPath = "/r"}},
                                                 "JOB-R", {}, {}, {});
        ASSERT_TRUE(created.value) << created.failure->description();
        store.emplace(std::move(*created.value));
        // Turns on the tracking of completion, which the stages and saved results in most of these
        // tests depend on. One test switches it off again to see the untracked path.
        write("trackScanCompletion", encodeStateBool(true));

        services.followUp = &followUp;
        services.binding = &binding;
        services.core = core;
        services.loadWholeLibraryRecords = [] { return libraryRecords(); };
        // Keeps the completion instead of calling it, so the run stands still at its thumbnails
        // until the test calls thumbnailsDone(). That a function is stored there at all is the
        // sign that the run has come this far.
        services.startThumbnailBuild = [this](std::vector<coreapi::ImageRecord> records, std::string jobID,
                                              std::function<void()> completion) {
            builtRecords = records.size();
            builtJob = jobID;
            thumbnailsDone = std::move(completion);
        };
        // Completes inside the call, unlike the thumbnail build, so culling never holds a run up.
        services.startCullingFollowUp = [this](std::string, std::function<void()> completion) {
            ++cullingStarts;
            completion();
        };
        services.materialize = [this](ScanWorklistStore s, std::vector<coreapi::ImageRecord> r, FollowUpStopTest t) {
            ++materializations;
            return materializeWith(materialized, std::move(s), std::move(r), std::move(t));
        };
        // Counts requests and does not do the pass. A run that has asked stays waiting until the
        // test answers through negativesPass().
        QObject::connect(&followUp, &ScanSavedFollowUp::resumeNegativesRequested, [this] { ++negativesPosts; });
    }

    // The value must already be encoded as JSON; a text state is stored with its quotes, as
    // "\"complete\"" in the checks shows. A failed assertion here leaves this helper alone, not
    // the calling test.
    void write(const std::string& key, const std::string& json)
    {
        ASSERT_FALSE(store->performExpectingDone({.value = Operation::WriteState{.key = key, .value = json}}));
    }

    // Removes the outer optional, the outcome of the read, and returns the inner one. An empty
    // return means that nothing is saved under the key, which the tests use to prove that a result
    // was not written.
    std::optional<std::string> raw(const std::string& key) const
    {
        return *store->performExpectingState({.value = Operation::ReadState{.key = key}}).value;
    }

    // All listeners made here append to one vector. A result told to two listeners therefore shows
    // up as two entries, and the size of the vector counts deliveries, not runs.
    ScanFollowUpRun::Listener hear()
    {
        return [this](const TerminalResult& result) { heard.push_back(result); };
    }

    // The film-negative service's part: takes the ticket and reports its pass.
    void negativesPass(bool completed, const std::string& message)
    {
        // The ticket is claimed at the time of the call. A test can change the store between the
        // start of a run and this point, and the pass then reports for a run that has become
        // outdated.
        const std::optional<CompletionTicket> ticket = followUp.claimNegatives();
        ASSERT_TRUE(ticket);
        QCoro::waitFor(ScanFollowUpSettlements::finishNegatives(&services, *ticket, completed, message));
    }

    // Members are built in this order and destroyed in reverse. The application comes before the
    // Qt objects, the folder before what is kept in it, and the registry and preferences before
    // the binding and follow-up that are given them.
    QCoreApplication* app = application();
    ovelmere::testing::TempDir folder;
    CatalogueBindingRegistry registry;
    ScanCatalogueBinding binding{folder / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                 CatalogueIncarnationCalls::core()};
    platform::Preferences preferences{folder / "preferences.json"};
    ScanSavedFollowUp followUp{registry, &preferences};
    ScanCatalogueBindingValue pair{};
    // Starts from the live calls; SetUp() replaces just the answer about free space, so job state
    // is really written to and read from the catalogue.
    ScanWorklistCore core = ScanWorklistCore::live();
    std::optional<ScanWorklistStore> store{};
    ScanFollowUpServices services{};
    Report materialized{.completed = true};
    std::vector<TerminalResult> heard;
    std::function<void()> thumbnailsDone{};
    size_t builtRecords = 0;
    std::string builtJob;
    int cullingStarts = 0;
    int materializations = 0;
    int negativesPosts = 0;
};

}  // namespace

TEST_F(FollowUpRun, AWholeRunGoesFromThumbnailsToItsSavedResult)
{
    // As the whole-machine scan leaves a job whose photos are added.
    ASSERT_EQ(store->performExpectingNumber({.value = Operation::ArmFollowUp{}}).value, 1);
    write("analysisStage", encodeStateText("awaitingSearch"));
    // The same stage goes into the preferences, tied to the catalogue pair. A run moves both
    // copies on, and the checks below read both.
    followUp.analysisStage()->write(Stage::awaitingSearch, pair);
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {}, false);
    waitUntil([this] { return bool(thumbnailsDone); });
    ASSERT_TRUE(thumbnailsDone) << followUp.lastFailureText().value_or("");
    EXPECT_EQ(builtRecords, 1u);
    EXPECT_EQ(builtJob, "JOB-R");
    EXPECT_EQ(materializations, 1) << "a whole-machine start with the resume argument downloads";
    EXPECT_FALSE(raw("scanThumbnailMaterializationResult")) << "a clean download run saves no receipt";
    // The job is in flight only while the start is being admitted. By now the run lives on in
    // progress(), and it has given its catalogue reservation back although its work is not
    // finished.
    EXPECT_TRUE(followUp.inFlightJobIDs().empty());
    EXPECT_TRUE(binding.reservationIDs().empty());

    // Releasing the thumbnails lets the run go by itself through culling and the search step to
    // the request for negatives, where it waits once more.
    thumbnailsDone();
    waitUntil([this] { return followUp.progress() && followUp.progress()->enrichment && negativesPosts == 1; });
    EXPECT_EQ(cullingStarts, 1);
    EXPECT_EQ(raw("thumbnailsSettled"), std::optional<std::string>("true"));
    ASSERT_TRUE(followUp.progress());
    ASSERT_TRUE(followUp.progress()->search);
    // The services hold no search index builder, so the step is settled with this text and the run
    // moves on instead of waiting for a build.
    EXPECT_EQ(followUp.progress()->search->message, kSearchIndexUnavailableText);
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingNegatives\""));
    EXPECT_EQ(followUp.savedStage(), Stage::awaitingNegatives);
    EXPECT_EQ(negativesPosts, 1);

    negativesPass(true, "No film negatives were found.");
    waitUntil([this] { return !heard.empty(); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].completed);
    // The result keeps the order of the steps: enrichment, search, negatives. No download line
    // comes first, since the downloads completed without anything to say.
    EXPECT_EQ(heard[0].messages, (std::vector<std::string>{kEnrichmentDone, kSearchIndexUnavailableText,
                                                            "No film negatives were found."}));
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"complete\""));
    EXPECT_EQ(decodeTerminalResult(*raw("scanTerminalResult")), heard[0]);
    // Once the scan is complete, the stage in the preferences is removed, while the store keeps
    // "complete".
    EXPECT_FALSE(preferences.value(SavedAnalysisStage::kPreferenceKey));
    EXPECT_FALSE(followUp.progress());
    EXPECT_TRUE(binding.reservationIDs().empty());

    // Opened again: the saved result is handed back as it was, nothing is rebuilt.
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    waitUntil([this] { return heard.size() == 2; });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], heard[0]);
    // The counter still stands at 1 from the first run, so the second result was read from the
    // store and not worked out again.
    EXPECT_EQ(cullingStarts, 1);
    EXPECT_FALSE(followUp.progress());
}

TEST_F(FollowUpRun, ARunWhoseFollowUpGoesWhileItWaitsEndsAndGivesBackItsAdmission)
{
    ASSERT_EQ(store->performExpectingNumber({.value = Operation::ArmFollowUp{}}).value, 1);
    write("analysisStage", encodeStateText("awaitingSearch"));
    // Uses a follow-up of its own, so it can be destroyed in the middle of a run while the
    // fixture's object stays whole.
    auto leaving = std::make_unique<ScanSavedFollowUp>(registry, &preferences);
    services.followUp = leaving.get();
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {}, false);
    // No event has been processed since the start, so the reservation was taken during the call
    // itself and the run is suspended at this point.
    ASSERT_EQ(binding.reservationIDs().size(), 1u) << "the run waits for its admission";
    leaving.reset();  // the application quits meanwhile

    waitUntil([this] { return binding.reservationIDs().empty(); });
    EXPECT_TRUE(binding.reservationIDs().empty());
    // That nothing happens cannot be waited for with a condition. The loop is pumped for another
    // 200 milliseconds, so that a step still queued would get its chance to run and be noticed.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < settled)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(thumbnailsDone);
    EXPECT_EQ(builtRecords, 0u);
}

TEST_F(FollowUpRun, ARelaunchedFollowUpResumesAtItsSavedStage)
{
    // Saved before the quit: the search was settled for generation 0 and nothing else is owed.
    write("analysisStage", encodeStateText("awaitingNegatives"));
    // With nothing owed, thumbnails and culling count as finished, and the run reports their usual
    // closing line without starting either.
    write("followUpOwed", encodeStateBool(false));
    // The job was never armed in this test, so its generation is 0 and the receipt fits. Its text
    // is then handed on as the result of the search step.
    write("scanSearchResult", encodeRecord(AnalysisReceipt{"JOB-R", 0, "The search index is up to date."}));
    followUp.analysisStage()->write(Stage::awaitingNegatives, pair);

    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    waitUntil([this] { return negativesPosts > 0; });
    ASSERT_TRUE(followUp.progress());
    EXPECT_EQ(negativesPosts, 1);
    EXPECT_FALSE(thumbnailsDone) << "no thumbnail work when nothing is owed";
    EXPECT_EQ(materializations, 0);
    EXPECT_EQ(followUp.progress()->enrichment->message, kEnrichmentDone);
    EXPECT_EQ(followUp.progress()->search->message, "The search index is up to date.");
    EXPECT_TRUE(followUp.progress()->search->completed);
    // An empty step means still open, so the run cannot end yet. It waits for the pass reported
    // next.
    EXPECT_FALSE(followUp.progress()->negatives);

    negativesPass(false, "Looking for film negatives stopped.");
    waitUntil([this] { return !heard.empty(); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].completed);
    EXPECT_EQ(heard[0].messages.back(), "Looking for film negatives stopped.");
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingNegatives\"")) << "an unfinished pass writes nothing";
    // Without a receipt and with the stage unchanged, a later start can ask for the pass again.
    EXPECT_FALSE(raw("scanNegativesResult"));
}

TEST_F(FollowUpRun, StagesThatOweNothingOrAreNotReadyEndAtOnce)
{
    // No stage has been saved for this job, which the run treats as a scan that still has photos
    // to add.
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    waitUntil([this] { return !heard.empty(); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].messages, std::vector<std::string>{"The scan still has photos to add, so thumbnails and the "
                                                          "rest of the work that follows are waiting."});
    EXPECT_TRUE(followUp.inFlightJobIDs().empty());

    // Nothing owed and a stage before the search is the mixed case: enrichment counts as done
    // while the other two steps must wait. One step that waits is enough to make the whole result
    // not completed.
    write("analysisStage", encodeStateText("importing"));
    write("followUpOwed", encodeStateBool(false));
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    waitUntil([this] { return heard.size() == 2; });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[1].completed);
    EXPECT_EQ(heard[1].messages,
              (std::vector<std::string>{kEnrichmentDone,
                                        "The search index waits until the scan has finished adding photos.",
                                        "Looking for film negatives waits until the scan has finished adding photos."}));
    EXPECT_TRUE(binding.reservationIDs().empty());
}

TEST_F(FollowUpRun, ResultsOfAReplacedRunOrCatalogueWriteNothing)
{
    write("analysisStage", encodeStateText("awaitingNegatives"));
    write("followUpOwed", encodeStateBool(false));
    followUp.analysisStage()->write(Stage::awaitingNegatives, pair);

    // A newer generation is armed behind the run's back.
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    waitUntil([this] { return followUp.progress().has_value(); });
    // The run's ticket was made for generation 0, and arming raises the store to 1. The pass below
    // still completes, but its ticket is now out of date, so the listener hears one replacement
    // line instead of a result.
    ASSERT_EQ(store->performExpectingNumber({.value = Operation::ArmFollowUp{}}).value, 1);
    negativesPass(true, "No film negatives were found.");
    waitUntil([this] { return !heard.empty(); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].messages, std::vector<std::string>{"A newer run took the place of this one before the look "
                                                          "for film negatives was finished."});
    EXPECT_FALSE(raw("scanNegativesResult"));
    // The stage must not move on for a refused result, or the pass owed to the newer generation
    // would be skipped.
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingNegatives\""));
    EXPECT_TRUE(binding.reservationIDs().empty());

    // The catalogue is replaced while the run waits for its negatives.
    write("followUpOwed", encodeStateBool(false));
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    waitUntil([this] { return followUp.progress().has_value(); });
    ASSERT_TRUE(followUp.progress());
    // This run started after the arming and so has the current generation. That rules out the
    // refusal tested above and leaves the changed catalogue as the one difference.
    EXPECT_EQ(followUp.progress()->ticket.generation, 1);
    const std::optional<CompletionTicket> ticket = followUp.claimNegatives();
    ASSERT_TRUE(ticket);
    // Only the incarnation changes while the file identity stays the same. Half of the pair is
    // enough to make it another catalogue.
    registry.setBaseline(ScanCatalogueBindingValue{"restored", pair.fileIdentity});
    QCoro::waitFor(ScanFollowUpSettlements::finishNegatives(&services, *ticket, true, "No film negatives were found."));
    // No waiting is needed: the listener has been told by the time finishNegatives() is done.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].messages, std::vector<std::string>{ScanSavedFollowUp::kLibraryChangedText});
    EXPECT_FALSE(raw("scanNegativesResult"));
    EXPECT_FALSE(followUp.progress());
}

TEST_F(FollowUpRun, ASecondStartJoinsTheRunOrIsToldItIsUnderWay)
{
    write("analysisStage", encodeStateText("awaitingSearch"));
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    // The first start is still being admitted, so there is no progress to join yet. The second is
    // answered during the call, which is why heard holds one entry although no event has been
    // processed.
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    EXPECT_EQ(heard.size(), 1u);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].messages, std::vector<std::string>{ScanSavedFollowUp::kAlreadyUnderWayText});
    waitUntil([this] { return bool(thumbnailsDone); });
    ASSERT_TRUE(followUp.progress());

    // Now the run has progress, so this listener is added to it and hears nothing yet. The two
    // listeners are those of the first and third starts; the second was already answered.
    ScanFollowUpRun::startFollowUp(&services, *store, hear(), {});
    EXPECT_EQ(followUp.progress()->listeners.size(), 2u) << "joins the current run";
    const CompletionTicket first = followUp.progress()->ticket;

    // A start that takes over: the running follow-up hears it was replaced, once per listener.
    followUp.inFlightJobIDs().clear();
    // Clearing the in-flight set lets a start through while the earlier run is still held at its
    // thumbnails. It brings no listener of its own, so the entries counted below can come only
    // from the earlier run.
    ScanFollowUpRun::startFollowUp(&services, *store, {}, {});
    waitUntil([this] { return followUp.inFlightJobIDs().empty(); });
    EXPECT_TRUE(followUp.isActive(first)) << "an untracked run installs no progress";
    // A new attempt id makes this a different run of the same job and catalogue. Installing it
    // drops the earlier progress and tells its two listeners, which takes heard from 1 entry to 3.
    followUp.install({.jobID = "JOB-R", .binding = pair, .attempt = QUuid::createUuid()}, {});
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].messages,
              std::vector<std::string>{"A newer run of the work that follows a scan took the place of this one."});
    EXPECT_EQ(heard[2], heard[1]);
}

TEST_F(FollowUpRun, SelfResumptionWaitsForOwedWorkAndHappensOncePerProcess)
{
    write("analysisStage", encodeStateText("awaitingSearch"));
    // While this work is owed, the scan must not take itself up. The refused try is not noted in
    // startedJobIDs, since a note would block the try that succeeds further down.
    preferences.setBool("cullingPassPending", true);
    ScanFollowUpRun::resumeScanByItself(&services, *store, "the search index");
    EXPECT_TRUE(followUp.inFlightJobIDs().empty());
    EXPECT_FALSE(followUp.startedJobIDs().contains("JOB-R"));

    preferences.setBool("cullingPassPending", false);
    ScanFollowUpRun::resumeScanByItself(&services, *store, "the search index");
    waitUntil([this] { return bool(thumbnailsDone); });
    EXPECT_TRUE(followUp.startedJobIDs().contains("JOB-R"));
    EXPECT_EQ(materializations, 0) << "a scan that takes itself up downloads nothing";
    ASSERT_TRUE(followUp.progress());

    // Not again in this process, whether or not a run is alive.
    thumbnailsDone = {};
    // The stored completion was emptied first, so a new thumbnail build would fill it again and
    // show. This call comes while the run is alive and the next one after fail() has ended it;
    // both are held back by the job's entry in startedJobIDs.
    ScanFollowUpRun::resumeScanByItself(&services, *store, "the search index");
    followUp.fail(followUp.progress()->ticket, "Ended.");
    ScanFollowUpRun::resumeScanByItself(&services, *store, "the look for film negatives");
    QCoreApplication::processEvents();
    EXPECT_FALSE(thumbnailsDone);
    EXPECT_FALSE(followUp.progress());
}

TEST_F(FollowUpRun, SearchSettlementStoresOrRefusesTheBuild)
{
    write("analysisStage", encodeStateText("awaitingSearch"));
    followUp.analysisStage()->write(Stage::awaitingSearch, pair);
    // The store was never armed and stands at generation 0, so a ticket for generation 1 cannot
    // belong to it.
    const CompletionTicket stale{.jobID = "JOB-R", .binding = pair, .generation = 1, .attempt = QUuid::createUuid()};
    // Installs the progress directly instead of starting a run, so that the settlement is tested
    // without thumbnails or culling before it.
    followUp.install(stale, {hear()}, *store, &binding);
    QCoro::waitFor(ScanFollowUpSettlements::settleSearchIndex(&services, "Indexed.", stale, false));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].messages, std::vector<std::string>{"The search index could not be confirmed. The search index "
                                                          "that was built does not belong to this scan."});
    EXPECT_FALSE(raw("scanSearchResult"));
    // The negatives pass is marked as owed even though the search result was refused, so that work
    // is not lost with it.
    EXPECT_TRUE(preferences.boolValue("negativeDetectionPassPending"));

    const CompletionTicket current{.jobID = "JOB-R", .binding = pair, .generation = 0, .attempt = QUuid::createUuid()};
    followUp.install(current, {hear()}, *store, &binding);
    // This ticket does fit the store. The last argument alone, true for a whole-machine run, keeps
    // the result from being stored.
    QCoro::waitFor(ScanFollowUpSettlements::settleSearchIndex(&services, "Indexed.", current, true));
    ASSERT_TRUE(followUp.progress()->search);
    EXPECT_EQ(followUp.progress()->search->message, "The scan changed before the search index could be confirmed.")
        << "a whole-machine run holds the settlement back";

    // A scan that does not track its completion is simply complete.
    write("trackScanCompletion", encodeStateBool(false));
    // No ticket is given because no run is waiting. Without tracking there is no negatives stage
    // to wait for, so the job goes from awaitingSearch straight to complete.
    QCoro::waitFor(ScanFollowUpSettlements::settleSearchIndex(&services, "Indexed.", std::nullopt, false));
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"complete\""));
    EXPECT_FALSE(preferences.value(SavedAnalysisStage::kPreferenceKey));
    EXPECT_TRUE(binding.reservationIDs().empty());
}

TEST_F(FollowUpRun, ASearchOwedAtLaunchMovesTheWaitingScanOn)
{
    // Quit while the scan waited for its search index, with the thumbnails already settled.
    write("analysisStage", encodeStateText("awaitingSearch"));
    write("followUpOwed", encodeStateBool(false));
    // Recovery reads the saved job and puts its stage in the preferences, where the test has
    // written nothing. It also marks the search as owed, which is what the settlement below acts
    // on.
    QCoro::waitFor(recoverFollowUpAtLaunch(binding, *followUp.analysisStage(), preferences, followUp, core));
    ASSERT_EQ(followUp.savedStage(), Stage::awaitingSearch) << followUp.lastFailureText().value_or("");
    ASSERT_TRUE(preferences.boolValue("searchIndexPassPending"));

    QCoro::waitFor(ScanFollowUpSettlements::settleOwedSearchAtLaunch(&services));
    // The test starts no run itself. The settlement takes up the waiting scan, and the counter
    // shows that the run got as far as its negatives.
    waitUntil([this] { return negativesPosts > 0; });
    EXPECT_FALSE(preferences.boolValue("searchIndexPassPending"));
    EXPECT_TRUE(followUp.startedJobIDs().contains("JOB-R")) << "the scan took itself up";
    EXPECT_EQ(negativesPosts, 1);
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingNegatives\""));
    EXPECT_EQ(followUp.savedStage(), Stage::awaitingNegatives);
    // The pass looks at the stage in the preferences before it runs. If that copy were still at
    // awaitingSearch, the pass would wait although the store had moved on.
    EXPECT_FALSE(followUp.analysisStage()->negativesMustWait(false)) << "the film-negative pass may run";
    ASSERT_TRUE(followUp.progress());
    ASSERT_TRUE(followUp.progress()->search);
    EXPECT_EQ(followUp.progress()->search->message, kSearchIndexUnavailableText);
    EXPECT_TRUE(binding.reservationIDs().empty());

    // Nothing is owed any more: a second call settles nothing.
    QCoro::waitFor(ScanFollowUpSettlements::settleOwedSearchAtLaunch(&services));
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingNegatives\""));
}

TEST_F(FollowUpRun, ASearchOwedAtLaunchIsLeftToABuilderWhereThereIsOne)
{
    write("analysisStage", encodeStateText("awaitingSearch"));
    followUp.analysisStage()->write(Stage::awaitingSearch, pair);
    preferences.setBool("searchIndexPassPending", true);
    // That a builder is set is what counts here. It does nothing, so any change seen below would
    // have to come from the settlement.
    services.startSearchIndexFollowUp = [] {};
    QCoro::waitFor(ScanFollowUpSettlements::settleOwedSearchAtLaunch(&services));
    // The mark has to stay, since it is what tells that the index is still to be built. The job
    // likewise keeps its stage, and no run is started.
    EXPECT_TRUE(preferences.boolValue("searchIndexPassPending"));
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingSearch\""));
    EXPECT_TRUE(followUp.startedJobIDs().empty());
}

TEST(ScanSavedFollowUpSteps, StepUpdatesMarkWhatCanNoLongerRun)
{
    CatalogueBindingRegistry registry;
    const ScanCatalogueBindingValue pair{"inc", "file"};
    registry.setBaseline(pair);
    // Made without preferences, and later installed without a store or listeners, so the steps are
    // tested in memory alone.
    ScanSavedFollowUp followUp(registry);
    const CompletionTicket ticket{.jobID = "J", .binding = pair, .generation = 4, .attempt = QUuid::createUuid()};
    followUp.install(ticket, {});
    followUp.progress()->resumeNegativesOnEnrichmentEnd = true;
    // Once enrichment has stopped, the later steps cannot run any more. They are filled in as
    // still to be done, because a step left empty would keep the run waiting for it.
    followUp.enrichmentStopped(ticket, "Getting ready to make thumbnails stopped.", false);
    ASSERT_TRUE(followUp.progress()->search && followUp.progress()->negatives);
    EXPECT_EQ(followUp.progress()->search->message, "The search index is still to be built.");
    EXPECT_EQ(followUp.progress()->negatives->message, "Looking for film negatives is still to be done.");
    // A late completion must not turn the stopped step into a finished one; the first outcome
    // recorded for a step stands.
    followUp.finishEnrichment(ticket);
    EXPECT_FALSE(followUp.progress()->enrichment->completed) << "an ended step stays";

    struct Case {
        std::optional<AnalysisReceipt> receipt;
        std::string work;
        bool usable;
        std::string line;
    };
    // The ticket has generation 4. A receipt for 4 gives its own text, and one for 3 is refused. A
    // missing receipt is still usable, because the stage shows that the work was done and just its
    // numbers are gone. The work's first letter is raised for the start of the sentence, and the
    // empty text checks that this does not fail where there is no first letter.
    const Case cases[] = {
        {std::nullopt, "looking for film negatives", true,
         "Looking for film negatives was finished by an earlier run. Its numbers were not kept."},
        {std::nullopt, "", true, " was finished by an earlier run. Its numbers were not kept."},
        {AnalysisReceipt{"J", 4, "Indexed."}, "building the search index", true, "Indexed."},
        {AnalysisReceipt{"J", 3, "Indexed."}, "building the search index", false,
         "The saved result of building the search index is from a different run, so it was not used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ScanSavedFollowUp::stepFromReceipt(c.receipt, ticket, c.work), std::make_pair(c.usable, c.line));
    }
}

TEST_F(FollowUpRun, APublicationStartsOnceAndReachesListenersThatJoinedMeanwhile)
{
    const CompletionTicket ticket{.jobID = "JOB-R", .binding = pair, .generation = 0, .attempt = QUuid::createUuid()};
    followUp.install(ticket, {hear()}, *store, &binding);
    // This receipt is the only part that did not complete, which is enough to make the whole
    // result not completed although the three steps below succeeded.
    followUp.progress()->materialization = MaterializationReceipt{"JOB-R", 0, false, {"Downloads stopped."}};
    followUp.progress()->enrichment = FollowUpStep{true, "Enriched."};
    followUp.progress()->search = FollowUpStep{true, "Indexed."};
    followUp.progress()->negatives = FollowUpStep{true, "No negatives."};
    followUp.publishIfFinished();
    // The first call has set publishing, so this one must not begin a second publication. Two
    // saved results or doubled messages would follow otherwise.
    followUp.publishIfFinished();
    ASSERT_TRUE(followUp.progress() && followUp.progress()->publishing);
    // The result is still being saved, so a listener can join and be told when it is done. The
    // list of listeners is therefore read at the end of the publication, not at its beginning.
    EXPECT_TRUE(followUp.attachListener("JOB-R", hear()));
    waitUntil([this] { return heard.size() == 2; });
    // Pumps once more after both entries have arrived, so that a second publication still in the
    // queue would raise the count above 2.
    QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 2u) << "one publication, told to both listeners";
    EXPECT_EQ(heard[1], heard[0]);
    EXPECT_FALSE(heard[0].completed) << "the downloads did not complete";
    EXPECT_EQ(heard[0].messages,
              (std::vector<std::string>{"Downloads stopped.", "Enriched.", "Indexed.", "No negatives."}));
    EXPECT_FALSE(followUp.progress());
}

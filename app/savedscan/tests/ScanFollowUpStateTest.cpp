/*
 * Checks what a scan's follow-up work may write to its saved state and which results may reach a
 * listener. The fixture opens a real catalogue in a temporary folder and creates one job in it,
 * and its tests write through the State functions, then look at the stored text or the decoded
 * state. A write counts only while the ticket's generation equals the stored one, which arming
 * moves forward. The plain tests cover tickets, records and progress in memory without a store.
 * The last test joins both sides: steps are finished by hand, and the event loop runs until the
 * listener hears the outcome.
 */
#include "app/savedscan/ScanFollowUpState.h"

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Operation = coreapi::ScanWorklistOperation;
namespace State = ovelmere::ScanFollowUpState;

namespace {

// Members are destroyed in reverse order, so the store goes before the core it was created with,
// and the folder holding the catalogue goes last.
class FollowUpState : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does. All are static because a process may hold only one application object, while SetUp
        // runs again for each test.
        static int argc = 1;
        static char name[] = "ScanFollowUpStateTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));
        // The pair can be read only once the catalogue is initialised. It is kept as the binding
        // because tickets and reopening the job have to name the same catalogue.
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        ASSERT_FALSE(pair.error);
        binding = {.incarnation = pair.incarnation, .fileIdentity = pair.fileIdentity};
        // A fixed figure takes the machine's real free space out of the test. It is exactly the
        // reserve, and creation is expected to succeed with it.
        core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
        auto created = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity, {{.rootPath = "/r"}},
                                                 "JOB-F", {}, {}, {});
        // The streamed text is evaluated only when the assertion fails, so the failure is not
        // dereferenced after a successful create.
        ASSERT_TRUE(created.value) << created.failure->description();
        store.emplace(std::move(*created.value));
    }

    // Returns the stored JSON text undecoded, so a string comes back with its quotes. The
    // dereference removes the optional that tells whether the read worked; the one left is empty
    // when the key has no value.
    std::optional<std::string> raw(const std::string& key) const
    {
        return *store->performExpectingState({.value = Operation::ReadState{.key = key}}).value;
    }

    // Each call draws a new attempt, so two tickets of one generation still differ. Keep the
    // ticket in a variable where the same one is needed twice.
    CompletionTicket ticket(int64_t generation) const
    {
        return {.jobID = "JOB-F", .binding = binding, .generation = generation, .attempt = QUuid::createUuid()};
    }

    ovelmere::testing::TempDir folder;
    ScanWorklistCore core = ScanWorklistCore::live();
    ScanCatalogueBindingValue binding{};
    std::optional<ScanWorklistStore> store{};
};

}  // namespace

TEST_F(FollowUpState, ResultsOfAReplacedGenerationWriteNothing)
{
    // The record says generation 0 and is later saved under ticket 1 and read back unchanged, so
    // the ticket's generation is what gets compared, not the record's.
    const TerminalResult result{.completed = true, .messages = {"Done."}, .jobID = "JOB-F", .generation = 0};
    EXPECT_EQ(State::readFollowUpGeneration(*store).value, 0) << "absent reads as 0";
    // A refused write is an answer of false, not a failure. An empty optional would not equal
    // false, so these checks also prove that the call itself worked.
    EXPECT_EQ(State::saveTerminalResult(*store, ticket(1), result).value, false);
    EXPECT_FALSE(raw("scanTerminalResult"));

    // Arming takes the generation from 0 to 1 and returns the new number.
    const auto armed = store->performExpectingNumber({.value = Operation::ArmFollowUp{}});
    ASSERT_EQ(armed.value, 1);
    // One value lies below the stored 1 and one above it, so only an exact match may write; a test
    // for "at least" would let 2 through.
    for (const int64_t stale : {0, 2}) {
        SCOPED_TRACE(stale);
        EXPECT_EQ(State::saveTerminalResult(*store, ticket(stale), result).value, false);
        EXPECT_EQ(State::saveThumbnailsSettled(*store, stale).value, false);
        EXPECT_EQ(State::saveMaterializationReceipt(*store, ticket(stale), {"JOB-F", stale, true, {}}).value, false);
        EXPECT_EQ(State::settleFollowUp(*store, stale).value, false);
    }
    EXPECT_FALSE(raw("scanTerminalResult"));
    EXPECT_FALSE(raw("thumbnailsSettled"));
    EXPECT_FALSE(raw("scanThumbnailMaterializationResult"));

    EXPECT_EQ(State::saveTerminalResult(*store, ticket(1), result).value, true);
    EXPECT_EQ(decodeTerminalResult(*raw("scanTerminalResult")), result);
    EXPECT_EQ(State::saveThumbnailsSettled(*store, 1).value, true);
    EXPECT_EQ(raw("thumbnailsSettled"), std::optional<std::string>("true"));
    // Arming left a follow-up owed, and settling with the matching generation clears that.
    EXPECT_EQ(State::settleFollowUp(*store, 1).value, true);
    EXPECT_EQ(State::readSavedState(*store).value->followUpOwed, false);
}

TEST_F(FollowUpState, NegativesResultOnlyAtItsStageAndRetriesRearm)
{
    // State values are JSON text, so the stage has to go through encodeStateText. The call returns
    // a failure if there is one, hence ASSERT_FALSE.
    ASSERT_FALSE(store->performExpectingDone(
        {.value = Operation::WriteState{.key = "analysisStage", .value = encodeStateText("awaitingSearch")}}));
    // Generation 0 is the stored one here, so the stage alone causes the refusal.
    EXPECT_EQ(State::saveNegativesResult(*store, ticket(0), "No film negatives.").value, false);
    EXPECT_FALSE(raw("scanNegativesResult"));

    // The caller names the stage it believes the scan is in. The stored stage is awaitingSearch,
    // so the retry fails with a message, unlike the plain false of a stale save.
    const auto moved = State::rearmForRetry(*store, 0, std::string("awaitingNegatives"), "importing");
    ASSERT_TRUE(moved.failure);
    EXPECT_EQ(moved.failure->description(), "The scan changed before the thumbnail downloads could be tried again.");
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingSearch\"")) << "nothing written";
    // With the right stage the same call arms again, from 0 to 1, and tickets of generation 0 are
    // stale from here on.
    EXPECT_EQ(State::rearmForRetry(*store, 0, std::string("awaitingSearch"), "importing").value, 1);

    ASSERT_FALSE(store->performExpectingDone(
        {.value = Operation::WriteState{.key = "analysisStage", .value = encodeStateText("awaitingNegatives")}}));
    // Both conditions now hold. The save stores the message as a receipt of generation 1 and also
    // moves the stage to complete.
    EXPECT_EQ(State::saveNegativesResult(*store, ticket(1), "No film negatives.").value, true);
    const auto saved = State::readSavedState(*store);
    ASSERT_TRUE(saved.value);
    EXPECT_EQ(saved.value->analysisStage, std::optional<std::string>("complete"));
    ASSERT_TRUE(saved.value->negativesReceipt);
    EXPECT_EQ(saved.value->negativesReceipt->message, "No film negatives.");
    EXPECT_EQ(saved.value->negativesReceipt->generation, 1);
}

TEST_F(FollowUpState, NegativesStoreOnlyForATrackedScanWaitingForNegatives)
{
    // ASSERT inside a lambda returns from the lambda only, so a failed write marks the test as
    // failed while the body carries on.
    auto write = [this](const std::string& key, const std::string& json) {
        ASSERT_FALSE(store->performExpectingDone({.value = Operation::WriteState{.key = key, .value = json}}));
    };
    write("analysisStage", encodeStateText("awaitingNegatives"));
    // The outer optional tells whether the lookup worked and the inner one whether a store
    // qualifies. The stage already fits, so what rules the job out is the absent tracking value; a
    // stored false does the same below.
    EXPECT_FALSE(*State::negativesStore(core, binding).value) << "not tracked";
    write("trackScanCompletion", encodeStateBool(false));
    EXPECT_FALSE(*State::negativesStore(core, binding).value);
    write("trackScanCompletion", encodeStateBool(true));
    const auto found = State::negativesStore(core, binding);
    ASSERT_TRUE(found.value && *found.value);
    EXPECT_EQ((*found.value)->header().jobID, "JOB-F");
    // Tracking stays on while the stage moves away, which shows that the stage is a condition of
    // its own.
    write("analysisStage", encodeStateText("awaitingSearch"));
    EXPECT_FALSE(*State::negativesStore(core, binding).value);
}

TEST_F(FollowUpState, ARelaunchReadsTheSavedStageBack)
{
    ASSERT_FALSE(store->performExpectingDone(
        {.value = Operation::WriteState{.key = "analysisStage", .value = encodeStateText("awaitingSearch")}}));
    ASSERT_EQ(store->performExpectingNumber({.value = Operation::ArmFollowUp{}}).value, 1);
    ASSERT_EQ(State::saveMaterializationReceipt(*store, ticket(1), {"JOB-F", 1, true, {"Thumbnails downloaded."}}).value,
              true);
    // Drops the store that did the writing, so the values below are read through a newly opened
    // one.
    store.reset();

    // A new process: the job is found again through its binding alone.
    const auto reopened = ScanWorklistStore::open(core, "JOB-F", {binding.incarnation, binding.fileIdentity});
    ASSERT_TRUE(reopened.value) << reopened.failure->description();
    const auto saved = State::readSavedState(*reopened.value);
    ASSERT_TRUE(saved.value);
    EXPECT_EQ(saved.value->analysisStage, std::optional<std::string>("awaitingSearch"));
    EXPECT_TRUE(saved.value->followUpOwed);
    ASSERT_TRUE(saved.value->materializationReceipt);
    EXPECT_EQ(saved.value->materializationReceipt->messages, std::vector<std::string>{"Thumbnails downloaded."});
    EXPECT_EQ(State::readFollowUpGeneration(*reopened.value).value, 1);

    // The record has a job ID and nothing else. One value that cannot be decoded fails the whole
    // read, and the message names its key.
    ASSERT_FALSE(reopened.value->performExpectingDone(
        {.value = Operation::WriteState{.key = "scanSearchResult", .value = "{\"jobID\":\"JOB-F\"}"}}));
    EXPECT_EQ(State::readSavedState(*reopened.value).failure->description(),
              "The saved scan value \"scanSearchResult\" could not be read.");
}

TEST(ScanSavedFollowUp, AResultIsAcceptedOnlyForTheActiveCurrentTicket)
{
    CatalogueBindingRegistry registry;
    const ScanCatalogueBindingValue pair{"inc", "file"};
    registry.setBaseline(pair);
    ScanSavedFollowUp followUp(registry);
    const CompletionTicket ticket{.jobID = "J", .binding = pair, .generation = 1, .attempt = QUuid::createUuid()};
    std::vector<TerminalResult> heard;
    // No store is passed, so this covers only the ticket check and the listener.
    followUp.install(ticket, {[&heard](const TerminalResult& result) { heard.push_back(result); }});

    CompletionTicket older = ticket;
    // Job, binding and generation stay the same, so the attempt alone tells the two tickets apart.
    older.attempt = QUuid::createUuid();
    EXPECT_FALSE(followUp.confirmResult(older)) << "another attempt is dropped without a word";
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(followUp.confirmResult(ticket));

    registry.setBaseline(ScanCatalogueBindingValue{"inc-2", "file"});  // the catalogue was replaced
    // The ticket still names the old incarnation. Its listener is told once that the library
    // changed, and the ticket stops being active, so the repeated call below finds nothing to
    // report.
    EXPECT_FALSE(followUp.confirmResult(ticket));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (TerminalResult{.completed = false,
                                        .messages = {"Your library changed before the result of this work could be confirmed."}}));
    EXPECT_FALSE(followUp.activeTicket());
    EXPECT_FALSE(followUp.confirmResult(ticket));
    EXPECT_EQ(heard.size(), 1u);
}

TEST(ScanSavedFollowUp, RecordsRoundTripAndRefuseMissingKeys)
{
    const TerminalResult bare{.completed = false, .messages = {"a", "b"}};
    // The job ID and generation were never set, so their keys are left out instead of being
    // written as null.
    EXPECT_EQ(encodeRecord(bare), R"({"completed":false,"messages":["a","b"]})");
    EXPECT_EQ(decodeTerminalResult(encodeRecord(bare)), bare);
    EXPECT_NE(decodeTerminalResult(R"({"completed":false,"messages":["b","a"]})"), bare);
    EXPECT_FALSE(decodeAnalysisReceipt(R"({"jobID":"J","generation":1})"));
    // Unknown keys are ignored, but a missing key or a number written as a string refuses the
    // record.
    EXPECT_TRUE(decodeAnalysisReceipt(R"({"jobID":"J","generation":1,"message":"m","extra":2})"));
    EXPECT_FALSE(decodeMaterializationReceipt(R"({"jobID":"J","generation":"1","completed":true,"messages":[]})"));
    EXPECT_EQ(decodeStateText(encodeStateText("say \"hi\"")), std::optional<std::string>("say \"hi\""));
    EXPECT_EQ(decodeStateInteger("12"), 12);
    EXPECT_FALSE(decodeStateInteger("1.5"));
}

TEST(ScanSavedFollowUp, TheTerminalResultWaitsForEveryStep)
{
    CompletionProgress progress{.ticket = {.jobID = "J", .generation = 3}};
    progress.enrichment = FollowUpStep{true, "Sharpness scores, similar groups and faces are ready."};
    progress.search = FollowUpStep{true, "Search is ready."};
    // Two of the three steps are in; without the negatives step there is no result yet.
    EXPECT_FALSE(progress.terminalResult());
    progress.negatives = FollowUpStep{true, "No film negatives."};
    EXPECT_EQ(progress.terminalResult(),
              (TerminalResult{.completed = true,
                              .messages = {"Sharpness scores, similar groups and faces are ready.", "Search is ready.",
                                           "No film negatives."},
                              .jobID = "J",
                              .generation = 3}));
    // This receipt is optional, as the result above came about without it. Once present, its
    // messages go first and its false makes the whole result incomplete, although the three steps
    // succeeded.
    progress.materialization = MaterializationReceipt{"J", 3, false, {"Library thumbnail downloads or repairs that failed: 1."}};
    const auto result = progress.terminalResult();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->completed) << "downloads that did not complete";
    EXPECT_EQ(result->messages.front(), "Library thumbnail downloads or repairs that failed: 1.");
}

namespace {

// Runs the event loop until `done` or a minute has passed.
void waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Without WaitForMoreEvents the call returns when nothing is pending, so the condition is
    // polled. Running out of time is not reported, so callers have to check the condition
    // themselves.
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST_F(FollowUpState, AFinishedRunIsSavedThenPublishedOnlyForItsGenerationAndCatalogue)
{
    CatalogueBindingRegistry registry;
    ScanCatalogueBinding scanBinding(folder / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                     CatalogueIncarnationCalls::core());
    QCoro::waitFor(scanBinding.bootstrap());
    // Tickets carry the fixture's binding, so the baseline must equal it before any run can be
    // confirmed.
    ASSERT_EQ(scanBinding.baseline(), binding);
    ScanSavedFollowUp followUp(registry);

    // Plays one run to its end. The listener writes to a local variable, so the event loop has to
    // run in here until the result arrives.
    auto finishRun = [&](const CompletionTicket& ticket) {
        std::optional<TerminalResult> heard;
        followUp.install(ticket, {[&heard](const TerminalResult& result) { heard = result; }}, *store, &scanBinding);
        followUp.progress()->enrichment = FollowUpStep{true, "Enriched."};
        followUp.progress()->search = FollowUpStep{true, "Indexed."};
        followUp.progress()->negatives = FollowUpStep{true, "No negatives."};
        followUp.publishIfFinished();
        waitUntil([&heard] { return heard.has_value(); });
        return heard;
    };

    // Nothing has been armed, so the stored generation is 0 and a ticket of 1 does not match. The
    // listener still hears why nothing was saved.
    const CompletionTicket stale = ticket(1);
    const auto replaced = finishRun(stale);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->messages, std::vector<std::string>{"A newer run took the place of this one before its result was saved."});
    EXPECT_FALSE(raw("scanTerminalResult"));

    const CompletionTicket current = ticket(0);
    const auto published = finishRun(current);
    ASSERT_TRUE(published);
    EXPECT_TRUE(published->completed);
    EXPECT_EQ(published->generation, 0);
    EXPECT_EQ(decodeTerminalResult(*raw("scanTerminalResult")), published);
    EXPECT_TRUE(scanBinding.reservationIDs().empty());

    // The catalogue moves under the run: nothing is saved and the run says why.
    ASSERT_FALSE(store->performExpectingDone({.value = Operation::WriteState{.key = "scanTerminalResult", .value = "{}"}}));
    registry.setBaseline(ScanCatalogueBindingValue{"replaced", binding.fileIdentity});
    // The generation is the current one, so only the changed incarnation can stop this run.
    CompletionTicket moved = ticket(0);
    const auto changed = finishRun(moved);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->messages,
              std::vector<std::string>{"Your library changed before the result of this work could be confirmed."});
    EXPECT_EQ(raw("scanTerminalResult"), std::optional<std::string>("{}"));
    // The refused run must give its reservation back as well, just as the published one did.
    EXPECT_TRUE(scanBinding.reservationIDs().empty());
}

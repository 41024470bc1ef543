/*
 * Runs menu imports through UnfinishedJobs with scripted readers and checks the read-back, in
 * which the job left by a menu pass is taken over as a carry-on. A reader answers an ImportResult
 * for the picks, and the job judges its items from that. The tests then compare the item's state
 * in memory, the control saved in the catalogue, the log lines and the job's closing. Several
 * tests wrap the catalogue's setCarryOnControl or the pause, so that refused saves and retry waits
 * can be staged. Hooks, readers and watchers have to be in place before importFromMenu, because
 * the pass runs within that call.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

// Matched as a substring of log messages. A change to the logged wording makes the counts zero,
// which the tests that expect no such message would not notice.
constexpr const char* kUnsavedSettlement = "are finished. They wait for Try Again or the next opening.";

// The state of the menu job's one item when the read that took the job over first showed its
// waiting lines, before anything else moved it.
struct FirstShownState {
    // Stays empty until a change arrives while a carry-on with at least one item exists. Later
    // changes are ignored because the value is set by then.
    std::optional<State> state{};
    // Has to be called before the import, or the first showing is missed. The connection captures
    // this object and the jobs by reference and uses the status as its context, so it ends when
    // the status is destroyed; until then this object must stay alive.
    void watch(UnfinishedJobs& jobs)
    {
        QObject::connect(&jobs.status(), &FileImportCarryOnStatus::changed, &jobs.status(), [this, &jobs] {
            if (!state && !jobs.carryOns().empty() && !jobs.carryOns().front()->items.empty())
                state = jobs.carryOns().front()->items.front().state;
        });
    }
};

// Turns the result of a pass that finished the chosen folder into the case's.
using Shape = void (*)(ImportResult&, FileImportRootResult&);

// Answers one result for the pass, shaped from a finished root result of the chosen folder.
UnfinishedJobs::ItemReader shapedReader(int& reads, const FileImportPick& pick, Shape shape)
{
    // The pick and the shape are copied into the closure, but the counter is held by reference and
    // has to outlive the jobs that keep the reader.
    return [&reads, pick, shape](std::vector<std::string> urls, FileImportAttempt,
                                 std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        ++reads;
        ImportResult result;
        // Starts as a finished folder, one file discovered and one verified, under the item's own
        // id. Whatever a shape leaves alone therefore speaks for settling the item. Just the first
        // url is answered, so this reader suits jobs with a single pick.
        FileImportRootResult root{.path = urls.at(0), .itemID = pick.itemID, .discovered = 1, .verified = 1};
        // The shape runs before the root is copied into the result; a change made to the root
        // afterwards would be lost.
        shape(result, root);
        result.rootResults.push_back(root);
        co_return result;
    };
}

// Runs one menu import per case, with a reader whose result differs from a finished folder in a
// single respect, or with a finished folder whose settling saves are refused. The state is checked
// twice: as first shown after the read, and, where nothing moves the item on, after the import
// returned.
TEST_F(UnfinishedJobsTest, AMenuPassLeavesEachItemItDidNotSettleInTheStateThePassGaveIt)
{
    struct Case {
        const char* what;
        Shape shape;
        bool savesRefused;  // every save that would settle the item fails
        State state;
    };
    const std::vector<Case> cases{
        {"a pass put off before it read anything", [](ImportResult& r, FileImportRootResult&) {
             r.admissionDeferred = true;
         }, false, State::deferred},
        {"a metadata failure that stops the import", [](ImportResult& r, FileImportRootResult& root) {
             // The root result still says finished, so it is the stopping failure, given for a
             // path below the root, that has to make the item failed.
             r.metadataFailures.push_back({.path = root.path + "/a.jpg", .failure = {.stopsImport = true}});
         }, false, State::failed},
        {"its drive went away", [](ImportResult&, FileImportRootResult& root) {
             root.disposition = FileImportRootResult::Disposition::unavailable;
         }, false, State::missing},
        {"it could not be confirmed as the folder chosen", [](ImportResult&, FileImportRootResult& root) {
             // The counts still say one of one verified; the refusal must outweigh them and give
             // unverified rather than done.
             root.verificationRefused = true;
         }, false, State::unverified},
        {"a root result without the item's id", [](ImportResult&, FileImportRootResult& root) {
             // The path still matches the pick. Expecting failed here pins that a matching path
             // without the id does not settle an item.
             root.itemID.reset();
         }, false, State::failed},
        {"finished, but not saved as settled in four tries", [](ImportResult&, FileImportRootResult&) {},
         true, State::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileImportPick pick = folderPick(c.what);
        FirstShownState shown;  // outlives the jobs it watches
        RecordedPauses pauses;
        std::atomic<int> probes = 0;
        UnfinishedJobs::Services with = services(countingProbe(probes));
        // Records the waits between saves, so that the retry schedule can be compared below.
        with.pause = pauses.pause();
        // Refuses just the controls that name a settled item. Other writes still reach the
        // catalogue, so the job can be started and its tries recorded as usual, and the failure is
        // confined to the settlement.
        with.catalogue.setCarryOnControl = [&c](int64_t runId, std::string text) -> QCoro::Task<bool> {
            const std::optional<FileImportJobControl> control = decodeJobControl(text);
            if (c.savesRefused && control && !control->settledItemIDs.empty())
                co_return false;
            co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        // Answers that the library is not busy, so the pass is free to start.
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        int reads = 0;
        jobs.installItemReader(shapedReader(reads, pick, c.shape));
        shown.watch(jobs);
        std::vector<std::string> unsaved;
        // Declared after the list it fills, so the capture ends before the list is destroyed.
        const platform::ScopedLogCapture capture([&unsaved](const platform::LogMessage& message) {
            if (message.text.find(kUnsavedSettlement) != std::string::npos)
                unsaved.push_back(message.text);
        });

        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        // A deferred item may already have moved on when the import returns, which is why the
        // first shown state is compared and not the present one.
        EXPECT_EQ(shown.state, c.state) << "the state the read gave the item";
        ASSERT_EQ(jobs.carryOns().size(), 1u);
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOns().front();
        // Read from the catalogue rather than from memory: in none of the cases may the saved
        // control name the item as settled, not even for the folder that was read to its end.
        EXPECT_TRUE(decodeJobControl(openJob(job->runId).value().controlJson)->settledItemIDs.empty());
        // Four refused saves give one message, written for the settlement as a whole and not for
        // each try.
        EXPECT_EQ(unsaved.size(), c.savesRefused ? 1u : 0u);
        if (c.savesRefused) {
            // Four tries have three waits between them, doubling from 500 to 1000 to 2000
            // milliseconds. No wait follows the last try.
            EXPECT_EQ(pauses.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500),
                                                                             std::chrono::milliseconds(1000),
                                                                             std::chrono::milliseconds(2000)}));
        }
        // A deferred item is woken when the menu lets the library go; any other waits as judged,
        // unchecked, for its drive, Try Again or the next opening.
        if (c.state != State::deferred) {
            EXPECT_EQ(job->items.front().state, c.state);
            EXPECT_EQ(probes.load(), 0);
            EXPECT_EQ(reads, 1);
            // The item must also reach the status as waiting, with Try Again on offer, since
            // nothing else in this case will read it again.
            ASSERT_FALSE(jobs.status().waitingItems().empty());
            EXPECT_TRUE(jobs.status().waitingItems().front().canTryAgain);
        } else {
            EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return probes.load() > 0; })) << "the deferred item is checked";
        }
        // Ends the run in the catalogue, because the next case uses the same fixture and should
        // not meet this job still open.
        QCoro::waitFor(coreapi::finishOperationLog(job->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// The photos a menu pass added owe their thumbnails, though the job's row has not counted them
// yet: the job is not closed at its intake.
TEST_F(UnfinishedJobsTest, AMenuPassThatAddedPhotosOwesTheirThumbnailsBeforeTheRowCountsThem)
{
    const FileImportPick pick = folderPick("added");
    UnfinishedJobs jobs(services());
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    int reads = 0;
    // Two photos imported on top of a finished root result. The count in the pass's result is the
    // one sign of owed thumbnails here, as the row does not carry it yet.
    jobs.installItemReader(shapedReader(reads, pick, [](ImportResult& r, FileImportRootResult&) { r.imported = 2; }));
    std::optional<int64_t> closed;
    // Stays empty unless the job closes, so a closing during the import itself is caught too.
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    ASSERT_EQ(jobs.carryOns().size(), 1u);
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOns().front();
    // The item is done while its job stays open: settling the last item ends the intake, but
    // needsProcessing keeps the job for the thumbnails.
    EXPECT_EQ(job->items.front().state, State::done);
    EXPECT_TRUE(job->needsProcessing);
    EXPECT_FALSE(closed) << "a job that added photos is not closed at its intake";
    QCoro::waitFor(coreapi::finishOperationLog(job->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// Two folders of one job are left failed by the menu pass. One is read again and becomes done, the
// other is forgotten, and with no item left to wait for the job closes.
TEST_F(UnfinishedJobsTest, AFailedMenuItemIsReadAgainOnTryAgainAndForgottenOnForget)
{
    const FileImportPick retried = folderPick("retried");
    const FileImportPick forgotten = folderPick("forgotten");
    // Both paths begin as unfinished, so the first pass names both items by id and still settles
    // neither.
    FakeReader reads{.unfinished = {retried.path, forgotten.path},
                     .itemIDs = {{retried.path, retried.itemID}, {forgotten.path, forgotten.itemID}}};
    UnfinishedJobs jobs(services());
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    int turns = 0;
    installCountingRunner(jobs, turns);
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

    ASSERT_TRUE(importFromMenu(jobs, {{retried.path, retried}, {forgotten.path, forgotten}}));
    ASSERT_EQ(jobs.carryOns().size(), 1u);
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOns().front();
    EXPECT_EQ(job->item(retried.itemID)->state, State::failed);
    EXPECT_EQ(job->item(forgotten.itemID)->state, State::failed);

    // From here the reader finishes what it is asked to read. This has to come before tryAgain, or
    // the second read would leave the item failed again.
    reads.unfinished.clear();
    QCoro::waitFor(jobs.tryAgain(job->runId, retried.itemID));
    ASSERT_TRUE(settle([&] { return job->item(retried.itemID)->state == State::done; }));
    ASSERT_EQ(reads.calls.size(), 2u);
    // The first call was the menu pass; the second must name the retried folder alone, so Try
    // Again on one item does not drag its failed neighbour along.
    EXPECT_EQ(reads.calls[1], std::vector<std::string>{retried.path});
    EXPECT_TRUE(QCoro::waitFor(jobs.forget(job->runId, forgotten.itemID)));
    // The closing may arrive from the event loop after forget has answered, so it is waited for.
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(reads.calls.size(), 2u) << "the forgotten item is not read again";
}

// Moves the saved control past intake while the pass is still reading. The pass then reports a
// finished folder, and the test checks that the settlement is dropped without a write, without the
// unsaved message, and with the item left waiting.
TEST_F(UnfinishedJobsTest, AMenuPassSettlesNothingOnceItsJobHasLeftTheIntake)
{
    const FileImportPick pick = folderPick("moved on");
    std::vector<FileImportJobControl> settling;
    UnfinishedJobs::Services with = services();
    // Notes a control that names settled items before passing it on, so a settling write would be
    // seen even if a later write replaced it.
    with.catalogue.setCarryOnControl = [&settling](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (const std::optional<FileImportJobControl> control = decodeJobControl(text);
            control && !control->settledItemIDs.empty())
            settling.push_back(*control);
        co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    // The thumbnail builder moves the job on while the pass reads; the pass then finishes the folder.
    jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt attempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        // The running intake try is finished and stored under intake before the stage changes.
        // Reading the tries and their evidence without a check relies on the reader being called
        // inside a started attempt.
        auto moving = jobs.updateFileImportControl(attempt, [](FileImportJobControl& c) {
            FileImportTries tries = c.tries(FileImportStage::intake).value();
            tries.finishTry(tries.evidence->best, false);
            c.setTries(tries, FileImportStage::intake);
            c.stage = FileImportStage::thumbnail;
        });
        // Awaited before the result is built, so the stage has certainly moved on when the pass's
        // answer is judged.
        EXPECT_TRUE(co_await std::move(moving));
        ImportResult result;
        // The same finished answer that would settle the item at intake; the changed stage is the
        // one thing that stands in the way.
        result.rootResults.push_back({.path = urls.at(0), .itemID = pick.itemID, .discovered = 1, .verified = 1});
        co_return result;
    });
    // A processing turn, should one start, reports a pause and does no work, so it adds no
    // progress of its own to the job.
    jobs.installProcessingRunner([](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::paused);
    });
    std::vector<std::string> unsaved;
    const platform::ScopedLogCapture capture([&unsaved](const platform::LogMessage& message) {
        if (message.text.find(kUnsavedSettlement) != std::string::npos)
            unsaved.push_back(message.text);
    });

    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    EXPECT_TRUE(settling.empty()) << "no control naming the item as settled was written";
    ASSERT_EQ(jobs.carryOns().size(), 1u);
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOns().front();
    const FileImportJobControl control = decodeJobControl(openJob(job->runId).value().controlJson).value();
    EXPECT_NE(control.stage, FileImportStage::intake);
    EXPECT_TRUE(control.settledItemIDs.empty());
    // Leaving the control alone differs from failing to save it: the message belongs to refused
    // saves and must not appear here.
    EXPECT_TRUE(unsaved.empty()) << "the control was read, only left as it was";
    EXPECT_EQ(job->items.front().state, State::failed) << "it waits for Try Again";
    QCoro::waitFor(coreapi::finishOperationLog(job->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// The drive is unavailable in both rounds. Without returned access the item stays missing and
// unprobed; with access noted beforehand it is probed straight after the pass.
TEST_F(UnfinishedJobsTest, AMenuItemLeftMissingIsCheckedAtOnceOnlyWhenAccessToItsPlaceCameBack)
{
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted ? "access came back" : "no access returned");
        const FileImportPick pick = folderPick(granted ? "granted" : "not granted");
        std::atomic<int> probes = 0;
        UnfinishedJobs jobs(services(countingProbe(probes)));
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        int reads = 0;
        jobs.installItemReader(shapedReader(reads, pick, [](ImportResult&, FileImportRootResult& root) {
            root.disposition = FileImportRootResult::Disposition::unavailable;
        }));
        // Noted before the import, so the item does not exist yet when access returns. The number
        // 7 has to reappear as the item's lastReconnect, which shows that the read-back looked up
        // the earlier note.
        if (granted)
            jobs.noteAccessReturned(folders.root().string(), 7);

        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        ASSERT_EQ(jobs.carryOns().size(), 1u);
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOns().front();
        const FileImportCarryOn::Item& item = job->items.front();
        if (granted) {
            EXPECT_EQ(item.lastReconnect, std::optional<uint64_t>(7));
            // The pass itself already leaves the item missing, so the state alone would prove
            // nothing. The probe count shows that a check ran, and the state that its answer left
            // the item missing.
            ASSERT_TRUE(settle([&] { return probes > 0 && job->items.front().state == State::missing; }));
        } else {
            EXPECT_EQ(item.lastReconnect, std::nullopt);
            EXPECT_EQ(item.state, State::missing);
            EXPECT_EQ(probes.load(), 0);
        }
        QCoro::waitFor(coreapi::finishOperationLog(job->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// Swaps the registry's binding once during a pass, either while it reads or while its settlement
// is saved, and restores it in a later pause. The job must be neither settled nor taken over under
// the other catalogue, and must be taken over once its own is back.
TEST_F(UnfinishedJobsTest, AMenuPassWhoseCatalogueChangedUnderItSettlesNothingAndIsReadAgainLater)
{
    struct Case {
        const char* what;
        bool duringSave;     // the catalogue changes as the finished item is saved, not while the pass reads
        bool unsavedLogged;  // a settlement was tried and could not be saved
    };
    const std::vector<Case> cases{
        {"while the pass read", false, false},
        {"while the finished item was saved", true, true},
    };
    // The file identity is kept and just the incarnation differs, which must be enough to count as
    // another catalogue.
    const ScanCatalogueBindingValue other{.incarnation = binding.incarnation + "-another", .fileIdentity = binding.fileIdentity};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the registry and each one replaces its binding, so every round sets the
        // starting binding itself.
        registry.setBaseline(binding);
        const FileImportPick pick = folderPick(c.what);
        std::vector<std::string> notReadBack;
        std::vector<std::string> unsaved;
        const platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
            if (message.text.find("after its pass. It will be read again and carries on by itself.") != std::string::npos)
                notReadBack.push_back(message.text);
            if (message.text.find(kUnsavedSettlement) != std::string::npos)
                unsaved.push_back(message.text);
        });
        // The pass's catalogue is open again by the end of a pause that follows the report that
        // the job was not read back.
        std::vector<std::chrono::milliseconds> waits;
        UnfinishedJobs::Services with = services();
        // Keeps the other catalogue in place until the failed read-back has been logged, then
        // restores the right one. The zero sleep still goes through the event loop, so the test
        // spends no real time on the recorded wait.
        with.pause = [this, &waits, &notReadBack](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits.push_back(wait);
            if (!notReadBack.empty())
                registry.setBaseline(binding);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        };
        bool replaced = false;
        // Swaps the binding at most once and answers whether this call did it. The first call
        // swaps and returns true; a second returns false, so a later settling save is passed
        // through and not refused.
        const auto replace = [&] {
            const bool first = !replaced;
            if (first)
                registry.setBaseline(other);
            replaced = true;
            return first;
        };
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
            const std::optional<FileImportJobControl> control = decodeJobControl(text);
            // The order of the conditions matters: replace() has a side effect and is reached just
            // for a settling write of the second case.
            if (c.duringSave && control && !control->settledItemIDs.empty() && replace())
                co_return false;
            co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            if (!c.duringSave)
                replace();
            ImportResult result;
            result.rootResults.push_back({.path = urls.at(0), .itemID = pick.itemID, .discovered = 1, .verified = 1});
            co_return result;
        });

        // The answer is not asserted here, because the job is expected to be taken over later and
        // not within this call.
        importFromMenu(jobs, {{pick.path, pick}});
        ASSERT_FALSE(waits.empty());
        // A retried settlement would begin with a wait of 500 milliseconds, as the refused saves
        // in the first test do. A first wait of 1000 therefore shows that the refused save was not
        // tried again.
        EXPECT_EQ(waits.front(), std::chrono::milliseconds(1000)) << "no settle retry, only the later read";
        EXPECT_EQ(notReadBack.size(), 1u) << "the job is not read back under another catalogue";
        for (const std::string& text : notReadBack)
            EXPECT_TRUE(text.starts_with("File Import could not read back job "));
        EXPECT_EQ(unsaved.size(), c.unsavedLogged ? 1u : 0u);
        // Read at once, under the other catalogue, the job would be passed over until the next opening.
        const bool taken = settle([&] { return jobs.carryOns().size() == 1; });
        EXPECT_TRUE(taken) << "the later read takes the job over";
        // Goes on to the next case instead of ending the test, and avoids front() on an empty
        // list.
        if (!taken)
            continue;
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOns().front();
        // Taking the job over does not settle it after the fact: the finished answer given under
        // the other catalogue is not used.
        EXPECT_TRUE(decodeJobControl(openJob(job->runId).value().controlJson)->settledItemIDs.empty());
        QCoro::waitFor(coreapi::finishOperationLog(job->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}


// A run says how many files its pass discovered only when the whole job was read in that one
// pass: an item settled by an earlier pass leaves the count out.
TEST_F(UnfinishedJobsTest, AMenuJobSaysWhatItsPassDiscoveredOnlyWhenNothingWasSettledBefore)
{
    for (const bool settledBefore : {false, true}) {
        SCOPED_TRACE(settledBefore ? "one item settled before the pass" : "nothing settled before");
        const FileImportPick earlier = folderPick(settledBefore ? "earlier, settled" : "earlier");
        const FileImportPick later = folderPick(settledBefore ? "later, settled" : "later");
        FakeReader reads{.empty = {earlier.path, later.path},
                         .itemIDs = {{earlier.path, earlier.itemID}, {later.path, later.itemID}}};
        UnfinishedJobs jobs(services());
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt attempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>> scoped) -> QCoro::Task<ImportResult> {
            // The fake reader answers for the folders, and the discovered count of 3 is put on
            // top, so both rounds differ in nothing but the settled item.
            auto reading = reads.reader()(std::move(urls), attempt, std::move(scoped));
            ImportResult result = co_await std::move(reading);
            result.discovered = 3;
            if (settledBefore) {
                // Stands in for an earlier pass: the item is saved as settled before this pass's
                // result is returned, so the job is judged with one item already done.
                auto settling = jobs.updateFileImportControl(
                    attempt, [&](FileImportJobControl& c) { c.settledItemIDs.insert(earlier.itemID); });
                EXPECT_TRUE((co_await std::move(settling)).has_value());
            }
            co_return result;
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

        ASSERT_TRUE(importFromMenu(jobs, {{earlier.path, earlier}, {later.path, later}}));
        ASSERT_TRUE(settle([&] { return closed.has_value(); }));
        const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(10));
        // The run is looked up by the id the job closed with, not by its place in the list.
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.id == *closed; });
        ASSERT_NE(run, runs.end());
        // With 0 imported and 3 discovered, the untouched job says "Imported 0 of 3 discovered
        // files." With one item settled before, the 3 would not cover the whole job, so the
        // summary falls back to "Imported 0 new records."
        EXPECT_EQ(run->summary, std::optional<std::string>(settledBefore ? "Imported 0 new records."
                                                                         : "Imported 0 of 3 discovered files."));
    }
}

}  // namespace
}  // namespace ovelmere

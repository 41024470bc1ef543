#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <condition_variable>
#include <mutex>

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

TEST_F(UnfinishedJobsTest, AChosenPickFindsTheCarriedOnItemItStandsFor)
{
    FileImportPick card = folderPick("CARD/DCIM");
    card.volumeIdentity = "volume";
    card.itemIdentity = "dcim";
    FileImportPick asked = folderPick("asked");  // waits to be chosen again; nothing known of its volume
    const coreapi::CarryOnJob row = saveJob({card, asked});
    UnfinishedJobs jobs(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    job->items[1].state = State::reselect;
    job->items[1].pick.reset();

    const auto chosen = [&card](std::string path, std::optional<std::string> item) {
        FileImportPick pick = card;
        pick.itemID = QUuid::createUuid();
        pick.path = std::move(path);
        pick.itemIdentity = std::move(item);
        return pick;
    };
    const auto found = [&jobs](const FileImportPick& pick) -> std::optional<QUuid> {
        const auto carried = jobs.carriedOnItem(pick);
        return carried ? std::optional(carried->second) : std::nullopt;
    };
    EXPECT_EQ(found(chosen(card.path, "dcim")), card.itemID) << "the very item";
    EXPECT_EQ(found(chosen(card.path, "another folder")), std::nullopt) << "another folder now at its path";
    EXPECT_EQ(found(chosen(card.path + "/100/a.jpg", "a")), card.itemID) << "a file inside the folder";
    EXPECT_EQ(found(chosen(card.path + "2", "dcim2")), std::nullopt) << "a neighbour whose name begins the same";
    FileImportPick elsewhere = chosen(asked.path, "x");
    elsewhere.volumeIdentity = "another volume";
    EXPECT_EQ(found(elsewhere), asked.itemID) << "an item waiting to be chosen again is found by its path";
    job->items[1].pick = asked;
    job->items[1].pick->volumeIdentity = "volume in the form stored earlier";
    FileImportPick renamed = chosen(asked.path, "x");
    renamed.volumeIdentity = "volume in today's form";
    EXPECT_EQ(found(renamed), std::nullopt) << "waiting to be chosen again, another volume";
    renamed.olderVolumeIdentity = "volume in the form stored earlier";
    EXPECT_EQ(found(renamed), asked.itemID) << "waiting to be chosen again, its volume stored in the earlier form";

    job->items[0].state = State::done;
    EXPECT_EQ(found(chosen(card.path, "dcim")), std::nullopt);
    EXPECT_EQ(found(chosen(card.path + "/100/a.jpg", "a")), std::nullopt) << "a done item is never returned";
}

// Probes counted by item id; a pick in `opens` answers ready, the others unavailable, and a pick
// in `gated` waits until it is let go. Every probe must be let go before the probes go:
// `Release` does it at the end of a scope and waits until none is inside.
struct GatedProbes {
    std::mutex lock;
    std::condition_variable changed;
    std::set<QUuid> gated{};
    std::set<QUuid> opens{};
    std::map<QUuid, int> asked{};
    int inside = 0;

    UnfinishedJobs::PickProbe probe()
    {
        return [this](const FileImportPick& pick) {
            std::unique_lock guard(lock);
            ++asked[pick.itemID];
            ++inside;
            changed.wait(guard, [&] { return !gated.contains(pick.itemID); });
            const bool opened = opens.contains(pick.itemID);
            --inside;
            changed.notify_all();
            return UnfinishedJobs::ProbeAnswer{.result = opened ? FileImportProbeResult::ready
                                                                : FileImportProbeResult::unavailable};
        };
    }
    int askedFor(const QUuid& id)
    {
        const std::lock_guard guard(lock);
        return asked[id];
    }
    void letGo(const QUuid& id)
    {
        {
            const std::lock_guard guard(lock);
            gated.erase(id);
        }
        changed.notify_all();
    }
    struct Release {
        GatedProbes& probes;
        ~Release()
        {
            std::unique_lock guard(probes.lock);
            probes.gated.clear();
            probes.changed.notify_all();
            probes.changed.wait(guard, [this] { return probes.inside == 0; });
        }
    };
};

// Services whose probes of newly chosen picks may take their time on a loaded machine.
UnfinishedJobs::Services unhurried(UnfinishedJobs::Services with)
{
    with.userCheckDeadline = std::chrono::minutes(1);
    return with;
}

// The pick a capture makes of the same place anew: a new item id, identities recorded.
FileImportPick capturedAgain(FileImportPick pick)
{
    pick.itemID = QUuid::createUuid();
    pick.volumeIdentity = pick.volumeIdentity.value_or("volume");
    pick.itemIdentity = pick.itemIdentity.value_or("captured");
    return pick;
}

TEST_F(UnfinishedJobsTest, ANewlyChosenPickIsTakenOnlyWhereTheItemsStateAllowsIt)
{
    enum class Chosen { sameTarget, otherItem, otherVolume, volumeKnownEarlierApart };
    struct Case {
        const char* name;
        State state;
        bool knowsItself;  // the item's pick has its item identity
        bool knowsVolume;  // and its volume identity
        Chosen chosen;
        bool taken;
    };
    const Case cases[] = {
        {"ready", State::ready, true, true, Chosen::sameTarget, false},
        {"reading", State::reading, true, true, Chosen::sameTarget, false},
        {"deferred", State::deferred, true, true, Chosen::sameTarget, false},
        {"failed", State::failed, true, true, Chosen::sameTarget, false},
        {"done", State::done, true, true, Chosen::sameTarget, false},
        {"editing", State::editing, true, true, Chosen::sameTarget, false},
        {"held, knowing its place", State::held, true, true, Chosen::sameTarget, false},
        {"held, without its item identity", State::held, false, true, Chosen::sameTarget, true},
        {"missing, the same target", State::missing, true, true, Chosen::sameTarget, true},
        {"missing, another item of its volume", State::missing, true, true, Chosen::otherItem, false},
        {"checking, the same target", State::checking, true, true, Chosen::sameTarget, true},
        {"checking, another item of its volume", State::checking, true, true, Chosen::otherItem, false},
        {"unverified, another item of its volume", State::unverified, true, true, Chosen::otherItem, true},
        {"to choose again, on another volume", State::reselect, true, true, Chosen::otherVolume, false},
        {"to choose again, its volume unknown", State::reselect, true, false, Chosen::otherVolume, true},
        {"to choose again, its volume stored in the earlier form", State::reselect, true, true,
         Chosen::volumeKnownEarlierApart, true},
    };
    std::vector<FileImportPick> picks;
    std::vector<FileImportPick> chosen;
    GatedProbes probes;
    for (const Case& c : cases) {
        FileImportPick pick = folderPick(std::string("item ") + c.name, false);
        if (!c.knowsItself)
            pick.itemIdentity.reset();
        if (!c.knowsVolume)
            pick.volumeIdentity.reset();
        FileImportPick again = capturedAgain(pick);
        if (c.chosen == Chosen::otherItem)
            again.itemIdentity = "another folder";
        if (c.chosen == Chosen::otherVolume)
            again.volumeIdentity = "another volume";
        if (c.chosen == Chosen::volumeKnownEarlierApart) {
            again.olderVolumeIdentity = again.volumeIdentity;
            again.volumeIdentity = "the volume in today's form";
        }
        probes.opens.insert(again.itemID);
        picks.push_back(pick);
        chosen.push_back(again);
    }
    const coreapi::CarryOnJob row = saveJob(picks);
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] {
        return std::none_of(job->items.begin(), job->items.end(),
                            [](const FileImportCarryOn::Item& item) { return item.state == State::checking; });
    }));
    // Each item was read once and access to its place came back meanwhile.
    for (size_t i = 0; i < std::size(cases); ++i) {
        job->items[i].state = cases[i].state;
        job->items[i].checkAgain = true;
    }

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string before = openJob(row.runId)->controlJson;
        EXPECT_EQ(QCoro::waitFor(jobs.recheckItem(row.runId, picks[i].itemID, chosen[i])), c.taken);
        const FileImportCarryOn::Item& item = job->items[i];
        const FileImportJobControl saved = decodeJobControl(openJob(row.runId)->controlJson).value();
        EXPECT_EQ(item.id, picks[i].itemID) << "a current job knows the item by its first id";
        EXPECT_FALSE(item.editingFrom);
        if (c.taken) {
            ASSERT_TRUE(saved.reselectedPicks && saved.reselectedPicks->contains(picks[i].itemID));
            EXPECT_EQ(saved.reselectedPicks->at(picks[i].itemID), chosen[i]);
            EXPECT_EQ(item.pick, chosen[i]);
            EXPECT_EQ(item.path, chosen[i].path);
            EXPECT_TRUE(item.state == State::checking || item.state == State::ready);
            EXPECT_FALSE(item.checkAgain) << "the old pick's returned access is not looked at again";
        } else {
            EXPECT_EQ(openJob(row.runId)->controlJson, before) << "a refusal writes nothing";
            EXPECT_EQ(item.state, c.state);
            EXPECT_EQ(item.pick, picks[i]);
            EXPECT_TRUE(item.checkAgain);
        }
    }
}

TEST_F(UnfinishedJobsTest, ChoosingAgainThePickAlreadyRecordedTakesItWithoutWriting)
{
    const FileImportPick chosen = folderPick("card", false);
    FileImportPick recorded = capturedAgain(chosen);
    recorded.volumeRoot = "/media/card";
    const coreapi::CarryOnJob row = saveJob({chosen}, [&](FileImportJobControl& control) {
        control.reselectedPicks = std::map<QUuid, FileImportPick>{{chosen.itemID, recorded}};
    });
    GatedProbes probes;
    int writes = 0;
    UnfinishedJobs::Services with = unhurried(services(probes.probe()));
    countControlWrites(with, writes);
    UnfinishedJobs jobs(with);
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    // The launch reads the item at the pick recorded for it.
    EXPECT_EQ(job->items[0].id, chosen.itemID);
    EXPECT_EQ(job->items[0].pick, recorded);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));

    {
        const std::lock_guard guard(probes.lock);
        probes.opens.insert(recorded.itemID);  // the card is back
    }
    const std::string before = openJob(row.runId)->controlJson;
    EXPECT_TRUE(QCoro::waitFor(jobs.recheckItem(row.runId, chosen.itemID, recorded)));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
    EXPECT_TRUE(settle([&] { return job->items[0].state == State::ready; }));
}

TEST_F(UnfinishedJobsTest, AnItemBeingCheckedShowsMissingWhileItsNewPickIsTriedAndIsCheckedAnewWhenRefused)
{
    const FileImportPick pick = folderPick("share", false);
    // Chosen where the share is mounted now: a probe of the old place, whose drive hangs, does
    // not hold it up.
    FileImportPick again = capturedAgain(pick);
    again.path = (folders.root() / "share mounted again").string();
    again.volumeRoot = again.path;  // probed by its new mount, apart from the old place's volume
    const coreapi::CarryOnJob row = saveJob({pick});
    GatedProbes probes;
    probes.gated = {pick.itemID, again.itemID};
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return probes.askedFor(pick.itemID) == 1; }));
    ASSERT_EQ(job->items[0].state, State::checking);
    const uint64_t firstCheck = job->items[0].ticket;
    const std::string before = openJob(row.runId)->controlJson;

    auto rechecking = jobs.recheckItem(row.runId, pick.itemID, again);
    ASSERT_TRUE(settle([&] { return probes.askedFor(again.itemID) == 1; }));
    EXPECT_EQ(job->items[0].state, State::editing);
    EXPECT_EQ(job->items[0].editingFrom, State::missing);
    ASSERT_EQ(jobs.status().waitingItems().size(), 1u);
    EXPECT_EQ(jobs.status().waitingItems()[0].message, "File Import is waiting for share (" + pick.path + ").");

    probes.letGo(again.itemID);  // the new pick cannot be opened
    EXPECT_FALSE(QCoro::waitFor(std::move(rechecking)));
    EXPECT_EQ(job->items[0].state, State::checking);
    EXPECT_FALSE(job->items[0].editingFrom);
    EXPECT_EQ(job->items[0].pick, pick);
    EXPECT_NE(job->items[0].ticket, firstCheck) << "the first check's answer no longer counts";

    // The first check was withdrawn: its late answer is dropped, and the new check (which may
    // join the probe still running in the lane) decides.
    probes.letGo(pick.itemID);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    EXPECT_NE(job->items[0].ticket, firstCheck);
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
}

TEST_F(UnfinishedJobsTest, AQuitAcceptedWhileTheNewPickIsTriedLeavesTheJobAndItemAsTheyWere)
{
    const FileImportPick pick = folderPick("card", false);
    const FileImportPick again = capturedAgain(pick);
    const coreapi::CarryOnJob row = saveJob({pick});
    GatedProbes probes;
    probes.opens = {again.itemID};
    probes.gated = {again.itemID};
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    const std::string before = openJob(row.runId)->controlJson;

    auto rechecking = jobs.recheckItem(row.runId, pick.itemID, again);
    ASSERT_TRUE(settle([&] { return probes.askedFor(again.itemID) == 1; }));
    jobs.acceptQuit();
    probes.letGo(again.itemID);  // it opens, but too late
    EXPECT_FALSE(QCoro::waitFor(std::move(rechecking)));
    EXPECT_EQ(job->items[0].state, State::missing);
    EXPECT_EQ(job->items[0].pick, pick);
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
}

TEST_F(UnfinishedJobsTest, ANewPickThatDoesNotOpenInTimeIsRefused)
{
    const FileImportPick pick = folderPick("share", false);
    const FileImportPick again = capturedAgain(pick);
    const coreapi::CarryOnJob row = saveJob({pick});
    GatedProbes probes;
    probes.opens = {again.itemID};
    probes.gated = {again.itemID};  // a drive that does not answer
    UnfinishedJobs::Services with = services(probes.probe());
    with.userCheckDeadline = std::chrono::milliseconds(50);
    UnfinishedJobs jobs(with);
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    const std::string before = openJob(row.runId)->controlJson;

    EXPECT_FALSE(QCoro::waitFor(jobs.recheckItem(row.runId, pick.itemID, again)));
    EXPECT_EQ(job->items[0].state, State::missing);
    EXPECT_EQ(job->items[0].pick, pick);
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
}

TEST_F(UnfinishedJobsTest, AFolderOfAVersionOneJobChosenAgainIsRecordedImportedAndReadBackAtItsNewPick)
{
    const fs::path trip = folders.root() / "Trip";
    fs::create_directories(trip);
    const std::string choiceText = R"({"paths":[")" + trip.string() + R"(","/old/gone"],"version":1})";
    const int64_t runId =
        QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choiceText, R"({"settledPaths":[],"version":1})"))
            .value_or(0);
    ASSERT_GT(runId, 0);
    // The folder as File > Import captures it now, on the drive it is on today.
    FileImportPick chosen = testing::withIdentities(testing::folderPick(trip));
    // The pass names its root by the pick it holds.
    FakeReader reads{.itemIDs = {{chosen.path, chosen.itemID}}};
    {
        UnfinishedJobs jobs(unhurried(services()));
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
        ASSERT_TRUE(job);
        ASSERT_EQ(job->items[0].state, State::reselect);

        const std::optional<UnfinishedJobs::MenuImportOutcome> outcome = importFromMenu(jobs, {{chosen.path, chosen}});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->refusal, std::nullopt);
        EXPECT_EQ(outcome->reselected, 1);
        EXPECT_TRUE(outcome->notReselected.empty());
        EXPECT_FALSE(outcome->result) << "no new job is begun for it";

        // The job is converted: a current control in intake holding the pick for the folder's
        // place among the paths; the version 1 choice stays as it was.
        const coreapi::CarryOnJob saved = openJob(runId).value();
        EXPECT_EQ(saved.choiceJson, choiceText);
        const FileImportJobControl control = decodeJobControl(saved.controlJson).value();
        EXPECT_EQ(control.version, 2);
        EXPECT_EQ(control.stage, FileImportStage::intake);
        ASSERT_TRUE(control.legacySelection);
        EXPECT_EQ(control.legacySelection->picks, (std::map<int64_t, FileImportPick>{{0, chosen}}));
        EXPECT_EQ(control.legacySelection->binding, binding);
        EXPECT_EQ(job->items[0].id, chosen.itemID);

        ASSERT_TRUE(settle([&] { return job->items[0].state == State::done && !jobs.isCarryingOn(); }));
        ASSERT_EQ(reads.calls.size(), 1u);
        EXPECT_EQ(reads.calls[0], std::vector<std::string>{trip.string()});
        EXPECT_TRUE(decodeJobControl(openJob(runId)->controlJson)->settledItemIDs.contains(chosen.itemID));
    }

    // The next launch reads the folder at its new pick, imported; the other path still waits.
    UnfinishedJobs relaunched(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    QCoro::waitFor(relaunched.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = relaunched.carryOn(runId);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->items.size(), 2u);
    EXPECT_EQ(job->items[0].id, chosen.itemID);
    EXPECT_EQ(job->items[0].pick, chosen);
    EXPECT_EQ(job->items[0].state, State::done);
    EXPECT_EQ(job->items[1].state, State::reselect);
}

TEST_F(UnfinishedJobsTest, AConvertedJobRecordsTheNewPickAtThePathsPlaceAndKnowsTheItemByIt)
{
    const FileImportPick pick = folderPick("card", false);
    const FileImportPick again = capturedAgain(pick);
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    control.legacySelection = FileImportLegacySelection{.binding = binding, .picks = {{0, pick}}};
    control.triesByStage.clear();
    control.intakeItemID = pick.itemID;
    control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                  FileImportTries{.triesWithoutProgress = 1, .evidence = FileImportTries::StageEvidence{}}}};
    const std::string choiceText = R"({"paths":[")" + pick.path + R"(","/old/b"],"version":1})";
    const int64_t runId =
        QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choiceText, R"({"settledPaths":[],"version":1})"))
            .value_or(0);
    ASSERT_GT(runId, 0);
    control.intakeTriesByItem->begin()->second.runId = runId;
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
    ASSERT_TRUE(decodeSavedJob(*openJob(runId)));
    GatedProbes probes;
    probes.opens = {again.itemID};
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));

    EXPECT_TRUE(QCoro::waitFor(jobs.recheckItem(runId, pick.itemID, again)));
    const coreapi::CarryOnJob saved = openJob(runId).value();
    EXPECT_EQ(saved.choiceJson, choiceText);
    const FileImportJobControl now = decodeJobControl(saved.controlJson).value();
    EXPECT_EQ(now.legacySelection->picks, (std::map<int64_t, FileImportPick>{{0, again}}));
    EXPECT_FALSE(now.intakeItemID) << "the tries of the replaced pick go with it";
    EXPECT_FALSE(now.intakeTries(pick.itemID));
    EXPECT_EQ(job->items[0].id, again.itemID);
    EXPECT_EQ(job->items[0].pick, again);
    EXPECT_EQ(job->items[0].ordinal, 0);
}

TEST_F(UnfinishedJobsTest, AFolderWaitingToBeChosenAgainIsTakenFromTheMenuImportedAtItsNewPickAndReadThereLater)
{
    // Its pick was made on a drive whose identity is not known, so it waits to be chosen again;
    // the other folder's drive is away and keeps the job open.
    FileImportPick waiting = testing::folderPick(folders.root() / "Trip");
    fs::create_directories(waiting.path);
    waiting.volumeRoot = "/media/old card";
    const FileImportPick away = folderPick("away", false);
    const coreapi::CarryOnJob row = saveJob({waiting, away});
    FileImportPick chosen = testing::withIdentities(testing::folderPick(waiting.path));
    FakeReader reads{.itemIDs = {{chosen.path, chosen.itemID}}};  // the pass names its root by the pick it holds
    {
        UnfinishedJobs jobs(unhurried(services()));
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return job->items[1].state == State::missing; }));
        ASSERT_EQ(job->items[0].state, State::reselect);

        const std::optional<UnfinishedJobs::MenuImportOutcome> outcome = importFromMenu(jobs, {{chosen.path, chosen}});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->reselected, 1);
        EXPECT_TRUE(outcome->notReselected.empty());
        EXPECT_FALSE(outcome->result);
        const FileImportJobControl control = decodeJobControl(openJob(row.runId)->controlJson).value();
        ASSERT_TRUE(control.reselectedPicks);
        EXPECT_EQ(*control.reselectedPicks, (std::map<QUuid, FileImportPick>{{waiting.itemID, chosen}}));

        ASSERT_TRUE(settle([&] { return job->items[0].state == State::done && !jobs.isCarryingOn(); }))
            << int(job->items[0].state);
        ASSERT_EQ(reads.calls.size(), 1u);
        EXPECT_EQ(reads.calls[0], std::vector<std::string>{chosen.path});
        EXPECT_TRUE(decodeJobControl(openJob(row.runId)->controlJson)->settledItemIDs.contains(waiting.itemID))
            << "settled under the id the job knows the item by";
    }

    UnfinishedJobs relaunched(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    QCoro::waitFor(relaunched.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = relaunched.carryOn(row.runId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->items[0].id, waiting.itemID);
    EXPECT_EQ(job->items[0].pick, chosen);
    EXPECT_EQ(job->items[0].state, State::done);
}

}  // namespace
}  // namespace ovelmere

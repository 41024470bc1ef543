/*
 * Runs WholeMachineDriveWork against temporary folders and checks what it asks for, saves, reports
 * and selects. A fixture test adds drives, sets members that decide how the outside world answers,
 * calls makeWork, and then either waits for the checkDriveAccess coroutine or starts background
 * work and waits on the event loop until it settles. The object under test reaches the fixture
 * through the Host pointers and the Services callbacks, so both sides read and change the same
 * lists, choices and selection. Outcomes are read from those members, from the recorded callback
 * calls and from the object's own accessors. The two plain tests at the end call the static
 * WholeMachineDriveRows helpers directly, without the fixture.
 */
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/lightroom/testing/LightroomCatalogFixture.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Choice = WholeMachineDrivesCoordinator::DriveChoice;
using Status = WholeMachineGrantStatus;
using Kind = WholeMachineVolumeKind;
using ActivityKind = WholeMachineDriveActivity::Kind;

void ensureApplication()
{
    ovelmere::testing::ensureCoreApplication();
}

using wholemachinetesting::waitUntil;

// Makes the parent folders first, because ofstream does not create them and would fail without an
// error here. The content is plain text, so a file named .lrcat made this way is a catalog by name
// alone.
void write(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "data";
}

// Sets access and modification time to the same whole second, so tests can decide which catalog
// counts as newer. The file has to exist already, and a symbolic link would be stamped itself
// instead of its target.
void touch(const fs::path& path, int64_t unixSeconds)
{
    // The array order is fixed by utimensat: access time first, then modification time. The zeros
    // are the nanoseconds.
    struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Folder trees stand in as drives; which of them this user may list, which permissions are
// saved and what the folder panel answers are the test's.
class DriveWorkTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    // Makes a real folder and enters it in the volume list, the choice map and, unless the default
    // choice for its kind is dontScan, the selection. The returned volume is a copy: changing it
    // later has no effect on m_volumes until the test writes it back.
    WholeMachineVolume addDrive(const std::string& name, Kind kind = Kind::external)
    {
        const fs::path root = m_dir / name;
        fs::create_directories(root);
        WholeMachineVolume volume{.rootPath = root.string(), .displayName = name, .kind = kind};
        m_volumes.push_back(volume);
        // The default comes from the production rule for the kind of drive, so a test that depends
        // on a particular choice should either know that rule or call choose.
        m_choices[volume.rootPath] = WholeMachineDrivesCoordinator::defaultChoice(kind);
        if (m_choices[volume.rootPath] != Choice::dontScan)
            m_selected.insert(volume.rootPath);
        return volume;
    }

    // Keeps the choice map and the selection in step: a root is in m_selected exactly when its
    // choice is not dontScan. The drive work is not told of the change; a test that wants a
    // reaction calls driveChoiceChanged or starts the work itself.
    void choose(const std::string& root, Choice choice)
    {
        m_choices[root] = choice;
        if (choice == Choice::dontScan)
            m_selected.erase(root);
        else
            m_selected.insert(root);
    }

    // Builds the object with callbacks that read the fixture at the time of each call, so most
    // members may still be changed after this returns. The exceptions are the plain values handed
    // over here, such as m_drainPauseMs, which must be set beforehand. The caller owns the result,
    // and as a local of the test body it is gone before the fixture members it points to.
    std::unique_ptr<WholeMachineDriveWork> makeWork()
    {
        // The three collections are passed by address, so a drive the work drops from the
        // selection or describes anew shows up directly in the fixture.
        WholeMachineDriveWork::Host host{.volumes = &m_volumes,
                                         .driveChoices = &m_choices,
                                         .selectedRoots = &m_selected,
                                         .phase = [this] { return m_phase; },
                                         .setPhase = [this](DrivesPhase phase) { m_phase = phase; },
                                         .preparingToQuit = [this] { return m_quitting; }};
        WholeMachineDriveWork::Services services{
            .describeVolume = [this](const std::string& root) -> std::optional<WholeMachineVolume> {
                // Held while a test needs the answer still in flight (a quick answer could
                // otherwise land before the test's next step, inside the probe's own call).
                for (int waited = 0; m_holdDescriptions && waited < 2000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The wait above ends after 2000 rounds of 5 ms, about ten seconds, so a hold that
                // is not released cannot hang the run. The hold flag is atomic because the waiting
                // may happen on another thread than the one that clears it. The map read here has
                // no lock, so tests fill it before they start a probe.
                const auto fresh = m_freshDescriptions.find(root);
                // No entry means no new description. Ordinary drives in these tests have none and
                // can still be granted.
                return fresh == m_freshDescriptions.end() ? std::nullopt : std::optional(fresh->second);
            },
            .savedPermissionKeys = [this] { return m_keys; },
            .canList = [this](const std::string& path) { return !m_unreadable.count(path); },
            .mintBookmark = [this](const std::string& folder) {
                // An error without data plays a volume that refuses bookmarks. Other folders go
                // through the real mintBookmark, so they need to exist on disk.
                if (m_unmintable.count(folder))
                    return platform::MintedBookmark{.error = platform::BookmarkError{
                                                        .domain = platform::kPosixErrorDomain,
                                                        .code = 1,
                                                        .description = "The volume refused the bookmark."}};
                return platform::mintBookmark(folder);
            },
            .storeGrants = [this](const BookmarkDictionary& bookmarks) -> std::optional<std::string> {
                // Recorded before the refusal is looked at, so m_stored counts attempted writes,
                // not successful ones.
                m_stored.push_back(bookmarks);
                if (m_storeRefuses)
                    return "The permission store is read-only.";
                // Keys are added just when the store accepts, and savedPermissionKeys returns this
                // same set, so a saved grant is visible to the next check. Finding a root in
                // m_keys therefore shows that its permission was really saved.
                for (const auto& [folder, data] : bookmarks)
                    m_keys.insert(folder);
                return std::nullopt;
            },
            .askForDriveAccess =
                [this](const std::vector<WholeMachineVolume>& drives) {
                    std::vector<std::string> roots;
                    for (const WholeMachineVolume& drive : drives)
                        roots.push_back(drive.rootPath);
                    // The joint panel and the panels for single drives come through this one
                    // callback, so m_panels holds both sorts in the order they appeared.
                    m_panels.push_back(roots);
                    // Progress is read while the panel is up, because by the end of the check the
                    // count has moved on. This needs m_work, which makeWork sets before any
                    // callback can be asked for a panel.
                    m_progressAtPanel.emplace_back(m_work->progressCompleted(), m_work->progressTotal());
                    std::vector<std::string> picked;
                    for (const std::string& root : roots)
                        if (m_userPicks.count(root)) {
                            // Picking a drive also makes it listable from now on, since canList
                            // looks in m_unreadable. A drive not picked stays unreadable.
                            m_unreadable.erase(root);
                            picked.push_back(root);
                        }
                    // An empty list is what a cancelled panel gives, and that is the answer
                    // whenever m_userPicks names none of the roots asked for.
                    return picked;
                },
            .grantsRecorded = [this](const std::vector<std::string>& folders) { m_registered.push_back(folders); },
            .timeMachineEvidence = [this](const std::string& path) {
                return WholeMachineTimeMachineEvidence{.isBackup = m_backupFolders.count(path) > 0};
            },
            .driveIdentity = [this](const std::string& root) -> std::optional<std::string> {
                // The chosen drive gets a new identity at each read, "id|1", then "id|2", so
                // comparing the identity before and after a search cannot match. Other drives keep
                // "id|" plus their root.
                if (m_changingDrive == root)
                    return "id|" + std::to_string(++m_identityReads);
                return "id|" + root;
            },
            .logScanMessage = [this](const std::string& line, bool) { m_log.push_back(line); },
            .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"},
            .homeFolder = (m_dir / "home").string(),
            .drainPauseMs = m_drainPauseMs};
        // The orchestrator belongs to the fixture and is shared with the work, which is why tests
        // look up candidates and ticks in m_orchestrator.
        auto work = std::make_unique<WholeMachineDriveWork>(std::move(host), std::move(services), m_orchestrator);
        m_work = work.get();
        return work;
    }

    // Also true before any work has started, so waiting on this alone could end too early. Tests
    // pair it with a sign of the result, such as rows that are no longer empty.
    bool settled() const { return !m_work->hasDriveWorkInFlight(); }

    testing::TempDir m_dir;
    std::vector<WholeMachineVolume> m_volumes;
    std::map<std::string, Choice> m_choices;
    std::set<std::string> m_selected;
    // Drive work such as retryDeclinedDrives depends on the phase, so tests begin in the one where
    // drives are being chosen.
    DrivesPhase m_phase = DrivesPhase::choosing;
    bool m_quitting = false;
    // Roots with a saved permission. Tests fill it to play an earlier run, and the grant store
    // adds to it.
    std::set<std::string> m_keys;
    // Roots that canList answers false for; one picked in the panel is taken out.
    std::set<std::string> m_unreadable;
    std::set<std::string> m_userPicks;
    std::vector<std::vector<std::string>> m_registered;  // each call of the grants-recorded hook
    std::set<std::string> m_unmintable;                  // folders whose bookmark cannot be made
    std::set<std::string> m_backupFolders;               // folders that read as a backup when granted
    std::vector<BookmarkDictionary> m_stored;            // each call of the grant store
    bool m_storeRefuses = false;
    // The description a drive gets when asked for again, by root path; it lets a drive turn out to
    // be a different kind than first listed.
    std::map<std::string, WholeMachineVolume> m_freshDescriptions;
    std::atomic<bool> m_holdDescriptions = false;
    std::string m_changingDrive;
    int m_identityReads = 0;
    std::vector<std::vector<std::string>> m_panels;
    // Completed and total steps at each panel, in the same order as m_panels.
    std::vector<std::pair<int, int>> m_progressAtPanel;
    std::vector<std::string> m_log;
    // This evidence hook finds no backup anywhere, so m_backupFolders affects the drive work's own
    // check and not the orchestrator's.
    WholeMachineLibraryOrchestrator m_orchestrator{{.timeMachineEvidence = [](const std::string&) {
        return WholeMachineTimeMachineEvidence{};
    }}};
    // Borrowed from the unique_ptr that makeWork returns; null before that call and not to be used
    // after the test's pointer is gone.
    WholeMachineDriveWork* m_work = nullptr;
    // Kept short for speed. Raising it gives several probes time to answer before one batch is
    // taken.
    int m_drainPauseMs = 5;
};

// Covers the four outcomes of a check in one run: a drive with a permission already, drives that
// can be listed but lack one, a drive granted in the panel, and drives the user leaves out.
TEST_F(DriveWorkTest, AccessChecksCountTheDrivesAndAskOnceForAllThatCannotBeRead)
{
    std::vector<WholeMachineVolume> drives;
    for (int i = 1; i <= 7; ++i)
        drives.push_back(addDrive("Drive" + std::to_string(i)));
    m_keys = {drives[0].rootPath};                 // readable with a permission of its own
    // Indexes 3 to 6 are the fourth to seventh drive, because the names start at 1.
    for (int i = 3; i < 7; ++i)                     // Drive4 to Drive7 cannot be listed
        m_unreadable.insert(drives[i].rootPath);
    m_userPicks = {drives[3].rootPath};             // the user picks one of them in the panel
    auto work = makeWork();
    std::set<std::string> ask;
    for (int i = 3; i < 7; ++i)
        ask.insert(drives[i].rootPath);
    // The second argument names the drives that may need a panel; it holds the same four roots
    // that were made unreadable. The coroutine has run to its end when waitFor returns.
    QCoro::waitFor(work->checkDriveAccess(drives, ask, {}));

    // The panel for all drives came when three of seven were settled: the strip reads
    // "Checking access: 3 of 7 drives.".
    ASSERT_FALSE(m_progressAtPanel.empty());
    EXPECT_EQ(m_progressAtPanel.front(), std::make_pair(3, 7));
    EXPECT_EQ("Checking access: " + std::to_string(m_progressAtPanel.front().first) + " of " +
                  std::to_string(m_progressAtPanel.front().second) + " drives.",
              "Checking access: 3 of 7 drives.");
    ASSERT_EQ(m_panels.size(), 4u) << "one panel for all four, then one for each drive still unreadable";
    EXPECT_EQ(m_panels[0].size(), 4u);
    // The two counters split what m_panels records together: 1 joint panel and 3 single ones make
    // the 4 entries.
    EXPECT_EQ(work->panelsPresented(), 1);
    EXPECT_EQ(work->fallbackPanelsPresented(), 3);
    EXPECT_EQ(work->progressCompleted(), work->progressTotal());

    // Keyed by name, so this checks the status of each drive without depending on the order of the
    // rows.
    std::map<std::string, Status> statuses;
    for (const WholeMachineVolumeResult& row : work->results())
        statuses[row.displayName] = row.status;
    EXPECT_EQ(statuses, (std::map<std::string, Status>{{"Drive1", Status::alreadyReadable},
                                                       {"Drive2", Status::grantedNow},
                                                       {"Drive3", Status::grantedNow},
                                                       {"Drive4", Status::grantedNow},
                                                       {"Drive5", Status::notGranted},
                                                       {"Drive6", Status::notGranted},
                                                       {"Drive7", Status::notGranted}}));
    EXPECT_TRUE(m_keys.count(drives[1].rootPath)) << "a listable drive gets its record without a panel";
    // Every recorded grant is handed on at once to be granted for this process.
    std::set<std::string> registered;
    // Joins the calls into one set, because how many calls the grants are spread over does not
    // matter here.
    for (const auto& call : m_registered)
        registered.insert(call.begin(), call.end());
    EXPECT_EQ(registered, (std::set<std::string>{drives[1].rootPath, drives[2].rootPath, drives[3].rootPath}));
    EXPECT_EQ(work->declinedGrantRoots(), (std::set<std::string>{drives[4].rootPath, drives[5].rootPath,
                                                                 drives[6].rootPath}));

    // Unplugged drives: one note and one step each, rows rebuilt at once.
    fs::remove_all(drives[1].rootPath);
    QCoro::waitFor(work->checkDriveAccess({drives[1]}, {}, {}));
    // Index 1 is Drive2. The fixture's canList still answers true for it and its permission is
    // still saved, so the new status has to come from the missing folder itself.
    EXPECT_EQ(work->results()[1].status, Status::unavailable);
    EXPECT_EQ(work->reportNotes().back(),
              "Drive2 is no longer connected, so it was left out. Reconnect it and run Scan Everything again.");
}

// Follows a grant through its three steps, minting the bookmark, saving it and handing the folder
// on, and checks what each failure stops and what it leaves running.
TEST_F(DriveWorkTest, GrantsAreSavedAtOnceAndHandedOnOnlyForFoldersWithABookmark)
{
    const auto a = addDrive("A");
    const auto b = addDrive("B");
    const auto c = addDrive("C");
    m_unmintable = {b.rootPath};
    auto work = makeWork();
    // Log lines are collected from here until takeLogLines, so each part of the test sees the
    // lines of its own check.
    platform::testing::startLogLines("Console");
    QCoro::waitFor(work->checkDriveAccess({a, b, c}, {}, {}));
    std::string lines = platform::testing::takeLogLines();

    EXPECT_NE(lines.find("[WholeMachineDrives] Failed to mint a bookmark for " + b.rootPath +
                         ": The volume refused the bookmark.\n"),
              std::string::npos)
        << lines;
    ASSERT_EQ(m_stored.size(), 1u) << "the minted bookmarks are saved in one write";
    EXPECT_EQ(m_stored[0].size(), 2u);
    EXPECT_FALSE(m_stored[0].count(b.rootPath));
    EXPECT_EQ(m_registered, (std::vector<std::vector<std::string>>{{a.rootPath, c.rootPath}}))
        << "a folder without a bookmark is not granted for this process";
    // B can be listed like the other two, yet it ends as notGranted: being readable is not enough
    // without a bookmark.
    std::map<std::string, Status> statuses;
    for (const WholeMachineVolumeResult& row : work->results())
        statuses[row.displayName] = row.status;
    EXPECT_EQ(statuses, (std::map<std::string, Status>{
                            {"A", Status::grantedNow}, {"B", Status::notGranted}, {"C", Status::grantedNow}}));

    // A store that refuses: the line is written, the drive is still granted for this process,
    // and no saved key makes it count as granted.
    const auto d = addDrive("D");
    // Set after the first check, so A and C were saved normally and D alone meets the refusal.
    m_storeRefuses = true;
    platform::testing::startLogLines("Console");
    QCoro::waitFor(work->checkDriveAccess({d}, {}, {}));
    lines = platform::testing::takeLogLines();
    EXPECT_NE(lines.find("[WholeMachineDrives] Refusing to modify the folder-access bookmark store: The permission "
                         "store is read-only.\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(m_registered.back(), (std::vector<std::string>{d.rootPath}));
    EXPECT_FALSE(m_keys.count(d.rootPath));

    // No bookmark made at all: the store is left alone and the hook still hears of it, so the
    // change is announced.
    const auto e = addDrive("E");
    m_unmintable.insert(e.rootPath);
    m_storeRefuses = false;
    // Counts are taken before the last check, so the expectations measure what that check adds: no
    // write, but one more call of the hook with an empty list.
    const size_t writes = m_stored.size();
    const size_t calls = m_registered.size();
    QCoro::waitFor(work->checkDriveAccess({e}, {}, {}));
    EXPECT_EQ(m_stored.size(), writes);
    ASSERT_EQ(m_registered.size(), calls + 1);
    EXPECT_TRUE(m_registered.back().empty());
}

// The backup is discovered through a new description of the volume, after the panel made the drive
// readable. The fixture's m_backupFolders stays empty here; that other route has its own test.
TEST_F(DriveWorkTest, ADriveThatReadsAsABackupOnceGrantedIsDescribedAgainAndLeftOut)
{
    const WholeMachineVolume archive = addDrive("Archive");
    const WholeMachineVolume card = addDrive("Card");
    m_unreadable = {archive.rootPath, card.rootPath};
    m_userPicks = {archive.rootPath, card.rootPath};
    // Same root path as the listed drive, which ties the new description to the existing entry;
    // just the kind and the evidence text differ.
    WholeMachineVolume backup = archive;
    backup.kind = Kind::timeMachine;
    backup.timeMachineEvidence = "Backups.backupdb exists at the volume root";
    m_freshDescriptions[archive.rootPath] = backup;
    auto work = makeWork();
    QCoro::waitFor(work->checkDriveAccess({archive, card}, {archive.rootPath, card.rootPath}, {}));

    EXPECT_FALSE(m_selected.count(archive.rootPath));
    EXPECT_TRUE(m_selected.count(card.rootPath)) << "an ordinary drive stays chosen";
    // The position is unchanged as well: the entry is updated in place, though the drive has left
    // the selection.
    ASSERT_EQ(m_volumes[0].rootPath, archive.rootPath);
    EXPECT_EQ(m_volumes[0].kind, Kind::timeMachine) << "the listing keeps the drive with its new description";
    EXPECT_EQ(m_volumes[0].timeMachineEvidence, "Backups.backupdb exists at the volume root");
    EXPECT_EQ(m_volumes[1].kind, Kind::external);
    ASSERT_FALSE(work->reportNotes().empty());
    EXPECT_EQ(work->reportNotes().back(),
              "Archive turned out to be a Time Machine backup drive once it could be read, so it is left out and "
              "will not be scanned.");
}

// A folder granted in the panel that reads as a backup gets no saved permission; the others do.
TEST_F(DriveWorkTest, AGrantedFolderThatLooksLikeABackupGetsNoSavedPermission)
{
    const WholeMachineVolume archive = addDrive("Archive");
    const WholeMachineVolume card = addDrive("Card");
    m_unreadable = {archive.rootPath, card.rootPath};
    m_userPicks = {archive.rootPath, card.rootPath};
    // The folder evidence alone speaks for a backup here. No new description is set, so the volume
    // itself still reads as an ordinary external drive.
    m_backupFolders = {archive.rootPath};
    auto work = makeWork();
    QCoro::waitFor(work->checkDriveAccess({archive, card}, {archive.rootPath, card.rootPath}, {}));

    EXPECT_TRUE(m_keys.count(card.rootPath));
    EXPECT_FALSE(m_keys.count(archive.rootPath)) << "no permission is saved for the backup";
    // Looks through each attempted write too, so the backup's bookmark must not even have been
    // offered to the store.
    for (const BookmarkDictionary& stored : m_stored)
        EXPECT_FALSE(stored.count(archive.rootPath));
    const std::vector<std::string>& notes = work->reportNotes();
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "Archive looks like a Time Machine backup drive, so no permission was saved for it."),
              notes.end());
}

TEST_F(DriveWorkTest, CancellingThePanelDeclinesEveryDriveLeftWithoutAnotherPanel)
{
    const auto a = addDrive("A");
    const auto b = addDrive("B");
    // m_userPicks stays empty, so the panel returns nothing, as when it is cancelled. In the
    // access test above one drive was picked and the rest got a panel each; with none picked, no
    // further panel may follow.
    m_unreadable = {a.rootPath, b.rootPath};
    m_drainPauseMs = 150;  // both probes answer within the pause: one batch
    auto work = makeWork();
    work->startDriveWorkForSelection();
    // The probes answer through the event loop, so the test has to keep it running until the rows
    // exist.
    ASSERT_TRUE(waitUntil([&] { return settled() && !work->results().empty(); }));
    ASSERT_EQ(m_panels.size(), 1u) << "both drives were queued into one batch and one panel";
    EXPECT_EQ(m_panels[0], (std::vector<std::string>{a.rootPath, b.rootPath}));
    EXPECT_EQ(work->fallbackPanelsPresented(), 0);
    EXPECT_EQ(work->declinedGrantRoots(), (std::set<std::string>{a.rootPath, b.rootPath}));
    // Drives without access leave the choice.
    EXPECT_EQ(m_choices.at(a.rootPath), Choice::dontScan);
    EXPECT_TRUE(m_selected.empty());
    // Both drives stay in the list for the walk, marked with a reason, although they are no longer
    // selected.
    EXPECT_TRUE(work->discoveryRoots().size() == 2 && work->discoveryRoots()[0].notWalkableReason ==
                                                          "Ovelmere was not given permission to read this drive.");
}

// Goes from the search of each drive to one joint list of candidates, first for the default ticks
// and then for ticks changed by hand.
TEST_F(DriveWorkTest, CatalogSearchesPerDriveBuildOneListThatKeepsTheTicksByHand)
{
    // A keeps the default choice for a boot drive, which the test expects to include the catalog
    // search. B is an external drive and is given that choice explicitly.
    const auto a = addDrive("A", Kind::boot);
    const auto b = addDrive("B");
    choose(b.rootPath, Choice::scanAndLookForCatalogs);
    fs::create_directories(m_dir / "home");
    const fs::path photos = fs::path(a.rootPath) / "Photos" / "Cat.lrcat";
    fs::create_directories(photos.parent_path());
    { testing::LightroomCatalogFixture catalog(photos); }
    // The braces above end the fixture object before its file is copied, so the copy is made from
    // a catalog that is no longer in use.
    fs::create_directories(fs::path(a.rootPath) / "Backups");
    fs::copy_file(photos, fs::path(a.rootPath) / "Backups" / "Cat.lrcat");
    const fs::path other = fs::path(b.rootPath) / "other" / "B.lrcat";
    write(other);
    // Set after the copy, which keeps its own later time. The copy is therefore the newest file of
    // the three, and ticking the original shows that age does not decide between a copy and its
    // original. Between the two drives 1,700,000,000 beats 1,600,000,000.
    touch(photos, 1'700'000'000);
    touch(other, 1'600'000'000);

    auto work = makeWork();
    work->startDriveWorkForSelection();
    // Three things must be finished: the searches, an entry for both drives, and the
    // orchestrator's access check, which the expectations on preparedSelectedAccess rely on.
    ASSERT_TRUE(waitUntil([&] {
        return settled() && work->catalogsByRoot().size() == 2 && !m_orchestrator.isCheckingSelectedAccess();
    }));
    EXPECT_EQ(work->catalogsByRoot().at(a.rootPath).size(), 2u);
    EXPECT_EQ(work->catalogsByRoot().at(b.rootPath).size(), 1u);
    EXPECT_EQ(work->driveActivity().at(a.rootPath), (WholeMachineDriveActivity{.kind = ActivityKind::searched, .catalogs = 2}));
    EXPECT_EQ(work->driveActivity().at(b.rootPath), (WholeMachineDriveActivity{.kind = ActivityKind::searched, .catalogs = 1}));
    EXPECT_TRUE(work->librarySearchMessage().empty());
    EXPECT_EQ(work->previewSourceIdentities().at(a.rootPath), "id|" + a.rootPath);
    EXPECT_FALSE(work->hasRowProgressTask() && work->catalogsByRoot().empty());
    // Two files on A and one on B. The copy remains a candidate even though it is not ticked.
    ASSERT_EQ(m_orchestrator.candidates().size(), 3u);
    EXPECT_EQ(work->discoveredLibraries().size(), 3u);
    // Of the copy and the original only the original is ticked; of two catalogs the newer.
    EXPECT_EQ(m_orchestrator.selectedPaths(), std::set<std::string>{photos.string()});
    // The prepared access has to name the same paths as the ticks; the ASSERT guards the
    // dereference on the next line.
    ASSERT_TRUE(m_orchestrator.preparedSelectedAccess());
    EXPECT_EQ(m_orchestrator.preparedSelectedAccess()->paths, std::set<std::string>{photos.string()});

    // Ticks by hand survive a rebuild that brings a new library in.
    work->setCatalog(photos.string(), false);
    work->setCatalog(other.string(), true);
    const auto d = addDrive("D");
    const fs::path newest = fs::path(d.rootPath) / "D.lrcat";
    // Left with its current time, which makes it newer than the two files stamped above.
    write(newest);
    choose(d.rootPath, Choice::scanAndLookForCatalogs);
    // The choice map already holds the new choice at this point, since the drive work reads
    // choices through the Host pointer.
    work->driveChoiceChanged(d.rootPath, Choice::scan);
    ASSERT_TRUE(waitUntil([&] {
        return settled() && work->catalogsByRoot().count(d.rootPath) && !m_orchestrator.isCheckingSelectedAccess();
    }));
    EXPECT_EQ(m_orchestrator.candidates().size(), 4u);
    EXPECT_TRUE(m_orchestrator.isSelected(newest.string())) << "the new drive's catalog is ticked by default";
    EXPECT_FALSE(m_orchestrator.isSelected(photos.string())) << "unticked by hand stays unticked";
    EXPECT_TRUE(m_orchestrator.isSelected(other.string())) << "ticked by hand stays ticked";

    // Ticks are refused while the list is being found, and for drives not looked through.
    choose(b.rootPath, Choice::scan);
    work->setCatalog(other.string(), false);
    EXPECT_TRUE(m_orchestrator.isSelected(other.string()));
}

TEST_F(DriveWorkTest, ADriveThatChangesDuringItsSearchRecordsNoLibraries)
{
    const auto c = addDrive("C");
    choose(c.rootPath, Choice::scanAndLookForCatalogs);
    write(fs::path(c.rootPath) / "Cat.lrcat");
    // Each identity read of this drive gives a new value, so the one taken after the search
    // differs from the one before it.
    m_changingDrive = c.rootPath;
    auto work = makeWork();
    work->startDriveWorkForSelection();
    ASSERT_TRUE(waitUntil([&] { return settled() && work->catalogsByRoot().count(c.rootPath); }));
    const std::string reason = "The drive changed or became unavailable while it was being searched for catalogs.";
    // The root has an entry, but an empty one: the search ran and its find was thrown away. That
    // is different from a drive that was not searched, which has no entry.
    EXPECT_TRUE(work->catalogsByRoot().at(c.rootPath).empty());
    EXPECT_EQ(work->catalogBlockedReasonByRoot().at(c.rootPath), reason);
    // The same reason reaches the user with the drive's name in front, and the log with a further
    // prefix, exactly once.
    EXPECT_EQ(work->librarySearchMessage(), "C: " + reason);
    EXPECT_EQ(m_log, std::vector<std::string>{"Scan Everything, catalog search: C: " + reason});
    EXPECT_FALSE(work->previewSourceIdentities().count(c.rootPath));
}

TEST_F(DriveWorkTest, ProbesDropStaleAnswersAndDrivesThatTurnOutToBeBackups)
{
    auto share = addDrive("share", Kind::network);
    share.wasDescribedWithoutAsking = true;
    // addDrive returned a copy, so the flag has to be written back. back() is the share because
    // the card is added later.
    m_volumes.back() = share;
    choose(share.rootPath, Choice::scan);
    WholeMachineVolume backup = share;
    backup.kind = Kind::timeMachine;
    m_freshDescriptions[share.rootPath] = backup;
    const auto card = addDrive("Card");
    auto work = makeWork();

    // Set before the probe starts, so the share's description cannot arrive before the reset.
    m_holdDescriptions = true;
    work->probeDrives({share.rootPath, card.rootPath}, true, {});
    EXPECT_EQ(work->driveActivity().at(card.rootPath).kind, ActivityKind::connecting);
    // The hold is lifted after the reset, so the answer arrives under a generation that is no
    // longer current.
    work->resetDriveWork();  // every answer in flight is stale now
    m_holdDescriptions = false;
    // The reset already clears the work in flight, so settled can be true while the old answer is
    // still under way. The loop after it runs events for 100 ms, many times the 5 ms step of the
    // hold, to let that answer land.
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    // The stale answer lands and is dropped.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
         std::chrono::steady_clock::now() < until;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(work->results().empty());
    EXPECT_TRUE(m_choices.count(share.rootPath)) << "a stale answer changes nothing";

    // The same probe again, this time without a hold, to show that the answer ignored before does
    // take effect when it is current.
    work->probeDrives({share.rootPath, card.rootPath}, true, {});
    // The share leaving the choice map is the sign that its new description was applied.
    ASSERT_TRUE(waitUntil([&] { return settled() && !work->results().empty() && !m_choices.count(share.rootPath); }));
    EXPECT_FALSE(m_selected.count(share.rootPath));
    EXPECT_EQ(m_volumes.front().kind, Kind::timeMachine) << "the drive stays listed with its new description";
    // The backup never gets a grant (its row, when the card's check came after, says so).
    for (const WholeMachineVolumeResult& row : work->results())
        EXPECT_EQ(row.status, row.displayName == "Card" ? Status::grantedNow : Status::excludedTimeMachine);
    EXPECT_EQ(work->results().back().displayName, "Card");

    // A drive not chosen is never probed.
    choose(card.rootPath, Choice::dontScan);
    work->probeDrives({card.rootPath}, true, {});
    EXPECT_FALSE(work->isRunningDriveWork());
}

// Grant Access asks again only for the chosen drives left without a grant, and only while
// drives are chosen; drive work a quit preparation cut short begins again once the quit is given up.
TEST_F(DriveWorkTest, GrantAccessAgainAndTheRestartAfterAnAbandonedQuit)
{
    const auto a = addDrive("A");
    const auto b = addDrive("B");
    auto work = makeWork();
    // Rows from an earlier scan stand in for a check: A without a grant and B with one, so a retry
    // has a drive to ask for and one to leave alone.
    work->showSavedScanRows({{.rootPath = a.rootPath, .displayName = "A", .status = Status::notGranted},
                             {.rootPath = b.rootPath, .displayName = "B", .status = Status::grantedNow}});
    // The phase is read through a callback on each call, so this assignment takes effect without
    // building the work again.
    m_phase = DrivesPhase::done;
    work->retryDeclinedDrives();
    EXPECT_TRUE(work->driveActivity().empty()) << "only while drives are chosen";
    m_phase = DrivesPhase::choosing;
    // From here A can be read just through the panel, which the user answers by picking it.
    m_unreadable = {a.rootPath};
    m_userPicks = {a.rootPath};
    work->retryDeclinedDrives();
    EXPECT_EQ(work->driveActivity().at(a.rootPath).kind, ActivityKind::connecting);
    EXPECT_FALSE(work->driveActivity().count(b.rootPath)) << "a granted drive is not asked for";
    ASSERT_TRUE(waitUntil([&] { return settled() && !m_panels.empty(); }));
    EXPECT_EQ(m_panels, (std::vector<std::vector<std::string>>{{a.rootPath}}));

    // The generation identifies the current round of drive work. An unchanged value shows that
    // nothing was begun again, a new one that earlier answers are now stale.
    QUuid generation = work->driveWorkGeneration();
    work->restartDriveWorkIfBusy();
    EXPECT_EQ(work->driveWorkGeneration(), generation) << "nothing was cut short";
    // With this flag B's probe has to ask for a description, and the hold below keeps that answer
    // back, so work is surely pending when the restart is called.
    m_volumes[1].wasDescribedWithoutAsking = true;
    m_holdDescriptions = true;  // B's probe stays out, as a quit preparation found it
    work->probeDrives({b.rootPath}, true, {});
    ASSERT_TRUE(work->hasDriveWorkPending(b.rootPath));
    work->restartDriveWorkIfBusy();
    EXPECT_NE(work->driveWorkGeneration(), generation);
    EXPECT_EQ(work->driveActivity().at(a.rootPath).kind, ActivityKind::connecting) << "the whole selection again";
    m_holdDescriptions = false;
    // Both the drive that was cut short and the one already done get a row, since the restart
    // covers the selection and not just B.
    ASSERT_TRUE(waitUntil([&] { return settled() && work->results().size() == 2; }));
    for (const WholeMachineVolumeResult& row : work->results())
        EXPECT_TRUE(row.isGranted()) << row.displayName;
}

TEST(WholeMachineDriveRows, BookmarksAreMintedPerFolderAndAFailureIsLeftOutWithALine)
{
    const testing::TempDir dir;
    const std::string folder = (dir / "Photos").string();
    fs::create_directories(folder);
    const std::string missing = (dir / "Gone").string();

    platform::testing::startLogLines("Console");
    // Three requests give one entry: the missing folder is left out, and the folder named twice is
    // stored once.
    const BookmarkDictionary minted = WholeMachineDriveRows::mintBookmarks({folder, missing, folder});
    const std::string lines = platform::testing::takeLogLines();
    ASSERT_EQ(minted.size(), 1u);
    // Decoding the data shows that it is a usable bookmark for this folder and not merely some
    // bytes under the right key.
    const platform::BookmarkDecoding decoded = platform::deserializeBookmark(minted.at(folder));
    ASSERT_TRUE(decoded.record);
    EXPECT_EQ(decoded.record->path, folder);
    // Checked up to the colon, because the reason after it comes from the system and may differ.
    EXPECT_NE(lines.find("[WholeMachineDrives] Failed to mint a bookmark for " + missing + ": "), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("for " + folder + ":"), std::string::npos) << "a minted folder leaves no line";

    // A path given twice keeps the last bookmark.
    int made = 0;
    // The counter makes each bookmark different: the first call gives {1}, the second {2}. Finding
    // {2} under "/x" shows that the later one replaced the earlier.
    const BookmarkDictionary twice = WholeMachineDriveRows::mintBookmarks({"/x", "/x"}, [&](const std::string&) {
        return platform::MintedBookmark{.data = {uint8_t(++made)}};
    });
    EXPECT_EQ(twice, (BookmarkDictionary{{"/x", {2}}}));
}

// Feeds plain values to the helpers that build, merge and translate rows; the paths are not
// expected to exist on disk.
TEST(WholeMachineDriveRows, RowsLedgersMergesAndWalkRoots)
{
    ensureApplication();
    const std::vector<WholeMachineVolume> volumes{{.rootPath = "/", .displayName = "Startup Disk", .kind = Kind::boot},
                                                  {.rootPath = "/media/u/E", .displayName = "E"},
                                                  {.rootPath = "/media/u/T", .displayName = "T", .kind = Kind::timeMachine},
                                                  {.rootPath = "/media/u/b", .displayName = "bee"},
                                                  {.rootPath = "/media/u/A", .displayName = "Aye"}};
    std::vector<std::pair<std::string, std::string>> remembered;
    // Three ways to a status: "/" takes the one given in the map, E has none and becomes
    // notGranted, and T is excluded for its kind without needing an entry.
    const auto rows = WholeMachineDriveRows::driveRows(
        {volumes[0], volumes[1], volumes[2]}, {volumes[1]}, {{"/", Status::alreadyReadable}},
        {{"/media/u/E", {"/media/u/E", "/media/u/E/Photos"}}}, {{"/", true}},
        [&](const std::string& uuid, const std::string& root) { remembered.emplace_back(uuid, root); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].status, Status::alreadyReadable);
    EXPECT_TRUE(rows[0].isListable);
    EXPECT_EQ(rows[1].status, Status::notGranted);
    // Of the two folders recorded for E, the one below the root is taken as the ledger root, not
    // the drive itself.
    EXPECT_EQ(rows[1].ledgerRoot, "/media/u/E/Photos");
    EXPECT_EQ(rows[2].status, Status::excludedTimeMachine);

    // Passed as bee, Aye and expected with Aye first, so rows follow the display name and not the
    // order of the input.
    const auto sorted = WholeMachineDriveRows::driveRows({volumes[3], volumes[4]}, {volumes[3], volumes[4]}, {}, {}, {});
    EXPECT_EQ(sorted[0].displayName, "Aye");

    // G is in the current rows but not in the volume list passed to the merge. E is replaced in
    // its place and G survives, so a partial check does not lose the rows of other drives.
    const std::vector<WholeMachineVolumeResult> current{{.rootPath = "/"}, {.rootPath = "/media/u/E"},
                                                        {.rootPath = "/media/u/G"}};
    const auto merged = WholeMachineDriveRows::appliedRows(
        current, {{.rootPath = "/media/u/E", .status = Status::grantedNow}}, true, {volumes[0], volumes[1]});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[1].status, Status::grantedNow);
    EXPECT_EQ(merged[2].rootPath, "/media/u/G");

    // The result keeps the order of the rows. A granted or readable drive has no reason set, which
    // is what marks it as walkable; a missing grant and a backup each bring their own text.
    const auto roots = WholeMachineDriveRows::discoveryRoots(
        {{.rootPath = "/", .displayName = "Startup Disk", .kind = Kind::boot, .status = Status::grantedNow},
         {.rootPath = "/media/u/E", .kind = Kind::external, .status = Status::notGranted},
         {.rootPath = "/media/u/T", .kind = Kind::timeMachine, .status = Status::excludedTimeMachine},
         {.rootPath = "/mnt/s", .kind = Kind::network, .status = Status::alreadyReadable}});
    EXPECT_EQ(roots[0].kindLabel, "Boot drive");
    EXPECT_TRUE(roots[0].isBootVolume);
    EXPECT_FALSE(roots[0].notWalkableReason);
    EXPECT_EQ(roots[1].notWalkableReason, "Ovelmere was not given permission to read this drive.");
    EXPECT_EQ(roots[2].kindLabel, "Time Machine");
    EXPECT_EQ(roots[2].notWalkableReason, "This is a Time Machine backup drive. Backups are never scanned.");
    EXPECT_EQ(roots[3].kindLabel, "Network");
    EXPECT_FALSE(roots[3].isBootVolume || roots[3].notWalkableReason);

    // A key covers a path when it is that folder or one above it, compared by whole folder names:
    // "/media/u/Ex" begins with the same letters as "/media/u/E" but is a different folder. The
    // trailing slash of the path makes no difference.
    EXPECT_EQ(WholeMachineDriveRows::coveringPermissionKeys("/media/u/E/", {"/", "/media/u/E", "/media/u/Ex", "/media"}),
              (std::vector<std::string>{"/", "/media", "/media/u/E"}));
    // A trailing slash on the key is ignored as well. "/" covers the drive, as shown above, but
    // does not count as the drive's own permission.
    EXPECT_TRUE(WholeMachineDriveRows::hasPermissionOfItsOwn("/media/u/E", {"/media/u/E/"}));
    EXPECT_FALSE(WholeMachineDriveRows::hasPermissionOfItsOwn("/media/u/E", {"/"}));

    // One walk for each case: /a finished and must have no entry, /b was not walked and passes its
    // own reason on, and /c was walked but lost on the way, which blocks it in spite of walked
    // being true.
    std::vector<WholeMachineRootDiscovery> walks(3);
    walks[0].rootPath = "/a";
    walks[0].walked = true;
    walks[1].rootPath = "/b";
    walks[1].notWalkedReason = "no access";
    walks[2].rootPath = "/c";
    walks[2].walked = true;
    walks[2].becameUnreachableDuringWalk = true;
    // /z has no walk here. It comes from the second argument, the roots whose drive changed during
    // the search, and gets the fixed text for that.
    EXPECT_EQ(WholeMachineDriveRows::librarySearchBlockedReasons(walks, {"/z"}),
              (std::map<std::string, std::string>{
                  {"/b", "no access"},
                  {"/c", "The drive was disconnected, or stopped answering, while it was being read."},
                  {"/z", "The drive changed or became unavailable while it was being searched for catalogs."}}));
}

}  // namespace
}  // namespace ovelmere

#include "app/folders/sync/FolderSyncApplyRun.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/tests/CataloguedPhotos.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::catalogueThroughCore;
namespace fs = std::filesystem;

namespace {

// Answers as if every file had been handled, without touching the catalogue.
QCoro::Task<ImportResult> pretendCatalogued(std::vector<std::string> paths)
{
    co_return ImportResult{.processed = static_cast<int64_t>(paths.size())};
}

// Reports the import as put off, so the run has additions to handle but none that were handled.
QCoro::Task<ImportResult> deferred(std::vector<std::string>)
{
    co_return ImportResult{.admissionDeferred = true};
}

// The temporary stream closes at the end of the statement, so the file is complete on return. Its
// content is no real image; the tests look only at names and counts.
void touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

// A catalogue in a temporary folder holding the folder "Trip".
class FolderSyncApplyRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        // The canonical path matters because folders are compared as text: a temporary directory
        // reached through a symbolic link would otherwise have two spellings. The catalogue's own
        // file lies beside "Trip", not in it, and so is not among the files a sync finds.
        m_folder = fs::canonical(m_dir.path()).string() + "/Trip";
        fs::create_directories(m_folder);
        // A fatal failure in SetUp keeps the test body from running without a catalogue.
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_dir / "catalogue.db").string())));
    }

    // Creates the files on disk and imports them, so that afterwards disk and catalogue agree on
    // these names.
    void catalogue(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            touch(m_folder + "/" + name);
            paths.push_back(m_folder + "/" + name);
        }
        QCoro::waitFor(catalogueThroughCore(paths));
    }

    // Runs a sync of the folder, recording what the user is asked and told.
    void sync(std::function<QCoro::Task<ImportResult>(std::vector<std::string>)> catalogueFiles, bool answer = true,
              std::vector<std::string> directories = {})
    {
        // Cleared for each run, so a test that syncs twice can expect exactly one question after
        // each.
        asked.clear();
        unavailable.clear();
        // The catalogued folders as the source-location monitor lists them.
        const std::vector<std::string> listed = QCoro::waitFor(coreapi::getDirectories());
        service.adoptCatalogueSnapshot({listed.begin(), listed.end()});
        // Without `directories` the run covers "Trip" alone. The empty mount list keeps the
        // volumes that happen to be mounted on the test machine out of the result.
        QCoro::waitFor(syncFolderChanges(&service, directories.empty() ? std::vector{m_folder} : directories, true,
                                         {.catalogueFiles = std::move(catalogueFiles),
                                          .confirm = [this, answer](const FolderSyncConfirmation& c) {
                                              asked.push_back(c);
                                              return answer;
                                          },
                                          .showUnavailable = [this](const std::vector<std::string>& d) { unavailable = d; },
                                          .mountPoints = [] { return std::set<std::string>{}; }}));
    }

    // Names in a set: two records with the same file name would count once, so the size tells how
    // many names there are, not how many records.
    std::set<std::string> cataloguedNames()
    {
        std::set<std::string> names;
        for (const auto& record : QCoro::waitFor(coreapi::imageRecordsInDirectory(m_folder, coreapi::MediaType::both)))
            names.insert(record.fileName);
        return names;
    }

    ovelmere::testing::TempDir m_dir;
    std::string m_folder;
    FolderSyncService service{std::chrono::hours(1)};
    std::vector<FolderSyncConfirmation> asked;
    std::vector<std::string> unavailable;
};

}  // namespace

TEST_F(FolderSyncApplyRunTest, ThreePhotosFoundByTheSweepAreCataloguedAndTheCountClears)
{
    catalogue({"old.jpg"});
    // A stored time of 1 differs from the folder's real time, so the sweep has a change to find.
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = m_folder, .lastSyncMtime = 1}}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        touch(m_folder + "/" + name);
    // Two passes are needed: the first only notes the new time, and the second sees the same time
    // again and has the folder diffed.
    QCoro::waitFor(service.probeOnce());
    QCoro::waitFor(service.probeOnce());
    ASSERT_EQ(service.sweep().pendingAddCount(), 3);

    asked.clear();
    QCoro::waitFor(syncAllPendingFolderChanges(&service, {.catalogueFiles = catalogueThroughCore,
                                                          .confirm = [this](const FolderSyncConfirmation& c) {
                                                              asked.push_back(c);
                                                              return true;
                                                          }}));
    EXPECT_TRUE(asked.empty());  // three additions need no confirmation
    EXPECT_EQ(cataloguedNames(), (std::set<std::string>{"old.jpg", "a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(service.sweep().pendingAddCount(), 0);
    EXPECT_FALSE(service.sweep().changeTotals());
    EXPECT_FALSE(service.isSyncRunning());
    EXPECT_FALSE(service.syncPreparation());
    QCoro::waitFor(service.probeOnce());
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 0);  // the new time was stored as accepted
}

TEST_F(FolderSyncApplyRunTest, AsksOnlyForRemovalsOrAThousandAdditions)
{
    catalogue({"old.jpg"});
    // old.jpg is both catalogued and on disk, so it counts as neither an addition nor a removal
    // and these 999 files are the whole difference.
    for (int index = 0; index < 999; ++index)
        touch(m_folder + "/" + std::to_string(index) + ".jpg");
    sync(pretendCatalogued);
    EXPECT_TRUE(asked.empty());

    // The first run only pretended to import, so its 999 files are still uncatalogued; one more
    // makes exactly 1,000, the smallest number that asks.
    touch(m_folder + "/one-more.jpg");
    sync(pretendCatalogued, false);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].largeAdd);
    EXPECT_EQ(asked[0].addCount, 1000);
    EXPECT_EQ(confirmationAlertText(asked[0]).message, "Sync All will add 1,000 files");
}

TEST_F(FolderSyncApplyRunTest, TwelveAdditionsAndFourRemovalsAskFirstAndRemoveWhatTheWalkDoesNotFind)
{
    // Four removals come out of this: the three files deleted below and .hidden.jpg, which stays
    // on disk but is skipped by the walk. Only kept.jpg remains matched.
    catalogue({"gone1.jpg", "gone2.jpg", "gone3.jpg", "kept.jpg", ".hidden.jpg"});
    for (const char* name : {"gone1.jpg", "gone2.jpg", "gone3.jpg"})
        fs::remove(m_folder + "/" + name);
    for (int index = 0; index < 12; ++index)
        touch(m_folder + "/new" + std::to_string(index) + ".jpg");

    // Twelve additions alone would not ask, being far below 1,000; the removals do.
    sync(catalogueThroughCore, false);
    ASSERT_EQ(asked.size(), 1u);
    const FolderSyncAlertText text = confirmationAlertText(asked[0]);
    EXPECT_EQ(text.message, "Sync folder changes?");
    EXPECT_TRUE(text.informative.startsWith("Sync will add 12 new photos and remove 4 catalog records whose files are "
                                            "no longer on disk:"));
    EXPECT_EQ(cataloguedNames().size(), 5u);  // declined: nothing changed
    EXPECT_FALSE(service.isSyncRunning());

    sync(catalogueThroughCore, true);
    ASSERT_EQ(asked.size(), 1u);
    const std::set<std::string> names = cataloguedNames();
    // kept.jpg and the twelve new files make 13.
    EXPECT_EQ(names.size(), 13u);
    EXPECT_FALSE(names.contains(".hidden.jpg")) << "a file the walk skips is no longer found there";
    EXPECT_FALSE(names.contains("gone1.jpg"));
}

TEST_F(FolderSyncApplyRunTest, FoldersThatCannotBeReachedAreNamedAtTheEnd)
{
    catalogue({"old.jpg"});
    touch(m_folder + "/new.jpg");
    // The reachable folder stands between two unreachable ones, which shows that the run carries
    // on past a missing folder and still imports new.jpg.
    const std::vector<std::string> folders = {"/mnt/NoSuchCard/DCIM", m_folder, m_folder + "/missing"};
    sync(catalogueThroughCore, true, folders);
    EXPECT_EQ(unavailable, (std::vector<std::string>{"/mnt/NoSuchCard/DCIM", m_folder + "/missing"}));
    EXPECT_EQ(cataloguedNames(), (std::set<std::string>{"old.jpg", "new.jpg"}));

    // A card that is itself mounted gives nothing. With only its parent "/mnt" mounted, the card's
    // own folder is named as missing. A path in a home folder belongs to no such volume, even when
    // no mounts are listed.
    EXPECT_EQ(unmountedVolumeOf("/mnt/Card/DCIM", {"/mnt/Card"}), std::nullopt);
    EXPECT_EQ(unmountedVolumeOf("/mnt/Card/DCIM", {"/mnt"}), std::optional<std::string>("/mnt/Card"));
    EXPECT_EQ(unmountedVolumeOf("/home/ann/Pictures", {}), std::nullopt);
}

TEST_F(FolderSyncApplyRunTest, ADeferredImportRecordsNoFolder)
{
    catalogue({"old.jpg"});
    touch(m_folder + "/new.jpg");
    // Set after the new file is made, so a run that wrongly accepted the folder would replace the
    // 1 with a current time and show up below.
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = m_folder, .lastSyncMtime = 1}}));
    sync(deferred);
    const auto states = QCoro::waitFor(coreapi::directorySyncStatesChecked());
    const auto row = std::find_if(states.rows.begin(), states.rows.end(),
                                  [&](const auto& r) { return r.directoryPath == m_folder; });
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(row, states.rows.end());
    EXPECT_EQ(row->lastSyncMtime, 1);
}

TEST(FolderSyncApplyRun, RebaselinesOnlyFoldersWhoseAdditionsWereHandled)
{
    const std::vector<std::string> listed = {"/a", "/b", "/c"};
    const std::map<std::string, int64_t> adds = {{"/a", 5}, {"/c", 4}};
    // The additions sum to 9. With 5 handled, "/a" is covered by its 5, while "/c" would need all
    // 9 and is left out. "/b" has no additions, so it qualifies even when nothing was handled.
    EXPECT_EQ(directoriesToRebaseline(listed, adds, 9, 5), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(directoriesToRebaseline(listed, adds, 9, 9), listed);
    EXPECT_EQ(directoriesToRebaseline(listed, adds, 9, 0), std::vector<std::string>{"/b"});
}

TEST(FolderSyncApplyRun, PartitionLeavesOutTrashPackagesAndTheWorklist)
{
    // Three paths drop out: one below a trash folder, one inside a package and one below the
    // worklist folder passed in. "recycled.jpg" stays, since here the word is only a file's name.
    const std::set<std::string> paths = {"/p/.Trashes/a.jpg", "/p/Movie.app/b.jpg", "/mnt/Card/recycled.jpg",
                                         "/p/ok.jpg", "/data/ScanWorklists/x.jpg"};
    EXPECT_EQ(partitionSyncAdds(paths, "/data/ScanWorklists"),
              (std::vector<std::string>{"/mnt/Card/recycled.jpg", "/p/ok.jpg"}));
}

// Behind an editor save the run waits for the coordinator's deferred-writer admission, so also
// for another holder of it and for a writer its busy check counts; it gives the admission back
// once it is marked running, so the import it starts can take one of its own.
TEST_F(FolderSyncApplyRunTest, BehindAnEditorSaveWaitsForTheWriterAdmissionAndGivesItBackOnceRunning)
{
    catalogue({"old.jpg"});
    service.adoptCatalogueSnapshot({m_folder});
    struct Case {
        const char* name;
        // Makes the condition hold and answers how to clear it.
        std::function<std::function<void()>(EditorSaveDestinationCoordinator&, bool& busy)> hold;
    };
    const Case cases[] = {
        {"another task holds the admission",
         [](EditorSaveDestinationCoordinator& c, bool&) -> std::function<void()> {
             const auto other = QCoro::waitFor(c.acquireDeferredWriterAdmission());
             EXPECT_TRUE(other);
             // The admission is captured by value, as the local is gone when the clearing function
             // runs; the coordinator is captured by reference and must still exist then.
             return [&c, other] { c.releaseDeferredWriterAdmission(*other); };
         }},
        {"another catalogue writer is busy",
         [](EditorSaveDestinationCoordinator&, bool& busy) -> std::function<void()> {
             busy = true;
             return [&busy] { busy = false; };
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new name, because the file of the case before is catalogued by then
        // and would no longer be an addition.
        const std::string added = "new" + std::to_string(index++) + ".jpg";
        touch(m_folder + "/" + added);
        EditorSaveDestinationCoordinator saves;
        bool busy = false;
        saves.setWritersBusyCheck([&busy] { return std::optional(busy); });
        // The condition is set up before the save is reserved, so it already holds when the save
        // ends and no gap is left for the run to start in.
        const std::function<void()> clear = c.hold(saves, busy);
        const auto save = std::get<EditorSaveDestinationCoordinator::Reservation>(
            QCoro::waitFor(saves.reserve((m_dir / "edited.jpg").string())));
        ASSERT_FALSE(saves.beginCatalogueMutation(save));

        // Empty until the importer runs, which tells "never called" apart from "called without the
        // admission held".
        std::optional<bool> heldWhileCataloguing;
        bool runningWhileCataloguing = false;
        FolderSyncApplyServices services;
        services.editorSaves = &saves;
        // The importer is called in the middle of the run, so it is the place to sample the
        // admission and the running mark together.
        services.catalogueFiles = [&](std::vector<std::string> paths) {
            heldWhileCataloguing = saves.hasDeferredWriterAdmission();
            runningWhileCataloguing = service.isSyncRunning();
            return catalogueThroughCore(std::move(paths));
        };
        // A QCoro task starts at the call and goes on to its first suspension, so the run is
        // already waiting behind the save when the next line releases it.
        QCoro::Task<void> run = syncFolderChanges(&service, {m_folder}, true, services);
        saves.releaseReservation(save);  // the editor save ends
        // The condition is never true, so the whole limit passes; a run that started too early
        // would have time to show itself in the checks below.
        ovelmere::testing::waitUntil([] { return false; }, 400);
        EXPECT_FALSE(run.isReady()) << "the save's end alone does not start the sync";
        EXPECT_FALSE(service.isSyncRunning());
        EXPECT_FALSE(cataloguedNames().contains(added));

        clear();
        // Fatal, so the checks that follow look at a finished run.
        ASSERT_TRUE(ovelmere::testing::waitUntil([&run] { return run.isReady(); }));
        EXPECT_TRUE(cataloguedNames().contains(added));
        EXPECT_TRUE(runningWhileCataloguing);
        EXPECT_EQ(heldWhileCataloguing, std::optional(false)) << "given back once the run is marked running";
        EXPECT_FALSE(saves.hasDeferredWriterAdmission());
        EXPECT_FALSE(service.isSyncRunning());
    }
}

// A scan or a backup that starts while the run waits ends it at its second look: the admission
// goes back (before the blocked alert, which would hold it while on screen) and nothing changes.
// A coordinator that goes meanwhile (the application quits) ends the wait without a sync too.
TEST_F(FolderSyncApplyRunTest, AWaitThatEndsWithoutARunLeavesTheAdmissionFree)
{
    catalogue({"old.jpg"});
    touch(m_folder + "/new.jpg");
    service.adoptCatalogueSnapshot({m_folder});
    struct Case {
        const char* name;
        bool scanning;
        bool backingUp;
    };
    for (const Case& c : {Case{"a scan started", true, false}, Case{"a backup started", false, true}}) {
        SCOPED_TRACE(c.name);
        EditorSaveDestinationCoordinator saves;
        saves.setWritersBusyCheck([] { return std::optional(false); });
        const auto save = std::get<EditorSaveDestinationCoordinator::Reservation>(
            QCoro::waitFor(saves.reserve((m_dir / "edited.jpg").string())));
        ASSERT_FALSE(saves.beginCatalogueMutation(save));
        // False while the run takes its first look and true before the save is released, so it is
        // the second look that finds the scan or backup.
        bool started = false;
        std::optional<bool> heldAtAlert;
        FolderSyncApplyServices services;
        services.isScanning = [&started, &c] { return started && c.scanning; };
        services.isBackingUpOrRestoring = [&started, &c] { return started && c.backingUp; };
        services.editorSaves = &saves;
        services.catalogueFiles = catalogueThroughCore;
        // Records the admission at the moment of the alert; a check after the run could not tell
        // whether it was released before or after the alert.
        services.showBlocked = [&] { heldAtAlert = saves.hasDeferredWriterAdmission(); };
        QCoro::Task<void> run = syncFolderChanges(&service, {m_folder}, true, services);
        started = true;
        saves.releaseReservation(save);
        ASSERT_TRUE(ovelmere::testing::waitUntil([&run] { return run.isReady(); }));
        EXPECT_FALSE(saves.hasDeferredWriterAdmission());
        // Only the backup case shows the blocked alert, with the admission already released. After
        // a scan the value stays empty, because no alert came.
        EXPECT_EQ(heldAtAlert, c.backingUp ? std::optional(false) : std::nullopt);
        EXPECT_FALSE(cataloguedNames().contains("new.jpg"));
        EXPECT_FALSE(service.isSyncRunning());
    }

    // Allocated by hand so that the test picks the moment of destruction, in the middle of the
    // run's wait. new.jpg can serve again, as neither case above imported it.
    auto* saves = new EditorSaveDestinationCoordinator;
    saves->setWritersBusyCheck([] { return std::optional(false); });
    const auto save = std::get<EditorSaveDestinationCoordinator::Reservation>(
        QCoro::waitFor(saves->reserve((m_dir / "edited.jpg").string())));
    ASSERT_FALSE(saves->beginCatalogueMutation(save));
    FolderSyncApplyServices services;
    services.editorSaves = saves;
    services.catalogueFiles = catalogueThroughCore;
    QCoro::Task<void> run = syncFolderChanges(&service, {m_folder}, true, services);
    // The save is still reserved here, so it is the coordinator's end, not a release, that
    // finishes the wait.
    delete saves;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&run] { return run.isReady(); }));
    EXPECT_FALSE(cataloguedNames().contains("new.jpg"));
    EXPECT_FALSE(service.isSyncRunning());
}

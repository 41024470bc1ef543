/*
 * Checks which saved scan the coordinator offers and what it says when it can offer none. The
 * tests change the disk or the open catalogue and call loadSavedScan again; savedScanID then tells
 * whether a scan can be resumed, and savedScanDescription holds the words for the user. An older
 * scan or an unreadable folder changes only the words, and what lies on disk has to stay.
 */
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <gtest/gtest.h>

#include "app/wholemachine/coordinator/tests/WholeMachineDrivesCoordinatorFixture.h"
#include "platform/files/AppFolders.h"

// What the window offers of the saved scan: this version's saved scan, an older one it cannot
// continue, or why none could be read.

using namespace ovelmere;
using namespace ovelmere::coordinatortesting;

TEST_F(CoordinatorFixture, AnOlderSavedScanIsNamedButNotOfferedAndItsFilesStay)
{
    // Stands before applicationDataFolder is asked for and lives to the end of the test, so the
    // paths used here and by the coordinator agree.
    ovelmere::testing::IsolatedUserFolders folders;
    openCatalogue();
    // Only the path is formed; the folder does not exist yet, which is the state the first load
    // meets.
    const fs::path older = platform::applicationDataFolder() / "ScanWorklists";
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.loadSavedScan());
    EXPECT_FALSE(coordinator.savedScanID());
    EXPECT_EQ(coordinator.savedScanDescription(), "") << "no saved scan and no older folder";

    fs::create_directories(older);
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next load.
    std::ofstream(older / "notes.txt") << "text";
    QCoro::waitFor(coordinator.loadSavedScan());
    EXPECT_EQ(coordinator.savedScanDescription(), "") << "only database files are older saved scans";

    std::ofstream(older / "ScanWorklist-1.sqlite") << "database";
    QCoro::waitFor(coordinator.loadSavedScan());
    EXPECT_FALSE(coordinator.savedScanID()) << "nothing can be resumed";
    EXPECT_EQ(coordinator.savedScanDescription(),
              "An older saved scan was kept, but this version of Ovelmere cannot continue it. Start a new scan.");
    EXPECT_TRUE(fs::exists(older / "ScanWorklist-1.sqlite")) << "only looked at";

    // This version's saved scan is the one offered.
    ASSERT_TRUE(Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                              {{.rootPath = (m_folder / "drive").string(), .displayName = "Drive"}}, "JOB-A", {}, {}, {})
                    .value);
    QCoro::waitFor(coordinator.loadSavedScan());
    EXPECT_EQ(coordinator.savedScanID(), "JOB-A");
    EXPECT_TRUE(coordinator.savedScanDescription().starts_with("Saved scan started ")) << coordinator.savedScanDescription();

    // No catalogue open: nothing is offered and nothing said.
    m_binding.reset();
    QCoro::waitFor(coordinator.loadSavedScan());
    EXPECT_FALSE(coordinator.savedScanID());
    EXPECT_EQ(coordinator.savedScanDescription(), "");
}

TEST_F(CoordinatorFixture, AnOlderSavedScanFolderThatCannotBeListedIsSaidAndKept)
{
    ovelmere::testing::IsolatedUserFolders folders;
    openCatalogue();
    const fs::path older = platform::applicationDataFolder() / "ScanWorklists";
    // Only the parent is created, which leaves the name free for a plain file.
    fs::create_directories(older.parent_path());
    // A file where a folder is expected makes the listing fail without depending on access rights.
    std::ofstream(older) << "not a folder";
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.loadSavedScan());
    EXPECT_FALSE(coordinator.savedScanID());
    const std::string said = coordinator.savedScanDescription();
    // Only the start is compared, because the reason after the colon comes from the system and its
    // wording differs between platforms.
    EXPECT_TRUE(said.starts_with("A saved scan could not be read and was preserved: The folder \"" + older.string() +
                                 "\" could not be listed: "))
        << said;
    // The load must neither remove the file nor put a folder in its place.
    EXPECT_TRUE(fs::is_regular_file(older));
}

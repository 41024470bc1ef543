/*
 * Takes a catalogued folder, adds three photos on disk and drives the service's probes by hand to
 * see when they are reported. A new folder time has to be seen by two probes before its additions
 * count, so the first sweep shows none and the second all three.
 */
#include "app/folders/FolderSyncService.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

TEST(FolderSyncService, PhotosAddedToACataloguedFolderArePendingAfterTwoProbesOfTheSameTime)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    fs::create_directories(folder);
    std::ofstream(folder + "/old.jpg") << "x";
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
    const auto inserted = QCoro::waitFor(coreapi::upsertEditorSavedImage(
        {.filePath = folder + "/old.jpg", .fileSize = 1, .fileName = "old.jpg", .fileExtension = "jpg"}, true));
    ASSERT_TRUE(inserted.imageId) << inserted.message;
    struct stat status {};
    ::stat(folder.c_str(), &status);
    // Puts the last sync 100 seconds before the folder's own time. These times are whole seconds,
    // so files added within the same second would otherwise leave the folder looking unchanged.
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = folder, .lastSyncMtime = status.st_mtim.tv_sec - 100}}));

    // Written before the first probe, so both probes meet the same folder time.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        std::ofstream(folder + "/" + name) << "x";
    FolderSyncService service(std::chrono::hours(1));
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 0);  // one sighting of the new time
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 3);
    // The folder holds four photos, but old.jpg has a catalogue row already, which leaves 3
    // additions and no removal.
    EXPECT_EQ(service.sweep().changedDirCounts().at(folder), (SyncDiff{.adds = 3, .removals = 0}));
}

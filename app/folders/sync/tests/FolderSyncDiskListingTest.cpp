/*
 * Builds small folder trees on disk and checks how FolderSyncDiskListing::build sorts what it
 * finds: new media files, folders counted as empty, folders without media, and folders that hold
 * new media directly. Folder times are set by hand so that they can be compared exactly. The rest
 * covers a folder that changes around the time it is read, paths that cannot be listed, and the
 * choice of the created stamp.
 */
#include "app/folders/sync/FolderSyncDiskListing.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/time.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

const MediaTest kMedia = [](const std::string& extension) { return extension == "jpg" || extension == "cr3"; };

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Sets a folder's modification time, seconds since 1970.
void setMtime(const fs::path& path, int64_t seconds)
{
    const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ::utimes(path.c_str(), times);
}

}  // namespace

TEST(FolderSyncDiskListing, SortsNewSubfoldersByWhatTheyHold)
{
    ovelmere::testing::TempDir dir;
    // Paths are compared as strings, so symbolic links in the temporary folder's own path are
    // resolved first.
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/Empty");
    // Eight files without media still let a folder count as empty, and nine do not: Nine is later
    // found among the media-free folders but not among the empty ones.
    for (int index = 0; index < 8; ++index)
        touch(root + "/Eight/note" + std::to_string(index) + ".txt");
    for (int index = 0; index < 9; ++index)
        touch(root + "/Nine/note" + std::to_string(index) + ".txt");
    touch(root + "/New/Day/x.jpg");
    touch(root + "/Excluded/bad.jpg");
    touch(root + "/Catalogued/y.jpg");
    touch(root + "/Hidden/.a.jpg");
    touch(root + "/Hidden/.b.txt");
    touch(root + "/$RECYCLE.BIN/lost.jpg");
    touch(root + "/Mixed/$RECYCLE.BIN/lost.jpg");
    touch(root + "/Old.photoslibrary/z.jpg");
    touch(root + "/Movie.app/poster.jpg");
    touch(root + "/top.jpg");
    fs::create_symlink(root + "/New", root + "/Link");
    // Adding an entry changes a folder's time, so the times are set once the tree is complete.
    // Setting a child's time leaves its parent's alone.
    for (const char* folder : {"Empty", "Eight", "Nine", "New", "New/Day", "Excluded", "Hidden", "Mixed"})
        setMtime(root + "/" + folder, 1'600'000'000);

    // The root and Catalogued are passed as catalogued folders, so y.jpg is not reported as new
    // while top.jpg, directly in the root, is. bad.jpg is excluded, which leaves its folder
    // counted as empty.
    const auto listing = FolderSyncDiskListing::build(root, {root, root + "/Catalogued"}, kMedia,
                                                      {root + "/Excluded/bad.jpg"});
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->media, (std::set<std::string>{root + "/New/Day/x.jpg", root + "/top.jpg"}));
    const int64_t t = 1'600'000'000;
    EXPECT_EQ(listing->emptyDirectories,
              (std::map<std::string, int64_t>{{root + "/Eight", t}, {root + "/Empty", t}, {root + "/Excluded", t},
                                              {root + "/Hidden", t}}));
    EXPECT_EQ(listing->mediaFreeDirectories,
              (std::map<std::string, int64_t>{{root + "/Eight", t}, {root + "/Empty", t}, {root + "/Excluded", t},
                                              {root + "/Hidden", t}, {root + "/Nine", t}}));
    // The folder holding the photo directly, not its parent; and no folder above new media is media-free.
    EXPECT_EQ(listing->addDirectories, (std::map<std::string, int64_t>{{root + "/New/Day", t}}));
    EXPECT_TRUE(listing->createdAt.contains(root + "/New/Day"));
    EXPECT_TRUE(listing->createdAt.contains(root + "/Nine"));
    EXPECT_FALSE(listing->createdAt.contains(root + "/New"));
    // A skipped folder below makes its parent incomplete: never taken for empty.
    EXPECT_FALSE(listing->mediaFreeDirectories.contains(root + "/Mixed"));
}

TEST(FolderSyncDiskListing, AFolderChangedDuringTheWalkIsRecordedOneSecondOlder)
{
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/Now");
    fs::create_directories(root + "/Then");
    setMtime(root + "/Then", 1'600'000'000);
    // "Now" changes within the second before the walk starts; a loaded machine that takes longer
    // than that between the change and the walk's end tries again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int64_t changed = std::time(nullptr);
        setMtime(root + "/Now", changed);
        const auto listing = FolderSyncDiskListing::build(root, {root}, kMedia, {});
        ASSERT_TRUE(listing);
        // A larger gap means the walk may have ended too late for the shift to apply, so this
        // attempt proves nothing.
        if (std::time(nullptr) - changed > 1)
            continue;
        // A write later in the same second would leave the time unchanged, so recording one second
        // less makes the folder look changed next time. Then was last changed long before and
        // keeps its exact time.
        EXPECT_EQ(listing->emptyDirectories.at(root + "/Now"), changed - 1);
        EXPECT_EQ(listing->emptyDirectories.at(root + "/Then"), 1'600'000'000);
        return;
    }
    ADD_FAILURE() << "no walk ended within a second of the change";
}

TEST(FolderSyncDiskListing, AnUnlistableFolderGivesNoListing)
{
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    EXPECT_FALSE(FolderSyncDiskListing::build(root + "/missing", {root}, kMedia, {}));
    touch(root + "/file.jpg");
    EXPECT_FALSE(FolderSyncDiskListing::build(root + "/file.jpg", {root}, kMedia, {}));
}

TEST(FolderSyncDiskListing, CreatedStampIsTheLaterOfBirthAndStatusChange)
{
    EXPECT_EQ(createdStamp(100, 50, 7), 100);
    // The later of the two known times wins, 150 over 100. With no birth time the third value is
    // used, even when a status change of 3 is known.
    EXPECT_EQ(createdStamp(100, 150, 7), 150);
    EXPECT_EQ(createdStamp(std::nullopt, std::nullopt, 7), 7);
    EXPECT_EQ(createdStamp(std::nullopt, 3, 7), 7);
}

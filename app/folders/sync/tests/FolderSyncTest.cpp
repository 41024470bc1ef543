/*
 * Checks the path from real files to a recorded change: files are created in a temporary
 * directory, FolderSyncDiskListing walks it, makeDirectoryDiff compares the listing with the
 * catalogued paths, and the sweep keeps the result until the time is accepted. The remaining tests
 * run EmptyFolderWatchLedger on plain maps, without a disk. They show which empty folders it
 * watches, when a change below is reported for the parent, and how its limits push older entries
 * out.
 */
#include "app/folders/sync/FolderSyncSweep.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

const std::set<std::string> kMediaExtensions = {"jpg", "heic", "cr3"};
// The lookup is exact and in lower case, yet b.JPG and a.JPG count as media below, so the
// extension must reach this predicate already lowered.
const MediaTest kMedia = [](const std::string& extension) { return kMediaExtensions.contains(extension); };

void touch(const fs::path& path)
{
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // listing is built.
    std::ofstream(path) << "x";
}

int64_t mtimeOf(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mtime;
}

}  // namespace

TEST(FolderSyncSweep, AFolderIsChangedOnlyWhenTwoSweepsSeeTheSameNewTime)
{
    ovelmere::testing::TempDir dir;
    // Paths are compared as strings, so symbolic links in the temporary path are resolved first.
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    fs::create_directories(folder);
    touch(folder + "/old.jpg");
    FolderSyncSweep sweep;
    EXPECT_TRUE(sweep.ingestObservations({{folder, 1}}, {}, {}).empty());  // before the baseline: dropped
    sweep.loadBaseline({{folder, mtimeOf(folder)}});
    sweep.setCataloguedDirectories({folder});

    for (const char* name : {"a.jpg", "b.JPG", "c.heic"})
        touch(folder + "/" + name);
    // Times are whole seconds, and the files may be created in the same second as the folder.
    // Without the + 1 the value could equal the baseline and no candidate would arise.
    const int64_t changed = mtimeOf(folder) + 1;  // a time the baseline does not hold
    EXPECT_TRUE(sweep.ingestObservations({{folder, changed + 5}}, {}, {}).empty());
    // This time is earlier than the candidate's. What counts is that two sightings in a row are
    // equal, not that the time grows.
    EXPECT_TRUE(sweep.ingestObservations({{folder, changed}}, {}, {}).empty());  // moved again: still a candidate
    const auto toDiff = sweep.ingestObservations({{folder, changed}}, {}, {});
    ASSERT_EQ(toDiff, (std::vector<DirectoryMtimeObservation>{{folder, changed}}));

    const auto listing = FolderSyncDiskListing::build(folder, {folder}, kMedia, {});
    ASSERT_TRUE(listing);
    // old.jpg is both catalogued and on disk, so it cancels out and the three new files remain.
    sweep.recordDiff(folder, changed, makeDirectoryDiff({folder + "/old.jpg"}, *listing, kMedia), 0);
    EXPECT_EQ(sweep.pendingAddCount(), 3);
    EXPECT_EQ(sweep.changedDirectories({fs::canonical(dir.path()).string()}), std::vector<std::string>{folder});
    EXPECT_TRUE(sweep.ingestObservations({{folder, changed}}, {}, {}).empty());  // already diffed at that time

    sweep.acceptTime(folder, changed);  // synced
    EXPECT_EQ(sweep.pendingAddCount(), 0);
    EXPECT_TRUE(sweep.changedDirectories({"/"}).empty());
}

TEST(FolderSyncDirectoryDiff, RemovesEveryCataloguedMediaFileTheListingLacks)
{
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string();
    fs::create_directories(folder + "/New");
    fs::create_directories(folder + "/Catalogued");
    touch(folder + "/b.cr3");
    touch(folder + "/.hidden.jpg");
    touch(folder + "/New/x.jpg");
    touch(folder + "/Catalogued/y.jpg");
    touch(folder + "/Caf\xC3\xA9.jpg");  // composed on disk
    // Catalogued is passed as a known folder, so its y.jpg is not an addition here, while the
    // unknown New is walked and x.jpg is.
    const auto listing = FolderSyncDiskListing::build(folder, {folder, folder + "/Catalogued"}, kMedia, {});
    ASSERT_TRUE(listing);

    // a.xmp is missing on disk too but is not media, so it is no removal. The two spellings of the
    // accented name count as one file and appear on neither side.
    const FolderSyncDirectoryDiff diff = makeDirectoryDiff(
        {folder + "/a.JPG", folder + "/a.xmp", folder + "/.hidden.jpg", folder + "/Cafe\xCC\x81.jpg"}, *listing, kMedia);
    EXPECT_EQ(diff.adds, (std::set<std::string>{folder + "/New/x.jpg", folder + "/b.cr3"}));
    // The hidden file the walk skips is a removal although it is still on disk.
    EXPECT_EQ(diff.removals, (std::set<std::string>{folder + "/.hidden.jpg", folder + "/a.JPG"}));
    EXPECT_TRUE(diff.addDirectories.contains(folder + "/New"));

    // A missing folder gives no listing rather than an empty one, which would turn each catalogued
    // media file into a removal.
    EXPECT_FALSE(FolderSyncDiskListing::build(folder + "/missing", {folder}, kMedia, {}));
}

TEST(EmptyFolderWatchLedger, WatchesOnlyRecentEmptyFoldersAndReportsASettledChange)
{
    const int64_t now = 2'000'000'000;
    const int64_t day = 86'400;
    EmptyFolderWatchLedger ledger;
    // At 13 days old /p/new is admitted and at 15 days /p/old is not. One watched child is enough
    // to hold the parent at 100.
    const auto held = ledger.settleParent("/p", 100, 0, 0, {{"/p/new", 50}, {"/p/old", 50}}, {}, {},
                                          {{"/p/new", now - 13 * day}, {"/p/old", now - 15 * day}}, now);
    EXPECT_EQ(held, std::optional<bool>(true));
    EXPECT_EQ(ledger.childParentMap(), (std::map<std::string, std::string>{{"/p/new", "/p"}}));
    EXPECT_EQ(ledger.heldParents().at("/p"), 100);

    EXPECT_TRUE(ledger.applyObservations({{"/p/new", 60}}).empty());
    // The return to 50 discards the candidate, so 60 needs two fresh sightings before the parent,
    // not the child, is reported.
    EXPECT_TRUE(ledger.applyObservations({{"/p/new", 50}}).empty());  // back to its admitted time
    EXPECT_TRUE(ledger.applyObservations({{"/p/new", 60}}).empty());
    EXPECT_EQ(ledger.applyObservations({{"/p/new", 60}}), std::set<std::string>{"/p"});

    EXPECT_TRUE(ledger.applyObservations({{"/p/new", std::nullopt}}).empty());  // gone: the hold goes too
    EXPECT_TRUE(ledger.children().empty());
    EXPECT_FALSE(ledger.heldParents().contains("/p"));
}

TEST(EmptyFolderWatchLedger, AdmitsTheNewestWithinBothLimits)
{
    EmptyFolderWatchLedger ledger;
    std::map<std::string, int64_t> forty;
    std::map<std::string, int64_t> created;
    for (int index = 0; index < 40; ++index) {
        const std::string child = "/p/" + std::to_string(100 + index);
        forty[child] = 1;
        created[child] = 1000 + index;
    }
    EXPECT_TRUE(ledger.admitChildren("/p", forty, created));
    EXPECT_EQ(ledger.children().size(), 32u);
    // One parent may hold 32 children, so of forty the newest, /p/108 to /p/139, get in.
    EXPECT_FALSE(ledger.children().contains("/p/107"));  // the eight oldest stay out
    EXPECT_TRUE(ledger.children().contains("/p/108"));

    for (int parent = 0; parent < 8; ++parent) {
        std::map<std::string, int64_t> batch;
        for (int index = 0; index < 32; ++index) {
            const std::string child = "/q" + std::to_string(parent) + "/" + std::to_string(index);
            batch[child] = 1;
            // These are all newer than the children of /p, so 8 * 32 = 256 entries fill the
            // overall limit and push /p out entirely.
            created[child] = 5000 + parent * 100 + index;
        }
        ledger.admitChildren("/q" + std::to_string(parent), batch, created);
    }
    EXPECT_EQ(ledger.children().size(), 256u);
    EXPECT_TRUE(std::none_of(ledger.children().begin(), ledger.children().end(),
                             [](const auto& child) { return child.second.parent == "/p"; }));
    // Forgetting a parent drops its 32 children: 256 - 32 = 224.
    ledger.forget("/q0");
    EXPECT_EQ(ledger.children().size(), 224u);
}

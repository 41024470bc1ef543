/*
 * Exercises the handling of cached thumbnails of returning photos: taking the state of their cache
 * files, removing the files that have not changed since, and dropping labels where an earlier
 * thumbnail would stay in place. Cache files are plain text written where the cache builder
 * expects a photo's thumbnail, after the isolated user folders are set up. The first case drives
 * state and removal directly; the second runs the whole clearing step against an in-memory
 * catalogue.
 */
#include "app/thumbnails/returning/ReturnThumbnailCache.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Kind = ThumbnailReturnCache::Kind;

namespace {

// The cache file takes any bytes, since the cases here look only at whether it exists and whether
// it is still the same file. An existing file is truncated.
void writeCache(const std::string& photo, const std::string& bytes)
{
    const auto file = ThumbnailCacheBuilder::cacheURL(photo);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << bytes;
}

bool cached(const std::string& photo)
{
    return std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(photo));
}

// With `labelled` false the observation has a path but no label, so a case can tell a label that
// was dropped from one that never existed.
coreapi::ObservedScanReturn observed(const std::string& path, bool labelled = true)
{
    coreapi::ObservedScanReturn observation{.filePath = path};
    if (labelled)
        observation.label = coreapi::ImageMetadata{.filePath = path};
    return observation;
}

}  // namespace

TEST(ReturnThumbnailCache, OnlyCacheFilesStillAsFirstSeenAreRemoved)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCache("/p/same.jpg", "one");
    writeCache("/p/rewritten.jpg", "one");
    writeCache("/p/deleted.jpg", "one");
    writeCache("/p/kept.jpg", "one");
    const std::vector<std::string> paths{"/p/none.jpg", "/p/same.jpg", "/p/rewritten.jpg", "/p/deleted.jpg", "/p/kept.jpg",
                                         "/p/beyond.jpg"};
    // These states are the baseline for the removal below, so they must be taken before the files
    // change. States belong to paths by index.
    std::vector<ThumbnailReturnCache> states = cachedThumbnailStates(paths);
    EXPECT_EQ(states[0].kind, Kind::missing);
    EXPECT_EQ(states[1].kind, Kind::file);
    states.pop_back();  // one state fewer than paths: the last path is not handled

    // Removing first makes the new cache file a separate file, and its 12 bytes against the
    // earlier 3 make it differ in size as well.
    std::filesystem::remove(ThumbnailCacheBuilder::cacheURL("/p/rewritten.jpg"));
    writeCache("/p/rewritten.jpg", "a new writer");
    std::filesystem::remove(ThumbnailCacheBuilder::cacheURL("/p/deleted.jpg"));
    // Two paths are left out: none.jpg, which is still reported because it had no cache file to
    // begin with, and kept.jpg, whose file must stay.
    const std::set<std::string> allowed{"/p/same.jpg", "/p/rewritten.jpg", "/p/deleted.jpg", "/p/beyond.jpg"};
    // The result names paths left without a cache file, whether this call removed it (same.jpg) or
    // it was already gone (none.jpg, deleted.jpg). beyond.jpg is allowed and has no file either,
    // but without a state it is not reported.
    EXPECT_EQ(removeUnchangedCachedThumbnails(paths, states, allowed),
              (std::set<std::string>{"/p/none.jpg", "/p/same.jpg", "/p/deleted.jpg"}));
    EXPECT_FALSE(cached("/p/same.jpg"));
    EXPECT_TRUE(cached("/p/rewritten.jpg")) << "another writer's file stays";
    EXPECT_TRUE(cached("/p/kept.jpg")) << "not allowed";
    // Fresh states now cover all six paths, so beyond.jpg is reported too, and same.jpg counts as
    // missing because the first call removed its file.
    EXPECT_EQ(removeUnchangedCachedThumbnails(paths, cachedThumbnailStates(paths), {}),
              (std::set<std::string>{"/p/none.jpg", "/p/same.jpg", "/p/deleted.jpg", "/p/beyond.jpg"}))
        << "with nothing allowed only missing files are reported";
}

TEST(ReturnThumbnailCache, AReturningPhotoKeepsItsLabelOnlyWhenNoEarlierThumbnailCanStandInForIt)
{
    ovelmere::testing::IsolatedUserFolders folders;
    // QCoro::waitFor spins a Qt event loop, which needs an application object.
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    ThumbnailLaneScheduler scheduler;
    // This is the catalogue's one record, so the fake answers that the other three paths are
    // uncatalogued.
    catalogue.add(1, "/p/catalogued.jpg");
    writeCache("/p/catalogued.jpg", "old");
    writeCache("/p/stale.jpg", "old");
    std::vector<coreapi::ObservedScanReturn> page{observed("/p/uncached.jpg"), observed("/p/catalogued.jpg"),
                                                  observed("/p/stale.jpg"), observed("/p/unlabelled.jpg", false)};
    // The other observations have no file facts, and page[2] keeps its label all the same: this
    // step goes by cache file and catalogue.
    page[0].before = page[0].after = coreapi::ScanReturnFileFacts{.sourceIdentity = "disk", .fileSize = 1};
    QCoro::waitFor(clearStaleReturnThumbnails(catalogue, scheduler, page));
    EXPECT_TRUE(page[0].label.has_value()) << "no cached thumbnail";
    EXPECT_FALSE(page[1].label.has_value()) << "a catalogued path keeps its cache file, so the label goes";
    EXPECT_TRUE(cached("/p/catalogued.jpg"));
    EXPECT_TRUE(page[2].label.has_value());
    EXPECT_FALSE(cached("/p/stale.jpg")) << "the stale thumbnail of an uncatalogued path is removed";

    // A label read while the file changed is not steady and is not sent.
    std::vector<coreapi::ObservedScanReturn> moving{observed("/p/moving.jpg")};
    moving[0].before = coreapi::ScanReturnFileFacts{.sourceIdentity = "disk", .modifiedTimestamp = 1};
    moving[0].after = coreapi::ScanReturnFileFacts{.sourceIdentity = "disk", .modifiedTimestamp = 2};
    EXPECT_FALSE(labelReadIsSteady(0, moving));

    // Without the core's answer nothing is deleted and every cached path loses its label.
    writeCache("/p/stale.jpg", "old");
    // A failed answer with no paths replaces the fake's own lookup, which would have named
    // stale.jpg as uncatalogued and so let its cache file be removed.
    catalogue.uncatalogued = coreapi::FilePathsResult{.ok = false};
    std::vector<coreapi::ObservedScanReturn> again{observed("/p/stale.jpg")};
    QCoro::waitFor(clearStaleReturnThumbnails(catalogue, scheduler, again));
    EXPECT_FALSE(again[0].label.has_value());
    EXPECT_TRUE(cached("/p/stale.jpg"));
}

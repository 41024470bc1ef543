/*
 * Checks which lane a record starts in, judged by extension, size and volume, and how many resize
 * workers a RAW photo gets. Records are made up from a path and a size, and a lambda answers
 * whether a volume is local, so neither files nor mounts are needed.
 */
#include "app/thumbnails/lanes/ThumbnailLaneRouting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/thumbnails/photo/OnePhotoThumbnail.h"

namespace ovelmere {
namespace {

// The default size is well below the large-file limit, so a test that leaves it out lets the
// extension and the volume decide.
coreapi::ImageRecord photo(int64_t id, const std::string& path, uint64_t size = 20'000'000)
{
    coreapi::ImageRecord record;
    record.id = id;
    record.filePath = path;
    record.fileSize = size;
    return record;
}

TEST(ThumbnailLaneRouting, RawFilesAreToldByTheirExtensionEvenWhenNoReaderDevelopsThem)
{
    const struct {
        const char* extension;
        bool raw;
    } cases[] = {{"nef", true}, {"cr3", true}, {"dng", true},  {"3fr", true}, {"mos", true},
                 {"x3f", true}, {"jpg", false}, {"heic", false}, {"tif", false}, {"NEF", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isRawExtension(c.extension), c.raw) << c.extension;

    // The route lowers the extension itself before it asks.
    const ThumbnailLaneRouting routing = ThumbnailLaneRouting::route(
        {photo(1, "/p/a.X3F"), photo(2, "/p/b.nef"), photo(3, "/p/c.jpg"), photo(4, "/p/d.cr2", 150'000'000)},
        [](const std::string&) { return false; });
    EXPECT_EQ(routing.wide.size(), 3u);
    // Only `a.X3F` and `b.nef` count; `d.cr2` is RAW too, but its 150,000,000 bytes send it to the
    // other lane.
    EXPECT_EQ(routing.rawInWide, 2);
    ASSERT_EQ(routing.laneOfThree.size(), 1u);
    EXPECT_EQ(routing.laneOfThree.front().id, 4);
}

TEST(ThumbnailLaneRouting, VideosLargeFilesAndNonLocalVolumesStartInTheLaneOfThreeInTheirOrder)
{
    std::vector<std::string> asked;
    // Photos 1 and 6 are on the non-local volume, 2 is a video despite its small size and capital
    // extension, and 5 is one byte over the limit. Photo 3 is on a removable volume that is local,
    // so it stays wide.
    const ThumbnailLaneRouting routing = ThumbnailLaneRouting::route(
        {photo(1, "/mnt/NAS/a.jpg"), photo(2, "/p/clip.MOV", 5'000'000), photo(3, "/mnt/CARD/b.nef"),
         photo(4, "/p/edge.jpg", 100'000'000), photo(5, "/p/over.jpg", 100'000'001), photo(6, "/mnt/NAS/c.jpg"),
         photo(7, "/p/d.jpg")},
        [&](const std::string& root) {
            asked.push_back(root);
            return root == "/mnt/NAS";
        });
    std::vector<int64_t> wide, three;
    for (const coreapi::ImageRecord& record : routing.wide)
        wide.push_back(record.id);
    for (const coreapi::ImageRecord& record : routing.laneOfThree)
        three.push_back(record.id);
    EXPECT_EQ(wide, (std::vector<int64_t>{3, 4, 7})) << "100,000,000 bytes is not yet large";
    EXPECT_EQ(three, (std::vector<int64_t>{1, 2, 5, 6}));
    EXPECT_EQ(asked, (std::vector<std::string>{"/mnt/NAS", "/mnt/CARD"})) << "each volume is asked once, never \"/\"";
    EXPECT_EQ(routing.divisionLine(),
              "Thumbnails: 3 file(s) start in the wide lane, 1 of them RAW files asked only for the picture inside them; "
              "4 file(s) start in the lane of three.");
}

TEST(ThumbnailLaneRouting, AFullRawResizeSharesTheProcessorsOnlyInANarrowLane)
{
    // The expected values fit processors divided by width plus one, rounded down and at least 1:
    // 16 / 4 = 4, 10 / 4 = 2, and 2 / 4 is raised to 1. A width of 0 gives what a width of 1
    // would, 4 / 2 = 2.
    const struct {
        int width;
        int processors;
        int workers;
    } cases[] = {{3, 16, 4}, {3, 10, 2}, {3, 2, 1}, {ThumbnailLaneRouting::wideWidth(16), 16, 1}, {8, 1, 1}, {0, 4, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailLaneRouting::rawResizeWorkers(c.width, c.processors), c.workers)
            << c.width << " wide on " << c.processors;
}

}  // namespace
}  // namespace ovelmere

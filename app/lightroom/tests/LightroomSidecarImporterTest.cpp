/*
 * Checks two calculations behind the sidecar import: which files to look for beside imported
 * masters, and how the file checks are split so that progress falls on multiples of 500. Both work
 * on plain values, without a catalog or files.
 */
#include "app/lightroom/LightroomSidecarImporter.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(LightroomSidecarCandidates, TriesTheRecordedSpellingFirstAndSkipsWhatIsKnown)
{
    const std::unordered_map<std::string, int64_t> pathIds{
        {"/P/IMG_1.CR2", 1}, {"/P/IMG_2.NEF", 2}, {"/P/IMG_2.jpg", 3}, {"/P/IMG_3.dng", 4}, {"/P/v1.2/README", 5}};
    // IMG_2 already has its sidecar in pathIds as "jpg", so the recorded "JPG" matches across case
    // and is counted in already. The dot in the folder name v1.2 must not be taken for an
    // extension.
    const std::vector<LightroomSidecarRow> rows{
        {"/P/IMG_1.CR2", "JPG"}, {"/P/IMG_2.NEF", "JPG"}, {"/P/IMG_3.dng", "Jpg"},
        {"/P/IMG_9.CR2", "JPG"},    // not imported: dropped
        {"/P/v1.2/README", "JPG"},  // no extension in its name: dropped
    };
    int64_t already = 0;
    const auto candidates = lightroomSidecarCandidates(rows, pathIds, already);
    EXPECT_EQ(already, 1);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].basePath, "/P/IMG_1");
    EXPECT_EQ(candidates[0].masterId, 1);
    // Spellings run as recorded, lower case, upper case, without repeats: "JPG" gives two
    // variants, "Jpg" gives three.
    EXPECT_EQ(candidates[0].extensionVariants, (std::vector<std::string>{"JPG", "jpg"}));
    EXPECT_EQ(candidates[1].extensionVariants, (std::vector<std::string>{"Jpg", "jpg", "JPG"}));
}

// Progress is told each time the processed count reaches a multiple of 500, and at the end.
TEST(LightroomSidecarCandidates, FileChecksReportProgressAtEachFiveHundred)
{
    EXPECT_EQ(lightroomSidecarCheckSteps(100, 500), (std::vector<size_t>{400, 100})) << "100, then 500, then 600";
    EXPECT_EQ(lightroomSidecarCheckSteps(0, 1200), (std::vector<size_t>{500, 500, 200}));
    // Starting exactly on a multiple adds no empty step: 500 done and 3 left give one step of 3.
    EXPECT_EQ(lightroomSidecarCheckSteps(500, 3), (std::vector<size_t>{3}));
    EXPECT_TRUE(lightroomSidecarCheckSteps(7, 0).empty());
}

}  // namespace
}  // namespace ovelmere

/*
 * Pins down the numbers, order and text that selection commands get, using small records that
 * carry just an id and a path. No file is opened, so the paths need not exist and their extensions
 * alone decide what is a video.
 */
#include "app/gallery/menus/GalleryMenuCounts.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

coreapi::ImageRecord photo(int64_t id, const std::string& path)
{
    coreapi::ImageRecord record;
    record.id = id;
    record.filePath = path;
    return record;
}

coreapi::SimilarPhotoStackSummary stack(int64_t id, int64_t group, uint32_t count)
{
    return {.imageId = id, .groupId = group, .logicalCount = count, .physicalCount = count};
}

}  // namespace

// A count is returned only when collapsing is on and a closed stack of several photos is selected;
// each later check removes one of those conditions.
TEST(GalleryMenuCounts, WholeStackCopyCountsOnlyWhenACollapsedStackIsSelected)
{
    const std::vector<coreapi::ImageRecord> selected = {photo(1, "/a/1.jpg"), photo(2, "/a/2.jpg"),
                                                        photo(3, "/a/3.jpg"), photo(4, "/a/4.jpg")};
    // Photo 2 has a summary with a count of one and must still count as plain, like photos 1 and
    // 3, which have no summary.
    const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> summaries = {{4, stack(4, 40, 4)},
                                                                                      {2, stack(2, 20, 1)}};
    EXPECT_EQ(wholeStackCopyCount(true, selected, 2, summaries, {}), 9) << "2 off-page + 3 plain + a stack of 4";
    EXPECT_EQ(wholeStackCopyCount(true, selected, 2, summaries, {40}), std::nullopt) << "the stack is open";
    EXPECT_EQ(wholeStackCopyCount(false, selected, 2, summaries, {}), std::nullopt);
    // One plain photo gives no count at all, not a count of 1.
    EXPECT_EQ(wholeStackCopyCount(true, {selected[0]}, 0, summaries, {}), std::nullopt);
}

// The mixed-case ".MoV" checks that extensions match in any case, and "NEF" that a raw photo is a
// still.
TEST(GalleryMenuCounts, ResizedCountLeavesVideosOut)
{
    const std::vector<coreapi::ImageRecord> selected = {photo(1, "/a/1.jpg"), photo(2, "/a/2.NEF"),
                                                        photo(3, "/a/clip.MoV"), photo(4, "/a/tape.mxf")};
    EXPECT_EQ(resizedCopyCount(selected, 3, coreapi::MediaType::both), 2 + 3);
    // The 3 off-page ids drop out because they must be videos when only videos are shown; the 2
    // selected stills remain.
    EXPECT_EQ(resizedCopyCount(selected, 3, coreapi::MediaType::videosOnly), 2);
}

TEST(GalleryMenuCounts, CommandTargetsAreTheSelectionInNameOrderElseTheClickedPhoto)
{
    const coreapi::ImageRecord clicked = photo(9, "/a/IMG_9.jpg");
    EXPECT_EQ(commandTargetRecords({}, clicked), std::vector<coreapi::ImageRecord>{clicked});
    // The map's byte order would give 10, 9, 2. The expected 2, 9, 10 needs digits compared as
    // numbers and letter case ignored.
    const std::map<std::string, coreapi::ImageRecord> selection = {{"/a/IMG_10.jpg", photo(10, "/a/IMG_10.jpg")},
                                                                   {"/a/IMG_9.jpg", clicked},
                                                                   {"/a/img_2.jpg", photo(2, "/a/img_2.jpg")}};
    std::vector<int64_t> order;
    for (const auto& record : commandTargetRecords(selection, clicked))
        order.push_back(record.id);
    EXPECT_EQ(order, (std::vector<int64_t>{2, 9, 10}));
}

TEST(GalleryMenuCounts, TitlesCountPlainly)
{
    // This locale would write 1,234, so the check fails if the title ever takes its number format
    // from the default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(countedTitle(QStringLiteral("Keyword…"), 1234), QStringLiteral("Keyword… (1234)"));
}

TEST(GalleryMenuCounts, AnalysisScopeTextIsUniqueAscendingIds)
{
    // The input is unsorted and holds 42 twice, so both sorting and removal of repeats are tested.
    const std::optional<GallerySelectionScope> scope = analysisScopeForSelection({42, 7, 42});
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->kind, "selection");
    EXPECT_EQ(scope->text, "7,42");
    EXPECT_EQ(scope->ids, (std::vector<int64_t>{7, 42}));
    EXPECT_FALSE(analysisScopeForSelection({}));
}

/*
 * Checks what the user is told about shared-album photos: the notice after an import, the split of
 * records into removed and kept, and the question asked before removal. The functions get plain
 * counts and ids, so no catalogue or window is needed.
 */
#include "app/applephotos/ApplePhotosExclusionSummary.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {
namespace {

using namespace ApplePhotosExclusionSummary;

TEST(ApplePhotosExclusionNotice, NamesSharedAlbumsOrAnUnrecognisedLayout)
{
    // Without excluded items, the second count, there is no notice. With some, the first count
    // picks the text: above zero it names shared albums, at zero an unrecognised layout.
    EXPECT_EQ(notice(10, 0), std::nullopt);
    EXPECT_EQ(notice(0, 0), std::nullopt);
    EXPECT_EQ(notice(3, 1234),
              (Notice{"apple_shared_album_excluded",
                      "1234 shared-album photos were not imported. Photos shared albums stay in Photos; to import "
                      "one, add it to your library in Photos first."}));
    EXPECT_EQ(notice(0, 1234),
              (Notice{"apple_library_layout_unrecognised",
                      "This library's folder layout is not recognised by this version of Ovelmere; 1234 items were "
                      "not imported."}));
}

TEST(ApplePhotosRemovalPlan, KeepsRecordsWithDataOrAFile)
{
    // A false first argument gives no plan at all.
    EXPECT_FALSE(removalPlan(false, {}, {}, {}));
    // 5 is in neither list and is removed, 6 has data, 7 has a file.
    const auto plan = removalPlan(true, {5, 6, 7, 8}, {6, 8}, {7, 8});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->idsToRemove, (std::vector<int64_t>{5}));
    EXPECT_EQ(plan->keptForData, 2);  // 8 is in both and counts for its data only
    EXPECT_EQ(plan->keptForFile, 1);
}

TEST(ApplePhotosRemovalConfirmation, GroupsCountsAndAddsKeptNotes)
{
    // Digit grouping follows the default locale, so it is fixed for "1,500".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Confirmation plain = removalConfirmation(3, 0, 0);
    EXPECT_EQ(plain.message.find("\n\n"), plain.message.rfind("\n\n"));  // exactly the two paragraphs
    EXPECT_TRUE(plain.message.ends_with("then import again."));

    const Confirmation kept = removalConfirmation(1500, 2, 1);
    EXPECT_EQ(kept.title, "Remove 1,500 shared-album records from this Photos library?");
    EXPECT_EQ(kept.button, "Remove 1,500");
    EXPECT_TRUE(kept.message.ends_with(
        "\n\n2 of them have keywords, faces or similar-photo data and will be kept. 1 of them turned out to have a "
        "file on disk and will be kept. Nothing is removed from those."));
    EXPECT_EQ(formattedCount(12345), "12,345");
}

}  // namespace
}  // namespace ovelmere

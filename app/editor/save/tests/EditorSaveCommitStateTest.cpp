/*
 * Checks that a commit state ends its thumbnail update once, and that a path claimed again by a
 * later update stays closed to ordinary writes until that one ends too.
 */
#include "app/editor/save/EditorSaveCommitState.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(EditorSaveCommitState, HandsItsThumbnailUpdateBackOnceLeavingPathsFencedAgainBlocked)
{
    GalleryThumbnailWriteFence fence;
    const std::filesystem::path first = "/cache/a.jpg", second = "/cache/b.jpg";

    EditorSaveCommitState never;
    // With no update held, releasing reports false and leaves the fence open.
    EXPECT_FALSE(never.releaseThumbnailWriteFence(fence));
    EXPECT_TRUE(fence.ordinaryWriteTicket(first).has_value());

    EditorSaveCommitState commit;
    commit.thumbnailWriteFence = fence.beginExclusiveUpdate({first, second});
    // Both updates now cover the second path, so ending the earlier one may free only the first.
    const GalleryThumbnailWriteFence::ExclusiveUpdate later = fence.beginExclusiveUpdate({second});
    EXPECT_FALSE(fence.ordinaryWriteTicket(first).has_value());
    EXPECT_TRUE(commit.releaseThumbnailWriteFence(fence));
    EXPECT_FALSE(commit.thumbnailWriteFence.has_value());
    EXPECT_TRUE(fence.ordinaryWriteTicket(first).has_value());
    EXPECT_FALSE(fence.ordinaryWriteTicket(second).has_value());  // the later update holds it
    EXPECT_FALSE(commit.releaseThumbnailWriteFence(fence));
    fence.endExclusiveUpdate(later);
    EXPECT_TRUE(fence.ordinaryWriteTicket(second).has_value());
}

}  // namespace
}  // namespace ovelmere

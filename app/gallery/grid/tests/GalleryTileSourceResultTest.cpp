/*
 * Checks how a tile's look is chosen from what its source work found. Each case combines a new or
 * already shown image, a missing original, the file's cloud class and whether it is a library
 * photo, and expects one placeholder and one badge. The texts for one badge and one placeholder
 * are checked at the end.
 */
#include "app/gallery/grid/GalleryTileSourceResult.h"

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(GalleryTileAppearance, PlaceholdersExplainAMissingImageAndBadgesWhereTheOriginalIs)
{
    using P = GalleryTilePlaceholder;
    using B = GalleryCloudBadge;
    using C = CloudFileClass;
    const QImage image(4, 4, QImage::Format_RGBA8888);
    struct Case {
        const char* name;
        // An image can come with the result or be on the tile already (the next field). Either one
        // rules out a placeholder, which is why the cached cases expect none although their result
        // carries a null image.
        bool withImage;
        bool shown;
        bool missing;
        C kind;
        bool apple;
        P placeholder;
        B badge;
    };
    // In this table a badge appears only with an image and a placeholder only without one. The
    // file's class goes before the missing original: the online-only library photo gets the
    // online-only badge, not the iCloud one. An unknown allocation claims nothing, so the tile
    // gets neither.
    const Case cases[] = {
        {"local photo with its image", true, false, false, C::local, false, P::none, B::none},
        {"online-only file with a cached image", false, true, false, C::placeholder, false, P::none, B::onlineOnly},
        {"empty file with a cached image", false, true, false, C::damagedOrNeverUploaded, false, P::none, B::damaged},
        {"library photo without its original, cached", false, true, true, C::local, true, P::none, B::inICloud},
        {"library photo, online only", true, false, true, C::placeholder, true, P::none, B::onlineOnly},
        {"missing original, nothing cached", false, false, true, C::local, false, P::cloudOriginal, B::none},
        {"online-only file, nothing cached", false, false, false, C::placeholder, false, P::cloudOriginal, B::none},
        {"empty file, nothing cached", false, false, false, C::damagedOrNeverUploaded, false, P::damaged, B::none},
        {"unreadable allocation, nothing cached", false, false, false, C::unknownAllocation, false, P::none, B::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GalleryTileSourceResult result{c.withImage ? image : QImage(), c.missing, c.kind};
        const GalleryTileAppearance look = galleryTileAppearance(result, c.shown, c.apple);
        EXPECT_EQ(look.placeholder, c.placeholder);
        EXPECT_EQ(look.badge, c.badge);
    }
    EXPECT_EQ(galleryCloudBadgeDescription(B::inICloud), "In iCloud — not on this computer");
    EXPECT_EQ(galleryTilePlaceholderDescription(P::damaged), "Empty or damaged file — not viewable");
}

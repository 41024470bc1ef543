/*
 * Checks when the job row of the gallery's bottom strips is visible and in which order the strips
 * are stacked. The row's state comes from a callback that is read on refresh, so a changed input
 * shows only after that call.
 */
#include "app/gallery/GalleryBottomStrips.h"

#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(GalleryBottomStrips, TheJobRowShowsWhileAnyServiceWorksOrHoldsAResult)
{
    ovelmere::testing::ensureApplication();
    EXPECT_FALSE(galleryJobStripIsVisible({})) << "nothing running, no summaries, no end states";
    EXPECT_TRUE(galleryJobStripIsVisible({.folderSyncRollupPending = true}));
    EXPECT_TRUE(galleryJobStripIsVisible({.cullingSummary = true}));
    EXPECT_TRUE(galleryJobStripIsVisible({.copyResultShown = true}));

    GalleryJobStripInputs inputs;
    GalleryBottomStrips strips;
    // The callback refers to the local inputs, which are declared before the strips and so outlive
    // them.
    strips.setJobStripInputs([&inputs] { return inputs; });
    strips.addJobStrip(new QLabel(QStringLiteral("Building thumbnails")));
    strips.show();
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
    inputs.thumbnailsBuilding = true;
    strips.refresh();
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    inputs = {};
    strips.refresh();
    EXPECT_FALSE(strips.jobStripRow()->isVisible());

    auto* failed = new QLabel(QStringLiteral("Select All failed"));
    auto* faces = new QLabel(QStringLiteral("Searching faces"));
    // The strips are added in the opposite order to the one expected, so their place must come
    // from the strip kind.
    strips.setStrip(GalleryBottomStrips::Strip::faceSearchProgress, faces);
    strips.setStrip(GalleryBottomStrips::Strip::selectAllReadFailed, failed);
    // Positions are valid only once the layout has run.
    strips.layout()->activate();
    EXPECT_LT(failed->mapTo(&strips, QPoint()).y(), faces->mapTo(&strips, QPoint()).y())
        << "the Select All strip sits above the face-search strip";
}

#include "app/gallery/panes/GalleryBottomStrips.h"

#include <QLabel>
#include <QHBoxLayout>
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
    strips.setStrip(GalleryBottomStrips::Strip::faceSearchProgress, faces);
    strips.setStrip(GalleryBottomStrips::Strip::selectAllReadFailed, failed);
    strips.layout()->activate();
    EXPECT_LT(failed->mapTo(&strips, QPoint()).y(), faces->mapTo(&strips, QPoint()).y())
        << "the Select All strip sits above the face-search strip";
}

TEST(GalleryBottomStrips, TheJobRowsInsetsAndSpacingFollowTheTextScale)
{
    ovelmere::testing::ensureApplication();
    for (const double scale : {1.0, 1.55}) {
        SCOPED_TRACE(scale);
        GalleryBottomStrips strips(scale);
        const auto* row = strips.jobStripRow()->findChild<QHBoxLayout*>();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->contentsMargins(), QMargins(qRound(12 * scale), qRound(7 * scale), qRound(12 * scale),
                                                   qRound(7 * scale)));
        EXPECT_EQ(row->spacing(), qRound(12 * scale));
    }
}


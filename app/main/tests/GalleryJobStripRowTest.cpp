#include <QLabel>
#include <gtest/gtest.h>

#include "app/gallery/GalleryBottomStrips.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/main/GalleryJobStripRow.h"
#include "app/operationlog/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/ScanProgressStatus.h"

using namespace ovelmere;

namespace {

TEST(GalleryJobStripRow, ShowsTheChosenStripWhileAJobRunsAndHidesTheRowAfter)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    int pauses = 0;
    GalleryJobStripRow row(strips, sources, {.pauseScan = [&] { ++pauses; }, .pauseThumbnails = {}}, 1.0);
    strips.show();
    auto* scan = strips.findChild<ScanProgressStatus*>();
    auto* thumbnails = strips.findChild<PhotosThumbnailBuildStatus*>();
    ASSERT_NE(scan, nullptr);
    ASSERT_NE(thumbnails, nullptr);
    EXPECT_FALSE(strips.jobStripRow()->isVisible()) << "nothing runs at first";

    sources.setFolderScan(FolderScanState{.isScanning = true, .processedFiles = 40, .totalFiles = 3000});
    sources.setThumbnails(ThumbnailBuilderState{.isBuilding = true});
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::scan) << "an import outranks the thumbnail build";
    EXPECT_TRUE(scan->isVisible());
    EXPECT_FALSE(thumbnails->isVisible());
    EXPECT_EQ(scan->text()->text().toStdString(), "Scanning… 40 of 3,000");

    sources.setFolderScan(FolderScanState{.isScanning = false});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::photosThumbnailBuild);
    EXPECT_FALSE(scan->isVisible());
    EXPECT_TRUE(thumbnails->isVisible());

    sources.setThumbnails(ThumbnailBuilderState{.isBuilding = false});
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
}

}  // namespace

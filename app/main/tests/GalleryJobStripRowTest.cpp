/*
 * Drives the row below the gallery that shows one running job at a time. The test sets job states
 * on a ProcessingStatusSources object and then looks at which strip the row has chosen and which
 * widgets are visible. No event loop runs between a setter and its check, so the row has to follow
 * a change at once. States stay set until they are replaced, so each job is ended before the next
 * is tried.
 */
#include <QLabel>
#include <gtest/gtest.h>

#include "app/gallery/GalleryBottomStrips.h"
#include "app/gallery/GalleryLongJobStrips.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/main/GalleryJobStripRow.h"
#include "app/operationlog/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/ScanProgressStatus.h"
#include "app/operationlog/StripItemStyle.h"

using namespace ovelmere;

namespace {

TEST(GalleryJobStripRow, ShowsTheChosenStripWhileAJobRunsAndHidesTheRowAfter)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    int pauses = 0;
    int faceIndexStops = 0;
    // Counters stand behind the two buttons that the test clicks; the other actions are left empty
    // because they are not triggered here.
    GalleryJobStripRow row(strips, sources,
                           {.pauseScan = [&] { ++pauses; }, .pauseThumbnails = {}, .stopCulling = {}, .stopNegativeDetection = {},
                            .stopFaceIndex = [&] { ++faceIndexStops; }},
                           1.0);
    // A child widget does not count as visible until its parents are shown, so without this the
    // visibility checks below would fail.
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
    ASSERT_NE(scan->pauseButton(), nullptr);
    scan->pauseButton()->click();
    EXPECT_EQ(pauses, 1) << "Pause asks the scan service to pause";

    // The thumbnail build set earlier is still running, so the row falls back to it instead of
    // hiding.
    sources.setFolderScan(FolderScanState{.isScanning = false});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::photosThumbnailBuild);
    EXPECT_FALSE(scan->isVisible());
    EXPECT_TRUE(thumbnails->isVisible());

    sources.setThumbnails(ThumbnailBuilderState{.isBuilding = false});
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);

    // Culling, and a film-negative pass once it knows what it checks.
    auto* culling = strips.findChild<GalleryLongJobStrip*>();
    // findChild gives the first strip of this class, and several jobs share the class. The checks
    // below rely on that first one being the culling strip.
    ASSERT_NE(culling, nullptr);
    sources.setCulling(CullingState{.isAnalyzing = true, .analyzedCount = 3, .totalCandidateCount = 10});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::culling);
    EXPECT_TRUE(culling->isVisible());
    EXPECT_EQ(culling->text(), intelligentCullingStrip(*sources.snapshot().culling).text);
    // A default state ends the job. Left running, culling could still hold the row and the next
    // check would not be about negatives.
    sources.setCulling(CullingState{});
    sources.setNegatives(NegativeDetectionState{.isRunning = true});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none) << "a pass with nothing to check stays out of sight";
    // With 5 candidates in place of 0 the same running pass now gets its strip.
    sources.setNegatives(NegativeDetectionState{.isRunning = true, .totalCandidateCount = 5});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::negativeDetection);
    EXPECT_TRUE(strips.jobStripRow()->isVisible());

    // The face index build, with its counts and a Cancel that stops it.
    sources.setNegatives(NegativeDetectionState{});
    const FaceIndexState faces{.isBuilding = true, .processedFaces = 4, .totalFaces = 10, .embeddedFaces = 3};
    sources.setFaces(faces);
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::faceIndex);
    GalleryLongJobStrip* shown = nullptr;
    // The long-job strips cannot be told apart by type, so the one in use is found by its
    // visibility, which works because the row shows a single strip.
    for (GalleryLongJobStrip* strip : strips.findChildren<GalleryLongJobStrip*>())
        if (strip->isVisible())
            shown = strip;
    ASSERT_NE(shown, nullptr);
    // The expected text comes from the function that words the strip, so this checks that the
    // state reaches the widget, not how it is phrased.
    EXPECT_EQ(shown->text(), faceIndexStrip(faces, 3).text);
    shown->button()->click();
    EXPECT_EQ(faceIndexStops, 1);
    sources.setFaces(FaceIndexState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
}

}  // namespace

/*
 * Checks how PhotosView lays itself out: the detail panel's width, the bottom bar, the side panel
 * titles, the column's insets and the limits that grow with the text. Most tests catalogue a few
 * photos, build the view on the fixture's preferences, show it and load page 1 before they
 * measure. Geometry settles through the event loop, so measurements that depend on a resize or a
 * new widget come after waitUntil() or an explicit activation of the layout.
 */
#include "app/gallery/tab/PhotosView.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/gallery/grid/GalleryPageBar.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/tab/tests/PhotosViewFixture.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/infrastructure/widgets/StablePanelSplit.h"
#include "app/launch/BeveledSizeSlider.h"

using namespace ovelmere;
using ovelmere::testing::PhotosViewFixture;
using ovelmere::testing::waitUntil;

// A photo that left the catalogue leaves the detail panel empty at the width it had for it.
TEST_F(PhotosViewFixture, ADetailPanelEmptiedOfAPhotoThatLeftTheCatalogueKeepsItsWidth)
{
    addPhotos(2, true);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    coreapi::ImageRecord landscape = view.currentPageImages().front();
    // The size is set on a local copy, not in the catalogue. 4000 by 3000 makes the photo
    // landscape, and the panel opens at the landscape width for it.
    landscape.pixelWidth = 4000;
    landscape.pixelHeight = 3000;
    view.presentInDetailPanel(landscape);
    ASSERT_EQ(view.panelLayout()->openDetailWidth(), GalleryPanelLayout::detailPanelLandscapeWidth);
    // Without an override the width follows from the photo shown. Once the panel is empty there is
    // no such photo, so the width in force has to be stored as the override.
    ASSERT_FALSE(view.panelLayout()->detailPanelWidthOverride());
    view.deselectPaths({landscape.filePath});
    EXPECT_FALSE(view.detailPanelFilePath());
    EXPECT_EQ(view.panelLayout()->detailPanelWidthOverride(), GalleryPanelLayout::detailPanelLandscapeWidth);
}

// A plain click shows another photo in the panel at the width it has, dragged or not: the
// window is not fitted to the photo again.
TEST_F(PhotosViewFixture, APlainClickOnAnotherPhotoKeepsThePanelsWidthAndTheWindowsSize)
{
    addPhotos(3, true);
    PhotosView view(*m_preferences);
    view.resize(1400, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    std::vector<coreapi::ImageRecord> records = view.currentPageImages();
    ASSERT_EQ(records.size(), 3u);
    for (size_t index = 0; index < records.size(); ++index) {
        records[index].pixelWidth = index == 0 ? 4000 : 3000;  // the first landscape, the others portrait
        records[index].pixelHeight = index == 0 ? 3000 : 4000;
    }
    view.presentInDetailPanel(records[0]);
    ASSERT_FALSE(view.panelLayout()->detailPanelWidthOverride());
    // Taken after the first photo is presented, so that any fitting of the window to that photo is
    // already included.
    const QSize window = view.window()->size();

    // Unlike presentInDetailPanel(), this call keeps the width. The new photo is portrait, so
    // still finding the landscape width shows that the panel was not fitted again.
    view.showSelectionInDetailPanel(records[1]);
    EXPECT_EQ(view.detailPanelFilePath(), records[1].filePath);
    EXPECT_EQ(view.panelLayout()->detailPanelWidthOverride(), GalleryPanelLayout::detailPanelLandscapeWidth)
        << "the width in force is kept from now on";
    EXPECT_EQ(view.panelLayout()->openDetailWidth(), GalleryPanelLayout::detailPanelLandscapeWidth);

    view.panelLayout()->splitDetailWidthChanged(500);  // the user drags the panel's edge
    // A landscape and then a portrait photo are shown, so neither shape may replace the dragged
    // 500.
    view.showSelectionInDetailPanel(records[0]);
    view.showSelectionInDetailPanel(records[2]);
    EXPECT_EQ(view.panelLayout()->detailPanelWidthOverride(), 500) << "the dragged width stays";
    EXPECT_EQ(view.window()->size(), window);
}

TEST_F(PhotosViewFixture, TheBottomBarCentresThePagePillAndTurnsCompactWhenNarrow)
{
    addPhotos(3, true);
    // Three photos at two to a page make two pages, which gives the page pill something to page
    // through.
    m_preferences->setInteger("imagesPerPage", 2);
    m_preferences->setInteger("textSizePreference", 0);
    PhotosView view(*m_preferences);
    view.resize(1600, 600);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    GalleryPageBar* bar = view.pageBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitUntil([&] { return view.pagePill()->isVisible() && bar->width() > 1000; }));
    EXPECT_FALSE(bar->isCompact());
    // The centre is mapped into the bar's coordinates. Both the rectangle's centre and the halved
    // width are rounded to whole pixels, hence the tolerance of 2.
    const auto pillCentre = [&] { return view.pagePill()->mapTo(bar, view.pagePill()->rect().center()).x(); };
    EXPECT_NEAR(pillCentre(), bar->width() / 2, 2) << "the page pill is kept centred";

    view.resize(420, 600);
    ASSERT_TRUE(waitUntil([&] { return bar->isCompact(); })) << "a narrow gallery shows the compact pill";
    EXPECT_TRUE(view.sizePill()->isVisible());
    // Either pill sets the tile size, and the other follows.
    view.sizePill()->slider()->setValue(300);
    view.resize(1600, 600);
    ASSERT_TRUE(waitUntil([&] { return !bar->isCompact(); }));
    EXPECT_EQ(view.sizePill()->thumbnailSize(), 300);

    // The bar follows the text scale.
    const int small = view.sizePill()->sizeHint().width();
    // The smaller width was stored as a number beforehand, so nothing the first view does about
    // this change can move the baseline. The second view is not shown, as a size hint needs no
    // window.
    m_preferences->setInteger("textSizePreference", 3);
    PhotosView large(*m_preferences);
    EXPECT_GT(large.sizePill()->sizeHint().width(), small);
}

TEST_F(PhotosViewFixture, EverySidePanelsTitleFollowsTheTextSize)
{
    m_preferences->setInteger("textSizePreference", 0);
    PhotosView view(*m_preferences);
    view.show();
    // The sizes go up and then down again, so a title that could only grow would fail on the last
    // pass.
    for (const int64_t size : {0, 3, 1}) {
        SCOPED_TRACE(size);
        m_preferences->setInteger("textSizePreference", size);  // the running view follows each change
        QCoreApplication::processEvents();
        const double points = scaledFont(TextStyle::headline, textScaleForPreference(size)).pointSizeF();
        for (GallerySidePanel* panel : {view.sourcesPanel(), view.datesPanel(), view.detailPanel()}) {
            const QLabel* title = nullptr;
            // findChildren() also searches nested widgets, and a panel may hold other labels, so
            // the title is picked by its text. A panel without one fails the assertion below
            // instead of being passed over.
            for (const QLabel* label : panel->findChildren<QLabel*>())
                if (label->text() == QStringLiteral("Sources") || label->text() == QStringLiteral("Dates") ||
                    label->text() == QStringLiteral("Detail"))
                    title = label;
            ASSERT_TRUE(title);
            EXPECT_NEAR(title->font().pointSizeF(), points, 1e-9) << title->text().toStdString();
        }
    }
}

TEST_F(PhotosViewFixture, TheColumnInsetsItsContentAndKeepsThePillsClearOfStripsReportingWork)
{
    addPhotos(3, true);
    PhotosView view(*m_preferences);
    view.resize(1200, 700);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    // Both widgets are looked up by object name, so renaming them in the view makes the assertion
    // below fail.
    auto* column = view.findChild<QWidget*>("galleryColumn");
    auto* bottomBar = view.findChild<QWidget*>("galleryBottomBar");
    ASSERT_TRUE(column && bottomBar);
    EXPECT_EQ(column->palette().color(QPalette::Window), QColor(26, 26, 26));
    const QRect grid(view.grid()->mapTo(column, QPoint()), view.grid()->size());
    EXPECT_EQ(grid.left(), 8);
    EXPECT_EQ(grid.top(), 8);
    // QRect::right() is left + width - 1, hence the extra 1. In a column 1000 wide, a grid 984
    // wide at x = 8 has its right at 991, and 1000 - 991 - 1 = 8. The bottom edge below is
    // reckoned the same way.
    EXPECT_EQ(column->width() - grid.right() - 1, 8);
    EXPECT_EQ(bottomBar->mapTo(column, QPoint()).y() - grid.bottom() - 1, 8);
    // The query header heads the column, a divider parting it from what it asks about.
    auto* header = new QLabel(QStringLiteral("Query"));
    view.setQueryHeader(header);
    auto* divider = view.findChild<QFrame*>("galleryHeaderDivider");
    ASSERT_TRUE(divider);
    ASSERT_TRUE(waitUntil([&] { return divider->isVisible() && header->isVisible() && header->height() > 0; }));
    // Applies pending geometry now, so the exact positions below are not read from an earlier
    // layout pass.
    column->layout()->activate();
    EXPECT_EQ(header->parentWidget(), column);
    EXPECT_EQ(header->geometry(), QRect(0, 0, column->width(), header->height()));
    EXPECT_EQ(divider->y(), header->geometry().bottom() + 1);
    // The grid keeps its inset of 8, now counted from the divider's lower edge instead of the
    // column's top.
    EXPECT_EQ(view.grid()->mapTo(column, QPoint()).y(), divider->geometry().bottom() + 1 + 8);

    const auto bottomInset = [&] { return bottomBar->layout()->contentsMargins().bottom(); };
    EXPECT_EQ(bottomInset(), 0) << "nothing reported: the pills sit on the bottom edge";
    view.setSelectAllReadFailed(true);
    EXPECT_EQ(bottomInset(), 0) << "a note about the selection is not work";

    GalleryJobStripInputs inputs{.thumbnailsBuilding = true};
    view.bottomStrips()->addJobStrip(new QLabel(QStringLiteral("Building thumbnails")));
    // The margin is expected to change as soon as the inputs are set, with no refresh() in
    // between.
    view.bottomStrips()->setJobStripInputs([&inputs] { return inputs; });
    EXPECT_EQ(bottomInset(), 8);
    column->layout()->activate();
    EXPECT_LT(bottomBar->mapTo(column, QPoint()).y(), view.bottomStrips()->mapTo(column, QPoint()).y())
        << "the strips stand under the pills";
    // The strips read this variable through a function and cannot notice the assignment, so
    // refresh() is needed to make them ask again.
    inputs = {};
    view.bottomStrips()->refresh();
    EXPECT_EQ(bottomInset(), 0);
}

TEST_F(PhotosViewFixture, TheSidebarLimitsAndTheFittedWindowWidthFollowTheTextScale)
{
    m_preferences->setInteger("textSizePreference", 3);  // the largest text, 1.55 times
    PhotosView view(*m_preferences);
    const auto* split = view.findChild<StablePanelSplitView*>();
    ASSERT_TRUE(split);
    EXPECT_DOUBLE_EQ(split->configuration().sidebarMinimumWidth, 240 * 1.55);
    // At 1.55 this would be 186; the factor is held at 1.25, which gives 150. The two limits
    // around it take the full factor and come to 372 and 1116.
    EXPECT_DOUBLE_EQ(split->configuration().sourcesDragMinimumWidth, 120 * 1.25) << "the drag limit stops growing";
    EXPECT_DOUBLE_EQ(split->configuration().sidebarMaximumWidth, 720 * 1.55);
    // Open sources at their scaled minimum, collapsed dates, the grid's 560 × 1.25, a 456-point panel.
    EXPECT_DOUBLE_EQ(view.panelLayout()->requiredWindowWidth(false, true, 456), 240 * 1.55 + 44 + 700 + 456 + 12);
}

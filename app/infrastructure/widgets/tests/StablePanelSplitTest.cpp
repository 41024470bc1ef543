/*
 * Checks how a row of sources, dates, gallery and detail panels shares its width. The first test
 * calls the layout function with plain numbers; the others drive the view through configurations,
 * resizes and drags, and read its current widths. The view remembers widths between steps, so the
 * order of the steps within each test matters. A resize squeezes the panels for the moment, while
 * a drag, a new request token or an expansion changes the width that is kept.
 */
#include "app/infrastructure/widgets/StablePanelSplit.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// Sets the limits alone; the tests that need preferred widths or a collapsed panel add them to
// their own copy.
StablePanelSplitConfiguration widths()
{
    StablePanelSplitConfiguration c;
    c.collapsedWidth = 30;
    c.sidebarMinimumWidth = 150;
    c.sourcesDragMinimumWidth = 170;
    c.sidebarMaximumWidth = 400;
    c.detailMinimumWidth = 200;
    c.detailMaximumWidth = 500;
    c.galleryHardMinimumWidth = 300;
    return c;
}

}  // namespace

TEST(StablePanelSplit, SidePanelsGiveWayInOrderOnlyToProtectTheGallery)
{
    const StablePanelSplitConfiguration c = widths();
    struct Case { double total; double sources, dates, gallery, detail; };
    const Case cases[] = {
        {1418, 250, 250, 600, 300},  // room for everything: the gallery takes the rest
        {1118, 250, 250, 300, 300},  // the gallery at its hard minimum
        {1018, 250, 250, 300, 200},  // the detail gives way first
        {918, 250, 150, 300, 200},   // then the dates
        {818, 150, 150, 300, 200},   // then the sources, to the side-bar minimum
        {500, 150, 150, 0, 182},     // too narrow: a zero-width gallery, never negative
        {100, 150, 150, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.total);
        // Apart from the last row, the four widths add up to the total less 18: for 918 that is
        // 250 + 150 + 300 + 200 = 900. In the last row the side panels stay at 150 each although
        // they exceed the total.
        const StablePanelWidths w = layoutStablePanels(c, k.total, 250, 250, 300);
        EXPECT_DOUBLE_EQ(w.sources, k.sources);
        EXPECT_DOUBLE_EQ(w.dates, k.dates);
        EXPECT_DOUBLE_EQ(w.gallery, k.gallery);
        EXPECT_DOUBLE_EQ(w.detail, k.detail);
    }
    StablePanelSplitConfiguration collapsed = c;
    collapsed.sourcesCollapsed = true;
    // A collapsed panel takes its 30 pixels whatever width is asked for it.
    EXPECT_DOUBLE_EQ(layoutStablePanels(collapsed, 600, 250, 250, 300).sources, 30);
}

TEST(StablePanelSplit, DragsStopAtTheirMaximumAndWideningRestoresTheWidths)
{
    ovelmere::testing::ensureApplication();
    StablePanelSplitView view(new QWidget, new QWidget, new QWidget, new QWidget);
    StablePanelSplitConfiguration c = widths();
    c.sourcesPreferredWidth = 250;
    c.datesPreferredWidth = 250;
    c.detailPreferredWidth = 300;
    view.setConfiguration(c);
    view.resize(1418, 400);
    EXPECT_DOUBLE_EQ(view.currentWidths().sources, 250) << "the owner's first configuration sets the widths";
    EXPECT_DOUBLE_EQ(view.currentWidths().dates, 250);
    double reported = 0;
    QObject::connect(&view, &StablePanelSplitView::sourcesWidthChanged, [&](double width) { reported = width; });
    view.beginDrag(0);
    view.dragBy(0, 1000);
    // 1418 − 18 − 250 (dates) − 300 (detail) − 300 (gallery) = 550, capped by the side-bar maximum.
    EXPECT_DOUBLE_EQ(reported, 400);
    EXPECT_DOUBLE_EQ(view.currentWidths().sources, 400);

    // 818 − 18 = 800, which the gallery's 300 and the minimums 150, 150 and 200 use up, so the
    // dragged 400 cannot be shown at this size.
    view.resize(818, 400);
    EXPECT_DOUBLE_EQ(view.currentWidths().gallery, 300);
    view.resize(1418, 400);
    EXPECT_DOUBLE_EQ(view.currentWidths().sources, 400) << "the remembered width comes back";

    c.detailPreferredWidth = 450;
    view.setConfiguration(c);
    EXPECT_DOUBLE_EQ(view.currentWidths().detail, 300) << "no new request token, nothing changes";
    // Of the 1400 to share, 400 + 250 + 450 leaves the gallery its hard minimum of 300, so the
    // requested 450 fits without any panel giving way.
    c.detailWidthRequestToken = 1;
    view.setConfiguration(c);
    EXPECT_DOUBLE_EQ(view.currentWidths().detail, 450);
}

TEST(StablePanelSplit, ExpandingTheSourcesRestoresTheirPreferredWidthAndCollapsedDividersTakeNoMouse)
{
    ovelmere::testing::ensureApplication();
    StablePanelSplitView view(new QWidget, new QWidget, new QWidget, new QWidget);
    StablePanelSplitConfiguration c = widths();
    c.sourcesPreferredWidth = 250;
    c.datesPreferredWidth = 250;
    c.detailPreferredWidth = 300;
    view.setConfiguration(c);
    view.resize(1418, 400);
    view.beginDrag(0);
    // Makes the dragged width, 310, differ from the preferred 250, so that the last check can tell
    // them apart.
    view.dragBy(0, 60);
    EXPECT_DOUBLE_EQ(view.currentWidths().sources, 310);

    c.sourcesCollapsed = true;
    view.setConfiguration(c);
    EXPECT_DOUBLE_EQ(view.currentWidths().sources, 30);
    // Stays 0 unless the signal fires, so 0 at the end means that no width was reported.
    double reported = 0;
    QObject::connect(&view, &StablePanelSplitView::sourcesWidthChanged, [&](double width) { reported = width; });
    view.beginDrag(0);
    view.dragBy(0, 40);
    EXPECT_DOUBLE_EQ(reported, 0) << "a collapsed panel's divider ignores drags";
    QStringList dividers;
    // The dividers are found by their accessible names, which must therefore keep the ending "
    // divider".
    for (QWidget* child : view.findChildren<QWidget*>()) {
        if (!child->accessibleName().endsWith(" divider"))
            continue;
        dividers << child->accessibleName();
        if (child->accessibleName().startsWith("Sources")) {
            EXPECT_TRUE(child->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
    }
    EXPECT_EQ(dividers.size(), 3) << "each divider says what it resizes";

    // A third value, neither 250 nor the dragged 310, shows that the width is taken from this
    // configuration.
    c.sourcesPreferredWidth = 200;
    c.sourcesCollapsed = false;
    view.setConfiguration(c);
    EXPECT_DOUBLE_EQ(view.currentWidths().sources, 200) << "expanded again: the preferred width, not the dragged one";
}

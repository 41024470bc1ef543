/*
 * Shows each kind of side panel in a narrow strip, collapses it, and checks its toggle button by
 * name, size, face and position, then opens it and checks the button again. That nothing else is
 * drawn is tested on pixels: the panel is rendered to an image and light pixels below the button
 * are counted. The geometry is read only after pending events have run, so that the layout has
 * settled.
 */
#include "app/gallery/panes/GallerySidePanel.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QImage>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// Pixels far lighter than the panel grey in the strip below its button.
int lightPixelsBelowTheButton(GallerySidePanel& panel)
{
    const QImage shot = panel.grab().toImage();
    const QToolButton* toggle = panel.findChild<QToolButton*>();
    int light = 0;
    // QRect::bottom() is the last row inside the button, so the scan starts four rows below that
    // and leaves out the button's edge.
    for (int y = toggle->geometry().bottom() + 4; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += qGray(shot.pixel(x, y)) > 180 ? 1 : 0;
    return light;
}

}  // namespace

// Collapsed, a panel's strip holds only its toggle, 10 points under the panel's top edge and
// centred; open or collapsed, the toggle keeps its panel's face in a 22-point square.
TEST(GallerySidePanel, TheCollapsedStripShowsOnlyItsToggle)
{
    ovelmere::testing::ensureApplication();
    struct Case {
        const char* title;
        SidePanelFace face;
        const char16_t* glyph;
    };
    const Case cases[] = {{"Sources", SidePanelFace::sources, u"\u25E7"},
                          {"Dates", SidePanelFace::dates, u"\u25A6"},
                          {"Detail", SidePanelFace::detail, u"\u25E8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromLatin1(c.title);
        GallerySidePanel panel(title, c.face);
        panel.resize(44, 400);
        panel.show();
        panel.setCollapsed(true);
        QCoreApplication::processEvents();
        // The same pointer is used again after the panel opens, so the button must be kept, not
        // rebuilt, when the collapsed state changes.
        const QToolButton* toggle = panel.findChild<QToolButton*>();
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show ") + title);
        EXPECT_EQ(toggle->size(), QSize(22, 22));
        // The face may be an icon or a text character; the character is compared only when there
        // is no icon.
        EXPECT_TRUE(!toggle->icon().isNull() || toggle->text() == QString::fromUtf16(c.glyph))
            << toggle->text().toStdString();
        const int gap = static_cast<int>(GalleryPanelLayout::panelFloatGap);
        // The widget reaches panelFloatGap above the panel's visible top edge, so the 10 points
        // are counted from below that gap.
        EXPECT_EQ(toggle->geometry().top(), gap + 10);
        // QRect::center() rounds down. A 22-wide button at x = 11 in a 44-wide panel has its
        // centre at 21, and 21 × 2 + 1 = 43 differs from 44 by 1, which still counts as centred.
        EXPECT_LE(std::abs(toggle->geometry().center().x() * 2 + 1 - panel.width()), 1) << "centred in the strip";
        EXPECT_EQ(lightPixelsBelowTheButton(panel), 0) << "nothing else is shown";

        panel.setCollapsed(false);
        panel.resize(240, 400);
        EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Hide ") + title);
        EXPECT_EQ(toggle->size(), QSize(22, 22));
        EXPECT_TRUE(!toggle->icon().isNull() || toggle->text() == QString::fromUtf16(c.glyph)) << "the same face";
    }
}

#include "app/gallery/panes/GallerySidePanel.h"

#include <QImage>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// Pixels far lighter than the panel grey in the strip below its button: the title's letters.
int lightPixelsBelowTheButton(GallerySidePanel& panel)
{
    const QImage shot = panel.grab().toImage();
    const QToolButton* toggle = panel.findChild<QToolButton*>();
    int light = 0;
    for (int y = toggle->geometry().bottom() + 4; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += qGray(shot.pixel(x, y)) > 180 ? 1 : 0;
    return light;
}

}  // namespace

TEST(GallerySidePanel, TheCollapsedStripNamesItsPanel)
{
    ovelmere::testing::ensureApplication();
    GallerySidePanel panel(QStringLiteral("Sources"));
    panel.resize(44, 400);
    panel.show();
    panel.setCollapsed(true);
    const QToolButton* toggle = panel.findChild<QToolButton*>();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show Sources"));
    EXPECT_GT(lightPixelsBelowTheButton(panel), 20) << "the title is written down the strip";

    panel.setCollapsed(false);
    panel.resize(240, 400);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Hide Sources"));
}

/*
 * Measures how well the dark appearance can be read, first in the palette's own colour pairs and
 * then in the pixels of the rendered tab bar, and checks what assistive technology is told about
 * the same controls. renderedColours takes a control's background and text from a picture of it,
 * and contrastRatio, which gives 1 for equal colours and 21 for black on white, judges the pair.
 * The fixture applies the dark appearance to the application before a test builds its view.
 */
#include "app/launch/DarkPalette.h"

#include <map>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/ContentView.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// The colour most of the image is painted with, and the pixel that stands out most from it:
// a control's background and its text.
struct RenderedColours {
    QColor background;
    QColor text;
};

// Counts the pixels of each colour and takes the commonest as the background, then looks for the
// colour with the highest contrast to it. Smoothed edges of letters are blends that lie between
// the two, so they lose to the full text colour.
RenderedColours renderedColours(QWidget& widget)
{
    // RGB32 gives each pixel the same opaque alpha, so equal colours share one key in the map.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            background = colour;
        }
    // Starting from the background means that a widget of one flat colour gives text equal to
    // background, a ratio of 1 that fails the readability check.
    QColor text = QColor(background);
    for (const auto& [colour, count] : counts)
        if (contrastRatio(QColor(colour), QColor(background)) > contrastRatio(text, QColor(background)))
            text = QColor(colour);
    return {QColor(background), text};
}

// A widget without an accessible interface gives an empty name, so the checks report a failure
// instead of crashing.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

class DarkAppearanceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        applyDarkAppearance(ovelmere::testing::ensureApplication());
        m_preferences = std::make_unique<platform::Preferences>(m_folder / "preferences.json");
        m_preferences->registerDefaults({{"showRawJpegPairsAsOne", true}, {"textSizePreference", 0}});
    }

    ovelmere::testing::TempDir m_folder;
    std::unique_ptr<platform::Preferences> m_preferences;
    ActiveTabCommandCenter m_center;
};

}  // namespace

TEST(DarkPalette, EveryTextRoleIsReadableOnItsBackground)
{
    struct Case {
        QPalette::ColorGroup group;
        QPalette::ColorRole text;
        QPalette::ColorRole background;
        // The lowest ratio allowed: 4.5 for text in use, 3.0 for disabled text, which may be
        // fainter but must still be legible.
        double least;
    };
    const Case cases[] = {
        {QPalette::Active, QPalette::WindowText, QPalette::Window, 4.5},
        {QPalette::Active, QPalette::Text, QPalette::Base, 4.5},
        {QPalette::Active, QPalette::Text, QPalette::AlternateBase, 4.5},
        {QPalette::Active, QPalette::ButtonText, QPalette::Button, 4.5},
        {QPalette::Active, QPalette::HighlightedText, QPalette::Highlight, 4.5},
        {QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase, 4.5},
        {QPalette::Active, QPalette::PlaceholderText, QPalette::Base, 4.5},
        {QPalette::Active, QPalette::Link, QPalette::Base, 4.5},
        {QPalette::Active, QPalette::Link, QPalette::Window, 4.5},
        {QPalette::Inactive, QPalette::WindowText, QPalette::Window, 4.5},
        {QPalette::Disabled, QPalette::WindowText, QPalette::Window, 3.0},
        {QPalette::Disabled, QPalette::ButtonText, QPalette::Button, 3.0},
        {QPalette::Disabled, QPalette::Text, QPalette::Base, 3.0},
    };
    const QPalette palette = darkPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + ": role " + std::to_string(c.text) + " on " + std::to_string(c.background));
        EXPECT_GE(contrastRatio(palette.color(c.group, c.text), palette.color(c.group, c.background)), c.least);
    }
    // Pins the measure the table relies on. With relative luminances of 1 and 0, the formula (L1 +
    // 0.05) / (L2 + 0.05) gives 1.05 / 0.05 = 21; the grey has a luminance of about 0.184, so 1.05
    // / 0.234 gives about 4.48.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST_F(DarkAppearanceFixture, TabTitlesAndTheToggleReadWellAndTheCurrentTabStandsOut)
{
    ContentView view(*m_preferences, m_center);
    view.setBootstrapComplete();
    view.resize(900, 500);
    view.show();
    auto* photos = view.findChild<QToolButton*>("tabPhotos");
    auto* browse = view.findChild<QToolButton*>("tabBrowse");
    auto* toggle = view.findChild<QCheckBox*>("rawJpegCollapseToggle");
    ASSERT_TRUE(photos && browse && toggle);

    for (QWidget* control : {static_cast<QWidget*>(photos), static_cast<QWidget*>(browse), static_cast<QWidget*>(toggle)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        const RenderedColours colours = renderedColours(*control);
        EXPECT_GE(contrastRatio(colours.text, colours.background), 4.5)
            << "text " << colours.text.name().toStdString() << " on " << colours.background.name().toStdString();
    }
    // Makes each tab current in turn, so that neither passes merely through a colour of its own.
    for (int turn = 0; turn < 2; ++turn) {
        QToolButton* current = turn == 0 ? photos : browse;
        QToolButton* other = turn == 0 ? browse : photos;
        view.selectTab(turn == 0 ? ContentView::TabSelection::photos : ContentView::TabSelection::browse);
        SCOPED_TRACE(current->text().toStdString() + " is current");
        EXPECT_TRUE(current->isChecked());
        EXPECT_FALSE(other->isChecked());
        EXPECT_GE(contrastRatio(renderedColours(*current).background, renderedColours(*other).background), 1.4)
            << "the current tab's panel differs from the other's";
    }
}

TEST_F(DarkAppearanceFixture, EveryControlOfTheWindowHasAnAccessibleNameThatSaysWhatItIs)
{
    ContentView view(*m_preferences, m_center);
    view.setBootstrapComplete();
    view.show();
    EXPECT_EQ(accessibleName(view.findChild<QToolButton*>("tabPhotos")), "Photos");
    EXPECT_EQ(accessibleName(view.findChild<QToolButton*>("tabBrowse")), "Browse");
    EXPECT_EQ(accessibleName(view.findChild<QWidget*>("tabPicker")), "View");
    EXPECT_EQ(accessibleName(view.findChild<QCheckBox*>("rawJpegCollapseToggle")), "Collapse RAW + JPEG");
    // findChildren searches the whole tree and does not look at visibility, so buttons on screens
    // that are not showing need names too.
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(accessibleName(button).isEmpty());
    }
    // The pointers are kept across the tab switch below: state() is worked out on each call, so
    // the same interfaces show the state before and after it.
    QAccessibleInterface* photos = QAccessible::queryAccessibleInterface(view.findChild<QToolButton*>("tabPhotos"));
    QAccessibleInterface* browse = QAccessible::queryAccessibleInterface(view.findChild<QToolButton*>("tabBrowse"));
    ASSERT_TRUE(photos && browse);
    EXPECT_EQ(photos->role(), QAccessible::PageTab);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.findChild<QWidget*>("tabPicker"))->role(),
              QAccessible::PageTabList);
    EXPECT_TRUE(photos->state().selected);
    EXPECT_FALSE(browse->state().selected);
    // Presses through the accessibility interface, the way assistive technology does, with no
    // mouse event or click() from the test.
    browse->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view.selectedTab(), ContentView::TabSelection::browse) << "a screen reader can switch tabs";
    EXPECT_TRUE(browse->state().selected);
    EXPECT_FALSE(photos->state().selected);

    // A set drops duplicates, so its size equals the number of tool buttons only when all their
    // names differ.
    QSet<QString> tabNames;
    for (QToolButton* button : view.findChildren<QToolButton*>())
        tabNames.insert(accessibleName(button));
    EXPECT_EQ(tabNames.size(), view.findChildren<QToolButton*>().size()) << "no two tabs share a name";
}

/*
 * Drives the main window's content widget with clicks, preference writes and resizes, and checks
 * which screen, tab, text size and geometry come out. The fixture gives each test its own
 * preferences file and command center, and the views built in the tests refer to both. A
 * preference write reaches textScale at once, while fonts and layout follow from the event loop,
 * so the tests of size and position call processEvents between a change and a measurement.
 */
#include "app/launch/ContentView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// The views are locals of the test bodies, so they go before the preferences and the command
// center they refer to. m_folder is declared first and so destroyed last, after the preferences
// whose file lies in it.
class ContentViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_preferences = std::make_unique<platform::Preferences>(m_folder / "preferences.json");
        m_preferences->registerDefaults({{"showRawJpegPairsAsOne", true}, {"textSizePreference", 0}});
        m_center = std::make_unique<ActiveTabCommandCenter>();
    }

    ovelmere::testing::TempDir m_folder;
    std::unique_ptr<platform::Preferences> m_preferences;
    std::unique_ptr<ActiveTabCommandCenter> m_center;
};

}  // namespace

TEST_F(ContentViewFixture, ShowsTheScreenTheLaunchFlagsCallFor)
{
    ContentView view(*m_preferences, *m_center);
    EXPECT_EQ(view.currentScreen(), "launch");
    view.setCatalogLaunchFailed(true);
    EXPECT_EQ(view.currentScreen(), "message");
    EXPECT_EQ(view.messageText(), "The catalog could not be opened.");
    view.setRetryingRestoreHandoff(true);
    EXPECT_EQ(view.messageText(),
              "Ovelmere could not finish opening the restored library. New imports will wait while it retries.")
        << "the retry text wins when both flags are set";

    // A second view starts with no flags, so the retry flag is seen alone: clearing it leads back
    // to the launch screen, and a completed bootstrap leads from there to the main one.
    ContentView retrying(*m_preferences, *m_center);
    retrying.setRetryingRestoreHandoff(true);
    EXPECT_EQ(retrying.currentScreen(), "message");
    retrying.setRetryingRestoreHandoff(false);
    EXPECT_EQ(retrying.currentScreen(), "launch");
    retrying.setBootstrapComplete();
    EXPECT_EQ(retrying.currentScreen(), "main");

    auto* close = view.findChild<QPushButton*>("closeOvelmere");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close Ovelmere");
    int requests = 0;
    QObject::connect(&view, &ContentView::closeRequested, [&] { ++requests; });
    close->click();
    EXPECT_EQ(requests, 1);
}

TEST_F(ContentViewFixture, SwitchingTabsKeepsBothAliveAndTellsTheCommandCenter)
{
    ContentView view(*m_preferences, *m_center);
    view.setBootstrapComplete();
    // Neither pane is deleted here: as pages of the stack they have it as their parent, and go
    // with the view.
    auto* photosPane = new QWidget;
    auto* browsePane = new QWidget;
    view.setTabContent(ContentView::TabSelection::photos, photosPane);
    view.setTabContent(ContentView::TabSelection::browse, browsePane);
    int changes = 0;
    // Connected after the setup, so the count holds the two clicks alone.
    QObject::connect(&view, &ContentView::tabDidChange, [&] { ++changes; });

    view.findChild<QToolButton*>("tabBrowse")->click();
    EXPECT_EQ(view.selectedTab(), ContentView::TabSelection::browse);
    EXPECT_EQ(m_center->activeTab(), ActiveTabCommandCenter::Tab::browse);
    view.findChild<QToolButton*>("tabPhotos")->click();
    EXPECT_EQ(m_center->activeTab(), ActiveTabCommandCenter::Tab::photos);
    EXPECT_EQ(changes, 2);
    auto* stack = view.findChild<QStackedWidget*>("tabStack");
    EXPECT_EQ(stack->currentWidget(), photosPane);
    // indexOf gives -1 for a widget that is not in the stack, so 1 shows that browsePane is still
    // a page after photosPane came forward.
    EXPECT_EQ(stack->indexOf(browsePane), 1) << "the hidden tab keeps its view";
}

TEST_F(ContentViewFixture, TheRawJpegToggleWritesItsPreferenceAtOnce)
{
    ContentView view(*m_preferences, *m_center);
    auto* toggle = view.findChild<QCheckBox*>("rawJpegCollapseToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Collapse RAW + JPEG");
    EXPECT_TRUE(toggle->isChecked()) << "a fresh installation shows pairs as one";
    toggle->click();
    // The registered default is true, so reading false already shows that the click was written.
    EXPECT_FALSE(m_preferences->boolValue("showRawJpegPairsAsOne"));
    EXPECT_TRUE(m_preferences->hasStoredValue("showRawJpegPairsAsOne"));
}

TEST_F(ContentViewFixture, TextScaleFollowsTheTextSizePreference)
{
    ContentView view(*m_preferences, *m_center);
    struct Case { int64_t stored; double scale; };
    // Sizes 0 to 3 have scales of their own; 7 and -1 lie outside that range and fall back to the
    // scale of 0, which is 1.1.
    for (const Case c : {Case{0, 1.1}, Case{1, 1.25}, Case{2, 1.4}, Case{3, 1.55}, Case{7, 1.1}, Case{-1, 1.1}}) {
        SCOPED_TRACE(c.stored);
        m_preferences->setInteger("textSizePreference", c.stored);
        EXPECT_DOUBLE_EQ(view.textScale(), c.scale);
    }
}

TEST_F(ContentViewFixture, TheTabPickerTakesEachNewTextSizeAndGrowsToHoldIt)
{
    ContentView view(*m_preferences, *m_center);
    view.setBootstrapComplete();
    view.show();
    QCoreApplication::processEvents();
    auto* photos = view.findChild<QToolButton*>("tabPhotos");
    auto* browse = view.findChild<QToolButton*>("tabBrowse");
    auto* toggle = view.findChild<QCheckBox*>("rawJpegCollapseToggle");
    QWidget* bar = view.findChild<QWidget*>("tabPickerBar");
    ASSERT_TRUE(photos && browse && toggle && bar);
    EXPECT_EQ(bar->height(), 38) << "the smallest size keeps the bar's own height";
    // Goes from the smallest size straight to the largest and then down again, so the fonts must
    // shrink as well as grow.
    for (const int64_t size : {3, 2, 0}) {
        SCOPED_TRACE(size);
        m_preferences->setInteger("textSizePreference", size);
        QCoreApplication::processEvents();  // the view follows the preference from the event loop
        const double points = scaledFontPointSize(TextStyle::body, textScaleForPreference(size));
        for (QWidget* text : std::initializer_list<QWidget*>{photos, browse, toggle})
            EXPECT_NEAR(text->font().pointSizeF(), points, 1e-9) << text->objectName().toStdString();
        EXPECT_GE(bar->height(), photos->sizeHint().height()) << "the bar holds its buttons";
    }
}

TEST_F(ContentViewFixture, ThePickerIsCentredInTheWholeBarWithTheToggleAtItsRightEnd)
{
    ContentView view(*m_preferences, *m_center);
    view.setBootstrapComplete();
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();
    QWidget* bar = view.findChild<QWidget*>("tabPickerBar");
    QWidget* picker = view.findChild<QWidget*>("tabPicker");
    auto* toggle = view.findChild<QCheckBox*>("rawJpegCollapseToggle");
    ASSERT_TRUE(bar && picker && toggle);
    const QRect pickerInBar(picker->mapTo(bar, QPoint(0, 0)), picker->size());
    // One pixel of tolerance covers the rounding of QRect::center when one width is odd and the
    // other even.
    EXPECT_NEAR(pickerInBar.center().x(), bar->rect().center().x(), 1) << "the toggle does not push the picker aside";
    const QRect toggleInBar(toggle->mapTo(bar, QPoint(0, 0)), toggle->size());
    // QRect::right is the last column inside, one less than left plus width: in a bar 900 wide, a
    // margin of 16 puts it at 883.
    EXPECT_EQ(toggleInBar.right(), bar->width() - 16 - 1);
    EXPECT_LT(pickerInBar.right(), toggleInBar.left());

    // At the largest text, in a window as narrow as it goes, the toggle still lies clear of the tabs,
    // and the bar asks for no more than the two side by side.
    m_preferences->setInteger("textSizePreference", 3);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // the window takes its new least size
    // A window is not made smaller than its least size, so asking for less gives the narrowest one
    // the layout allows.
    view.resize(100, 600);
    QCoreApplication::processEvents();
    const QRect narrowPicker(picker->mapTo(bar, QPoint(0, 0)), picker->size());
    const QRect narrowToggle(toggle->mapTo(bar, QPoint(0, 0)), toggle->size());
    EXPECT_LT(narrowPicker.right(), narrowToggle.left()) << "bar " << bar->width();
    // Keeping the picker centred here would take the toggle's width on both sides; the bound
    // counts it once, so the centring has to give way.
    EXPECT_LE(bar->width(), 32 + picker->sizeHint().width() + toggle->sizeHint().width() + 3 * 12)
        << "the window narrows to the two side by side";

    // A right-to-left window mirrors the bar: the toggle keeps the trailing end.
    view.resize(900, 600);
    QCoreApplication::processEvents();
    const QRect leftToRight(picker->mapTo(bar, QPoint(0, 0)), picker->size());
    view.setLayoutDirection(Qt::RightToLeft);
    QCoreApplication::processEvents();
    const QRect mirroredPicker(picker->mapTo(bar, QPoint(0, 0)), picker->size());
    const QRect mirroredToggle(toggle->mapTo(bar, QPoint(0, 0)), toggle->size());
    EXPECT_EQ(mirroredToggle.left(), 16);
    EXPECT_LT(mirroredToggle.right(), mirroredPicker.left());
    // Mirroring sends column x to width - 1 - x, so the old right edge becomes the new left: in a
    // bar 900 wide, 560 becomes 339.
    EXPECT_EQ(mirroredPicker.left(), bar->width() - 1 - leftToRight.right());
}

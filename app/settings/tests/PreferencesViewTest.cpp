/*
 * Tests the settings window as a whole: its tabs, how a change in a control reaches the
 * preferences file, how a tab request finds the window, how it rescales with the text size, and
 * what Restore Defaults touches. Each test builds the window over one Preferences object and works
 * its controls or sets values on that object directly. Saved results are read through onDisk(),
 * which opens the file again. The layout test relies on the helpers below, which let pending
 * layouts finish and then look for texts that do not fit.
 */
#include "app/settings/PreferencesView.h"

#include <algorithm>
#include <fstream>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QComboBox>
#include <QTabBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app/applephotos/ApplePhotosDownloadFolder.h"
#include "app/browse/table/BrowseColumnsEditor.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/settings/BrowserSettingsTab.h"
#include "app/settings/PhotosSettingsTab.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/settings/SettingsControls.h"
#include "app/settings/SettingsTabRequests.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// A settings window over a real preferences file in temporary user folders; the services of
// the Locations and Backup tabs are left out, and keyword rows come from a fixed list.
class PreferencesViewFixture : public ::testing::Test {
protected:
    // The defaults are registered before a view is made, so its controls have values to show
    // although nothing is stored yet.
    void SetUp() override
    {
        testing::ensureApplication();
        m_file = m_folders.root() / "config" / "preferences.json";
        m_preferences = std::make_unique<platform::Preferences>(m_file);
        registerPreferenceDefaults(*m_preferences);
    }

    std::unique_ptr<PreferencesView> makeView()
    {
        PreferencesView::Services services{.requests = m_requests};
        // The lambda captures nothing on purpose: a coroutine reaches its captures through the
        // lambda object, which may be gone by the time the coroutine resumes. The list it gives is
        // empty.
        services.keywords.rows = [](std::string, bool, bool) -> QCoro::Task<std::vector<coreapi::KeywordManagementRow>> {
            co_return std::vector<coreapi::KeywordManagementRow>{};
        };
        // With no applications offered, the Editors tab looks the same whatever is installed on
        // the machine.
        services.editors.applications = [](const std::string&) { return std::vector<platform::DesktopApplication>{}; };
        return std::make_unique<PreferencesView>(*m_preferences, std::move(services));
    }

    // The preferences as the file on disk holds them.
    platform::Preferences onDisk() const { return platform::Preferences(m_file); }

    testing::IsolatedUserFolders m_folders;
    fs::path m_file;
    std::unique_ptr<platform::Preferences> m_preferences;
    // Kept in the fixture and not in the view, so a request can be made while no window exists and
    // be picked up by a later one.
    SettingsTabRequests m_requests;
};

template <typename Widget>
Widget* childNamed(QWidget* root, const QString& accessibleName)
{
    // Returns the first match among all descendants, or null, so most callers assert before using
    // it.
    for (Widget* widget : root->findChildren<Widget*>())
        if (widget->accessibleName() == accessibleName)
            return widget;
    return nullptr;
}

// Lets the posted layout requests run, however deep they cascade.
void settleLayouts()
{
    // Handling one layout request can post another. The fixed count ends the loop even if a layout
    // keeps asking for more.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}

// The texts of `window` that show cut: a word-wrapped label lower than its lines, any other
// label, button, box or picker narrower than it asks, or one that reaches sideways past an
// ancestor, which clips it (a scrolling page included). Joined by " | ".
std::string cutTexts(QWidget* window)
{
    QStringList cut;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Pages of tabs that are not selected are not visible, so one call covers the current tab
        // only. The caller has to select each tab in turn.
        if (!widget->isVisible())
            continue;
        QString text;
        bool fits = true;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            // A wrapped label is judged by height at its present width: if the text needs 60
            // pixels there and the label is 40 high, a line is cut. One without wrapping has a
            // single width to meet.
            fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                     : label->width() >= label->sizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Check boxes are abstract buttons as well, so this branch covers them along with push
            // buttons.
            text = button->text();
            fits = button->width() >= button->sizeHint().width();
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            text = box->title();
            fits = box->width() >= box->minimumSizeHint().width();
        } else if (auto* picker = qobject_cast<QComboBox*>(widget)) {
            text = picker->currentText();
            fits = picker->width() >= picker->minimumSizeHint().width();
        }
        // Widgets of other kinds leave the text empty and drop out here, as do labels and buttons
        // that show no text.
        if (text.isEmpty())
            continue;
        // The climb is skipped when the widget is already too small and stops at the first
        // ancestor that clips it.
        for (QWidget* ancestor = widget->parentWidget(); fits && ancestor; ancestor = ancestor->parentWidget()) {
            const int left = widget->mapTo(ancestor, QPoint(0, 0)).x();
            // Both edges count: at x = 460 with a width of 60, the widget ends at 520 and is cut
            // by an ancestor 500 wide.
            fits = left >= 0 && left + widget->width() <= ancestor->width();
            if (ancestor == window)
                break;
        }
        if (!fits)
            cut << text;
    }
    return cut.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(PreferencesViewFixture, ShowsTheSixTabsInOrderAndStoresAChangeInTheFileAtOnce)
{
    auto view = makeView();
    view->show();
    QStringList titles;
    for (int index = 0; index < view->tabs()->count(); ++index)
        titles << view->tabs()->tabText(index);
    EXPECT_EQ(titles, (QStringList{"Photos", "Browser", "Keywords", "Editors", "Locations", "Backup"}));
    EXPECT_EQ(view->selectedSettingsTab(), PreferencesView::photos);
    EXPECT_EQ(view->restoreDefaultsButton()->text(), "Restore Defaults");
    EXPECT_GE(view->minimumWidth(), 560);
    EXPECT_GE(view->minimumHeight(), 500);

    auto* collapse = childNamed<QCheckBox>(view->photosTab(), "Collapse similar photos");
    ASSERT_NE(collapse, nullptr);
    EXPECT_TRUE(collapse->isChecked()) << "the registered default";
    // The default is on, so one click turns it off. The second check shows that false was really
    // written to the file.
    collapse->click();
    EXPECT_FALSE(onDisk().boolValue("collapseSimilarPhotos"));
    EXPECT_TRUE(onDisk().hasStoredValue("collapseSimilarPhotos"));

    auto* pageSize = view->photosTab()->findChild<QComboBox*>("imagesPerPagePicker");
    ASSERT_NE(pageSize, nullptr);
    EXPECT_EQ(pageSize->currentText(), "50");
    pageSize->setCurrentIndex(4);
    // Qt sends activated() when a user picks an entry, not when code sets the index, so the signal
    // is sent by hand to act as that pick.
    emit pageSize->activated(4);
    EXPECT_EQ(onDisk().integerValue("imagesPerPage"), 200);

    view->browserTab()->columnsEditor()->clear();
    // An empty column list is a value of its own and is stored as such. It does not fall back to
    // the default columns.
    EXPECT_EQ(onDisk().stringValue("browseColumns"), "") << "the columns editor's change reaches the file too";
    view->browserTab()->columnsEditor()->restoreDefault();
    EXPECT_EQ(onDisk().stringValue("browseColumns"), "focalLength,aperture,shutter,iso");
}

TEST_F(PreferencesViewFixture, AValueNoChoiceHoldsIsKeptAndShowsNoChoice)
{
    m_preferences->setInteger("imagesPerPage", 75);
    m_preferences->setInteger("browseRecordsPerPage", 300);
    auto view = makeView();
    // An index of -1 is Qt's "nothing selected". Showing 75 as the nearest choice would misstate
    // what is stored, and building the window must not overwrite it.
    EXPECT_EQ(view->photosTab()->findChild<QComboBox*>("imagesPerPagePicker")->currentIndex(), -1);
    EXPECT_EQ(view->browserTab()->findChild<QComboBox*>("browseRecordsPerPagePicker")->currentIndex(), -1);
    EXPECT_EQ(m_preferences->integerValue("imagesPerPage"), 75);
    EXPECT_EQ(m_preferences->integerValue("browseRecordsPerPage"), 300);
}

TEST_F(PreferencesViewFixture, TheBackupTabRequestSwitchesAnOpenWindowAndOpensANewOneOnIt)
{
    auto view = makeView();
    view->show();
    ASSERT_EQ(view->selectedSettingsTab(), PreferencesView::photos);
    m_requests.postOpenBackupRestoreSettingsTab();
    EXPECT_EQ(view->selectedSettingsTab(), PreferencesView::backup);

    // Leaves the first window on a tab that is neither Photos nor Backup, so the later window's
    // starting tab cannot be a leftover of this one.
    view->setSelectedSettingsTab(PreferencesView::editors);
    view->hide();
    view.reset();
    m_requests.requestBackupTab(BackupSettingsSection::restore);  // no window exists
    EXPECT_TRUE(m_requests.backupTabPending());
    auto later = makeView();
    // Building the window does not act on the pending request. Showing it does, which is why the
    // tab changes between these two checks.
    EXPECT_EQ(later->selectedSettingsTab(), PreferencesView::photos);
    later->show();
    EXPECT_EQ(later->selectedSettingsTab(), PreferencesView::backup);
    EXPECT_FALSE(m_requests.backupTabPending()) << "acted on once";
    later->setSelectedSettingsTab(PreferencesView::photos);
    // A second show must not replay the request, or the user's own choice of tab would be lost.
    later->hide();
    later->show();
    EXPECT_EQ(later->selectedSettingsTab(), PreferencesView::photos);
}

TEST_F(PreferencesViewFixture, TheTextSizeRescalesTheOpenWindow)
{
    auto view = makeView();
    // The default size is Small: 13 × 1.1 = 14.3 points.
    EXPECT_DOUBLE_EQ(view->font().pointSizeF(), 14.3);
    auto* extraLarge = childNamed<QPushButton>(view->photosTab(), "Extra Large");
    ASSERT_NE(extraLarge, nullptr);
    extraLarge->click();
    EXPECT_EQ(onDisk().integerValue("textSizePreference"), 3);
    EXPECT_DOUBLE_EQ(view->uiTextScale(), 1.55);
    EXPECT_NEAR(view->font().pointSizeF(), 20.15, 1e-9);
    QLabel* help = childNamed<QLabel>(view->photosTab(), "Controls how the Dates sidebar orders years, months, and days.");
    ASSERT_NE(help, nullptr);
    // At Extra Large that is 11 × 1.55 = 17.05.
    EXPECT_NEAR(help->font().pointSizeF(), 17.05, 1e-9) << "help texts are captions: 11 × the scale";

    // Set on the preferences and not through a button, so the window has to notice the change
    // itself. 4 lies past the last size and reads as Small, which brings the scale back to 1.1.
    m_preferences->setInteger("textSizePreference", 4);  // from elsewhere, and out of range
    EXPECT_DOUBLE_EQ(view->uiTextScale(), 1.1);
    EXPECT_NEAR(view->font().pointSizeF(), 14.3, 1e-9);
}

TEST_F(PreferencesViewFixture, TheWindowGrowsWithItsTextSoNoTabShowsATextCut)
{
    auto view = makeView();
    view->show();
    // Zero means not measured yet. The first round, at Small, fills it in, and the last round's
    // width is compared with it.
    int smallest = 0;
    for (const char* size : {"Small", "Medium", "Large", "Extra Large"}) {
        SCOPED_TRACE(size);
        childNamed<QPushButton>(view->photosTab(), QString::fromUtf8(size))->click();
        for (int tab = 0; tab < view->tabs()->count(); ++tab) {
            // The tab must be on screen and its layout settled before measuring, since hidden
            // widgets are skipped and stale sizes would give false results.
            view->setSelectedSettingsTab(tab);
            settleLayouts();
            EXPECT_EQ(cutTexts(view.get()), "") << view->tabs()->tabText(tab).toStdString();
            // Tab titles are painted by the bar and are not widgets of their own, so cutTexts()
            // cannot see them. Their rectangles are checked against the bar instead.
            const QTabBar* bar = view->tabs()->tabBar();
            for (int title = 0; title < bar->count(); ++title)
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(title))) << bar->tabText(title).toStdString();
        }
        view->setSelectedSettingsTab(PreferencesView::photos);
        EXPECT_GE(view->minimumWidth(), view->minimumSizeHint().width()) << "never narrower than its texts";
        if (!smallest)
            smallest = view->width();
    }
    EXPECT_GT(view->width(), smallest) << "the window grew with its text";

    m_preferences->setInteger("textSizePreference", 0);
    settleLayouts();
    // The smallest width is the larger of 560 and what the texts need: a need of 500 gives 560, a
    // need of 610 gives 610.
    EXPECT_EQ(view->minimumWidth(), std::max(560, view->minimumSizeHint().width()))
        << "back at the smallest size the window may be made narrow again";
    // Going back to Small lowers the limit but does not shrink the window, which keeps the width
    // it had grown to.
    EXPECT_LT(view->minimumWidth(), view->width());
}

TEST_F(PreferencesViewFixture, RestoreDefaultsResetsTheWindowsChoicesAndKeepsTheRest)
{
    // Declared first so that the folder exists for the whole test, as its bookmark must still be
    // there at the end.
    testing::TempDir chosen;
    ASSERT_TRUE(setApplePhotosDownloadFolder(*m_preferences, chosen.path()));
    m_preferences->setInteger("textSizePreference", 3);
    m_preferences->setString("defaultJpegEditor", "/usr/share/applications/a.desktop");
    m_preferences->setString("defaultRawEditor", "/usr/share/applications/b.desktop");
    m_preferences->setBool("showDuplicates", true);
    m_preferences->setString("browseColumns", "iso");
    m_preferences->setDouble("browseThumbnailSide", 120.0);
    m_preferences->setBool("copyJpegHalvesOnly", true);
    m_preferences->setInteger("resizedCustomLongEdge", 999);
    m_preferences->setString("backupCollisionPolicy", "ask");
    // The test asks only whether these two keys are still stored, so any bytes will do.
    m_preferences->setData("removableImportDestinationBookmark", {1, 2, 3});
    m_preferences->setData("copyToDefaultDestinationBookmark", {4, 5, 6});
    // Built after the values above are stored, so its controls start out showing them and have
    // something to reset.
    auto view = makeView();
    view->show();

    view->restoreDefaultsButton()->click();

    // Opened after the click, this reads the file once, and the checks on stored below share that
    // reading.
    const platform::Preferences stored = onDisk();
    EXPECT_EQ(stored.stringValue("defaultJpegEditor"), "");
    EXPECT_EQ(stored.stringValue("defaultRawEditor"), "");
    EXPECT_EQ(stored.stringValue("browseColumns"), "focalLength,aperture,shutter,iso");
    EXPECT_FALSE(stored.boolValue("showDuplicates"));
    EXPECT_DOUBLE_EQ(stored.doubleValue("browseThumbnailSide"), 64.0);
    EXPECT_TRUE(stored.hasStoredValue("showDuplicates")) << "written, not removed";
    EXPECT_EQ(stored.stringValue("backupCollisionPolicy"), "currentWins");
    // Unlike the choices above, the two bookmarks are removed and not overwritten with a default.
    EXPECT_FALSE(stored.hasStoredValue("removableImportDestinationBookmark"));
    EXPECT_FALSE(stored.hasStoredValue("copyToDefaultDestinationBookmark"));

    EXPECT_EQ(stored.integerValue("textSizePreference"), 3) << "the text size stays";
    EXPECT_NEAR(view->font().pointSizeF(), 20.15, 1e-9);
    EXPECT_TRUE(stored.hasStoredValue(kApplePhotosDownloadDestinationKey)) << "the Apple Photos folder stays";
    // These two and the text size were given values other than the defaults, so finding them
    // unchanged shows the reset passed them over.
    EXPECT_TRUE(stored.boolValue("copyJpegHalvesOnly"));
    EXPECT_EQ(stored.integerValue("resizedCustomLongEdge"), 999);
    auto* collapse = childNamed<QCheckBox>(view->photosTab(), "Show Duplicates");
    ASSERT_NE(collapse, nullptr);
    // The box was checked when the window was built, because true was stored then. It has to
    // change without the window being built again.
    EXPECT_FALSE(collapse->isChecked()) << "the controls follow at once";
}

}  // namespace
}  // namespace ovelmere

/*
 * Drives the columns editor through its own methods and checks the stored preference text, the
 * list, the add menu and the enabled state of the buttons along the way. The one test is a single
 * sequence, so each step starts from the choice that the step before it left behind. The
 * preferences live in a temporary folder, with the registered defaults applied.
 */
#include "app/browse/table/BrowseColumnsEditor.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/browse/view/BrowseView.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

class BrowseColumnsEditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt widgets need an application object to exist before the first one is built.
        ovelmere::testing::ensureApplication();
        m_preferences = std::make_unique<platform::Preferences>(m_folder.path() / "preferences.json");
        m_preferences->registerDefaults(registeredPreferenceDefaultsObject());
    }

    static QStringList submenuTitles(QMenu* menu)
    {
        QStringList titles;
        for (QAction* action : menu->actions())
            if (action->menu())
                titles << action->text();
        return titles;
    }

    // Declared before the preferences, so it is destroyed after them and outlives the object that
    // was given a path inside it.
    ovelmere::testing::TempDir m_folder;
    std::unique_ptr<platform::Preferences> m_preferences;
};

}  // namespace

TEST_F(BrowseColumnsEditorFixture, AddingStoresTheCleanFormAndTheButtonsFollowTheChoice)
{
    // The repeated iso, the empty entry and the unknown name drop out on reading, which leaves two
    // rows; the first add then writes that reduced form back with aperture at the end.
    m_preferences->setString("browseColumns", "iso, focalLength,,iso,bogus");
    BrowseColumnsEditor editor(*m_preferences);
    EXPECT_EQ(editor.list()->count(), 2);
    EXPECT_EQ(editor.list()->item(0)->text(), QStringLiteral("ISO"));
    EXPECT_EQ(editor.list()->item(1)->text(), QStringLiteral("Focal Length"));
    editor.add(BrowseInfoColumn::aperture);
    EXPECT_EQ(m_preferences->stringValue("browseColumns"), "iso,focalLength,aperture");
    editor.add(BrowseInfoColumn::aperture);
    EXPECT_EQ(m_preferences->stringValue("browseColumns"), "iso,focalLength,aperture") << "a column is added once";

    editor.list()->item(0)->setSelected(true);
    EXPECT_TRUE(editor.deleteButton()->isEnabled());
    editor.add(BrowseInfoColumn::lens);
    QCoreApplication::processEvents();  // the stored choice's own notice refreshes the list again
    // Asserts where the other checks expect, because front() on an empty list would be undefined.
    ASSERT_EQ(editor.list()->selectedItems().size(), 1) << "adding keeps the selection";
    EXPECT_EQ(editor.list()->selectedItems().front()->text(), QStringLiteral("ISO"));
    EXPECT_TRUE(editor.deleteButton()->isEnabled());
    editor.deleteSelected();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_preferences->stringValue("browseColumns"), "focalLength,aperture,lens");
    EXPECT_FALSE(editor.deleteButton()->isEnabled()) << "the selection is emptied";

    editor.clear();
    EXPECT_EQ(m_preferences->stringValue("browseColumns"), "");
    EXPECT_FALSE(editor.clearButton()->isEnabled());
    EXPECT_FALSE(editor.deleteButton()->isEnabled());
    EXPECT_EQ(submenuTitles(editor.addMenu()),
              (QStringList{"Camera", "Exposure", "Image", "File", "Rights"}));

    // Starts from the emptied choice and adds all there is, so the add button has to go dead.
    for (BrowseInfoColumn column : allBrowseInfoColumns())
        editor.add(column);
    EXPECT_FALSE(editor.addButton()->isEnabled()) << "nothing is left to add";
    editor.restoreDefault();
    // These four take in the whole Exposure group, so its submenu disappears while the others
    // remain.
    EXPECT_EQ(m_preferences->stringValue("browseColumns"), "focalLength,aperture,shutter,iso");
    EXPECT_EQ(submenuTitles(editor.addMenu()), (QStringList{"Camera", "Image", "File", "Rights"}))
        << "a group with nothing left has no submenu";
}

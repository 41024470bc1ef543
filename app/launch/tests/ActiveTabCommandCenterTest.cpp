/*
 * Drives the command centre with real widgets and checks where Select All goes, what the Edit menu
 * gets and when the main window counts as key. Focus and activation changes are followed by
 * processEvents before the checks, because the centre may take them in on a later turn of the
 * event loop. Handlers count their calls in local variables captured by reference, so the counts
 * show which tab answered.
 */
#include "app/launch/ActiveTabCommandCenter.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(ActiveTabCommandCenter, SelectAllGoesToTextFirstThenToTheActiveTab)
{
    ovelmere::testing::ensureApplication();
    ActiveTabCommandCenter center;
    QWidget window;
    auto* field = new QLineEdit("some text", &window);
    auto* other = new QLineEdit(&window);
    other->setReadOnly(true);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    center.setMainWindow(&window);

    int photosSelections = 0;
    int browseSelections = 0;
    // Photos and Browse register different handlers and states. No tab is made active here, yet
    // the first tab-level Select All below reaches Photos, although Browse published last:
    // publishing does not switch tabs.
    center.publish(ActiveTabCommandCenter::Tab::photos, {{.selectionCount = 3}, {.selectAll = [&] { ++photosSelections; }}});
    center.publish(ActiveTabCommandCenter::Tab::browse, {{}, {.selectAll = [&] { ++browseSelections; }}});

    field->setFocus();
    QApplication::processEvents();
    center.selectAll();
    EXPECT_EQ(field->selectedText(), "some text") << "text editing keeps its own Select All";
    EXPECT_EQ(photosSelections, 0);

    field->clearFocus();
    // The focus goes to the plain window, which has no text to select, so the command falls
    // through to the active tab.
    window.setFocus();
    QApplication::processEvents();
    center.selectAll();
    EXPECT_EQ(photosSelections, 1);
    center.setActiveTab(ActiveTabCommandCenter::Tab::browse);
    center.selectAll();
    EXPECT_EQ(browseSelections, 1);
    // Browse published a default state, so 0 instead of the 3 from Photos shows that the current
    // registration changed with the tab.
    EXPECT_EQ(center.currentRegistration()->state.selectionCount, 0);
}

TEST(ActiveTabCommandCenter, TheEditMenuCarriesThePasteboardGroup)
{
    ovelmere::testing::ensureApplication();
    ActiveTabCommandCenter center;
    QMenu menu;
    addPasteboardCommands(menu, center);
    QStringList titles;
    // Separators have no title, so a dash stands in for them and their position is compared too.
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(titles, (QStringList{"Cut", "Copy", "Paste", "Delete", "—", "Select All"}));
    EXPECT_EQ(menu.actions().last()->shortcut(), QKeySequence(QKeySequence::SelectAll));
}

// The key state follows the main window's own activation, read once per turn of the event loop;
// windows that hold no focusable control show it as well as any.
TEST(ActiveTabCommandCenter, KeyStateFollowsTheMainWindowsActivationOncePerTurn)
{
    ovelmere::testing::ensureApplication();
    ActiveTabCommandCenter center;
    QWidget main;
    QWidget other;
    main.show();
    other.show();
    // The other window is active before the centre learns of its main window, so the key state
    // starts out false and installing the window has no change to announce.
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    int changes = 0;
    QObject::connect(&center, &ActiveTabCommandCenter::changed, [&changes] { ++changes; });

    center.setMainWindow(&main);
    center.setMainWindow(&main);  // the same window again: nothing is reinstalled
    QApplication::processEvents();
    EXPECT_FALSE(center.mainWindowIsKey());
    EXPECT_EQ(changes, 0) << "an unchanged key state is not assigned again";

    QApplication::setActiveWindow(&main);
    QApplication::processEvents();
    EXPECT_TRUE(center.mainWindowIsKey());
    EXPECT_EQ(changes, 1);

    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    EXPECT_FALSE(center.mainWindowIsKey()) << "another window is key";
    EXPECT_EQ(changes, 2);

    // Ten changes in one turn: one refresh, and it ends where it began, so nothing is said.
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::setActiveWindow(&main);
        QApplication::setActiveWindow(&other);
    }
    QApplication::processEvents();
    EXPECT_FALSE(center.mainWindowIsKey());
    EXPECT_EQ(changes, 2);
}

/*
 * Tests the File menu at two levels. The rule tests call the title, help and disabled functions on
 * hand-made snapshots, with no menu involved. The command test builds a real QMenu whose state
 * callback reads a local snapshot; the test changes that snapshot and then checks when the actions
 * notice, be it on opening the menu, on the periodic refresh or at the moment of a trigger.
 */
#include "app/infrastructure/queues/FileMenuCommands.h"

#include <functional>

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// Starts from the default snapshot, in which nothing runs and the drives coordinator exists, so a
// case sets only the fields its rule depends on.
WriterActivity with(const std::function<void(WriterActivity&)>& change)
{
    WriterActivity activity;
    change(activity);
    return activity;
}

// Writes separators as a dash, so one list comparison covers the order of the items and their
// grouping.
QStringList menuTexts(const QMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

}  // namespace

// Many rows come in pairs that differ in one field and expect opposite results, which pins the
// exact condition: `choosing` leaves Import enabled, `loading` disables it.
TEST(FileMenuRules, DisableItemsByTheirOwnConditions)
{
    using enum FileMenuItem;
    struct Case {
        const char* name;
        WriterActivity activity;
        FileMenuItem item;
        // True means the item is greyed out, the reverse of QAction::isEnabled.
        bool disabled;
    };
    const Case cases[] = {
        {"nothing running", WriterActivity{}, import, false},
        {"drives choosing", with([](WriterActivity& a) { a.drivesPhase = DrivesPhase::choosing; }), import, false},
        {"drives done", with([](WriterActivity& a) { a.drivesPhase = DrivesPhase::done; }), importLightroomCatalog,
         false},
        {"drives loading", with([](WriterActivity& a) { a.drivesPhase = DrivesPhase::loading; }), import, true},
        {"drives presenting", with([](WriterActivity& a) { a.drivesPresenting = true; }), importApplePhotosLibrary,
         true},
        {"carry-on stage in flight", with([](WriterActivity& a) { a.carryOnStageInFlight = true; }), import, true},
        {"Scan Everything in any phase but idle, even during a backup", with([](WriterActivity& a) {
             // Both fields are set on purpose: during a backup the item stays enabled because the
             // phase is not idle, while the next row has the same backup with an idle phase and
             // expects it disabled.
             a.drivesPhase = DrivesPhase::finished;
             a.backingUp = true;
         }),
         scanEverything, false},
        {"Scan Everything idle during a backup", with([](WriterActivity& a) { a.backingUp = true; }), scanEverything,
         true},
        {"search index while negatives are paused", with([](WriterActivity& a) {
             // A paused run keeps `negativesRunning` set; the pause flag beside it is what frees
             // the search index build.
             a.negativesRunning = true;
             a.negativesPaused = true;
         }),
         buildSearchIndex, false},
        {"search index while negatives run", with([](WriterActivity& a) { a.negativesRunning = true; }),
         buildSearchIndex, true},
        {"rebuild while a description search runs", with([](WriterActivity& a) { a.semanticSearching = true; }),
         rebuildSearchIndex, true},
        {"build while a description search runs", with([](WriterActivity& a) { a.semanticSearching = true; }),
         buildSearchIndex, false},
        {"negatives wait for a user's face index build", with([](WriterActivity& a) {
             // Both flags are needed. The row after the next sets `faceIndexBuilding` alone, which
             // stands for an automatic build and does not make negatives wait.
             a.faceIndexBuilding = true;
             a.faceIndexStartedByUser = true;
         }),
         findFilmNegatives, true},
        {"negatives do not wait for an automatic face index build",
         with([](WriterActivity& a) { a.faceIndexBuilding = true; }), findFilmNegatives, false},
        {"clear destination with none set", WriterActivity{}, clearRemovableImportDestination, true},
        {"clear destination with one set", with([](WriterActivity& a) { a.removableDestinationSet = true; }),
         clearRemovableImportDestination, false},
        {"removable import while copying", with([](WriterActivity& a) { a.copyCopying = true; }),
         importFromRemovableStorage, true},
        {"reset before the busy check is installed", WriterActivity{}, resetAllAppData, true},
        {"reset with the check installed and idle", with([](WriterActivity& a) { a.backupWritersCheckInstalled = true; }),
         resetAllAppData, false},
        {"reset while a writer runs", with([](WriterActivity& a) {
             // Without this flag reset is disabled even when idle, so the row would pass without
             // testing the running copy.
             a.backupWritersCheckInstalled = true;
             a.copyPreparing = true;
         }),
         resetAllAppData, true},
    };
    for (const Case& c : cases) {
        // Names the row and the item's title, since the loop's assertion is the same line for
        // every case.
        SCOPED_TRACE(std::string(c.name) + ": " + fileMenuTitle(c.item).toStdString());
        EXPECT_EQ(fileMenuItemDisabled(c.item, c.activity), c.disabled);
    }
}

TEST(FileMenuRules, FilmNegativeHelpFollowsTheFaceIndexBuild)
{
    // The same pair of flags that disables the item in the table above also switches its help text
    // to the reason for waiting.
    const WriterActivity waiting = with([](WriterActivity& a) {
        a.faceIndexBuilding = true;
        a.faceIndexStartedByUser = true;
    });
    EXPECT_EQ(fileMenuHelpText(FileMenuItem::findFilmNegatives, waiting),
              "Waits for the face recognition index build you started; film-negative detection can start once it "
              "finishes.");
    EXPECT_TRUE(fileMenuHelpText(FileMenuItem::findFilmNegatives, {}).startsWith("Checks every photo in the catalog"));
    EXPECT_TRUE(fileMenuHelpText(FileMenuItem::import, {}).isEmpty());
}

TEST(FileMenuCommands, ShowsOnlyCommandsWhoseServiceExistsInMenuOrder)
{
    ovelmere::testing::ensureApplication();
    QMenu menu;
    int imports = 0;
    // Captured by reference in the callback below, so later changes reach the commands without
    // rebuilding them.
    WriterActivity activity;
    // Only four items get a handler. The others are left out of the menu altogether, and asking
    // for one of them, such as `scanEverything`, gives a null action.
    FileMenuCommands commands(menu,
                              {{FileMenuItem::import, [&] { ++imports; }},
                               {FileMenuItem::buildSearchIndex, [] {}},
                               {FileMenuItem::rebuildSearchIndex, [] {}},
                               {FileMenuItem::clearRemovableImportDestination, [] {}}},
                              [&] { return activity; });
    // Groups without items leave no trace: there is no separator at either end and no two in a
    // row.
    EXPECT_EQ(menuTexts(menu), (QStringList{"Import…", "—", "Build Search Index", "Rebuild Search Index…", "—",
                                            "Clear Removable-Import Destination"}));
    EXPECT_EQ(commands.action(FileMenuItem::import)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_EQ(commands.action(FileMenuItem::scanEverything), nullptr);
    EXPECT_TRUE(commands.action(FileMenuItem::rebuildSearchIndex)->toolTip().startsWith("Deletes the search index"));
    // No destination is set yet, so the states are already right after construction, before the
    // menu has been opened.
    EXPECT_FALSE(commands.action(FileMenuItem::clearRemovableImportDestination)->isEnabled());

    commands.action(FileMenuItem::import)->trigger();
    EXPECT_EQ(imports, 1);

    // Enabled states follow the services each time the menu opens.
    activity.scanning = true;
    activity.removableDestinationSet = true;
    // Emitted by hand, which runs the refresh tied to opening without showing a menu on screen.
    emit menu.aboutToShow();
    EXPECT_FALSE(commands.action(FileMenuItem::import)->isEnabled());
    // A running scan blocks Import but not the search index build.
    EXPECT_TRUE(commands.action(FileMenuItem::buildSearchIndex)->isEnabled());
    EXPECT_TRUE(commands.action(FileMenuItem::clearRemovableImportDestination)->isEnabled());

    // Shortcuts and assistive presses never open the menu: the states follow the writers anyway,
    // and an item whose state turned busy since the last refresh does nothing.
    activity.scanning = false;
    QEventLoop loop;
    // Three intervals give the periodic refresh time to run at least once. The menu is not opened
    // in between, so the refresh alone must enable Import again.
    QTimer::singleShot(FileMenuCommands::kRefreshInterval * 3, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(commands.action(FileMenuItem::import)->isEnabled());
    activity.scanning = true;
    // No event loop has run since `scanning` was set, so the action is still enabled and the
    // trigger gets through. The count stays at 1 only because the state is asked for again before
    // the handler runs.
    commands.action(FileMenuItem::import)->trigger();
    EXPECT_EQ(imports, 1) << "the scan started after the last refresh";
}

/*
 * Tests the modal panels that ask for access to drives by working them through the Qt event loop.
 * The asking functions return only once their panel is closed, so each test sets up a timer before
 * the call. The timer's callback finds the panel as the active modal widget, reads it or types a
 * folder into it, and closes it. In the last test a repeating timer serves one panel after another
 * from a queue of picks, while an answerer presses the buttons of the alerts in between.
 */
#include "app/wholemachine/drives/WholeMachineDriveAccessPanel.h"

#include <deque>
#include <filesystem>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/wholemachine/coordinator/WholeMachineLiveServices.h"
#include "app/wholemachine/drives/WholeMachineCloudOfferCounts.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(WholeMachineDriveAccessPanel, ThePanelIsTitledWithItsMessageAndCancellingPicksNothing)
{
    ovelmere::testing::ensureApplication();
    const std::vector<WholeMachineVolume> drives{
        {.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external},
        {.rootPath = "/", .displayName = "Startup Disk", .kind = WholeMachineVolumeKind::boot}};
    QString title;
    QString accept;
    // With a delay of zero this runs as soon as the panel's own event loop turns. Capturing by
    // reference works because both strings outlive the blocking call below.
    QTimer::singleShot(0, [&title, &accept] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        title = panel->windowTitle();
        accept = panel->labelText(QFileDialog::Accept);
        // Closes the panel as Cancel would; without this the call under test would keep waiting.
        panel->reject();
    });
    EXPECT_TRUE(askForDriveAccess(nullptr, drives).empty());
    EXPECT_EQ(title.toStdString(), wholeMachineDriveAccessMessage(drives));
    EXPECT_EQ(accept, "Grant Access");
}

// The panel for one drive still unreadable names that drive and opens at its root; the
// application's services ask through it.
TEST(WholeMachineDriveAccessPanel, TheOneDrivePanelNamesTheDriveAndOpensAtItsRoot)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir root;
    const WholeMachineVolume drive{.rootPath = root.path().string(), .displayName = "Card",
                                   .kind = WholeMachineVolumeKind::external};
    QString title;
    QString folder;
    QTimer::singleShot(0, [&title, &folder] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        title = panel->windowTitle();
        folder = panel->directory().absolutePath();
        panel->reject();
    });
    EXPECT_TRUE(askForOneDriveAccess(nullptr, drive).empty());
    EXPECT_EQ(title.toStdString(), "Ovelmere needs permission to read \u201CCard\u201D so it can scan that drive.");
    EXPECT_EQ(folder.toStdString(), std::filesystem::canonical(root.path()).string());
    // Checks that services built from empty arguments have this callback set; it is not called
    // here.
    EXPECT_TRUE(wholeMachineLiveServices({}).askForOneDriveAccess) << "the fallback of the drive check asks through it";
}

// A folder that does not hold the drive's photos brings up the alert that says where they are:
// "Choose Folder…" shows the panel again, "Skip" ends the asking with what was chosen so far.
TEST(WholeMachineDriveAccessPanel, AFolderThatDoesNotCoverTheDriveSaysWhereThePhotosAre)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    // "Elsewhere" lies beside the card, so choosing it does not give access to the photos under
    // "Card/DCIM", whereas choosing the card does.
    const std::filesystem::path card = folder / "Card";
    const std::filesystem::path elsewhere = folder / "Elsewhere";
    std::filesystem::create_directories(card / "DCIM");
    std::filesystem::create_directories(elsewhere);
    const WholeMachineVolume drive{.rootPath = card.string(), .displayName = "Card",
                                   .kind = WholeMachineVolumeKind::external};
    std::deque<std::filesystem::path> picks;
    QTimer panels;
    // Repeating, because a new panel opens after each refused folder and each one needs its own
    // pick.
    panels.setInterval(5);
    QObject::connect(&panels, &QTimer::timeout, [&picks] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Most of these checks pass over moments between panels: while an alert is up, the active
        // modal widget is no file dialog and the cast gives null.
        if (!panel || !panel->isVisible() || picks.empty())
            return;
        const std::filesystem::path pick = picks.front();
        // The pick is copied and taken off the queue before the panel is accepted, so a later tick
        // cannot use it a second time.
        picks.pop_front();
        // Typed in full: a selection in the list would race the panel's reading of its directory.
        if (auto* typed = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            typed->setText(QString::fromStdString(pick.string()));
        else
            panel->selectFile(QString::fromStdString(pick.string()));
        // QFileDialog declares accept() as protected, while in QDialog it is public and virtual.
        // Calling through the base class therefore still runs the file dialog's own version.
        static_cast<QDialog*>(panel)->accept();  // the panel's own accept checks the folder
    });
    panels.start();

    // The first pick brings up the alert, the second covers the photos and ends the asking.
    picks = {elsewhere, card};
    {
        ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Choose Folder…")});
        // Both folders are returned, in the order they were chosen: the one that did not help is
        // kept.
        EXPECT_EQ(askForOneDriveAccess(nullptr, drive, (card / "DCIM").string()),
                  (std::vector<std::string>{elsewhere.string(), card.string()}));
        ASSERT_EQ(alerts.seen().size(), 1u) << "the drive's own root covers the photos: no second alert";
        EXPECT_EQ(alerts.seen()[0].title, QStringLiteral("That folder doesn’t contain these photos"));
        EXPECT_EQ(alerts.seen()[0].informativeText,
                  QStringLiteral("You granted access to “Elsewhere”, but the photos are in:\n\n“Card” (the whole "
                                 "drive)\n\nChoose that folder (or one of its parent folders) so Ovelmere can read the "
                                 "photos."));
        EXPECT_EQ(alerts.seen()[0].buttons, (QStringList{QStringLiteral("Choose Folder…"), QStringLiteral("Skip")}));
    }
    picks = {elsewhere};
    {
        ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Skip")});
        // Skipping does not discard the answer: the folder chosen before the alert is still
        // returned.
        EXPECT_EQ(askForOneDriveAccess(nullptr, drive, (card / "DCIM").string()),
                  std::vector<std::string>{elsewhere.string()});
        EXPECT_EQ(alerts.seen().size(), 1u);
    }
}

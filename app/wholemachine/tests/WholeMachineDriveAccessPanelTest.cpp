/*
 * Opens the real drive access dialog, reads its title and accept button from inside its event
 * loop, and cancels it. Cancelling must give an empty result, and the title must equal the message
 * built for the same drives.
 */
#include "app/wholemachine/WholeMachineDriveAccessPanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/wholemachine/WholeMachineCloudOfferCounts.h"

using namespace ovelmere;

TEST(WholeMachineDriveAccessPanel, ThePanelIsTitledWithItsMessageAndCancellingPicksNothing)
{
    ovelmere::testing::ensureApplication();
    const std::vector<WholeMachineVolume> drives{
        {.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external},
        {.rootPath = "/", .displayName = "Startup Disk", .kind = WholeMachineVolumeKind::boot}};
    QString title;
    QString accept;
    // Queued before the call because askForDriveAccess blocks while its dialog is open. The texts
    // are copied before reject, since the dialog is not available to the checks afterwards.
    QTimer::singleShot(0, [&title, &accept] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        title = panel->windowTitle();
        accept = panel->labelText(QFileDialog::Accept);
        panel->reject();
    });
    EXPECT_TRUE(askForDriveAccess(nullptr, drives).empty());
    EXPECT_EQ(title.toStdString(), wholeMachineDriveAccessMessage(drives));
    EXPECT_EQ(accept, "Grant Access");
}

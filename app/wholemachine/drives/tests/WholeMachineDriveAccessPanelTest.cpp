#include "app/wholemachine/drives/WholeMachineDriveAccessPanel.h"

#include <QApplication>
#include <QFileDialog>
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
    EXPECT_TRUE(wholeMachineLiveServices({}).askForOneDriveAccess) << "the fallback of the drive check asks through it";
}

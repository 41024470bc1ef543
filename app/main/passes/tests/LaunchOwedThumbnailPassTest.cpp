#include "app/main/application/OvelmereApp.h"

#include <functional>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "platform/files/AppFolders.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

// The messages of the folder panels shown while it lives; each is cancelled.
class FolderPanelCanceller {
public:
    explicit FolderPanelCanceller(std::function<bool()> builderRuns)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, builderRuns = std::move(builderRuns)] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(widget);
                if (!panel || !panel->isVisible())
                    continue;
                m_messages << panel->windowTitle();
                m_builderRanWhenAsked = m_builderRanWhenAsked || builderRuns();
                panel->reject();
            }
        });
        m_timer.start();
    }

    const QStringList& messages() const { return m_messages; }
    bool builderRanWhenAsked() const { return m_builderRanWhenAsked; }

private:
    QTimer m_timer;
    QStringList m_messages;
    bool m_builderRanWhenAsked = false;
};

}  // namespace

// After a restore whose folders are still to be checked, the thumbnail pass the launch owes asks
// for the folders of the library's photos before it runs; the pass runs whatever the answer.
TEST(LaunchOwedThumbnailPass, AfterARestoreTheOwedPassAsksForThePhotosFoldersFirst)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::TempDir photos;
    ASSERT_TRUE(QCoro::waitFor(
        coreapi::initializeCatalogue((platform::applicationDataFolder() / "catalogue.db").string())));
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({(photos.path() / "roll" / "a.jpg").string()}).size(), 1u);

    auto app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
    app->preferences().setBool(PhotosThumbnailBuilder::kInProgressKey, true);
    app->preferences().setBool("postRestoreSourceAuditPending", true);
    FolderPanelCanceller panels([&app] { return app->thumbnailBuilder().isBuilding(); });
    ovelmere::testing::AlertAnswerer alerts({});
    ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app));
    ASSERT_TRUE(waitUntil([&] { return panels.messages().filter("to build thumbnails").size() == 1; }, 30000))
        << panels.messages().join(" | ").toStdString();
    EXPECT_FALSE(panels.builderRanWhenAsked()) << "the folders are asked for before the pass";
    // The pass then runs: it either clears what the launch owed or leaves its notice (a full disk).
    const PhotosThumbnailBuilder& builder = app->thumbnailBuilder();
    EXPECT_TRUE(waitUntil([&] {
        return !builder.isBuilding()
               && (!app->preferences().boolValue(PhotosThumbnailBuilder::kInProgressKey) || builder.lastFailureNotice());
    }, 30000));
    waitUntil([&] { return !app->thumbnailBuilder().isBuilding(); }, 30000);
    QCoro::waitFor(app->thumbnailBuilder().waitUntilIdle());
    app.reset();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

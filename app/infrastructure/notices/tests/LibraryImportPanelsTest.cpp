#include "app/infrastructure/notices/LibraryImportPanels.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// What the first file panel that opened offered the user.
struct SeenPanel {
    bool shown = false;
    QString title{};
    QStringList filters{};
    QString accept{};
    QString accessibleName{};
};

// Answers the first file panel that opens by taking `choose`, or cancels it without one.
std::shared_ptr<SeenPanel> answerPanel(std::optional<fs::path> choose)
{
    auto seen = std::make_shared<SeenPanel>();
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, choose] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(widget);
            if (!panel || !panel->isVisible())
                continue;
            *seen = {true, panel->windowTitle(), panel->nameFilters(), panel->labelText(QFileDialog::Accept),
                     panel->accessibleName()};
            timer->stop();
            timer->deleteLater();
            if (choose) {
                panel->selectFile(QString::fromStdString(choose->string()));
                QMetaObject::invokeMethod(panel, "accept");
            } else {
                panel->reject();
            }
            return;
        }
    });
    timer->start();
    return seen;
}

TEST(LibraryImportPanels, TheCatalogPanelOffersOnlyLightroomCatalogs)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    const fs::path catalog = folder.path() / "Trips.lrcat";
    std::ofstream(catalog) << "x";

    const std::shared_ptr<SeenPanel> seen = answerPanel(catalog);
    EXPECT_EQ(chooseLightroomCatalog(nullptr), catalog);
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->title, "Select a Lightroom Classic catalog (.lrcat) to import");
    EXPECT_EQ(seen->filters, QStringList{"Lightroom Classic catalogs (*.lrcat)"});
    EXPECT_EQ(seen->accept, "Choose");
    EXPECT_FALSE(seen->accessibleName.isEmpty());

    const std::shared_ptr<SeenPanel> cancelled = answerPanel(std::nullopt);
    EXPECT_EQ(chooseLightroomCatalog(nullptr), std::nullopt);
    EXPECT_TRUE(cancelled->shown);
}

TEST(LibraryImportPanels, TheLibraryPanelTakesALibraryFolder)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    const fs::path library = folder.path() / "Family.photoslibrary";
    fs::create_directories(library / "originals");

    const std::shared_ptr<SeenPanel> seen = answerPanel(library);
    EXPECT_EQ(chooseApplePhotosLibrary(nullptr), library);
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->title, "Select an Apple Photos library (.photoslibrary) to import");
    EXPECT_EQ(seen->accept, "Choose");
}

}  // namespace
}  // namespace ovelmere

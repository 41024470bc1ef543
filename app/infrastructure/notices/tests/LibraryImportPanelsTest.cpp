#include "app/infrastructure/notices/LibraryImportPanels.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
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

// Answers the first file panel that opens by taking `choose`, or cancels it without one. The
// answer is given again at every tick until that panel has closed, so one the panel did not take
// does not leave the chooser waiting for good.
std::shared_ptr<SeenPanel> answerPanel(std::optional<fs::path> choose)
{
    auto seen = std::make_shared<SeenPanel>();
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto answered = std::make_shared<QPointer<QFileDialog>>();
    QObject::connect(timer, &QTimer::timeout, [timer, seen, choose, answered] {
        if (seen->shown && (!*answered || !(*answered)->isVisible())) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QFileDialog* panel = *answered;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QFileDialog*>(widget); !panel && candidate && candidate->isVisible())
                panel = candidate;
        if (!panel)
            return;
        if (!seen->shown) {
            *seen = {true, panel->windowTitle(), panel->nameFilters(), panel->labelText(QFileDialog::Accept),
                     panel->accessibleName()};
            *answered = panel;
        }
        // A panel that could not find the name says so in a message box of its own; it goes, and
        // the answer is given again.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                box->reject();
        if (choose) {
            // The panel opens in the folder it last showed, which an earlier test may have removed:
            // the name is chosen inside its own folder.
            // The panel leaves its name field alone while the field has the focus, so the name is
            // typed into it as well.
            const QString name = QString::fromStdString(choose->filename().string());
            panel->setDirectory(QString::fromStdString(choose->parent_path().string()));
            panel->selectFile(name);
            if (auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                field->setText(name);
            QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(panel, "reject", Qt::QueuedConnection);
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

#include "app/main/application/OvelmereApp.h"

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseView.h"
#include "app/export/ResizedCustomExportSheet.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/operationlog/logviewer/OperationLogWindowController.h"
#include "app/operationlog/records/OperationLogViewerModel.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::solidImage;
using ovelmere::testing::waitUntil;

namespace {

// The application launched offscreen with two catalogued photos and View > Logging open.
class OperationLogWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app)) << "the launch ends";
        m_photos = m_app->mainWindow().findChild<PhotosView*>();
        ASSERT_TRUE(m_photos);

        std::vector<coreapi::ImageMetadata> metadata;
        const std::filesystem::path roll = m_folders.root() / "roll";
        std::filesystem::create_directories(roll);
        for (int number = 0; number < 2; ++number) {
            const std::filesystem::path path = roll / ("IMG_" + std::to_string(number) + ".jpg");
            ASSERT_TRUE(platform::writeImage(solidImage(320, 200, 40, uint8_t(100 * number), 90), path.string(), {})
                            .ok());
            coreapi::ImageMetadata photo;
            photo.filePath = path.string();
            photo.fileName = path.filename().string();
            photo.fileExtension = "jpg";
            photo.fileSize = std::filesystem::file_size(path);
            photo.pixelWidth = 320;
            photo.pixelHeight = 200;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            photo.captureDatetime = "2024:05:01 10:00:0" + std::to_string(number);
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        ASSERT_EQ(QCoro::waitFor(ingesting).imageIds.size(), 2u);
        m_photos->catalogueDidChange();
        ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->currentPageImages().size() == 2; }));
        m_photos->handlePlainClick(0);
        m_photos->handleCmdClick(1);
        ASSERT_EQ(m_photos->selection().size(), 2u);

        m_app->operationLogWindow().show();
        ASSERT_TRUE(m_app->operationLogWindow().window());
    }

    // The finished runs of this kind the open Logging window lists.
    size_t finishedRunsListed(const std::string& kind) const
    {
        const OperationLogWindow* window = m_app->operationLogWindow().window();
        if (!window)
            return 0;
        const auto& runs = window->model().runs();
        return size_t(std::count_if(runs.begin(), runs.end(), [&](const coreapi::OperationLogRun& run) {
            return run.kind == kind && run.outcome.has_value();
        }));
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    std::unique_ptr<OvelmereApp> m_app;
    PhotosView* m_photos = nullptr;
};

}  // namespace

TEST_F(OperationLogWiring, CopyToZipAndBothResizedPresetsAppearInTheOpenLoggingWindow)
{
    ovelmere::testing::TempDir out;
    const std::filesystem::path root = std::filesystem::canonical(out.path());
    const std::filesystem::path archive = root / "Export.zip";
    GalleryActionRoutes& routes = m_photos->actions().routes();
    routes.chooseArchive = [archive](QWidget*, QString) { return archive; };
    routes.chooseFolder = [root](QWidget*, QString, QString, std::optional<std::filesystem::path>) {
        return std::optional(root);
    };

    m_photos->actions().copies().startZipCommand(false, false);
    EXPECT_TRUE(waitUntil([&] { return finishedRunsListed("zip") == 1; })) << "the ZIP's run is listed";
    EXPECT_TRUE(std::filesystem::exists(archive));

    m_photos->actions().copies().startResizedPresetCommand(GalleryResizedPreset::small);
    EXPECT_TRUE(waitUntil([&] { return finishedRunsListed("resized_export") == 1; })) << "Small's run is listed";
    m_photos->actions().copies().startResizedPresetCommand(GalleryResizedPreset::medium);
    EXPECT_TRUE(waitUntil([&] { return finishedRunsListed("resized_export") == 2; })) << "Medium's run is listed";
    EXPECT_TRUE(std::filesystem::exists(root / "IMG_0_1000.jpg"));
    EXPECT_TRUE(std::filesystem::exists(root / "IMG_1_2000.jpg"));
}

TEST_F(OperationLogWiring, TheBrowseTabsZipIsRecordedAsACopyToZipRun)
{
    BrowseView* browse = m_app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    ovelmere::testing::TempDir out;
    const std::filesystem::path archive = std::filesystem::canonical(out.path()) / "Browse.zip";
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& record : m_photos->currentPageImages())
        ids.push_back(record.id);
    m_photos->actions().routes().chooseArchive = [archive](QWidget*, QString) { return archive; };
    bool followed = false;
    QObject::connect(&browse->zipProgress(), &BrowseJobProgress::changed, browse,
                     [&] { followed |= browse->zipProgress().isRunning(); });
    QCoro::waitFor(browsecommands::zipSelection(browse, ids, false, false));
    EXPECT_TRUE(waitUntil([&] { return finishedRunsListed("zip") == 1; })) << "the browse tab's ZIP is listed";
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_TRUE(followed) << "the browse tab's strip follows the ZIP service's run";
}

TEST_F(OperationLogWiring, TheCustomSheetClosesOnceItsExportIsHandedOverAndEstimatesInDecimalUnits)
{
    ovelmere::testing::TempDir out;
    const std::filesystem::path root = std::filesystem::canonical(out.path());
    const std::filesystem::path usual = root / "Usual";
    std::optional<std::filesystem::path> startedAt;
    bool cancels = true;
    m_photos->actions().routes().defaultDestination = [usual] { return std::optional(usual); };
    m_photos->actions().routes().chooseFolder = [&](QWidget*, QString, QString,
                                                    std::optional<std::filesystem::path> start) {
        startedAt = start;
        return cancels ? std::nullopt : std::optional(root);
    };
    const auto openSheet = [&] {
        m_photos->actions().copies().startResizedCustomCommand();
        ResizedCustomExportSheet* shown = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            shown = m_app->mainWindow().findChild<ResizedCustomExportSheet*>();
            return shown && shown->isVisible();
        })) << "the custom sheet opens";
        return shown;
    };
    const auto exportButtonOf = [](ResizedCustomExportSheet* shown) {
        QPushButton* found = nullptr;
        for (QPushButton* button : shown->findChildren<QPushButton*>())
            if (button->text().startsWith(QStringLiteral("Export ")))
                found = button;
        return found;
    };

    // The sheet is gone before the folder is asked for, starting in the default destination;
    // a cancelled panel writes nothing and does not bring the sheet back.
    ResizedCustomExportSheet* cancelled = openSheet();
    ASSERT_TRUE(cancelled && exportButtonOf(cancelled));
    QPointer<ResizedCustomExportSheet> first(cancelled);
    exportButtonOf(cancelled)->click();
    EXPECT_EQ(startedAt, std::optional(usual));
    EXPECT_TRUE(waitUntil([&] { return !first || !first->isVisible(); })) << "cancelling leaves the sheet closed";
    EXPECT_EQ(finishedRunsListed("resized_export"), 0);
    cancels = false;

    ResizedCustomExportSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    QPointer<ResizedCustomExportSheet> watched(sheet);
    bool estimateShown = false;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral(" estimated"))) {
            estimateShown = true;
            EXPECT_FALSE(label->text().contains(QStringLiteral("iB"))) << label->text().toStdString();
        }
    EXPECT_TRUE(estimateShown);
    QPushButton* exportButton = exportButtonOf(sheet);
    ASSERT_TRUE(exportButton);
    exportButton->click();
    EXPECT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); })) << "the sheet closes after Export";
    EXPECT_TRUE(waitUntil([&] { return finishedRunsListed("resized_export") == 1; })) << "its run is listed";
    EXPECT_TRUE(std::filesystem::exists(root / "IMG_0_2000.jpg"));
}

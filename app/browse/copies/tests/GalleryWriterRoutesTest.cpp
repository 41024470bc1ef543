/*
 * Runs the gallery's copy, resize and ZIP commands on a test catalogue and checks the files they
 * leave on disk. The fixture writes three JPEGs and a video, loads them into a gallery view, and
 * replaces the folder and archive choosers with fixed answers. Each test selects photos by name,
 * starts a command, and waits for its effect, since the work can go on after the command returns.
 */
#include "app/browse/copies/GalleryWriterRoutes.h"

#include <fstream>

#include <QProcess>
#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/export/ResizedExportService.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/imageio/ImageSource.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// The gallery's copy commands on a real catalogue, with the Browse tab's writers behind them.
class GalleryWriterRoutesFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        GalleryCatalogueFixture::SetUp();
        m_ids = addPhotos(roll("roll", 3));
        // Real pixels are needed because the resize test measures the copies. At 2400 by 1600 they
        // are larger than the small preset's 1000, so that preset has to shrink them.
        for (int number = 0; number < 3; ++number)
            ASSERT_TRUE(platform::writeImage(ovelmere::testing::solidImage(2400, 1600, 30, 90, 200),
                                             pathOf({"roll", "IMG_000" + std::to_string(number) + ".jpg", ""}), {})
                            .ok());
        const std::string video = (m_folders.root() / "roll" / "CLIP.mov").string();
        ovelmere::testing::writeVideoFixture(video, {});
        coreapi::ImageMetadata clip;
        clip.filePath = video;
        clip.fileName = "CLIP.mov";
        clip.fileExtension = "mov";
        clip.fileSize = fs::file_size(video);
        // The clip is entered in the catalogue on its own, apart from the photos added above. The
        // wait ends before the view loads its page, so the clip is there to select.
        auto ingesting = coreapi::ingestMetadataWithResult({clip});
        QCoro::waitFor(ingesting);

        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->installCommands(m_lease, m_editorSaves);
        GalleryActionRoutes& routes = m_view->actions().routes();
        fillGalleryWriterRoutes(routes);
        // Copy Resized is the resized export service's run, as the application routes it.
        routes.resized = [this](std::vector<coreapi::ImageRecord> records, GalleryResizedSettings settings,
                                fs::path folder) {
            return m_resized.exportRecords(std::move(records), resizedExportSpec(settings), std::move(folder), false);
        };
        // The folder must exist before the tests look into it: `fs::is_empty` and the directory
        // iterator throw on a missing path.
        fs::create_directories(m_destination);
        routes.chooseFolder = [this](QWidget*, QString, QString, std::optional<fs::path>) { return m_destination; };
        routes.chooseArchive = [this](QWidget*, QString) { return m_destination / "Ovelmere Export.zip"; };
        m_view->resize(900, 600);
        m_view->show();
        // Blocks until the page is loaded, because `selectNames` searches the displayed records.
        QCoro::waitFor(m_view->loadPage(1));
    }

    void selectNames(const std::vector<std::string>& names)
    {
        std::set<std::string> paths;
        std::map<std::string, coreapi::ImageRecord> records;
        // A name that is not among the displayed records is passed over without a failure, so a
        // misspelt one shows up later as a missing copy.
        for (const coreapi::ImageRecord& record : m_view->galleryDisplayRecords())
            if (std::find(names.begin(), names.end(), record.fileName) != names.end()) {
                paths.insert(record.filePath);
                records[record.filePath] = record;
            }
        m_view->replaceSelection(paths, records, {}, std::nullopt, std::nullopt);
    }

    GalleryCopyCommands& copies() { return m_view->actions().copies(); }

    // Declaration order matters: the recorder is built from the notifier, admission and culling
    // tracker, the export service from the recorder, and the view is given the lease and the
    // editor saves. Members are destroyed in reverse, so the view goes before the objects it was
    // given.
    CatalogueCurationLease m_lease;
    EditorSaveDestinationCoordinator m_editorSaves;
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    ResizedExportService m_resized{&m_recorder};
    std::unique_ptr<PhotosView> m_view;
    std::vector<int64_t> m_ids;
    fs::path m_destination = m_folders.root() / "out folder";
};

}  // namespace

TEST_F(GalleryWriterRoutesFixture, CopyResizedSmallWritesThousandPixelSrgbJpegsWithTheSizeSuffix)
{
    selectNames({"IMG_0000.jpg", "IMG_0002.jpg", "CLIP.mov"});
    copies().startResizedPresetCommand(GalleryResizedPreset::small);
    const fs::path first = m_destination / "IMG_0000_1000.jpg";
    const fs::path second = m_destination / "IMG_0002_1000.jpg";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(first) && fs::exists(second); }));
    for (const fs::path& file : {first, second}) {
        const platform::ImageInfoResult read = platform::readImageInfo(file);
        ASSERT_TRUE(read.info) << file;
        EXPECT_EQ(read.info->format, "jpeg");
        EXPECT_EQ(read.info->width, 1000);
        // 1600 × 1000 / 2400 is 666.7, rounded to 667, so the aspect ratio is kept.
        EXPECT_EQ(read.info->height, 667);
        EXPECT_TRUE(read.info->hasIccProfile) << "the sRGB profile is embedded";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_destination), fs::directory_iterator()), 2) << "the video is left out";
    // The files can appear before the service has stored its result, so this is a separate wait.
    ASSERT_TRUE(waitUntil([&] { return m_resized.lastResult().has_value(); }));
    EXPECT_EQ(m_resized.lastResult()->exportedCount, 2);
    const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(50));
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(),
                            [](const coreapi::OperationLogRun& run) { return run.kind == "resized_export"; }));
}

TEST_F(GalleryWriterRoutesFixture, AVideoOnlySelectionHasNoStillPhotosToExport)
{
    selectNames({"CLIP.mov"});
    // Set up before the command, so that it is already in place to answer when the alert opens.
    ovelmere::testing::AlertAnswerer answers({QStringLiteral("OK")});
    copies().startResizedPresetCommand(GalleryResizedPreset::medium);
    ASSERT_TRUE(waitUntil([&] { return !answers.seen().empty(); }));
    EXPECT_EQ(answers.seen().front().title, QStringLiteral("No Still Photos to Export"));
    EXPECT_EQ(answers.seen().front().informativeText,
              QStringLiteral("Copy Resized exports still photos only — video files are not resized."));
    EXPECT_TRUE(fs::is_empty(m_destination));
}

TEST_F(GalleryWriterRoutesFixture, CopyToZipWritesAnArchiveAnotherReaderLists)
{
    selectNames({"IMG_0000.jpg", "IMG_0001.jpg"});
    copies().startZipCommand(false, false);
    const fs::path archive = m_destination / "Ovelmere Export.zip";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(archive); }));
    QProcess reader;
    // Python's own `zipfile` does the reading, so the check does not depend on the code that wrote
    // the archive; `python3` has to be on the path. Sorting makes the comparison independent of
    // entry order.
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile; print('\\n'.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))"),
                  QString::fromStdString(archive.string())});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // The folder in front of each name is the archive's file name without ".zip".
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("Ovelmere Export/IMG_0000.jpg\nOvelmere Export/IMG_0001.jpg"));
}

TEST_F(GalleryWriterRoutesFixture, CopyNeverReplacesAFileAndWaitsForNoDefaultDestination)
{
    selectNames({"IMG_0001.jpg"});
    // Differs from the later call in the third flag alone; with it set and no default destination,
    // the folder stays empty.
    copies().startCopyCommand(false, false, true, false, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::is_empty(m_destination)) << "no default destination: nothing happens";

    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the copy command starts.
    std::ofstream(m_destination / "IMG_0001.jpg") << "keep me";
    copies().startCopyCommand(false, false, false, false, false);
    // With the plain name taken, the copy lands under a numbered prefix, and the older file keeps
    // its text.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(m_destination / "01_version_IMG_0001.jpg"); }));
    std::ifstream kept(m_destination / "IMG_0001.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

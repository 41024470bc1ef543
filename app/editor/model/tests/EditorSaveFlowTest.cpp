#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <future>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisDriver.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/EditorSaveLaunchRecovery.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using ovelmere::testing::EditorFixture;
using ovelmere::testing::recordProgressMessages;

namespace {

std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An editor fixture whose save panel answers with the choice the test sets (none: Cancel).
struct SaveFixture : EditorFixture {
    EditorSaveRecoveryJournal journal{preferences};
    std::optional<EditorSaveChoice> answer{};
    int panelShown = 0;

    SaveFixture()
    {
        services.saveJournal = &journal;
        services.presentSavePanel = [this](QWidget*, std::string, int) -> QCoro::Task<std::optional<EditorSaveChoice>> {
            return answerPanel();
        };
    }
    QCoro::Task<std::optional<EditorSaveChoice>> answerPanel()
    {
        ++panelShown;
        const std::optional<EditorSaveChoice> copy = answer;  // co_return would move from the member
        co_return copy;
    }
    std::unique_ptr<FloatingImageEditorModel> openForSaving(const coreapi::ImageRecord& record)
    {
        auto model = openModel(record);
        QElapsedTimer waited;
        waited.start();
        while (model->displayImage().isNull() && waited.elapsed() < 30000)
            QTest::qWait(10);
        EXPECT_FALSE(model->displayImage().isNull());
        return model;
    }
    // Runs one save to its end; the alerts it showed.
    std::vector<ovelmere::testing::SeenAlert> save(FloatingImageEditorModel& model, QStringList answers = {})
    {
        ovelmere::testing::AlertAnswerer answerer(answers);
        QSignalSpy finished(&model, &FloatingImageEditorModel::saveFinished);
        model.saveEditedPhoto();
        EXPECT_TRUE(finished.count() > 0 || finished.wait(60000));
        return answerer.seen();
    }
    fs::path out(const std::string& name) const { return dir.path() / "out" / name; }
};

TEST(EditorSaveFlow, CancellingThePanelWritesNothingAndAllowsANewSave)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(model->isSaving());
    EXPECT_FALSE(model->editorProgress().presentation());
    EXPECT_TRUE(listing(f.dir.path() / "out").empty());
    f.save(*model);
    EXPECT_EQ(f.panelShown, 2);
}

TEST(EditorSaveFlow, EachFormatWritesItsFileAndSidecarAndLeavesTheJournalEmpty)
{
    struct Case {
        EditorSaveFormat format;
        const char* name;
        int bitsPerSample;
    };
    for (const Case c : {Case{EditorSaveFormat::jpegMax, "a-edit.jpg", 8}, Case{EditorSaveFormat::tiff16, "a-edit.tif", 16},
                         Case{EditorSaveFormat::linearDNG, "a-edit.dng", 16}}) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        fs::create_directories(f.dir.path() / "out");
        const coreapi::ImageRecord record = f.photo("a.jpg", 120, 80);
        const std::string sourceBytes = contents(record.filePath);
        auto model = f.openForSaving(record);
        editing::NegativeConversionRecipe edited = model->recipe();
        edited.exposure = 0.5;
        model->setRecipe(edited, QStringLiteral("Exposure"));
        f.answer = EditorSaveChoice{.url = f.out(c.name).string(), .format = c.format};
        const auto alerts = f.save(*model);
        EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());

        const fs::path saved = f.out(c.name);
        ASSERT_TRUE(fs::exists(saved));
        TIFF* tiff = c.format == EditorSaveFormat::jpegMax ? nullptr : TIFFOpen(saved.c_str(), "r");
        if (c.format == EditorSaveFormat::jpegMax) {
            const auto info = platform::readImageInfo(saved);
            ASSERT_TRUE(info.info);
            EXPECT_EQ(info.info->width, 120);
            EXPECT_EQ(info.info->height, 80);
        } else {
            ASSERT_NE(tiff, nullptr);
            uint32_t width = 0;
            uint16_t bits = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
            EXPECT_EQ(width, 120u);
            EXPECT_EQ(bits, c.bitsPerSample);
            if (c.format == EditorSaveFormat::tiff16) {
                uint32_t profileBytes = 0;
                void* profile = nullptr;
                EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile), 1);
                EXPECT_GT(profileBytes, 0u);
            }
            TIFFClose(tiff);
        }
        const nlohmann::json sidecar = nlohmann::json::parse(contents(saved.string() + ".ovelmere.json"));
        EXPECT_EQ(sidecar.size(), 8u);
        EXPECT_EQ(sidecar["exportFileName"], c.name);
        EXPECT_DOUBLE_EQ(sidecar["recipe"]["exposure"].get<double>(), 0.5);
        EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
        EXPECT_EQ(contents(record.filePath), sourceBytes);  // the source is never touched
        EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{c.name, std::string(c.name) + ".ovelmere.json"}));
        EXPECT_FALSE(model->isSaving());
        EXPECT_FALSE(model->isSaveWriteCommitted());
    }
}

// A camera-sized JPEG and a RAW (a linear DNG, decoded by LibRaw) save at their full size.
TEST(EditorSaveFlow, TheSavedJpegTiffAndDngKeepThePrintResolutionOfTheSource)
{
    for (const bool strip : {false, true}) {
        for (const auto& [format, name] : {std::pair{EditorSaveFormat::jpegMax, "a-edit.jpg"}, std::pair{EditorSaveFormat::tiff16, "a-edit.tif"},
                                           std::pair{EditorSaveFormat::linearDNG, "a-edit.dng"}}) {
            SCOPED_TRACE(std::string(name) + (strip ? " stripped" : ""));
            SaveFixture f;
            fs::create_directories(f.dir.path() / "out");
            fs::create_directories(f.dir.path() / "photos");
            platform::RasterImage source = platform::RasterImage::make(120, 80, platform::PixelType::uint8);
            std::fill(source.bytes.begin(), source.bytes.end(), uint8_t{0x90});
            platform::ImageWriteOptions options;
            options.pixelsPerInch = 350;
            ASSERT_TRUE(platform::writeImage(source, f.dir.path() / "photos" / "a.jpg", options).ok());
            auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
            f.answer = EditorSaveChoice{.url = f.out(name).string(), .format = format, .stripAllMetadata = strip};
            const auto alerts = f.save(*model);
            EXPECT_TRUE(alerts.empty());
            const fs::path saved = f.out(name);
            ASSERT_TRUE(fs::exists(saved));
            EXPECT_NEAR(platform::readPixelsPerInch(saved).value_or(0), 350, 0.01);
            if (format != EditorSaveFormat::jpegMax) {
                TIFF* tiff = TIFFOpen(saved.c_str(), "r");
                ASSERT_NE(tiff, nullptr);
                float x = 0;
                uint16_t unit = 0;
                TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
                TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
                TIFFClose(tiff);
                EXPECT_EQ(unit, RESUNIT_INCH);
                EXPECT_NEAR(x, 350, 0.01);
            }
        }
    }
}

TEST(EditorSaveFlow, ATwentyFourMegapixelPhotoAndARawPhotoSaveAtFullSize)
{
    struct Case {
        const char* source;
        int width;
        int height;
        EditorSaveFormat format;
        const char* saved;
    };
    for (const Case c : {Case{"big.jpg", 6000, 4000, EditorSaveFormat::jpegMax, "big-edit.jpg"},
                         Case{"raw.dng", 300, 200, EditorSaveFormat::tiff16, "raw-edit.tif"}}) {
        SCOPED_TRACE(c.source);
        SaveFixture f;
        fs::create_directories(f.dir.path() / "out");
        const fs::path sourcePath = f.dir.path() / "photos" / c.source;
        if (sourcePath.extension() == ".dng")
            ASSERT_TRUE(ovelmere::testing::writeLinearDng(sourcePath, c.width, c.height));
        else
            ovelmere::testing::writeJpegFixture(sourcePath, c.width, c.height, nullptr);
        const coreapi::ImageRecord record = f.photo(c.source);
        const std::string sourceBytes = contents(sourcePath);
        auto model = f.openForSaving(record);
        editing::NegativeConversionRecipe edited = model->recipe();
        edited.exposure = 0.25;
        model->setRecipe(edited, QStringLiteral("Exposure"));
        f.answer = EditorSaveChoice{.url = f.out(c.saved).string(), .format = c.format};
        const auto alerts = f.save(*model);
        EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());

        const auto info = platform::readImageInfo(f.out(c.saved));
        ASSERT_TRUE(info.info);
        EXPECT_EQ(info.info->width, c.width);
        EXPECT_EQ(info.info->height, c.height);
        EXPECT_EQ(nlohmann::json::parse(contents(f.out(c.saved).string() + ".ovelmere.json")).size(), 8u);
        EXPECT_EQ(contents(sourcePath), sourceBytes);
        EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    }
}

TEST(EditorSaveFlow, RefusalsWriteNothing)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    const coreapi::ImageRecord record = f.photo("a.jpg", 120, 80);
    const std::string sourceBytes = contents(record.filePath);
    auto model = f.openForSaving(record);
    { std::ofstream(f.out("target.jpg")) << "theirs"; }
    fs::create_symlink(f.out("target.jpg"), f.out("link.jpg"));
    { std::ofstream touch(f.out("cloud.jpg")); }
    fs::resize_file(f.out("cloud.jpg"), 4096);  // sizes without blocks: a cloud placeholder

    struct Case {
        std::string url;
        std::string textStart;
    };
    const Case cases[] = {
        {record.filePath, "Choose a different destination. Replacing this editor\u2019s own source"},
        {f.out("link.jpg").string(), "link.jpg is a symbolic link."},
        {(f.dir.path() / "photos" / "Pictures.photoslibrary" / "x.jpg").string(), "x.jpg is managed by Apple Photos."},
        {f.out("cloud.jpg").string(), "cloud.jpg is online only."},
    };
    fs::create_directories(f.dir.path() / "photos" / "Pictures.photoslibrary");
    const auto before = listing(f.dir.path() / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        f.answer = EditorSaveChoice{.url = c.url, .format = EditorSaveFormat::jpegMax};
        const auto alerts = f.save(*model);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn\u2019t finish saving the edited photo"));
        EXPECT_TRUE(alerts[0].informativeText.startsWith(QString::fromStdString(c.textStart)))
            << alerts[0].informativeText.toStdString();
    }
    EXPECT_EQ(listing(f.dir.path() / "out"), before);
    EXPECT_EQ(contents(f.out("target.jpg")), "theirs");
    EXPECT_EQ(fs::file_size(f.out("cloud.jpg")), 4096u);
    EXPECT_EQ(contents(record.filePath), sourceBytes);
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "photos" / "Pictures.photoslibrary"));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// A backup or restore, or another catalogue writer the writers' check reports busy, refuses the
// save before anything is written; once it has ended the same save goes through, also when no
// writers' check was installed at all.
TEST(EditorSaveFlow, ASaveWhileABackupOrRestoreRunsIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        bool backupOrRestore;
        std::optional<bool> writersBusy;
    };
    const Case cases[] = {{"a backup or restore", true, std::nullopt}, {"another busy writer", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        fs::create_directories(f.dir.path() / "out");
        auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
        bool running = c.backupOrRestore;
        std::optional<bool> writersBusy = c.writersBusy;
        f.claims.setBackupOrRestoreRunning([&running] { return running; });
        f.claims.setWritersBusyCheck([&writersBusy] { return writersBusy; });
        f.answer = EditorSaveChoice{.url = f.out("saved.jpg").string(), .format = EditorSaveFormat::jpegMax};
        const auto alerts = f.save(*model);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn\u2019t finish saving the edited photo"));
        EXPECT_TRUE(alerts[0].informativeText.startsWith(QStringLiteral("The catalog is being updated by another operation.")))
            << alerts[0].informativeText.toStdString();
        EXPECT_TRUE(listing(f.dir.path() / "out").empty());
        EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
        EXPECT_FALSE(f.claims.hasCatalogueMutationInProgress()) << "the reservation and its admission were given back";

        running = false;
        writersBusy = std::nullopt;
        EXPECT_TRUE(f.save(*model).empty());
        EXPECT_TRUE(fs::exists(f.out("saved.jpg")));
    }
}

// A refusal that arrives after the editor stopped the save, before anything was committed, ends
// the save without an alert.
TEST(EditorSaveFlow, ARefusalAfterTheEditorStoppedTheSaveIsNotShown)
{
    SaveFixture f;
    const coreapi::ImageRecord record = f.photo("a.jpg", 120, 80);
    auto model = f.openForSaving(record);
    f.answer = EditorSaveChoice{.url = record.filePath, .format = EditorSaveFormat::jpegMax};  // refused: the source
    ovelmere::testing::AlertAnswerer answerer({});
    QSignalSpy finished(model.get(), &FloatingImageEditorModel::saveFinished);
    model->saveEditedPhoto();
    ASSERT_TRUE(model->isSaving());
    model->stopBackgroundWork();  // the window closes while the destination is being reserved
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_TRUE(answerer.seen().empty()) << answerer.seen()[0].informativeText.toStdString();
    EXPECT_FALSE(model->editorProgress().presentation());
    EXPECT_FALSE(model->isSaving());
}

TEST(EditorSaveFlow, AJournalThatCannotBeStoredRefusesBeforeTheDestinationChanges)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    { std::ofstream(f.out("old.jpg")) << "previous photo"; }
    const std::string garbage = "not json";
    f.preferences.setData(EditorSaveRecoveryJournal::journalKey, std::vector<uint8_t>(garbage.begin(), garbage.end()));
    f.answer = EditorSaveChoice{.url = f.out("old.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informativeText.toStdString(),
              "Ovelmere could not persist the recovery state needed to finish an interrupted save safely. Nothing was "
              "written.");
    EXPECT_EQ(contents(f.out("old.jpg")), "previous photo");
    EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{"old.jpg"}));
}

TEST(EditorSaveFlow, ReplacesAnUnchangedFileAndLeavesOneChangedMeanwhile)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    { std::ofstream(f.out("old.jpg")) << "previous photo"; }
    f.answer = EditorSaveChoice{.url = f.out("old.jpg").string(), .format = EditorSaveFormat::jpegMax, .maxLongEdge = 60};
    EXPECT_TRUE(f.save(*model).empty());
    const auto info = platform::readImageInfo(f.out("old.jpg"));
    ASSERT_TRUE(info.info);
    EXPECT_EQ(info.info->width, 60);
    EXPECT_EQ(info.info->height, 40);

    // Changed by another program after the name was chosen (here: as the commit journals its
    // record): refused, the other writer's bytes stay.
    f.answer = EditorSaveChoice{.url = f.out("old.jpg").string(), .format = EditorSaveFormat::tiff16};
    const QString before = QString::fromStdString(contents(f.out("old.jpg")));
    std::atomic<bool> changed = false;
    const auto observer = f.preferences.addObserver([&f, &changed](const std::string& key) {
        if (key == EditorSaveRecoveryJournal::journalKey && !changed.exchange(true))
            std::ofstream(f.out("old.jpg"), std::ios::app) << "more";
    });
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].informativeText.contains(QStringLiteral("changed after the save destination was chosen")))
        << alerts[0].informativeText.toStdString();
    EXPECT_EQ(QString::fromStdString(contents(f.out("old.jpg"))), before + QStringLiteral("more"));
    EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{"old.jpg", "old.jpg.ovelmere.json"}));
    // Committed: the record stays for the launch recovery, without a proof of installed bytes.
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    EXPECT_FALSE(records->front().destinationContentProof);
    f.preferences.removeObserver(observer);
}

// Saving over a file makes its stored edit and person labels stale: the closeout forgets both for
// the saved path, and a store that cannot be changed is named in the alert while the recovery
// record stays for the next launch.
TEST(EditorSaveFlow, TheCloseoutForgetsTheSavedPathsEditAndLabelsAndNamesAStoreItCouldNotChange)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    { std::ofstream(f.out("old.jpg")) << "previous photo"; }
    const std::string old = f.out("old.jpg").string();
    editing::NegativeConversionRecipe stored;
    stored.exposure = 1;
    ASSERT_FALSE(f.recipes.writeNow(stored, old));
    f.labels.setLabelsNow({EditorPersonLabel{.ordinal = 1, .customName = "Ada"}}, old);

    f.answer = EditorSaveChoice{.url = old, .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    EXPECT_TRUE(std::holds_alternative<std::optional<editing::NegativeConversionRecipe>>(f.recipes.readNow(old)));
    EXPECT_FALSE(std::get<std::optional<editing::NegativeConversionRecipe>>(f.recipes.readNow(old)));
    EXPECT_TRUE(QCoro::waitFor(f.labels.labels(old)).empty());
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});

    // The recipe store cannot be read (its file is a folder): the save is kept, the closeout says
    // which edit it could not forget, and the record is not retired.
    fs::remove(f.dir.path() / "data" / "EditorRecipes.json");
    fs::create_directories(f.dir.path() / "data" / "EditorRecipes.json");
    const auto failed = f.save(*model);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].title, QStringLiteral("Photo saved, but closeout needs attention"));
    EXPECT_TRUE(failed[0].informativeText.contains(QStringLiteral("The old editor recipe for old.jpg could not be cleared: ")))
        << failed[0].informativeText.toStdString();
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    EXPECT_EQ(records->front().companionCloseoutComplete, false);
}

// The pixel install fails after the commit (the source changed as the record was journalled):
// the destination is never made, and the record stays in the journal until the launch recovery
// proves the save never reached its destination and drops it.
TEST(EditorSaveFlow, AnInstallFailingAfterTheCommitLeavesItsRecordToTheLaunchRecovery)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    const coreapi::ImageRecord photo = f.photo("a.jpg", 120, 80);
    auto model = f.openForSaving(photo);
    std::atomic<bool> changed = false;
    const auto observer = f.preferences.addObserver([&photo, &changed](const std::string& key) {
        if (key == EditorSaveRecoveryJournal::journalKey && !changed.exchange(true))
            std::ofstream(photo.filePath, std::ios::app | std::ios::binary) << "changed elsewhere";
    });
    f.answer = EditorSaveChoice{.url = f.out("new.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    f.preferences.removeObserver(observer);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn\u2019t finish saving the edited photo"));
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    EXPECT_EQ(records->front().destinationPath, f.out("new.jpg").string());
    EXPECT_FALSE(records->front().destinationContentProof);

    const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &f.journal}));
    EXPECT_EQ(summary.preCommitRecordCount, 1);
    EXPECT_EQ(summary.pendingCount, 0);
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// A cancel that lands while the commit journals its record ends the save as any cancel before
// the commit does: no alert, nothing written; the record waits for the launch recovery.
TEST(EditorSaveFlow, ACancelAtTheLastMomentBeforeTheWriteEndsTheSaveSilently)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    FloatingImageEditorModel* editor = model.get();
    std::atomic<bool> cancelled = false;
    const auto observer = f.preferences.addObserver([editor, &cancelled](const std::string& key) {
        // On the journal's worker: the cancel reaches the main thread before the commit resumes.
        if (key == EditorSaveRecoveryJournal::journalKey && !cancelled.exchange(true))
            QMetaObject::invokeMethod(editor, [editor] { editor->stopBackgroundWork(); }, Qt::QueuedConnection);
    });
    f.answer = EditorSaveChoice{.url = f.out("late.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    f.preferences.removeObserver(observer);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? std::string() : alerts[0].informativeText.toStdString());
    EXPECT_FALSE(model->isSaving());
    EXPECT_FALSE(model->isSaveWriteCommitted());
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &f.journal}));
    EXPECT_EQ(summary.preCommitRecordCount, 1);
}

TEST(EditorSaveFlow, MasksThatCannotBePreparedAreConfirmedNeverSilentlyDropped)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    editing::NegativeConversionRecipe masked = model->recipe();
    editing::MaskLayer layer("Mask");
    layer.components.push_back(editing::MaskComponent(editing::MaskKind::subject));  // no instance model here
    layer.exposure = 1;
    masked.maskLayers.push_back(layer);
    model->setRecipe(masked, QStringLiteral("Mask"));
    f.answer = EditorSaveChoice{.url = f.out("m.jpg").string(), .format = EditorSaveFormat::jpegMax};

    const auto cancelled = f.save(*model, {"Cancel"});
    ASSERT_EQ(cancelled.size(), 1u);  // the confirmation only: cancelling it shows nothing more
    EXPECT_EQ(cancelled[0].title, QStringLiteral("Some masks can’t be prepared"));
    EXPECT_TRUE(cancelled[0].informativeText.startsWith(QStringLiteral(
        "Instance analysis failed: The foreground-instance model is missing from the application bundle.\n\n")))
        << cancelled[0].informativeText.toStdString();
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));

    const auto confirmed = f.save(*model, {"Save Without Those Masks"});
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_TRUE(fs::exists(f.out("m.jpg")));
}

// Masks made for a photograph that was replaced while they were prepared are not offered as what
// the editor shows: the save is refused and nothing is written.
TEST(EditorSaveFlow, MasksPreparedWhileTheSourceChangedRefuseTheSave)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    // The scene analysis (no model here: it fails at once) waits behind a job that holds its
    // queue until the new source is in, so that the preparation is still waiting for it when the
    // photograph is replaced, however busy the machine.
    ovelmere::testing::TempDir models;
    editing::QXSceneAnalysisEngine engine{models.path()};
    auto release = std::make_shared<std::promise<void>>();
    bool released = false;
    const auto letGo = [&] {
        if (!std::exchange(released, true))
            release->set_value();
    };
    engine.analyze({}, {}, nullptr, std::make_shared<editing::QXSceneAnalysis::CancellationToken>(),
                   [held = release->get_future().share()](std::shared_ptr<const editing::QXSceneAnalysis::Result>) {
                       (void)held.wait_for(std::chrono::seconds(30));
                   });
    f.services.sceneAnalysis = &engine;
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    FloatingImageEditorModel* editor = model.get();
    editing::NegativeConversionRecipe masked = model->recipe();
    editing::MaskLayer layer("Sky");
    layer.components.push_back(editing::MaskComponent(editing::MaskKind::sky));
    layer.exposure = 1;
    masked.maskLayers.push_back(layer);
    model->setRecipe(masked, QStringLiteral("Mask"));
    bool replaced = false;
    // Once the masks are being prepared (the preparation is then waiting for its analysis), a new
    // proxy source is installed, as when the photograph is read again.
    QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, editor, [editor, &replaced, &letGo] {
        const auto& shown = editor->editorProgress().presentation();
        if (replaced || !shown || shown->message != QStringLiteral("Preparing masks…"))
            return;
        replaced = true;
        QMetaObject::invokeMethod(
            editor,
            [editor, letGo] {
                editor->installSourcesForTesting(editor->proxySource(), editor->proxySource(), editor->settleSource());
                letGo();
            },
            Qt::QueuedConnection);
    });
    model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    f.answer = EditorSaveChoice{.url = f.out("m.jpg").string(), .format = EditorSaveFormat::jpegMax};

    const auto alerts = f.save(*model, {"Save Without Those Masks"});
    letGo();
    EXPECT_TRUE(replaced);
    ASSERT_EQ(alerts.size(), 1u);  // no confirmation: the refusal only
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn’t finish saving the edited photo"));
    EXPECT_EQ(alerts[0].informativeText.toStdString(),
              "Ovelmere could not prepare every requested mask, so nothing was written with a silently incomplete edit. "
              "The source photograph changed while its masks were being prepared.");
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
}

// The mean of the four 12 × 12 corners of a saved photo, 0…255.
double cornerMean(const fs::path& file)
{
    const QImage image = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        return -1;
    double sum = 0;
    int count = 0;
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 12, 0), QPoint(0, image.height() - 12),
                                QPoint(image.width() - 12, image.height() - 12)})
        for (int y = corner.y(); y < corner.y() + 12; ++y)
            for (int x = corner.x(); x < corner.x() + 12; ++x, ++count)
                sum += image.constScanLine(y)[x];
    return sum / count;
}

// A flattened layer is saved as the editor shows it: through its stored mask, not by evaluating
// the components that mask froze.
TEST(EditorSaveFlow, AFlattenedLayerIsSavedThroughItsStoredMask)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    // A small oval in the middle, frozen under a stored mask that selects the whole picture.
    editing::MaskComponent oval(editing::MaskKind::radialGradient);
    oval.radiusX = oval.radiusY = 0.05;
    const std::optional<std::string> identity = model->masks().flattenSourceIdentity();
    ASSERT_TRUE(identity);
    const std::optional<std::string> key = EditorMaskModel::flattenKey({oval}, *identity);
    ASSERT_TRUE(key);
    QImage whole(120, 80, QImage::Format_Grayscale8);
    whole.fill(255);
    ASSERT_TRUE(f.maskBakes.save(*key, whole).get());
    editing::NegativeConversionRecipe recipe = model->recipe();
    editing::MaskLayer layer("Frozen");
    layer.components = {oval};
    layer.exposure = 1.5;
    layer.flattenedMaskKey = key;
    layer.flattenedComponentCount = 1;
    recipe.maskLayers = {layer};
    model->setRecipe(recipe, QStringLiteral("Set Up"));
    const editing::Uuid frozenID = EditorMaskBakeStore::componentID(*key);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->masks().loadComponentMasks(model->recipe(), {}, 120, 80).first.maskLayers.at(0).components.at(0).id == frozenID; },
        20000));

    f.answer = EditorSaveChoice{.url = f.out("frozen.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto frozenAlerts = f.save(*model);
    EXPECT_TRUE(frozenAlerts.empty()) << (frozenAlerts.empty() ? std::string() : frozenAlerts[0].informativeText.toStdString());
    recipe.maskLayers.clear();
    model->setRecipe(recipe, QStringLiteral("Plain"));
    f.answer = EditorSaveChoice{.url = f.out("plain.jpg").string(), .format = EditorSaveFormat::jpegMax};
    EXPECT_TRUE(f.save(*model).empty());

    // The oval alone leaves the corners as they were; the stored mask brightens them.
    const double plain = cornerMean(f.out("plain.jpg"));
    ASSERT_GE(plain, 0);
    EXPECT_GT(cornerMean(f.out("frozen.jpg")), plain + 20);
}

// A gradient under fine grain, as a JPEG whose grain a denoise visibly smooths.
coreapi::ImageRecord grainyPhoto(SaveFixture& f, const std::string& name, int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int level = 60 + 120 * x / width + int(seed >> 24) % 13 - 6;
            photo.setPixel(x, y, qRgb(std::clamp(level, 0, 255), std::clamp(level + 10, 0, 255), std::clamp(level - 10, 0, 255)));
        }
    photo.save(QString::fromStdString((f.dir.path() / "photos" / name).string()), "JPEG", 95);
    return f.photo(name);
}

// The mean green level of a saved photo, and the mean step between horizontal neighbours.
struct GreenStatistics {
    double mean = 0;
    double grain = 0;
};
GreenStatistics greenStatistics(const fs::path& file)
{
    const QImage image(QString::fromStdString(file.string()));
    EXPECT_FALSE(image.isNull()) << file;
    GreenStatistics statistics;
    double steps = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int green = qGreen(image.pixel(x, y));
            statistics.mean += green;
            if (x > 0)
                steps += std::abs(green - qGreen(image.pixel(x - 1, y)));
        }
    statistics.mean /= double(image.width()) * image.height();
    statistics.grain = steps / (double(image.width() - 1) * image.height());
    return statistics;
}

bool shown(const std::vector<QString>& messages, std::size_t from, const QString& message)
{
    return std::find(messages.begin() + std::ptrdiff_t(from), messages.end(), message) != messages.end();
}

// A save fixture whose editor runs its model passes over the tile models of its own folder.
struct PassesSaveFixture : SaveFixture {
    ovelmere::testing::TempDir models;
    std::unique_ptr<EditorMLRuntimes> runtimes;

    // Loads what the folder holds then; a missing denoise model leaves the classical stand-in.
    void loadModels()
    {
        runtimes = std::make_unique<EditorMLRuntimes>(models.path());
        runtimes->setDenoiseReadyDelay(std::chrono::milliseconds(0));
        services.mlRuntimes = runtimes.get();
        fs::create_directories(dir.path() / "out");
    }
    std::unique_ptr<FloatingImageEditorModel> openLoaded(const coreapi::ImageRecord& record, bool sharpenModel)
    {
        auto model = openForSaving(record);
        EXPECT_TRUE(QTest::qWaitFor([&] { return runtimes->denoiseState() == EditorMLRuntimes::ModelState::ready; }, 30000));
        if (sharpenModel) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return runtimes->sharpenState() == EditorMLRuntimes::ModelState::ready; }, 30000));
        }
        return model;
    }
    // Starts once the strip no longer holds a finished operation (an earlier save's outcome would
    // hide this save's first steps).
    std::vector<ovelmere::testing::SeenAlert> saveAs(FloatingImageEditorModel& model, const std::string& name)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto& shown = model.editorProgress().presentation();
            return !shown || !shown->isComplete;
        }, 10000));
        answer = EditorSaveChoice{.url = out(name).string(), .format = EditorSaveFormat::jpegMax};
        return save(model);
    }
};

TEST(EditorSaveFlow, TheSaveDenoisesAtFullResolutionWithTheStandInAndReusesTheResultAtAnotherAmount)
{
    PassesSaveFixture f;
    f.loadModels();  // an empty folder: the classical denoise stands in and nothing sharpens
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), false);
    const std::vector<QString>& messages = recordProgressMessages(*model);
    ASSERT_TRUE(f.saveAs(*model, "plain.jpg").empty());
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Full-resolution photograph ready…")));
    EXPECT_FALSE(shown(messages, 0, QStringLiteral("Denoising at full resolution…")));  // nothing to apply

    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.denoiseAmount = 100;
    recipe.sharpenAmount = 50;  // no sharpen model: skipped
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    std::size_t from = messages.size();
    const auto alerts = f.saveAs(*model, "denoised.jpg");
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    EXPECT_TRUE(shown(messages, from, QStringLiteral("Denoising at full resolution…")));
    EXPECT_FALSE(shown(messages, from, QStringLiteral("Sharpening at full resolution…")));
    const GreenStatistics plain = greenStatistics(f.out("plain.jpg"));
    const GreenStatistics denoised = greenStatistics(f.out("denoised.jpg"));
    EXPECT_LT(denoised.grain, 0.7 * plain.grain);
    // The recipe the save rendered names the stand-in's version and its order.
    const nlohmann::json sidecar = nlohmann::json::parse(contents(f.out("denoised.jpg").string() + ".ovelmere.json"));
    EXPECT_EQ(sidecar["recipe"]["denoiseModelVersion"], editing::ClassicalDenoiseModel::version() + "-denoise-first-v1");
    EXPECT_TRUE(!sidecar["recipe"].contains("sharpenModelVersion") || sidecar["recipe"]["sharpenModelVersion"].is_null());

    // The full-strength output is offered back under the source's key, and a save at another
    // amount blends it without running the model again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->canonicalDenoisedFull().has_value(); }, 10000));
    EXPECT_EQ(std::get<EditorDenoiseSourceKey>(model->canonicalDenoisedFull()->first),
              (EditorDenoiseSourceKey{model->sourceGeneration(), editing::ClassicalDenoiseModel::version(), 640, 480}));
    recipe.denoiseAmount = 40;
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    from = messages.size();
    ASSERT_TRUE(f.saveAs(*model, "lighter.jpg").empty());
    EXPECT_TRUE(shown(messages, from, QStringLiteral("Using the denoised photograph…")));
    EXPECT_FALSE(shown(messages, from, QStringLiteral("Denoising at full resolution…")));
    const GreenStatistics lighter = greenStatistics(f.out("lighter.jpg"));
    EXPECT_GT(lighter.grain, denoised.grain);
    EXPECT_LT(lighter.grain, plain.grain);
}

TEST(EditorSaveFlow, HealFirstTheSaveHealsThenDenoisesAndSharpensThroughTheTileModels)
{
    PassesSaveFixture f;
    ovelmere::testing::writeImageTileModel(f.models / "SCUNet.onnx", 512, 0.0f);   // an identity denoise
    ovelmere::testing::writeImageTileModel(f.models / "NAFNet.onnx", 512, 0.08f);  // a sharpen that brightens
    f.loadModels();
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), true);
    ASSERT_TRUE(f.saveAs(*model, "plain.jpg").empty());

    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.denoiseAmount = 100;
    recipe.denoiseModelVersion = editing::MLTileRuntime::denoiseModelVersion();  // heal first
    recipe.sharpenAmount = 100;
    recipe.sharpenLumaOnly = false;
    model->setRecipe(recipe, QStringLiteral("Detail"));
    model->addHealStroke({{0.5, 0.5}}, 0.02);
    const std::vector<editing::HealSpot> spots = model->recipe().spots;
    ASSERT_EQ(spots.size(), 1u);
    const std::vector<QString>& messages = recordProgressMessages(*model);
    const auto alerts = f.saveAs(*model, "detailed.jpg");
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Full-resolution healing complete…")));
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Denoising at full resolution…")));
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Sharpening at full resolution…")));
    // Healed first, the denoise is of the healed photo, kept under its spots.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->canonicalDenoisedFull().has_value(); }, 10000));
    EXPECT_EQ(model->canonicalDenoisedFull()->first, EditorDenoiseCacheKey(EditorDenoiseHealedKey{spots}));
    // The identity denoise changes nothing; the sharpen model's brightening is in the saved pixels.
    EXPECT_GT(greenStatistics(f.out("detailed.jpg")).mean, greenStatistics(f.out("plain.jpg")).mean + 8);
    const nlohmann::json sidecar = nlohmann::json::parse(contents(f.out("detailed.jpg").string() + ".ovelmere.json"));
    EXPECT_EQ(sidecar["recipe"]["sharpenModelVersion"], f.runtimes->sharpenPass()->modelVersion());
    EXPECT_TRUE(sidecar["recipe"]["spots"].empty());  // healed into the pixels, not rendered again
}

TEST(EditorSaveFlow, AFailingModelPassEndsTheSaveWithItsErrorAndWritesNothing)
{
    PassesSaveFixture f;
    ovelmere::testing::writeImageTileModel(f.models / "NAFNet.onnx", 512, 0.0f, false, "result");  // loads, never runs
    f.loadModels();
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), true);
    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.sharpenAmount = 60;
    model->setRecipe(recipe, QStringLiteral("Sharpen"));
    const std::vector<QString>& messages = recordProgressMessages(*model);
    const auto alerts = f.saveAs(*model, "never.tif");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn\u2019t finish saving the edited photo"));
    EXPECT_TRUE(alerts[0].informativeText.endsWith(QStringLiteral("model returned an unexpected result")))
        << alerts[0].informativeText.toStdString();
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("The edited photo could not be saved.")));
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EXPECT_TRUE(QTest::qWaitFor([] { return !EditorMLLane::shared().isBusy(); }, 30000));  // released on failure
}

TEST(EditorSaveFlow, ClosingTheEditorWhileTheSaveWaitsForTheModelLaneEndsItSilently)
{
    PassesSaveFixture f;
    f.loadModels();
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), false);
    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.denoiseAmount = 80;
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    // The preview's own denoise runs finish first, then another model run holds the lane.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return model->modelPasses().denoised(MLTier::settle).has_value() && !model->modelPasses().isDenoiseRunning(MLTier::proxy) &&
               !model->modelPasses().isDenoiseRunning(MLTier::settle) && !EditorMLLane::shared().isBusy();
    }, 60000));
    EditorMLLaneHold elsewhere = QCoro::waitFor(EditorMLLane::shared().acquire());
    ASSERT_TRUE(elsewhere.holds());

    ovelmere::testing::AlertAnswerer answerer({});
    QSignalSpy finished(model.get(), &FloatingImageEditorModel::saveFinished);
    const std::vector<QString>& messages = recordProgressMessages(*model);
    f.answer = EditorSaveChoice{.url = f.out("never.tif").string(), .format = EditorSaveFormat::tiff16};
    model->saveEditedPhoto();
    ASSERT_TRUE(QTest::qWaitFor([&] { return EditorMLLane::shared().waiterCount() == 1; }, 30000));
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Denoising at full resolution…")));
    model->stopBackgroundWork();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_EQ(EditorMLLane::shared().waiterCount(), 0u);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_FALSE(model->editorProgress().presentation());
    EXPECT_FALSE(model->isSaving());
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    elsewhere.release();
    EXPECT_FALSE(EditorMLLane::shared().isBusy());
}

// A save fixture over a real catalogue, the catalogue step bound to a scan service.
struct CatalogueSaveFixture : SaveFixture {
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::ReaderHarness harness;
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan{harness.reader, preferences, metadataLane, wholeMachineLane};
    std::optional<coreapi::ImageRecord> offered{};
    // What the views and Folder Sync were told.
    int catalogueChanges = 0;
    int thumbnailChanges = 0;
    std::vector<std::set<std::string>> recordedFolders{};

    CatalogueSaveFixture()
    {
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
        const EditorSaveCatalogueNotices notices{
            .catalogueDidChange = [this] { ++catalogueChanges; },
            .thumbnailCacheDidChange = [this] { ++thumbnailChanges; },
            .recordFolderTimes = [this](std::set<std::string> folders, std::map<std::string, ScannedEmptyFolder>) -> QCoro::Task<void> {
                recordedFolders.push_back(std::move(folders));
                co_return;
            }};
        services.catalogueSavedPhoto = [this, notices](std::string path, editing::AtomicExportFileWriter::FileContentProof proof,
                                                       bool insertIfMissing) {
            return catalogueEditorSave(&scan, notices, std::move(path), proof, insertIfMissing);
        };
        services.thumbnailCacheDidChange = notices.thumbnailCacheDidChange;
        fs::create_directories(dir.path() / "out");
    }
    ~CatalogueSaveFixture() { metadataLane.waitForDone(); }
    // Notes the row "Tag the Saved Photo" would be offered for, and skips the sheet at once.
    void skipCuration(FloatingImageEditorModel& model)
    {
        QObject::connect(&model, &FloatingImageEditorModel::isPresentingCurationChanged, &model, [this, &model] {
            if (model.isPresentingCuration()) {
                offered = model.curationRecord();
                model.endCurationPresentation();
            }
        });
    }
    // Catalogues a JPEG written at `path`; with an external source id, as an imported library's photo.
    coreapi::ImageRecord catalogueExisting(const fs::path& path, std::optional<std::string> externalSourceId = std::nullopt)
    {
        ovelmere::testing::writeJpegFixture(path, 64, 48, nullptr);
        coreapi::ImageMetadata photo{};
        photo.fileName = path.filename().string();
        photo.filePath = path.string();
        photo.fileExtension = "jpg";
        photo.fileSize = static_cast<int64_t>(fs::file_size(path));
        if (externalSourceId) {
            photo.externalSourceId = std::move(externalSourceId);
            QCoro::waitFor(coreapi::mergeLightroomRecords({photo}));
        } else {
            EXPECT_EQ(QCoro::waitFor(coreapi::ingestMetadata({photo})), 1u);
        }
        return QCoro::waitFor(coreapi::imagesPageById(photo.fileName)).front();
    }
};

// A save into a real catalogue: the row is inserted from the proved bytes, its thumbnail made
// from the new pixels, and the record retired.
TEST(EditorSaveFlow, ACatalogueSaveInsertsTheRowAndItsThumbnail)
{
    CatalogueSaveFixture f;
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    const fs::path saved = f.out("a-edit.jpg");
    f.answer = EditorSaveChoice{.url = saved.string(), .format = EditorSaveFormat::jpegMax, .maxLongEdge = 90};
    f.skipCuration(*model);
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    ASSERT_TRUE(f.offered);
    EXPECT_EQ(f.offered->filePath, saved.string());
    EXPECT_FALSE(model->isPresentingCuration());

    EXPECT_TRUE(QCoro::waitFor(coreapi::filterUncataloguedPaths({saved.string()})).paths.empty());
    const auto thumbnail = platform::readImageInfo(ThumbnailCacheBuilder::cacheURL(saved.string()));
    ASSERT_TRUE(thumbnail.info);
    EXPECT_EQ(thumbnail.info->width, 90);  // made from the saved pixels, not the source's 120
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EXPECT_FALSE(f.preferences.boolValue("thumbnailBuildInProgress"));
    // Both tabs learn of the row and of its thumbnail (rebuilt, then released by the save), and
    // Folder Sync of the folder's time.
    EXPECT_EQ(f.catalogueChanges, 1);
    EXPECT_EQ(f.thumbnailChanges, 2);
    EXPECT_EQ(f.recordedFolders, (std::vector<std::set<std::string>>{{f.out("").parent_path().string()}}));
}

// With culling installed a cataloguing save owes it the saved photo's analysis: the debt opens at
// the commit, the new row is analysed after the closeout, and the record waits for that pass.
// Another program rewrites the recipe sidecar while the catalogue step runs: the photo stays
// saved, the alert says the sidecar no longer matches, and the record keeps the companion owed.
TEST(EditorSaveFlow, ASidecarChangedDuringTheCloseoutIsNamedAndLeftOwed)
{
    CatalogueSaveFixture f;
    const fs::path saved = f.out("a-edit.jpg");
    const auto catalogue = f.services.catalogueSavedPhoto;
    f.services.catalogueSavedPhoto = [catalogue, sidecar = saved.string() + ".ovelmere.json"](
                                         std::string path, editing::AtomicExportFileWriter::FileContentProof proof, bool insert) {
        std::ofstream(sidecar, std::ios::app) << "\n";
        return catalogue(std::move(path), proof, insert);
    };
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    f.answer = EditorSaveChoice{.url = saved.string(), .format = EditorSaveFormat::jpegMax};
    f.skipCuration(*model);
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Photo saved, but closeout needs attention"));
    EXPECT_TRUE(alerts[0].informativeText.contains(
        QStringLiteral("The recipe sidecar changed during closeout and no longer matches this save.")))
        << alerts[0].informativeText.toStdString();
    EXPECT_TRUE(fs::exists(saved));
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    EXPECT_EQ(records->front().companionCloseoutComplete, false);
}

TEST(EditorSaveFlow, ACatalogueSaveOwesCullingItsPhotosAnalysis)
{
    CatalogueSaveFixture f;
    std::vector<QUuid> owedRecords;
    std::vector<int64_t> analysed;
    f.services.owePostSaveAnalysis = [&](QUuid record) -> std::function<void(int64_t)> {
        owedRecords.push_back(record);
        return [&](int64_t imageID) { analysed.push_back(imageID); };
    };
    auto model = f.openForSaving(f.photo("b.jpg", 120, 80));
    const fs::path saved = f.out("b-edit.jpg");
    f.answer = EditorSaveChoice{.url = saved.string(), .format = EditorSaveFormat::jpegMax, .maxLongEdge = 90};
    f.skipCuration(*model);
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    ASSERT_TRUE(f.offered);
    ASSERT_EQ(owedRecords.size(), 1U);
    EXPECT_EQ(analysed, std::vector<int64_t>{f.offered->id});
    const auto kept = f.journal.record(owedRecords[0]);
    ASSERT_TRUE(kept) << "the record waits for the analysis";
    EXPECT_NE(kept->analysisComplete, std::optional<bool>(true));
    EXPECT_EQ(kept->analysisImageID, std::optional<int64_t>(f.offered->id));

    // Culling's finished pass is recorded only while the saved file still proves the save: a
    // photo changed since reopens the pixel closeout and records nothing.
    const std::string bytes = contents(saved);
    { std::ofstream(saved, std::ios::app | std::ios::binary) << "changed"; }
    EXPECT_FALSE(QCoro::waitFor(EditorSaveLaunchRecovery::completeAnalysisCloseout(&f.journal, owedRecords)));
    const auto reopened = f.journal.record(owedRecords[0]);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->pixelCloseoutComplete, std::optional<bool>(false));
    EXPECT_FALSE(reopened->analysisImageID);

    // With the photo as saved and its phases recorded again, the pass completes the record.
    { std::ofstream(saved, std::ios::trunc | std::ios::binary) << bytes; }
    ASSERT_TRUE(f.journal.updateCloseoutProgress(owedRecords[0], true, true, f.offered->id));
    EXPECT_TRUE(QCoro::waitFor(EditorSaveLaunchRecovery::completeAnalysisCloseout(&f.journal, owedRecords)));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// Saving over a catalogued photo reached through a linked folder refreshes that photo's row,
// even with new photos kept out of the catalogue, and offers no tagging.
TEST(EditorSaveFlow, ACataloguedDestinationHasItsOwnRowRefreshed)
{
    CatalogueSaveFixture f;
    f.preferences.setBool("addEditedPhotosToCatalogue", false);
    fs::create_directories(f.dir.path() / "real");
    fs::create_directory_symlink(f.dir.path() / "real", f.dir.path() / "link");
    const coreapi::ImageRecord existing = f.catalogueExisting(f.dir.path() / "real" / "old.jpg");
    editing::NegativeConversionRecipe oldEdit;
    oldEdit.exposure = -1;
    ASSERT_FALSE(f.recipes.writeNow(oldEdit, existing.filePath));  // an edit of the old pixels
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    f.skipCuration(*model);
    f.answer = EditorSaveChoice{.url = (f.dir.path() / "link" / "old.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    EXPECT_FALSE(f.offered);

    const auto rows = QCoro::waitFor(coreapi::imagesPageById("old.jpg"));
    ASSERT_EQ(rows.size(), 1u);  // refreshed, not inserted again under the linked spelling
    EXPECT_EQ(rows[0].id, existing.id);
    EXPECT_EQ(rows[0].filePath, existing.filePath);
    EXPECT_EQ(rows[0].fileSize, static_cast<int64_t>(fs::file_size(existing.filePath)));
    EXPECT_NE(rows[0].fileSize, existing.fileSize);
    EXPECT_EQ(std::get<std::optional<editing::NegativeConversionRecipe>>(f.recipes.readNow(existing.filePath)), std::nullopt);
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// Outside the granted folders the user may save the image alone: no sidecar, no catalogue row.
TEST(EditorSaveFlow, AnImageOnlySaveOutsideTheGrantedFoldersWritesNoCompanions)
{
    CatalogueSaveFixture f;
    FolderAccessGrant grants(f.preferences);
    grants.registerActivatedRoot((f.dir.path() / "photos").string());
    f.services.folderAccess.grants = &grants;
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    f.skipCuration(*model);
    f.answer = EditorSaveChoice{.url = f.out("a-edit.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model, {"Save Image Only"});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Allow Ovelmere to finish this save"));
    EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{"a-edit.jpg"}));
    EXPECT_TRUE(QCoro::waitFor(coreapi::imagesPageById("a-edit.jpg")).empty());
    EXPECT_FALSE(f.offered);
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

TEST(EditorSaveFlow, APhotoOfAnImportedLibraryIsRefusedAndLeftAsItWas)
{
    CatalogueSaveFixture f;
    const fs::path imported = f.out("imported.jpg");
    f.catalogueExisting(imported, "5E1F0A2C-library-asset");
    const std::string before = contents(imported);
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    f.skipCuration(*model);
    f.answer = EditorSaveChoice{.url = imported.string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].informativeText.startsWith(QStringLiteral("imported.jpg is managed by Apple Photos.")))
        << alerts[0].informativeText.toStdString();
    EXPECT_EQ(contents(imported), before);
    EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{"imported.jpg"}));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

}  // namespace

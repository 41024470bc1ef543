#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/editor/model/tests/EditorSaveFlowFixture.h"
#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/EditorSaveLaunchRecovery.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/imageio/ImageSource.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using ovelmere::testing::saveflow::contents;
using ovelmere::testing::saveflow::listing;
using ovelmere::testing::saveflow::SaveFixture;

namespace {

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
// Another editor finishing a catalog-aware save holds the catalogue: the save says so in the
// coordinator's words and writes nothing, then goes through once that save has let go.
TEST(EditorSaveFlow, ASaveWhileAnotherEditorFinishesItsSaveSaysSoAndWritesNothing)
{
    CatalogueSaveFixture f;
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    const auto other = QCoro::waitFor(f.claims.reserve(f.out("other.jpg").string()));
    ASSERT_TRUE(std::holds_alternative<EditorSaveDestinationCoordinator::Reservation>(other));
    const auto& held = std::get<EditorSaveDestinationCoordinator::Reservation>(other);
    ASSERT_FALSE(f.claims.beginCatalogueMutation(held));
    f.answer = EditorSaveChoice{.url = f.out("saved.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informativeText.toStdString(),
              "Another editor is already finishing a catalog-aware save. Wait for it to finish, then choose Save again.");
    EXPECT_FALSE(fs::exists(f.out("saved.jpg")));

    f.claims.releaseReservation(held);
    f.skipCuration(*model);
    EXPECT_TRUE(f.save(*model).empty());
    EXPECT_TRUE(fs::exists(f.out("saved.jpg")));
}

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

// Stopping the editor's work while the save waits on "Tag the Saved Photo" ends the prompt and
// the save runs to its end, once, also when the sheet's own dismissal arrives as well.
TEST(EditorSaveFlow, CancellingWhileTheTagPromptIsUpEndsItAndTheSaveOnce)
{
    struct Case {
        const char* name;
        bool dismissedToo;
    };
    for (const Case c : {Case{"cancelled", false}, Case{"cancelled and dismissed", true}}) {
        SCOPED_TRACE(c.name);
        CatalogueSaveFixture f;
        auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
        f.answer = EditorSaveChoice{.url = f.out("a-edit.jpg").string(), .format = EditorSaveFormat::jpegMax};
        QSignalSpy finished(model.get(), &FloatingImageEditorModel::saveFinished);
        QSignalSpy ended(model.get(), &FloatingImageEditorModel::curationEnded);
        ovelmere::testing::AlertAnswerer answerer({});
        model->saveEditedPhoto();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isPresentingCuration(); }, 60000));
        model->stopBackgroundWork();
        if (c.dismissedToo)
            model->endCurationPresentation();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(60000)) << "the save goes on";
        QCoreApplication::sendPostedEvents();  // a dismissal still queued has run
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(ended.count(), 1);
        EXPECT_FALSE(model->isPresentingCuration());
        EXPECT_FALSE(model->curationRecord());
        EXPECT_FALSE(model->isSaving());
        EXPECT_TRUE(answerer.seen().empty());
        EXPECT_TRUE(fs::exists(f.out("a-edit.jpg")));
    }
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

// Outside the granted folders the user may save the image alone: no sidecar, no catalogue row,
// and the strip says so, also when all metadata was stripped too.
TEST(EditorSaveFlow, AnImageOnlySaveOutsideTheGrantedFoldersWritesNoCompanions)
{
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "stripped" : "with metadata");
        CatalogueSaveFixture f;
        FolderAccessGrant grants(f.preferences);
        grants.registerActivatedRoot((f.dir.path() / "photos").string());
        f.services.folderAccess.grants = &grants;
        auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
        f.skipCuration(*model);
        model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
        QStringList completions;
        QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, model.get(), [&] {
            const auto& shown = model->editorProgress().presentation();
            if (shown && shown->isComplete && !completions.contains(shown->message))
                completions << shown->message;
        });
        f.answer = EditorSaveChoice{.url = f.out("a-edit.jpg").string(), .format = EditorSaveFormat::jpegMax, .stripAllMetadata = strip};
        const auto alerts = f.save(*model, {"Save Image Only"});
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QStringLiteral("Allow Ovelmere to finish this save"));
        EXPECT_EQ(completions, QStringList{QStringLiteral("Image saved without a sidecar or catalog changes.")});
        EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{"a-edit.jpg"}));
        EXPECT_TRUE(QCoro::waitFor(coreapi::imagesPageById("a-edit.jpg")).empty());
        EXPECT_FALSE(f.offered);
        EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    }
}

// The catalogue step's answer, with the saved file rewritten once it has catalogued it.
QCoro::Task<EditorSaveCatalogueOutcome> rewrittenAfter(QCoro::Task<EditorSaveCatalogueOutcome> step, fs::path saved)
{
    EditorSaveCatalogueOutcome outcome = co_await std::move(step);
    std::ofstream(saved, std::ios::app | std::ios::binary) << "changed";
    co_return outcome;
}

// The closeout asks again after each step that touched the catalogue or the cache: a destination
// rewritten while its row was refreshed gets no thumbnail and no tagging, and a cached thumbnail
// that cannot be removed blocks the rebuild; both leave the pixel closeout owed.
TEST(EditorSaveFlow, TheCloseoutStopsAtAChangedDestinationOrAnOldThumbnailItCannotRemove)
{
    struct Case {
        const char* name;
        bool rewriteDestination;  // during the catalogue step
        std::vector<QString> issues;
    };
    const Case cases[] = {
        {"rewritten while the row was refreshed",
         true,
         {QStringLiteral("The saved destination changed while its catalog record was being refreshed. Thumbnail and "
                         "analysis closeout remain pending."),
          QStringLiteral("The saved destination changed during closeout. Ovelmere left pixel-derived recovery pending and "
                         "will not analyze or trust the resulting thumbnail.")}},
        {"an old thumbnail that cannot be removed",
         false,
         {QStringLiteral("The old thumbnail for a-edit.jpg could not be removed: ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueSaveFixture f;
        const fs::path saved = f.out("a-edit.jpg");
        const fs::path cache = ThumbnailCacheBuilder::cacheURL(saved.string());
        const auto catalogue = f.services.catalogueSavedPhoto;
        f.services.catalogueSavedPhoto = [&c, catalogue, saved, cache](std::string path,
                                                                     editing::AtomicExportFileWriter::FileContentProof proof, bool insert) {
            if (c.rewriteDestination)
                return rewrittenAfter(catalogue(std::move(path), proof, insert), saved);
            fs::create_directories(cache / "inside");  // something that is no file, in the cache file's place
            return catalogue(std::move(path), proof, insert);
        };
        auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
        f.answer = EditorSaveChoice{.url = saved.string(), .format = EditorSaveFormat::jpegMax};
        f.skipCuration(*model);
        const auto alerts = f.save(*model);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QStringLiteral("Photo saved, but closeout needs attention"));
        for (const QString& issue : c.issues)
            EXPECT_TRUE(alerts[0].informativeText.contains(issue)) << alerts[0].informativeText.toStdString();
        EXPECT_FALSE(alerts[0].informativeText.contains(QStringLiteral("rebuild"))) << alerts[0].informativeText.toStdString();
        EXPECT_FALSE(fs::is_regular_file(cache)) << "no thumbnail was made";
        EXPECT_EQ(f.offered.has_value(), !c.rewriteDestination);
        const auto records = f.journal.currentRecords();
        ASSERT_TRUE(records && records->size() == 1u);
        EXPECT_EQ(records->front().pixelCloseoutComplete, false);
        EXPECT_FALSE(records->front().analysisImageID);
        EXPECT_TRUE(f.preferences.boolValue("thumbnailBuildInProgress")) << "the thumbnail build stays owed";
        fs::remove_all(cache);
    }
}

// Culling installed but unable to take the save's analysis debt: the old thumbnails go, but no
// new one is made for a photo whose analysis nobody owes, and the pixel closeout stays owed.
TEST(EditorSaveFlow, WithoutItsAnalysisDebtASaveBuildsNoThumbnail)
{
    CatalogueSaveFixture f;
    f.services.owePostSaveAnalysis = [](QUuid) { return std::function<void(int64_t)>{}; };
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    const fs::path saved = f.out("a-edit.jpg");
    f.answer = EditorSaveChoice{.url = saved.string(), .format = EditorSaveFormat::jpegMax};
    f.skipCuration(*model);
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    ASSERT_TRUE(f.offered);
    EXPECT_FALSE(fs::exists(ThumbnailCacheBuilder::cacheURL(saved.string())));
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    EXPECT_EQ(records->front().pixelCloseoutComplete, false);
    EXPECT_EQ(records->front().companionCloseoutComplete, true);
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

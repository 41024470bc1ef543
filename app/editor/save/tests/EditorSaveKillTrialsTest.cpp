/*
 * Kills a real save at a chosen step and checks what the next launch makes of the remains. The
 * parent test starts its own executable again as a child, which edits a photo and saves it until
 * the named step ends the process. The two share no memory, only a folder with the photo, stores,
 * journal and destination, whose path travels in environment variables. Once the child is dead,
 * the parent opens the same files, compares them with the journalled record, runs the launch
 * recovery and checks files, journal and catalogue again.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/EditorSaveLaunchRecovery.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

std::string contents(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool hasStagingFolder(const fs::path& folder)
{
    // Looks at the direct children only, which is enough for a staging folder placed beside the
    // destination.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".ovelmere-replace-"))
            return true;
    return false;
}

// What a trial's child and its parent share: the photo, the stores and the destination, in one folder.
struct TrialFolder {
    fs::path root;
    fs::path photo() const { return root / "photos" / "a.jpg"; }
    fs::path destination() const { return root / "out" / "dest.jpg"; }
    fs::path preferencesFile() const { return root / "preferences.json"; }
    fs::path dataFolder() const { return root / "data"; }
    fs::path catalogueFile() const { return root / "library" / "catalogue.db"; }
};

// A catalogue step on the trial's catalogue, as the application binds it.
struct TrialCatalogue {
    ovelmere::testing::ReaderHarness harness;
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    // Declared last because its constructor takes the reader and both pools; it is therefore also
    // destroyed before them.
    ScanService scan;

    TrialCatalogue(const TrialFolder& folder, platform::Preferences& preferences)
        : scan{harness.reader, preferences, metadataLane, wholeMachineLane}
    {
        fs::create_directories(folder.catalogueFile().parent_path());
        // An ASSERT cannot be used in a constructor, so a catalogue that fails to open is reported
        // here and construction goes on.
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(folder.catalogueFile().string())));
    }
    // Runs before any member is destroyed, so queued metadata work ends while the scan service and
    // the reader still exist.
    ~TrialCatalogue() { metadataLane.waitForDone(); }
    // The returned function keeps a pointer to this object, so the object has to stay in place and
    // outlive every call of it. The same holds for replayStep.
    EditorSaveCatalogueStep step()
    {
        return [this](std::string path, editing::AtomicExportFileWriter::FileContentProof proof, bool insertIfMissing) {
            return catalogueEditorSave(&scan, EditorSaveCatalogueNotices{}, std::move(path), proof, insertIfMissing);
        };
    }
    EditorSaveReplayCatalogueStep replayStep()
    {
        return [this](std::string path, editing::AtomicExportFileWriter::FileContentProof proof, bool insert,
                      std::vector<std::string> cleared) {
            return replayEditorSaveCatalogue(&scan, {}, std::move(path), proof, insert, std::move(cleared));
        };
    }
};

// The saving application, killed at a named step, then relaunched on the same folders.
class EditorSaveKillTrial : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_folder.root = m_dir.path();
        fs::create_directories(m_folder.root / "photos");
        fs::create_directories(m_folder.root / "out");
        ovelmere::testing::writeJpegFixture(m_folder.photo(), 160, 120, nullptr);
        // Makes each save an overwrite. The text is no JPEG, so finding it later shows beyond
        // doubt that the old file was never replaced.
        std::ofstream(m_folder.destination()) << "the photo that was here before";
    }

    void runChildUntilKilled(const char* step, bool withCatalogue = false)
    {
        QProcess child;
        QStringList environment = QProcess::systemEnvironment();
        // These variables are all the child is told; without the first one its test skips itself.
        environment << QStringLiteral("OVELMERE_SAVE_TRIAL_ROOT=%1").arg(QString::fromStdString(m_folder.root.string()))
                    << QStringLiteral("OVELMERE_TEST_SAVE_KILL_STEP=%1").arg(step);
        if (withCatalogue)
            environment << QStringLiteral("OVELMERE_SAVE_TRIAL_CATALOGUE=1");
        child.setEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this same test binary again. The filter matches the child's suite only, so the
        // child does not run the trials and start children of its own.
        child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=EditorSaveKillTrialChild.*")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(180000));
        // CrashExit means that a signal ended the process. A child that skipped its test or
        // finished the save exits normally and fails here.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the save was not killed at " << step;
    }

    EditorSaveLaunchRecovery::Summary relaunch(platform::Preferences& preferences, EditorRecipeStore& recipes,
                                               EditorSaveReplayCatalogueStep catalogueStep = {})
    {
        // A fresh journal on the given preferences sees what the killed process left on disk, as a
        // restarted application would.
        EditorSaveRecoveryJournal journal(preferences);
        return QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts(
            {.journal = &journal, .recipes = &recipes, .replayCatalogue = std::move(catalogueStep)}));
    }

    ovelmere::testing::TempDir m_dir;
    TrialFolder m_folder;
};

TEST_F(EditorSaveKillTrial, EveryInterruptionLeavesTheOldFileOrTheProvedOneAndRecoveryFinishesOrDrops)
{
    struct Case {
        const char* step;
        bool committed;
        bool sidecarOwed;  // killed before its recipe sidecar was written: the companion stays owed
    };
    // The first two steps come before the new file is installed, so the old photo must still be
    // there; the last two come after it. At "installed" the recipe sidecar is not written yet, at
    // "closeout" it is.
    const Case cases[] = {{"stagedPixelsWritten", false, false},
                          {"proofJournalled", false, false},
                          {"installed", true, true},
                          {"closeout", true, false}};
    const std::string sourceBytes = contents(m_folder.photo());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // A committed trial leaves its photo and sidecar behind, so both are reset here.
        // Preferences and stores carry over, which is why each trial has to end with an empty
        // journal: the next one expects exactly one record.
        std::ofstream(m_folder.destination(), std::ios::trunc) << "the photo that was here before";
        fs::remove(m_folder.root / "out" / "dest.jpg.ovelmere.json");
        runChildUntilKilled(c.step);

        // Opened only after the child has died, so that it reads the child's last state.
        platform::Preferences preferences(m_folder.preferencesFile());
        EditorSaveRecoveryJournal journal(preferences);
        const auto records = journal.currentRecords();
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u);
        const auto proof = records->front().destinationContentProof;
        // Kept from before the recovery, to show afterwards that the recovery left the photo's
        // bytes alone.
        const std::string destination = contents(m_folder.destination());
        // A committed photo has to match the proof in its record. Before the commit a proof may or
        // may not be there, so only the old bytes are checked.
        if (c.committed) {
            ASSERT_TRUE(proof);
            EXPECT_EQ(editing::AtomicExportFileWriter::contentProof(m_folder.destination()), *proof);
        } else {
            EXPECT_EQ(destination, "the photo that was here before");
        }

        EditorStoreNoticeBox notices;
        EditorRecipeStore recipes(m_folder.dataFolder(), notices);
        const EditorSaveLaunchRecovery::Summary summary = relaunch(preferences, recipes);
        // The one record is counted in exactly one place: as recovered for "closeout", as pending
        // for "installed", and as pre-commit for the two earlier steps.
        EXPECT_EQ(summary.recoveredCount, c.committed && !c.sidecarOwed ? 1 : 0);
        EXPECT_EQ(summary.preCommitRecordCount, c.committed ? 0 : 1);
        EXPECT_EQ(summary.pendingCount, c.sidecarOwed ? 1 : 0);
        if (c.sidecarOwed) {
            // The photo's own closeout is done; only the sidecar it never got is left owed.
            const auto kept = journal.currentRecords();
            ASSERT_TRUE(kept && kept->size() == 1u);
            EXPECT_EQ(kept->front().companionCloseoutComplete, false);
            EXPECT_EQ(kept->front().pixelCloseoutComplete, true);
            ASSERT_TRUE(journal.removeRecords({kept->front().id}));  // the next trial starts afresh
        }
        EXPECT_EQ(journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
        EXPECT_EQ(contents(m_folder.destination()), destination);  // recovery never rewrites the photo
        EXPECT_FALSE(hasStagingFolder(m_folder.root / "out"));
        EXPECT_EQ(contents(m_folder.photo()), sourceBytes);
        const EditorRecipeReading stored = QCoro::waitFor(recipes.recipe(m_folder.photo().string()));
        // Two layers are unwrapped: the variant has to hold a completed reading, and the optional
        // inside it has to hold a recipe, since an empty one would mean that none is stored for
        // the photo.
        ASSERT_TRUE(std::holds_alternative<std::optional<editing::NegativeConversionRecipe>>(stored));
        const auto& recipe = std::get<std::optional<editing::NegativeConversionRecipe>>(stored);
        ASSERT_TRUE(recipe);
        EXPECT_DOUBLE_EQ(recipe->exposure, 0.75);  // the edit of the source is kept
    }
}

// Killed after the saved photo's row was written, before its thumbnail: the relaunch finishes
// the catalogue closeout on the proved bytes and retires the record.
TEST_F(EditorSaveKillTrial, AKillDuringTheCatalogueCloseoutIsFinishedAtTheNextLaunch)
{
    ovelmere::testing::IsolatedUserFolders folders;  // the child inherits its cache folder
    runChildUntilKilled("catalogueRowWritten", true);

    platform::Preferences preferences(m_folder.preferencesFile());
    EditorSaveRecoveryJournal journal(preferences);
    const auto records = journal.currentRecords();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    ASSERT_TRUE(records->front().destinationContentProof);
    const std::string destination = contents(m_folder.destination());
    EXPECT_EQ(editing::AtomicExportFileWriter::contentProof(m_folder.destination()), *records->front().destinationContentProof);
    const fs::path thumbnail = ThumbnailCacheBuilder::cacheURL(m_folder.destination().string());
    // Shows that the kill came before the thumbnail was made, so the one found at the end must be
    // the work of the recovery.
    EXPECT_FALSE(fs::exists(thumbnail));

    // Opens the database file the child was using, now that the child is gone, and supplies the
    // replay step that the recovery needs to finish the catalogue part.
    TrialCatalogue catalogue(m_folder, preferences);
    EditorStoreNoticeBox notices;
    EditorRecipeStore recipes(m_folder.dataFolder(), notices);
    const EditorSaveLaunchRecovery::Summary summary = relaunch(preferences, recipes, catalogue.replayStep());
    EXPECT_EQ(summary.recoveredCount, 1);
    EXPECT_EQ(summary.pendingCount, 0);
    EXPECT_FALSE(summary.blocksOrdinaryMaintenance);
    EXPECT_EQ(journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EXPECT_EQ(contents(m_folder.destination()), destination);
    const auto rows = QCoro::waitFor(coreapi::imagesPageById("dest.jpg"));
    ASSERT_EQ(rows.size(), 1u);  // the row the killed save wrote, refreshed, not a second one
    // The size in the row has to be that of the saved file on disk, which the recovery left
    // unchanged.
    EXPECT_EQ(rows[0].fileSize, static_cast<int64_t>(destination.size()));
    const auto built = platform::readImageInfo(thumbnail);
    ASSERT_TRUE(built.info);
    EXPECT_EQ(built.info->width, 80);  // from the saved pixels (80 px wide), not the 160-px source
}

// The other side of the trials above, run only as its child process: edits the photo, waits until
// the edit is stored, and saves over the destination until the switch kills it; into the trial's
// catalogue when asked.
TEST(EditorSaveKillTrialChild, SavesUntilKilled)
{
    const char* root = std::getenv("OVELMERE_SAVE_TRIAL_ROOT");
    // In an ordinary run of the test binary the variable is not set, and nothing is saved or
    // killed.
    if (!root)
        GTEST_SKIP() << "runs only as a kill trial's child";
    ovelmere::testing::ensureApplication();
    const TrialFolder folder{root};
    EditorStoreNoticeBox notices;
    EditorRecipeStore recipes(folder.dataFolder(), notices);
    EditorPersonLabelStore labels(folder.dataFolder(), notices);
    platform::Preferences preferences(folder.preferencesFile());
    registerPreferenceDefaults(preferences);
    EditorSaveDestinationCoordinator claims;
    EditorSaveRecoveryJournal journal(preferences);
    // The services hold plain pointers to the locals above. The model is declared after them all,
    // so it is destroyed first.
    EditorServices services;
    services.preferences = &preferences;
    services.recipes = &recipes;
    services.personLabels = &labels;
    services.notices = &notices;
    services.claims = &claims;
    services.saveJournal = &journal;
    std::optional<TrialCatalogue> catalogue;
    if (std::getenv("OVELMERE_SAVE_TRIAL_CATALOGUE")) {
        // Built in place and kept until the test ends, because the step handed to the services
        // points back to it.
        catalogue.emplace(folder, preferences);
        services.catalogueSavedPhoto = catalogue->step();
    }
    const std::string destination = folder.destination().string();
    // Half size with a catalogue, so that its thumbnail tells the saved pixels from the source's.
    const std::optional<int> longEdge = catalogue ? std::optional<int>(80) : std::nullopt;
    // Answers the save panel without showing one. With a long edge of 80 the 160 x 120 photo is
    // saved as 80 x 60, and the parent looks for that width in the thumbnail.
    services.presentSavePanel = [destination, longEdge](QWidget*, std::string, int) -> QCoro::Task<std::optional<EditorSaveChoice>> {
        // The inner lambda is the coroutine and takes both values as parameters, which are copied
        // into its frame. Captures would stay in the lambda object, which is gone by the time a
        // suspended coroutine resumes.
        return [](std::string url, std::optional<int> edge) -> QCoro::Task<std::optional<EditorSaveChoice>> {
            co_return EditorSaveChoice{.url = url, .format = EditorSaveFormat::jpegMax, .maxLongEdge = edge};
        }(destination, longEdge);
    };
    coreapi::ImageRecord record{};
    record.id = 1;
    record.filePath = folder.photo().string();
    record.fileName = "a.jpg";
    record.fileExtension = "jpg";
    FloatingImageEditorModel model(record, services);
    QCoro::waitFor(model.load());
    QElapsedTimer waited;
    waited.start();
    // The edit waits until the photo is on display. The timer is not restarted, so this loop and
    // the next share 60 seconds.
    while (model.displayImage().isNull() && waited.elapsed() < 60000)
        QTest::qWait(10);
    editing::NegativeConversionRecipe edited = model.recipe();
    edited.exposure = 0.75;
    model.setRecipe(edited, QStringLiteral("Exposure"));
    // The two generations are equal once the latest edit has been stored. The parent expects the
    // exposure of 0.75 after every kill, so the save must not start earlier.
    while (model.persistedRecipeGeneration() != model.recipeGeneration() && waited.elapsed() < 60000)
        QTest::qWait(10);
    recipes.waitForIdle();
    // Created before the save starts, so that a save that ends quickly is still noticed.
    QSignalSpy finished(&model, &FloatingImageEditorModel::saveFinished);
    model.saveEditedPhoto();
    // Runs the event loop that carries the save forward; the process is expected to die in here.
    finished.wait(120000);
    // Reached only if the kill never came, whether the save finished or the wait ran out after 120
    // seconds.
    ADD_FAILURE() << "the save ran to its end";
}

}  // namespace

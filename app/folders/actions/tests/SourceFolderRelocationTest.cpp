/*
 * Checks relocateSourceFolder and its path helpers. The first test feeds the helpers literal paths
 * and counts. The others build a catalogue, files and thumbnails in temporary folders and run the
 * whole action. RelocationFixture stands in for the application: its callbacks supply the picked
 * folder and note what the action announces, while AlertAnswerer supplies the button presses. Each
 * test sets the chosen folder before a run, then compares the alerts, the catalogue rows, the
 * files and the recorded calls.
 */
#include "app/folders/actions/SourceFolderRelocation.h"

#include <filesystem>
#include <fstream>

#include <QLocale>
#include <gtest/gtest.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/tests/CataloguedPhotos.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

TEST(SourceFolderRelocation, SamplesAndAlignmentFollowTheRecordedPaths)
{
    // The expected indices are 0, 2, … 24, thirteen in all, which fits a step of 26 / 25 rounded
    // up to 2. By the same rule 3 paths give step 1 and are all taken, and 1,000 paths give step
    // 40 and exactly 25 samples.
    std::vector<size_t> expected;
    for (size_t index = 0; index <= 24; index += 2)
        expected.push_back(index);
    EXPECT_EQ(relocationAlignmentSample(26), expected);
    EXPECT_EQ(relocationAlignmentSample(3), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(relocationAlignmentSample(1000).size(), 25u);
    // Up to 2,000 paths are all counted; one more switches to every tenth index. For 2,001 that is
    // 0, 10, … 2000, so 201 samples with the last path among them.
    const std::vector<size_t> counted = relocationCountSample(2001);
    EXPECT_EQ(counted.size(), 201u);
    EXPECT_EQ(counted[1], 10u);
    EXPECT_EQ(counted.back(), 2000u);
    EXPECT_EQ(relocationCountSample(2000).size(), 2000u);

    // One existing file is enough to tell the cases apart. Below the old root its tail is
    // /2019/Trip/x.jpg, so a candidate root fits only if that tail appended to it gives this path.
    // Choosing /Volumes/B/Photos/2019 would give 2019/2019/Trip/x.jpg, which does not exist, and
    // the answer moves up one level. Choosing /Volumes/B gives no match, although its child Photos
    // would fit.
    const std::set<std::string> disk{"/Volumes/B/Photos/2019/Trip/x.jpg"};
    const PathExists exists = [&disk](const std::string& path) { return disk.contains(path); };
    struct Case {
        const char* chosen;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {"/Volumes/B/Photos", "/Volumes/B/Photos"},
        {"/Volumes/B/Photos/2019", "/Volumes/B/Photos"},       // lifted to the real new location
        {"/Volumes/B/Photos/2019/Trip", "/Volumes/B/Photos"},
        {"/Volumes/B", std::nullopt},                           // never below the chosen folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(alignedRoot("/Volumes/A/Photos/2019/Trip/x.jpg", "/Volumes/A/Photos", c.chosen, exists), c.root);
    }
    // The root folder keeps its slash, since trimming it would leave an empty path.
    EXPECT_EQ(trimmedFolderPath("/"), "/");
    EXPECT_EQ(trimmedFolderPath("/Photos/"), "/Photos");
}

namespace {

// Member order matters: dir must exist before root and preferences are built from it, and
// preferences before access. The callbacks from services() hold a pointer to the fixture, so it
// has to outlive every run.
struct RelocationFixture {
    ovelmere::testing::IsolatedUserFolders userFolders;  // the thumbnail cache lives in here
    ovelmere::testing::TempDir dir;
    // Links in the temporary path are resolved once, because the tests compare paths as text. On
    // macOS, for instance, /var is a link to /private/var, and one folder would have two
    // spellings.
    std::string root = fs::canonical(dir.path()).string();
    platform::Preferences preferences{dir / "preferences.json"};
    FolderAccessGrant access{preferences};
    EditorSaveDestinationCoordinator coordinator;
    std::string chosen;
    int panels = 0;
    int changes = 0;
    std::vector<std::string> relocatedTo;
    std::vector<std::vector<std::string>> accessChanges;

    RelocationFixture()
    {
        ovelmere::testing::ensureApplication();
        // The alert texts are compared literally, so the grouping of digits must not depend on the
        // machine: 1800 has to read 1,800.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Tests write thumbnails with ofstream, which does not create missing folders.
        fs::create_directories(ThumbnailCacheBuilder::cacheFolder());
        // The application installs its writers' check at start; here no other writer is ever busy.
        coordinator.setWritersBusyCheck([] { return std::optional(false); });
        // The coreapi calls take no catalogue argument, so each fixture has to open its own
        // database before anything is catalogued or queried.
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
    }

    // The cache's own name: the SHA-256 of the catalogued path.
    static fs::path thumbnailOf(const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); }

    void catalogue(const std::vector<std::string>& paths) { ovelmere::testing::catalogueJpegsInBulk(paths); }

    // Pass the prefix with its trailing slash, so that as text Photos/Trip/ cannot also cover
    // Photos/Trip2/. The result is sorted to keep comparisons independent of the query's order.
    std::vector<std::string> catalogued(const std::string& prefix)
    {
        std::vector<std::string> paths =
            QCoro::waitFor(coreapi::getFilePathsForFilters(prefix, "", false, false, coreapi::MediaType::both)).paths;
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    SourceFolderRelocationServices services()
    {
        return {.chooseFolder = [this](const QString&, const std::optional<std::string>&) -> std::optional<std::string> {
                    ++panels;
                    return chosen;
                },
                .coordinator = &coordinator,
                .access = &access,
                .cacheURL = [](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); },
                .catalogueDidChange = [this] { ++changes; },
                .sourceLocationDidRelocate = [this](const std::string& prefix) { relocatedTo.push_back(prefix); },
                .folderAccessDidChange = [this](const std::vector<std::string>& roots) { accessChanges.push_back(roots); }};
    }
};

// Writes a single byte, not a real JPEG: these files count only by being at the right path.
void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

}  // namespace

// Runs the same relocation twice as more files turn up. With 1,800 of 2,000 present (90%) the user
// is asked; with 1,970 (98.5%) it goes ahead without an alert. The old folder is passed once with
// a trailing slash and once without, and both forms must work.
TEST(SourceFolderRelocation, ACloseMatchAsksAndAGoodOneRepointsOnlyTheFolderAndItsThumbnails)
{
    RelocationFixture f;
    const std::string old = f.root + "/Photos/Trip";
    std::vector<std::string> paths;
    // Dividing by 100 spreads the photos over subfolders 0 to 19, so IMG_1999 lands in 19. At
    // 2,000 paths the count sample still covers all of them, which makes the number in the alert
    // exact.
    for (int index = 0; index < 2000; ++index)
        paths.push_back(old + "/" + std::to_string(index / 100) + "/IMG_" + std::to_string(index) + ".jpg");
    f.catalogue(paths);
    // Trip2 begins with the same text as Trip. Its row and thumbnail would be caught by a prefix
    // match that forgot the slash.
    f.catalogue({f.root + "/Photos/Trip2/x.jpg"});
    std::ofstream(f.thumbnailOf(paths[7])) << "thumbnail";
    std::ofstream(f.thumbnailOf(f.root + "/Photos/Trip2/x.jpg")) << "sibling";
    const std::string moved = f.root + "/New/Trip";
    // The part cut off after old keeps its leading slash, such as /0/IMG_7.jpg, so it joins
    // directly onto the new folder.
    for (int index = 0; index < 1800; ++index)
        touch(moved + paths[static_cast<size_t>(index)].substr(old.size()));
    f.chosen = moved;

    {
        ovelmere::testing::AlertAnswerer answers({QStringLiteral("Cancel")});
        QCoro::waitFor(relocateSourceFolder(old + "/", f.services()));
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QStringLiteral("This looks close, but not exact"));
        EXPECT_EQ(answers.seen()[0].buttons, (QStringList{QStringLiteral("Pick Another Folder"),
                                                          QStringLiteral("Re-point Anyway"), QStringLiteral("Cancel")}));
        EXPECT_EQ(answers.seen()[0].defaultButton, QStringLiteral("Pick Another Folder")) << "Return never re-points";
        EXPECT_EQ(answers.seen()[0].informativeText,
                  QStringLiteral("Found 1,800 of 2,000 expected photos at this location. Re-pointing rewrites the "
                                 "recorded location of 2,000 cataloged photos and videos and can't be undone."));
        EXPECT_EQ(f.catalogued(old + "/").size(), 2000u);
        EXPECT_EQ(f.changes, 0);
    }

    for (int index = 1800; index < 1970; ++index)
        touch(moved + paths[static_cast<size_t>(index)].substr(old.size()));
    // No answer is scripted, because this run must not show an alert at all.
    ovelmere::testing::AlertAnswerer none({});
    QCoro::waitFor(relocateSourceFolder(old, f.services()));
    EXPECT_TRUE(none.seen().empty());
    EXPECT_TRUE(f.catalogued(old + "/").empty());
    // All 2,000 rows move, including the 30 whose files are still absent from the new folder.
    EXPECT_EQ(f.catalogued(moved + "/").size(), 2000u);
    EXPECT_EQ(f.catalogued(f.root + "/Photos/Trip2/"), std::vector<std::string>{f.root + "/Photos/Trip2/x.jpg"});
    const std::string newSeventh = moved + paths[7].substr(old.size());
    // A thumbnail's file name comes from the photo's path, so a new path needs a new name; without
    // the move the cached picture would no longer be found.
    EXPECT_FALSE(fs::exists(f.thumbnailOf(paths[7])));
    EXPECT_TRUE(fs::exists(f.thumbnailOf(newSeventh)));
    EXPECT_TRUE(fs::exists(f.thumbnailOf(f.root + "/Photos/Trip2/x.jpg")));
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.relocatedTo, std::vector<std::string>{moved});
    EXPECT_TRUE(f.access.activatedRoots().contains(moved));
    // The hold on the catalogue has to be released by the end, or later changes would be refused
    // as busy.
    EXPECT_FALSE(f.coordinator.hasCatalogueMutationInProgress());
}

TEST(SourceFolderRelocation, TheRecordedFolderItselfOnlyRestoresAccessAndAMismatchIsRefused)
{
    RelocationFixture f;
    const std::string folder = f.root + "/Photos";
    std::vector<std::string> paths;
    for (int index = 0; index < 100; ++index) {
        // Files exist for indices 0 to 96 only, so three catalogued photos are missing even from
        // the correct folder.
        paths.push_back(folder + "/IMG_" + std::to_string(index) + ".jpg");
        if (index < 97)
            touch(paths.back());
    }
    f.catalogue(paths);
    f.chosen = folder;
    {
        ovelmere::testing::AlertAnswerer answers({QStringLiteral("Restore Access"), QStringLiteral("OK")});
        QCoro::waitFor(relocateSourceFolder(folder, f.services()));
        ASSERT_EQ(answers.seen().size(), 2u);
        EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Right folder, missing photos"));
        EXPECT_EQ(answers.seen()[1].title, QStringLiteral("Access restored"));
        EXPECT_TRUE(answers.seen()[1].informativeText.contains(QStringLiteral(" — 97 of 100 photos are accounted for")));
        // Access is announced once, for this one root, while the catalogue counts as unchanged
        // because no path was rewritten.
        EXPECT_EQ(f.accessChanges, std::vector<std::vector<std::string>>{{folder}});
        EXPECT_EQ(f.changes, 0);
    }

    // 84 of 100 elsewhere: refused; picking again and cancelling the panel changes nothing.
    const std::string elsewhere = f.root + "/Elsewhere";
    // At 84% there is no option to go ahead, unlike the 90% case above, and the rows must stay
    // where they were.
    for (int index = 0; index < 84; ++index)
        touch(elsewhere + paths[static_cast<size_t>(index)].substr(folder.size()));
    f.chosen = elsewhere;
    ovelmere::testing::AlertAnswerer answers({QStringLiteral("Cancel")});
    QCoro::waitFor(relocateSourceFolder(folder, f.services()));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Folder mismatch"));
    EXPECT_EQ(answers.seen()[0].informativeText,
              QStringLiteral("Only 84 of 100 expected photos were found here — this doesn't look like the right folder."));
    EXPECT_EQ(f.catalogued(folder + "/").size(), 100u);
}

/*
 * Checks removeFoldersFromCatalogue, which deletes catalogue rows and their cached thumbnails but
 * leaves the photos on disk. RemovalFixture creates photos that exist in all three places and
 * records the action's callbacks. The tests cover a confirmed removal, a cancelled one, a busy
 * catalogue, an empty folder and rows that survive the removal. The last test checks the
 * confirmation wording without a catalogue.
 */
#include "app/folders/actions/SourceFolderRemoval.h"

#include <filesystem>
#include <fstream>

#include <QLocale>
#include <gtest/gtest.h>

#include "app/folders/tests/CataloguedPhotos.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// The callbacks from services() point back into this object, so it must outlive each run. The
// thumbs folder lies inside dir, which therefore has to be declared first.
struct RemovalFixture {
    ovelmere::testing::TempDir dir;
    std::string root = fs::canonical(dir.path()).string();
    fs::path thumbs = dir / "thumbs";
    EditorSaveDestinationCoordinator coordinator;
    int announced = 0;
    std::vector<bool> removingStates;

    RemovalFixture()
    {
        ovelmere::testing::ensureApplication();
        // Row counts are formatted for the reader, and the expected texts need 1234 to come out as
        // 1,234.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        fs::create_directories(thumbs);
        // The application installs its writers' check at start; here no other writer is ever busy.
        coordinator.setWritersBusyCheck([] { return std::optional(false); });
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
    }

    // std::hash is only guaranteed to repeat within one run of the program. That is enough here,
    // since the folder is temporary and the same function names the file both when photo() writes
    // it and when the action looks it up.
    fs::path thumbnailOf(const std::string& path) const { return thumbs / (std::to_string(std::hash<std::string>{}(path)) + ".png"); }

    // A photo on disk, catalogued, with a cached thumbnail.
    std::string photo(const std::string& relative)
    {
        const std::string path = root + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        std::ofstream(thumbnailOf(path)) << "png";
        ovelmere::testing::catalogueJpeg(path);
        return path;
    }

    // The order is whatever the query returns; the tests here have at most one row under a prefix,
    // so no sorting is needed.
    std::vector<std::string> catalogued(const std::string& prefix)
    {
        return QCoro::waitFor(coreapi::getFilePathsForFilters(prefix, "", false, false, coreapi::MediaType::both)).paths;
    }

    SourceFolderRemovalServices services()
    {
        // removeRows is not set, so it keeps its default, and the first test expects that default
        // to delete the rows for real. Another test replaces it to imitate a failure.
        return {.coordinator = &coordinator,
                .cacheURL = [this](const std::string& path) { return thumbnailOf(path); },
                .catalogueDidChange = [this] { ++announced; },
                .setRemoving = [this](bool removing) { removingStates.push_back(removing); }};
    }
};

}  // namespace

TEST(SourceFolderRemoval, RemovesTheFoldersRowsAndOnlyTheirThumbnailsNeverAFile)
{
    RemovalFixture f;
    const std::string removed = f.photo("Photos/Trip/a.jpg");
    const std::string sibling = f.photo("Photos/Trip2/b.jpg");
    ovelmere::testing::AlertAnswerer answers({QStringLiteral("Remove")});
    // The first list holds prefixes ending in a slash, the second the same folders without it, and
    // the last argument is the name shown in the question. The slash is what keeps Trip2 out of
    // the match.
    QCoro::waitFor(removeFoldersFromCatalogue({f.root + "/Photos/Trip/"}, {f.root + "/Photos/Trip"}, "Trip", f.services()));

    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Remove 1 catalog row under “Trip”?"));
    // Cancel is the default, so pressing Return by habit removes nothing.
    EXPECT_EQ(answers.seen()[0].defaultButton, QStringLiteral("Cancel"));
    EXPECT_EQ(answers.seen()[0].buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Remove")}));
    EXPECT_TRUE(f.catalogued(f.root + "/Photos/Trip/").empty());
    EXPECT_EQ(f.catalogued(f.root + "/Photos/Trip2/"), std::vector<std::string>{sibling});
    EXPECT_TRUE(fs::exists(removed));
    EXPECT_FALSE(fs::exists(f.thumbnailOf(removed)));
    EXPECT_TRUE(fs::exists(f.thumbnailOf(sibling)));
    EXPECT_EQ(f.announced, 1);
    // The removing state must be switched off again as well as on, in that order and once each.
    EXPECT_EQ(f.removingStates, (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.coordinator.hasCatalogueMutationInProgress());
}

TEST(SourceFolderRemoval, CancelOrABusyCatalogueRemovesNothing)
{
    RemovalFixture f;
    const std::string path = f.photo("Photos/Trip/a.jpg");
    {
        ovelmere::testing::AlertAnswerer answers({QStringLiteral("Cancel")});
        QCoro::waitFor(removeFoldersFromCatalogue({f.root + "/Photos/Trip/"}, {f.root + "/Photos/Trip"}, "Trip", f.services()));
    }
    // The test takes the catalogue's mutation slot itself and keeps it in a named variable, so the
    // runs below find the catalogue busy.
    const auto held = f.coordinator.beginExternalCatalogueMutation();
    ASSERT_TRUE(held);
    // Two answers are needed because the confirmation comes first; only after Remove does the
    // action report that the catalogue is busy.
    ovelmere::testing::AlertAnswerer answers({QStringLiteral("Remove"), QStringLiteral("OK")});
    QCoro::waitFor(removeFoldersFromCatalogue({f.root + "/Photos/Trip/"}, {f.root + "/Photos/Trip"}, "Trip", f.services()));
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].title, QStringLiteral("Can’t remove these catalog rows yet"));
    EXPECT_EQ(f.catalogued(f.root + "/Photos/Trip/"), std::vector<std::string>{path});
    EXPECT_TRUE(fs::exists(f.thumbnailOf(path)));
    // Covers both runs above: neither the cancelled nor the refused one may announce a change.
    EXPECT_EQ(f.announced, 0);

    // An empty folder asks nothing at all.
    ovelmere::testing::AlertAnswerer none({});
    // The slot is still held here, yet not even the busy alert appears: with no rows to remove the
    // action ends before either step.
    QCoro::waitFor(removeFoldersFromCatalogue({f.root + "/Empty/"}, {f.root + "/Empty"}, "Empty", f.services()));
    EXPECT_TRUE(none.seen().empty());
}

TEST(SourceFolderRemoval, RowsTheCatalogueStillHoldsAreToldAndKeepTheirThumbnails)
{
    RemovalFixture f;
    const std::string kept = f.photo("Photos/Trip/a.jpg");
    SourceFolderRemovalServices services = f.services();
    // Finishes without touching a row or raising an error, so the action can notice the failure
    // only by looking at the catalogue again. The lambda captures nothing, so its coroutine does
    // not depend on the closure staying alive.
    services.removeRows = [](std::string) -> QCoro::Task<void> { co_return; };  // the core rolled the removal back
    ovelmere::testing::AlertAnswerer answers({QStringLiteral("Remove"), QStringLiteral("OK")});
    QCoro::waitFor(removeFoldersFromCatalogue({f.root + "/Photos/Trip/"}, {f.root + "/Photos/Trip"}, "Trip", services));
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].title, QStringLiteral("Some catalog rows were not removed"));
    EXPECT_TRUE(answers.seen()[1].informativeText.startsWith(QStringLiteral("1 of 1 catalog rows")));
    // A thumbnail may go only once its row is gone; otherwise a photo still in the catalogue would
    // lose its cached picture.
    EXPECT_TRUE(fs::exists(f.thumbnailOf(kept)));
    EXPECT_EQ(f.catalogued(f.root + "/Photos/Trip/"), std::vector<std::string>{kept});
}

TEST(SourceFolderRemoval, ConfirmationTextsCountRowsAndListAtMostEightFolders)
{
    ovelmere::testing::ensureApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // One folder is called by its display name. With several, as in the 11 below, the name is
    // dropped and the folders are counted instead.
    EXPECT_EQ(folderRemovalMessage(1234, {"/a"}, "a"), QStringLiteral("Remove 1,234 catalog rows under “a”?"));
    std::vector<std::string> eleven;
    // Yields /f0 to /f10. The first eight, up to /f7, are listed in the given order and the other
    // 11 - 8 = 3 become the “and 3 more” line, so /f8 must not appear.
    for (int index = 0; index < 11; ++index)
        eleven.push_back("/f" + std::to_string(index));
    EXPECT_EQ(folderRemovalMessage(20, eleven, "f0"), QStringLiteral("Remove 20 catalog rows under 11 folders?"));
    const QString text = folderRemovalInformativeText(eleven);
    EXPECT_TRUE(text.startsWith(QStringLiteral("This removes catalog rows beneath:\n/f0\n/f1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("/f7\n…and 3 more\n\nNo files on disk")));
    EXPECT_FALSE(text.contains(QStringLiteral("/f8")));
}

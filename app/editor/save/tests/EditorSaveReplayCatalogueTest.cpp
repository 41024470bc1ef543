#include "app/editor/save/EditorSaveCatalogueStep.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/editor/save/tests/EditorCatalogueFixture.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

// What one replay told the window and Folder Sync.
struct Told {
    int catalogueChanges = 0;
    int thumbnailChanges = 0;
    std::vector<std::set<std::string>> folderTimes{};
};

EditorSaveCatalogueNotices noticesInto(Told& told)
{
    return {.catalogueDidChange = [&told] { ++told.catalogueChanges; },
            .thumbnailCacheDidChange = [&told] { ++told.thumbnailChanges; },
            .recordFolderTimes = [&told](std::set<std::string> folders,
                                         std::map<std::string, ScannedEmptyFolder>) -> QCoro::Task<void> {
                told.folderTimes.push_back(std::move(folders));
                co_return;
            }};
}

// A finished save's catalogue step at launch: the intent decides whether a missing row may be
// made, the row's thumbnail is made again from the saved pixels (a stale cache file of its path
// goes first), and only an accepted row tells the window and records its folder's time.
TEST(EditorSaveReplayCatalogue, InsertsOrRefreshesAsIntendedAndRebuildsTheThumbnailFromTheSavedPixels)
{
    testing::EditorCatalogue catalogue;
    ASSERT_TRUE(catalogue.opened);
    ScanService& scan = catalogue.scan;
    const fs::path saved = catalogue.folders.root() / "photos" / "Saved.jpg";
    fs::create_directories(saved.parent_path());
    testing::writeJpegFixture(saved, 64, 48, nullptr);
    const fs::path cache = ThumbnailCacheBuilder::cacheURL(saved.string());

    {
        SCOPED_TRACE("a refresh finds no row and makes none");
        Told told;
        const EditorSaveCatalogueOutcome refused = QCoro::waitFor(replayEditorSaveCatalogue(
            &scan, noticesInto(told), saved.string(), writer::contentProof(saved), false, {}));
        ASSERT_TRUE(refused.issue);
        EXPECT_FALSE(refused.imageID);
        EXPECT_TRUE(QCoro::waitFor(coreapi::imagesPageById("Saved.jpg")).empty());
        EXPECT_EQ(told.catalogueChanges, 0);
        EXPECT_EQ(told.thumbnailChanges, 0);
        EXPECT_TRUE(told.folderTimes.empty());
        EXPECT_FALSE(fs::exists(cache));
    }
    int64_t imageID = 0;
    {
        SCOPED_TRACE("an insert makes the row and its thumbnail");
        Told told;
        const EditorSaveCatalogueOutcome inserted = QCoro::waitFor(replayEditorSaveCatalogue(
            &scan, noticesInto(told), saved.string(), writer::contentProof(saved), true, {}));
        ASSERT_FALSE(inserted.issue) << *inserted.issue;
        ASSERT_TRUE(inserted.imageID);
        EXPECT_TRUE(inserted.thumbnailBuilt);
        imageID = *inserted.imageID;
        EXPECT_EQ(told.catalogueChanges, 1);
        EXPECT_EQ(told.thumbnailChanges, 1);
        EXPECT_EQ(told.folderTimes, (std::vector<std::set<std::string>>{{saved.parent_path().string()}}));
        const auto thumbnail = platform::readImageInfo(cache);
        ASSERT_TRUE(thumbnail.info);
        EXPECT_EQ(thumbnail.info->width, 64);
    }
    {
        SCOPED_TRACE("a refresh of new pixels replaces the cached thumbnail the replay did not clear");
        testing::writeJpegFixture(saved, 32, 24, nullptr);
        Told told;
        const EditorSaveCatalogueOutcome refreshed = QCoro::waitFor(replayEditorSaveCatalogue(
            &scan, noticesInto(told), saved.string(), writer::contentProof(saved), false, {}));
        ASSERT_FALSE(refreshed.issue) << *refreshed.issue;
        EXPECT_EQ(refreshed.imageID, imageID);
        EXPECT_TRUE(refreshed.thumbnailBuilt);
        const auto rows = QCoro::waitFor(coreapi::imagesPageById("Saved.jpg"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].fileSize, static_cast<int64_t>(fs::file_size(saved)));
        const auto thumbnail = platform::readImageInfo(cache);
        ASSERT_TRUE(thumbnail.info);
        EXPECT_EQ(thumbnail.info->width, 32);
    }
    {
        SCOPED_TRACE("bytes that are not the proved ones leave the catalogue as it was");
        Told told;
        writer::FileContentProof wrong = writer::contentProof(saved);
        wrong.byteCount += 1;
        const EditorSaveCatalogueOutcome refused = QCoro::waitFor(
            replayEditorSaveCatalogue(&scan, noticesInto(told), saved.string(), wrong, true, {}));
        EXPECT_TRUE(refused.issue);
        EXPECT_EQ(told.catalogueChanges, 0);
    }
}

}  // namespace
}  // namespace ovelmere

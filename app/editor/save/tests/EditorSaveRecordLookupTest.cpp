#include "app/editor/save/EditorSaveRecordLookup.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

coreapi::ImageMetadata catalogued(const fs::path& path)
{
    std::ofstream(path) << path.string();
    coreapi::ImageMetadata photo{};
    photo.fileName = path.filename().string();
    photo.filePath = path.string();
    photo.fileExtension = path.extension().string().substr(1);
    photo.fileSize = static_cast<int64_t>(fs::file_size(path));
    return photo;
}

TEST(CatalogueRecordLookup, FindsTheFilesRowHoweverTheCatalogueSpellsItAndNoOtherFilesRow)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root();
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((root / "catalogue.db").string())));
    EXPECT_FALSE(QCoro::waitFor(catalogueRecord((root / "real" / "a.jpg").string())));  // empty catalogue

    for (const char* folder : {"real", "other", "new"})
        fs::create_directories(root / folder);
    fs::create_directory_symlink(root / "real", root / "link");
    const std::vector<coreapi::ImageMetadata> photos{catalogued(root / "real" / "a.jpg"), catalogued(root / "other" / "a.jpg"),
                                                     catalogued(root / "real" / "photo.jpg")};
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadata(photos)), 3u);
    std::ofstream(root / "new" / "a.jpg") << "not catalogued";
    std::ofstream(root / "real" / "Photo.JPG") << "another file";

    struct Case {
        fs::path lookedUp;
        std::optional<fs::path> row;
    };
    const Case cases[] = {
        {root / "real" / "a.jpg", root / "real" / "a.jpg"},
        {root / "link" / "a.jpg", root / "real" / "a.jpg"},  // found under the resolved folder
        {root / "new" / "a.jpg", std::nullopt},              // rows of the same name are other files
        {root / "real" / "Photo.JPG", std::nullopt},         // letter case kept where the folder keeps it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lookedUp.string());
        const std::optional<coreapi::ImageRecord> found = QCoro::waitFor(catalogueRecord(c.lookedUp.string()));
        ASSERT_EQ(found.has_value(), c.row.has_value());
        if (found) {
            EXPECT_EQ(found->filePath, c.row->string());
        }
    }
}

}  // namespace

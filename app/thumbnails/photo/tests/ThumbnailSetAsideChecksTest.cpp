#include "app/thumbnails/photo/ThumbnailSetAsideChecks.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(ThumbnailSetAsideChecks, AMissingLibraryOriginalIsWithItsCloudServiceOnlyWhileThePackageIsThere)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const auto library = folders.root() / "Trip.photoslibrary";
    std::filesystem::create_directories(library / "originals" / "A");
    std::ofstream(library / "originals" / "A" / "present.heic") << "x";
    std::filesystem::create_directories(library / "originals" / "Empty");
    const std::string root = library.string();
    struct Case { std::string path; LibraryOriginal state; };
    const Case cases[] = {
        {root + "/originals/A/gone.heic", LibraryOriginal::folderPresent},
        {root + "/originals/B/gone.heic", LibraryOriginal::folderPresent},
        {root + "/originals/Empty/gone.heic", LibraryOriginal::folderPresent},  // "." is an entry too
        {root + "/originals/A/present.heic", LibraryOriginal::nothingLearned},
        {root + "/originals/../A/gone.heic", LibraryOriginal::nothingLearned},
        {root + "/resources/A/gone.heic", LibraryOriginal::nothingLearned},
        {(folders.root() / "Gone.photoslibrary").string() + "/originals/A/x.heic", LibraryOriginal::nothingLearned},
        {folders.root().string() + "/plain/x.jpg", LibraryOriginal::nothingLearned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(photosLibraryOriginalState(c.path), c.state);
    }
}

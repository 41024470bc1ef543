/*
 * Lists media inside real package folders built in a temporary directory, through a descriptor
 * opened on the package and a path used to name the results. A helper gathers the three outputs
 * (files, unreadable folders, issues) so a test can check that what is missing from one appears in
 * another or nowhere. The last checks call the listing with an invalid descriptor to show when it
 * is used at all.
 */
#include "app/scan/reading/PackageMediaListing.h"

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

struct Listed {
    std::vector<std::string> files{};
    std::vector<std::pair<std::string, int>> unreadableFolders{};
    ImportLookupIssueCollector::Snapshot issues{};
};

Listed list(const fs::path& package)
{
    const int descriptor = ::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // ASSERT_GE works only in functions returning void, so a failed open is recorded here and the
    // helper carries on.
    EXPECT_GE(descriptor, 0);
    Listed listed;
    ImportLookupIssueCollector issues;
    listed.files = listPackageMediaFiles(descriptor, package.string(), issues, [&](const std::string& path, int error) {
        listed.unreadableFolders.emplace_back(path, error);
    });
    ::close(descriptor);
    listed.issues = issues.snapshot();
    return listed;
}

TEST(PackageMediaListing, ListsMediaInsideALibraryPackageWithoutFollowingLinks)
{
    ovelmere::testing::TempDir dir;
    const fs::path package = dir / "Family.PhotosLibrary";
    const fs::path originals = package / "originals";
    touch(originals / "0" / "IMG 1#2.HEIC");
    touch(originals / "0" / "notes.txt");
    touch(originals / "0" / ".hidden.jpg");
    touch(originals / "1" / "clip.mov");
    touch(originals / ".thumbs" / "t.jpg");
    // A package inside the library stays closed, so preview.jpg must be missing from the result.
    touch(package / "database" / "Inner.lrdata" / "preview.jpg");
    touch(dir / "Outside" / "out.jpg");
    fs::create_directory_symlink(dir / "Outside", originals / "linked folder");
    // A link to a file is listed under the link's own name, while the linked folder above is not
    // entered and out.jpg never appears by its own path.
    fs::create_symlink(dir / "Outside" / "out.jpg", originals / "IMG.JPG");
    // The byte 0xFF cannot occur in UTF-8. The file is left out and becomes the single issue,
    // reported against the folder that holds it.
    touch(originals / std::string("bad\xff.jpg"));

    const Listed listed = list(package);
    std::vector<std::string> files = listed.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{package.string() + "/originals/0/IMG 1#2.HEIC",
                                               package.string() + "/originals/1/clip.mov",
                                               package.string() + "/originals/IMG.JPG"}));
    EXPECT_TRUE(listed.unreadableFolders.empty());
    EXPECT_EQ(listed.issues.count, 1) << "the name that is not UTF-8";
    ASSERT_EQ(listed.issues.samples.size(), 1u);
    EXPECT_TRUE(listed.issues.samples[0].starts_with(originals.string() + "\nReading entry details: POSIX " +
                                                     std::to_string(EILSEQ)));
}

TEST(PackageMediaListing, WalksDepthFirstAndListsOnlyLibraryPackages)
{
    ovelmere::testing::TempDir dir;
    const fs::path package = dir / "Lib.photoslibrary";
    touch(package / "a" / "1.jpg");
    touch(package / "a" / "deep" / "2.jpg");
    touch(package / "b" / "3.jpg");
    const std::vector<std::string> files = list(package).files;
    ASSERT_EQ(files.size(), 3u);
    // Depth first: a folder's subfolder is listed before the folders found beside it,
    // whichever order the directory gives them in.
    const auto at = [&](const char* name) {
        return std::find(files.begin(), files.end(), package.string() + "/" + name) - files.begin();
    };
    // The folder b may come before or after a, so only the step between the two files in a is
    // fixed: positions 0 and 1, or 1 and 2.
    EXPECT_EQ(at("a/deep/2.jpg"), at("a/1.jpg") + 1);

    touch(dir / "Plain" / "x.jpg");
    EXPECT_TRUE(list(dir / "Plain").files.empty());
    ImportLookupIssueCollector issues;
    // An empty result with descriptor -1 shows that the package's name is checked before the
    // descriptor is used.
    EXPECT_TRUE(listPackageMediaFiles(-1, (dir / "Plain").string(), issues, nullptr).empty())
        << "another folder never touches the descriptor";
    // This name passes that check, so the bad descriptor is reached and reported by an exception
    // instead of an empty list.
    EXPECT_THROW(listPackageMediaFiles(-1, (dir / "Gone.photoslibrary").string(), issues, nullptr),
                 PackageListingError);
}

}  // namespace
}  // namespace ovelmere

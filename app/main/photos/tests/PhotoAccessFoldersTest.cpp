/*
 * Checks which folders are asked for when photos cannot be read, and that the prompts make use of
 * the answer. The first test compares path lists with expected folders as plain strings, without
 * touching the disk. The second passes the same function to RequiredGrantPrompts, with lambdas in
 * place of the folder panel and the alert that record what they are given.
 */
#include "app/main/photos/PhotoAccessFolders.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

TEST(PhotoAccessFolders, AsksForTheFolderThePhotosLieInAndNeverForTheRoot)
{
    // Lists are compared whole, so the order of the folders counts too. In the second row "Trip"
    // is a string prefix of "Trips" but not a folder above it, so the answer has to be their
    // parent, Pictures.
    const struct {
        std::vector<std::string> photos;
        std::vector<std::string> folders;
    } cases[] = {
        {{"/home/ann/Pictures/Trip/a.jpg", "/home/ann/Pictures/Trip/b.jpg"}, {"/home/ann/Pictures/Trip"}},
        {{"/home/ann/Pictures/Trip/a.jpg", "/home/ann/Pictures/Trips/b.jpg"}, {"/home/ann/Pictures"}},
        {{"/home/ann/Pictures/Trip/Day 1/a.jpg", "/home/ann/Pictures/x.jpg"}, {"/home/ann/Pictures"}},
        // Spread over the system disk: the deepest folder under each top-level folder.
        {{"/home/ann/a.jpg", "/srv/photos/b.jpg", "/home/bob/c.jpg", "/srv/photos/2024/d.jpg"},
         {"/home", "/srv/photos"}},
        // A removable volume's photos are asked for by their folder on it, apart from the system disk's.
        {{"/mnt/Card/DCIM/100/a.jpg", "/mnt/Card/DCIM/101/b.jpg", "/home/ann/c.jpg"},
         {"/mnt/Card/DCIM", "/home/ann"}},
        {{"/home/ann/a.jpg", "/home/ann/a.jpg"}, {"/home/ann"}},
        {{}, {}},
    };
    for (const auto& each : cases) {
        // The last row has no photos, and front() on an empty vector is undefined.
        SCOPED_TRACE(each.photos.empty() ? std::string("none") : each.photos.front());
        EXPECT_EQ(accessFoldersOf(each.photos), each.folders);
    }
}

// The prompts an import gives for photos no grant covers open at, and name, the photos' folder.
TEST(PhotoAccessFolders, TheAccessPanelOfUnreadablePhotosOpensAtTheirFolder)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    // A temporary folder can lie behind a symbolic link. The paths are compared as strings below,
    // so they are resolved first.
    const std::string root = fs::canonical(dir.path()).string();
    const std::string catalog = root + "/Lightroom/Photos";
    fs::create_directories(catalog);
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    std::vector<QString> messages;
    std::vector<std::string> directories;
    std::vector<QString> titles;
    RequiredGrantPrompts prompts(
        grants, &accessFoldersOf,
        [&](const QString& message, const QString&, const std::string& directory, QWidget*) {
            messages.push_back(message);
            directories.push_back(directory);
            // No folder was chosen, which is what brings up the alert below.
            return std::optional<std::string>();
        },
        [&](const QString& title, const QString&, const QStringList&) {
            titles.push_back(title);
            return 2;  // Keep Without Access
        });

    // Two photos in one folder lead to one panel and one alert. Nothing was granted, so the result
    // is empty.
    EXPECT_TRUE(prompts.promptForUnreadablePhotos({catalog + "/a.jpg", catalog + "/b.jpg"}).empty());
    EXPECT_EQ(directories, std::vector<std::string>{catalog});
    EXPECT_EQ(messages, std::vector<QString>{"Ovelmere needs permission to read your photos in “Photos” to build thumbnails."});
    EXPECT_EQ(titles, std::vector<QString>{"Photos under “Photos” can’t be read"});
}

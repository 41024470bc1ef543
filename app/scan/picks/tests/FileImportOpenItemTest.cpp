#include "app/scan/picks/FileImportOpenItem.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/scan/picks/FileImportScopedPick.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<FileImportOpenItem> openItem(const std::string& path)
{
    auto opened = FileImportOpenItem::open(path);
    if (auto* item = std::get_if<std::unique_ptr<FileImportOpenItem>>(&opened))
        return std::move(*item);
    ADD_FAILURE() << "could not open " << path;
    return nullptr;
}

std::optional<FileImportOpenItem::Failure> failureOf(const std::string& path)
{
    auto opened = FileImportOpenItem::open(path);
    if (const auto* failure = std::get_if<FileImportOpenItem::Failure>(&opened))
        return *failure;
    return std::nullopt;
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

}  // namespace

TEST(FileImportOpenItem, AcceptsOnlyPlainAbsolutePathsAndNeverFollowsLinks)
{
    struct Case {
        const char* path;
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        {"/a/Photos/", "/a/Photos"},
        {"/", "/"},
        {"a/Photos", std::nullopt},
        {"/a/./Photos", std::nullopt},
        {"/a/../Photos", std::nullopt},
        {"/a/..x/Photos", "/a/..x/Photos"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileImportOpenItem::canonicalPathBytes(c.path), c.canonical) << c.path;

    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(dir / "real/inside");
    fs::create_directory_symlink(root + "/real", dir / "link");
    EXPECT_EQ(failureOf(root + "/link/inside"), FileImportOpenItem::Failure::changed);
    EXPECT_EQ(failureOf(root + "/link"), FileImportOpenItem::Failure::changed);
    EXPECT_EQ(failureOf(root + "/missing"), FileImportOpenItem::Failure::unavailable);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(failureOf(root + "/fifo"), FileImportOpenItem::Failure::changed);

    const auto folder = openItem(root + "/real/");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path(), root + "/real");
    EXPECT_EQ(folder->kind(), FileImportPick::Kind::directory);
    EXPECT_TRUE(folder->volumeIdentity());
    EXPECT_TRUE(folder->itemIdentity());
    EXPECT_TRUE(folder->volumeRoot());
}

TEST(FileImportOpenItem, AFileReplacedAtItsPathIsNoLongerThePick)
{
    ovelmere::testing::TempDir dir;
    const std::string photo = fs::canonical(dir.path()).string() + "/IMG_0001.JPG";
    writeFile(photo, "first");
    FileImportPick pick{.path = photo, .kind = FileImportPick::Kind::file};
    const auto scope = FileImportScopedPick::open(pick);
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->isStillValid());
    EXPECT_EQ(scope->withVerifiedDescriptor([](int descriptor) {
        char buffer[16] = {};
        return std::string(buffer, static_cast<size_t>(::read(descriptor, buffer, sizeof buffer)));
    }), std::optional<std::string>("first"));

    fs::rename(photo, photo + ".old");
    writeFile(photo, "other");
    errno = 0;
    EXPECT_FALSE(scope->isStillValid());
    EXPECT_EQ(errno, ESTALE);
    EXPECT_FALSE(scope->withVerifiedDescriptor([](int) { return 1; }));
    EXPECT_FALSE(scope->item().matchesItemIdentity(openItem(photo)->itemIdentity()));
}

TEST(FileImportOpenItem, ARenamedFolderIsFollowedByItsDescriptorButNoLongerNamedByItsPath)
{
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/Trip");
    const auto folder = openItem(root + "/Trip");
    ASSERT_TRUE(folder);
    const std::optional<std::string> identity = folder->itemIdentity();

    fs::rename(root + "/Trip", root + "/Trip 2024");
    EXPECT_EQ(folder->currentPath(), root + "/Trip 2024");
    errno = 0;
    EXPECT_FALSE(folder->descriptorPathMatches(folder->descriptor()));
    EXPECT_EQ(errno, ESTALE);
    const auto renamed = openItem(root + "/Trip 2024");
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(folder->isSameFile(renamed->descriptor()));
    EXPECT_TRUE(renamed->matchesItemIdentity(identity));
    const int fresh = folder->openFreshDescriptor();
    EXPECT_GE(fresh, 0);
    if (fresh >= 0)
        ::close(fresh);
}

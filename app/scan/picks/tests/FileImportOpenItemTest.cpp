#include "app/scan/picks/FileImportOpenItem.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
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

TEST(FileImportOpenItem, AnItemIsKnownByItsInodeOnlyWhereInodeNumbersOutliveTheMount)
{
    for (const int64_t magic : std::initializer_list<int64_t>{EXT4_SUPER_MAGIC, BTRFS_SUPER_MAGIC, XFS_SUPER_MAGIC,
                                                              TMPFS_MAGIC, CIFS_SUPER_MAGIC})
        EXPECT_TRUE(FileImportOpenItem::hasPersistentIDs(magic)) << magic;
    for (const int64_t magic : std::initializer_list<int64_t>{MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC})
        EXPECT_FALSE(FileImportOpenItem::hasPersistentIDs(magic)) << magic;

    using Facts = FileImportOpenItem::ItemFacts;
    const Facts folder{.mode = S_IFDIR | 0755, .inode = 42, .size = 4096, .birthSeconds = 1700000000,
                       .birthNanoseconds = 5, .modifiedSeconds = 1700000100, .modifiedNanoseconds = 9};
    Facts remounted = folder;  // the same folder after the card went back in
    remounted.inode = 917;
    Facts file = folder;
    file.mode = S_IFREG | 0644;
    file.size = 96;
    Facts edited = file;
    edited.size = 97;
    Facts unborn = file;  // a file system that keeps no birth time
    unborn.birthSeconds = 0;
    unborn.birthNanoseconds = 0;
    Facts numbered = folder;
    numbered.generation = 7;
    Facts unbornNumbered = unborn;  // no birth time, but a generation (ext3, ext4 with small inodes)
    unbornNumbered.generation = 7;
    Facts noInode = folder;
    noInode.inode = 0;
    Facts link = file;
    link.mode = S_IFLNK | 0777;
    struct Case {
        const char* what;
        Facts facts;
        bool persistent;
        std::optional<std::string> identity;
    };
    const Case cases[] = {
        {"folder, persistent", folder, true, "42/0/1700000000/5"},
        {"file, persistent", file, true, "42/0/1700000000/5"},
        {"generation, persistent", numbered, true, "42/7/1700000000/5"},
        {"no birth time, generation, persistent", unbornNumbered, true, "42/7/0/0"},
        {"no birth time nor generation, persistent", unborn, true, std::nullopt},
        {"inode 0, persistent", noInode, true, "directory/1700000000/5/0"},
        {"folder", folder, false, "directory/1700000000/5/0"},
        {"folder after a remount", remounted, false, "directory/1700000000/5/0"},
        {"folder with a generation", numbered, false, "directory/1700000000/5/7"},
        {"file", file, false, "attributes/32768/96/1700000000/5/0/1700000100/9"},
        {"file written to", edited, false, "attributes/32768/97/1700000000/5/0/1700000100/9"},
        {"no birth time", unborn, false, std::nullopt},
        {"symbolic link", link, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileImportOpenItem::itemIdentity(c.facts, c.persistent), c.identity) << c.what;
}

TEST(FileImportOpenItem, IdentitiesStoredByEarlierVersionsStillNameTheirItem)
{
    using Facts = FileImportOpenItem::ItemFacts;
    const Facts folder{.mode = S_IFDIR | 0755, .inode = 42, .size = 4096, .birthSeconds = 1700000000,
                       .birthNanoseconds = 5, .modifiedSeconds = 1700000100, .modifiedNanoseconds = 9};
    Facts file = folder;
    file.mode = S_IFREG | 0644;
    Facts numbered = file;
    numbered.generation = 7;
    Facts unbornNumbered = numbered;
    unbornNumbered.birthSeconds = 0;
    unbornNumbered.birthNanoseconds = 0;
    struct Case {
        const char* stored;
        Facts facts;
        bool persistent;
        bool names;
    };
    const Case cases[] = {
        {"42/1700000000/5", folder, true, true},
        {"42/1700000000/5", numbered, true, true},  // stored before the generation was part of it
        {"42/7/1700000000/5", numbered, true, true},
        {"42/8/1700000000/5", numbered, true, false},
        {"42/7/0/0", unbornNumbered, true, true},
        {"42/0/0", unbornNumbered, true, false},
        {"42/1700000000/5", folder, false, true},  // picked on a card before the card had its own form
        {"42/1700000000/5", file, false, true},
        {"43/1700000000/5", folder, false, false},
        {"directory/1700000000/5/0", folder, false, true},
        {"attributes/16384/96/1700000000/5/0", folder, false, true},
        {"attributes/16384/0/1700000000/5/0", folder, false, true},
        {"attributes/16384/096/1700000000/5/0", folder, false, false},
        {"attributes/16384/-1/1700000000/5/0", folder, false, false},
        {"attributes/16384//1700000000/5/0", folder, false, false},
        {"attributes/16384/96/1700000000/5/1", folder, false, false},
        {"attributes/16384/96/1700000000/5/0/1", folder, false, false},
        {"attributes/32768/96/1700000000/5/0", folder, false, false},
        {"attributes/16384/96/1700000000/5/0", file, false, false},
        {"attributes/16384/96/1700000000/5/0", folder, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileImportOpenItem::identityNamesItem(c.stored, c.facts, c.persistent), c.names)
            << c.stored << (c.persistent ? " (persistent)" : "");
    EXPECT_FALSE(FileImportOpenItem::identityNamesItem(std::nullopt, folder, true));

    // A folder here: today's identity carries its generation, and what an earlier version stored
    // for it (inode and birth time from statx) still names it.
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    struct statx facts {};
    ASSERT_EQ(::statx(AT_FDCWD, root.c_str(), 0, STATX_INO | STATX_BTIME, &facts), 0);
    if (!(facts.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "no birth time here";
    const auto opened = openItem(root);
    ASSERT_TRUE(opened);
    if (!opened->usesPersistentIDs())
        GTEST_SKIP() << "inode numbers do not persist here";
    const std::string birth = std::to_string(facts.stx_btime.tv_sec) + "/" + std::to_string(facts.stx_btime.tv_nsec);
    unsigned int generation = 0;
    const int readable = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(readable, 0);
    if (::ioctl(readable, FS_IOC_GETVERSION, &generation) != 0)
        generation = 0;
    ::close(readable);
    EXPECT_EQ(opened->itemIdentity(),
              std::to_string(facts.stx_ino) + "/" + std::to_string(generation) + "/" + birth);
    EXPECT_TRUE(opened->matchesItemIdentity(std::to_string(facts.stx_ino) + "/" + birth));
    EXPECT_EQ(opened->olderItemIdentity(), std::to_string(facts.stx_ino) + "/" + birth);
}

TEST(FileImportOpenItem, AHeldItemKeepsTheGenerationReadWhenItWasOpened)
{
    ovelmere::testing::TempDir dir;
    const std::string photo = fs::canonical(dir.path()).string() + "/IMG_0003.JPG";
    writeFile(photo, "photo");
    // Answers when the item is opened, then can no longer open it to ask (descriptors run out,
    // read permission taken away).
    auto asked = std::make_shared<int>(0);
    auto opened = FileImportOpenItem::open(photo, {}, [asked](int) -> std::optional<uint32_t> {
        if ((*asked)++ == 0)
            return 7;
        errno = EMFILE;
        return std::nullopt;
    });
    auto* item = std::get_if<std::unique_ptr<FileImportOpenItem>>(&opened);
    ASSERT_TRUE(item);
    const FileImportOpenItem& held = **item;
    ASSERT_TRUE(held.itemIdentity());
    EXPECT_TRUE(held.pathStillNamesItem(photo));
    const auto again = openItem(photo);
    ASSERT_TRUE(again);
    EXPECT_TRUE(held.isSameFile(again->descriptor()));
    const int fresh = held.openFreshDescriptor();
    ASSERT_GE(fresh, 0);
    char buffer[16] = {};
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(::read(fresh, buffer, sizeof buffer))), "photo");
    ::close(fresh);

    // Unasked at opening: no identity a later read could not give, and the item is only unavailable.
    errno = 0;
    const auto unasked = FileImportOpenItem::open(photo, {}, [](int) -> std::optional<uint32_t> {
        errno = EMFILE;
        return std::nullopt;
    });
    const auto* failure = std::get_if<FileImportOpenItem::Failure>(&unasked);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, FileImportOpenItem::Failure::unavailable);
    EXPECT_EQ(errno, EMFILE);
}

TEST(FileImportOpenItem, AVolumeWithoutUuidIsKnownByWhatOutlivesItsMount)
{
    using Facts = FileImportOpenItem::VolumeFacts;
    const Facts share{.fsType = "cifs", .source = "//nas.local/Photos", .options = "rw,vers=3.1.1"};
    const Facts card{.fsType = "vfat", .source = "/dev/sdb1", .label = "CARD", .blocks = 1000, .blockSize = 4096};
    const auto identity = [](Facts facts) { return FileImportOpenItem::derivedVolumeIdentity(facts); };
    const auto with = [](Facts facts, auto change) {
        change(facts);
        return facts;
    };
    struct Case {
        const char* what;
        Facts a;
        Facts b;
        bool same;
    };
    const Case cases[] = {
        {"host in another case", share, with(share, [](Facts& f) { f.source = "//NAS.Local/Photos"; }), true},
        {"smb3 mount", share, with(share, [](Facts& f) { f.fsType = "smb3"; }), true},
        {"default port named", share, with(share, [](Facts& f) { f.options = "rw,port=445"; }), true},
        {"trailing slash", share, with(share, [](Facts& f) { f.source = "//nas.local/Photos/"; }), true},
        {"another port", share, with(share, [](Facts& f) { f.options = "rw,port=4450"; }), false},
        {"another host", share, with(share, [](Facts& f) { f.source = "//backup.local/Photos"; }), false},
        {"share in another case", share, with(share, [](Facts& f) { f.source = "//nas.local/photos"; }), false},
        {"card in another slot", card, with(card, [](Facts& f) { f.source = "/dev/sdc1"; }), true},
        {"another label", card, with(card, [](Facts& f) { f.label = "CARD2"; }), false},
        {"another size", card, with(card, [](Facts& f) { f.blocks = 2000; }), false},
        {"no label: by its device", with(card, [](Facts& f) { f.label.clear(); }),
         with(card, [](Facts& f) { f.label.clear(); f.source = "/dev/sdc1"; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = identity(c.a);
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->starts_with("volume/"));
        EXPECT_EQ(a->size(), 7u + 32u);
        EXPECT_EQ(a == identity(c.b), c.same);
    }
    EXPECT_TRUE(identity({.fsType = "tmpfs", .source = "tmpfs"}));
    EXPECT_FALSE(identity({}));
}

TEST(FileImportOpenItem, AFreshDescriptorMustBeOnTheRecordedVolume)
{
    ovelmere::testing::TempDir dir;
    const std::string photo = fs::canonical(dir.path()).string() + "/IMG_0002.JPG";
    writeFile(photo, "photo");
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> answers;  // at opening, then for each fresh descriptor
        bool readable;
    };
    const Case cases[] = {
        {"same volume", {"volume A", "volume A"}, true},
        {"another volume now", {"volume A", "volume B"}, false},
        {"volume unknown now", {"volume A", std::nullopt}, false},
        {"volume never known", {std::nullopt, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto answers = std::make_shared<std::vector<std::optional<std::string>>>(c.answers);
        auto opened = FileImportOpenItem::open(photo, [answers](int, const std::string&) {
            std::optional<std::string> answer = answers->front();
            if (answers->size() > 1)
                answers->erase(answers->begin());
            return answer;
        });
        auto* item = std::get_if<std::unique_ptr<FileImportOpenItem>>(&opened);
        ASSERT_TRUE(item);
        const FileImportScopedPick scope({.path = photo, .kind = FileImportPick::Kind::file}, std::move(*item));
        errno = 0;
        const auto read = scope.withVerifiedDescriptor([](int descriptor) {
            char buffer[16] = {};
            return std::string(buffer, static_cast<size_t>(::read(descriptor, buffer, sizeof buffer)));
        });
        EXPECT_EQ(read.has_value(), c.readable);
        if (c.readable)
            EXPECT_EQ(*read, "photo");
        else
            EXPECT_EQ(errno, ESTALE);
    }
}

/*
 * Checks how files are sorted into local, placeholder, damaged, absent or unknown from their
 * metadata, and how those classes feed the pending kinds, skip counts and batch runs built on
 * them. The tests make real files whose length and allocated blocks differ, since that difference
 * is the main evidence of a cloud file. Results that hang on the file system, such as user
 * attributes or a local disk, are skipped or left out where it does not offer them. The batch test
 * also controls thread pools to show which queue does the work.
 */
#include "app/cloud/CloudFileClass.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/cloud/testing/LongPathFiles.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// A failed statfs counts as not local, so a test that depends on a local disk is skipped rather
// than run on a guess.
bool onLocalDisk(const std::filesystem::path& path)
{
    struct statfs system{};
    return ::statfs(path.c_str(), &system) == 0 && isLocalDiskFileSystem(uint64_t(system.f_type));
}

// Makes a file whose length and allocation are set apart: writtenBytes of data are written, then
// the length becomes size. With 5 MiB and 0 the whole file is a hole. The ASSERT macros return
// from this helper only, so the calling test runs on after a failure here.
void writeFile(const std::filesystem::path& path, off_t size, size_t writtenBytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string bytes(writtenBytes, 'x');
    if (writtenBytes > 0) {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Extending a file this way allocates no data blocks on file systems that support holes.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    // Some file systems put off allocation until data is flushed. Without the sync, a file just
    // written could still report no blocks and look like a placeholder.
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

TEST(CloudFileClassify, ClassifiesFromMetadata)
{
    testing::TempDir dir;
    const auto root = dir.path();
    writeFile(root / "empty.jpg", 0, 0);
    writeFile(root / "whole.jpg", 8192, 8192);
    writeFile(root / "sparse.jpg", 5 * 1024 * 1024, 0);
    // 65536 of 5242880 bytes are on disk. Some allocation is enough for local; the file need not
    // be complete.
    writeFile(root / "partly.jpg", 5 * 1024 * 1024, 65536);
    writeFile(root / "marked.jpg", 8192, 8192);
    // A link to itself makes every lookup through it fail with ELOOP, both as the last part of a
    // path and, with "looped", as a folder on the way.
    std::filesystem::create_symlink(root / "loop.jpg", root / "loop.jpg");
    std::filesystem::create_symlink(root / "looped", root / "looped");
    // Not every file system takes user attributes, so the result is kept and the marked row is
    // added only when the mark was written.
    const bool attributeWritten =
        ::setxattr((root / "marked.jpg").c_str(), kProviderPlaceholderAttribute, "1", 1, 0) == 0;

    struct Case { std::filesystem::path path; CloudFileClass expected; };
    std::vector<Case> cases = {
        {root / "missing.jpg", CloudFileClass::absent},
        {root / "empty.jpg", CloudFileClass::damagedOrNeverUploaded},
        {root / "whole.jpg", CloudFileClass::local},
        {root / "sparse.jpg", CloudFileClass::placeholder},
        {root / "partly.jpg", CloudFileClass::local},
        // Links that lead round in a loop reach no file, as a dangling link does not.
        {root / "loop.jpg", CloudFileClass::absent},
        {root / "looped" / "inner.jpg", CloudFileClass::absent},
        // A path running through a file as if it were a folder is unreadable evidence, not absence.
        {root / "whole.jpg" / "inner.jpg", CloudFileClass::unknownAllocation},
    };
    if (attributeWritten)
        cases.push_back({root / "marked.jpg", CloudFileClass::placeholder});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const CloudClassification result = classifyCloudFile(c.path, std::nullopt, std::nullopt);
        EXPECT_EQ(result.fileClass, c.expected);
        // None of these answers may claim to rest on the dataless flag; they come from sizes, the
        // mark or a lookup error.
        EXPECT_FALSE(result.decidedByDatalessFlag);
    }
    // The skip comes last so that the other rows have been checked by then.
    if (!attributeWritten)
        GTEST_SKIP() << "this file system refuses user attributes; the attribute row was not run";
}

TEST(CloudFileClassify, UsesKnownSizesOnlyWhenBothAreGiven)
{
    testing::TempDir dir;
    const auto file = dir.path() / "whole.jpg";
    writeFile(file, 8192, 8192);
    // The arguments are the length and then the allocated size. The file really has 8192 bytes on
    // disk, so placeholder for (5, 0) and damaged for (0, 0) show that a full pair overrides the
    // disk.
    EXPECT_EQ(classifyCloudFile(file, 5, 0).fileClass, CloudFileClass::placeholder);
    EXPECT_EQ(classifyCloudFile(file, 0, 0).fileClass, CloudFileClass::damagedOrNeverUploaded);
    // With one of the two missing, the other is ignored and the file itself is measured, which
    // gives local.
    EXPECT_EQ(classifyCloudFile(file, 5, std::nullopt).fileClass, CloudFileClass::local);
    EXPECT_EQ(classifyCloudFile(file, std::nullopt, 0).fileClass, CloudFileClass::local);
}

TEST(CloudFileClassify, APathTooLongToOpenIsNeverAPlaceholder)
{
    struct Case { std::string path; bool tooLong; };
    const std::string name(NAME_MAX, 'n');
    // The limits are tested at their edges. A name of NAME_MAX bytes fits and one byte more does
    // not. PATH_MAX includes the closing null, so with the usual 4096 a path of 4095 bytes fits,
    // as in the last row, and the row of 4096 slashes does not.
    const Case cases[] = {
        {"/Pictures/" + name + "/a.jpg", false},
        {"/Pictures/" + name + "n/a.jpg", true},
        {std::string(PATH_MAX - 1, 'p'), true},  // one name longer than NAME_MAX
        {"/" + std::string(PATH_MAX - 1, '/'), true},
        {std::string(PATH_MAX - 2, '/') + "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        EXPECT_EQ(pathIsTooLongToOpen(c.path), c.tooLong);
    }

    // A real file down such a path: its sizes, though known, are no evidence of a cloud file.
    testing::TempDir dir;
    writeFile(dir.path() / "deep.jpg", 8192, 8192);
    const std::optional<std::string> deep =
        testing::moveBeyondPathLimit(dir.path() / "deep.jpg", dir.path() / "Deep", "deep.jpg");
    ASSERT_TRUE(deep);
    ASSERT_TRUE(pathIsTooLongToOpen(*deep));
    EXPECT_EQ(classifyCloudFile(*deep), CloudFileClass::unknownAllocation);
    // For a path that can be opened, a length with 0 allocated bytes means placeholder. Here the
    // length of the path is decided on first.
    EXPECT_EQ(classifyCloudFile(*deep, 8192, 0).fileClass, CloudFileClass::unknownAllocation);
    EXPECT_EQ(pathTooLongDetail("/a/b.jpg"), "Could not read \"/a/b.jpg\": its path is too long to open.");
}

TEST(CloudFileClassify, TakesOnlyDiskAndMemoryFileSystemsAsLocal)
{
    struct Case { uint64_t type; bool local; };
    const Case cases[] = {
        {0xEF53, true},       // ext4
        {0x58465342, true},   // xfs
        {0x9123683E, true},   // btrfs
        {0x01021994, true},   // tmpfs
        {0x794C7630, true},   // overlay
        {0x65735546, false},  // FUSE, where sync clients mount their folders
        {0x6969, false},      // NFS
        {0xFE534D42, false},  // SMB
        {0x9FA0, false},      // proc
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLocalDiskFileSystem(c.type), c.local) << std::hex << c.type;
}

TEST(CloudFileClassify, NamesASparseFileOnALocalDiskOnlyWhenNothingElseExplainsIt)
{
    testing::TempDir dir;
    const auto root = dir.path();
    // A length without blocks is explained as a sparse file only on a local disk; elsewhere the
    // expectations below would not hold.
    if (!onLocalDisk(root))
        GTEST_SKIP() << "the temporary folder is not on a local disk";
    writeFile(root / "sparse.jpg", 5 * 1024 * 1024, 0);
    writeFile(root / "partly.jpg", 5 * 1024 * 1024, 65536);
    writeFile(root / "empty.jpg", 0, 0);
    // 4096 bytes long with nothing written, so without the mark it would pass for a sparse file
    // like sparse.jpg.
    writeFile(root / "marked.jpg", 4096, 0);
    const bool marked = ::setxattr((root / "marked.jpg").c_str(), kProviderPlaceholderAttribute, "1", 1, 0) == 0;
    // A plain open of a FIFO for reading waits for a writer, so a check that opened the file that
    // way would hang here.
    ASSERT_EQ(::mkfifo((root / "pipe.jpg").c_str(), 0600), 0);

    EXPECT_EQ(unallocatedLocalFileSize(root / "sparse.jpg"), 5 * 1024 * 1024);
    EXPECT_EQ(unallocatedLocalFileSize(root / "partly.jpg"), std::nullopt);
    EXPECT_EQ(unallocatedLocalFileSize(root / "empty.jpg"), std::nullopt);
    EXPECT_EQ(unallocatedLocalFileSize(root / "pipe.jpg"), std::nullopt);
    EXPECT_EQ(unallocatedLocalFileSize(root / "missing.jpg"), std::nullopt);
    if (marked) {
        EXPECT_EQ(unallocatedLocalFileSize(root / "marked.jpg"), std::nullopt) << "the provider's mark decides";
    }

    // What an action on a photo meets: the sparse file is the local file it is, said for what it is;
    // the provider's placeholder stays online only.
    const std::string sparse = (root / "sparse.jpg").string();
    // classifyCloudFile without sizes calls such a file a placeholder, as the first test shows.
    // The check made for an action goes further and takes it as local.
    EXPECT_EQ(classifyFileForAction(sparse), CloudFileClass::local);
    EXPECT_EQ(unallocatedLocalFileDetail(sparse), "Could not read \"" + sparse +
                                                      "\": it is 5242880 bytes long but has no blocks allocated on "
                                                      "this disk (a sparse file).");
    EXPECT_EQ(unallocatedLocalFileDetail((root / "partly.jpg").string()), std::nullopt);
    EXPECT_EQ(classifyFileForAction((root / "empty.jpg").string()), CloudFileClass::damagedOrNeverUploaded);
    EXPECT_EQ(classifyFileForAction((root / "missing.jpg").string()), CloudFileClass::absent);
    if (marked) {
        EXPECT_EQ(classifyFileForAction((root / "marked.jpg").string()), CloudFileClass::placeholder);
        EXPECT_EQ(unallocatedLocalFileDetail((root / "marked.jpg").string()), std::nullopt);
    }
}

TEST(CloudFileClassRaw, MakesClassesAndKindsFromExactTextOnly)
{
    // Matching is case-sensitive, and text that fits no name gives nothing rather than a default
    // class.
    EXPECT_EQ(cloudFileClassFromRaw("damagedOrNeverUploaded"), CloudFileClass::damagedOrNeverUploaded);
    EXPECT_EQ(cloudFileClassFromRaw("Placeholder"), std::nullopt);
    EXPECT_EQ(pendingKindFromRaw("ready"), ThumbnailBuildPendingKind::ready);
    EXPECT_EQ(pendingKindFromRaw("Ready"), std::nullopt);
    EXPECT_EQ(pendingKind(CloudFileClass::unknownAllocation), ThumbnailBuildPendingKind::unchecked);
    EXPECT_EQ(pendingKind(CloudFileClass::absent), ThumbnailBuildPendingKind::missing);
    EXPECT_EQ(rawValue(ThumbnailBuildPendingKind::cloud), "cloud");
}

TEST(CloudFileClassBatches, CountsSkipsAndSplitsPendingKinds)
{
    using K = ThumbnailBuildPendingKind;
    // The lists hold positions in the input, in input order. Ready at 0 and missing at 2 appear in
    // none of these three lists.
    const PendingKindIndices indices = pendingKindIndices({K::ready, K::cloud, K::missing, K::cloud, K::unchecked});
    EXPECT_EQ(indices.cloud, (std::vector<size_t>{1, 3}));
    EXPECT_TRUE(indices.damaged.empty());
    EXPECT_EQ(indices.unchecked, (std::vector<size_t>{4}));

    using C = CloudFileClass;
    // The two unchecked are the local and the absent file: of the classes given here, whatever is
    // neither placeholder nor damaged is counted there.
    const CloudSkipCounts counts =
        cloudSkipCounts({C::placeholder, C::local, C::damagedOrNeverUploaded, C::absent, C::placeholder});
    EXPECT_EQ(counts.onlineOnly, 2);
    EXPECT_EQ(counts.damaged, 1);
    EXPECT_EQ(counts.unchecked, 2);
}

TEST(CloudFileClassBatches, ClassifyAllKeepsOrder)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    testing::TempDir dir;
    writeFile(dir.path() / "empty.jpg", 0, 0);
    const std::vector<std::string> paths = {(dir.path() / "missing").string(), (dir.path() / "empty.jpg").string()};
    const auto classes = QCoro::waitFor(classifyAllCloudFiles(paths));
    EXPECT_EQ(classes, (std::vector<CloudFileClass>{CloudFileClass::absent, CloudFileClass::damagedOrNeverUploaded}));
    EXPECT_TRUE(QCoro::waitFor(classifyAllCloudFiles({})).empty());

    // On a queue of the caller's: its one thread is held, so nothing is classified until it is let go,
    // however free the metadata pool is.
    QThreadPool queue;
    queue.setMaxThreadCount(1);
    QSemaphore held;
    // Takes up the pool's only thread until the semaphore is released, so anything queued after it
    // has to wait.
    queue.start([&held] { held.acquire(); });
    QCoro::Task<std::vector<CloudFileClass>> classifying = classifyAllCloudFiles(paths, &queue);
    // Had the work gone to the metadata pool, it would be finished after this wait, and processing
    // events would then deliver its result and make the task ready. Both steps are needed for the
    // check below to prove anything.
    blockingMetadataQueue().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(classifying.isReady()) << "classified elsewhere than on the queue given";
    // Must come before the wait below, which would otherwise never end, as the classification is
    // queued behind the held thread.
    held.release();
    EXPECT_EQ(QCoro::waitFor(std::move(classifying)),
              (std::vector<CloudFileClass>{CloudFileClass::absent, CloudFileClass::damagedOrNeverUploaded}));
}

}  // namespace
}  // namespace ovelmere

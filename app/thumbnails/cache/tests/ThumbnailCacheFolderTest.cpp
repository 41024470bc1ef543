/*
 * Exercises the check that makes the thumbnail folder ready and the sweep of leftover temporaries,
 * on real folders under temporary directories. The check reports whether the folder can be used,
 * where a file in its way went, a notice and a cause; the cause is compared with what
 * thumbnailFolderCause gives for the expected errno, which ties the two functions together. The
 * sweep judges a temporary by its name, the process id in that name and its age. The read-only
 * case needs a mount namespace of its own and is skipped where none can be had.
 */
#include "app/thumbnails/cache/ThumbnailCacheFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/FileTimes.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// Reads the whole file, white space included. A file that cannot be opened gives an empty string,
// so a missing file shows up as a mismatch in the comparisons below.
std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the id of a process that has ended. Waiting for the child matters: until it is reaped it
// stays in the process table, and a probe of its id would still find it. The system may hand the
// id out again later, so it should be used soon.
pid_t finishedProcess()
{
    const pid_t child = ::fork();
    // _exit ends the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test process.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(ThumbnailCacheFolder, AFileInPlaceOfTheFolderIsMovedToTheFirstFreeDatedNameAndAFolderMade)
{
    testing::TempDir root;
    const fs::path folder = root.path() / "thumbnails";
    // A fixed time makes the dated name predictable: 16 hours and 20 minutes after midnight UTC on
    // that day give "2026-12-16T16-20-00Z".
    const auto at = std::chrono::sys_days{std::chrono::December / 16 / 2026} + std::chrono::hours(16) +
        std::chrono::minutes(20);
    // Takes the first dated name, so the file in the way has to go to the same name with "-2"
    // added.
    std::ofstream(root.path() / "thumbnails.unreadable-2026-12-16T16-20-00Z") << "moved aside before";
    std::ofstream(folder) << "in the way";

    const ThumbnailFolderCheck check = readyThumbnailFolder(folder, at);

    EXPECT_TRUE(check.ready);
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(check.movedAsideTo.has_value());
    EXPECT_EQ(check.movedAsideTo->filename(), "thumbnails.unreadable-2026-12-16T16-20-00Z-2");
    // Both contents are compared, since a rename onto the taken name would have lost the file
    // moved aside earlier.
    EXPECT_EQ(contents(*check.movedAsideTo), "in the way");
    EXPECT_EQ(contents(root.path() / "thumbnails.unreadable-2026-12-16T16-20-00Z"), "moved aside before");
    EXPECT_NE(check.notice.find("had been replaced by a file"), std::string::npos) << check.notice;

    // The same time is passed again: with a folder now in place, nothing is moved and no further
    // name is used up.
    const ThumbnailFolderCheck again = readyThumbnailFolder(folder, at);
    EXPECT_TRUE(again.ready);
    EXPECT_FALSE(again.movedAsideTo.has_value());
    EXPECT_TRUE(again.notice.empty()) << "a folder in place says nothing";
}

TEST(ThumbnailCacheFolder, AFolderThatCannotBeMadeIsSaidSo)
{
    testing::TempDir root;
    std::ofstream(root.path() / "caches") << "not a folder";
    // The parent is a file here, so creating the folder fails with ENOTDIR. Only a file at the
    // folder's own path is moved aside; one higher up stays as it is, which the last expectation
    // checks.
    const fs::path folder = root.path() / "caches" / "thumbnails";
    const ThumbnailFolderCheck check = readyThumbnailFolder(folder, std::chrono::system_clock::now());
    EXPECT_FALSE(check.ready);
    EXPECT_NE(check.notice.find("Thumbnails cannot be saved"), std::string::npos) << check.notice;
    EXPECT_EQ(check.cause, thumbnailFolderCause(folder, ENOTDIR));
    EXPECT_EQ(contents(root.path() / "caches"), "not a folder");
}

// The person's sentence names the folder, the cause and what must change before Try Again helps.
TEST(ThumbnailCacheFolder, TheCauseSaysWhatWouldHelp)
{
    const fs::path folder = "/c/thumbnails";
    struct Case { int error; const char* cause; const char* help; };
    // Each errno is paired with the words for its cause and the words for what has to change. The
    // EIO row covers the wording that carries the system's own error text in brackets.
    const Case cases[] = {
        {EROFS, "is on a disk that is read-only", "until that disk can be written"},
        {EACCES, "is not allowed to write in", "until its permissions let Ovelmere write there"},
        {ENOSPC, "is full", "until some space is freed there"},
        {ENOTDIR, "a file stands where", "until that file is moved"},
        {EIO, "could not be made or written (Input/output error)", "until it can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string cause = thumbnailFolderCause(folder, c.error);
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // the prefix without searching the rest of the sentence.
        EXPECT_EQ(cause.rfind("Thumbnails cannot be saved because ", 0), 0u) << cause;
        EXPECT_NE(cause.find("\u201C/c/thumbnails\u201D"), std::string::npos) << cause;
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        EXPECT_NE(cause.find(std::string("Try Again cannot help ") + c.help + "."), std::string::npos) << cause;
    }
}

// A folder that stands on a read-only disk takes no thumbnail: it is not ready, and says why.
TEST(ThumbnailCacheFolder, AFolderOnAReadOnlyDiskIsNotReady)
{
    testing::TempDir root;
    const fs::path disk = root.path() / "disk";
    fs::create_directories(disk);
    // Gives the process a mount table of its own, which normally takes elevated rights. It is not
    // undone, so later tests in the same process stay in that namespace.
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "No mount namespace could be made here (" << std::strerror(errno) << "); the test needs one.";
    // Marking every mount private has to come before the tmpfs is mounted: where the root is
    // shared, the new mount would otherwise spread to the namespace the process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("ovelmere-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "Mounting a tmpfs was refused here (" << std::strerror(errno) << ").";
    // Made while the disk can still be written; after the remount below it could not be. The
    // second case's folder is left out on purpose, so both an existing folder and one still to be
    // made are covered.
    fs::create_directories(disk / "thumbnails");
    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);

    const struct Case { fs::path folder; const char* notice; } cases[] = {
        {disk / "thumbnails", "cannot be written (Read-only file system)."},
        {disk / "new" / "thumbnails", "could not be made."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const ThumbnailFolderCheck check = readyThumbnailFolder(c.folder, std::chrono::system_clock::now());
        EXPECT_FALSE(check.ready);
        EXPECT_NE(check.notice.find(c.notice), std::string::npos) << check.notice;
        EXPECT_EQ(check.cause, thumbnailFolderCause(c.folder, EROFS));
    }
    // A lazy unmount detaches the disk even if something still uses it, so the temporary folder
    // can be removed afterwards.
    EXPECT_EQ(::umount2(disk.c_str(), MNT_DETACH), 0);
}

TEST(ThumbnailCacheFolder, TheSweepRemovesOnlyTemporariesNoRunningWriteCanBeUsing)
{
    testing::TempDir root;
    const fs::path folder = root.path();
    // One reading of the clock serves both the file ages and the sweep, so the ages do not drift
    // while the files are written.
    const auto now = std::chrono::system_clock::now();
    const int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string sha(64, 'a');
    const pid_t self = ::getpid();
    // The parent process serves as another process that is known to be running.
    const pid_t alive = ::getppid();
    const pid_t gone = finishedProcess();
    // Builds a name such as ".aaa….png.1234-1.partial": a dot, the 64-character digest, the
    // writer's process id and a running number.
    const auto staging = [&](pid_t pid, int n) { return "." + sha + ".png." + std::to_string(pid) + "-" + std::to_string(n) + ".partial"; };

    struct Case { std::string name; int64_t ageSeconds; bool removed; };
    // The rows combine writer and age. A dead writer's file goes after 5 seconds, a live one's
    // only once it is old, here 7,200 seconds, and this process's own files stay at either age.
    // The last row has "x" where the process id belongs, so it does not count as a temporary and
    // stays although it is old.
    const Case cases[] = {
        {staging(gone, 1), 5, true},              // its writer is gone
        {staging(alive, 2), 5, false},            // another running process may still be writing it
        {staging(alive, 3), 2 * 3600, true},      // older than any write could take
        {staging(self, 4), 5, false},             // a write of this process may be using it
        {staging(self, 5), 2 * 3600, false},
        {sha + ".png", 2 * 3600, false},          // a thumbnail
        {".notes.partial", 2 * 3600, false},      // not a thumbnail temporary
        {"." + sha + ".png.x-1.partial", 2 * 3600, false},
    };
    for (const Case& c : cases) {
        std::ofstream(folder / c.name) << "bytes";
        // The stream above is a temporary object and closes at the end of its statement, so the
        // write is over before the time is set back and cannot renew it.
        ASSERT_TRUE(platform::setModificationSeconds(folder / c.name, nowSeconds - c.ageSeconds));
    }

    // Derived from the table, so a new row needs no second edit; the rows above give 2.
    const size_t expected = static_cast<size_t>(std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.removed; }));
    EXPECT_EQ(sweepThumbnailStagingFiles(folder, self, now), expected);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_EQ(sweepThumbnailStagingFiles(folder / "missing", self, now), 0u);
}

}  // namespace ovelmere

/*
 * Checks what is learned about an original that got no thumbnail: whether its path leads to a
 * file, whether the contents can be read, and whether a photo missing from a library package may
 * be with its cloud service. Most states are made with real files and folders. A read that fails
 * after a successful open is hard to make that way, so a system call filter on a separate thread
 * produces it. The results are copied out of that thread before they are compared.
 */
#include "app/thumbnails/photo/ThumbnailSetAsideChecks.h"

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

using Examination = ThumbnailFileExamination;

struct ProbedRead {
    bool filtered = false;  // false: this system refused the read filter
    Examination::ContentState contentState = Examination::ContentState::readable;
    int systemError = 0;
};

// Probes `path` on a thread of its own whose short reads (up to 16 bytes: the probe's, not the
// buffered reads of the mount table) fail with `error`, as a file system that refuses or fails a
// read after a successful open would. The filter holds for that thread alone and ends with it.
ProbedRead probeWithFailingReads(const std::string& path, int error)
{
    ProbedRead probed;
    // A filter cannot be taken off again once installed, so it goes on a thread that ends right
    // after the probe. The join also guarantees that the result is complete before it is returned.
    std::thread([&] {
        // Any call other than read jumps 3 ahead to the allowing return. For read, the third
        // argument is the byte count: above 16 skips one instruction and is allowed, otherwise the
        // call returns the error. A read of 16 bytes fails and one of 17 goes through.
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
            BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 16, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
        // An unprivileged thread may install a filter only after giving up new privileges, so the
        // order of the two calls matters. If either is refused, filtered stays false and the
        // caller skips the test.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
            return;
        const Examination found = probeUnmadePhoto(path);
        probed = {.filtered = true, .contentState = found.contentState, .systemError = found.systemError.value_or(0)};
    }).join();
    return probed;
}

}  // namespace

TEST(ThumbnailSetAsideChecks, TheProbeSaysWhatTheOriginalIsLikeAndKeepsAnErrnoOnlyForARefusalOrFailure)
{
    ovelmere::testing::TempDir folder;
    // Opening the stream and dropping it at once leaves a file of zero bytes.
    std::ofstream(folder / "empty.jpg");
    std::ofstream(folder / "words.jpg") << "not a picture";
    std::filesystem::create_directories(folder / "album.jpg");
    struct Case { const char* name; Examination::PathState path; Examination::ContentState content; };
    // When there is no file to read, the content state keeps its readable default, so it means
    // something only together with a present path.
    const Case cases[] = {
        {"gone.jpg", Examination::PathState::missing, Examination::ContentState::readable},
        {"words.jpg/inside.jpg", Examination::PathState::missing, Examination::ContentState::readable},  // ENOTDIR
        {"album.jpg", Examination::PathState::notAFile, Examination::ContentState::readable},
        {"empty.jpg", Examination::PathState::present, Examination::ContentState::empty},
        {"words.jpg", Examination::PathState::present, Examination::ContentState::readable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Examination found = probeUnmadePhoto((folder / c.name).string());
        EXPECT_EQ(found.pathState, c.path);
        EXPECT_EQ(found.contentState, c.content);
        // A missing path does come with a system error, but the path state already says it, so
        // none is kept.
        EXPECT_EQ(found.systemError, std::nullopt);
        EXPECT_TRUE(found.driveConnected);
        EXPECT_FALSE(found.photosOriginal);
    }
}

TEST(ThumbnailSetAsideChecks, AReadThatFailsAfterTheOpenIsJudgedAsAFailedOpenIs)
{
    ovelmere::testing::TempDir folder;
    const std::string path = (folder / "harbour.jpg").string();
    std::ofstream(path) << "some bytes";
    struct Case { int error; Examination::ContentState content; };
    // The two refusals share one state while an input/output error has its own; the exact error
    // number is kept in all three cases.
    const Case cases[] = {
        {EACCES, Examination::ContentState::noAccess},
        {EPERM, Examination::ContentState::noAccess},
        {EIO, Examination::ContentState::readFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ProbedRead probed = probeWithFailingReads(path, c.error);
        if (!probed.filtered)
            GTEST_SKIP() << "this system does not let a process filter its own reads";
        EXPECT_EQ(probed.contentState, c.content);
        EXPECT_EQ(probed.systemError, c.error);
    }
}

// For a missing original, folderPresent depends on the package itself being there, not on the
// original's own subfolder.
TEST(ThumbnailSetAsideChecks, AMissingLibraryOriginalIsWithItsCloudServiceOnlyWhileThePackageIsThere)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const auto library = folders.root() / "Trip.photoslibrary";
    std::filesystem::create_directories(library / "originals" / "A");
    std::ofstream(library / "originals" / "A" / "present.heic") << "x";
    std::filesystem::create_directories(library / "originals" / "Empty");
    const std::string root = library.string();
    struct Case { std::string path; LibraryOriginal state; };
    // Subfolder B was never created and still counts, because its package exists. Nothing is
    // learned when the original is present, the path climbs with "..", it lies outside originals,
    // the package is gone, or there is no package in the path.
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

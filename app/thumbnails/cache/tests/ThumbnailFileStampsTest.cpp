/*
 * Checks that modification times are read and written in whole seconds on real files, that a
 * missing file has no stamp, and that a symbolic link is handled in its own right.
 */
#include "app/thumbnails/cache/ThumbnailFileStamps.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Sets the time through the system call, so the functions under test are not used to prepare their
// own input. UTIME_OMIT leaves the access time alone.
void setModificationTime(const std::filesystem::path& file, time_t seconds, long nanoseconds, int flags = 0)
{
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = seconds, .tv_nsec = nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, flags), 0);
}

}  // namespace

TEST(ThumbnailFileStamps, ReadsWholeSecondsAndWritesThemBack)
{
    ovelmere::testing::TempDir folder;
    const auto file = folder / "a.png";
    std::ofstream(file) << "x";

    setModificationTime(file, 1'700'000'000, 900'000'000);
    EXPECT_EQ(fileStamp(file), 1'700'000'000) << "the fraction is truncated";

    setFileDates(file, 1'600'000'000);
    EXPECT_EQ(fileStamp(file), 1'600'000'000);
    // Zero is a valid time, the start of 1970, and must not be taken for a missing stamp.
    setFileDates(file, 0);
    EXPECT_EQ(fileStamp(file), 0);

    EXPECT_FALSE(fileStamp(folder / "missing.png").has_value());
    setFileDates(folder / "missing.png", 5);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.png")) << "setting dates never creates a file";
}

TEST(ThumbnailFileStamps, ReadsAndWritesALinkItselfNeverItsTarget)
{
    ovelmere::testing::TempDir folder;
    const auto target = folder / "target.png";
    const auto link = folder / "link.png";
    std::ofstream(target) << "x";
    std::filesystem::create_symlink(target, link);
    // The link and its target get different times, so each reading shows which of the two was
    // touched.
    setModificationTime(target, 1'500'000'000, 0);
    setModificationTime(link, 1'400'000'000, 0, AT_SYMLINK_NOFOLLOW);

    EXPECT_EQ(fileStamp(link), 1'400'000'000);
    setFileDates(link, 1'300'000'000);
    EXPECT_EQ(fileStamp(target), 1'500'000'000);
    EXPECT_EQ(fileStamp(link), 1'300'000'000);
}

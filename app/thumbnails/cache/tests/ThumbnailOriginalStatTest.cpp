/*
 * Checks the facts taken from a photo's file status: size, whole-second times, a date with its
 * fraction, device, inode and an identity string made from them. Some tests go through
 * photoFileStat and a real file; others alter a copy of a real status record and pass it to
 * fromStatus, which reaches values a file system will not produce on request. The identity keeps
 * nanoseconds that the whole-second fields drop.
 */
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

void setModificationTime(const std::filesystem::path& file, time_t seconds, long nanoseconds)
{
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = seconds, .tv_nsec = nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Reads the status of the path itself without following a link, and asks for the birth time, which
// not every file system supplies. The struct keyword is needed because statx is also the name of
// the function.
struct statx statusOf(const std::filesystem::path& path)
{
    struct statx status{};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status), 0);
    return status;
}

}  // namespace

TEST(ThumbnailOriginalStat, GivesFactsOnlyForARegularFileItself)
{
    ovelmere::testing::TempDir folder;
    std::ofstream(folder / "a.jpg") << "abc";
    std::filesystem::create_directory(folder / "roll");
    std::filesystem::create_symlink(folder / "a.jpg", folder / "link.jpg");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    struct Case { const char* name; bool facts; };
    // The link leads to the very file that passes in the first row, so its refusal comes from
    // being a link and not from its target.
    const Case cases[] = {{"a.jpg", true}, {"roll", false}, {"link.jpg", false}, {"pipe", false}, {"missing.jpg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(photoFileStat((folder / c.name).string()).has_value(), c.facts);
    }

    struct statx noInode = statusOf(folder / "a.jpg");
    // The unchanged record is accepted first, which leaves the zeroed inode as the only reason for
    // the refusal after it.
    ASSERT_TRUE(ThumbnailOriginalStat::fromStatus(noInode));
    noInode.stx_ino = 0;
    EXPECT_FALSE(ThumbnailOriginalStat::fromStatus(noInode));
}

TEST(ThumbnailOriginalStat, TruncatesTimesToWholeSecondsAndKeepsTheFractionInTheDate)
{
    ovelmere::testing::TempDir folder;
    const auto file = folder / "a.jpg";
    std::ofstream(file) << "abcde";
    setModificationTime(file, 1, 500'000'000);
    const struct statx status = statusOf(file);

    const std::optional<ThumbnailOriginalStat> facts = photoFileStat(file.string());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, 5u);
    EXPECT_EQ(facts->modified, 1);
    EXPECT_DOUBLE_EQ(facts->modificationDate, 1.5);
    EXPECT_EQ(facts->inode, status.stx_ino);
    EXPECT_EQ(facts->device, static_cast<int64_t>(makedev(status.stx_dev_major, status.stx_dev_minor)));
    // The mask tells whether the birth time was really filled in. Where it was not, the
    // modification time stands in for it, in the creation time and in the identity alike.
    const statx_timestamp birth = (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime;
    EXPECT_EQ(facts->created, birth.tv_sec);
    // The parts are device, inode, birth seconds and nanoseconds, then modification seconds and
    // nanoseconds. The last two are 1 and 500000000 for the 1.5 s set above.
    EXPECT_EQ(facts->objectID, std::to_string(facts->device) + ":" + std::to_string(status.stx_ino) + ":" +
                                   std::to_string(birth.tv_sec) + ":" + std::to_string(birth.tv_nsec) + ":1:500000000");

    // Before 1970 whole seconds still truncate toward zero: -1.5 s is -1, not -2.
    struct statx early = status;
    // Set by hand because the file system may not have supplied a birth time; without the bit the
    // creation time would be taken from the modification time and come out as -1.
    early.stx_mask |= STATX_BTIME;
    // Nanoseconds count forward from the second even before 1970, so -1.5 s is stored as -2 and
    // 500,000,000. The birth time below is -3 + 0.25 = -2.75 s, which truncates to -2.
    early.stx_mtime.tv_sec = -2;
    early.stx_mtime.tv_nsec = 500'000'000;
    early.stx_btime.tv_sec = -3;
    early.stx_btime.tv_nsec = 250'000'000;
    const std::optional<ThumbnailOriginalStat> before1970 = ThumbnailOriginalStat::fromStatus(early);
    ASSERT_TRUE(before1970);
    EXPECT_EQ(before1970->modified, -1);
    EXPECT_EQ(before1970->created, -2);
    EXPECT_DOUBLE_EQ(before1970->modificationDate, -1.5);
}

// Birth times cannot be set, so the second file's record is the first one's with other birth
// nanoseconds; a real second file would differ in its inode anyway.
TEST(ThumbnailOriginalStat, BirthNanosecondsTellTwoFilesApart)
{
    ovelmere::testing::TempDir folder;
    std::ofstream(folder / "a.jpg") << "abc";
    struct statx first = statusOf(folder / "a.jpg");
    first.stx_mask |= STATX_BTIME;
    first.stx_btime.tv_sec = 1'700'000'000;
    first.stx_btime.tv_nsec = 100;
    struct statx second = first;
    second.stx_btime.tv_nsec = 200;

    const std::optional<ThumbnailOriginalStat> a = ThumbnailOriginalStat::fromStatus(first);
    const std::optional<ThumbnailOriginalStat> b = ThumbnailOriginalStat::fromStatus(second);
    ASSERT_TRUE(a && b);
    // Both creation times are the same whole second, so only the identity string can tell the
    // records apart.
    EXPECT_EQ(a->created, b->created);
    EXPECT_NE(a->objectID, b->objectID);
    EXPECT_NE(*a, *b);
}

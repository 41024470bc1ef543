#include "app/backup/SetAsideCopies.h"

#include <future>

#include <sys/resource.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/backup/tests/BackupFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using Kind = SetAsideCopy::Kind;

TEST(SetAsideCopies, ListsShelvesAndAbandonedStagingOnly)
{
    testing::TempDir support;
    std::filesystem::create_directories(support / "Ovelmere-PreRestore-2026-01-31-090500/appdata");
    std::filesystem::create_directories(support / "Ovelmere-PreRestore-anything");
    std::filesystem::create_directories(support / "Ovelmere-RestoreStaging");
    std::filesystem::create_directories(support / "Ovelmere-RestoreStaging-more");
    std::filesystem::create_directories(support / ".Ovelmere-PreRestore-hidden");
    std::filesystem::create_directories(support / "Ovelmere");
    testing::writeText(support / "Ovelmere-PreRestore-file", "a file");
    const SetAsideScanResult scan = scanSetAsideCopies(support.path());
    ASSERT_FALSE(scan.listingFailure);
    ASSERT_EQ(scan.copies.size(), 3u);
    int shelves = 0;
    for (const SetAsideCopy& copy : scan.copies)
        shelves += copy.kind == Kind::shelf;
    EXPECT_EQ(shelves, 2);
    EXPECT_TRUE(isStillSetAsideCopy(scan.copies[0], support.path()));
    EXPECT_FALSE(removeSetAsideFolder(scan.copies[0].url));
    EXPECT_FALSE(isStillSetAsideCopy(scan.copies[0], support.path()));
    EXPECT_TRUE(scanSetAsideCopies(support / "missing").listingFailure);
}

TEST(SetAsideCopies, NewestFirstUndatedLastTiesByPathDescending)
{
    const auto now = std::chrono::system_clock::now();
    std::vector<SetAsideCopy> copies = {
        {.url = "/s/a", .createdAt = std::nullopt},
        {.url = "/s/b", .createdAt = now - std::chrono::hours(1)},
        {.url = "/s/c", .createdAt = std::nullopt},
        {.url = "/s/d", .createdAt = now},
        {.url = "/s/e", .createdAt = now},
    };
    std::sort(copies.begin(), copies.end(), setAsideCopyOrder);
    std::vector<std::string> order;
    for (const SetAsideCopy& copy : copies)
        order.push_back(copy.url.string());
    EXPECT_EQ(order, (std::vector<std::string>{"/s/e", "/s/d", "/s/b", "/s/c", "/s/a"}));
}

// The creation time reads as the locale writes an abbreviated date and a short time, in the
// local time zone.
TEST(SetAsideCopies, DatesFollowTheLocale)
{
    const QLocale before;
    const auto when = std::chrono::system_clock::time_point(
        std::chrono::seconds(QDateTime(QDate(2026, 1, 31), QTime(9, 5)).toSecsSinceEpoch()));
    struct Case {
        QLocale locale;
        const char* start;
        const char* end;  // after the locale's own space before "AM", where it has one
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jan 31, 2026 at 9:05", "AM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "31 Jan 2026 at 09:05", "09:05"},
        {QLocale(QLocale::German, QLocale::Germany), "31. Jan. 2026, 09:05", "09:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        const std::string text = setAsideDateText(when);
        EXPECT_TRUE(text.starts_with(c.start) && text.ends_with(c.end)) << text;
    }
    QLocale::setDefault(before);
}

TEST(SetAsideCopies, SizeCountsAllocatedBytesOfEveryFileBelow)
{
    testing::TempDir folder;
    testing::writeText(folder / "a/b/c.bin", std::string(10000, 'x'));
    testing::writeText(folder / ".hidden", std::string(5000, 'x'));
    EXPECT_GE(setAsideSize(folder.path()), 15000);
    EXPECT_EQ(setAsideSize(folder / "missing"), 0);
}

TEST(SetAsideCopies, SizesAreMeasuredOnALowPriorityThread)
{
    testing::TempDir folder;
    struct Seen {
        QThread::Priority priority;
        int niceness;
    };
    std::promise<Seen> seen;
    setAsideSizeQueue().start([&seen, &folder] {
        setAsideSize(folder.path());
        seen.set_value({QThread::currentThread()->priority(), ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()))});
    });
    const Seen on = seen.get_future().get();
    EXPECT_EQ(on.priority, QThread::LowPriority);
    EXPECT_GE(on.niceness, kSetAsideSizeNiceness);
}

}  // namespace
}  // namespace ovelmere

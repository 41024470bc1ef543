#include "app/savedscan/SelfStartLaunchSettlement.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Record = SavedScanSelfStartRecord;
using Position = SavedScanSelfStartRecord::Position;
using std::chrono::milliseconds;

namespace {

QCoro::Task<std::optional<SavedScanStandingRead>> standingAfter(int* reads, int readableFrom, Position position)
{
    ++*reads;
    if (*reads < readableFrom)
        co_return std::nullopt;
    co_return SavedScanStandingRead{.jobID = "JOB", .position = position};
}

QCoro::Task<void> notePause(std::vector<milliseconds>* pauses, milliseconds pause)
{
    pauses->push_back(pause);
    co_return;
}

}  // namespace

TEST(SelfStartLaunchSettlement, AnUnreadableScanIsReadAgainThenSettledWithoutProgress)
{
    static int argc = 1;
    static char name[] = "SelfStartLaunchSettlementTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    const Position atStart{.rank = 1, .photos = 100};
    const Position further{.rank = 1, .photos = 140};

    struct Case {
        const char* what;
        int readableFrom;  // the read that succeeds; 0: never
        int64_t triesAfter;
        size_t pauses;
    };
    const Case cases[] = {
        {"readable on the third look, and it got further", 3, 0, 2},
        {"never readable within 600 s: no progress, the try is kept", 0, 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record::recordSelfStart(preferences, "JOB", atStart, Record::now() - 10, false);
        int reads = 0;
        std::vector<milliseconds> pauses;
        auto read = [&reads, &c, further] { return standingAfter(&reads, c.readableFrom ? c.readableFrom : 1'000, further); };
        auto pause = [&pauses](milliseconds step) { return notePause(&pauses, step); };
        const auto settled = QCoro::waitFor(settleSelfStartWhenReadable(&preferences, read, pause));
        ASSERT_TRUE(settled);
        EXPECT_FALSE(settled->running);
        EXPECT_EQ(settled->triesWithoutProgress, c.triesAfter);
        EXPECT_EQ(Record::load(preferences), settled) << "saved";
        ASSERT_EQ(pauses.size(), c.pauses);
        milliseconds total{0};
        for (const milliseconds pause : pauses)
            total += pause;
        EXPECT_LE(total, milliseconds(600'000));
        if (c.readableFrom == 0) {
            EXPECT_EQ(total, milliseconds(600'000));
            EXPECT_EQ(pauses.front(), milliseconds(1'000));
            EXPECT_EQ(pauses[6], milliseconds(60'000)) << "pauses grow to a minute";
        }
        Record::recordUserStart(preferences, "JOB");
    }

    // Nothing was under way: nothing is read.
    int reads = 0;
    auto read = [&reads, further] { return standingAfter(&reads, 1, further); };
    EXPECT_FALSE(QCoro::waitFor(settleSelfStartWhenReadable(&preferences, read, {})));
    EXPECT_EQ(reads, 0);
}

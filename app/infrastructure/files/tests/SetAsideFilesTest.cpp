/*
 * Checks the names given to files that are set aside, and the sweep that deletes stale staging
 * files. The sweep runs on real files in a temporary folder whose modification times are set back,
 * with `now` passed in, so ages do not depend on how long the test takes.
 */
#include "app/infrastructure/files/SetAsideFiles.h"

#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

TEST(SetAsideFiles, NamesCarryTheUtcTimeAndACounterFromTheSecondAttempt)
{
    const Clock::time_point at = Clock::from_time_t(1797438000);  // 2026-12-16 16:20:00 UTC
    // Attempt 0 has no counter, attempt 1 gives "-2" and attempt 2 gives "-3". The mark goes
    // before the extension, or at the end when there is none.
    EXPECT_EQ(setAsideName("EditorRecipes.json", at, 0), "EditorRecipes.unreadable-2026-12-16T16-20-00Z.json");
    EXPECT_EQ(setAsideName("EditorRecipes.json", at, 1), "EditorRecipes.unreadable-2026-12-16T16-20-00Z-2.json");
    EXPECT_EQ(setAsideName("labels", at, 2), "labels.unreadable-2026-12-16T16-20-00Z-3");
}

TEST(SetAsideFiles, TheSweepRemovesOnlyOldStagingFilesNamedByAUuidUpToItsLimit)
{
    testing::TempDir folder;
    const Clock::time_point now = Clock::now();
    const auto make = [&](const std::string& name, int ageSeconds) {
        const fs::path file = folder.path() / name;
        std::ofstream(file) << "x";
        const std::time_t when = Clock::to_time_t(now) - ageSeconds;
        const utimbuf times{when, when};
        ::utime(file.c_str(), &times);
        return file;
    };
    // 59 and 60 seconds sit on either side of the age limit: a file is old enough from 60 seconds
    // on.
    const fs::path young = make("0B9A3C4D-1E2F-4A5B-8C6D-7E8F9A0B1C2D.png.partial", 59);
    const fs::path old = make("1B9A3C4D-1E2F-4A5B-8C6D-7E8F9A0B1C2D.png.partial", 60);
    const fs::path nil = make("00000000-0000-0000-0000-000000000000.png.partial", 3600);
    const fs::path notes = make("notes.png.partial", 100000);
    // Same length as a UUID, but the first dash is one place too late, so a check of length alone
    // would wrongly accept it.
    const fs::path misdashed = make("0B9A3C4D1-E2F-4A5B-8C6D-7E8F9A0B1C2D.png.partial", 100000);
    const fs::path finished = make("2B9A3C4D-1E2F-4A5B-8C6D-7E8F9A0B1C2D.png", 100000);
    const PartialFileSweep first = sweepStalePartialFiles(folder.path(), now, 500);
    // All six files count as examined, while only `old` and `nil` are removed.
    EXPECT_EQ(first, (PartialFileSweep{.removed = 2, .examined = 6, .stoppedAtLimit = false}));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(nil)) << "the nil UUID is a UUID";
    EXPECT_TRUE(fs::exists(notes)) << "a stem that is not a UUID is never removed";
    EXPECT_TRUE(fs::exists(misdashed));
    EXPECT_TRUE(fs::exists(finished));

    // The digit becomes the first hex digit and the last one differs from the names above, so
    // these are five new, valid names.
    for (int n = 0; n < 5; ++n)
        make(std::to_string(n) + "B9A3C4D-1E2F-4A5B-8C6D-7E8F9A0B1C2E.png.partial", 3600);
    const PartialFileSweep limited = sweepStalePartialFiles(folder.path(), now, 2);
    EXPECT_EQ(limited.removed, 2u);
    EXPECT_TRUE(limited.stoppedAtLimit);

    // A missing folder gives the empty result instead of an error, and a limit of 0 counts as
    // reached at once.
    EXPECT_EQ(sweepStalePartialFiles(folder.path() / "missing", now, 500), PartialFileSweep{});
    EXPECT_TRUE(sweepStalePartialFiles(folder.path(), now, 0).stoppedAtLimit);
}

}  // namespace
}  // namespace ovelmere

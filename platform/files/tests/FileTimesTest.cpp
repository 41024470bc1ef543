/*
 * Checks that a new file's birth time lies close to the present and that a missing file has none.
 */
#include "platform/files/FileTimes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;

TEST(FileTimes, BirthTimeOfANewFileIsNowAndMissingFilesHaveNone)
{
    ovelmere::testing::TempDir dir;
    // File systems may stamp files from a coarser clock that lags slightly, hence the slack.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    std::ofstream(dir / "a.jpg") << "x";
    const auto birth = birthTime(dir / "a.jpg");
    ASSERT_TRUE(birth.has_value());
    EXPECT_GE(birth->time, before);
    EXPECT_LE(birth->time, std::chrono::system_clock::now() + std::chrono::seconds(5));
    EXPECT_FALSE(birthTime(dir / "missing.jpg").has_value());
}

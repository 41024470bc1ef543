/*
 * Checks the logger from outside, through what captures receive and what lands on standard error.
 * Each test of the setting stages a launch: it sets or clears the environment variable, has the
 * logger read it again, logs one message per level and compares the result with lines built from
 * the same table of levels. The level belongs to the process and outlives a test, so a fixture
 * resets it after each test that changes it.
 */
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/log/testing/LogLines.h"

using namespace ovelmere::platform;

namespace {

// Lowest to highest. Expected output is built by walking this table, so its order is also the
// order in which the lines must appear.
const LogLevel kEveryLevel[] = {LogLevel::debug,   LogLevel::info,  LogLevel::notice,
                                LogLevel::warning, LogLevel::error, LogLevel::fault};

// Sets or clears the level variable and has the logger read it as at a launch.
void launchWith(const char* value)
{
    if (value)
        ::setenv(kLogLevelVariable, value, 1);
    else
        ::unsetenv(kLogLevelVariable);
    // The environment is otherwise read only once per process; without this call a second launch
    // would keep the level of the first.
    rereadLogLevelEnvironmentForTesting();
}

// One message per level, each naming its level.
void logOneOfEach()
{
    const Logger log(std::string(kAppLogSubsystem), "Scan");
    for (LogLevel level : kEveryLevel)
        log.write(level, std::string("A message at ") + logLevelName(level) + ".");
}

// For a warning this gives "[com.quenmoor.Ovelmere:Scan] warning: A message at warning." and a
// line feed.
std::string expectedLine(LogLevel level)
{
    return std::string("[com.quenmoor.Ovelmere:Scan] ") + logLevelName(level) + ": A message at " +
           logLevelName(level) + ".\n";
}

class LogLevelSetting : public ::testing::Test {
protected:
    // Clearing the variable and reading again also drops a level set by setProcessLogLevel, so
    // later tests start at notice.
    void TearDown() override { launchWith(nullptr); }
};

}  // namespace

TEST(Logger, MessagesCarrySubsystemCategoryAndLevel)
{
    std::vector<LogMessage> seen;
    {
        ScopedLogCapture capture([&](const LogMessage& message) { seen.push_back(message); });
        Logger(std::string(kAppLogSubsystem), "Scan").warning("The folder \"/a\" could not be read; the scan goes on.");
        Logger("com.quenmoor.EditingCore", "Render").info("Preview rendered.");
    }
    // Logged with no capture alive; the count of two below proves that the destructor ended the
    // capture.
    Logger(std::string(kAppLogSubsystem), "Scan").info("After the capture ended.");

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].subsystem, "com.quenmoor.Ovelmere");
    EXPECT_EQ(seen[0].category, "Scan");
    EXPECT_EQ(seen[0].level, LogLevel::warning);
    EXPECT_EQ(seen[0].text, "The folder \"/a\" could not be read; the scan goes on.");
    EXPECT_EQ(seen[1].subsystem, "com.quenmoor.EditingCore");
}

TEST_F(LogLevelSetting, TheEnvironmentSetsWhatReachesStandardError)
{
    struct Case {
        const char* value;  // nullptr: unset
        LogLevel level;
        bool complains;
    };
    const Case cases[] = {
        {nullptr, LogLevel::notice, false},  {"", LogLevel::notice, false},
        {"debug", LogLevel::debug, false},   {"info", LogLevel::info, false},
        {"notice", LogLevel::notice, false}, {"warning", LogLevel::warning, false},
        {"error", LogLevel::error, false},   {"loud", LogLevel::notice, true},
        {"DEBUG", LogLevel::notice, true},   {"fault", LogLevel::notice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
        ::testing::internal::CaptureStderr();
        // Runs inside the standard error capture because the complaint about a wrong value is part
        // of the expected text, ahead of the messages.
        launchWith(c.value);
        logOneOfEach();
        const std::string written = ::testing::internal::GetCapturedStderr();

        std::string expected;
        // Rows that complain must have a value: c.value is joined to a string here, which a null
        // pointer does not allow.
        if (c.complains)
            expected = std::string("[com.quenmoor.Ovelmere:Logging] warning: OVELMERE_LOG_LEVEL is \"") + c.value +
                       "\", which names no log level (debug, info, notice, warning or error); notices, warnings "
                       "and errors are logged.\n";
        for (LogLevel level : kEveryLevel)
            if (level >= c.level)
                expected += expectedLine(level);
        EXPECT_EQ(written, expected);
        EXPECT_EQ(processLogLevel(), c.level);
        for (LogLevel level : kEveryLevel)
            EXPECT_EQ(logLevelEnabled(level), level >= c.level) << logLevelName(level);
    }
}

TEST_F(LogLevelSetting, AWrongValueIsReportedOnceAndTheCodeCanStillSetTheLevel)
{
    ::testing::internal::CaptureStderr();
    launchWith("chatty");
    logOneOfEach();
    logOneOfEach();
    setProcessLogLevel(LogLevel::error);
    logOneOfEach();
    const std::string written = ::testing::internal::GetCapturedStderr();

    size_t complaints = 0;
    // Moves on one character after each find, so a second complaint would be counted too.
    for (size_t at = written.find("\"chatty\""); at != std::string::npos; at = written.find("\"chatty\"", at + 1))
        ++complaints;
    EXPECT_EQ(complaints, 1u) << written;
    // Two rounds ran at the fallback level, notice, before the code chose error: notice lines must
    // be there, info lines must not.
    EXPECT_EQ(written.find(expectedLine(LogLevel::info)), std::string::npos) << written;
    EXPECT_NE(written.find(expectedLine(LogLevel::notice)), std::string::npos) << written;
    EXPECT_EQ(processLogLevel(), LogLevel::error);
}

TEST_F(LogLevelSetting, CapturesSeeEveryLevelWhileStandardErrorKeepsTheCut)
{
    launchWith("warning");
    std::vector<LogLevel> outer;
    std::string written;
    std::string inner;
    {
        ScopedLogCapture capture([&](const LogMessage& message) { outer.push_back(message.level); });
        EXPECT_TRUE(logLevelEnabled(LogLevel::debug));  // the capture wants every message
        ::testing::internal::CaptureStderr();
        ovelmere::platform::testing::startLogLines("Scan");
        logOneOfEach();
        Logger(std::string(kAppLogSubsystem), "Thumbnails").debug("Another category.");
        // Taken before the outer capture leaves its scope, since captures must end in the reverse
        // order of their start.
        inner = ovelmere::platform::testing::takeLogLines();
        written = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(logLevelEnabled(LogLevel::debug));

    // Six messages from "Scan" and one from "Thumbnails"; the inner collection filters by category
    // and keeps only the six.
    EXPECT_EQ(outer.size(), 7u);  // both captures hear every message, the inner one first
    EXPECT_EQ(inner, "A message at debug.\nA message at info.\nA message at notice.\nA message at warning.\n"
                     "A message at error.\nA message at fault.\n");
    EXPECT_EQ(written, expectedLine(LogLevel::warning) + expectedLine(LogLevel::error) + expectedLine(LogLevel::fault));
}

TEST(LogLevelNames, OnlyTheFiveSettingsNameALevel)
{
    EXPECT_EQ(logLevelNamed("debug"), LogLevel::debug);
    EXPECT_EQ(logLevelNamed("error"), LogLevel::error);
    EXPECT_EQ(logLevelNamed("fault"), std::nullopt);
    // Names match exactly: a capital letter or a leading space is enough to name no level.
    EXPECT_EQ(logLevelNamed("Info"), std::nullopt);
    EXPECT_EQ(logLevelNamed(" info"), std::nullopt);
}

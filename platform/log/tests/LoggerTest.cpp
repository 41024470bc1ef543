#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ovelmere::platform;

TEST(Logger, MessagesCarrySubsystemCategoryAndLevel)
{
    std::vector<LogMessage> seen;
    {
        ScopedLogCapture capture([&](const LogMessage& message) { seen.push_back(message); });
        Logger(std::string(kAppLogSubsystem), "Scan").warning("The folder \"/a\" could not be read; the scan goes on.");
        Logger("com.quenmoor.EditingCore", "Render").info("Preview rendered.");
    }
    Logger(std::string(kAppLogSubsystem), "Scan").info("After the capture ended.");

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].subsystem, "com.quenmoor.Ovelmere");
    EXPECT_EQ(seen[0].category, "Scan");
    EXPECT_EQ(seen[0].level, LogLevel::warning);
    EXPECT_EQ(seen[0].text, "The folder \"/a\" could not be read; the scan goes on.");
    EXPECT_EQ(seen[1].subsystem, "com.quenmoor.EditingCore");
}

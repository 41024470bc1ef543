/*
 * Checks on a new database file that the guard keeps index scans off while it lives and brings
 * both settings back when it is destroyed.
 */
#include "catalogue/IndexScanSettings.h"

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere::core {
namespace {

TEST(FocusWritebackIndexScansDisabled, RestoresBothSettingsWhenItGoesOutOfScope)
{
    ovelmere::testing::TempDir dir;
    Connection connection = std::move(Connection::open((dir / "c.db").string()).value());
    auto setting = [&](const char* name) {
        return connection.queryValue<std::string>(std::string("SELECT current_setting('") + name + "')::VARCHAR").value();
    };
    const std::string maxCount = setting("index_scan_max_count");
    const std::string percentage = setting("index_scan_percentage");
    {
        // Both settings are already 0 when the guard is created, yet the values read at the start
        // must return. A guard that merely put back what it found would leave 0.
        ASSERT_TRUE(connection.execute("SET SESSION index_scan_max_count = 0;").ok());
        ASSERT_TRUE(connection.execute("SET SESSION index_scan_percentage = 0;").ok());
        FocusWritebackIndexScansDisabled guard(connection);
        EXPECT_EQ(setting("index_scan_max_count"), "0");
    }
    EXPECT_EQ(setting("index_scan_max_count"), maxCount);
    EXPECT_EQ(setting("index_scan_percentage"), percentage);
}

}  // namespace
}  // namespace ovelmere::core

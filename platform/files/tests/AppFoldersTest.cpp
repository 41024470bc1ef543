/*
 * Checks how the application's folders are derived from environment variables, first with each
 * variable set and then with the fallbacks. Each test sets all the variables it relies on, so the
 * results do not depend on the account that runs it.
 */
#include "platform/files/AppFolders.h"

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;
using ovelmere::testing::ScopedEnvironment;

TEST(AppFolders, FollowTheXdgVariables)
{
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/x/data");
    environment.set("XDG_CACHE_HOME", "/x/cache");
    environment.set("XDG_CONFIG_HOME", "/x/config");
    environment.set("TMPDIR", "/x/tmp");

    EXPECT_EQ(applicationDataFolder(), "/x/data/Ovelmere");
    EXPECT_EQ(cachesFolder(), "/x/cache/com.quenmoor.Ovelmere");
    EXPECT_EQ(configurationFolder(), "/x/config/Ovelmere");
    // The temporary folder is the variable's value as it stands, with no application subfolder
    // added.
    EXPECT_EQ(temporaryFolder(), "/x/tmp");
}

TEST(AppFolders, UnsetEmptyOrRelativeVariablesTakeTheDefaults)
{
    ScopedEnvironment environment;
    environment.set("HOME", "/home/someone");
    environment.unset("XDG_DATA_HOME");
    environment.set("XDG_CACHE_HOME", "");
    // A relative value is passed over, not joined to the home or working folder.
    environment.set("XDG_CONFIG_HOME", "relative/config");
    environment.unset("TMPDIR");

    EXPECT_EQ(applicationDataFolder(), "/home/someone/.local/share/Ovelmere");
    EXPECT_EQ(cachesFolder(), "/home/someone/.cache/com.quenmoor.Ovelmere");
    EXPECT_EQ(configurationFolder(), "/home/someone/.config/Ovelmere");
    EXPECT_EQ(temporaryFolder(), "/tmp");
}

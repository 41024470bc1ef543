/*
 * Checks that a mount's options are taken from its own mountinfo line, and that a single named
 * value can be picked out of such a list.
 */
#include "platform/volumes/MountOptions.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

using namespace ovelmere::platform;

TEST(MountOptions, ReadsTheOptionsOfTheMountsOwnLine)
{
    // The last line repeats the mount point, source and device of the second with another port, so
    // the lookup has to prefer the later line to return port=445.
    const std::string text =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "70 28 0:60 / /mnt/nas rw,relatime shared:9 - cifs //NAS/Photos rw,vers=3.1.1,port=4450,addr=10.0.0.2\n"
        "71 28 0:61 / /mnt/nas\\040two rw - cifs //nas/photos rw,vers=3.1.1\n"
        "72 28 0:60 / /mnt/nas rw - cifs //NAS/Photos rw,port=445\n";
    struct Case {
        MountEntry mount;
        const char* options;
    };
    const Case cases[] = {
        {{"/", "/dev/vda", "ext4", makedev(254, 0)}, "rw"},
        {{"/mnt/nas two", "//nas/photos", "cifs", makedev(0, 61)}, "rw,vers=3.1.1"},
        {{"/mnt/nas", "//NAS/Photos", "cifs", makedev(0, 60)}, "rw,port=445"},  // the later line of two
        {{"/mnt/nas", "//NAS/Photos", "cifs", makedev(0, 62)}, ""},             // another device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount.mountPoint);
        EXPECT_EQ(superOptionsIn(text, c.mount), c.options);
    }
}

TEST(MountOptions, FindsANamedValue)
{
    struct Case {
        const char* options;
        std::optional<std::string> port;
    };
    // The last of two ports wins. Names must match whole, so sport, portx and a bare port without
    // "=" do not count. "port=" gives a present but empty value, which differs from absent.
    const Case cases[] = {
        {"rw,vers=3.1.1,port=4450,addr=10.0.0.2", "4450"},
        {"rw,port=139,port=4450", "4450"},
        {"rw,sport=1,portx=2,port", std::nullopt},
        {"port=", ""},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(mountOptionValue(c.options, "port"), c.port);
    }
}

/*
 * Feeds typed text and recorded counts to two static functions and compares the numbers that come
 * back; no widget or application object is built.
 */
#include "app/query/QueryCountPicker.h"

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(QueryCountPicker, ReadsCountsAndSizesTheMenu)
{
    struct Case {
        const char* text;
        int64_t count;
    };
    // Spaces and tabs around the digits are allowed, a newline is not. A negative and a number
    // beyond 64 bits give 0, while 20000 can be read and is cut to 10000.
    for (const Case& c : {Case{"7", 7}, Case{" +5 ", 5}, Case{"", 0}, Case{"abc", 0}, Case{"-3", 0},
                          Case{"20000", 10000}, Case{"99999999999999999999", 0},
                          Case{"\t4\t", 4}, Case{"4\n", 0}, Case{"\n4", 0}})
        EXPECT_EQ(QueryCountPicker::parseCount(QString::fromLatin1(c.text)), c.count) << c.text;
    EXPECT_EQ(QueryCountPicker::countOptions({3, 12.7}, 5).back(), 13);
    EXPECT_EQ(QueryCountPicker::countOptions({}, 2).back(), 10);
    EXPECT_EQ(QueryCountPicker::countOptions({}, 10000).back(), 10000);
    EXPECT_EQ(QueryCountPicker::countOptions({1e300, std::nan("")}, 0).back(), 10);
    // Just inside the 64-bit range a recorded count still counts, up to the cap; at 2^63 it does not.
    EXPECT_EQ(QueryCountPicker::countOptions({9.22e18}, 0).back(), 10000);
    EXPECT_EQ(QueryCountPicker::countOptions({9223372036854775808.0}, 0).back(), 10);
}

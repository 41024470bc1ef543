/*
 * Checks the order, the separators and the number range of the counter line.
 */
#include "app/infrastructure/notices/CountsSummary.h"

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(CountsSummary, SortsByNameAndKeepsEqualNamesSideBySide)
{
    EXPECT_EQ(countsSummary({}), "");
    EXPECT_EQ(countsSummary({{"only", 0}}), "only: 0");
    EXPECT_EQ(countsSummary({{"b", 2}, {"a", 10}}), "a: 10, b: 2");
    EXPECT_EQ(countsSummary({{"b", 1}, {"a", 3}, {"b", 2}}), "a: 3, b: 1, b: 2");
    // The largest 64-bit value must print unsigned, not as -1.
    EXPECT_EQ(countsSummary({{"max", UINT64_MAX}}), "max: 18446744073709551615");
}

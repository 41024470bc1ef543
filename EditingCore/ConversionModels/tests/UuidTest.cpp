/*
 * Checks the text form of Uuid: parsing takes hex digits of either case, output is upper case, and
 * malformed text gives an empty optional.
 */
#include "EditingCore/ConversionModels/Uuid.h"

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(UuidText, WritesUpperCaseAndReadsEitherCase)
{
    const std::optional<Uuid> id = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(id->toString()), id);

    // In order: empty, no hyphens, one digit short, a non-hex G, and the first hyphen one place
    // early.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;

    const Uuid fresh = Uuid::random();
    EXPECT_NE(fresh, Uuid::random());
    // Index 14 opens the third group, after 8 + 1 + 4 + 1 characters.
    EXPECT_EQ(fresh.toString()[14], '4');  // version 4
    EXPECT_EQ(Uuid::parse(fresh.toString()), fresh);
}

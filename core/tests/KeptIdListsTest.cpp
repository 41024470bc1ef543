#include "sql/KeptIdLists.h"

#include <gtest/gtest.h>

namespace ovelmere::core {
namespace {

TEST(KeptIdLists, AnswersOnlyAtTheCountTheyWereKeptAtAndDropTheLeastRecentlyUsed)
{
    KeptIdLists lists(2);
    lists.keep("a", 7, {1, 2});
    lists.keep("b", 7, {3});
    ASSERT_NE(lists.find("a", 7), nullptr);  // "a" is now the most recently used
    lists.keep("c", 7, {4});                  // over capacity: "b" goes
    EXPECT_EQ(lists.find("b", 7), nullptr);
    ASSERT_NE(lists.find("a", 7), nullptr);
    EXPECT_EQ(*lists.find("a", 7), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(*lists.find("c", 7), (std::vector<int64_t>{4}));

    lists.keep("a", 7, {9});  // kept again under its signature: replaced, not doubled
    EXPECT_EQ(*lists.find("a", 7), (std::vector<int64_t>{9}));

    EXPECT_EQ(lists.find("a", 8), nullptr);  // the database changed: every list is dropped
    EXPECT_EQ(lists.find("c", 7), nullptr);
}

}  // namespace
}  // namespace ovelmere::core

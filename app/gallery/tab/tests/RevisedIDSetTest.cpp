/*
 * Checks that two RevisedIDSets with the same revision hold the same ids, so one number can be
 * compared instead of whole sets. The reverse doesn't hold: equal ids reached in different ways
 * have different revisions.
 */
#include "app/gallery/tab/RevisedIDSet.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(RevisedIDSet, EveryChangeAndOnlyAChangeGivesANewRevision)
{
    RevisedIDSet ids;
    EXPECT_EQ(ids.revision(), 0u);
    ids = std::set<int64_t>{1, 2, 3};
    const uint64_t filled = ids.revision();
    EXPECT_NE(filled, 0u);

    const RevisedIDSet copy = ids;
    EXPECT_EQ(copy.revision(), filled) << "a copy holds the same ids under the same revision";
    EXPECT_FALSE(ids.erase(9));
    EXPECT_EQ(ids.revision(), filled) << "nothing removed";
    // This leaves {1, 3}, the same ids that the other set is given directly below, yet the two
    // revisions must differ.
    EXPECT_TRUE(ids.erase(2));
    EXPECT_NE(ids.revision(), filled);
    EXPECT_EQ(copy.ids(), (std::set<int64_t>{1, 2, 3})) << "the copy is its own";

    RevisedIDSet other;
    other = std::set<int64_t>{1, 3};
    EXPECT_EQ(other.ids(), ids.ids());
    EXPECT_NE(other.revision(), ids.revision()) << "no two sets are given one revision";

    const uint64_t beforeMove = ids.revision();
    // The revision moves along with the ids, and the source gets a new one for its empty state.
    RevisedIDSet moved = std::move(ids);
    EXPECT_EQ(moved.revision(), beforeMove);
    EXPECT_TRUE(ids.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_NE(ids.revision(), beforeMove) << "the emptied set no longer claims the ids";

    const uint64_t emptied = ids.revision();
    ids.clear();
    EXPECT_EQ(ids.revision(), emptied) << "emptying an empty set changes nothing";
    moved.clear();
    EXPECT_NE(moved.revision(), beforeMove);
}

}  // namespace
}  // namespace ovelmere

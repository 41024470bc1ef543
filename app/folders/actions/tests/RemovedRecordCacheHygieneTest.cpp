/*
 * Checks that the cleanup deletes existing thumbnails once, passes over missing ones and leaves
 * the rest, using a rule that maps each path to a .png in a temporary folder.
 */
#include "app/folders/actions/RemovedRecordCacheHygiene.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(RemovedRecordCacheHygiene, DeletesEachExistingThumbnailOnceAndSkipsMissingOnes)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const auto urlFor = [&dir](const std::string& path) { return dir / (path + ".png"); };
    std::ofstream(urlFor("a")) << "x";
    std::ofstream(urlFor("c")) << "x";
    std::ofstream(urlFor("keep")) << "x";
    EXPECT_EQ(QCoro::waitFor(RemovedRecordCacheHygiene::removeCachedThumbnails({}, urlFor)), 0);
    // "b" has no file and the second "a" finds its file already handled, so four paths count as 2.
    EXPECT_EQ(QCoro::waitFor(RemovedRecordCacheHygiene::removeCachedThumbnails({"a", "b", "a", "c"}, urlFor)), 2);
    EXPECT_TRUE(std::filesystem::exists(urlFor("keep")));
    EXPECT_EQ(RemovedRecordCacheHygiene::removeCachedThumbnailsNow({"keep"}, urlFor), 1);

    // "b" is still listed and is left out, and "a" comes back once although it was given twice.
    EXPECT_EQ(RemovedRecordCacheHygiene::pathsNeedingThumbnailCleanup({"a", "b", "a"}, true, {"b"}),
              std::vector<std::string>{"a"});
    EXPECT_TRUE(RemovedRecordCacheHygiene::pathsNeedingThumbnailCleanup({"a"}, false, {}).empty());
}

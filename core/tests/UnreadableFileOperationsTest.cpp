// The unreadable-file operations through the process-wide catalogue: closed, then open.
#include "ingest/UnreadableFileOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_worker/CatalogueOpening.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core {
namespace {

// Runs first: nothing has opened the process's catalogue yet.
TEST(UnreadableFileOperations, AnswerNothingWhileNoCatalogueIsOpen)
{
    EXPECT_EQ(recordUnreadableFiles({{"/a/x.jpg", 1, 1, "decode"}}), 0u);
    EXPECT_TRUE(rememberedUnreadablePaths().empty());
    EXPECT_TRUE(unreadableFilesMatching({{"/a/x.jpg", 1, 1}}).empty());
}

TEST(UnreadableFileOperations, RememberAndMatchOnTheOpenCatalogue)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(coreRuntime().openCatalogue((folders.root() / "data" / "catalogue.db").string()).wait());

    EXPECT_EQ(recordUnreadableFiles({}), 0u);
    EXPECT_EQ(recordUnreadableFiles({{"/a/x.jpg", 10, 100, "decode"}, {"/a/y.jpg", 20, 200, "io"}}), 2u);
    EXPECT_EQ(rememberedUnreadablePaths(), (std::vector<std::string>{"/a/x.jpg", "/a/y.jpg"}));
    EXPECT_EQ(unreadableFilesMatching({{"/a/x.jpg", 10, 100}, {"/a/y.jpg", 21, 200}}),
              std::vector<std::string>{"/a/x.jpg"});
    EXPECT_TRUE(unreadableFilesMatching({}).empty());
}

}  // namespace
}  // namespace ovelmere::core

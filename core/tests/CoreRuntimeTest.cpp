/*
 * Checks that the application's shared runtime has its vector store hooks and open steps filled
 * in, and that a separately built runtime runs just the steps it was given. The retained catalogue
 * file, which belongs to the process, serves as the witness: opening through the application's
 * runtime changes it, and opening through the other does not.
 */
#include "runtime/CoreRuntime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::core {
namespace {

TEST(CoreRuntime, TheApplicationRuntimeWiresEveryVectorStoreStepAndOpenStep)
{
    const CoreRuntime& runtime = coreRuntime();
    EXPECT_TRUE(runtime.vectorHooks().drainFaceVectorDeletes);
    EXPECT_TRUE(runtime.vectorHooks().drainImageVectorDeletes);
    EXPECT_TRUE(runtime.vectorHooks().copyMergedFaceEmbeddings);
    EXPECT_TRUE(runtime.vectorHooks().countEmbeddings);
    EXPECT_TRUE(runtime.openSteps().createSearchTables);
    EXPECT_TRUE(runtime.openSteps().prepareIncarnation);
    EXPECT_TRUE(runtime.openSteps().installed);
}

TEST(CoreRuntime, OpensWithItsOwnStepsOnly)
{
    ovelmere::testing::TempDir dir;
    std::vector<std::string> opened;
    const CoreRuntime runtime(
        {.installed = [&](const std::string& path, const std::optional<std::string>&) { opened.push_back(path); }}, {});
    // An earlier test in the same process may have left a retained file, so its path is noted,
    // with an empty text for none, and compared instead of expecting nothing.
    const std::string before = retainedCatalogueFile() ? retainedCatalogueFile()->path : std::string();
    const std::string path = (dir / "catalogue.db").string();
    ASSERT_TRUE(runtime.openCatalogue(path).wait());
    EXPECT_EQ(opened, std::vector<std::string>{path});
    // The application's steps did not run: the retained file is still the earlier one.
    EXPECT_EQ(retainedCatalogueFile() ? retainedCatalogueFile()->path : std::string(), before);
    // The same path opened through the application's runtime does move the retained file, which
    // shows that the comparison above could have failed.
    ASSERT_TRUE(coreRuntime().openCatalogue(path).wait());
    ASSERT_TRUE(retainedCatalogueFile());
    EXPECT_EQ(retainedCatalogueFile()->path, path);
}

}  // namespace
}  // namespace ovelmere::core

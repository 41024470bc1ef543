#include "app/operationlog/FileManagerReveal.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(RevealTargets, ExistingFilesOrElseTheFirstPathsFolder)
{
    ovelmere::testing::TempDir folder;
    std::filesystem::create_directories(folder / "a");
    const std::string kept = (folder / "a" / "kept.jpg").string();
    std::ofstream(kept) << "x";
    const std::string gone = (folder / "a" / "gone.jpg").string();
    const std::string goneElsewhere = (folder / "b" / "gone.jpg").string();

    struct Case { std::vector<std::string> paths; std::vector<std::string> items; };
    const Case cases[] = {
        {{gone, kept}, {kept}},
        {{gone, goneElsewhere}, {(folder / "a").string()}},
        {{goneElsewhere, gone}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.empty() ? "no paths" : c.paths.front());
        EXPECT_EQ(revealTargets(c.paths).items, c.items);
    }
}

/*
 * Checks which paths revealTargets picks out: the files that exist, or else the first path's
 * folder if that exists, together with the folder they lie in.
 */
#include "app/operationlog/logviewer/FileManagerReveal.h"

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
    // Folder b is not created, so a list starting with this path yields nothing, even though the
    // next path's folder exists.
    const std::string goneElsewhere = (folder / "b" / "gone.jpg").string();

    const std::string a = (folder / "a").string();
    struct Case { std::vector<std::string> paths; RevealTargets targets; };
    const Case cases[] = {
        {{gone, kept}, {{kept}, a}},
        {{gone, goneElsewhere}, {{a}, a}},
        {{goneElsewhere, gone}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.empty() ? "no paths" : c.paths.front());
        EXPECT_EQ(revealTargets(c.paths), c.targets);
    }
}

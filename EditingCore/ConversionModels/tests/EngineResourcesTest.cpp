/*
 * Checks how model files are located, using throwaway directory trees that hold dummy files. The
 * tests cover a bundle beside the engine, the path arithmetic that turns a models folder into
 * three candidate folders, and the fallback to a loose file in the main folder.
 */
#include "EditingCore/ConversionModels/EngineResources.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere::editing;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path)
{
    // An ofstream does not create missing folders and would fail here without an error, so the
    // parents come first.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "model";
}

}  // namespace

TEST(EngineResourcesLookup, FindsTheBundleBesideTheEngineWhenTheMainFolderHasNone)
{
    ovelmere::testing::TempDir root;
    const EngineResources::ResourceFolders folders{root.path() / "main-resources", root.path() / "engine-resources",
                                                   root.path() / "app"};
    // The main folder exists but stays empty, so the lookup must move on from a folder that holds
    // no bundle.
    fs::create_directories(folders.mainResources);
    touch(folders.engineResources / "EditingCore_EditingCore.bundle" / "lama.onnx");

    EXPECT_EQ(EngineResources::moduleBundle(folders), folders.engineResources / "EditingCore_EditingCore.bundle");
    EXPECT_EQ(EngineResources::locateModel("lama", folders),
              folders.engineResources / "EditingCore_EditingCore.bundle" / "lama.onnx");
}

TEST(EngineResourcesLookup, AModelsFolderNamesTheCandidatesAroundIt)
{
    const EngineResources::ResourceFolders folders = EngineResources::foldersAround("/opt/ovelmere/bin/models");
    // The models folder itself is the first candidate; the other two are its sibling and its
    // parent.
    EXPECT_EQ(folders.mainResources, fs::path("/opt/ovelmere/bin/models"));
    EXPECT_EQ(folders.engineResources, fs::path("/opt/ovelmere/bin/resources"));
    EXPECT_EQ(folders.mainBundle, fs::path("/opt/ovelmere/bin"));
}

TEST(EngineResourcesLookup, FallsBackToTheMainFolderAndReportsMissingModels)
{
    ovelmere::testing::TempDir root;
    const EngineResources::ResourceFolders folders{root.path() / "main-resources", root.path() / "engine-resources",
                                                   root.path() / "app"};
    touch(folders.mainResources / "scunet.onnx");

    // Finding no bundle does not end the search: the loose file is still found below.
    EXPECT_FALSE(EngineResources::moduleBundle(folders).has_value());
    EXPECT_EQ(EngineResources::locateModel("scunet", folders), folders.mainResources / "scunet.onnx");
    EXPECT_FALSE(EngineResources::locateModel("nafnet", folders).has_value());
}


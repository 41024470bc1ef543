#include "EditingCore/ConversionModels/EngineResources.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/SerialWorkQueue.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::editing;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "model";
}

}  // namespace

TEST(EngineResourcesLookup, FindsTheBundleBesideTheEngineWhenTheMainFolderHasNone)
{
    ovelmere::testing::TempDir root;
    const EngineResources::ResourceFolders folders{root.path() / "main-resources", root.path() / "engine-resources",
                                                   root.path() / "app"};
    fs::create_directories(folders.mainResources);
    touch(folders.engineResources / "EditingCore_EditingCore.bundle" / "lama.onnx");

    EXPECT_EQ(EngineResources::moduleBundle(folders), folders.engineResources / "EditingCore_EditingCore.bundle");
    EXPECT_EQ(EngineResources::locateModel("lama", folders),
              folders.engineResources / "EditingCore_EditingCore.bundle" / "lama.onnx");
}

TEST(EngineResourcesLookup, FallsBackToTheMainFolderAndReportsMissingModels)
{
    ovelmere::testing::TempDir root;
    const EngineResources::ResourceFolders folders{root.path() / "main-resources", root.path() / "engine-resources",
                                                   root.path() / "app"};
    touch(folders.mainResources / "scunet.onnx");

    EXPECT_FALSE(EngineResources::moduleBundle(folders).has_value());
    EXPECT_EQ(EngineResources::locateModel("scunet", folders), folders.mainResources / "scunet.onnx");
    EXPECT_FALSE(EngineResources::locateModel("nafnet", folders).has_value());
}

TEST(SerialWorkQueueTest, RunsItemsOneAtATimeInOrderOnItsOwnThread)
{
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::thread::id worker;
    {
        SerialWorkQueue queue(".render");
        EXPECT_EQ(queue.label(), "com.quenmoor.Vantelle.render");
        for (int i = 0; i < 50; ++i)
            queue.submit([&, i] {
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                order.push_back(i);
                worker = std::this_thread::get_id();
                running.fetch_sub(1);
            });
    }  // destruction drains the queue
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialWorkQueueTest, TwoOwnersHaveTwoQueues)
{
    SerialWorkQueue first(".render");
    SerialWorkQueue second(".render");
    std::promise<std::thread::id> firstThread;
    std::promise<std::thread::id> secondThread;
    first.submit([&] { firstThread.set_value(std::this_thread::get_id()); });
    second.submit([&] { secondThread.set_value(std::this_thread::get_id()); });
    EXPECT_NE(firstThread.get_future().get(), secondThread.get_future().get());
}

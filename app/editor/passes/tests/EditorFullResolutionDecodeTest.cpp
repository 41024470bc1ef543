#include "app/editor/passes/EditorFullResolutionDecode.h"

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace Loader = editing::NegativeImageLoader;
using testing::TempDir;
using testing::writeJpegFixture;

// The text a future's failure carries, or "" when it holds an image.
std::string failureOf(const QFuture<editing::ImageHandle>& future)
{
    try {
        future.result();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Keeps every queue of the heavy decode pool busy until it goes (one call per queue, round robin).
struct HeavyQueuesHeld {
    std::promise<void> gate;
    HeavyQueuesHeld()
    {
        std::shared_future<void> opened = gate.get_future().share();
        for (int i = 0; i < 3; ++i)
            Loader::queue(true).async([opened] { opened.wait(); });
    }
    ~HeavyQueuesHeld() { gate.set_value(); }
};

TEST(EditorFullResolutionDecode, ADecodeLandsItsImageOrTheLoadersErrorAndOneCalledOffIsOverAtOnce)
{
    TempDir dir;
    writeJpegFixture(dir.path() / "photo.jpg", 64, 48, nullptr);
    const auto landed = EditorFullResolutionDecode::start(dir.path() / "photo.jpg");
    const editing::ImageHandle image = landed->future().result();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 64);
    EXPECT_EQ(image->height(), 48);
    landed->cancel();  // too late to matter: the image stays
    EXPECT_EQ(landed->future().result(), image);

    const auto missing = EditorFullResolutionDecode::start(dir.path() / "missing.jpg");
    EXPECT_EQ(failureOf(missing->future()), "Cannot read missing.jpg");

    // Called off before its turn: its awaiters are told at once and the owner need not wait for
    // the queue ahead of it, whose turn then passes without a decode.
    std::shared_ptr<EditorFullResolutionDecode> queued;
    {
        HeavyQueuesHeld held;
        queued = EditorFullResolutionDecode::start(dir.path() / "scan.tif");
        EXPECT_FALSE(queued->future().isFinished());
        queued->cancel();
        EXPECT_TRUE(queued->future().isFinished());
        queued->waitUntilIdle();
        EXPECT_FALSE(queued->isRunning());
    }
    EXPECT_EQ(failureOf(queued->future()), "The full-resolution decode was cancelled.");
}

}  // namespace
}  // namespace ovelmere

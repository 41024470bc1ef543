#include "app/cloud/CloudMaterializeEngine.h"

#include <condition_variable>
#include <fstream>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using Kind = CloudMaterializeOutcome::Kind;

// A coordinated read that blocks until released, as a stalled provider does.
struct StalledProvider {
    // Guards open and reads, which the blocked read and the test may touch from different threads.
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    int reads = 0;

    CloudMaterializeTriggerRegistry::CoordinatedRead read()
    {
        // The callback captures this, so the provider must outlive the registry that holds it. In
        // the test it is declared first and therefore destroyed last.
        return [this](const std::filesystem::path&) -> std::optional<std::string> {
            std::unique_lock guard(lock);
            ++reads;
            // The predicate covers spurious wake-ups and also a release that came before the wait:
            // with open already true the read returns at once.
            released.wait(guard, [this] { return open; });
            return std::nullopt;
        };
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        released.notify_all();
    }
};

class CloudMaterializeEngineTest : public ::testing::Test {
protected:
    int m_argc = 0;
    QCoreApplication m_app{m_argc, nullptr};
    testing::TempDir m_dir;
};

TEST_F(CloudMaterializeEngineTest, AnswersLocalMissingAndDamagedFilesWithoutARequest)
{
    // Needs no lock, since the test expects that the callback is never run.
    int reads = 0;
    CloudMaterializeTriggerRegistry registry([&reads](const std::filesystem::path&) -> std::optional<std::string> {
        ++reads;
        return std::nullopt;
    });
    const auto local = m_dir.path() / "local.jpg";
    std::ofstream(local) << "bytes";
    const auto empty = m_dir.path() / "empty.jpg";
    std::ofstream(empty).flush();

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, local, 60, {})).kind, Kind::notPlaceholder);
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, m_dir.path() / "gone", 60, {})).kind,
              Kind::notPlaceholder);
    EXPECT_LT(timer.elapsed(), 200);  // no 250 ms sleep was taken
    // A sparse file on this disk has nothing in any cloud to fetch: it is the local file it is.
    const auto sparse = m_dir.path() / "sparse.jpg";
    std::ofstream(sparse).flush();
    // Raises the length without writing data, which leaves a hole where the file system supports
    // it.
    std::filesystem::resize_file(sparse, 5'000'000);
    // Gives a size only for an unmarked file without blocks on a local disk; elsewhere this part
    // has nothing to test.
    if (unallocatedLocalFileSize(sparse)) {
        EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, sparse, 60, {})).kind, Kind::notPlaceholder);
    }
    const auto damaged = QCoro::waitFor(materializeCloudPlaceholder(registry, empty, 60, {}));
    EXPECT_EQ(damaged.kind, Kind::failed);
    // An empty file gets a refusal of its own, as there are no bytes to wait for, while a missing
    // file above is simply no placeholder.
    EXPECT_EQ(damaged.refusal, CloudMaterializeRefusal::damagedZeroByte);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(registry.inFlight(), 0);
}

TEST_F(CloudMaterializeEngineTest, ParksAStalledRequestAndLaterCallsWaitForIt)
{
    StalledProvider provider;
    CloudMaterializeTriggerRegistry registry(provider.read());
    const auto file = m_dir.path() / "cloud.jpg";
    ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(file, 5 * 1024 * 1024));

    // With an allowance of 0 the call gives up at once, but the read it started goes on and stays
    // parked.
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, file, 0, {})).kind, Kind::timedOut);
    EXPECT_TRUE(registry.hasParkedTriggers());
    EXPECT_FALSE(registry.hasLapsedEntry());  // its allowance is still running

    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, file, 0.3, {})).kind, Kind::timedOut);
    int cancelChecks = 0;
    // The first check answers false and the second true, so the cancel arrives after the call has
    // begun, long before its 60 seconds are over.
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, file, 60, [&cancelChecks] {
                  return ++cancelChecks > 1;
              })).kind,
              Kind::cancelled);
    {
        std::lock_guard guard(provider.lock);
        EXPECT_EQ(provider.reads, 1);  // the waiting calls started nothing
    }
    provider.release();
    QElapsedTimer timer;
    timer.start();
    // Events are processed while waiting so that work posted back to this thread can run. The
    // 60-second bound turns a stuck request into a failed check instead of a hang.
    while (registry.hasParkedTriggers() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(registry.hasParkedTriggers());
    EXPECT_EQ(registry.inFlight(), 0);
}

TEST_F(CloudMaterializeEngineTest, ProvesBytesByAllocation)
{
    const auto file = m_dir.path() / "cloud.jpg";
    // The provider writes the whole file: the bytes are on disk.
    CloudMaterializeTriggerRegistry filling([](const std::filesystem::path& path) -> std::optional<std::string> {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(1 << 20, 'x');
        ovelmere::testing::clearCloudPlaceholderMark(path);
        return std::nullopt;
    });
    ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(file, 1 << 20));
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(filling, file, 5, {})).kind, Kind::materialized);

    // The provider answers success but leaves a file of 0 bytes: never proven, the wait runs out.
    CloudMaterializeTriggerRegistry emptying([](const std::filesystem::path& path) -> std::optional<std::string> {
        std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
        return std::nullopt;
    });
    // Every case ends with the file in another state, so the placeholder is made anew at the same
    // path.
    ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(file, 1 << 20));
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(emptying, file, 0.6, {})).kind, Kind::timedOut);

    CloudMaterializeTriggerRegistry refusing([](const std::filesystem::path&) -> std::optional<std::string> {
        // A returned text ends the call as failed at once and is passed on unchanged as the error.
        return "the provider refused";
    });
    ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(file, 1 << 20));
    const auto refused = QCoro::waitFor(materializeCloudPlaceholder(refusing, file, 5, {}));
    EXPECT_EQ(refused.kind, Kind::failed);
    EXPECT_EQ(refused.error, "the provider refused");
}

TEST(CloudDownloadTimeout, GrowsWithSizeUpToAnHour)
{
    EXPECT_EQ(cloudDownloadTimeout(std::nullopt), 120);
    EXPECT_EQ(cloudDownloadTimeout(0), 120);
    // The values fit 120 seconds plus 300 for each 1,000,000,000 bytes: 120 + 300 = 420. For 11.6
    // billion bytes that is 120 + 3480 = 3600, exactly the cap; 50 billion would give 15120 and is
    // cut to 3600.
    EXPECT_EQ(cloudDownloadTimeout(1'000'000'000), 420);
    EXPECT_EQ(cloudDownloadTimeout(11'600'000'000), 3600);
    EXPECT_EQ(cloudDownloadTimeout(50'000'000'000), 3600);
}

}  // namespace
}  // namespace ovelmere

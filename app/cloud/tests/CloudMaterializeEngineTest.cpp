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
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using Kind = CloudMaterializeOutcome::Kind;

// A sparse file: a size and nothing allocated, as a provider leaves a placeholder.
void makePlaceholder(const std::filesystem::path& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// A coordinated read that blocks until released, as a stalled provider does.
struct StalledProvider {
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    int reads = 0;

    CloudMaterializeTriggerRegistry::CoordinatedRead read()
    {
        return [this](const std::filesystem::path&) -> std::optional<std::string> {
            std::unique_lock guard(lock);
            ++reads;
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
    const auto damaged = QCoro::waitFor(materializeCloudPlaceholder(registry, empty, 60, {}));
    EXPECT_EQ(damaged.kind, Kind::failed);
    EXPECT_EQ(damaged.refusal, CloudMaterializeRefusal::damagedZeroByte);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(registry.inFlight(), 0);
}

TEST_F(CloudMaterializeEngineTest, ParksAStalledRequestAndLaterCallsWaitForIt)
{
    StalledProvider provider;
    CloudMaterializeTriggerRegistry registry(provider.read());
    const auto file = m_dir.path() / "cloud.jpg";
    makePlaceholder(file, 5 * 1024 * 1024);

    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, file, 0, {})).kind, Kind::timedOut);
    EXPECT_TRUE(registry.hasParkedTriggers());
    EXPECT_FALSE(registry.hasLapsedEntry());  // its allowance is still running

    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(registry, file, 0.3, {})).kind, Kind::timedOut);
    int cancelChecks = 0;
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
    while (registry.hasParkedTriggers() && timer.elapsed() < 5000)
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
        return std::nullopt;
    });
    makePlaceholder(file, 1 << 20);
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(filling, file, 5, {})).kind, Kind::materialized);

    // The provider answers success but leaves a file of 0 bytes: never proven, the wait runs out.
    CloudMaterializeTriggerRegistry emptying([](const std::filesystem::path& path) -> std::optional<std::string> {
        std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
        return std::nullopt;
    });
    makePlaceholder(file, 1 << 20);
    EXPECT_EQ(QCoro::waitFor(materializeCloudPlaceholder(emptying, file, 0.6, {})).kind, Kind::timedOut);

    CloudMaterializeTriggerRegistry refusing([](const std::filesystem::path&) -> std::optional<std::string> {
        return "the provider refused";
    });
    makePlaceholder(file, 1 << 20);
    const auto refused = QCoro::waitFor(materializeCloudPlaceholder(refusing, file, 5, {}));
    EXPECT_EQ(refused.kind, Kind::failed);
    EXPECT_EQ(refused.error, "the provider refused");
}

TEST(CloudDownloadTimeout, GrowsWithSizeUpToAnHour)
{
    EXPECT_EQ(cloudDownloadTimeout(std::nullopt), 120);
    EXPECT_EQ(cloudDownloadTimeout(0), 120);
    EXPECT_EQ(cloudDownloadTimeout(1'000'000'000), 420);
    EXPECT_EQ(cloudDownloadTimeout(11'600'000'000), 3600);
    EXPECT_EQ(cloudDownloadTimeout(50'000'000'000), 3600);
}

}  // namespace
}  // namespace ovelmere

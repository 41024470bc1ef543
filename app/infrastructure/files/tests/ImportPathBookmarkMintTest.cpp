#include "app/infrastructure/files/ImportPathBookmarkMint.h"

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using namespace std::chrono_literals;
using Kind = ImportPathBookmarkMint::Outcome::Kind;

namespace {

QCoreApplication& application()
{
    return ovelmere::testing::ensureApplication();
}

// A drive that does not answer: creations for paths below "/hang/" wait until released.
class HangingDrive {
public:
    // Blocks the calling thread for a "/hang/" path until release(). After waking it falls through
    // to the normal answer, so a hung creation ends in success, only late.
    platform::MintedBookmark create(const std::string& path)
    {
        if (path.rfind("/hang/", 0) == 0) {
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            // The predicate covers spurious wake-ups and also lets a "/hang/" creation that starts
            // after release() pass without blocking.
            m_changed.wait(lock, [this] { return m_released; });
            --m_waiting;
        }
        if (path.rfind("/refuse/", 0) == 0)
            return {.error = platform::BookmarkError{platform::kPosixErrorDomain, EACCES, "refused"}};
        return {.data = {'b', 'm'}};
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Reads the count under the same mutex that create() changes it under, so the test thread can
    // poll it while workers are blocked.
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_released = false;
};

std::vector<std::pair<std::string, ImportPathBookmarkMint::Outcome>> mintAll(ImportPathBookmarkMint& mint,
                                                                          std::vector<std::string> paths,
                                                                          std::chrono::milliseconds within)
{
    return QCoro::waitFor(mint.mintAll(std::move(paths), within));
}

// Gives the polling loop a short wait that keeps the event loop running instead of blocking the
// main thread.
QCoro::Task<void> pause(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

}  // namespace

TEST(ImportPathBookmarkMint, HungCreationsMakeTheBatchLateAndKeepTheirSlots)
{
    application();
    HangingDrive drive;
    // The lambda refers to `drive`, so the drive is declared first and outlives the mint. The mint
    // sits in a unique_ptr so that the test can destroy it before it reads the log.
    auto mint = std::make_unique<ImportPathBookmarkMint>([&](const std::string& p) { return drive.create(p); });

    platform::testing::startLogLines("Console");
    // Five paths meet four slots: 1 to 4 start and hang, and 5 never gets a turn. All five are
    // late, but the log gives a different reason for the fifth.
    const auto first = mintAll(*mint, {"/hang/1", "/hang/2", "/hang/3", "/hang/4", "/hang/5"}, 300ms);
    ASSERT_EQ(first.size(), 5u);
    for (const auto& [path, outcome] : first) {
        SCOPED_TRACE(path);
        EXPECT_EQ(outcome.kind, Kind::late);
    }
    EXPECT_EQ(drive.waiting(), 4);  // answered while the drive still hangs

    // The four hung creations still hold every slot: a later batch gets no turn.
    const auto second = mintAll(*mint, {"/fast/a"}, 150ms);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].second.kind, Kind::late);

    // The drive answers: the late creations release their slots, and their answers are dropped.
    drive.release();
    // waiting() reaches 0 once all four creations have left the wait. They may still be on their
    // way back to the mint, so the next batch gets a generous 2 s.
    while (drive.waiting() > 0)
        QCoro::waitFor(pause(10ms));
    const auto third = mintAll(*mint, {"/fast/b"}, 2s);
    mint.reset();  // waits for the released creations to finish writing
    const std::string lines = platform::testing::takeLogLines();

    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].second.kind, Kind::minted);
    EXPECT_NE(lines.find("No security-scoped bookmark for import, its turn did not come in time: /hang/5\n"),
              std::string::npos);
    EXPECT_NE(lines.find("No security-scoped bookmark for import, its turn did not come in time: /fast/a\n"),
              std::string::npos);
    for (const char* path : {"/hang/1", "/hang/2", "/hang/3", "/hang/4"})
        EXPECT_NE(lines.find(std::string("No security-scoped bookmark for import, it answered after its time: ") + path),
                  std::string::npos)
            << path;
    EXPECT_NE(lines.find("Saved security-scoped bookmark for import: /fast/b\n"), std::string::npos);
}

TEST(ImportPathBookmarkMint, AnswersMintedFailedAndFolderFlagsPerItem)
{
    application();
    ovelmere::testing::TempDir dir;
    std::filesystem::create_directories(dir / "Folder");
    const std::string folder = (dir / "Folder").string();
    HangingDrive drive;
    ImportPathBookmarkMint mint([&](const std::string& p) { return drive.create(p); });

    platform::testing::startLogLines("Console");
    // The four paths cover separate cases: a real folder given without a trailing slash, a refused
    // creation, a missing path with a trailing slash and a missing path without one. Only the
    // first can get its folder flag from the disk.
    const auto answers = mintAll(mint, {folder, "/refuse/x.jpg", "/gone/Card/", "/gone/file.jpg"}, 2s);
    const std::string lines = platform::testing::takeLogLines();

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].first, folder);
    EXPECT_EQ(answers[0].second.kind, Kind::minted);
    EXPECT_TRUE(answers[0].second.minted.isDirectory);
    EXPECT_EQ(answers[0].second.minted.data, (std::vector<uint8_t>{'b', 'm'}));
    EXPECT_EQ(answers[1].second.kind, Kind::failed);
    // Unreadable directory facts: a trailing slash still says folder.
    EXPECT_EQ(answers[2].second.kind, Kind::minted);
    EXPECT_TRUE(answers[2].second.minted.isDirectory);
    EXPECT_FALSE(answers[3].second.minted.isDirectory);
    EXPECT_NE(lines.find("Failed to create security-scoped bookmark for /refuse/x.jpg: refused\n"), std::string::npos);
}

TEST(ImportPathBookmarkMint, AnEmptyListAnswersAtOnce)
{
    application();
    bool called = false;
    // The creation function records any call, so the test can show that an empty list never
    // reaches it.
    ImportPathBookmarkMint mint([&](const std::string&) {
        called = true;
        return platform::MintedBookmark{};
    });
    EXPECT_TRUE(mintAll(mint, {}, 2s).empty());
    EXPECT_FALSE(called);
}

TEST(ImportPathBookmarkMint, MintsRealBookmarksThroughTheSystemLayer)
{
    application();
    ovelmere::testing::TempDir dir;
    std::filesystem::create_directories(dir / "Roll");
    const std::string folder = (dir / "Roll").string();
    ImportPathBookmarkMint mint;
    platform::testing::startLogLines("Console");
    const auto answers = mintAll(mint, {folder}, 2s);
    platform::testing::takeLogLines();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].second.kind, Kind::minted);
    const platform::BookmarkResolution resolved = platform::resolveBookmark(answers[0].second.minted.data);
    EXPECT_EQ(resolved.state, platform::BookmarkState::fresh);
}

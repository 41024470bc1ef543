/*
 * Makes bookmarks for a batch of paths on a thread pool without letting slow ones hold up the
 * caller past a deadline. mintAll() starts a mintOne() task per path; each polls for a slot, then
 * starts a timer and a pool job that race to fill one Answer. The waiting task resumes with
 * whichever came first, while the job keeps its slot until the creation ends. State holds what the
 * jobs share.
 */
#include "app/infrastructure/files/ImportPathBookmarkMint.h"

#include <mutex>
#include <optional>
#include <semaphore>

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <sys/stat.h>

#include "app/infrastructure/process/ConsoleLine.h"

namespace ovelmere {

struct ImportPathBookmarkMint::State {
    // The count must not be negative, and up to 64 is certain to fit the semaphore. With 0 no slot
    // is ever free, and items end as late.
    State(Creator make, int concurrentCreations)
        : creator(std::move(make))
        , freeSlots(concurrentCreations)
    {
    }
    Creator creator;
    // A slot is held from the start of a creation to its end, also after its item was answered
    // late: a creation that hangs keeps its slot, and later items wait for it.
    std::counting_semaphore<64> freeSlots;
};

namespace {

constexpr auto kSlotPollInterval = std::chrono::milliseconds(50);

using Outcome = ImportPathBookmarkMint::Outcome;

// Where the waiting task and the two work items of one item meet; the first answer wins.
class Answer {
public:
    Answer() { m_promise->start(); }
    // Call this before deliver() can run, since that empties m_promise; mintOne() does so before
    // it starts the timer and the job.
    QFuture<Outcome> future() { return m_promise->future(); }

    // True when this call answered the waiting task.
    bool deliver(Outcome outcome)
    {
        std::optional<QPromise<Outcome>> taken;
        {
            // Only the swap needs the lock. The promise is finished outside it because that can
            // run continuations, and a second caller finds nothing to take.
            std::lock_guard lock(m_mutex);
            taken.swap(m_promise);
        }
        if (!taken)
            return false;
        taken->addResult(std::move(outcome));
        taken->finish();
        return true;
    }

private:
    std::mutex m_mutex;
    std::optional<QPromise<Outcome>> m_promise{std::in_place};
};

bool isDirectoryPath(const std::string& path)
{
    struct stat facts {};
    if (::stat(path.c_str(), &facts) == 0)
        return S_ISDIR(facts.st_mode);
    // When stat fails, a trailing slash is the only sign left of a folder.
    return !path.empty() && path.back() == '/';
}

}  // namespace

ImportPathBookmarkMint::ImportPathBookmarkMint(Creator creator, int concurrentCreations)
    : m_state(std::make_shared<State>(std::move(creator), concurrentCreations))
{
    m_queue.setObjectName(QStringLiteral("com.quenmoor.Ovelmere.import-path-bookmarks"));
    // There are as many threads as slots, so a job that holds a slot need not queue behind
    // another; the pool gets at least one thread.
    m_queue.setMaxThreadCount(std::max(concurrentCreations, 1));
}

ImportPathBookmarkMint::~ImportPathBookmarkMint()
{
    // Blocks until the jobs already handed to the pool have ended, including those whose items
    // were answered as late.
    m_queue.waitForDone();
}

ImportPathBookmarkMint& ImportPathBookmarkMint::shared()
{
    // Never destroyed, so process exit does not wait in the destructor for a creation that is
    // still running.
    static auto* mint = new ImportPathBookmarkMint();
    return *mint;
}

ImportPathBookmarkMint::Creator ImportPathBookmarkMint::defaultCreator()
{
    return [](const std::string& path) { return platform::mintBookmark(path); };
}

QCoro::Task<std::vector<std::pair<std::string, Outcome>>> ImportPathBookmarkMint::mintAll(
    std::vector<std::string> paths, std::chrono::milliseconds within)
{
    std::vector<std::pair<std::string, Outcome>> answers;
    if (paths.empty())
        co_return answers;
    // One deadline covers the whole batch, and time spent waiting for a slot counts against it.
    // Ten slow paths therefore take about `within`, not ten times that.
    const auto deadline = std::chrono::steady_clock::now() + within;
    // Tasks start at once, so every item runs side by side; they are collected in order.
    std::vector<QCoro::Task<Outcome>> running;
    running.reserve(paths.size());
    for (const std::string& path : paths)
        running.push_back(mintOne(path, deadline));
    // Collecting by index keeps the answers in the order of the input, duplicates included,
    // whichever item finishes first.
    for (size_t i = 0; i < paths.size(); ++i)
        answers.emplace_back(paths[i], co_await std::move(running[i]));
    co_return answers;
}

QCoro::Task<Outcome> ImportPathBookmarkMint::mintOne(std::string path, std::chrono::steady_clock::time_point deadline)
{
    // Polling, never blocking a thread on the semaphore.
    while (!m_state->freeSlots.try_acquire()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            printConsoleLine("No security-scoped bookmark for import, its turn did not come in time: " + path,
                             platform::LogLevel::warning);
            co_return Outcome{.kind = Outcome::Kind::late};
        }
        co_await QCoro::sleepFor(kSlotPollInterval);
    }
    // The slot may be won just after the deadline, so the remainder is held at zero.
    const auto left = std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());

    auto answer = std::make_shared<Answer>();
    QFuture<Outcome> answered = answer->future();
    // Rounding up keeps the timer from being set shorter than the time left. It needs a running
    // event loop on the calling thread.
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left),
                       [answer] { answer->deliver(Outcome{.kind = Outcome::Kind::late}); });
    // The job captures the shared state and the answer rather than `this` or local references,
    // because the coroutine may have returned before it ends.
    m_queue.start([state = m_state, answer, path] {
        const platform::MintedBookmark made = state->creator(path);
        if (!made.ok()) {
            printConsoleLine("Failed to create security-scoped bookmark for " + path + ": " + made.error->description,
                             platform::LogLevel::error);
            answer->deliver(Outcome{.kind = Outcome::Kind::failed});
        } else {
            const Outcome minted{.kind = Outcome::Kind::minted,
                                 .minted = {.path = path, .data = made.data, .isDirectory = isDirectoryPath(path)}};
            // The result of deliver() shows whether the bookmark reached the caller; one made
            // after the timer fired is dropped and logged as a warning.
            if (answer->deliver(minted))
                printConsoleLine("Saved security-scoped bookmark for import: " + path, platform::LogLevel::debug);
            else
                printConsoleLine("No security-scoped bookmark for import, it answered after its time: " + path,
                                 platform::LogLevel::warning);
        }
        state->freeSlots.release();
    });
    co_return co_await answered;
}

}  // namespace ovelmere

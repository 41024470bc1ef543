/*
 * Asks whether each of a set of roots lies on a volume that is not mounted, and gives up on the
 * slow ones after half a second. quickVolumePresence starts a probe for each root on its own
 * thread pool; probes and time-out report into one shared box, which fulfils a single future once
 * the last root has answered or the limit has passed. A process-wide set of running probes keeps a
 * hung root from tying up another thread at the next check.
 */
#include "app/folders/locations/QuickMountCheck.h"

#include <map>
#include <memory>
#include <mutex>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include "app/folders/locations/SourceLocationSweep.h"

namespace ovelmere {
namespace {

constexpr int kLimitMs = 500;

QThreadPool& mountCheckPool()
{
    // Concurrent and roomy: a probe stuck on a network volume holds up no other probe.
    static QThreadPool* pool = [] {
        // Never deleted, because the destructor of a QThreadPool waits for its running tasks and a
        // hung probe would then hold up the program's end.
        auto* created = new QThreadPool();
        created->setObjectName(QStringLiteral("mount-check"));
        created->setMaxThreadCount(16);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return *pool;
}

// Roots whose probe has started and not returned, across every check.
struct ProbesInFlight {
    std::mutex lock;
    std::set<std::string> roots;
};

ProbesInFlight& probesInFlight()
{
    static ProbesInFlight* inFlight = new ProbesInFlight();
    return *inFlight;
}

enum class Answer { mounted, absent, timedOut };

// One check in progress, shared by its probes and its time-out; finished exactly once.
class QuickMountCheckBox {
public:
    explicit QuickMountCheckBox(std::set<std::string> expected) : m_expected(std::move(expected))
    {
        m_promise.start();
    }

    QFuture<QuickMountCheckResult> future() { return m_promise.future(); }

    void record(const std::string& root, Answer answer)
    {
        std::unique_lock lock(m_lock);
        // An answer that arrives after the time-out is dropped, as the promise can be finished
        // only once.
        if (m_resumed)
            return;
        m_answers[root] = answer;
        if (m_answers.size() == m_expected.size())
            finish(lock);
    }

    void timeOut()
    {
        std::unique_lock lock(m_lock);
        if (m_resumed)
            return;
        // Answers already given stay, since try_emplace fills only the gaps: of three roots with
        // one absent and two silent, one is reported absent and two timed out.
        for (const std::string& root : m_expected)
            m_answers.try_emplace(root, Answer::timedOut);
        finish(lock);
    }

private:
    void finish(std::unique_lock<std::mutex>& lock)
    {
        QuickMountCheckResult result;
        for (const auto& [root, answer] : m_answers) {
            if (answer == Answer::absent)
                result.absent.insert(root);
            else if (answer == Answer::timedOut)
                result.timedOut.insert(root);
        }
        // Set under the lock, so no second caller gets here; the lock is released before the
        // promise publishes, so whatever the result wakes never runs under it.
        m_resumed = true;
        lock.unlock();
        m_promise.addResult(result);
        m_promise.finish();
    }

    std::mutex m_lock;
    std::set<std::string> m_expected;
    std::map<std::string, Answer> m_answers;
    QPromise<QuickMountCheckResult> m_promise;
    bool m_resumed = false;
};

}  // namespace

bool isOnMissingVolume(const std::string& path, const std::vector<std::string>& mountRoots)
{
    const std::optional<std::string> root = sourceVolumeRoot(path, mountRoots);
    return root && !volumeFolderPresent(*root);
}

QCoro::Task<QuickMountCheckResult> quickVolumePresence(std::set<std::string> roots, std::vector<std::string> mountRoots,
                                                       std::function<bool(const std::string&)> probe)
{
    // With no roots no answer would ever complete the box, and the caller would wait out the whole
    // limit.
    if (roots.empty())
        co_return QuickMountCheckResult{};
    if (!probe)
        probe = [mountRoots](const std::string& root) { return isOnMissingVolume(root, mountRoots); };
    auto box = std::make_shared<QuickMountCheckBox>(roots);
    QFuture<QuickMountCheckResult> answer = box->future();
    for (const std::string& root : roots) {
        bool started = false;
        {
            ProbesInFlight& inFlight = probesInFlight();
            const std::lock_guard lock(inFlight.lock);
            started = inFlight.roots.insert(root).second;
        }
        if (!started) {
            box->record(root, Answer::timedOut);
            continue;
        }
        mountCheckPool().start([box, root, probe] {
            const bool absent = probe(root);
            {
                ProbesInFlight& inFlight = probesInFlight();
                const std::lock_guard lock(inFlight.lock);
                // Taken out before the answer is recorded, so a check started on that answer can
                // probe the root again.
                inFlight.roots.erase(root);
            }
            box->record(root, absent ? Answer::absent : Answer::mounted);
        });
    }
    QTimer::singleShot(kLimitMs, [box] { box->timeOut(); });
    co_return co_await answer;
}

}  // namespace ovelmere

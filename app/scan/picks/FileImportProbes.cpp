#include "app/scan/picks/FileImportProbes.h"

#include <cerrno>
#include <coroutine>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QTimer>

#include "app/scan/common/BootClockWait.h"
#include "app/scan/picks/FileIdentityChecks.h"
#include "app/scan/picks/FileImportProbeScheduler.h"
#include "platform/threading/BootClock.h"

namespace ovelmere {
namespace {

using platform::BootClock;

}  // namespace

// The wait of one call: it ends at the probe's answer or when its time is up, whichever comes
// first. Main thread.
struct FileImportProbeCallWait {
    std::optional<FileImportProbeOutcome> outcome{};
    bool ended = false;
    std::coroutine_handle<> waiting{};

    void end()
    {
        if (ended)
            return;
        ended = true;
        if (std::coroutine_handle<> resumed = std::exchange(waiting, {}))
            resumed.resume();
    }
};

namespace {

// Holds its wait by plain pointer: the call keeps the wait alive, and GCC 12 destroys a
// temporary of a co_await expression twice.
struct CallEnd {
    FileImportProbeCallWait* wait;
    bool await_ready() const noexcept { return wait->ended; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiting = handle; }
    void await_resume() const noexcept {}
};

// The wait resumes its call from the event loop, never from inside the code that ended it.
void endSoon(const std::shared_ptr<FileImportProbeCallWait>& wait)
{
    QTimer::singleShot(0, [wait] { wait->end(); });
}

bool callIsCancelled(const FileImportProbeRunOptions& options)
{
    return (options.isCancelled && options.isCancelled()) ||
           (options.cancellation && options.cancellation->isCancelled());
}

}  // namespace

void FileImportProbeCancellation::cancel()
{
    m_cancelled = true;
    if (m_wake)
        m_wake();
}

FileImportProbes::Lane FileImportProbes::lane(const FileImportPick& pick)
{
    // A pick not known to be on a local volume may be on a share that hangs: it never takes
    // the boot volume's one probe.
    if (pick.isLocalVolume != true || !pick.volumeRoot)
        return Lane::other;
    return *pick.volumeRoot == "/" ? Lane::internalDisk : Lane::localVolume;
}

QCoro::Task<FileImportProbeAnswer> FileImportProbes::run(FileImportPick pick, std::shared_ptr<FileImportScopedPick> scope,
                                                         RunOptions options)
{
    if (callIsCancelled(options))
        co_return FileImportProbeAnswer{};
    const std::shared_ptr<FileImportProbeScheduler> scheduler =
        options.scheduler ? options.scheduler : FileImportProbeScheduler::shared();
    const auto wait = std::make_shared<FileImportProbeCallWait>();
    const QUuid ticket = submitCall(*scheduler, pick, scope, options, wait);
    const BootClock::time_point started = BootClock::now();
    // On the boot clock: the time the machine slept counts.
    afterOnBootClock(QCoreApplication::instance(), options.wait, [wait] { wait->end(); });
    CallEnd ending{wait.get()};
    co_await ending;
    if (options.cancellation)
        options.cancellation->m_wake = nullptr;
    // A probe still waiting in its lane need not run; one running ends on its own.
    scheduler->withdraw(ticket, pick, scope);
    if (wait->outcome) {
        const bool ready = wait->outcome->result == FileImportProbeResult::ready;
        co_return FileImportProbeAnswer{.result = wait->outcome->result,
                                        .scope = ready ? std::move(wait->outcome->scope) : nullptr,
                                        .openError = wait->outcome->openError};
    }
    if (callIsCancelled(options))
        co_return FileImportProbeAnswer{};
    const std::optional<BootClock::time_point> running = scheduler->startedAt(FileImportProbeRoot::forPick(pick));
    co_return FileImportProbeAnswer{.rootIsStuck = running && *running <= started};
}

QUuid FileImportProbes::submitCall(FileImportProbeScheduler& scheduler, const FileImportPick& pick,
                                   const std::shared_ptr<FileImportScopedPick>& scope, const RunOptions& options,
                                   const std::shared_ptr<FileImportProbeCallWait>& wait)
{
    const QUuid ticket = scheduler.submit(
        {.pick = pick, .scope = scope},
        [wait](FileImportProbeOutcome outcome) {
            if (wait->ended || wait->outcome)
                return;
            wait->outcome = std::move(outcome);
            endSoon(wait);
        },
        options.body);
    if (options.cancellation)
        options.cancellation->m_wake = [wait] { endSoon(wait); };
    return ticket;
}

FileImportProbeOutcome defaultFileImportProbeBody(const FileImportPick& pick,
                                                  const std::shared_ptr<FileImportScopedPick>& scope)
{
    if (scope) {
        if (scope->isStillValid())
            return {.result = FileImportProbeResult::ready, .scope = scope};
        return {};
    }
    if (std::shared_ptr<FileImportScopedPick> opened = FileImportScopedPick::open(pick))
        return {.result = FileImportProbeResult::ready, .scope = std::move(opened)};
    const int error = errno;
    if (pickDriveIsGone(pick))
        return {};
    if (error == ESTALE)
        return {.result = FileImportProbeResult::needsReselection};
    return {.openError = error};
}

bool pickDriveIsGone(const FileImportPick& pick)
{
    return isDriveGone(pick.volumeRoot);
}

}  // namespace ovelmere

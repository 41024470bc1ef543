#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/scan/picks/FileImportScopedPick.h"

namespace ovelmere {

class FileImportProbeScheduler;
struct FileImportProbeCallWait;

// Whether a chosen item can be reached now.
enum class FileImportProbeResult { ready, unavailable, needsReselection };

// What one probe of a chosen item found; `ready` carries the open item.
struct FileImportProbeOutcome {
    FileImportProbeResult result = FileImportProbeResult::unavailable;
    std::shared_ptr<FileImportScopedPick> scope{};
    // With `unavailable`: the errno the item itself failed to open with while its drive is
    // there; 0 when the drive is gone, the probe did not answer or only confirmed an open item.
    int openError = 0;
};

// The answer of `FileImportProbes::run`. A caller that gets `ready` holds the open item until it
// lets go of `scope`.
struct FileImportProbeAnswer {
    FileImportProbeResult result = FileImportProbeResult::unavailable;
    std::shared_ptr<FileImportScopedPick> scope{};
    // The item's drive does not answer: the wait ended while a probe of its root that began no
    // later than the call still runs.
    bool rootIsStuck = false;
    int openError = 0;  // as `FileImportProbeOutcome::openError`
};

// Probes one pick, offered open item or none, off the main thread; it may block on a drive.
using FileImportProbeBody =
    std::function<FileImportProbeOutcome(const FileImportPick& pick, const std::shared_ptr<FileImportScopedPick>& scope)>;

// Ends the wait of the call it is given to, as the end of the caller's task would: the call
// answers unavailable at once and its probe, if still queued, never runs. Main thread.
class FileImportProbeCancellation {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend struct FileImportProbes;
    bool m_cancelled = false;
    std::function<void()> m_wake{};
};

// How one call of `FileImportProbes::run` asks.
struct FileImportProbeRunOptions {
    std::function<bool()> isCancelled{};                    // none: never cancelled
    std::shared_ptr<FileImportProbeCancellation> cancellation{};  // none: only `isCancelled`
    FileImportProbeBody body{};                             // none: `defaultFileImportProbeBody`
    std::chrono::milliseconds wait{std::chrono::seconds(5)};
    std::shared_ptr<FileImportProbeScheduler> scheduler{};  // none: the process's
};

// The availability probe of chosen items. Probes run in lanes by the volume an item lies on as
// its capture recorded it: the boot volume (the mount of "/"), another local volume, or anything
// else (shares, FUSE mounts, a pick whose volume or locality was not recorded). Each lane takes a
// few probes at a time, so a drive that does not answer holds up its own lane only.
struct FileImportProbes {
    enum class Lane { internalDisk, localVolume, other };
    static constexpr Lane kLanes[] = {Lane::internalDisk, Lane::localVolume, Lane::other};
    // The longest a caller waits for one pick.
    static constexpr std::chrono::seconds kWait{5};

    // One question: a pick, with the item already open for it when the caller holds one. Equal
    // requests (equal picks, and the same open item or none) in flight share one probe.
    struct Request {
        FileImportPick pick{};
        std::shared_ptr<FileImportScopedPick> scope{};
        bool operator==(const Request& other) const { return pick == other.pick && scope == other.scope; }
    };

    using Cancellation = FileImportProbeCancellation;
    using RunOptions = FileImportProbeRunOptions;

    static Lane lane(const FileImportPick& pick);
    // How many probes, drive re-acquisitions and open items a lane holds at once.
    static int limit(Lane lane) { return lane == Lane::internalDisk ? 1 : 2; }

    // Whether the pick can be opened now: its probe is queued in its lane, and the answer waited
    // for on the boot clock at most `options.wait`; a probe not answered by then counts as
    // unavailable. A call already cancelled submits nothing. Main thread; never fails.
    static QCoro::Task<FileImportProbeAnswer> run(FileImportPick pick, std::shared_ptr<FileImportScopedPick> scope,
                                                  RunOptions options = {});

private:
    static QUuid submitCall(FileImportProbeScheduler& scheduler, const FileImportPick& pick,
                            const std::shared_ptr<FileImportScopedPick>& scope, const RunOptions& options,
                            const std::shared_ptr<FileImportProbeCallWait>& wait);
};

// The probe itself. With an open item it only confirms that item: ready with the same item, else
// unavailable. Without one it opens the pick anew: ready with the new item; needs reselection when
// another item stands at its path on a drive still there; else unavailable, with the open's errno
// when the drive is still there. Blocking.
FileImportProbeOutcome defaultFileImportProbeBody(const FileImportPick& pick,
                                                  const std::shared_ptr<FileImportScopedPick>& scope);

// How a File Import pass asks about one pick; `FileImportProbes::run` unless a test sets another.
// Resumes on the main thread.
using FileImportProbe =
    std::function<QCoro::Task<FileImportProbeAnswer>(FileImportPick pick, std::shared_ptr<FileImportScopedPick> scope)>;

// True when the pick recorded an absolute volume root that is no longer mounted.
bool pickDriveIsGone(const FileImportPick& pick);

}  // namespace ovelmere

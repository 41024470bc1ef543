#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/operationlog/ledgers/ThumbnailFileFailure.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/records/FileImportRecords.h"
#include "app/thumbnails/photo/FileImportThumbnailProof.h"

namespace ovelmere {

class AdmissionCancellationToken;

// What one look at a photo of a folder that never answered during a File Import build found.
// The first five carry the errno that produced them.
struct OnePhotoAnswer {
    enum class Kind {
        deviceGone,
        doesNotOpen,
        folderStoppedAnswering,
        folderRefused,
        folderUnreadable,
        opens,
        onlyInCloud,
        timedOut,
        notAFile,
        noBytes,
        notUnderFolder,
        folderChanged,
        folderOnlyInCloud,
        checkNotMade,
        notTried,
    };
    Kind kind = Kind::notTried;
    int error = 0;
    bool operator==(const OnePhotoAnswer&) const = default;
};

enum class SilentFolderVerdict { waits, accessMustBeGivenAgain, tryAgain, setAside, notChecked };

struct SilentFolderJudgement {
    SilentFolderVerdict verdict = SilentFolderVerdict::notChecked;
    std::string message{};
};

// The photo at `relativePath` below the open folder `folder`: opened read-only, non-blocking,
// close-on-exec and with no symbolic link anywhere on the way, inspected, and at most 16 bytes
// read. Never fails: every errno becomes an answer. Blocks.
OnePhotoAnswer photoAnswer(int folder, const std::string& relativePath);
// The answer for a photo that could not be opened or inspected, or read, with `error`.
OnePhotoAnswer photoOpenFailure(int error);
OnePhotoAnswer photoReadFailure(int error);
// The answer for a folder that could not be opened with `error`.
OnePhotoAnswer folderAnswer(int error);
// The photo's path below the folder (no leading "/"), or nothing when the photo is not inside
// the folder or the rest holds a NUL byte. Trailing "/" of the folder are ignored; "/" stays.
std::optional<std::string> relativePathUnderFolder(const std::string& folder, const std::string& photo);
// " (the system error N)", or nothing for 0.
std::string errorDetail(int error);
// The verdict and message of one folder from its probe's answer (none: it did not answer in
// time), the reason its first photo was not reached, and the two paths.
SilentFolderJudgement silentFolderVerdict(std::optional<OnePhotoAnswer> answer, ThumbnailFileFailure failure,
                                          const std::string& folder, const std::string& photo);
// The messages for a folder that was not probed: its drive is gone, or its access no longer holds.
std::string folderUnreachableMessage(const std::string& folder);
std::string folderAccessLostMessage(const std::string& folder);

// At most four one-photo probes at once, first come first served, each waiter waiting a
// limited time. A probe that runs past its own limit is answered without waiting for it but
// keeps its slot until it returns (it is counted apart as `overdue` meanwhile), so no more than
// four threads ever hang on a dead share. Slots are asked for on the main thread; release and
// the overdue end may come from any thread.
class SilentPhotoSlots {
public:
    explicit SilentPhotoSlots(int width = 4) : m_width(width) {}
    static SilentPhotoSlots& shared();

    // True when a slot is held; false when the wait ran out or `cancel` was cancelled. The
    // holder releases exactly once (an overdue probe through `overdueFinished`).
    QCoro::Task<bool> acquire(std::chrono::milliseconds waitingAtMost,
                              std::shared_ptr<AdmissionCancellationToken> cancel = {});
    void release();
    // The holder's probe ran past its limit: it is counted apart and keeps its slot.
    void markOverdue();
    // An overdue probe came back at last: its slot goes back.
    void overdueFinished();

    int used() const;
    size_t waiting() const;
    int overdue() const;

private:
    struct Waiter;
    bool removeWaiter(const std::shared_ptr<Waiter>& waiter);
    void passOn();

    const int m_width;
    mutable std::mutex m_lock;
    int m_used = 0;
    int m_overdue = 0;
    std::list<std::shared_ptr<Waiter>> m_waiters;
};

// Runs `check` on its own thread with a slot already held, for at most `limit`. The answer, or
// nothing when the limit passed or `cancel` was cancelled first (the probe is then counted
// overdue and keeps its slot until it returns; one not started gives the slot back). Main thread.
QCoro::Task<std::optional<OnePhotoAnswer>> answerWithinLimit(SilentPhotoSlots& probeSlots, std::function<OnePhotoAnswer()> check,
                                                             std::chrono::milliseconds limit,
                                                             std::shared_ptr<AdmissionCancellationToken> cancel = {});

// One probe of a silent folder's first unreached photo: a slot (waiting at most `limit`), then
// the check within `limit`. `notUnderFolder` for a photo outside the folder; `notTried`
// without a slot; nothing when the caller was cancelled or the check did not come back.
QCoro::Task<std::optional<OnePhotoAnswer>> probeSilentPhoto(SilentPhotoSlots& probeSlots, FileImportPick pick,
                                                            std::string photoPath,
                                                            std::function<OnePhotoAnswer(FileImportPick, std::string)> check,
                                                            std::chrono::milliseconds limit,
                                                            std::shared_ptr<AdmissionCancellationToken> cancel);

// One silent folder: `notChecked` at once when the photo is not inside it. Else the File Import
// folder access is asked for first: a folder that does not open on a drive still there is
// judged by its errno as `folderAnswer` gives it, one that cannot be reached otherwise waits,
// one whose access no longer holds must be given access again; with the access, one photo is
// probed while it is held. An empty judgement when `cancel` was cancelled.
QCoro::Task<SilentFolderJudgement> judgeSilentFolder(FileImportProbe access, SilentPhotoSlots& probeSlots,
                                                     FileImportPick pick, std::string photoPath,
                                                     ThumbnailFileFailure reason,
                                                     std::function<OnePhotoAnswer(FileImportPick, std::string)> check,
                                                     std::chrono::milliseconds limit,
                                                     std::shared_ptr<AdmissionCancellationToken> cancel);

// Every folder checked at once, the judgements in the folders' order. A cancelled `stop` ends
// the wait at once with nothing: `cancel`, the token the checks watch, is cancelled and the
// checks still running end on their own (a hung probe keeps its slot until it returns). Those
// checks hold copies of everything but `probeSlots`, which must outlive them. Main thread.
QCoro::Task<std::optional<std::vector<SilentFolderJudgement>>> judgeSilentFolders(
    std::vector<FileImportThumbnailProof::SilentFolder> folders, FileImportProbe access, SilentPhotoSlots& probeSlots,
    std::function<OnePhotoAnswer(FileImportPick, std::string)> check, std::chrono::milliseconds limit,
    std::shared_ptr<AdmissionCancellationToken> cancel, std::shared_ptr<AdmissionCancellationToken> stop);

// The check on this system: the folder opened through its pick (an errno becomes the folder's
// answer), then the photo below it. Blocks.
OnePhotoAnswer checkPhotoInFolder(const FileImportPick& pick, const std::string& relativePath);

}  // namespace ovelmere

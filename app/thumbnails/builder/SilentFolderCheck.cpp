#include "app/thumbnails/builder/SilentFolderCheck.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/picks/FileImportScopedPick.h"

namespace ovelmere {

namespace {

using Kind = OnePhotoAnswer::Kind;

constexpr size_t kProbeBytes = 16;

// Resumes one waiting coroutine on the main thread.
class Resumer : public QObject {
    Q_OBJECT
signals:
    void resumed(bool value);
};

// Carries a probe's answer back to the main thread; nothing when the probe was cancelled.
class AnswerPost : public QObject {
    Q_OBJECT
signals:
    void answered(std::optional<ovelmere::OnePhotoAnswer> answer);
};

// Wakes the code waiting for a set of folder checks: the last one answered, or a stop came.
class ChecksSettled : public QObject {
    Q_OBJECT
signals:
    void settled();
};

// Shared by the waiting code and each check, so a check that outlives the wait still has
// somewhere to put its judgement. Main thread.
struct FolderChecks {
    ChecksSettled signal;
    std::vector<SilentFolderJudgement> judgements;
    size_t left = 0;
};

// Runs `work` on the main thread, from its event loop.
template <typename Work>
void postToMain(Work work)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

bool isDeviceGone(int error)
{
    return error == ENXIO || error == ENODEV || error == ENOTCONN;
}

// openat2 refusing every symbolic link on the way; openat with O_NOFOLLOW (the last part only)
// on a kernel without it.
int openBeneath(int folder, const std::string& relativePath)
{
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long opened = ::syscall(SYS_openat2, folder, relativePath.c_str(), &how, sizeof how);
    if (opened >= 0 || errno != ENOSYS)
        return static_cast<int>(opened);
    return ::openat(folder, relativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

OnePhotoAnswer photoAnswer(int folder, const std::string& relativePath)
{
    const int descriptor = openBeneath(folder, relativePath);
    if (descriptor < 0)
        return photoOpenFailure(errno);
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        return photoOpenFailure(errno);
    if (!S_ISREG(status.st_mode))
        return {Kind::notAFile, 0};
    // No file here is dataless: this system keeps no cloud placeholders, so there are no file
    // flags to look at.
    char bytes[kProbeBytes];
    ssize_t read = 0;
    do {
        read = ::read(descriptor, bytes, sizeof bytes);
    } while (read < 0 && errno == EINTR);
    if (read < 0)
        return photoReadFailure(errno);
    if (read > 0 || status.st_size == 0)
        return {Kind::opens, 0};
    return {Kind::noBytes, 0};
}

namespace {

// A network share that dropped: it may answer again once it is back.
bool isConnectionDropped(int error)
{
    switch (error) {
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ESHUTDOWN:
    case EREMOTEIO:
    case ENOLINK:
    case ECOMM:
    case ETIME:
    case EKEYEXPIRED:  // a network share's ticket ran out: it answers once the ticket is renewed
        return true;
    default:
        return false;
    }
}

// A passing shortage of descriptors, buffers or memory, or an interrupted call.
bool isPassingShortage(int error)
{
    return error == ENOBUFS || error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN || error == EINTR;
}

}  // namespace

OnePhotoAnswer photoOpenFailure(int error)
{
    // A share that dropped after its folder opened waits, as the folder itself would; so does a
    // photo that a passing shortage kept from answering.
    if (isDeviceGone(error) || isConnectionDropped(error))
        return {Kind::deviceGone, error};
    if (error == EDEADLK)
        return {Kind::onlyInCloud, 0};
    if (error == ETIMEDOUT || isPassingShortage(error))
        return {Kind::timedOut, 0};
    return {Kind::doesNotOpen, error};
}

OnePhotoAnswer photoReadFailure(int error)
{
    if (error == EDEADLK || error == EAGAIN)
        return {Kind::onlyInCloud, 0};
    return photoOpenFailure(error);
}

OnePhotoAnswer folderAnswer(int error)
{
    // A dropped share or a passing shortage waits, as a folder that stopped answering.
    if (error == EIO || isDeviceGone(error) || error == ETIMEDOUT || isConnectionDropped(error) ||
        isPassingShortage(error))
        return {Kind::folderStoppedAnswering, error};
    if (error == EPERM || error == EACCES)
        return {Kind::folderRefused, error};
    if (error == EDEADLK)
        return {Kind::folderOnlyInCloud, 0};
    if (error == ESTALE)
        return {Kind::folderChanged, 0};
    return {Kind::folderUnreadable, error};
}

std::optional<std::string> relativePathUnderFolder(const std::string& folder, const std::string& photo)
{
    std::string bytes = folder;
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.pop_back();
    const std::string prefix = bytes == "/" ? bytes : bytes + "/";
    if (photo.size() <= prefix.size() || !photo.starts_with(prefix))
        return std::nullopt;
    std::string relative = photo.substr(prefix.size());
    if (relative.find('\0') != std::string::npos)
        return std::nullopt;
    return relative;
}

std::string errorDetail(int error)
{
    return error == 0 ? std::string() : " (the system error " + std::to_string(error) + ")";
}

std::string folderUnreachableMessage(const std::string& folder)
{
    return "File Import could not reach the folder " + folder + ". " +
           "Its photos wait for it, as they would for a drive that is not connected.";
}

std::string folderAccessLostMessage(const std::string& folder)
{
    return "File Import can no longer use the access it was given to the folder " + folder +
           ": access to it must be given again. Until then its photos that could not be reached stay set aside.";
}

SilentFolderJudgement silentFolderVerdict(std::optional<OnePhotoAnswer> answer, ThumbnailFileFailure failure,
                                          const std::string& folder, const std::string& photo)
{
    static const std::string waits = "Its photos wait for it, as they would for a drive that is not connected.";
    static const std::string setAside =
        "Its photos that could not be reached stay set aside, one by one, and do not hold the job.";
    const std::string reached = "File Import reached the folder " + folder;
    const std::string opensIn = "File Import can open a photo in the folder " + folder + " (" + photo + ")";
    using V = SilentFolderVerdict;
    if (!answer || answer->kind == Kind::timedOut)
        return {V::waits, reached + ", but its photo " + photo + " did not answer in time. " + waits};
    const std::string detail = errorDetail(answer->error);
    switch (answer->kind) {
    case Kind::deviceGone:
        return {V::waits, reached + ", but its drive or connection stopped answering when its photo " + photo +
                              " was opened or read" + detail + ". " + waits};
    case Kind::doesNotOpen:
        return {V::setAside, reached + ", and its photo " + photo + " still cannot be opened or read" + detail + ". " +
                                 setAside};
    case Kind::folderStoppedAnswering:
        return {V::waits, reached + ", but it stopped answering when it was read" + detail + ". " + waits};
    case Kind::folderRefused:
        return {V::accessMustBeGivenAgain,
                reached + ", but the system does not let it read the folder with the access it was given" + detail +
                    ": access to it must be given again. Until then its photos that could not be reached stay set aside."};
    case Kind::folderUnreadable:
        return {V::setAside, reached + ", but could not read it" + detail + ". " + setAside};
    case Kind::opens:
        switch (failure) {
        case ThumbnailFileFailure::noAccess:
            return {V::tryAgain,
                    opensIn + " with the access it was given, but this pass could not reach its photos. None of them "
                              "counts as done, so the job stays open and tries again: at the next opening while its "
                              "automatic tries last, with Try Again, or sooner if it is also waiting for a drive."};
        case ThumbnailFileFailure::couldNotBeRead:
            return {V::setAside, opensIn + " and read its first bytes, so the folder answers, but this pass could not "
                                           "read that photo. " + setAside};
        case ThumbnailFileFailure::stateNotSettled:
            return {V::setAside, opensIn + " and read its first bytes, so the folder answers, but this pass could not "
                                           "settle what that photo is. " + setAside};
        default:
            return {V::setAside, opensIn + " and read its first bytes, so the folder answers. " + setAside};
        }
    case Kind::onlyInCloud:
        return {V::setAside, reached + ", but its photo " + photo +
                                 " is online only: its contents are with a cloud service, and File Import does not "
                                 "download anything by itself. " + setAside};
    case Kind::notAFile:
        return {V::setAside, reached + ", and what is at its photo's path " + photo + " is not a file. " + setAside};
    case Kind::noBytes:
        return {V::setAside,
                reached + ", and its photo " + photo + " opens but gives no bytes although it is not empty. " + setAside};
    case Kind::notUnderFolder:
        return {V::notChecked, "File Import could not check the folder " + folder + ": its photo " + photo +
                                   " is not inside it, so nothing was learned. Its photos that could not be reached "
                                   "stay set aside."};
    case Kind::folderChanged: return {V::accessMustBeGivenAgain, folderAccessLostMessage(folder)};
    case Kind::folderOnlyInCloud:
        return {V::setAside, reached + ", but the folder is online only: its contents are with a cloud service, and "
                                       "File Import does not download anything by itself. " + setAside};
    case Kind::checkNotMade:
        return {V::notChecked, "File Import could not check the folder " + folder +
                                   ": the system would not let it turn downloads off for the check, or set them back "
                                   "as they were, so nothing was learned. Its photos that could not be reached stay "
                                   "set aside."};
    case Kind::notTried:
        return {V::waits, reached + ", but could not check its photo " + photo +
                              " yet, because other photo checks were still waiting for their drives. " + waits};
    case Kind::timedOut: break;
    }
    return {V::waits, reached + ", but its photo " + photo + " did not answer in time. " + waits};
}

// Slots ----------------------------------------------------------------------------------------

struct SilentPhotoSlots::Waiter {
    Resumer resumer;  // main thread
    bool handed = false;
};

SilentPhotoSlots& SilentPhotoSlots::shared()
{
    static SilentPhotoSlots probeSlots;
    return probeSlots;
}

int SilentPhotoSlots::used() const
{
    std::lock_guard lock(m_lock);
    return m_used;
}

size_t SilentPhotoSlots::waiting() const
{
    std::lock_guard lock(m_lock);
    return m_waiters.size();
}

int SilentPhotoSlots::overdue() const
{
    std::lock_guard lock(m_lock);
    return m_overdue;
}

QCoro::Task<bool> SilentPhotoSlots::acquire(std::chrono::milliseconds waitingAtMost,
                                            std::shared_ptr<AdmissionCancellationToken> cancel)
{
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(m_lock);
        if (cancel && cancel->isCancelled())
            co_return false;
        if (m_used < m_width) {
            ++m_used;
            co_return true;
        }
        m_waiters.push_back(waiter);
    }
    std::optional<uint64_t> observation;
    if (cancel) {
        QPointer<Resumer> resumer(&waiter->resumer);
        observation = cancel->observe([resumer] {
            postToMain([resumer] {
                if (resumer)
                    emit resumer->resumed(false);
            });
        });
    }
    const std::optional<bool> answer = co_await qCoro(&waiter->resumer, &Resumer::resumed, waitingAtMost);
    if (cancel && observation)
        cancel->removeObserver(*observation);
    // Whoever took the waiter out of the queue decides: a slot handed over is held even when
    // the time ran out or a cancellation arrived at the same moment.
    if (removeWaiter(waiter))
        co_return false;
    {
        std::lock_guard lock(m_lock);
        if (waiter->handed)
            co_return true;
    }
    co_return answer.value_or(false);
}

bool SilentPhotoSlots::removeWaiter(const std::shared_ptr<Waiter>& waiter)
{
    std::lock_guard lock(m_lock);
    const auto found = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (found == m_waiters.end())
        return false;
    m_waiters.erase(found);
    return true;
}

void SilentPhotoSlots::passOn()
{
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(m_lock);
        if (m_waiters.empty()) {
            --m_used;
            return;
        }
        next = m_waiters.front();
        m_waiters.pop_front();
        next->handed = true;
    }
    // Resumed after the lock is let go, on the main thread where it waits.
    postToMain([next] { emit next->resumer.resumed(true); });
}

void SilentPhotoSlots::release()
{
    passOn();
}

void SilentPhotoSlots::markOverdue()
{
    std::lock_guard lock(m_lock);
    ++m_overdue;
}

void SilentPhotoSlots::overdueFinished()
{
    // The slot first: once nothing counts as overdue, every slot it held is back.
    passOn();
    std::lock_guard lock(m_lock);
    --m_overdue;
}

// Probes ---------------------------------------------------------------------------------------

QCoro::Task<std::optional<OnePhotoAnswer>> answerWithinLimit(SilentPhotoSlots& probeSlots, std::function<OnePhotoAnswer()> check,
                                                             std::chrono::milliseconds limit,
                                                             std::shared_ptr<AdmissionCancellationToken> cancel)
{
    enum Phase { running, answered, overdue };
    auto phase = std::make_shared<std::atomic<int>>(running);
    AnswerPost post;
    QPointer<AnswerPost> receiver(&post);
    std::optional<uint64_t> observation;
    if (cancel) {
        observation = cancel->observe([receiver] {
            postToMain([receiver] {
                if (receiver)
                    emit receiver->answered(std::nullopt);
            });
        });
        if (cancel->isCancelled()) {
            probeSlots.release();
            co_return std::nullopt;
        }
    }
    SilentPhotoSlots* held = &probeSlots;
    // Its own thread, holding its slot until it returns: at most four probes hang on a dead share.
    std::thread([check = std::move(check), phase, receiver, held] {
        const OnePhotoAnswer answer = check();
        int expected = running;
        if (phase->compare_exchange_strong(expected, answered)) {
            held->release();
            postToMain([receiver, answer] {
                if (receiver)
                    emit receiver->answered(answer);
            });
        } else {
            held->overdueFinished();
        }
    }).detach();
    const std::optional<std::optional<OnePhotoAnswer>> answer = co_await qCoro(&post, &AnswerPost::answered, limit);
    if (observation)
        cancel->removeObserver(*observation);
    if (answer && *answer)
        co_return *answer;
    // Past the limit or cancelled: whichever comes first, the probe keeps its slot until it returns.
    int expected = running;
    if (phase->compare_exchange_strong(expected, overdue))
        probeSlots.markOverdue();
    co_return std::nullopt;
}

QCoro::Task<std::optional<OnePhotoAnswer>> probeSilentPhoto(SilentPhotoSlots& probeSlots, FileImportPick pick,
                                                            std::string photoPath,
                                                            std::function<OnePhotoAnswer(FileImportPick, std::string)> check,
                                                            std::chrono::milliseconds limit,
                                                            std::shared_ptr<AdmissionCancellationToken> cancel)
{
    const std::optional<std::string> relative = relativePathUnderFolder(pick.path, photoPath);
    if (!relative)
        co_return OnePhotoAnswer{Kind::notUnderFolder, 0};
    const bool slot = co_await probeSlots.acquire(limit, cancel);
    if (!slot) {
        if (cancel && cancel->isCancelled())
            co_return std::nullopt;
        co_return OnePhotoAnswer{Kind::notTried, 0};
    }
    std::function<OnePhotoAnswer()> probe = [check = std::move(check), pick = std::move(pick), relative = *relative] {
        return check(pick, relative);
    };
    auto answering = answerWithinLimit(probeSlots, std::move(probe), limit, std::move(cancel));
    co_return co_await std::move(answering);
}

QCoro::Task<SilentFolderJudgement> judgeSilentFolder(FileImportProbe access, SilentPhotoSlots& probeSlots,
                                                     FileImportPick pick, std::string photoPath,
                                                     ThumbnailFileFailure reason,
                                                     std::function<OnePhotoAnswer(FileImportPick, std::string)> check,
                                                     std::chrono::milliseconds limit,
                                                     std::shared_ptr<AdmissionCancellationToken> cancel)
{
    const std::string folderPath = QString::fromUtf8(pick.path).toStdString();
    auto asking = access(pick, nullptr);
    const FileImportProbeAnswer reached = co_await std::move(asking);
    if (cancel && cancel->isCancelled())
        co_return SilentFolderJudgement{};
    // A folder that would not open on a drive still there answers by its errno, as it would
    // when opened for the photo's check; a drive gone or a probe unanswered waits.
    if (reached.result == FileImportProbeResult::unavailable && reached.openError != 0)
        co_return silentFolderVerdict(folderAnswer(reached.openError), reason, folderPath, photoPath);
    if (reached.result == FileImportProbeResult::unavailable)
        co_return SilentFolderJudgement{SilentFolderVerdict::waits, folderUnreachableMessage(folderPath)};
    if (reached.result == FileImportProbeResult::needsReselection)
        co_return SilentFolderJudgement{SilentFolderVerdict::accessMustBeGivenAgain, folderAccessLostMessage(folderPath)};
    // The access is held until the photo's probe has answered.
    auto probing = probeSilentPhoto(probeSlots, pick, photoPath, std::move(check), limit, cancel);
    const std::optional<OnePhotoAnswer> answer = co_await std::move(probing);
    if (cancel && cancel->isCancelled())
        co_return SilentFolderJudgement{};
    co_return silentFolderVerdict(answer, reason, folderPath, photoPath);
}

namespace {

QCoro::Task<void> collectJudgement(std::shared_ptr<FolderChecks> checks, size_t index,
                                   QCoro::Task<SilentFolderJudgement> checking)
{
    checks->judgements[index] = co_await std::move(checking);
    if (--checks->left == 0)
        emit checks->signal.settled();
}

}  // namespace

QCoro::Task<std::optional<std::vector<SilentFolderJudgement>>> judgeSilentFolders(
    std::vector<FileImportThumbnailProof::SilentFolder> folders, FileImportProbe access, SilentPhotoSlots& probeSlots,
    std::function<OnePhotoAnswer(FileImportPick, std::string)> check, std::chrono::milliseconds limit,
    std::shared_ptr<AdmissionCancellationToken> cancel, std::shared_ptr<AdmissionCancellationToken> stop)
{
    auto checks = std::make_shared<FolderChecks>();
    std::optional<uint64_t> observation;
    if (stop) {
        std::weak_ptr<FolderChecks> watched = checks;
        // Any thread may stop; the waiting code wakes on the main thread.
        observation = stop->observe([cancel, watched] {
            if (cancel)
                cancel->cancel();
            postToMain([watched] {
                if (const std::shared_ptr<FolderChecks> waking = watched.lock())
                    emit waking->signal.settled();
            });
        });
        if (stop->isCancelled()) {
            if (cancel)
                cancel->cancel();
            co_return std::nullopt;
        }
    }
    checks->judgements.resize(folders.size());
    checks->left = folders.size();
    // A check that is still running when the wait ends goes on alone and ends itself.
    std::vector<QCoro::Task<void>> running;
    for (size_t index = 0; index < folders.size(); ++index) {
        const FileImportThumbnailProof::SilentFolder& folder = folders[index];
        auto checking = judgeSilentFolder(access, probeSlots, folder.pick, folder.path, folder.reason, check, limit, cancel);
        running.push_back(collectJudgement(checks, index, std::move(checking)));
    }
    if (checks->left > 0 && !(stop && stop->isCancelled()))
        co_await qCoro(&checks->signal, &ChecksSettled::settled);
    if (observation)
        stop->removeObserver(*observation);
    if (stop && stop->isCancelled())
        co_return std::nullopt;
    co_return std::move(checks->judgements);
}

OnePhotoAnswer checkPhotoInFolder(const FileImportPick& pick, const std::string& relativePath)
{
    errno = 0;
    const std::shared_ptr<FileImportScopedPick> folder = FileImportScopedPick::open(pick);
    if (!folder)
        return folderAnswer(errno == 0 ? EIO : errno);
    return photoAnswer(folder->itemDescriptor(), relativePath);
}

}  // namespace ovelmere

#include "SilentFolderCheck.moc"

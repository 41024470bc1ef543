#include "app/backup/SetAsideCopies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <QThreadPool>

#include "app/operationlog/records/OperationLogFormatting.h"

namespace ovelmere {
namespace {

std::optional<std::chrono::system_clock::time_point> birthOf(const std::filesystem::path& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME))
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(status.stx_btime.tv_sec) + std::chrono::nanoseconds(status.stx_btime.tv_nsec)));
}

int64_t sizeBelow(const std::filesystem::path& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return 0;
    int64_t total = 0;
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        const std::filesystem::path path = folder / name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            total += sizeBelow(path);
        else if (S_ISREG(status.st_mode))
            total += static_cast<int64_t>(status.st_blocks) * 512;
    }
    return total;
}

// A pool of one low-priority thread: its work runs one item at a time, in the order it was queued,
// and yields the processor to what the user is waiting for.
class SerialQueue : public QThreadPool {
public:
    explicit SerialQueue(const QString& label)
    {
        setObjectName(label);
        setMaxThreadCount(1);
        setThreadPriority(QThread::LowPriority);
    }
};

}  // namespace

bool setAsideCopyOrder(const SetAsideCopy& a, const SetAsideCopy& b)
{
    const auto dateA = a.createdAt.value_or(std::chrono::system_clock::time_point::min());
    const auto dateB = b.createdAt.value_or(std::chrono::system_clock::time_point::min());
    if (dateA != dateB)
        return dateA > dateB;
    return a.url.string() > b.url.string();
}

SetAsideScanResult scanSetAsideCopies(const std::filesystem::path& applicationSupport)
{
    SetAsideScanResult result;
    DIR* listing = ::opendir(applicationSupport.c_str());
    if (!listing) {
        result.listingFailure = std::strerror(errno);
        return result;
    }
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (!name.empty() && name.front() != '.')
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        const std::filesystem::path path = applicationSupport / name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        SetAsideCopy copy{.url = path};
        if (name.starts_with("Ovelmere-PreRestore"))
            copy.kind = SetAsideCopy::Kind::shelf;
        else if (name == "Ovelmere-RestoreStaging")
            copy.kind = SetAsideCopy::Kind::abandonedStaging;
        else
            continue;
        copy.createdAt = birthOf(path);
        result.copies.push_back(std::move(copy));
    }
    std::sort(result.copies.begin(), result.copies.end(), setAsideCopyOrder);
    return result;
}

// Qt's low thread priority leaves a Linux thread at the ordinary niceness; a walk on such a thread
// raises its own niceness once, so it yields the disk and the processor to the window.
void yieldOnLowPriorityThread()
{
    thread_local bool lowered = false;
    if (lowered || QThread::currentThread()->priority() != QThread::LowPriority)
        return;
    lowered = true;
    const pid_t thread = ::gettid();
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno == 0 && now < kSetAsideSizeNiceness)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kSetAsideSizeNiceness);
}

int64_t setAsideSize(const std::filesystem::path& folder)
{
    yieldOnLowPriorityThread();
    return sizeBelow(folder);
}

QThreadPool& setAsideSizeQueue()
{
    static SerialQueue queue(QStringLiteral("com.quenmoor.Ovelmere.setAsideSize"));
    return queue;
}

std::string setAsideDateText(std::chrono::system_clock::time_point when)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
    const QLocale locale;
    const QString joint = locale.language() == QLocale::English ? QStringLiteral(" at ") : QStringLiteral(", ");
    return (abbreviatedDateText(local.date(), locale, true) + joint + locale.toString(local.time(), QLocale::ShortFormat))
        .toStdString();
}

std::string displayCreatedAt(const std::string& createdAt)
{
    // With or without fractions of a second; a stamp without a zone is not guessed at.
    const QDateTime when = QDateTime::fromString(QString::fromStdString(createdAt), Qt::ISODateWithMs);
    if (!when.isValid() || when.timeSpec() == Qt::LocalTime)
        return createdAt;
    return setAsideDateText(std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch())));
}

bool isStillSetAsideCopy(const SetAsideCopy& copy, const std::filesystem::path& applicationSupport)
{
    const SetAsideScanResult scan = scanSetAsideCopies(applicationSupport);
    return std::any_of(scan.copies.begin(), scan.copies.end(),
                       [&copy](const SetAsideCopy& listed) { return listed.url.string() == copy.url.string(); });
}

std::optional<std::string> removeSetAsideFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        return error.message();
    return std::nullopt;
}

}  // namespace ovelmere

/*
 * Turns paths into keys that can be compared, and gathers the file facts an editor save is decided
 * on. A key is made by resolving links, composing the Unicode form and then folding case where the
 * folder calls for it. The functions ending in Now block on the file system in the calling thread.
 * The tasks copy their arguments into a lambda and run the matching blocking code on one shared
 * single-thread pool. Each result describes the moment of reading, and files may change
 * afterwards.
 */
#include "app/gallery/common/EditorSavePathIdentity.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace ovelmere::EditorSavePathIdentity {

namespace {

namespace fs = std::filesystem;

// statfs magic numbers of the file systems that match names without regard to case.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kExt4Magic = 0xEF53;
constexpr long kF2fsMagic = static_cast<long>(0xF2F52010);
constexpr long kCifsMagic = static_cast<long>(0xFF534D42);
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42);
#ifndef FS_CASEFOLD_FL
constexpr long FS_CASEFOLD_FL = 0x40000000;
#endif

QThreadPool& pathIdentityQueue()
{
    // Created on first use and never deleted, so no pool destructor waits for file work when the
    // program exits.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);  // serial: keys are computed in submission order
        created->setObjectName(QStringLiteral("editorSavePathIdentity"));
        return created;
    }();
    return *pool;
}

// The nearest folder at or above `folder` that exists.
fs::path existingAncestor(fs::path folder)
{
    std::error_code error;
    while (!folder.empty() && !fs::is_directory(folder, error)) {
        const fs::path parent = folder.parent_path();
        // The root is its own parent, so without this test the loop would never end if the root
        // could not be examined.
        if (parent == folder)
            break;
        folder = parent;
    }
    // A relative path with no existing part shrinks to an empty one, and the root stands in for
    // it.
    return folder.empty() ? fs::path("/") : folder;
}

bool casefoldAttributeSet(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel is known to fill only 32 bits for this request, so starting from zero keeps the
    // rest of the long defined.
    long flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & FS_CASEFOLD_FL) != 0;
}

// The path with its links resolved as far as it exists, the rest appended as written.
fs::path resolvedPath(const std::string& path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(path), error), error);
    // When resolving fails, the path is only tidied as text, with dots and doubled slashes removed
    // and links left in, so there is still a key.
    if (error)
        resolved = fs::path(path).lexically_normal();
    return resolved;
}

template <typename Work>
auto onPathIdentityQueue(Work work) -> QCoro::Task<decltype(work())>
{
    auto running = QtConcurrent::run(&pathIdentityQueue(), std::move(work));
    co_return co_await running;
}

}  // namespace

bool fileSystemFoldsCase(std::optional<long> fileSystemType, bool casefoldAttributeSet)
{
    if (!fileSystemType)
        return true;
    switch (*fileSystemType) {
    case kMsdosMagic:
    case kExfatMagic:
    // A share matches names as its server does, which the client cannot reliably ask; folded, a
    // share that keeps case apart at worst refuses a save to a name that differs only in case.
    case kCifsMagic:
    case kSmb2Magic:
        return true;
    case kExt4Magic:
    // These two fold names per folder, so the type alone cannot answer and the folder's attribute
    // decides.
    case kF2fsMagic:
        return casefoldAttributeSet;
    default:
        return false;
    }
}

bool folderFoldsCase(const std::string& folder)
{
    const fs::path existing = existingAncestor(fs::path(folder));
    struct statfs facts {};
    if (::statfs(existing.c_str(), &facts) != 0)
        return fileSystemFoldsCase(std::nullopt, false);
    const long type = static_cast<long>(facts.f_type);
    // The attribute is read only for the two types that use it, so other file systems are spared
    // the extra open and ioctl.
    return fileSystemFoldsCase(type, (type == kExt4Magic || type == kF2fsMagic) && casefoldAttributeSet(existing));
}

std::string canonicalKeyNow(const std::string& path)
{
    const fs::path resolved = resolvedPath(path);
    QString key = QString::fromStdString(resolved.string()).normalized(QString::NormalizationForm_C);
    // The resolved parent folder decides, because a link may lead to a file system with other
    // rules. The entire path is then folded, not just the name: on a vfat card,
    // /media/Card/Photo.JPG becomes /media/card/photo.jpg. Such a key is for comparing and may not
    // open the file elsewhere.
    if (folderFoldsCase(resolved.parent_path().string()))
        key = key.toCaseFolded();
    return key.toStdString();
}

FileSnapshot fileSnapshotNow(const std::string& path)
{
    return {canonicalKeyNow(path), editing::AtomicExportFileWriter::existingFileIdentity(path).identity};
}

ReservationSnapshot reservationSnapshotNow(const std::string& destination, const std::string& sidecar)
{
    ReservationSnapshot snapshot;
    const auto isLink = [](const std::string& path) {
        struct stat facts {};
        // lstat examines the name itself, so a link whose target is missing is still found.
        return ::lstat(path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode);
    };
    if (isLink(destination))
        snapshot.symbolicLinkName = fs::path(destination).filename().string();
    else if (isLink(sidecar))
        snapshot.symbolicLinkName = fs::path(sidecar).filename().string();
    snapshot.keys = {canonicalKeyNow(destination), canonicalKeyNow(sidecar)};
    std::error_code error;
    // exists follows links and gives false on an error, so a dangling link counts as not there.
    snapshot.destinationExisted = fs::exists(destination, error);
    snapshot.sidecarExisted = fs::exists(sidecar, error);
    snapshot.destinationIdentity = editing::AtomicExportFileWriter::existingFileIdentity(destination).identity;
    snapshot.sidecarIdentity = editing::AtomicExportFileWriter::existingFileIdentity(sidecar).identity;
    const fs::path destinationPath(destination);
    snapshot.resolvedDestination = (resolvedPath(destinationPath.parent_path().string()) / destinationPath.filename()).string();
    return snapshot;
}

bool locationsMatchNow(const std::string& a, const std::string& b)
{
    // Keys are compared first because they also work for files that do not exist yet.
    if (canonicalKeyNow(a) == canonicalKeyNow(b))
        return true;
    struct stat first {};
    struct stat second {};
    // Two hard links to one file have different keys but match by device and inode. If either path
    // cannot be examined, differing keys settle it as no match.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

QCoro::Task<std::string> canonicalKey(std::string path)
{
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto work = [path] { return canonicalKeyNow(path); };
    co_return co_await onPathIdentityQueue(work);
}

QCoro::Task<std::vector<std::string>> canonicalKeys(std::vector<std::string> paths)
{
    // One queued job computes the keys in input order, so no other job of this queue runs between
    // them.
    auto work = [paths] {
        std::vector<std::string> keys;
        keys.reserve(paths.size());
        for (const std::string& path : paths)
            keys.push_back(canonicalKeyNow(path));
        return keys;
    };
    co_return co_await onPathIdentityQueue(work);
}

QCoro::Task<FileSnapshot> fileSnapshot(std::string path)
{
    auto work = [path] { return fileSnapshotNow(path); };
    co_return co_await onPathIdentityQueue(work);
}

QCoro::Task<ReservationSnapshot> reservationSnapshot(std::string destination, std::string sidecar)
{
    // As in canonicalKey, the lambda has to stay a named local outside the co_await expression.
    auto work = [destination, sidecar] { return reservationSnapshotNow(destination, sidecar); };
    co_return co_await onPathIdentityQueue(work);
}

QCoro::Task<bool> locationsMatch(std::string a, std::string b)
{
    auto work = [a, b] { return locationsMatchNow(a, b); };
    co_return co_await onPathIdentityQueue(work);
}

}  // namespace ovelmere::EditorSavePathIdentity

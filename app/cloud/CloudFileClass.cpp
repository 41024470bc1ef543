/*
 * Sorts files into classes by asking stat and the provider's attribute, then derives everything
 * else from that class: names, pending kinds, counts and the wording for files that can't be read.
 * The attribute alone settles a placeholder; without it, logical size against allocated size
 * decides. A second, stricter check picks out sparse files on local disks, which the sizes alone
 * can't tell from placeholders. Enum order ties the classes, the pending kinds and both name
 * tables together.
 */
#include "app/cloud/CloudFileClass.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/files/PathText.h"

namespace ovelmere {

namespace {

// Indexed by the enum's value, so the order must match CloudFileClass: placeholder is 1 and finds
// entry 1. A new class needs its entry at the same position.
constexpr std::array<std::string_view, 5> kClassRaw{"local", "placeholder", "damagedOrNeverUploaded",
                                                    "unknownAllocation", "absent"};
constexpr std::array<std::string_view, 5> kKindRaw{"ready", "cloud", "damaged", "unchecked", "missing"};

bool isMissingAttributeError(int error)
{
    // ENOTSUP and EOPNOTSUPP are one value on Linux but not everywhere; both mean "no such attribute here".
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

// Types not listed, network and FUSE mounts among them, count as not local, so a sparse file there
// keeps its placeholder class.
bool isLocalDiskFileSystem(uint64_t type)
{
    switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x3434:      // nilfs2
    case 0x4D44:      // vfat
    case 0x2011BAB0:  // exfat
    case 0x5346544E:  // ntfs
    case 0x7366746E:  // ntfs3
    case 0x482B:      // hfsplus
    case 0x794C7630:  // overlay
        return true;
    default:
        return false;
    }
}

std::string_view rawValue(CloudFileClass fileClass)
{
    return kClassRaw[static_cast<size_t>(fileClass)];
}

std::string_view rawValue(ThumbnailBuildPendingKind kind)
{
    return kKindRaw[static_cast<size_t>(kind)];
}

std::optional<CloudFileClass> cloudFileClassFromRaw(std::string_view raw)
{
    // The position in the table is the enum value, the reverse of rawValue; text that matches no
    // entry gives none.
    for (size_t i = 0; i < kClassRaw.size(); ++i)
        if (kClassRaw[i] == raw)
            return static_cast<CloudFileClass>(i);
    return std::nullopt;
}

std::optional<ThumbnailBuildPendingKind> pendingKindFromRaw(std::string_view raw)
{
    for (size_t i = 0; i < kKindRaw.size(); ++i)
        if (kKindRaw[i] == raw)
            return static_cast<ThumbnailBuildPendingKind>(i);
    return std::nullopt;
}

ThumbnailBuildPendingKind pendingKind(CloudFileClass fileClass)
{
    // Casts by position, so both enums must keep the same order: damagedOrNeverUploaded is 2 and
    // becomes damaged, also 2.
    return static_cast<ThumbnailBuildPendingKind>(static_cast<int>(fileClass));
}

CloudClassification classifyCloudFile(const std::filesystem::path& path, std::optional<int64_t> catalogSize,
                                      std::optional<int64_t> allocatedSize)
{
    struct stat status{};
    bool statFailed = false;
    if (::stat(path.c_str(), &status) != 0) {
        // A link that leads round in a loop reaches no file, as a dangling one does not.
        if (errno == ENOENT || errno == ELOOP)
            return {CloudFileClass::absent};
        // Nothing can be asked by this path, so no size may make it a placeholder.
        if (errno == ENAMETOOLONG)
            return {CloudFileClass::unknownAllocation};
        // Other errors, such as a denied permission, don't end the matter: sizes given by the
        // caller can still show a placeholder.
        statFailed = true;
    }

    bool incomplete = false;
    // A null buffer of size 0 asks only for the value's length. Even an empty value returns 0, and
    // presence is all that counts.
    if (::getxattr(path.c_str(), kProviderPlaceholderAttribute, nullptr, 0) >= 0)
        return {CloudFileClass::placeholder};
    const int probeError = errno;
    // Only a clear "no such attribute" after a working stat rules the mark out. Any other error
    // leaves open that it is there, which matters below when both sizes are zero.
    if (isMissingAttributeError(probeError)) {
        if (statFailed)
            incomplete = true;
    } else {
        incomplete = true;
    }

    // No ubiquity status exists here, so a fully allocated file and a partly allocated one take the
    // same road: the sizes decide.
    int64_t size = 0;
    int64_t allocated = 0;
    // The two sizes are taken as a pair, so a known size is never compared with a fresh allocation
    // or the other way round.
    if (catalogSize && allocatedSize) {
        size = *catalogSize;
        allocated = *allocatedSize;
    } else {
        if (statFailed)
            return {CloudFileClass::unknownAllocation};
        size = static_cast<int64_t>(status.st_size);
        // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks
        // are 4096 bytes.
        allocated = static_cast<int64_t>(status.st_blocks) * 512;
    }

    // Any allocation is enough, even a partial one: a file of 1,000,000 bytes with 4096 allocated
    // is local. When stat failed, the sizes are only the caller's, so they can't prove the file is
    // there.
    if (allocated != 0)
        return {statFailed ? CloudFileClass::unknownAllocation : CloudFileClass::local};
    // 5000 bytes with nothing allocated is a placeholder, even if stat or the attribute query
    // failed.
    if (size > 0)
        return {CloudFileClass::placeholder};
    // Nothing is stored and no size is claimed. That is called damaged only when both queries gave
    // a clear answer; otherwise the class stays unknown.
    return {(statFailed || incomplete) ? CloudFileClass::unknownAllocation : CloudFileClass::damagedOrNeverUploaded};
}

std::optional<int64_t> unallocatedLocalFileSize(const std::filesystem::path& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 || status.st_blocks != 0)
        return std::nullopt;
    // errno is read only when the query has failed, since || stops at a successful one. An error
    // other than a missing attribute is a doubt and gives none.
    if (::getxattr(path.c_str(), kProviderPlaceholderAttribute, nullptr, 0) >= 0 || !isMissingAttributeError(errno))
        return std::nullopt;
    struct statfs system{};
    if (::statfs(path.c_str(), &system) != 0 || !isLocalDiskFileSystem(uint64_t(system.f_type)))
        return std::nullopt;
    return int64_t(status.st_size);
}

CloudFileClass classifyCloudFile(const std::string& path)
{
    return classifyCloudFile(std::filesystem::path(path), std::nullopt, std::nullopt).fileClass;
}

std::string unallocatedFileDetail(const std::string& file, int64_t size)
{
    return "Could not read \"" + platform::escapedPathText(file) + "\": it is " + std::to_string(size) +
           " bytes long but has no blocks allocated on this disk (a sparse file).";
}

std::optional<std::string> unallocatedLocalFileDetail(const std::string& path)
{
    const std::optional<int64_t> size = unallocatedLocalFileSize(path);
    return size ? std::optional(unallocatedFileDetail(path, *size)) : std::nullopt;
}

bool pathIsTooLongToOpen(std::string_view path)
{
    if (path.size() >= PATH_MAX)  // PATH_MAX counts the terminating zero
        return true;
    size_t start = 0;
    while (start < path.size()) {
        // The last name has no slash after it, so find's npos is cut to the path's length. For
        // "a/bc" the names span 0 to 1 and 2 to 4; start then becomes 5 and the loop ends.
        const size_t end = std::min(path.find('/', start), path.size());
        if (end - start > NAME_MAX)
            return true;
        start = end + 1;
    }
    return false;
}

std::string pathTooLongDetail(const std::string& file)
{
    return "Could not read \"" + platform::escapedPathText(file) + "\": its path is too long to open.";
}

CloudFileClass classifyFileForAction(const std::string& path)
{
    const CloudFileClass fileClass = classifyCloudFile(path);
    // The second round of queries runs only for a placeholder, so other classes cost no more than
    // classifyCloudFile.
    return fileClass == CloudFileClass::placeholder && unallocatedLocalFileSize(path) ? CloudFileClass::local
                                                                                       : fileClass;
}

std::vector<CloudFileClass> classifyAllCloudFilesNow(const std::vector<std::string>& paths)
{
    std::vector<CloudFileClass> classes;
    classes.reserve(paths.size());
    for (const std::string& path : paths)
        classes.push_back(classifyCloudFile(path));
    return classes;
}

QCoro::Task<std::vector<CloudFileClass>> classifyAllCloudFiles(std::vector<std::string> paths, QThreadPool* queue)
{
    if (paths.empty())
        co_return {};
    // The job owns the paths, so it doesn't depend on the coroutine's frame while it runs on the
    // pool's thread.
    auto work = [paths = std::move(paths)] { return classifyAllCloudFilesNow(paths); };
    auto running = QtConcurrent::run(queue ? queue : &blockingMetadataQueue(), std::move(work));
    co_return co_await std::move(running);
}

// Local and absent files fall under unchecked too: placeholder, absent and local together give
// onlineOnly 1, damaged 0 and unchecked 2.
CloudSkipCounts cloudSkipCounts(const std::vector<CloudFileClass>& classes)
{
    CloudSkipCounts counts;
    for (CloudFileClass fileClass : classes) {
        if (fileClass == CloudFileClass::placeholder)
            ++counts.onlineOnly;
        else if (fileClass == CloudFileClass::damagedOrNeverUploaded)
            ++counts.damaged;
        else
            ++counts.unchecked;
    }
    return counts;
}

// The results are positions in the input, in ascending order, for looking up a parallel list. For
// cloud, ready, damaged, cloud they are cloud 0 and 3 and damaged 2; ready and missing are left
// out.
PendingKindIndices pendingKindIndices(const std::vector<ThumbnailBuildPendingKind>& kinds)
{
    PendingKindIndices indices;
    for (size_t i = 0; i < kinds.size(); ++i) {
        switch (kinds[i]) {
        case ThumbnailBuildPendingKind::cloud: indices.cloud.push_back(i); break;
        case ThumbnailBuildPendingKind::damaged: indices.damaged.push_back(i); break;
        case ThumbnailBuildPendingKind::unchecked: indices.unchecked.push_back(i); break;
        case ThumbnailBuildPendingKind::ready:
        case ThumbnailBuildPendingKind::missing: break;
        }
    }
    return indices;
}

}  // namespace ovelmere

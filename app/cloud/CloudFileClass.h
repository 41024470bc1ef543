#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/files/CloudPlaceholderMark.h"

class QThreadPool;

namespace ovelmere {

// Where a file's bytes are, judged from file-system metadata alone (never a read of the content).
enum class CloudFileClass { local, placeholder, damagedOrNeverUploaded, unknownAllocation, absent };

// The state a thumbnail build or a download of originals waits on, one case per class in the same order.
enum class ThumbnailBuildPendingKind { ready, cloud, damaged, unchecked, missing };

struct CloudClassification {
    CloudFileClass fileClass = CloudFileClass::local;
    // True only when a dataless flag decided; Linux file systems have none, so it stays false here.
    bool decidedByDatalessFlag = false;
};

// The provider attribute whose presence alone marks a placeholder.
inline constexpr const char* kProviderPlaceholderAttribute = platform::kProviderPlaceholderAttribute;

std::string_view rawValue(CloudFileClass fileClass);
std::string_view rawValue(ThumbnailBuildPendingKind kind);
// Exact, case-sensitive raw values only.
std::optional<CloudFileClass> cloudFileClassFromRaw(std::string_view raw);
std::optional<ThumbnailBuildPendingKind> pendingKindFromRaw(std::string_view raw);
ThumbnailBuildPendingKind pendingKind(CloudFileClass fileClass);

// Any thread; blocks on one stat and one attribute query. A path whose links lead round in a loop
// is absent, as a dangling link is; one the system refuses as too long is unknownAllocation, known
// sizes or not. The known sizes (logical and allocated bytes) are used only when both are given;
// otherwise both come from stat.
CloudClassification classifyCloudFile(const std::filesystem::path& path, std::optional<int64_t> catalogSize,
                                      std::optional<int64_t> allocatedSize);
CloudFileClass classifyCloudFile(const std::string& path);

// Whether a file-system type (statfs's f_type) keeps its files on a local disk or in memory.
bool isLocalDiskFileSystem(uint64_t type);
// The size of a regular file that the sizes alone make a placeholder (a size, no block allocated,
// no provider attribute) while it lies on a local disk: a sparse file as likely as a provider's,
// for a reader that must say what it skipped. None for every other file and every doubt.
std::optional<int64_t> unallocatedLocalFileSize(const std::filesystem::path& path);

// The reason given for a file of `size` bytes with no block allocated on the local disk it lies on
// (a sparse file): "Could not read "<path>": it is <size> bytes long but has no blocks allocated on
// this disk (a sparse file)."
std::string unallocatedFileDetail(const std::string& file, int64_t size);
// That reason for the file at `path` when it is such a sparse file; none for every other file.
std::optional<std::string> unallocatedLocalFileDetail(const std::string& path);

// Whether the system refuses `path` for its length alone (ENAMETOOLONG): PATH_MAX bytes or more, or one
// name longer than NAME_MAX. No open or stat reaches a file by such a path, wherever the file lies, so
// nothing about it (its class included) can be learned through the path. Pure.
bool pathIsTooLongToOpen(std::string_view path);
// The reason given for such a file: "Could not read "<path>": its path is too long to open."
std::string pathTooLongDetail(const std::string& file);

// The class an action on a photo's file meets (viewing, editing, copying, downloading): as
// classifyCloudFile, except that a sparse file on a local disk is the local file it is, with
// nothing to download; reading it says what it is.
CloudFileClass classifyFileForAction(const std::string& path);

// One class per path, in order, classified in one job on `queue` (none: the blocking metadata pool);
// resumes on the caller's thread.
QCoro::Task<std::vector<CloudFileClass>> classifyAllCloudFiles(std::vector<std::string> paths,
                                                               QThreadPool* queue = nullptr);
std::vector<CloudFileClass> classifyAllCloudFilesNow(const std::vector<std::string>& paths);

struct CloudSkipCounts {
    int onlineOnly = 0;
    int damaged = 0;
    int unchecked = 0;  // every other class: these are files already skipped as unreadable
};
CloudSkipCounts cloudSkipCounts(const std::vector<CloudFileClass>& classes);

struct PendingKindIndices {
    std::vector<size_t> cloud;
    std::vector<size_t> damaged;
    std::vector<size_t> unchecked;
};
PendingKindIndices pendingKindIndices(const std::vector<ThumbnailBuildPendingKind>& kinds);

}  // namespace ovelmere

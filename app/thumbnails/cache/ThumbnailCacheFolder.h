#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace ovelmere {

// What making sure the thumbnail folder is a folder found and did.
struct ThumbnailFolderCheck {
    bool ready = false;                                   // a folder stands at the cache path now
    std::optional<std::filesystem::path> movedAsideTo{};  // where a file found in its place went
    std::string notice{};                                 // for the build's log; empty when all was well
    std::string cause{};  // for the person when it is not ready: why and what would help
};

// One sentence for the person: why no thumbnail can be saved in `folder`, given the errno of
// making or writing it, and what would help (Try Again helps only once that is mended).
std::string thumbnailFolderCause(const std::filesystem::path& folder, int error);

// Makes `folder` (normally the thumbnail cache folder) a folder this process may write in.
// Something other than a folder at its path is never deleted: it is moved beside it to
// "<name>.unreadable-<UTC date>" (the first name not taken) and a new folder is made. Calls from
// every thread of the process take turns, so two writers never move the same file. Blocks on
// disk.
ThumbnailFolderCheck readyThumbnailFolder(const std::filesystem::path& folder,
                                          std::chrono::system_clock::time_point now);

// A writer older than this has certainly finished or died: one thumbnail takes seconds.
inline constexpr std::chrono::hours kStagingFileLifetime{1};

// Removes the staging files ".<sha256>.png.<pid>-<n>.partial" that interrupted thumbnail writes
// left in `folder`: those of another process that is gone, or older than kStagingFileLifetime.
// Those of `self` are kept: a write of this process may be using them. Never fails; gives the
// number removed. Blocks on disk.
size_t sweepThumbnailStagingFiles(const std::filesystem::path& folder, pid_t self,
                                  std::chrono::system_clock::time_point now);

}  // namespace ovelmere

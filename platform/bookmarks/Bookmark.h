#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/SysStatus.h"
#include "platform/volumes/VolumeDirectory.h"

namespace ovelmere::platform {

// Error domains of bookmark failures. System errors carry errno as the code; the domain's name
// is the one stored prune reasons and the prune rule use.
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kBookmarkErrorDomain = "OvelmereBookmarkErrorDomain";
inline constexpr int64_t kBookmarkDataDamaged = 1;  // code in kBookmarkErrorDomain

struct BookmarkError {
    std::string domain{};
    int64_t code = 0;
    std::string description{};  // a whole sentence, paths quoted
    bool operator==(const BookmarkError&) const = default;
};

// What a bookmark remembers of one folder or file.
struct BookmarkRecord {
    std::string path{};          // absolute, as minted
    std::string mountPoint{};    // the mount that held it
    std::string relativePath{};  // below the mount point, no leading "/"; empty for the mount point itself
    std::string volumeUuid{};    // empty when the file system has none
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<int64_t> birthTimeNs{};  // only where the file system keeps a birth time
    bool isDirectory = false;
    bool operator==(const BookmarkRecord&) const = default;
};

std::vector<uint8_t> serializeBookmark(const BookmarkRecord& record);

struct BookmarkDecoding {
    std::optional<BookmarkRecord> record{};
    std::optional<BookmarkError> error{};  // set when the bytes are not a bookmark
};
// Refuses anything that is not a whole, well-formed record (domain kBookmarkErrorDomain).
BookmarkDecoding deserializeBookmark(std::span<const uint8_t> data);

struct MintedBookmark {
    std::vector<uint8_t> data{};
    BookmarkRecord record{};
    std::optional<BookmarkError> error{};  // set when no bookmark was made
    bool ok() const { return !error; }
};

// Makes a bookmark of an existing folder or file; a relative path is taken from the current
// folder. Blocks on the file system and the mount table: never on the main thread.
MintedBookmark mintBookmark(const std::string& path, const VolumeDirectory& volumes = systemVolumeDirectory());

enum class BookmarkState { fresh, stale, failed };

struct BookmarkResolution {
    BookmarkState state = BookmarkState::failed;
    std::string path{};                    // where the item is now (fresh and stale)
    std::optional<BookmarkRecord> record{};  // as stored, when the bytes could be read
    std::optional<BookmarkError> error{};  // failed only
    bool isStale() const { return state == BookmarkState::stale; }
};

// Finds the item again. With a file-system UUID the item is looked for below that volume's
// current mount point, else at its recorded path. Fresh when path, device, inode and birth time
// all match; stale when something is at the path but one of them differs; the caller re-mints.
BookmarkResolution resolveBookmark(std::span<const uint8_t> data,
                                   const VolumeDirectory& volumes = systemVolumeDirectory());

// "Starting access": whether this process may read the item (and enter it, for a folder).
SysStatus startAccess(const std::string& path);

}  // namespace ovelmere::platform

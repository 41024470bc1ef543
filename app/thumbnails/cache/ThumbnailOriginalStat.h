#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace ovelmere {

// The facts by which the builder compares one original or cached file: size, whole-second
// birth and modification times, device, inode and an object id made of them with their
// nanoseconds. Equal only when every field is.
struct ThumbnailOriginalStat {
    uint64_t size = 0;
    int64_t created = 0;   // whole seconds since 1970, truncated toward zero
    int64_t modified = 0;  // the same
    std::string objectID{};
    int64_t device = 0;
    uint64_t inode = 0;
    double modificationDate = 0;  // seconds since 1970 with the fraction
    bool operator==(const ThumbnailOriginalStat&) const = default;

    // Nothing unless the record is a regular file with an inode and a size not below 0. A file
    // system that keeps no birth time gives the modification time as the birth time, as the
    // scan records it.
    static std::optional<ThumbnailOriginalStat> fromStatus(const struct statx& status);
};

// The facts of what is at `path` itself (a link is not followed); nothing when it cannot be
// read or is no regular file.
std::optional<ThumbnailOriginalStat> photoFileStat(const std::string& path);

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <filesystem>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "app/cloud/CloudFileClass.h"

namespace ovelmere::testing {

// A file of `size` bytes with nothing allocated and the provider's mark: a cloud placeholder as the
// classification sees one on a local disk (without the mark it is a sparse file). False when the
// file could not be made or its file system keeps no user attributes.
inline bool makeCloudPlaceholder(const std::filesystem::path& path, int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool sized = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return sized && ::setxattr(path.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) == 0;
}

// Marks an existing file as a provider's placeholder, whatever its blocks.
inline bool markCloudPlaceholder(const std::filesystem::path& path)
{
    return ::setxattr(path.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) == 0;
}

// What a provider does once a placeholder's bytes are on the disk: its mark goes.
inline void clearCloudPlaceholderMark(const std::filesystem::path& path)
{
    ::removexattr(path.c_str(), kProviderPlaceholderAttribute);
}

}  // namespace ovelmere::testing

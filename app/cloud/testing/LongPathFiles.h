#pragma once

#include <climits>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovelmere::testing {

// Moves the file at `source` into folders made below `base`, nested until the file's whole path
// is at least PATH_MAX bytes: a file that exists and that no call reaches by its path. The
// folders are made, and the file moved, relative to open folder descriptors, which no length
// limit reaches; std::filesystem::remove_all takes them away again. The file's new path, or
// nothing when it could not be made.
inline std::optional<std::string> moveBeyondPathLimit(const std::filesystem::path& source,
                                                      const std::filesystem::path& base, const std::string& name)
{
    std::filesystem::create_directories(base);
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = base.string();
    for (int level = 0; folder >= 0 && path.size() + 1 + name.size() < PATH_MAX; ++level) {
        const std::string piece = "Level " + std::to_string(level) + " " + std::string(180, 'n');
        ::mkdirat(folder, piece.c_str(), 0755);
        const int inner = ::openat(folder, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = inner;
        path += "/" + piece;
    }
    if (folder < 0)
        return std::nullopt;
    const bool moved = ::renameat(AT_FDCWD, source.c_str(), folder, name.c_str()) == 0;
    ::close(folder);
    return moved ? std::optional(path + "/" + name) : std::nullopt;
}

}  // namespace ovelmere::testing

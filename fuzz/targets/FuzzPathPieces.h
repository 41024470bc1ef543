#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the path-join targets share: an input is pieces separated by NUL bytes, and a piece may
// hold no ".." component for the join's containment to be asserted.
namespace ovelmere::fuzz {

inline std::vector<std::string> pieces(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> parts(count);
    size_t at = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && at + 1 < count)
            ++at;
        else
            parts[at].push_back(char(data[i]));
    }
    return parts;
}

inline bool climbs(std::string_view path)
{
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Whether `path` lies at or below the folder `root`, on a whole component boundary.
inline bool inside(std::string_view path, std::string_view root)
{
    if (!path.starts_with(root))
        return false;
    return root.ends_with('/') || path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace ovelmere::fuzz

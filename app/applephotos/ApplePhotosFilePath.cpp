#include "app/applephotos/ApplePhotosFilePath.h"

#include <string_view>

namespace ovelmere {

namespace {

bool staysInside(std::string_view piece)
{
    if (piece.starts_with('/') || piece.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= piece.size()) {
        const size_t end = std::min(piece.find('/', start), piece.size());
        if (piece.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> applePhotosFilePath(const std::filesystem::path& originals, const std::string& directory,
                                               const std::string& fileName)
{
    if (!staysInside(directory) || !staysInside(fileName))
        return std::nullopt;
    return (originals / directory / fileName).string();
}

}  // namespace ovelmere

/*
 * Joins an asset's recorded directory and file name to the originals folder, after checking each
 * piece by its text alone; the disk is not consulted.
 */
#include "app/applephotos/ApplePhotosFilePath.h"

#include <string_view>

#include "platform/files/PathText.h"

namespace ovelmere {

namespace {

bool staysInside(std::string_view piece)
{
    // Joining with a leading slash would discard the originals folder, and a NUL would end the
    // path early in a system call.
    return !piece.starts_with('/') && piece.find('\0') == std::string_view::npos
        && !platform::climbsOutOfItsFolder(piece);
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

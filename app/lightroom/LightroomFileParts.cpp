/*
 * Joins the four pieces of a catalog row into one absolute path, after checking each piece and
 * then the finished name.
 */
#include "app/lightroom/LightroomFileParts.h"

#include "app/lightroom/LightroomValueRules.h"
#include "platform/files/PathText.h"

namespace ovelmere {

std::optional<LightroomFileParts> lightroomFileParts(std::string_view root, std::string_view folder,
                                                     std::string_view baseName, std::string_view extension)
{
    if (!root.starts_with('/'))
        return std::nullopt;
    for (const std::string_view piece : {root, folder, baseName, extension})
        if (piece.find('\0') != std::string_view::npos || platform::climbsOutOfItsFolder(piece))
            return std::nullopt;
    std::string name = lightroomFileName(baseName, extension);
    if (platform::climbsOutOfItsFolder(name))  // a base name "." joined to an extension "" or "."
        return std::nullopt;
    // Only this copy is lowercased; path and name keep their case.
    std::string lower(extension);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string path(root);
    if (!path.ends_with('/'))
        path += '/';
    // Drops every leading slash, as ltrim does in the SQL path.
    while (folder.starts_with('/'))
        folder.remove_prefix(1);
    // No separator is added, so a non-empty folder must bring its closing "/": "/p", "/2024/" and
    // "a.jpg" give "/p/2024/a.jpg".
    path += folder;
    path += name;
    return LightroomFileParts{std::move(path), std::move(name), std::move(lower)};
}

}  // namespace ovelmere

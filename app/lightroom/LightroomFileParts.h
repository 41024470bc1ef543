#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovelmere {

// The parts every row statement begins with: the file's path (the root's absolute path, the
// folder's path from the root and the name, joined as written), its name and its extension
// lowercased (ASCII letters only).
struct LightroomFileParts {
    std::string filePath;
    std::string fileName;
    std::string extensionLower;
};

// Nothing when the pieces cannot name a file inside the root: a root that is not absolute, a NUL
// byte in any piece, or a ".." component in any piece. A root written without its closing "/"
// gets one before the folder, and a folder written with a leading "/" loses it, so the folder
// never names a sibling of the root.
std::optional<LightroomFileParts> lightroomFileParts(std::string_view root, std::string_view folder,
                                                     std::string_view baseName, std::string_view extension);

}  // namespace ovelmere

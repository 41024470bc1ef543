#pragma once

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

LightroomFileParts lightroomFileParts(std::string_view root, std::string_view folder, std::string_view baseName,
                                      std::string_view extension);

}  // namespace ovelmere

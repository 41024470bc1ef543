#include "app/lightroom/LightroomFileParts.h"

#include "app/lightroom/LightroomValueRules.h"

namespace ovelmere {

LightroomFileParts lightroomFileParts(std::string_view root, std::string_view folder, std::string_view baseName,
                                      std::string_view extension)
{
    std::string name = lightroomFileName(baseName, extension);
    std::string lower(extension);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string path(root);
    path += folder;
    path += name;
    return {std::move(path), std::move(name), std::move(lower)};
}

}  // namespace ovelmere

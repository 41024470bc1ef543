#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// A catalog made on another system records its roots as "/Volumes/<name>/...". Such a path is
// read at the volume of the same name under one of the removable mount roots ("/media/$USER",
// ...) when a folder of that name is there, else as recorded, so its files count as missing.
// Every other path stays as it is. Remembers each volume name's answer; one thread at a time.
class LightroomRootMapping {
public:
    explicit LightroomRootMapping(std::vector<std::string> removableRoots);
    std::string map(std::string path);

private:
    std::vector<std::string> m_roots;
    std::map<std::string, std::optional<std::string>> m_volumes;  // name → mounted folder
};

}  // namespace ovelmere

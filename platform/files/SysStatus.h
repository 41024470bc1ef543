#pragma once

#include <cstring>
#include <string>

namespace ovelmere::platform {

struct SysStatus {
    int error = 0;       // errno: compare with EEXIST, ENOENT, never numbers
    std::string action{};  // what was tried, paths quoted
    bool ok() const { return error == 0; }
    std::string message() const { return "Could not " + action + ": " + std::strerror(error); }
};

}  // namespace ovelmere::platform

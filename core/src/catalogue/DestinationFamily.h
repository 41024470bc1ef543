#pragma once

#include <string>
#include <string_view>

namespace ovelmere::core {

// WHERE condition over `images` for one destination file and its numbered versions in the
// same folder: the file named `fileName`, and files named two digits, "_version_" and
// `fileName`. Both texts are written as quoted literals (quotes doubled), and the name is
// escaped for SIMILAR TO, so no character of either can change the condition's shape.
std::string buildDestinationFamilyPredicate(std::string_view path, std::string_view fileName);

}  // namespace ovelmere::core

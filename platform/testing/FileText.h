#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ovelmere::testing {

// The whole file as bytes; the empty text when it cannot be read.
std::string readText(const std::filesystem::path& file);

// Replaces the file's content with `text`, byte for byte, making its folder first when missing.
void writeText(const std::filesystem::path& file, const std::string& text);

// The names of everything directly in the folder, hidden ones included, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

}  // namespace ovelmere::testing

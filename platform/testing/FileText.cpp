/*
 * Small helpers with which tests read, write and list files, reporting no error when a read or
 * write fails.
 */
#include "platform/testing/FileText.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ovelmere::testing {

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A stream that failed to open equals the end iterator at once, which gives the empty text.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::error_code ignored;  // a folder that cannot be made shows as a file not written
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> folderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so without sorting, comparisons with a fixed
    // list could fail by chance.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ovelmere::testing

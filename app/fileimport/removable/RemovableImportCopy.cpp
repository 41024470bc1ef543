/*
 * Splits the copied files into what is to be catalogued: folders below the destination and files
 * lying directly in it. parentOf decides the side, so each path counts for exactly one of the two
 * functions, and both return sorted paths without duplicates.
 */
#include "app/fileimport/removable/RemovableImportCopy.h"

#include <set>

namespace ovelmere {
namespace {

// "A/B/x.jpg" gives "A/B"; "x.jpg" gives an empty string, which marks a top-level file.
std::string parentOf(const std::string& relative)
{
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string joined(const std::string& destination, const std::string& relative)
{
    // Keeps a destination such as "/" from producing a double slash.
    return destination.ends_with('/') ? destination + relative : destination + "/" + relative;
}

}  // namespace

std::vector<std::string> cataloguingFolders(const std::vector<CopyGroup>& groups, const std::string& destination)
{
    // Nested folders are not merged: "A/x.jpg" and "A/B/y.jpg" yield both "A" and "A/B".
    std::set<std::string> folders;
    for (const CopyGroup& group : groups)
        for (const std::string& relative : group.destinationRelativePaths)
            if (std::string parent = parentOf(relative); !parent.empty())
                folders.insert(std::move(parent));
    std::vector<std::string> paths;
    for (const std::string& folder : folders)
        paths.push_back(joined(destination, folder));
    return paths;
}

std::vector<std::string> cataloguingTopLevelFiles(const std::vector<CopyGroup>& groups, const std::string& destination)
{
    std::set<std::string> files;
    for (const CopyGroup& group : groups)
        for (const std::string& relative : group.destinationRelativePaths)
            if (parentOf(relative).empty())
                files.insert(relative);
    std::vector<std::string> paths;
    for (const std::string& file : files)
        paths.push_back(joined(destination, file));
    return paths;
}

}  // namespace ovelmere

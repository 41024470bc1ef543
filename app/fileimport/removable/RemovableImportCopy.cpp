#include "app/fileimport/removable/RemovableImportCopy.h"

#include <set>

namespace ovelmere {
namespace {

std::string parentOf(const std::string& relative)
{
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string joined(const std::string& destination, const std::string& relative)
{
    return destination.ends_with('/') ? destination + relative : destination + "/" + relative;
}

}  // namespace

CopyPlan planCopies(const std::vector<coreapi::ImageRecord>& records, bool organizeByDate, bool withDuplicates)
{
    const std::vector<CopyPlanner::TupleGroup> groups = CopyPlanner::tupleGroups(records, organizeByDate);
    CopyPlan plan;
    plan.groups = CopyPlanner::copyGroups(groups, {}, withDuplicates ? CopyPlanner::CopyMode::withDuplicates
                                                                     : CopyPlanner::CopyMode::withoutDuplicates);
    if (!withDuplicates)
        for (const CopyPlanner::TupleGroup& group : groups)
            for (size_t index = 1; index < group.copies.size(); ++index) {
                ++plan.duplicatesSkipped;
                plan.duplicates.push_back(group.copies[index]);
            }
    return plan;
}

std::vector<std::string> cataloguingFolders(const CopyPlan& plan, const std::string& destination)
{
    std::set<std::string> folders;
    for (const CopyGroup& group : plan.groups)
        for (const std::string& relative : group.destinationRelativePaths)
            if (std::string parent = parentOf(relative); !parent.empty())
                folders.insert(std::move(parent));
    std::vector<std::string> paths;
    for (const std::string& folder : folders)
        paths.push_back(joined(destination, folder));
    return paths;
}

std::vector<std::string> cataloguingTopLevelFiles(const CopyPlan& plan, const std::string& destination)
{
    std::set<std::string> files;
    for (const CopyGroup& group : plan.groups)
        for (const std::string& relative : group.destinationRelativePaths)
            if (parentOf(relative).empty())
                files.insert(relative);
    std::vector<std::string> paths;
    for (const std::string& file : files)
        paths.push_back(joined(destination, file));
    return paths;
}

}  // namespace ovelmere

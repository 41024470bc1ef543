#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ovelmere {

// The exclusion vocabulary of a walk, Linux table: the technical keys in report order, their
// plain wording, and the report's groups. Built once, never changed.
namespace exclusion {
inline constexpr const char* kMountRootsFromBoot = "removable mount roots (from a boot walk)";
inline constexpr const char* kOtherMountPoint = "another drive's mount point";
inline constexpr const char* kHidden = "hidden";
inline constexpr const char* kWorklists = "saved scan worklists";
inline constexpr const char* kPackage = "package bundle";
inline constexpr const char* kTimeMachineVolume = "Time Machine volume (R2)";
inline constexpr const char* kBackupsTree = "Backups.backupdb tree on a non-TM volume";
inline constexpr const char* kSnapshot = "snapshot mount";
inline constexpr const char* kRecycleBin = "recycle bin";
inline constexpr const char* kOtherHome = "other user's home folder";
inline constexpr const char* kLinkToFolder = "symlink to a directory (not followed)";
inline constexpr const char* kLinkToFile = "symlink to a file (not followed)";
inline constexpr const char* kLinkNowhere = "symlink with an unresolvable target";
inline constexpr const char* kCycle = "symlink cycle detected";
}  // namespace exclusion

// The system roots, tested in this order; each is its own key.
const std::vector<std::string>& wholeMachineSystemRoots();
const std::vector<std::string>& wholeMachineExclusionKeys();
const std::map<std::string, std::string>& wholeMachineExclusionWording();
const std::vector<std::pair<std::string, std::vector<std::string>>>& wholeMachineExclusionGroups();

}  // namespace ovelmere

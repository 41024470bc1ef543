/*
 * Supplies the exclusion keys, with a wording and a titled group for each. The system roots feed
 * the other three tables, where a root's path serves as its key. Each table is built on its first
 * call, once even when several threads ask, and callers get a reference to that one shared table,
 * not a copy.
 */
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

namespace ovelmere {

const std::vector<std::string>& wholeMachineSystemRoots()
{
    static const std::vector<std::string> roots = {"/proc", "/sys", "/dev",   "/run", "/boot",
                                                   "/usr",  "/bin", "/sbin",  "/lib", "/lib64",
                                                   "/etc",  "/var", "/opt",   "/snap", "/lost+found"};
    return roots;
}

// The 15 system roots and 14 named keys make 29 entries. freshRecord enters each at 0, so a key
// missing here would also be missing from a new record. A new named key needs an entry here, in
// the wording and in one group; a new system root reaches all three through
// wholeMachineSystemRoots.
const std::vector<std::string>& wholeMachineExclusionKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all = wholeMachineSystemRoots();
        for (const char* key : {exclusion::kMountRootsFromBoot, exclusion::kOtherMountPoint, exclusion::kHidden,
                                exclusion::kWorklists, exclusion::kPackage, exclusion::kTimeMachineVolume,
                                exclusion::kBackupsTree, exclusion::kSnapshot, exclusion::kRecycleBin,
                                exclusion::kOtherHome, exclusion::kLinkToFolder, exclusion::kLinkToFile,
                                exclusion::kLinkNowhere, exclusion::kCycle})
            all.emplace_back(key);
        return all;
    }();
    return keys;
}

const std::map<std::string, std::string>& wholeMachineExclusionWording()
{
    static const std::map<std::string, std::string> wording = [] {
        std::map<std::string, std::string> all;
        // Only /opt is not called a system folder: "/usr" reads "the system folder /usr", while
        // "/opt" reads "the folder /opt".
        for (const std::string& root : wholeMachineSystemRoots())
            all[root] = root == "/opt" ? "the folder /opt" : "the system folder " + root;
        all[exclusion::kMountRootsFromBoot] = "other drives, seen from the startup disk (each is scanned by itself)";
        all[exclusion::kOtherMountPoint] = "other drives mounted inside this one (each is scanned by itself)";
        all[exclusion::kHidden] = "hidden files and folders";
        all[exclusion::kWorklists] = "Ovelmere's own working files (the lists a saved scan keeps)";
        all[exclusion::kPackage] = "applications and similar bundles";
        all[exclusion::kTimeMachineVolume] = "a Time Machine backup drive";
        all[exclusion::kBackupsTree] = "a Time Machine backup folder on an ordinary drive";
        all[exclusion::kSnapshot] = "Time Machine snapshots";
        all[exclusion::kRecycleBin] = "recycle bins";
        all[exclusion::kOtherHome] = "other people's home folders";
        all[exclusion::kLinkToFolder] = "shortcuts to folders (never followed)";
        all[exclusion::kLinkToFile] = "shortcuts to files (never followed)";
        all[exclusion::kLinkNowhere] = "shortcuts that lead nowhere";
        all[exclusion::kCycle] = "folders reached a second time (read once)";
        return all;
    }();
    return wording;
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& wholeMachineExclusionGroups()
{
    // Each key stands in exactly one group, so adding up counts group by group takes each count
    // once. The vector keeps the groups in the order written here, whereas the wording map is
    // sorted by key.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"System folders", wholeMachineSystemRoots()},
        {"Other drives (each is scanned by itself)", {exclusion::kMountRootsFromBoot, exclusion::kOtherMountPoint}},
        {"Hidden files and folders", {exclusion::kHidden}},
        {"Applications and similar bundles", {exclusion::kPackage}},
        {"Other people's home folders", {exclusion::kOtherHome}},
        {"Shortcuts (never followed)", {exclusion::kLinkToFolder, exclusion::kLinkToFile, exclusion::kLinkNowhere}},
        {"Folders reached a second time (read once)", {exclusion::kCycle}},
        {"Recycle bins", {exclusion::kRecycleBin}},
        {"Time Machine backups", {exclusion::kTimeMachineVolume, exclusion::kBackupsTree}},
        {"Time Machine snapshots", {exclusion::kSnapshot}},
        {"Ovelmere's own working files", {exclusion::kWorklists}},
    };
    return groups;
}

}  // namespace ovelmere

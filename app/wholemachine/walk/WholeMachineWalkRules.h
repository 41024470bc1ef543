#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/scan/common/CloudFileClass.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

// What the walk rules need to know of this computer, taken once per run.
struct WholeMachineWalkContext {
    std::string home{};
    std::string userName{};
    // Cloud folders inside the user's own folders that are walked although their parent is not;
    // none on Linux.
    std::vector<std::string> carveIns{};
    // Where removable drives are mounted; a boot walk leaves them to their own walks.
    std::vector<std::string> removableMountRoots{};
    // Every mount point of the mount table, normalised: another drive's root is never entered.
    std::set<std::string> mountPoints{};
    // The application's own worklist folder, never walked.
    std::string worklistFolder{};

    // This user, this mount table, this application's folders.
    static WholeMachineWalkContext current();
};

// The verdict of the cloud classifier for one media file.
struct WholeMachineCloudVerdict {
    CloudFileClass fileClass = CloudFileClass::local;
    bool fromDatalessFlag = false;
    // A size, no block allocated and no provider's mark, on a local disk: a sparse file, which
    // is added (and read as what it is) rather than counted as cloud-only.
    bool sparseOnLocalDisk = false;
};

// The fixed rules of the walk: pure decisions plus updates of the drive's record. They never
// read file contents, never fail and take no locks.
namespace WholeMachineWalkRules {

// The exclusion key of a real folder met below the drive root, or none when it is walked.
// `folder` is absolute, without a trailing "/".
std::optional<std::string> exclusionKey(const std::string& folder, bool isBootWalk,
                                        const WholeMachineWalkContext& context);
// "/home/<name>" for a name other than the user's.
bool isOtherUsersHome(const std::string& path, const std::string& userName);
bool isHiddenName(const std::string& name);
bool hasPackageExtension(const std::string& lowerExtension);
// Path components below `root`; 0 when the path is not below it.
int64_t depthBelowRoot(const std::string& path, const std::string& root);

void notePhotosLibrary(const std::string& path, const std::string& lowerExtension, const std::string& root,
                       bool reachableOnlyViaSymlink, bool isLibrarySearch, WholeMachineRootDiscovery& record);
void noteLightroomCatalog(const std::string& path, const std::string& lowerExtension, const std::string& root,
                          bool isLibrarySearch, WholeMachineRootDiscovery& record);
void recordLibrarySighting(WholeMachineLibrarySighting sighting, bool isLibrarySearch,
                           WholeMachineRootDiscovery& record);

// Sorts one media file into its cloud bucket and counts it; answers the bucket and the
// logical size. Sizes are absent when unknown.
std::pair<WholeMachinePlaceholderClass, int64_t> classifyMediaFile(const std::string& path,
                                                                   std::optional<int64_t> size,
                                                                   std::optional<int64_t> allocatedSize,
                                                                   WholeMachineCloudVerdict verdict,
                                                                   WholeMachineRootDiscovery& record);

}  // namespace WholeMachineWalkRules

}  // namespace ovelmere

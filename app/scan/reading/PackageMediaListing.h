#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/scan/reading/ScanFolderNotes.h"

namespace ovelmere {

// The package itself could not be opened or read.
struct PackageListingError : std::runtime_error {
    explicit PackageListingError(int error);
    int error = 0;
};

// Lists the photo and video files inside a chosen photo-library package ("photoslibrary",
// any letter case; any other folder gives an empty list without touching the descriptor),
// walking its folders relative to the package's open directory descriptor, depth first,
// never following a symbolic link. Entries whose name is not valid UTF-8 or whose status
// cannot be read are recorded in `issues`; folders inside that cannot be read go to
// `onUnreadableFolder`. Answers the files' paths under `packagePath` in the order found.
// Blocks: never on the main thread. Throws PackageListingError for the package itself.
std::vector<std::string> listPackageMediaFiles(int descriptor, const std::string& packagePath,
                                               ImportLookupIssueCollector& issues,
                                               const std::function<void(const std::string& path, int error)>& onUnreadableFolder,
                                               const std::string& worklistFolder = {});

}  // namespace ovelmere

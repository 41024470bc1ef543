#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/scan/pass/PathImportPass.h"
#include "app/scan/picks/FileImportScopedPick.h"
#include "app/scan/reading/OperationLogEvents.h"
#include "app/scan/reading/ScanFolderNotes.h"

namespace ovelmere {

// A folder inside a chosen one that could not be read, with the event that tells the user.
struct SetAsideFolder {
    std::string path{};
    OperationLogEvent event{};
    bool operator==(const SetAsideFolder&) const = default;
};

// What one listing of a chosen folder set aside: each folder once, in the order met.
struct SetAsideFolders {
    std::set<std::string> seen{};
    std::vector<SetAsideFolder> folders{};
};

// The answer of listing one chosen root.
struct PathImportRootListing {
    std::vector<std::string> urls{};  // the files found, in listing order
    bool directory = false;           // listed as a folder
    bool unavailable = false;         // the root could not be opened
    std::vector<SetAsideFolder> setAside{};
    std::set<std::string> parents{};  // parent folder of every file, only when asked
};

// Notes one unreadable folder inside a chosen one; a folder already noted adds nothing.
void noteSetAsideFolder(const std::string& path, int error, SetAsideFolders& setAside);

// Lists the chosen folder behind `descriptor` (held open by the caller, never closed here)
// through the descriptor's own path in /proc, so that a folder renamed or moved while it is
// held is still the one listed; every path comes back under `shownAs`, the path chosen.
// Unreadable folders inside are set aside, not reported as lookup issues. Blocks.
std::vector<std::string> listOpenedFolder(int descriptor, const std::string& shownAs, ImportLookupIssueCollector& issues,
                                          SetAsideFolders& setAside, ScannedEmptyFolderNotes& emptyFolders);

// Lists one chosen root: a held pick through its verified descriptor (a photo library package
// by its own walk), else the path as it stands: a folder by walking it, a single file when its
// kind is supported. Every failure is a chosen-item lookup issue and an unavailable answer;
// never throws. Blocks: metadata lane only.
PathImportRootListing enumerateChosenRoot(const PathImportInput& input, ImportLookupIssueCollector& issues,
                                         bool collectParents, ScannedEmptyFolderNotes& emptyFolders);

}  // namespace ovelmere

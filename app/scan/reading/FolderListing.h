#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan/reading/ImportPathRules.h"
#include "app/scan/reading/ScanFolderNotes.h"

namespace ovelmere {

// File extensions a scan catalogues, lower-cased: the listed rows of platform/imageio's
// table of file kinds, so that every still listed has a decoder and a property reader.
bool isSupportedPhotoExtension(std::string_view lowerExtension);
bool isVideoExtension(std::string_view lowerExtension);
bool isSupportedExtension(std::string_view lowerExtension);
// The lower-cased extension of a path's last component; empty without one.
std::string lowerExtension(std::string_view path);

// Why a listing leaves out an entry whose name is not UTF-8.
inline constexpr std::string_view kNameNotUtf8 =
    "its name is not valid UTF-8, so the library cannot hold it. Rename it to add it.";
// Why a listing that names folder links leaves one out.
inline constexpr std::string_view kFolderLinkNotFollowed =
    "it is a symbolic link to a folder, and no link is followed inside a chosen folder. To add its photos, choose "
    "the folder it leads to with File > Import.";

struct FolderListingOptions {
    ScannedEmptyFolderNotes* emptyFolders = nullptr;
    ImportLookupIssueCollector* issues = nullptr;
    std::optional<std::string> shownAs{};           // the location the user chose, when listed through another path
    std::optional<std::string> verifiedRootPath{};  // the system's path of the opened folder
    std::function<void(const std::string& path, int error)> onUnreadableFolder{};
    std::string worklistFolder{};  // the application's own "ScanWorklists" folder, never listed
    bool namesFolderLinks = false;  // a symbolic link to a folder is recorded in the issues as left out
};

// Every file below `folder` with a supported extension, in walking order. Hidden entries,
// packages, trash folders, the worklist folder and folders behind symbolic links are left
// out; what cannot be read goes to the issues or the callback. A file or folder whose name
// is not UTF-8 is left out and recorded in the issues under its escaped path, as is a link to
// a folder when `namesFolderLinks` asks. Every path listed is UTF-8 when `folder` is. Blocks:
// never on the main thread.
std::vector<std::string> listMediaFiles(const std::string& folder, const FolderListingOptions& options);

}  // namespace ovelmere

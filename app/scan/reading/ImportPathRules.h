#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovelmere {

// The rules every walk of the library shares (folder scans, folder sync, saved scans, File
// Import, the whole-machine walk): which folders are packages, which are trash or recycle
// folders, and the application's own worklist folder. Pure; any thread.

// Where removable volumes are mounted and where the worklist folder lies. `system()` is read
// once from the environment ($USER's removable mount roots, the application data folder).
struct ImportPathContext {
    std::vector<std::vector<std::string>> removableRoots{};  // each root as its path components
    std::string worklistRoot{};                              // normalised; empty: none
    bool worklistFollowsDataFolder = false;                  // `system()`: the data folder's, read when needed

    static ImportPathContext make(const std::vector<std::string>& removableRoots, const std::string& worklistFolder);
    static const ImportPathContext& system();
};

// The non-empty components of a "/"-separated path: "/media/ann/CARD/DCIM" gives four.
std::vector<std::string> pathComponents(const std::string& path);

// "." and ".." resolved and doubled or trailing slashes dropped, without touching the disk
// ("/a/./b/../c/" gives "/a/c", "/../.." gives "/"). A path not starting with "/" is returned as it is.
std::string normalizedAbsolutePath(const std::string& path);

// Whether the component at `index` (a valid index) is a trash or recycle folder. Some names
// are skipped at any depth; "recycler" and "recycled" only at the top of a volume: the first
// component on the boot disk, the first below the volume's folder on a removable volume
// ("/media/ann/CARD/RECYCLED"). A removable volume's mount root and name are never judged.
bool componentIsSkippedFolder(const std::vector<std::string>& components, size_t index,
                              const ImportPathContext& context = ImportPathContext::system());
// Some folder of the path is skipped; with `excludingLast` the item itself is not judged.
bool pathHasSkippedFolder(const std::string& path, bool excludingLast,
                          const ImportPathContext& context = ImportPathContext::system());

// The name's extension, lower-cased, names a package ("photoslibrary", "lrdata", "app", ...).
bool nameHasPackageExtension(std::string_view name);

// The application's "ScanWorklists" folder in its data folder, normalised. Read from the
// environment at each call (tests move the data folder); walks reach it only for paths that
// name "ScanWorklists".
std::string scanWorklistsRootPath();
// The path is the worklist folder or lies beneath it.
bool isInsideScanWorklists(const std::string& path, const ImportPathContext& context = ImportPathContext::system());
// Inside the worklist folder, or some component (the last one included) has a package extension.
// By name alone: a folder called "Trip.app" counts.
bool pathLiesInsidePackage(const std::string& path, const ImportPathContext& context = ImportPathContext::system());

// What the walker knows of a directory from its own entry, when it has read it.
struct DirectoryEntryFacts {
    bool isSymbolicLink = false;
    bool isPackage = false;
};
// Whether a directory walk may enter `directory`: never the worklist folder, a symbolic link,
// a package or a skipped trash folder.
bool shouldDescend(const std::string& directory, const DirectoryEntryFacts* facts = nullptr,
                   const ImportPathContext& context = ImportPathContext::system());

}  // namespace ovelmere

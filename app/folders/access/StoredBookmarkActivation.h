#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/folders/access/BookmarkPrunePolicy.h"
#include "platform/volumes/VolumeDirectory.h"

namespace ovelmere {

// Where folder access looks for volumes and the home folder; tests point it at their own.
struct FolderAccessEnvironment {
    const platform::VolumeDirectory* volumes = &platform::systemVolumeDirectory();
    std::vector<std::string> removableRoots{};  // empty: the system's removable mount roots
    std::string home{};                         // empty: $HOME
};

// A classified failure of one stored grant, for the prune policy.
struct StoredBookmarkFailure {
    std::string key{};
    BookmarkFailure kind{};
    bool volumeRootPresent = false;
    bool pathExistsOnDisk = false;
};

// What activating one stored grant came to. Neither a path nor a failure: its volume is not
// mounted; keep the entry and wait for the volume (no strike).
struct StoredBookmarkOutcome {
    std::optional<std::string> activatedPath{};
    std::optional<std::string> importMountRoot{};  // mount-root key of the activated item's volume
    bool isDirectory = false;
    std::optional<std::string> remintedPath{};
    std::optional<std::vector<uint8_t>> remintedData{};
    std::optional<std::string> rekeyedFromStoreKey{};
    std::optional<StoredBookmarkFailure> failure{};
};

// Resolving, starting access, re-minting and classifying one stored grant. Never touches the
// stores. Every call may block on the file system and the mount table: never on the main thread.
namespace StoredBookmarkActivation {

StoredBookmarkOutcome activateStoredBookmark(const std::string& key, const std::vector<uint8_t>& data, bool verbose,
                                             const FolderAccessEnvironment& environment);
StoredBookmarkFailure bookmarkFailure(const std::string& key, const BookmarkFailure& kind,
                                      const FolderAccessEnvironment& environment);
// Empty when the entry's volume is absent; otherwise a quiet activation.
std::optional<StoredBookmarkOutcome> activateIfVolumePresent(const std::string& key, const std::vector<uint8_t>& data,
                                                             const FolderAccessEnvironment& environment);
// Whether a key lies on a removable volume whose root has no file system mounted now.
bool hasStoreKeyWithAbsentVolume(const std::vector<std::string>& keys, const FolderAccessEnvironment& environment);

// The volume folder of a path under a removable mount root ("/media/ann/CARD"); empty otherwise.
std::optional<std::string> volumeRoot(const std::string& path, const FolderAccessEnvironment& environment);
// Present only when a file system is mounted at the root: an empty mount-point folder left by
// an unplugged drive is not its volume.
bool volumeRootMounted(const std::string& root, const FolderAccessEnvironment& environment);
// The volume's mount path without a trailing "/".
std::string mountRootKey(const std::string& volumePath);
std::optional<std::string> nearestExistingAncestor(const std::string& path);

}  // namespace StoredBookmarkActivation
}  // namespace ovelmere

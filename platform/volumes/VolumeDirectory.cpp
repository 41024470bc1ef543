/*
 * Finds the mounted volume that holds a path or carries a UUID. Both lookups read the mount table
 * anew and take the identity from fileSystemUuid.
 */
#include "platform/volumes/VolumeDirectory.h"

#include <set>

#include "platform/volumes/MountTable.h"

namespace ovelmere::platform {

std::optional<Volume> SystemVolumeDirectory::volumeContaining(const std::string& path) const
{
    const auto mount = mountContaining(currentMounts(), path);
    if (!mount)
        return std::nullopt;
    return Volume{.mountPoint = mount->mountPoint, .uuid = fileSystemUuid(*mount), .device = mount->device};
}

std::optional<Volume> SystemVolumeDirectory::volumeWithUuid(const std::string& uuid) const
{
    // Mounts without a UUID yield an empty one, so an empty query would match the first of them.
    if (uuid.empty())
        return std::nullopt;
    // The first mount of the file system: later ones are bind mounts or stacked views of it.
    std::set<uint64_t> examined;
    for (const MountEntry& mount : currentMounts()) {
        // Marking the device before the lookup means each one is asked for its UUID at most once
        // per call.
        if (!examined.insert(mount.device).second)
            continue;
        if (fileSystemUuid(mount) == uuid)
            return Volume{.mountPoint = mount.mountPoint, .uuid = uuid, .device = mount.device};
    }
    return std::nullopt;
}

const VolumeDirectory& systemVolumeDirectory()
{
    static const SystemVolumeDirectory directory;
    return directory;
}

}  // namespace ovelmere::platform

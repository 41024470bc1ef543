#pragma once

#include <map>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "platform/volumes/MountTable.h"
#include "platform/volumes/VolumeDirectory.h"

namespace ovelmere::platform::testing {

// Volumes that are plain folders: a test "mounts" a folder under a UUID, renames the folder and
// "mounts" it again at its new place, as a drive that comes back under another mount point.
// The device is the folder's own st_dev, so bookmarks minted through it match real files.
class FakeVolumeDirectory : public VolumeDirectory {
public:
    void mount(const std::string& uuid, const std::string& folder)
    {
        std::lock_guard lock(m_mutex);
        m_folders[uuid] = folder;
    }
    void unmount(const std::string& uuid)
    {
        std::lock_guard lock(m_mutex);
        m_folders.erase(uuid);
    }

    std::optional<Volume> volumeContaining(const std::string& path) const override
    {
        std::lock_guard lock(m_mutex);
        std::optional<Volume> best;
        for (const auto& [uuid, folder] : m_folders)
            if (isPathInsideFolder(path, folder) && (!best || folder.size() > best->mountPoint.size()))
                best = volume(uuid, folder);
        return best;
    }

    std::optional<Volume> volumeWithUuid(const std::string& uuid) const override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_folders.find(uuid);
        if (found == m_folders.end())
            return std::nullopt;
        return volume(uuid, found->second);
    }

private:
    static Volume volume(const std::string& uuid, const std::string& folder)
    {
        struct stat facts {};
        ::stat(folder.c_str(), &facts);
        return Volume{.mountPoint = folder, .uuid = uuid, .device = static_cast<uint64_t>(facts.st_dev)};
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_folders;
};

}  // namespace ovelmere::platform::testing

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere::platform {

// A mounted volume as bookmarks see it.
struct Volume {
    std::string mountPoint{};
    std::string uuid{};  // empty when the file system has none
    uint64_t device = 0;
    bool operator==(const Volume&) const = default;
};

// Where volumes are mounted now. Implementations may block on the mount table and devices:
// never call from the main thread. Any thread may call.
class VolumeDirectory {
public:
    virtual ~VolumeDirectory() = default;
    // The volume that holds the absolute `path`.
    virtual std::optional<Volume> volumeContaining(const std::string& path) const = 0;
    // The mounted volume whose file system has `uuid`; empty when none is mounted now.
    virtual std::optional<Volume> volumeWithUuid(const std::string& uuid) const = 0;
};

// The system's mount table, read afresh at every call.
class SystemVolumeDirectory : public VolumeDirectory {
public:
    std::optional<Volume> volumeContaining(const std::string& path) const override;
    std::optional<Volume> volumeWithUuid(const std::string& uuid) const override;
};

// One shared system directory; it keeps no state.
const VolumeDirectory& systemVolumeDirectory();

}  // namespace ovelmere::platform

#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/volumes/MountTable.h"

namespace ovelmere::ScanDriveIdentity {

// The volume UUID of the file system holding a root path; empty when it has none.
using VolumeUuidLookup = std::function<std::string(const std::string& rootPath)>;
std::string liveVolumeUuid(const std::string& rootPath);

// "UUID|inode|birthSec|birthNsec" of a root folder read without following a link; where the
// file system keeps no birth time, both birth numbers are 0 so the text stays the same across
// remounts. Without a UUID, the SMB mount form. Absent when the root is no folder or no form
// applies.
std::optional<std::string> driveIdentity(const std::string& rootPath, const VolumeUuidLookup& volumeUuid = {},
                                         const std::vector<platform::MountEntry>* mounts = nullptr);

// The volume form of a root from its statx facts: "UUID|inode|birthSec|birthNsec", both birth
// numbers 0 unless the facts carry STATX_BTIME.
std::string volumeIdentity(const std::string& uuid, const struct statx& facts);

// "smb-mount-v1|" + Base64 of an HMAC (a key made once per process) over the mount's
// file-system id and source: matches only within this run. Absent for anything but a single
// cifs/smb3 mount exactly at `rootPath`, or a mount whose id cannot be read in time.
std::optional<std::string> smbMountIdentity(const std::string& rootPath,
                                            const std::vector<platform::MountEntry>* mounts = nullptr);
// "smb-share-v1|" + Base64 of SHA-256 of the normalized share name: stable across remounts.
std::optional<std::string> smbShareIdentity(const std::string& rootPath,
                                            const std::vector<platform::MountEntry>* mounts = nullptr);
// "//user@Server/Share%20Name/" -> "server/share name"; absent without a host or a share.
std::optional<std::string> normalizedShareName(const std::string& source);

}  // namespace ovelmere::ScanDriveIdentity

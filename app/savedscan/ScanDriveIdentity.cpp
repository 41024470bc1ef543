/*
 * Derives text identities for a root folder from the file system or network mount that holds it.
 * driveIdentity() prefers a file-system UUID joined with the folder's inode and birth time, and
 * falls back to smbMountIdentity() when there is no UUID. The SMB forms need exactly one cifs or
 * smb3 mount at the root itself, looked up in a given mount list or the live one.
 * smbMountIdentity() hashes the file-system id with a key kept for the process, while
 * smbShareIdentity() hashes the normalized share name.
 */
#include "app/savedscan/ScanDriveIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <QByteArray>
#include <QUrl>
#include <QUtf8StringView>

#include "platform/crypto/Digest.h"

namespace ovelmere::ScanDriveIdentity {

namespace {

// A network file system may not answer; its id is read on a worker that is given this long.
constexpr std::chrono::seconds kFileSystemIdTimeLimit{2};

bool isSmbType(const std::string& fsType)
{
    return fsType == "cifs" || fsType == "smb3";
}

std::string base64(const platform::Sha256Digest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size()))
        .toBase64()
        .toStdString();
}

// The one mount exactly at `rootPath`; absent when none or more than one.
std::optional<platform::MountEntry> mountAt(const std::string& rootPath, const std::vector<platform::MountEntry>* given)
{
    // Without a given list the live table is read into `listed`, which must outlive the reference
    // taken from it below.
    const std::vector<platform::MountEntry> listed = given ? std::vector<platform::MountEntry>{} : platform::currentMounts();
    const std::vector<platform::MountEntry>& mounts = given ? *given : listed;
    std::optional<platform::MountEntry> found;
    for (const platform::MountEntry& mount : mounts) {
        if (mount.mountPoint != rootPath)
            continue;
        // Mounts can be stacked on one path. With two matches the choice between them would be a
        // guess, so neither is used.
        if (found)
            return std::nullopt;
        found = mount;
    }
    return found;
}

// Splits f_fsid into its low and high 32 bits: 0x0000000500000007 becomes {7, 5}. A failed statvfs
// and a time-out both give nothing.
std::optional<std::pair<int32_t, int32_t>> fileSystemID(const std::string& rootPath)
{
    // The path is captured by copy because the worker may outlive this call after a time-out.
    auto reading = std::async(std::launch::async, [rootPath]() -> std::optional<std::pair<int32_t, int32_t>> {
        struct statvfs facts {};
        if (::statvfs(rootPath.c_str(), &facts) != 0)
            return std::nullopt;
        const uint64_t fsid = facts.f_fsid;
        return std::pair{static_cast<int32_t>(fsid & 0xffffffffu), static_cast<int32_t>(fsid >> 32)};
    });
    if (reading.wait_for(kFileSystemIdTimeLimit) != std::future_status::ready) {
        // The worker is left to finish on its own; the future's destructor would wait for it.
        std::thread([held = std::move(reading)]() mutable { held.wait(); }).detach();
        return std::nullopt;
    }
    return reading.get();
}

const std::vector<uint8_t>& processKey()
{
    // Made on first use. Static initialisation runs once even with several threads, so all callers
    // in the process get the same key.
    static const std::vector<uint8_t> key = platform::randomBytes(32);
    return key;
}

}  // namespace

std::string liveVolumeUuid(const std::string& rootPath)
{
    const std::optional<platform::MountEntry> mount = platform::mountContaining(platform::currentMounts(), rootPath);
    return mount ? platform::fileSystemUuid(*mount) : std::string();
}

std::optional<std::string> normalizedShareName(const std::string& source)
{
    // Leading slashes go first: "//nas/photos" becomes "nas/photos". With "//nas" no slash is left
    // to set off a share, and the result is absent.
    const size_t start = source.find_first_not_of('/');
    if (start == std::string::npos)
        return std::nullopt;
    const std::string trimmed = source.substr(start);
    const size_t slash = trimmed.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string host = trimmed.substr(0, slash);
    std::string share = trimmed.substr(slash + 1);
    // Just the host part is searched, so an @ in the share name stays. The last @ counts:
    // "a@b@nas" gives "nas".
    if (const size_t at = host.rfind('@'); at != std::string::npos)
        host = host.substr(at + 1);
    while (!share.empty() && share.back() == '/')
        share.pop_back();
    if (host.empty() || share.empty())
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(share));
    // An invalid encoding is kept as it stood: a malformed escape ("%zz"), or escapes that decode
    // to bytes that are not UTF-8 ("%FF"), which would otherwise all read as one replacement
    // character and make different shares one.
    const bool validEscapes = [&share] {
        // Each % needs two hex digits after it. In "100%" the % is at index 3, and 3 + 2 reaches
        // past the size of 4, so the escape is malformed.
        for (size_t i = 0; i < share.size(); ++i)
            if (share[i] == '%' && (i + 2 >= share.size() || !std::isxdigit(static_cast<unsigned char>(share[i + 1])) ||
                                    !std::isxdigit(static_cast<unsigned char>(share[i + 2]))))
                return false;
        return true;
    }();
    // The undecoded share is lower-cased below all the same: "Box%FF" ends as "box%ff".
    const QString shareText = validEscapes && QUtf8StringView(decoded).isValidUtf8() ? QString::fromUtf8(decoded)
                                                                                      : QString::fromStdString(share);
    return QString::fromStdString(host).toLower().toStdString() + "/" + shareText.toLower().toStdString();
}

std::optional<std::string> smbMountIdentity(const std::string& rootPath, const std::vector<platform::MountEntry>* mounts)
{
    const std::optional<platform::MountEntry> mount = mountAt(rootPath, mounts);
    if (!mount || !isSmbType(mount->fsType) || mount->source.empty())
        return std::nullopt;
    const auto id = fileSystemID(rootPath);
    // An id of 0 and 0, or a -1 in either half, gives no identity. One zero half beside an
    // ordinary number is accepted.
    if (!id || (id->first == 0 && id->second == 0) || id->first == -1 || id->second == -1)
        return std::nullopt;
    // With id {7, 5} and source //nas/photos the hashed text is "7|5|//nas/photos".
    const std::string data = std::to_string(id->first) + "|" + std::to_string(id->second) + "|" + mount->source;
    return "smb-mount-v1|" + base64(platform::hmacSha256(processKey(), data));
}

// Unlike the mount form this reads no file-system id, so it has no time limit to run into, and its
// hash takes no key: the same share name gives the same text in a later run.
std::optional<std::string> smbShareIdentity(const std::string& rootPath, const std::vector<platform::MountEntry>* mounts)
{
    const std::optional<platform::MountEntry> mount = mountAt(rootPath, mounts);
    if (!mount || !isSmbType(mount->fsType) || mount->source.empty())
        return std::nullopt;
    const std::optional<std::string> name = normalizedShareName(QString::fromUtf8(mount->source).toStdString());
    if (!name)
        return std::nullopt;
    return "smb-share-v1|" + base64(platform::sha256(*name));
}

std::optional<std::string> driveIdentity(const std::string& rootPath, const VolumeUuidLookup& volumeUuid,
                                         const std::vector<platform::MountEntry>* mounts)
{
    const std::string uuid = volumeUuid ? volumeUuid(rootPath) : liveVolumeUuid(rootPath);
    struct statx facts {};
    // A link at the root is not followed and fails the folder test, so it gets no identity even
    // when a UUID was found.
    if (::statx(AT_FDCWD, rootPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &facts) != 0 ||
        !S_ISDIR(facts.stx_mode))
        return std::nullopt;
    if (!uuid.empty())
        return volumeIdentity(uuid, facts);
    // The facts do not enter the SMB form; here they have served to show that the root is a
    // folder.
    return smbMountIdentity(rootPath, mounts);
}

std::string volumeIdentity(const std::string& uuid, const struct statx& facts)
{
    // A birth time the file system did not report may still hold whatever the call left there.
    const bool hasBirth = (facts.stx_mask & STATX_BTIME) != 0;
    const int64_t birthSeconds = hasBirth ? facts.stx_btime.tv_sec : 0;
    const uint32_t birthNanoseconds = hasBirth ? facts.stx_btime.tv_nsec : 0;
    // With UUID "ab-12", inode 2 and no reported birth time the text is "ab-12|2|0|0".
    return uuid + "|" + std::to_string(facts.stx_ino) + "|" + std::to_string(birthSeconds) + "|" +
           std::to_string(birthNanoseconds);
}

}  // namespace ovelmere::ScanDriveIdentity

/*
 * Turns /proc/self/mountinfo into mount entries and answers questions about them: which mount
 * holds a path, what UUID its file system has, whether its type is a network one, and which folder
 * below the removable-media roots is a path's volume. currentMounts reads the live table through
 * parseMountInfo, which drops lines it cannot read; mountContaining picks an entry from that list,
 * and fileSystemUuid takes such an entry. Whether a path lies in a folder is judged on the text
 * alone, without resolving symbolic links or "..".
 */
#include "platform/volumes/MountTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ovelmere::platform {
namespace {

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string decodeOctalEscapes(std::string_view field)
{
    std::string decoded;
    decoded.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The bound ensures that three characters follow the backslash. A backslash without three
        // octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
                decoded.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        decoded.push_back(field[i]);
    }
    return decoded;
}

// The fields are views into the line and live no longer than its text. Repeated spaces produce no
// empty fields.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t end = line.find(' ', start);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start)
            fields.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return fields;
}

std::optional<MountEntry> parseLine(std::string_view line)
{
    // id parent major:minor root mountpoint options [optional fields...] - fstype source superoptions
    const std::vector<std::string_view> fields = splitFields(line);
    // Six fixed fields, the separator and three fields after it make 10, the least a whole line
    // has.
    if (fields.size() < 10)
        return std::nullopt;
    // The number of optional fields varies, so type and source are located from the separator and
    // not by a fixed index.
    const auto separator = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (separator == fields.end() || fields.end() - separator < 3)
        return std::nullopt;
    const std::string_view numbers = fields[2];
    const size_t colon = numbers.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    char* end = nullptr;
    // strtoul reads up to a null byte, which a view into the line does not have, hence the copies.
    const std::string majorText(numbers.substr(0, colon));
    const std::string minorText(numbers.substr(colon + 1));
    const unsigned long major = std::strtoul(majorText.c_str(), &end, 10);
    // Empty text needs its own test, because strtoul then also leaves end at the terminator.
    if (majorText.empty() || *end != '\0')
        return std::nullopt;
    const unsigned long minor = std::strtoul(minorText.c_str(), &end, 10);
    if (minorText.empty() || *end != '\0')
        return std::nullopt;
    MountEntry entry;
    entry.mountPoint = decodeOctalEscapes(fields[4]);
    entry.fsType = decodeOctalEscapes(*(separator + 1));
    entry.source = decodeOctalEscapes(*(separator + 2));
    // Packed this way the number compares directly with st_rdev in uuidFromDiskLinks.
    entry.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/')
        return std::nullopt;
    return entry;
}

// Returns the name of the by-uuid link that leads to the mount's device. The device number is
// compared first, then the resolved path, which still matches where mountinfo shows a number other
// than the block device's own, as with btrfs.
std::string uuidFromDiskLinks(const MountEntry& mount)
{
    std::error_code error;
    std::filesystem::directory_iterator links("/dev/disk/by-uuid", error);
    if (error)
        return {};
    std::error_code canonicalError;
    // For a source such as "tmpfs" that names no existing path this fails, and the loop then
    // compares device numbers only.
    const std::filesystem::path source = std::filesystem::canonical(mount.source, canonicalError);
    for (const auto& link : links) {
        struct stat target {};
        // stat follows the link, and st_rdev is the number of the device itself, while st_dev
        // would be that of the file system holding the node.
        if (::stat(link.path().c_str(), &target) == 0 && S_ISBLK(target.st_mode) && target.st_rdev == mount.device)
            return link.path().filename().string();
        std::error_code linkError;
        if (!canonicalError && std::filesystem::canonical(link.path(), linkError) == source && !linkError)
            return link.path().filename().string();
    }
    return {};
}

std::string uuidFromBlkid(const MountEntry& mount)
{
    // Sources that are no device node, such as "tmpfs" or "host:/export", stop here.
    if (mount.source.rfind("/dev/", 0) != 0)
        return {};
    char* value = ::blkid_get_tag_value(nullptr, "UUID", mount.source.c_str());
    if (!value)
        return {};
    std::string uuid(value);
    // blkid hands over an allocated string, so it is freed once copied.
    std::free(value);
    return uuid;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (auto entry = parseLine(text.substr(start, stop - start)))
            entries.push_back(std::move(*entry));
        start = stop + 1;
    }
    return entries;
}

std::vector<MountEntry> currentMounts()
{
    std::ifstream file("/proc/self/mountinfo");
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parseMountInfo(text.str());
}

// Compares whole components: "/mnt/a" contains itself and "/mnt/a/b", but not "/mnt/ab".
bool isPathInsideFolder(std::string_view path, std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    // The root needs its own case: in "/mnt" the character after "/" is 'm', so the last check
    // would reject it.
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    if (path.substr(0, folder.size()) != folder)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

std::optional<MountEntry> mountContaining(const std::vector<MountEntry>& mounts, std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    const MountEntry* best = nullptr;
    // The longest mount point wins. With >= the later of two equal ones is taken, which is the
    // mount stacked on top.
    for (const MountEntry& entry : mounts)
        if (isPathInsideFolder(path, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    if (!best)
        return std::nullopt;
    return *best;
}

std::string fileSystemUuid(const MountEntry& mount)
{
    if (std::string uuid = uuidFromDiskLinks(mount); !uuid.empty())
        return uuid;
    return uuidFromBlkid(mount);
}

bool isNetworkFileSystem(std::string_view fsType)
{
    // The match is exact, so a FUSE type counts only with its listed subtype, and plain "fuse"
    // does not.
    static constexpr std::string_view kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph",
                                                  "glusterfs", "fuse.sshfs", "sshfs", "fuse.davfs", "davfs",
                                                  "fuse.rclone", "fuse.gvfsd-fuse"};
    return std::find(std::begin(kTypes), std::end(kTypes), fsType) != std::end(kTypes);
}

std::vector<std::string> removableMountRoots()
{
    std::vector<std::string> roots;
    const char* user = std::getenv("USER");
    // A slash in the name would put the roots at another depth; such a name, like an unset or
    // empty one, leaves just the shared roots.
    if (user && *user && std::string_view(user).find('/') == std::string_view::npos) {
        roots.push_back(std::string("/media/") + user);
        roots.push_back(std::string("/run/media/") + user);
    }
    roots.push_back("/media");
    roots.push_back("/mnt");
    return roots;
}

std::optional<std::string> volumeRootForPath(std::string_view path)
{
    return volumeRootForPath(path, removableMountRoots());
}

std::optional<std::string> volumeRootForPath(std::string_view path, const std::vector<std::string>& roots)
{
    // The most specific root first: "/media/ann/CARD" is a volume, "/media/ann" is not.
    const std::string* chosen = nullptr;
    // This must come before the choice below, which would take "/media/ann" as the volume "ann" of
    // "/media". It also turns down paths above a root, such as "/run".
    for (const std::string& root : roots)
        if (isPathInsideFolder(root, path))  // "/media/ann" is a root itself, not a volume
            return std::nullopt;
    // The length test demands a character beyond the slash after the root, so the substr below
    // stays in range.
    for (const std::string& root : roots)
        if (path.size() > root.size() + 1 && isPathInsideFolder(path, root) && (!chosen || root.size() > chosen->size()))
            chosen = &root;
    if (!chosen)
        return std::nullopt;
    // For "/media/ann/CARD/DCIM" under "/media/ann" the rest is "CARD/DCIM" and the name "CARD",
    // which gives "/media/ann/CARD".
    const std::string_view rest = path.substr(chosen->size() + 1);
    const std::string_view name = rest.substr(0, rest.find('/'));
    // A doubled slash, as in "/media//x", leaves an empty name.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return *chosen + "/" + std::string(name);
}

}  // namespace ovelmere::platform

#include "app/scan/picks/FileImportOpenItem.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crypto/Digest.h"
#include "platform/volumes/MountOptions.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/MountedDrives.h"

namespace ovelmere {
namespace {

// Every component, the last one included, must be a real folder or the item itself.
int openWithoutLinks(const std::string& path)
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (opened >= 0 || errno != ENOSYS)
        return static_cast<int>(opened);
    return ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);  // kernels before 5.6: the last component only
}

bool sameStatus(const struct stat& status, uint64_t device, uint64_t inode)
{
    return static_cast<uint64_t>(status.st_dev) == device && static_cast<uint64_t>(status.st_ino) == inode;
}

std::string descriptorPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// Where `descriptor` is now, as /proc/self/fd tells; it follows renames.
std::optional<std::string> linkTarget(int descriptor)
{
    char buffer[4096];
    const ssize_t length = ::readlink(descriptorPath(descriptor).c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

// The statx part of an item's facts: a regular file or folder, its generation left 0.
std::optional<FileImportOpenItem::ItemFacts> statusFacts(int descriptor)
{
    struct statx status {};
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    if (!S_ISREG(status.stx_mode) && !S_ISDIR(status.stx_mode))
        return std::nullopt;
    FileImportOpenItem::ItemFacts facts{.mode = status.stx_mode,
                                        .inode = status.stx_ino,
                                        .size = static_cast<int64_t>(status.stx_size),
                                        .modifiedSeconds = status.stx_mtime.tv_sec,
                                        .modifiedNanoseconds = status.stx_mtime.tv_nsec};
    if (status.stx_mask & STATX_BTIME) {
        facts.birthSeconds = status.stx_btime.tv_sec;
        facts.birthNanoseconds = status.stx_btime.tv_nsec;
    }
    return facts;
}

// Facts without a generation when it cannot be asked: an identity with 0 in its place would not
// be the one a later read gives.
std::optional<FileImportOpenItem::ItemFacts> factsWith(int descriptor,
                                                       const FileImportOpenItem::GenerationReader& readGeneration)
{
    auto facts = statusFacts(descriptor);
    if (!facts)
        return std::nullopt;
    const std::optional<uint32_t> generation = readGeneration(descriptor);
    if (!generation)
        return std::nullopt;
    facts->generation = *generation;
    return facts;
}

std::string slashJoined(std::initializer_list<int64_t> numbers)
{
    std::string text;
    for (const int64_t number : numbers)
        text += (text.empty() ? "" : "/") + std::to_string(number);
    return text;
}

// "<inode>/<birth s>/<birth ns>", the identity earlier versions gave every item with a birth time.
std::string olderInodeForm(const FileImportOpenItem::ItemFacts& facts)
{
    return std::to_string(facts.inode) + "/" + std::to_string(facts.birthSeconds) + "/"
           + std::to_string(facts.birthNanoseconds);
}

// "attributes/16384/<size>/<birth s>/<birth ns>/<generation>", a folder's identity in an older
// form: it names the folder whose "directory/" identity ends the same, when the size is a
// non-negative number written without sign or leading zeros.
bool isOlderFolderForm(const std::string& stored, const std::string& current)
{
    static constexpr std::string_view kPrefix = "attributes/16384/";
    if (!stored.starts_with(kPrefix))
        return false;
    const size_t sizeEnd = stored.find('/', kPrefix.size());
    if (sizeEnd == std::string::npos)
        return false;
    const std::string_view sizeText(stored.data() + kPrefix.size(), sizeEnd - kPrefix.size());
    int64_t size = -1;
    const auto parsed = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (parsed.ec != std::errc() || parsed.ptr != sizeText.data() + sizeText.size() || size < 0
        || std::to_string(size) != sizeText)
        return false;
    return current.starts_with("directory/") && "directory" + stored.substr(sizeEnd) == current;
}

bool isSmbFileSystem(std::string_view fsType)
{
    return fsType == "cifs" || fsType == "smb3";
}

// "smb", host in lower case, port, share for a mount of "//host/share"; nothing for anything else.
std::optional<std::vector<std::string>> smbParts(const FileImportOpenItem::VolumeFacts& facts)
{
    if (!isSmbFileSystem(facts.fsType) || !facts.source.starts_with("//"))
        return std::nullopt;
    const size_t hostEnd = facts.source.find('/', 2);
    if (hostEnd == std::string::npos)
        return std::nullopt;
    std::string host = facts.source.substr(2, hostEnd - 2);
    for (char& c : host)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const size_t shareStart = facts.source.find_first_not_of('/', hostEnd);
    const size_t shareEnd = facts.source.find_last_not_of('/');
    if (host.empty() || shareStart == std::string::npos || shareEnd < shareStart)
        return std::nullopt;
    const std::string share = facts.source.substr(shareStart, shareEnd - shareStart + 1);
    if (host.find('\0') != std::string::npos || share.find('\0') != std::string::npos)
        return std::nullopt;
    const std::string port = platform::mountOptionValue(facts.options, "port").value_or("");
    return std::vector<std::string>{"smb", host, port.empty() ? "445" : port, share};
}

std::string hashedVolumeIdentity(const std::vector<std::string>& parts)
{
    std::string described;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            described += '\0';
        described += parts[i];
    }
    const platform::Sha256Digest digest = platform::sha256(std::string_view(described));
    return "volume/" + std::string(digest.begin(), digest.end());
}

// Whether `path` still lies on the file system `status` was read from.
bool isOnSameFileSystem(const std::string& path, const struct statfs& status)
{
    struct statfs named {};
    return ::statfs(path.c_str(), &named) == 0 && std::memcmp(&named.f_fsid, &status.f_fsid, sizeof named.f_fsid) == 0;
}

struct VolumeIdentities {
    std::optional<std::string> current{};
    std::optional<std::string> older{};  // as earlier versions derived it, where that differs
};

VolumeIdentities readVolumeIdentities(int descriptor, const std::string& path)
{
    const auto mount = platform::mountContaining(platform::currentMounts(), path);
    if (!mount)
        return {};
    if (std::string uuid = platform::fileSystemUuid(*mount); !uuid.empty())
        return {.current = std::move(uuid)};
    FileImportOpenItem::VolumeFacts facts{.fsType = mount->fsType, .source = mount->source};
    struct statfs status {};
    const bool counted = ::fstatfs(descriptor, &status) == 0;
    if (counted) {
        facts.blocks = status.f_blocks;
        facts.blockSize = static_cast<uint64_t>(status.f_bsize);
    }
    if (isSmbFileSystem(mount->fsType))
        facts.options = platform::mountSuperOptions(*mount);
    else if (counted && mount->source.starts_with("/dev/") && isOnSameFileSystem(path, status))
        facts.label = platform::fileSystemLabel(*mount);
    VolumeIdentities identities{.current = FileImportOpenItem::derivedVolumeIdentity(facts)};
    if (!mount->source.empty() && !mount->fsType.empty())
        if (std::string older = hashedVolumeIdentity({mount->source, mount->fsType}); older != identities.current)
            identities.older = std::move(older);
    return identities;
}

}  // namespace

std::optional<std::string> FileImportOpenItem::canonicalPathBytes(const std::string& path)
{
    if (!path.starts_with('/') || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::string canonical = path;
    if (canonical.size() >= 2 && canonical.back() == '/')
        canonical.pop_back();
    size_t start = 1;
    while (start <= canonical.size()) {
        const size_t end = std::min(canonical.find('/', start), canonical.size());
        const std::string_view piece(canonical.data() + start, end - start);
        if (piece == "." || piece == "..")
            return std::nullopt;
        start = end + 1;
    }
    return canonical;
}

bool FileImportOpenItem::hasPersistentIDs(int64_t fsMagic)
{
    return fsMagic != MSDOS_SUPER_MAGIC && fsMagic != EXFAT_SUPER_MAGIC;
}

std::optional<uint32_t> FileImportOpenItem::generationOf(int descriptor)
{
    const int readable = ::open(descriptorPath(descriptor).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (readable < 0)
        return std::nullopt;
    unsigned int generation = 0;  // the file systems that answer write an int, whatever the request's size says
    if (::ioctl(readable, FS_IOC_GETVERSION, &generation) != 0)
        generation = 0;
    ::close(readable);
    return generation;
}

std::optional<FileImportOpenItem::ItemFacts> FileImportOpenItem::itemFacts(int descriptor)
{
    return factsWith(descriptor, generationOf);
}

std::optional<std::string> FileImportOpenItem::itemIdentity(const ItemFacts& facts, bool usesPersistentIDs)
{
    if (usesPersistentIDs && facts.inode != 0) {
        // Either the generation or the birth time tells a reused inode number from the item.
        if (facts.birthSeconds <= 0 && facts.generation == 0)
            return std::nullopt;
        return std::to_string(facts.inode) + "/"
               + slashJoined({facts.generation, facts.birthSeconds, facts.birthNanoseconds});
    }
    if (facts.birthSeconds < 1)
        return std::nullopt;
    if (S_ISDIR(facts.mode))
        return "directory/" + slashJoined({facts.birthSeconds, facts.birthNanoseconds, facts.generation});
    if (S_ISREG(facts.mode) && facts.size >= 0)
        return "attributes/"
               + slashJoined({facts.mode & S_IFMT, facts.size, facts.birthSeconds, facts.birthNanoseconds,
                              facts.generation, facts.modifiedSeconds, facts.modifiedNanoseconds});
    return std::nullopt;
}

std::optional<std::string> FileImportOpenItem::itemIdentity(int descriptor, bool usesPersistentIDs)
{
    const auto facts = itemFacts(descriptor);
    if (!facts)
        return std::nullopt;
    return itemIdentity(*facts, usesPersistentIDs);
}

std::optional<std::string> FileImportOpenItem::derivedVolumeIdentity(const VolumeFacts& facts)
{
    std::vector<std::string> parts;
    if (auto share = smbParts(facts))
        parts = std::move(*share);
    else if (facts.source.starts_with("/dev/") && !facts.fsType.empty() && !facts.label.empty()
             && facts.label.find('\0') == std::string::npos && facts.blocks != 0 && facts.blockSize != 0)
        // No creation date to add: Linux keeps none for a volume.
        parts = {"local", facts.fsType, facts.label, std::to_string(facts.blocks), std::to_string(facts.blockSize), ""};
    else if (!facts.source.empty() && !facts.fsType.empty())
        parts = {facts.source, facts.fsType};
    else
        return std::nullopt;
    return hashedVolumeIdentity(parts);
}

std::optional<std::string> FileImportOpenItem::volumeIdentity(int descriptor, const std::string& path)
{
    return readVolumeIdentities(descriptor, path).current;
}

std::variant<std::unique_ptr<FileImportOpenItem>, FileImportOpenItem::Failure> FileImportOpenItem::open(
    const std::string& path, VolumeIdentityReader readVolumeIdentity, GenerationReader readGeneration)
{
    const auto canonical = canonicalPathBytes(path);
    if (!canonical)
        return Failure::changed;
    const int descriptor = openWithoutLinks(*canonical);
    if (descriptor < 0)
        return errno == ELOOP ? Failure::changed : Failure::unavailable;
    std::unique_ptr<FileImportOpenItem> item(new FileImportOpenItem);
    item->m_descriptor = descriptor;  // closed by the item from here on
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return Failure::unavailable;
    if (S_ISREG(status.st_mode))
        item->m_kind = FileImportPick::Kind::file;
    else if (S_ISDIR(status.st_mode))
        item->m_kind = FileImportPick::Kind::directory;
    else
        return Failure::changed;
    item->m_path = *canonical;
    item->m_device = status.st_dev;
    item->m_inode = status.st_ino;
    struct statfs volume {};
    item->m_usesPersistentIDs = ::fstatfs(descriptor, &volume) == 0 && hasPersistentIDs(volume.f_type);
    if (const auto mount = platform::mountContaining(platform::currentMounts(), *canonical)) {
        item->m_volumeRoot = mount->mountPoint;
        item->m_isLocalVolume = !platform::isNetworkFileSystem(mount->fsType);
    }
    if (readVolumeIdentity) {
        item->m_volumeIdentity = readVolumeIdentity(descriptor, *canonical);
    } else {
        VolumeIdentities identities = readVolumeIdentities(descriptor, *canonical);
        item->m_volumeIdentity = std::move(identities.current);
        item->m_olderVolumeIdentity = std::move(identities.older);
    }
    item->m_readVolumeIdentity = std::move(readVolumeIdentity);
    item->m_readGeneration = readGeneration ? std::move(readGeneration) : GenerationReader(generationOf);
    item->m_facts = statusFacts(descriptor);
    if (item->m_facts) {
        const std::optional<uint32_t> generation = item->m_readGeneration(descriptor);
        if (!generation)
            return Failure::unavailable;
        item->m_facts->generation = *generation;
        item->m_itemIdentity = itemIdentity(*item->m_facts, item->m_usesPersistentIDs);
    }
    return item;
}

FileImportOpenItem::~FileImportOpenItem()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::optional<std::string> FileImportOpenItem::currentPath() const
{
    return linkTarget(m_descriptor);
}

bool FileImportOpenItem::identityNamesItem(const std::optional<std::string>& stored, const ItemFacts& facts,
                                           bool usesPersistentIDs)
{
    const auto current = itemIdentity(facts, usesPersistentIDs);
    if (!stored || !current)
        return false;
    if (*stored == *current || (facts.birthSeconds > 0 && *stored == olderInodeForm(facts)))
        return true;
    return S_ISDIR(facts.mode) && isOlderFolderForm(*stored, *current);
}

bool FileImportOpenItem::matchesItemIdentity(const std::optional<std::string>& stored) const
{
    return m_facts && identityNamesItem(stored, *m_facts, m_usesPersistentIDs);
}

std::optional<std::string> FileImportOpenItem::olderItemIdentity() const
{
    if (!m_facts || m_facts->birthSeconds <= 0)
        return std::nullopt;
    std::string older = olderInodeForm(*m_facts);
    if (older == m_itemIdentity)
        return std::nullopt;
    return older;
}

bool FileImportOpenItem::matchesVolumeIdentity(const std::optional<std::string>& stored) const
{
    return stored && m_volumeIdentity
           && (*stored == *m_volumeIdentity || (m_olderVolumeIdentity && *stored == *m_olderVolumeIdentity));
}

bool FileImportOpenItem::descriptorPathMatches(int descriptor) const
{
    const auto now = linkTarget(descriptor);
    if (!now)
        return false;
    if (*now != m_path) {
        errno = ESTALE;
        return false;
    }
    return true;
}

bool FileImportOpenItem::pathStillNamesItem(const std::string& path) const
{
    if (path != m_path) {
        errno = ESTALE;
        return false;
    }
    const int other = openWithoutLinks(path);
    if (other < 0)
        return false;
    const bool same = isSameFile(other);
    const int error = errno;
    ::close(other);
    errno = error;
    return same;
}

std::optional<std::string> FileImportOpenItem::heldIdentity() const
{
    auto facts = statusFacts(m_descriptor);
    if (!facts)
        return std::nullopt;
    facts->generation = m_facts ? m_facts->generation : 0;
    return itemIdentity(*facts, m_usesPersistentIDs);
}

bool FileImportOpenItem::isSameFile(int other) const
{
    struct stat held {};
    struct stat theirs {};
    if (::fstat(m_descriptor, &held) != 0 || ::fstat(other, &theirs) != 0)
        return false;
    if (!sameStatus(held, m_device, m_inode) || !sameStatus(theirs, m_device, m_inode)
        || heldIdentity() != m_itemIdentity) {
        errno = ESTALE;
        return false;
    }
    if (m_inode != 0)
        return true;
    const auto theirFacts = factsWith(other, m_readGeneration);
    if (!m_itemIdentity || !theirFacts || itemIdentity(*theirFacts, m_usesPersistentIDs) != m_itemIdentity
        || !descriptorPathMatches(m_descriptor) || !descriptorPathMatches(other)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

int FileImportOpenItem::openFreshDescriptor() const
{
    // Reopened through the held descriptor, never through the path, which may name another item now.
    const int fresh = m_kind == FileImportPick::Kind::directory
                          ? ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : ::open(descriptorPath(m_descriptor).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fresh < 0)
        return -1;
    // The held descriptor pins its mount, so a descriptor on its device is on the recorded volume
    // without asking the device again.
    struct stat freshStatus {};
    const bool sameDevice = ::fstat(fresh, &freshStatus) == 0 && freshStatus.st_dev == m_device;
    std::optional<std::string> volume;
    if (sameDevice && !m_readVolumeIdentity) {
        volume = m_volumeIdentity;
    } else if (const auto freshPath = linkTarget(fresh)) {
        volume = m_readVolumeIdentity ? m_readVolumeIdentity(fresh, *freshPath) : volumeIdentity(fresh, *freshPath);
    }
    if (!volume || !m_volumeIdentity || *volume != *m_volumeIdentity || !m_itemIdentity || !isSameFile(fresh)) {
        ::close(fresh);
        errno = ESTALE;
        return -1;
    }
    return fresh;
}

}  // namespace ovelmere

/*
 * Turns a folder or file into stored bytes that can find it again after its volume is mounted
 * elsewhere. Minting examines the item, looks up its volume and writes a record as a magic line
 * followed by JSON. Resolving decodes that record, tries the recorded path first, and falls back
 * to the volume's UUID plus the path below its mount point. Both judge an item by the same facts,
 * gathered by one statx helper, and hand failures back as a BookmarkError in the result.
 */
#include "platform/bookmarks/Bookmark.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace ovelmere::platform {
namespace {

// The newline is part of the match, so a first line ending in "10" does not pass for format 1.
constexpr std::string_view kMagic = "ovelmere-bookmark 1\n";

struct ItemFacts {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<int64_t> birthTimeNs{};
    bool isDirectory = false;
};

// Follows symbolic links, as opening the item would. errno is left set on failure.
std::optional<ItemFacts> examine(const std::string& path)
{
    struct statx facts {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    ItemFacts item;
    item.device = makedev(facts.stx_dev_major, facts.stx_dev_minor);
    item.inode = facts.stx_ino;
    item.isDirectory = S_ISDIR(facts.stx_mode);
    // The mask says whether the file system supplied a birth time; without the test a zero would
    // be kept as a real one. Times before 1970 work too: -2 s plus 500'000'000 ns gives
    // -1'500'000'000.
    if (facts.stx_mask & STATX_BTIME)
        item.birthTimeNs = static_cast<int64_t>(facts.stx_btime.tv_sec) * 1'000'000'000 + facts.stx_btime.tv_nsec;
    return item;
}

BookmarkError systemError(int error, const std::string& what)
{
    return {kPosixErrorDomain, error, what + ": " + std::strerror(error) + "."};
}

BookmarkError damaged(const std::string& why)
{
    return {kBookmarkErrorDomain, kBookmarkDataDamaged, "The bookmark data is damaged: " + why + "."};
}

std::string withoutTrailingSlash(std::string path)
{
    // Stops at one character, so "/" stays the root while "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string joinBelow(const std::string& mountPoint, const std::string& relative)
{
    if (relative.empty())
        return mountPoint;
    // A mount point of "/" already ends in the separator: "DCIM" below it is "/DCIM", not
    // "//DCIM".
    return mountPoint == "/" ? "/" + relative : mountPoint + "/" + relative;
}

// A stored relative path must stay below its mount point.
bool isPlainRelativePath(const std::string& relative)
{
    if (relative.empty())
        return true;
    if (relative.front() == '/')
        return false;
    // Refusing ".." as a whole component keeps "../etc" from leading out of the volume, while a
    // name such as "a..b" still passes. A trailing slash shows up here as an empty last part.
    for (const auto& part : std::filesystem::path(relative))
        if (part == "." || part == ".." || part.empty())
            return false;
    return relative.back() != '/';
}

// Fills `out` only when the key exists with the expected JSON type, because get() would throw on a
// mismatch or quietly convert a number. Integers must be unsigned: 2 is read, -1 and 2.0 are
// refused.
template <typename T>
bool readField(const nlohmann::json& object, const char* key, T& out)
{
    const auto found = object.find(key);
    if (found == object.end())
        return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string())
            return false;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean())
            return false;
    } else {
        if (!found->is_number_unsigned())
            return false;
    }
    out = found->get<T>();
    return true;
}

bool sameIdentity(const BookmarkRecord& record, const ItemFacts& item)
{
    if (record.device != item.device || record.inode != item.inode)
        return false;
    // An inode number can be used again after a deletion, and the birth time tells the two items
    // apart. It counts only when both sides have one; otherwise device and inode decide.
    return !record.birthTimeNs || !item.birthTimeNs || *record.birthTimeNs == *item.birthTimeNs;
}

}  // namespace

std::vector<uint8_t> serializeBookmark(const BookmarkRecord& record)
{
    nlohmann::json object = {
        {"path", record.path},
        {"mountPoint", record.mountPoint},
        {"relativePath", record.relativePath},
        {"volumeUuid", record.volumeUuid},
        {"device", record.device},
        {"inode", record.inode},
        {"isDirectory", record.isDirectory},
    };
    // An unknown birth time is written as null, not left out, since the decoder refuses a record
    // without the key.
    object["birthTimeNs"] = record.birthTimeNs ? nlohmann::json(*record.birthTimeNs) : nlohmann::json(nullptr);
    const std::string text = std::string(kMagic) + object.dump();
    return {text.begin(), text.end()};
}

BookmarkDecoding deserializeBookmark(std::span<const uint8_t> data)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (bytes.substr(0, kMagic.size()) != kMagic)
        return {.error = damaged("it is not an Ovelmere bookmark")};
    // The last argument turns parse exceptions off: bad JSON yields a discarded value, which is
    // not an object and is refused below.
    const nlohmann::json object = nlohmann::json::parse(bytes.substr(kMagic.size()), nullptr, false);
    if (!object.is_object())
        return {.error = damaged("its record cannot be read")};
    BookmarkRecord record;
    if (!readField(object, "path", record.path) || !readField(object, "mountPoint", record.mountPoint)
        || !readField(object, "relativePath", record.relativePath) || !readField(object, "volumeUuid", record.volumeUuid)
        || !readField(object, "device", record.device) || !readField(object, "inode", record.inode)
        || !readField(object, "isDirectory", record.isDirectory))
        return {.error = damaged("a field is missing or has the wrong type")};
    // Read apart from the other fields because it may be null or negative, which readField would
    // refuse.
    const auto birth = object.find("birthTimeNs");
    if (birth == object.end() || !(birth->is_null() || birth->is_number_integer()))
        return {.error = damaged("a field is missing or has the wrong type")};
    if (birth->is_number_integer())
        record.birthTimeNs = birth->get<int64_t>();
    if (record.path.empty() || record.path.front() != '/')
        return {.error = damaged("its path is not absolute")};
    if ((!record.mountPoint.empty() && record.mountPoint.front() != '/') || !isPlainRelativePath(record.relativePath))
        return {.error = damaged("its place on the volume is not a plain path")};
    return {.record = std::move(record)};
}

MintedBookmark mintBookmark(const std::string& path, const VolumeDirectory& volumes)
{
    if (path.empty())
        return {.error = systemError(ENOENT, "Could not make a bookmark of an empty path")};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return {.error = systemError(error.value(), "Could not make a bookmark of \"" + path + "\"")};
    const std::string chosen = withoutTrailingSlash(absolute.lexically_normal().string());
    const auto item = examine(chosen);
    if (!item)
        return {.error = systemError(errno, "Could not make a bookmark of \"" + chosen + "\"")};

    BookmarkRecord record;
    record.path = chosen;
    record.device = item->device;
    record.inode = item->inode;
    record.birthTimeNs = item->birthTimeNs;
    record.isDirectory = item->isDirectory;
    // The volume is found from the real path: a symbolic link on the way may lead to another mount.
    const std::string real = withoutTrailingSlash(std::filesystem::canonical(chosen, error).string());
    // Failing to find the volume does not fail the mint; the record then has no UUID and can be
    // resolved by its path alone.
    if (!error) {
        if (const auto volume = volumes.volumeContaining(real)) {
            record.mountPoint = volume->mountPoint;
            record.volumeUuid = volume->uuid;
            // The prefix ends in a slash so that a mount at "/media/CARD" does not claim
            // "/media/CARD1/x". For "/media/CARD/DCIM" the rest is "DCIM"; for the mount point
            // itself it stays empty.
            const std::string prefix = volume->mountPoint == "/" ? "/" : volume->mountPoint + "/";
            if (real != volume->mountPoint && real.rfind(prefix, 0) == 0)
                record.relativePath = real.substr(prefix.size());
        }
    }
    return {.data = serializeBookmark(record), .record = record};
}

BookmarkResolution resolveBookmark(std::span<const uint8_t> data, const VolumeDirectory& volumes)
{
    BookmarkDecoding decoded = deserializeBookmark(data);
    if (!decoded.record)
        return {.error = decoded.error};
    const BookmarkRecord& record = *decoded.record;

    const auto atPath = examine(record.path);
    const int pathError = atPath ? 0 : errno;
    if (atPath && sameIdentity(record, *atPath)) {
        // The same device and inode on a volume with another UUID is another card in the same
        // reader. A UUID that cannot be read now proves nothing either way.
        bool sameVolume = true;
        if (!record.volumeUuid.empty()) {
            std::error_code error;
            const std::string real = std::filesystem::canonical(record.path, error).string();
            const auto volume = error ? std::nullopt : volumes.volumeContaining(real);
            sameVolume = !volume || volume->uuid.empty() || volume->uuid == record.volumeUuid;
        }
        if (sameVolume)
            return {.state = BookmarkState::fresh, .path = record.path, .record = record};
    }

    // Without a UUID the recorded path is the only lead: whatever is there now counts as stale,
    // even if it is a different item.
    if (record.volumeUuid.empty()) {
        if (!atPath)
            return {.record = record, .error = systemError(pathError, "Could not find \"" + record.path + "\"")};
        return {.state = BookmarkState::stale, .path = record.path, .record = record};
    }
    // A volume that is not mounted gives ENODEV rather than ENOENT, so a caller can tell an
    // unplugged card from a deleted item.
    const auto volume = volumes.volumeWithUuid(record.volumeUuid);
    if (!volume)
        return {.record = record,
                .error = BookmarkError{kPosixErrorDomain, ENODEV,
                                       "The volume that held \"" + record.path + "\" is not mounted."}};
    const std::string candidate = joinBelow(volume->mountPoint, record.relativePath);
    // Existence is enough here: identity is not compared again, so the answer is stale at best and
    // carries the old record.
    if (!examine(candidate))
        return {.record = record, .error = systemError(errno, "Could not find \"" + candidate + "\"")};
    return {.state = BookmarkState::stale, .path = candidate, .record = record};
}

SysStatus startAccess(const std::string& path)
{
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0)
        return {errno, "examine \"" + path + "\""};
    // A folder needs execute permission as well: read lists its names, execute lets the process
    // reach what is inside.
    const int mode = S_ISDIR(facts.st_mode) ? R_OK | X_OK : R_OK;
    if (::access(path.c_str(), mode) != 0)
        return {errno, "read \"" + path + "\""};
    return {};
}

}  // namespace ovelmere::platform

/*
 * Checks archives and moves their contents to disk for backup and restore. An archive is
 * identified by its file facts, so a later step can tell that it was replaced, and an extracted
 * entry must match the size and CRC its archive lists. Thumbnail times travel in a separate stream
 * of records without an index, so they must be read in the order they were written. Content that
 * fails a check throws BackupPayloadError, while a failing system call mostly throws
 * std::system_error. The rest judges whether a backup may be written and sweeps old part-files.
 */
#include "app/backup/BackupArchivePayload.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "app/backup/UuidText.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Takes errno as it stands on entry, so call it directly after the failing system call.
std::system_error posixFailure(const std::string& action)
{
    return std::system_error(errno, std::generic_category(), action);
}

// Reads exactly `count` bytes; false at an end of file before that.
bool readExactly(int descriptor, uint8_t* into, size_t count)
{
    size_t got = 0;
    while (got < count) {
        // One read may deliver fewer bytes than asked for, so the loop continues from where it
        // stopped. An interrupted call is repeated.
        const ssize_t n = ::read(descriptor, into + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw posixFailure("read the thumbnail timestamp records");
        if (n == 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Starts at the last byte, which is the highest: 2C 01 becomes 0x01, then 0x012C, which is 300.
// `width` may be at most 8.
uint64_t littleEndian(const uint8_t* bytes, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// The first `count` characters of a UTF-8 text, never cut inside one; a text that is not UTF-8
// keeps at most the bytes `count` characters can take.
std::string firstCharacters(const std::string& text, size_t count)
{
    size_t characters = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        // A UTF-8 continuation byte has the top bits 10 and starts no character. For "aéb" and a
        // count of 2, the cut falls at index 3, where "b" would be the third character, so both
        // bytes of "é" are kept.
        const bool starts = (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
        if ((starts && characters++ == count) || index == 4 * count)
            return text.substr(0, index);
    }
    return text;
}

}  // namespace

BackupPayloadError::BackupPayloadError(Kind kind, const std::string& entry)
    : std::runtime_error(text(kind, entry))
    , m_kind(kind)
{
}

std::string BackupPayloadError::text(Kind kind, const std::string& entry)
{
    switch (kind) {
    case Kind::invalidEntry: return "The backup entry failed validation: " + firstCharacters(entry, 200);
    case Kind::invalidThumbnailStamps: return "The backup's thumbnail timestamp records are incomplete or invalid.";
    case Kind::archiveChanged:
        return "The backup changed after it was selected. Refresh the backup list and try again.";
    }
    return {};
}

namespace BackupArchivePayload {

Identity identityOf(const std::filesystem::path& archive)
{
    struct stat status {};
    // lstat does not follow a link, so a symbolic link put in the archive's place is refused, as
    // is a file that is gone.
    if (::lstat(archive.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw BackupPayloadError(BackupPayloadError::Kind::archiveChanged);
    return {.device = static_cast<int32_t>(status.st_dev),
            .inode = static_cast<uint64_t>(status.st_ino),
            .size = static_cast<int64_t>(status.st_size),
            .modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec),
            .modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

void verifyArchiveIdentity(const std::filesystem::path& archive, const Identity& expected)
{
    if (identityOf(archive) != expected)
        throw BackupPayloadError(BackupPayloadError::Kind::archiveChanged);
}

RequiredInventory::RequiredInventory()
    : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr);
}

RequiredInventory::~RequiredInventory()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

// The order of the calls matters: the same paths added in another order give another digest.
void RequiredInventory::add(std::string_view path)
{
    std::string bytes(path);
    // The ending zero byte marks where a path stops. Without it, "ab" then "c" would hash the same
    // as "a" then "bc".
    bytes.push_back('\0');
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), bytes.data(), bytes.size());
}

// Finishes the hash, and the context is not started again: call it once, after the last add(). The
// buffer has room for the largest digest and is cut to the 32 bytes SHA-256 delivers before
// encoding.
std::string RequiredInventory::digestBase64()
{
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest.data(), &length);
    digest.resize(length);
    return platform::encodeBase64(digest);
}

// The slash is part of the prefix, so "appdata/x" counts but "appdata2/x" does not.
bool isRequiredPath(std::string_view path)
{
    return path.starts_with("appdata/") || path.starts_with("preferences/");
}

// Looks at the path component by component. "a/b" passes; "/a", "a//b" and "a/" fail on an empty
// component, and "a/../b" fails because it would climb out of its folder.
bool isSafeArchivePath(std::string_view path)
{
    if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view component = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

void writeThumbnailStamp(uint64_t size, uint32_t crc, int64_t modifiedSeconds, const std::string& entryPath, int descriptor)
{
    // The length is stored in 2 bytes, so 65535 is the longest path a record can describe.
    if (entryPath.empty() || entryPath.size() >= 65536)
        throw BackupPayloadError(BackupPayloadError::Kind::invalidThumbnailStamps);
    std::vector<uint8_t> record;
    const auto put = [&record](uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            record.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The header is 2 + 8 + 4 + 8 = 22 bytes, low byte first, followed by the path without an
    // ending zero. readThumbnailStamp relies on this exact order.
    put(entryPath.size(), 2);
    put(size, 8);
    put(crc, 4);
    // A time before 1970 is negative; the cast keeps its bits, and the cast back on reading
    // restores it.
    put(static_cast<uint64_t>(modifiedSeconds), 8);
    record.insert(record.end(), entryPath.begin(), entryPath.end());
    size_t written = 0;
    while (written < record.size()) {
        const ssize_t n = ::write(descriptor, record.data() + written, record.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw posixFailure("write the thumbnail timestamp records");
        written += static_cast<size_t>(n);
    }
}

// Takes the next record from the descriptor and returns its time, provided it describes `entry`. A
// record that is cut short, or that belongs to another entry, throws, so a stream out of step is
// noticed at the first mismatch.
int64_t readThumbnailStamp(const BackupZipReader::Entry& entry, int descriptor)
{
    uint8_t header[22];
    if (!readExactly(descriptor, header, sizeof header))
        throw BackupPayloadError(BackupPayloadError::Kind::invalidThumbnailStamps);
    const auto length = static_cast<size_t>(littleEndian(header, 2));
    const uint64_t size = littleEndian(header + 2, 8);
    const auto crc = static_cast<uint32_t>(littleEndian(header + 10, 4));
    const auto seconds = static_cast<int64_t>(littleEndian(header + 14, 8));
    if (length == 0 || size != entry.size || crc != entry.crc32)
        throw BackupPayloadError(BackupPayloadError::Kind::invalidThumbnailStamps);
    std::string name(length, '\0');
    if (!readExactly(descriptor, reinterpret_cast<uint8_t*>(name.data()), length) || name != entry.path)
        throw BackupPayloadError(BackupPayloadError::Kind::invalidThumbnailStamps);
    return seconds;
}

uint64_t extractVerifiedEntry(const BackupZipReader& archive, uint64_t index, const std::filesystem::path& destination)
{
    // at() throws std::out_of_range for an index past the last entry.
    const BackupZipReader::Entry& entry = archive.entries().at(index);
    if (entry.kind != BackupZipReader::EntryKind::file || !isSafeArchivePath(entry.path))
        throw BackupPayloadError(BackupPayloadError::Kind::invalidEntry, entry.path);
    const uint32_t crc = archive.extractToFile(index, destination, 16384);
    struct stat status {};
    if (::lstat(destination.c_str(), &status) != 0)
        throw posixFailure("examine \"" + destination.string() + "\"");
    // Checked only after the file has been written, so a mismatch leaves `destination` behind for
    // the caller to remove, as installThumbnail does.
    if (crc != entry.crc32 || status.st_size < 0 || static_cast<uint64_t>(status.st_size) != entry.size)
        throw BackupPayloadError(BackupPayloadError::Kind::invalidEntry, entry.path);
    return entry.size;
}

// Returns true when the thumbnail was put in place and false when something already has that name,
// which is left untouched.
bool installThumbnail(const BackupZipReader& archive, uint64_t index, const std::filesystem::path& destination,
                      std::optional<int64_t> stamp)
{
    const std::filesystem::path folder = destination.parent_path();
    std::filesystem::create_directories(folder);
    // Lies in the destination's own folder because a rename works only within one file system.
    const std::filesystem::path temporary = folder / (".restore-thumbnail-" + newUuidText() + ".tmp");
    // Declared before the extraction so that a throw from there on also removes the temporary
    // file. After a successful rename the name is gone and the unlink has no effect.
    struct Remover {
        const std::filesystem::path& path;
        ~Remover() { ::unlink(path.c_str()); }
    } remover{temporary};
    extractVerifiedEntry(archive, index, temporary);
    // Dated before it gets its final name, so a thumbnail does not appear there with the time of
    // the restore.
    if (stamp) {
        const struct timespec times[2] = {{static_cast<time_t>(*stamp), 0}, {static_cast<time_t>(*stamp), 0}};
        if (::utimensat(AT_FDCWD, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw posixFailure("date \"" + temporary.string() + "\"");
        struct stat status {};
        if (::lstat(temporary.c_str(), &status) != 0)
            throw posixFailure("examine \"" + temporary.string() + "\"");
        // Read back because a file system may store times more coarsely than asked; a stamp that
        // did not survive exactly is an error.
        if (status.st_mtim.tv_sec != static_cast<time_t>(*stamp) || status.st_mtim.tv_nsec != 0)
            throw BackupPayloadError(BackupPayloadError::Kind::invalidThumbnailStamps);
    }
    // Checking for an existing file and renaming are a single step, so a thumbnail created
    // meanwhile is not overwritten.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno == EINVAL) {  // a file system without RENAME_NOREPLACE
        // link() also refuses an existing name. The file then briefly has two names, and the
        // remover takes away the temporary one.
        if (::link(temporary.c_str(), destination.c_str()) == 0)
            return true;
        if (errno == EEXIST)
            return false;
    }
    throw posixFailure("install the thumbnail \"" + destination.string() + "\"");
}

void removeItem(const std::filesystem::path& item)
{
    // Removes a folder with its contents; an item that does not exist is no error.
    std::filesystem::remove_all(item);
}

}  // namespace BackupArchivePayload

// A readable folder gives the default decision, whatever the path. Otherwise the refusal carries
// both a fixed reason code and the alert text.
BackupPreflightDecision BackupPreflightDecision::make(bool catalogueFolderReadable, const std::optional<std::string>& folderPath)
{
    if (catalogueFolderReadable)
        return {};
    const std::string detail = folderPath ? "The folder is:\n" + *folderPath : "Ovelmere could not even locate that folder.";
    return {.writesArchive = false,
            .failureReason = "catalogue_folder_unreadable",
            .alertTitle = "Backup not made \u2014 the catalog folder could not be read",
            .alertBody = "Ovelmere could not read its own catalog folder, so NO backup was written and nothing was left "
                         "behind. A backup that is missing part of the catalog cannot be restored, and you would not "
                         "find that out until you tried.\n\n"
                         + detail + "\n\nCheck that the folder and its disk are available, then take the backup again."};
}

PartialSweepOutcome sweepLeftoverPartFiles(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                                           const std::string& excludingName, int64_t limit)
{
    PartialSweepOutcome outcome;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return outcome;
    // The names are collected first, so files are not removed while the folder is still being
    // listed.
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (!name.empty() && name.front() != '.')
            names.push_back(name);
    }
    ::closedir(listing);
    const auto sinceEpoch = now.time_since_epoch();
    const int64_t nowSeconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch).count();
    const int64_t nowNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch)).count();
    for (const std::string& name : names) {
        // Counts the names listed, including folders and unrelated files, not just part-files.
        outcome.inspected += 1;
        const std::filesystem::path path = folder / name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (!name.starts_with("Ovelmere-Backup-") || !name.ends_with(".zip.partial") || name == excludingName)
            continue;
        // The age to the nanosecond, in whole seconds first so that no file time overflows: a
        // part-file not quite an hour old stays, as does one stamped in the future.
        int64_t wholeSeconds = 0;
        // With now at 10000.2 s and a file from 6400.5 s, the whole seconds differ by 3600 but 0.2
        // is below 0.5: the age is 3599.7 s and the file stays. If the subtraction overflows, only
        // the sign matters: a future time is young, a distant past one is not.
        const bool farApart = __builtin_sub_overflow(nowSeconds, int64_t(status.st_mtim.tv_sec), &wholeSeconds);
        const bool young = farApart ? status.st_mtim.tv_sec > nowSeconds
                                    : wholeSeconds < 3600 || (wholeSeconds == 3600 && nowNanoseconds < status.st_mtim.tv_nsec);
        if (young)
            continue;
        // Tested only when another old part-file turns up, so exactly `limit` of them are removed
        // without setting hitLimit.
        if (outcome.removed >= limit) {
            outcome.hitLimit = true;
            return outcome;
        }
        // A file that cannot be removed is passed over and does not count towards the limit.
        if (::unlink(path.c_str()) == 0) {
            outcome.removed += 1;
            outcome.bytesReclaimed += static_cast<int64_t>(status.st_size);
        }
    }
    return outcome;
}

std::optional<int64_t> archiveFileSize(const std::filesystem::path& file)
{
    struct stat status {};
    // Follows a symbolic link, unlike the checks above, and gives none for any failure instead of
    // throwing.
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return static_cast<int64_t>(status.st_size);
}

}  // namespace ovelmere

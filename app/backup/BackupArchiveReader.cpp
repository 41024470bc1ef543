/*
 * Lists the backup archives of a folder and reads their manifests, and opens one archive for a
 * restore. The listing takes each file's identity with lstat() and passes it to the manifest read,
 * which checks it before and after the archive is open. A failed read there only leaves the entry
 * without a manifest, while the restore path lets the error reach its caller. Both paths share the
 * same size, CRC and identity checks.
 */
#include "app/backup/BackupArchiveReader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <zlib.h>

namespace ovelmere {
namespace {

using Kind = BackupPayloadError::Kind;

std::string lowered(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void appendManifestChunk(const uint8_t* chunk, size_t count, std::string& collected, uint64_t limit)
{
    // Tested before the append, so `collected` never grows past the limit. With 1,048,576 as the
    // limit, 64 chunks of 16,384 bytes fit exactly and one more byte throws.
    if (collected.size() + count > limit)
        throw BackupPayloadError(Kind::invalidEntry, "manifest.json");
    collected.append(reinterpret_cast<const char*>(chunk), count);
}

BackupManifest readManifest(const BackupZipReader& archive)
{
    const int64_t index = archive.find("manifest.json");
    if (index < 0)
        throw BackupPayloadError(Kind::invalidEntry, "manifest.json");
    const BackupZipReader::Entry& entry = archive.entries()[static_cast<size_t>(index)];
    // The declared size is refused before anything is extracted; appendManifestChunk then holds
    // the bytes that really arrive to the same limit.
    if (entry.kind != BackupZipReader::EntryKind::file || entry.size > kManifestByteLimit)
        throw BackupPayloadError(Kind::invalidEntry, "manifest.json");
    std::string bytes;
    uint32_t crc = 0;
    try {
        crc = archive.extract(static_cast<uint64_t>(index), 16384, [&bytes](const uint8_t* chunk, size_t count) {
            appendManifestChunk(chunk, count, bytes, kManifestByteLimit);
        });
    } catch (const BackupPayloadError&) {
        // This handler must stand before the general one: BackupPayloadError is itself a
        // std::exception and would otherwise be replaced by a new one.
        throw;
    } catch (const std::exception&) {
        throw BackupPayloadError(Kind::invalidEntry, "manifest.json");
    }
    // Decoding starts only once the checksum and the length both match the archive's entry.
    if (crc != entry.crc32 || bytes.size() != entry.size)
        throw BackupPayloadError(Kind::invalidEntry, "manifest.json");
    return BackupManifest::decode(bytes);
}

BackupManifest readManifest(const std::filesystem::path& archive, std::optional<BackupArchivePayload::Identity> identity)
{
    // Without a given identity the file's present one is used, so the checks then cover only
    // changes made during this call.
    const BackupArchivePayload::Identity expected = identity ? *identity : BackupArchivePayload::identityOf(archive);
    BackupArchivePayload::verifyArchiveIdentity(archive, expected);
    BackupManifest manifest;
    {
        BackupZipReader reader(archive);
        manifest = readManifest(reader);
    }
    // The reader's scope has ended by now. This second check catches a file that was replaced or
    // modified while its manifest was being read.
    BackupArchivePayload::verifyArchiveIdentity(archive, expected);
    return manifest;
}

OpenedBackupArchive openArchiveForRestore(const std::filesystem::path& archive,
                                          std::optional<BackupArchivePayload::Identity> identity,
                                          const BackupManifest& expectedManifest)
{
    const BackupArchivePayload::Identity expected = identity ? *identity : BackupArchivePayload::identityOf(archive);
    BackupArchivePayload::verifyArchiveIdentity(archive, expected);
    auto reader = std::make_unique<BackupZipReader>(archive);
    // The whole manifest is compared, so a difference in one field is enough to refuse the
    // archive.
    if (readManifest(*reader) != expectedManifest)
        throw BackupPayloadError(Kind::archiveChanged);
    BackupArchivePayload::verifyArchiveIdentity(archive, expected);
    // The caller takes ownership of the open reader, and gets the identity along with it for later
    // checks of the same path.
    return {std::move(reader), expected};
}

std::vector<BackupListEntry> orderedBackupList(std::vector<BackupListEntry> entries)
{
    std::vector<std::pair<BackupListEntry, std::chrono::system_clock::time_point>> dated;
    for (BackupListEntry& entry : entries) {
        std::optional<std::chrono::system_clock::time_point> created;
        if (entry.manifest)
            created = parseIso8601(entry.manifest->createdAt);
        // Worked out before the entry is moved from on the next line. A missing manifest or a
        // creation date that does not parse falls back to the file date.
        const auto date = created.value_or(entry.modifiedDate);
        dated.emplace_back(std::move(entry), date);
    }
    // With equal creation dates, a file modified at 10:05 comes before one modified at 10:00; if
    // those are equal too, the lower path comes first.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        if (a.first.modifiedDate != b.first.modifiedDate)
            return a.first.modifiedDate > b.first.modifiedDate;
        return a.first.url.string() < b.first.url.string();
    });
    std::vector<BackupListEntry> ordered;
    for (auto& [entry, date] : dated)
        ordered.push_back(std::move(entry));
    return ordered;
}

std::vector<BackupListEntry> listBackups(const std::filesystem::path& folder)
{
    std::vector<BackupListEntry> entries;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return entries;
    // Names are gathered first so that the directory handle is closed before any archive is
    // opened.
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name.empty() || name.front() == '.')
            continue;
        // The prefix is case-sensitive but the ending is not: "Ovelmere-Backup-1.ZIP" is taken,
        // while "Ovelmere-Backup-1.zip.partial" ends in "tial" and is left out.
        if (name.starts_with("Ovelmere-Backup-") && name.size() > 4 && lowered(name.substr(name.size() - 4)) == ".zip")
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        BackupListEntry entry;
        entry.url = folder / name;
        entry.fileName = name;
        struct stat status {};
        // If lstat() fails the entry is still listed, with no size and the epoch as its date.
        if (::lstat(entry.url.c_str(), &status) == 0) {  // a link is listed, never read as a backup
            entry.fileSize = static_cast<int64_t>(status.st_size);
            entry.modifiedDate = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
            // These fields are compared one by one with a later identityOf(), so both must be
            // filled from the same status values.
            if (S_ISREG(status.st_mode))
                entry.archiveIdentity = BackupArchivePayload::Identity{
                    .device = static_cast<int32_t>(status.st_dev),
                    .inode = static_cast<uint64_t>(status.st_ino),
                    .size = static_cast<int64_t>(status.st_size),
                    .modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec),
                    .modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec)};
        }
        if (entry.archiveIdentity) {
            try {
                entry.manifest = readManifest(entry.url, entry.archiveIdentity);
            } catch (const std::exception&) {
                // One damaged or changed archive must not hide the others, so it stays in the list
                // without a manifest.
                entry.manifest = std::nullopt;
            }
        }
        entries.push_back(std::move(entry));
    }
    return orderedBackupList(std::move(entries));
}

std::optional<BackupListEntry> restorableEntry(const std::vector<BackupListEntry>& entries,
                                               const std::optional<std::filesystem::path>& selectedPath)
{
    // An explicit selection is returned whatever its manifest holds, even none. If it is no longer
    // listed, the answer is empty and no other backup takes its place.
    if (selectedPath) {
        for (const BackupListEntry& entry : entries)
            if (entry.url.string() == selectedPath->string())
                return entry;
        return std::nullopt;
    }
    for (const BackupListEntry& entry : entries) {
        if (!entry.manifest || entry.manifest->formatVersion >= 2)
            continue;
        // A manifest without a stamp version passes, as does version 1; a value of 2 makes the
        // search go on to the next entry.
        if (entry.manifest->thumbnailStampFormatVersion && *entry.manifest->thumbnailStampFormatVersion != 1)
            continue;
        return entry;
    }
    return std::nullopt;
}

}  // namespace ovelmere

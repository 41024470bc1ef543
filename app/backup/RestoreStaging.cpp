/*
 * Turns a backup archive into a staging folder that a restore can use, and prepares the
 * preferences inside it. The unpack works in two passes: the first goes over the entry list to
 * settle what is written, the byte total and the inventory digest, and the second extracts, after
 * the free space has been checked. Its failures are caught and reported in the outcome. The
 * preferences step works on a folder already staged, and throws instead.
 */
#include "app/backup/RestoreStaging.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/backup/BackupArchiveReader.h"
#include "app/backup/BackupLocations.h"
#include "app/backup/BackupPhrases.h"
#include "app/infrastructure/files/DiskSpace.h"
#include "platform/files/AtomicFileWriter.h"
#include "platform/files/JsonNesting.h"

namespace ovelmere {
namespace {

using Kind = BackupPayloadError::Kind;

std::string lowered(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The catalogue and the vector store a merge opens, each with the write-ahead log its database
// replays on opening.
bool isMergedDatabasePath(std::string_view path)
{
    for (std::string_view database : {"appdata/catalogue.db", "appdata/vector-store/vectors.duckdb"}) {
        if (!path.starts_with(database))
            continue;
        // What follows the database name must be nothing or exactly ".wal":
        // "appdata/catalogue.db.wal" matches, "appdata/catalogue.db.bak" does not.
        const std::string_view rest = path.substr(database.size());
        if (rest.empty() || rest == ".wal")
            return true;
    }
    return false;
}

// A "*.json" file directly in "preferences/", as the folder grants are looked for.
bool isPreferencesFilePath(std::string_view path)
{
    constexpr std::string_view folder = "preferences/";
    // A second slash means a subfolder: "preferences/a.json" passes, "preferences/old/a.json" does
    // not.
    if (!path.starts_with(folder) || path.find('/', folder.size()) != std::string_view::npos)
        return false;
    return std::filesystem::path(std::string(path.substr(folder.size()))).extension() == ".json";
}

// Which entries the unpack writes: for a merge, its two databases and the one preferences file
// the folder grants are read from (the first "*.json" by name).
std::vector<bool> entriesToWrite(const std::vector<BackupZipReader::Entry>& entries, RestoreUnpackScope scope)
{
    // Runs parallel to `entries`, one flag per archive index, so both passes of the unpack can
    // look up an entry by its position.
    std::vector<bool> written(entries.size(), false);
    std::optional<size_t> preferences;
    for (size_t index = 0; index < entries.size(); ++index) {
        const BackupZipReader::Entry& entry = entries[index];
        if (entry.kind == BackupZipReader::EntryKind::folder || !BackupArchivePayload::isRequiredPath(entry.path))
            continue;
        if (scope == RestoreUnpackScope::wholeData || isMergedDatabasePath(entry.path))
            written[index] = true;
        else if (isPreferencesFilePath(entry.path) && (!preferences || entry.path < entries[*preferences].path))
            preferences = index;
    }
    if (preferences)
        written[*preferences] = true;
    return written;
}

}  // namespace

std::optional<std::string> stagingRoomShortfall(uint64_t declaredBytes, const std::optional<VolumeCapacity>& capacity,
                                                const std::filesystem::path& staging)
{
    if (!capacity)
        return std::nullopt;  // unmeasurable: the writes themselves report a full disk
    // For 2,000,000,000 declared bytes the margin is 100,000,000 + 100,000,000, so 2,200,000,000
    // are needed. The margin itself cannot overflow, since it starts from a twentieth of the
    // value.
    const uint64_t margin = declaredBytes / 20 + kStagingHeadroomBytes;
    // A sum that would wrap is pinned to the largest value; wrapped, it would look small and pass
    // as fitting.
    const uint64_t needed =
        declaredBytes > std::numeric_limits<uint64_t>::max() - margin ? std::numeric_limits<uint64_t>::max() : declaredBytes + margin;
    // A zero or negative reading counts as no room, as a direct cast would turn a negative one
    // into a huge number.
    const uint64_t available = capacity->availableImportant > 0 ? static_cast<uint64_t>(capacity->availableImportant) : 0;
    if (needed <= available)
        return std::nullopt;
    // The amounts are capped at the signed 64-bit maximum before the cast, so a pinned `needed` is
    // not shown as negative.
    const auto shown = [](uint64_t bytes) {
        return byteCountText(bytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                 ? std::numeric_limits<int64_t>::max()
                                 : static_cast<int64_t>(bytes));
    };
    return "Unpacking the backup needs " + shown(needed) + " of free space, but the disk holding \""
           + staging.parent_path().string() + "\" has " + shown(available) + " free. Nothing was unpacked.";
}

UnzipOutcome unpackBackupForRestore(const std::filesystem::path& archive,
                                    std::optional<BackupArchivePayload::Identity> identity,
                                    const BackupManifest& manifest, const std::filesystem::path& staging,
                                    const BackupProgressSink& progress, RestoreUnpackScope scope)
{
    UnzipOutcome outcome;
    OpenedBackupArchive opened;
    try {
        // The archive is opened before the old staging folder is cleared, so one that cannot be
        // opened leaves that folder as it was.
        opened = openArchiveForRestore(archive, identity, manifest);
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        // create_directory answers false when the folder is already there, so leftovers that
        // remove_all could not clear stop the unpack instead of mixing with the new files.
        if (!std::filesystem::create_directory(staging))
            throw std::runtime_error("The staging folder \"" + staging.string() + "\" could not be made.");
    } catch (const std::exception& error) {
        outcome.errorMessage = error.what();
        return outcome;
    }
    const BackupZipReader& reader = *opened.archive;
    try {
        BackupArchivePayload::RequiredInventory digest;
        const std::vector<bool> written = entriesToWrite(reader.entries(), scope);
        int64_t payloadCount = 0;
        uint64_t byteTotal = 0;
        for (size_t index = 0; index < reader.entries().size(); ++index) {
            const BackupZipReader::Entry& entry = reader.entries()[index];
            if (entry.kind == BackupZipReader::EntryKind::folder || !BackupArchivePayload::isRequiredPath(entry.path))
                continue;
            // The digest takes in each required entry, also those the scope leaves out; a merge
            // can therefore be compared with the same manifest digest as a full restore.
            digest.add(entry.path);
            if (!written[index]) {
                outcome.entriesLeftOut.push_back(entry.path);
                continue;
            }
            // Tested before adding, so sizes that exceed 64 bits are refused instead of wrapping
            // to a small total that would pass the space check.
            if (byteTotal > std::numeric_limits<uint64_t>::max() - entry.size)
                throw BackupPayloadError(Kind::invalidEntry, entry.path);
            byteTotal += entry.size;
            ++payloadCount;
        }
        // This count covers the whole archive, folders and other entries included, unlike
        // payloadCount. Both inventory checks apply only when the manifest carries the value.
        if (manifest.archiveEntryCount && *manifest.archiveEntryCount != static_cast<int64_t>(reader.entryCount()))
            throw BackupPayloadError(Kind::invalidEntry, "archive inventory");
        if (manifest.requiredPayloadDigest && digest.digestBase64() != *manifest.requiredPayloadDigest)
            throw BackupPayloadError(Kind::invalidEntry, "catalog, index, and preferences inventory");
        // The declared sizes are checked against the free space before anything is written; each
        // entry is then held to its declared size while it is extracted.
        if (auto shortfall = stagingRoomShortfall(byteTotal, DiskSpace::capacity(staging.string()), staging)) {
            // This return does not pass through the catch block, so it has to remove the staging
            // folder itself.
            std::error_code ignored;
            std::filesystem::remove_all(staging, ignored);
            outcome.errorMessage = std::move(*shortfall);
            return outcome;
        }
        uint64_t bytesSoFar = 0;
        for (uint64_t index = 0; index < reader.entryCount(); ++index) {
            const BackupZipReader::Entry& entry = reader.entries()[index];
            if (!written[index])
                continue;
            // The path is tested before it is joined: with an absolute right-hand side, operator/
            // drops `staging` altogether. One bad path or an entry that is not a plain file fails
            // the whole unpack.
            if (!BackupArchivePayload::isSafeArchivePath(entry.path) || entry.kind != BackupZipReader::EntryKind::file)
                throw BackupPayloadError(Kind::invalidEntry, entry.path);
            const std::filesystem::path destination = staging / entry.path;
            std::filesystem::create_directories(destination.parent_path());
            BackupArchivePayload::extractVerifiedEntry(reader, index, destination);
            ++outcome.extractedCount;
            bytesSoFar += entry.size;
            // Reports every tenth entry, each one above 8,000,000 bytes, and the last: 23 small
            // entries report at 10, 20 and 23.
            if (progress
                && (outcome.extractedCount % 10 == 0 || entry.size > 8'000'000 || outcome.extractedCount == payloadCount))
                progress({outcome.extractedCount, payloadCount, static_cast<int64_t>(bytesSoFar),
                          static_cast<int64_t>(byteTotal)});
        }
        if (outcome.extractedCount != payloadCount)
            throw BackupPayloadError(Kind::invalidEntry, "catalog inventory");
        // The identity is compared once more after the last read, so the outcome rests on the
        // archive that was opened.
        BackupArchivePayload::verifyArchiveIdentity(archive, opened.identity);
    } catch (const std::exception& error) {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        // extractedCount and entriesLeftOut keep what they held when the failure struck, so
        // callers must go by errorMessage and not by the counts.
        outcome.errorMessage = std::string("The backup could not be unpacked: ") + error.what();
        return outcome;
    }
    std::error_code error;
    // symlink_status does not follow links, so a link named catalogue.db does not count as the
    // catalog.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(staging / "appdata" / "catalogue.db", error))) {
        std::filesystem::remove_all(staging, error);
        outcome.errorMessage = "The backup does not contain a catalog (appdata/catalogue.db is missing).";
        return outcome;
    }
    outcome.archiveIdentity = opened.identity;
    return outcome;
}

void preparePreferencesForRestore(const std::filesystem::path& staging, const std::string& preferencesFileName,
                                  bool thumbnailBuildOwed, const std::optional<nlohmann::json>& currentBackupLocationBookmark)
{
    const std::filesystem::path folder = staging / "preferences";
    std::filesystem::create_directories(folder);
    std::filesystem::path source = folder / preferencesFileName;
    if (!std::filesystem::exists(source)) {
        std::vector<std::string> names;
        if (DIR* listing = ::opendir(folder.c_str())) {
            while (const dirent* item = ::readdir(listing)) {
                const std::string name = item->d_name;
                // Hidden files are skipped and the extension is compared without regard to case,
                // so "Main.JSON" qualifies.
                if (!name.empty() && name.front() != '.' && lowered(std::filesystem::path(name).extension().string()) == ".json")
                    names.push_back(name);
            }
            ::closedir(listing);
        }
        // readdir gives no fixed order; sorting makes the choice repeatable. It compares bytes, so
        // "B.json" comes before "a.json".
        std::sort(names.begin(), names.end());
        // With no candidate, `source` keeps the preferred name, and the write below creates that
        // file.
        if (!names.empty())
            source = folder / names.front();
    }
    nlohmann::json preferences = nlohmann::json::object();
    if (std::filesystem::exists(source)) {
        std::ifstream input(source, std::ios::binary);
        if (!input)
            throw std::runtime_error("The backup's preferences file could not be read.");
        std::stringstream text;
        text << input.rdbuf();
        // Nesting is checked on the raw text, before the parser builds any values from it.
        if (!platform::jsonNestingWithin(text.str()))
            throw std::runtime_error("The backup's preferences file nests its values too deeply to be read.");
        // With exceptions off, bad input comes back as a discarded value. An empty file is such
        // input too and throws below; only a missing file starts from an empty object.
        preferences = nlohmann::json::parse(text.str(), nullptr, false);
        if (preferences.is_discarded() || !preferences.is_object())
            throw std::runtime_error("The backup's preferences file is not a dictionary property list.");
    }
    // These keys overwrite what the backup holds. Without a current bookmark, or with no
    // thumbnails owed, the backup's own value for that key stays as it is.
    preferences["postRestoreSourceAuditPending"] = true;
    if (currentBackupLocationBookmark)
        preferences["backupLocationBookmark"] = *currentBackupLocationBookmark;
    if (thumbnailBuildOwed)
        preferences["thumbnailBuildInProgress"] = true;
    const std::string bytes = preferences.dump(2);
    // Written back to the file that was read, which may bear another name than
    // preferencesFileName.
    platform::SysStatus written = platform::writeFileAtomically(source, bytes, platform::WriteMode::replace);
    if (!written.ok())
        throw std::runtime_error(written.message());
    std::filesystem::create_directories(staging / "appdata");
    // Both files get the same `bytes`. If this second write fails, the first file has already been
    // changed, so a throw does not mean the staging folder is untouched.
    written = platform::writeFileAtomically(staging / "appdata" / BackupLocations::kPendingPreferencesName, bytes,
                                            platform::WriteMode::replace);
    if (!written.ok())
        throw std::runtime_error(written.message());
}

}  // namespace ovelmere

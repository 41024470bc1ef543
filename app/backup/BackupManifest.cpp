/*
 * Turns a BackupManifest into JSON text and back, and formats the times, names and version text
 * around it. decode works in stages: nesting is checked on the raw text, then the required keys
 * and the whole numbers, and only then are values converted. An optional field without a value is
 * left out on writing and stays empty on reading. localStamp gives local time for file and folder
 * names, while iso8601 and parseIso8601 deal in exact points in time.
 */
#include "app/backup/BackupManifest.h"
#include "platform/files/JsonNesting.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace ovelmere {
namespace {

// Leaves the key out altogether when there is no value, instead of writing a null.
template <typename T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value)
{
    if (value)
        json[key] = *value;
}

// A missing key and an explicit null both read as none. A value of the wrong type throws a JSON
// exception, which decode turns into a std::runtime_error.
template <typename T>
std::optional<T> readOptional(const nlohmann::json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    return found->get<T>();
}

// Needed because the library's get converts between number types without complaint: 3.7 would
// become 3, and -1 a huge unsigned count. The parser stores whole numbers from 0 up as unsigned
// and negative ones as signed, so -1 is refused where `isUnsigned` is set. Missing and null values
// pass; decode deals with those itself.
void requireNumber(const nlohmann::json& json, const char* key, bool isUnsigned)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return;
    if (!found->is_number_integer() || (isUnsigned && found->is_number_integer() && !found->is_number_unsigned()))
        throw std::runtime_error(std::string("The manifest's ") + key + " is not a whole number.");
}

}  // namespace

// These words are stored in manifests and must match those backupModeFromRawValue accepts, or
// decode would refuse what encode wrote.
std::string backupModeRawValue(BackupMode mode)
{
    return mode == BackupMode::catalogueOnly ? "catalogueOnly" : "withThumbnails";
}

std::optional<BackupMode> backupModeFromRawValue(const std::string& raw)
{
    if (raw == "catalogueOnly")
        return BackupMode::catalogueOnly;
    if (raw == "withThumbnails")
        return BackupMode::withThumbnails;
    return std::nullopt;
}

std::string backupModeWords(BackupMode mode)
{
    return mode == BackupMode::catalogueOnly ? "catalog-only backup" : "catalog and thumbnail backup";
}

std::string BackupManifest::encode() const
{
    nlohmann::json json = nlohmann::json::object();
    json["formatVersion"] = formatVersion;
    json["createdAt"] = createdAt;
    json["appVersion"] = appVersion;
    json["machineName"] = machineName;
    putOptional(json, "imageCount", imageCount);
    putOptional(json, "videoCount", videoCount);
    putOptional(json, "keywordRowCount", keywordRowCount);
    putOptional(json, "personCount", personCount);
    putOptional(json, "faceObservationCount", faceObservationCount);
    putOptional(json, "faceEmbeddingCount", faceEmbeddingCount);
    putOptional(json, "thumbnailFileCount", thumbnailFileCount);
    json["approximateBytes"] = approximateBytes;
    if (backupMode)
        json["backupMode"] = backupModeRawValue(*backupMode);
    putOptional(json, "imageEmbeddingCount", imageEmbeddingCount);
    putOptional(json, "thumbnailStampFormatVersion", thumbnailStampFormatVersion);
    putOptional(json, "archiveEntryCount", archiveEntryCount);
    putOptional(json, "requiredPayloadDigest", requiredPayloadDigest);
    putOptional(json, "catalogueFileIdentity", catalogueFileIdentity);
    return json.dump(2);  // nlohmann's object keeps its keys sorted
}

BackupManifest BackupManifest::decode(const std::string& text)
{
    // Comes before the parse, so that text nested too deeply is refused before a tree is built
    // from it.
    if (!platform::jsonNestingWithin(text))
        throw std::runtime_error("The manifest nests its values too deeply.");
    const nlohmann::json json = nlohmann::json::parse(text);  // throws on malformed text
    if (!json.is_object())
        throw std::runtime_error("The manifest is not a JSON object.");
    // Tests presence only. A required key that holds null passes here and in requireNumber, then
    // fails in the conversion below.
    for (const char* key : {"formatVersion", "createdAt", "appVersion", "machineName", "approximateBytes"})
        if (!json.contains(key))
            throw std::runtime_error(std::string("The manifest has no ") + key + ".");
    for (const char* key : {"imageCount", "videoCount", "keywordRowCount", "personCount", "faceObservationCount",
                            "faceEmbeddingCount", "imageEmbeddingCount"})
        requireNumber(json, key, true);
    for (const char* key : {"formatVersion", "thumbnailFileCount", "approximateBytes", "thumbnailStampFormatVersion",
                            "archiveEntryCount"})
        requireNumber(json, key, false);
    BackupManifest manifest;
    try {
        manifest.formatVersion = json.at("formatVersion").get<int64_t>();
        manifest.createdAt = json.at("createdAt").get<std::string>();
        manifest.appVersion = json.at("appVersion").get<std::string>();
        manifest.machineName = json.at("machineName").get<std::string>();
        manifest.imageCount = readOptional<uint64_t>(json, "imageCount");
        manifest.videoCount = readOptional<uint64_t>(json, "videoCount");
        manifest.keywordRowCount = readOptional<uint64_t>(json, "keywordRowCount");
        manifest.personCount = readOptional<uint64_t>(json, "personCount");
        manifest.faceObservationCount = readOptional<uint64_t>(json, "faceObservationCount");
        manifest.faceEmbeddingCount = readOptional<uint64_t>(json, "faceEmbeddingCount");
        manifest.thumbnailFileCount = readOptional<int64_t>(json, "thumbnailFileCount");
        manifest.approximateBytes = json.at("approximateBytes").get<int64_t>();
        // No mode, or a null, leaves the field empty, but an unknown word is an error, so a caller
        // can tell "not stated" from "not understood".
        if (const auto mode = readOptional<std::string>(json, "backupMode")) {
            manifest.backupMode = backupModeFromRawValue(*mode);
            if (!manifest.backupMode)
                throw std::runtime_error("The manifest names an unknown backup mode.");
        }
        manifest.imageEmbeddingCount = readOptional<uint64_t>(json, "imageEmbeddingCount");
        manifest.thumbnailStampFormatVersion = readOptional<int64_t>(json, "thumbnailStampFormatVersion");
        manifest.archiveEntryCount = readOptional<int64_t>(json, "archiveEntryCount");
        manifest.requiredPayloadDigest = readOptional<std::string>(json, "requiredPayloadDigest");
        manifest.catalogueFileIdentity = readOptional<std::string>(json, "catalogueFileIdentity");
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("The manifest could not be decoded: ") + error.what());
    }
    return manifest;
}

// Two calls within one second give the same text, and so can the hour that repeats when clocks go
// back. uniqueArchiveURL and preRestoreFolderURL therefore add a number when a name is taken.
std::string localStamp(std::chrono::system_clock::time_point time)
{
    const time_t seconds = std::chrono::system_clock::to_time_t(time);
    struct tm local {};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
    return text;
}

std::string backupArchiveName(std::chrono::system_clock::time_point createdAt, BackupMode mode)
{
    // uniqueArchiveURL cuts the last four characters off this name, so it must keep ending in
    // ".zip".
    return "Ovelmere-Backup-" + localStamp(createdAt) + "-"
           + (mode == BackupMode::withThumbnails ? "With-Thumbnails" : "Catalog-Only") + ".zip";
}

std::string appVersionString(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build)
{
    return shortVersion.value_or("0") + " (" + build.value_or("0") + ")";
}

std::string machineName()
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the text even if a
    // long name is cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "Computer";
    return name;
}

std::string iso8601(std::chrono::system_clock::time_point time)
{
    const time_t seconds = std::chrono::system_clock::to_time_t(time);
    // Broken down in UTC, which is what makes the fixed "Z" in the format true.
    struct tm utc {};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Reads date and time first, then an optional fraction, then a zone that must be there:
// 2026-01-31T09:05:00 without "Z" or an offset gives none, as does text left over at the end.
std::optional<std::chrono::system_clock::time_point> parseIso8601(const std::string& text)
{
    struct tm parts {};
    const char* rest = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (!rest)
        return std::nullopt;
    double fraction = 0;
    if (*rest == '.') {
        const char* digits = ++rest;
        while (*rest >= '0' && *rest <= '9')
            ++rest;
        // A point with no digit after it is refused.
        if (rest == digits)
            return std::nullopt;
        // Digit by digit: a locale's decimal comma must not drop the fraction.
        double scale = 0.1;
        // For ".25" this adds 2 × 0.1 and then 5 × 0.01, giving 0.25 seconds.
        for (const char* digit = digits; digit != rest; ++digit, scale /= 10)
            fraction += (*digit - '0') * scale;
    }
    long offsetSeconds = 0;
    if (*rest == 'Z') {
        ++rest;
    } else if (*rest == '+' || *rest == '-') {
        int hours = 0, minutes = 0;
        if (std::sscanf(rest + 1, "%2d:%2d", &hours, &minutes) != 2)
            return std::nullopt;
        offsetSeconds = (*rest == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        rest += 6;
    } else {
        return std::nullopt;
    }
    if (*rest != '\0')
        return std::nullopt;
    // timegm reads the parts as UTC whatever the computer's time zone. A zone ahead of UTC has a
    // positive offset, hence the subtraction: 09:05:00+02:00 becomes 07:05:00 UTC.
    const time_t seconds = ::timegm(&parts) - offsetSeconds;
    return std::chrono::system_clock::from_time_t(seconds)
           + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(fraction));
}

}  // namespace ovelmere

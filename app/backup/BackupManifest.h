#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

enum class BackupMode { catalogueOnly, withThumbnails };

std::string backupModeRawValue(BackupMode mode);
std::optional<BackupMode> backupModeFromRawValue(const std::string& raw);
// "catalog-only backup" / "catalog and thumbnail backup", as status texts name a run.
std::string backupModeWords(BackupMode mode);

// The content of "manifest.json". Optional fields are omitted from the JSON when absent.
struct BackupManifest {
    int64_t formatVersion = 1;
    std::string createdAt{};
    std::string appVersion{};
    std::string machineName{};
    std::optional<uint64_t> imageCount{};
    std::optional<uint64_t> videoCount{};
    std::optional<uint64_t> keywordRowCount{};
    std::optional<uint64_t> personCount{};
    std::optional<uint64_t> faceObservationCount{};
    std::optional<uint64_t> faceEmbeddingCount{};
    std::optional<int64_t> thumbnailFileCount{};
    int64_t approximateBytes = 0;
    std::optional<BackupMode> backupMode{};
    std::optional<uint64_t> imageEmbeddingCount{};
    std::optional<int64_t> thumbnailStampFormatVersion{};
    std::optional<int64_t> archiveEntryCount{};
    std::optional<std::string> requiredPayloadDigest{};
    std::optional<std::string> catalogueFileIdentity{};

    bool operator==(const BackupManifest&) const = default;

    // Pretty-printed JSON with sorted keys.
    std::string encode() const;
    // Throws std::runtime_error when the text is not JSON, a required key is missing or a
    // value has the wrong type. Unknown keys are ignored.
    static BackupManifest decode(const std::string& text);
};

// The core's record counts, as the manifest takes them (a set bit of `untakenCounts` leaves
// that count out: bit 0 images, 1 videos, 2 keyword rows, 3 persons, 4 face observations,
// 5 face embeddings).
struct BackupCountsInput {
    uint64_t imageCount = 0;
    uint64_t videoCount = 0;
    uint64_t keywordRowCount = 0;
    uint64_t personCount = 0;
    uint64_t faceObservationCount = 0;
    uint64_t faceEmbeddingCount = 0;
    uint32_t untakenCounts = 0;
    std::optional<uint64_t> imageEmbeddingCount{};
};

// "Ovelmere-Backup-yyyy-MM-dd-HHmmss-With-Thumbnails.zip" (or "-Catalog-Only"), local time.
std::string backupArchiveName(std::chrono::system_clock::time_point createdAt, BackupMode mode);
// "<short version> (<build>)", each "0" when unknown.
std::string appVersionString(const std::optional<std::string>& shortVersion = std::nullopt,
                             const std::optional<std::string>& build = std::nullopt);
// The computer's host name; "Computer" when the system gives none.
std::string machineName();
// ISO 8601 in UTC, whole seconds: 2026-01-31T09:05:00Z.
std::string iso8601(std::chrono::system_clock::time_point time);
// Parses the form above, with or without fractional seconds; none otherwise.
std::optional<std::chrono::system_clock::time_point> parseIso8601(const std::string& text);
// The local time as "yyyy-MM-dd-HHmmss".
std::string localStamp(std::chrono::system_clock::time_point time);

}  // namespace ovelmere

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/metadata/MetadataReadOutcome.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/reading/UnreadableFileMemory.h"

namespace ovelmere {

using coreapi::ImageMetadata;

// Why a listed file was left out of a pass.
enum class ImportSkipReason { onlineOnlyPlaceholder, unreadable };

// The same, with the modification time as read (seconds since 1970).
struct StillPreRead {
    std::optional<int64_t> volume{};
    std::optional<uint64_t> fileID{};
    uint64_t size = 0;
    double modified = 0;
    bool operator==(const StillPreRead&) const = default;
};

// Values of a video that were present but could not be stored; each bit becomes one warning.
struct VideoMetadataSubstitutions {
    static constexpr uint8_t rotation = 1;
    static constexpr uint8_t bitrate = 2;
    static constexpr uint8_t audioChannels = 4;
    static constexpr uint8_t audioSampleRate = 8;
    static constexpr uint8_t audioBitrate = 16;
    uint8_t rawValue = 0;
    bool empty() const { return rawValue == 0; }
    bool contains(uint8_t bit) const { return (rawValue & bit) != 0; }
    bool operator==(const VideoMetadataSubstitutions&) const = default;
};

// The answer of one still extraction.
struct ExtractResult {
    enum class Kind { success, skip, metadataFailed };
    Kind kind = Kind::skip;
    ImageMetadata facts{};                 // success
    ImportSkipReason reason = ImportSkipReason::unreadable;  // skip
    std::optional<StillPreRead> preRead{}; // skip
    std::string detail{};                  // skip: why the file could not be read, when known
    MetadataReadFailure failure{};         // metadataFailed
};

// What one read of one file produced.
struct ScanRawOutcome {
    enum class Kind { still, video, skipped, metadataFailed };
    Kind kind = Kind::skipped;
    ImageMetadata facts{};                       // still and video
    VideoMetadataSubstitutions substitutions{};  // video
    ImportSkipReason reason = ImportSkipReason::unreadable;  // skipped
    MetadataReadFailure failure{};               // metadataFailed
    std::string detail{};                        // skipped: why, when known

    static ScanRawOutcome skipped(ImportSkipReason why, std::string detail = {})
    {
        return {.kind = Kind::skipped, .reason = why, .detail = std::move(detail)};
    }
};

struct ScanRawTaskOutcome {
    std::string path{};
    ScanRawOutcome outcome{};
    std::optional<UnreadableFileMemory::PreReadIdentity> preRead{};
};

struct ImportMetadataFailure {
    std::string path{};
    MetadataReadFailure failure{};
    bool operator==(const ImportMetadataFailure&) const = default;
};

struct VideoNote {
    int64_t entryIndex = 0;
    std::string path{};
    VideoMetadataSubstitutions substitutions{};
    bool operator==(const VideoNote&) const = default;
};

// The five lists of a batch read, each in the order the reads finished.
struct RawBatchResult {
    std::vector<ImageMetadata> entries{};
    std::vector<std::string> placeholders{};
    std::vector<std::string> unreadable{};
    std::vector<ImportMetadataFailure> failures{};
    std::vector<VideoNote> videoNotes{};
    // Pre-read identities of the unreadable files, by path, for the unreadable-file memory.
    std::vector<std::pair<std::string, std::optional<UnreadableFileMemory::PreReadIdentity>>> unreadableIdentities{};
    // Why each unreadable file could not be read, where the read said.
    std::map<std::string, std::string> unreadableReasons{};
};

// Seconds since 1970 truncated toward zero: 0 when not finite, clamped to the 64-bit range.
int64_t wholeSecondsSince1970(double seconds);

}  // namespace ovelmere

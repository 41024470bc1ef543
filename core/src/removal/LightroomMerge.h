#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// Batches of photo and video records read from another library, each written in one
// transaction: a record whose path is new is inserted; one whose path is catalogued fills
// the columns still empty and takes the curation the record carries. A batch lands
// entirely or not at all.

struct LightroomVideoRecord {
    std::string filePath{};
    uint64_t fileSize = 0;
    std::string fileName{};
    std::optional<std::string> fileExtension{};
    int64_t createdTimestamp = 0;
    int64_t modifiedTimestamp = 0;
    std::optional<std::string> captureDatetime{};
    std::optional<uint32_t> pixelWidth{};
    std::optional<uint32_t> pixelHeight{};
    std::optional<double> durationSeconds{};
    std::optional<double> frameRate{};
    std::optional<bool> hasAudio{};
    std::optional<std::string> videoKind{};
    std::optional<uint8_t> rating{};
    std::optional<std::string> flag{};
    std::optional<std::string> colorLabel{};
};

struct MergeChunkResult {
    uint64_t inserted = 0;
    uint64_t updated = 0;
    std::vector<int64_t> imageIds{};  // the row of every record, in input order
    uint64_t failedRows = 0;          // the batch size after a failure
    std::optional<std::string> failureMessage{};

    friend bool operator==(const MergeChunkResult&, const MergeChunkResult&) = default;
};

// Workers, on the live connection. A record naming an expected image id must still find that
// row with the same file facts. Photos returning to a tombstoned path get their curation
// back in the same transaction, and after the commit the batch's paths leave the
// unreadable-file memory.
MergeChunkResult mergeRecordsInto(Connection& connection, const std::vector<ImageMetadata>& records);
MergeChunkResult mergeVideosInto(Connection& connection, const std::vector<LightroomVideoRecord>& records);

// Operations: guarded, under the catalogue lock; an empty batch touches nothing.
MergeChunkResult mergeLightroomRecords(const std::vector<ImageMetadata>& records);
MergeChunkResult mergeLightroomVideos(const std::vector<LightroomVideoRecord>& records);

}  // namespace ovelmere::core

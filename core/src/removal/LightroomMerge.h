#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// Batches of photo and video records read from another library, each written in one
// transaction: a record whose path is new is inserted; one whose path is catalogued fills
// the columns still empty and takes the curation the record carries. A batch lands
// entirely or not at all.

using api::LightroomVideoRecord;

// `imageIds`: the row of every record, in input order; `failedRows`: the batch size after a failure.
using api::MergeChunkResult;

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

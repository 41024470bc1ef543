#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// `imageIds`: in insert order.
using api::IngestMetadataResult;

// `alreadyPresentCount`: records whose path was catalogued or repeated earlier in the call; `notInsertedCount`: chosen
// records that did not get a row.
using api::IngestBulkResult;

namespace ingest {

// The 48 values of one record in the order of the insert columns (file_path .. capture_date_was_read,
// without directory_path); absent optionals bind NULL.
std::vector<SqlParam> metadataValues(const ImageMetadata& record);

// A count for a 32-bit INTEGER column (iso, pixel sizes, bit depth): a value past its range is
// stored as absent, so that an out-of-range value never fails its record's row.
std::optional<int64_t> integerColumnValue(std::optional<uint32_t> value);

// What an insert "... RETURNING file_path, id" gave back.
struct InsertedRows {
    std::vector<std::string> paths{};
    std::vector<int64_t> ids{};
    uint64_t returnedRows = 0;
    uint64_t unreadablePaths = 0;
};

// Runs a prepared insert that returns (file_path, id) rows and reads them. A row whose path
// cannot be read is dropped and counted under "ingest_metadata.inserted_paths"; one whose id
// cannot be read keeps its path, counted under "ingest_metadata.inserted_id".
Expected<InsertedRows> collectInsertedRows(Statement& insert);

// Creates (once per connection) and empties the staging table, then appends the records with
// their position as `ord`.
Status fillBulkStaging(Connection& connection, std::span<const ImageMetadata> records);

// Inserts the staged records with one INSERT ... SELECT and empties the staging table.
Expected<InsertedRows> insertStagedImages(Connection& connection, std::span<const ImageMetadata> records);

// The running tally of one ingest call.
struct Tally {
    uint64_t inserted = 0;
    std::vector<int64_t> ids{};
    std::vector<std::string> paths{};
    // Whether the values insert looks a batch's paths up before appending it, as after a batch that
    // held catalogued paths.
    bool lookUpFirst = false;
};

// The photo transaction: inserts one batch in a transaction of its own, re-attaching removal
// tombstones before the commit. Records whose paths are catalogued are skipped, and a path the
// batch names twice is stored from its first record. When the insert or the re-attach fails, the transaction is
// rolled back and the batch is halved until every record that can be inserted is committed;
// a single record that cannot is written to standard error and skipped. A failure of BEGIN,
// COMMIT or ROLLBACK ends the call at once, with the halves committed so far kept.
Status insertBatchValues(Connection& connection, std::span<const ImageMetadata> batch, Tally& tally,
                         bool tombstonesPresent);
// The same through the staging table and one set-based insert.
Status insertBatchStaged(Connection& connection, std::span<const ImageMetadata> batch, Tally& tally,
                         bool tombstonesPresent);

}  // namespace ingest

// Records per chunk of ingest_metadata and rows of its shared statement.
inline constexpr std::size_t kIngestChunk = 50;

// Inserts the records 50 per transaction, skipping paths already catalogued (never updating
// them). Stops at the first chunk that cannot be committed; afterwards forgets the written
// paths that were remembered as unreadable. Never fails: the result holds what was written.
IngestMetadataResult ingestMetadataWithResultImpl(Connection& connection, const std::vector<ImageMetadata>& records);

// Inserts the records whose path is not catalogued (the first record of each path) in one
// set-based transaction and answers the tally.
IngestBulkResult ingestMetadataBulkImpl(Connection& connection, const std::vector<ImageMetadata>& records,
                                        std::string_view forgetLabel = "ingest_metadata_bulk");

// The given paths that no images row holds (exact, case-sensitive), in the given order; a path
// given twice and not catalogued is answered twice. Looked up 8192 paths per statement, bound
// as one list parameter.
Expected<std::vector<std::string>> filterUncataloguedPathsImpl(Connection& connection,
                                                               const std::vector<std::string>& paths);

}  // namespace ovelmere::core

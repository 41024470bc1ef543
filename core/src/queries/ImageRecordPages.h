#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "catalogue/ImageRecord.h"
#include "queries/SqlFragment.h"
#include "sql/Connection.h"
#include "support/Expected.h"

// Image-record reads outside the gallery's query pages: id-cursor walks, lookups by id,
// the photos of a folder or a filter, visible ids of RAW+JPEG pairs, paths and sizes.
namespace ovelmere::core {

using api::ImageRecordsPageResult;
using api::ImageRecordsByIdsResult;
using api::ImagePathSize;
using api::FilePathsResult;

// How many set-aside ids a checked page keeps and a diagnostic line lists.
inline constexpr size_t kSkippedIdsKept = 20;

// The records after `afterId` in id order, at most `limit` (0 is refused). Rows that cannot
// be read are set aside by id; a window of nothing but such rows is read past in the same
// call, so the answer is never empty while readable rows remain. Failure texts:
// "invalid page limit", "prepare ...", "query ...", "page after id N cannot advance past
// rows that could not be read".
Expected<ImageRecordsPageResult> imageRecordsAfterCheckedImpl(Connection& connection, int64_t afterId, uint32_t limit,
                                                              MediaType media);

// The records of the ids, in database order; unreadable rows set aside (every id kept).
Expected<ImageRecordsByIdsResult> imageRecordsByIdsCheckedImpl(Connection& connection, const std::vector<int64_t>& ids);

// The records after `afterId` in id order, unreadable rows dropped and counted under
// "image_records_after". Failure: "prepare ..." or "query ...".
Expected<std::vector<ImageRecord>> imageRecordsAfterImpl(Connection& connection, int64_t afterId, uint32_t limit,
                                                         MediaType media);

// Every record meeting `condition` in database order. Never fails: a statement failure
// answers nothing and is recorded as the last gallery read failure; unreadable rows are
// skipped with a line.
std::vector<ImageRecord> executeImageRecordProjectionQuery(Connection& connection, const SqlFragment& condition,
                                                           bool hideDuplicates, bool collapseRawJpeg, MediaType media);

// The records of exactly that folder (not its subfolders).
std::vector<ImageRecord> imageRecordsInDirectoryImpl(Connection& connection, std::string_view directory,
                                                     MediaType media);

// Each id replaced by the id the collapsed gallery shows for it (a RAW by its JPEG, else
// HEIF sibling), in input order without repeats; uncatalogued ids drop out. Unchanged when
// not collapsing.
std::vector<int64_t> projectRawJpegVisibleIdsImpl(Connection& connection, const std::vector<int64_t>& ids,
                                                  bool collapseRawJpeg);

// The file paths meeting `condition`. Failure: "prepare failed: ..." or "query failed: ...".
Expected<std::vector<std::string>> executeFilePathProjectionQuery(Connection& connection, const SqlFragment& condition,
                                                                  bool hideDuplicates, bool collapseRawJpeg,
                                                                  MediaType media);

// Ids, paths and sizes after `afterId` in id order; unreadable rows dropped and counted.
Expected<std::vector<ImagePathSize>> imagePathsAndSizesAfterImpl(Connection& connection, int64_t afterId,
                                                                 uint32_t limit);

// The paths of exactly that folder; one unreadable row fails the read ("prepare failed: ",
// "query failed: ", "row read failed: ").
Expected<std::vector<std::string>> filePathsInDirectoryImpl(Connection& connection, std::string_view directory);

}  // namespace ovelmere::core

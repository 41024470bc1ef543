#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ImageRecord.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "queries/CatalogueLookups.h"
#include "queries/ImageRecordPages.h"

// Operations that hand out image records for walks over the catalogue and lookups of known
// photos, the RAW+JPEG pair translations and the query builder's value menus. Direct
// operations lock on the calling thread; worker operations run as jobs on the
// worker of the `workers` they are given.
namespace ovelmere::core {

// Worker, strict. The records after `afterId`; unreadable rows dropped and counted.
WorkerFuture<std::vector<ImageRecord>> imageRecordsAfter(CatalogueWorkers& workers, int64_t afterId, uint32_t limit,
                                                         MediaType media);
// Worker, reported: never raises. A failure (closed catalogue, limit 0, read failure,
// worker failure) is `success` false and a line.
WorkerCall<ImageRecordsPageResult> imageRecordsAfterChecked(CatalogueWorkers& workers, int64_t afterId,
                                                            uint32_t limit, MediaType media);
WorkerCall<ImageRecordsByIdsResult> imageRecordsByIdsChecked(CatalogueWorkers& workers, std::vector<int64_t> ids);
// Worker, strict. The records of the ids in database order.
WorkerFuture<std::vector<ImageRecord>> getImagesByIds(CatalogueWorkers& workers, std::vector<int64_t> ids);

std::vector<ImageRecord> imageRecordsInDirectory(const std::string& directory, MediaType media);
std::vector<ImageRecord> imageRecordsWithSameBasename(const std::string& basename);
// The still photos in the folder of `sampleFilePath` named `canonicalFileName` or its
// numbered versions ("01_version_" + name).
std::vector<ImageRecord> getDestinationFamilyRecords(const std::string& sampleFilePath,
                                                     const std::string& canonicalFileName);
std::vector<ImagePathSize> imagePathsAndSizesAfter(int64_t afterId, uint32_t limit);
// Guarded: a fault is caught under "file_paths_in_directory.panic.query_failed".
FilePathsResult filePathsInDirectory(const std::string& directory);

// RAW+JPEG pairs.
std::vector<int64_t> expandCollapseGroupIdsOperation(const std::vector<int64_t>& ids);
std::vector<int64_t> projectRawJpegVisibleIds(const std::vector<int64_t>& ids, bool applyRawJpegCollapse);
// Worker, strict; a path that is not a JPEG or RAW file answers at once without a job.
WorkerFuture<std::optional<ImageRecord>> findCounterpartImage(CatalogueWorkers& workers, std::string filePath);
// The counterparts of many paths in one read (see findCounterpartImagesImpl); paths that are
// neither JPEG nor RAW files are dropped first, and none left answers at once.
WorkerFuture<std::vector<CounterpartImage>> findCounterpartImages(CatalogueWorkers& workers,
                                                                  std::vector<std::string> filePaths);

// The query builder's menus; an unknown field answers nothing without locking.
std::vector<std::string> distinctImageValuesOperation(const std::string& field);
std::vector<double> distinctNumericValuesOperation(const std::string& field);

}  // namespace ovelmere::core

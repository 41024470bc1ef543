#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// `outcomeKnown`: false: whether the last piece committed is not known; `savedAddedCount`: the run's added count after
// this batch, as stored.
using api::FileImportBatchResult;
using api::FileImportAddedPhoto;

// `skippedCount`: rows set aside because they could not be read; `skippedIds`: at most 20 of them.
using api::FileImportAddedPhotosResult;

struct FileImportPage {
    int64_t afterId = 0;
    uint32_t limit = 0;
};

// Writes one batch of a File Import run: every piece of the batch is one transaction that
// confirms the run is still open in its intake stage for this binding and attempt, inserts
// the paths not yet catalogued, settles every path once per run and raises the run's
// counts. A piece whose insert fails is halved until the failing record stands alone; the
// other records are still committed. Never fails as a whole: failures are result fields.
FileImportBatchResult ingestFileImportBatchImpl(Connection& connection, const std::string& binding, int64_t runId,
                                                const std::string& attempt,
                                                const std::vector<ImageMetadata>& records);

// The photos the open run of this binding added, by id; with a page, those after
// `afterId`, at most `limit`. Rows that cannot be read are set aside and counted.
FileImportAddedPhotosResult fileImportAddedPhotosImpl(Connection& connection, const std::string& binding,
                                                      int64_t runId, std::optional<FileImportPage> page);

}  // namespace ovelmere::core

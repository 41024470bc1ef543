#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// `matchedCount`: rows the fill updated.
using api::LabelFillResult;

// Fills the capture metadata that a fast first ingest left empty, from later readings, in one
// transaction. Only empty columns are filled; a capture date is replaced only when the reading
// proved it read the date and the stored one is blank. A reading bound to an expected image id
// reaches that row only while its file facts are unchanged and not recorded as replaced; an
// unbound reading reaches the rows of its path that no bound reading covers. Videos are never
// touched.
LabelFillResult fillMissingImageLabelsImpl(Connection& connection, const std::vector<ImageMetadata>& readings);

// The operation: a catalogue worker job guarded by "fill_missing_image_labels.panic.query_failed".
WorkerCall<LabelFillResult> fillMissingImageLabels(CatalogueWorkers& workers, std::vector<ImageMetadata> readings);

}  // namespace ovelmere::core

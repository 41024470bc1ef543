#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "boundary/CoreApiRecords.h"
#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"
#include "vector_records/VectorStoreHooks.h"

namespace ovelmere::core {

using api::EditorSavedImageCatalogueStatus;

// `message`: one sentence for the user; `logDetail`: the technical failure, for the operation log.
using api::EditorSavedImageCatalogueResult;

struct EditorSavedImageUpsert {
    EditorSavedImageCatalogueResult result{};
    uint64_t queuedFaceObservations = 0;  // faces whose vectors a refresh queued for deletion
};

// Makes the catalogue match a file the editor has just written. A path not catalogued is
// added when `insertIfMissing` (without the caller's rating, flag, colour label, source id or
// rotation); a catalogued path gets its file facts and metadata rewritten, and everything
// derived from the old pixels (focus, faces and their people, film-negative results, feature
// prints, automatic keywords and stacks, also on its RAW partners) is dropped in the same
// transaction. The user's rating, flag, colour label, hand keywords and hand stacks stay, and
// People keywords become hand keywords. Never fails as a whole: failures are `failed` results.
EditorSavedImageUpsert upsertEditorSavedImageDatabase(Connection& connection, const ImageMetadata& metadata,
                                                      bool insertIfMissing);

// The operation: the worker under the catalogue lock and the fault guard
// "upsert_editor_saved_image.panic.query_failed", then the face-vector drain.
EditorSavedImageCatalogueResult upsertEditorSavedImage(const ImageMetadata& metadata, bool insertIfMissing,
                                                       const CatalogueVectorHooks& hooks);

}  // namespace ovelmere::core

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"

namespace ovelmere::core {

enum class EditorSavedImageCatalogueStatus { inserted, refreshed, notCatalogued, failed };

struct EditorSavedImageCatalogueResult {
    EditorSavedImageCatalogueStatus status = EditorSavedImageCatalogueStatus::failed;
    std::optional<int64_t> imageId{};
    std::string message{};  // one sentence for the user
    std::optional<std::string> vectorCleanupWarning{};
    std::optional<std::string> logDetail{};  // the technical failure, for the operation log
};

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

// What the face-vector drain reports after a refresh queued faces.
struct FaceVectorDrainOutcome {
    bool finished = true;   // false: some queued vectors are still waiting (deferred, failed, remaining)
    std::string message{};  // the drain's message, when it did not finish
};

// The drain that deletes queued face vectors from the vector store, run after a refresh that
// queued faces, outside the catalogue lock. Unset, the queue simply waits in the catalogue
// for the drains at launch and before the next face-index build.
void setEditorSavedFaceVectorDrain(std::function<FaceVectorDrainOutcome(std::string_view label)> drain);

// The operation: the worker under the catalogue lock and the fault guard
// "upsert_editor_saved_image.panic.query_failed", then the face-vector drain.
EditorSavedImageCatalogueResult upsertEditorSavedImage(const ImageMetadata& metadata, bool insertIfMissing);

}  // namespace ovelmere::core

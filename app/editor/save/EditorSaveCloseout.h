#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>
#include <qcoro/qcorotask.h>

#include "EditingCore/FileIO/AtomicExportFileWriter.h"
#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class EditorRecipeStore;
class EditorPersonLabelStore;
class EditorSaveRecoveryJournal;

// What the closeout of a saved photo finished. Flags only move one way: the workspace from done
// to not done, the pixel closeout from not done to done.
struct EditorSaveCloseoutResult {
    std::vector<std::string> issues{};  // one sentence per problem, in the order they arose
    bool workspaceCleanupSucceeded = true;
    bool pixelCloseoutSucceeded = false;  // the thumbnail closeout completed
    std::optional<coreapi::ImageRecord> catalogueRecord{};  // the saved photo's row as read back
    std::optional<int64_t> postSaveAnalysisImageID{};       // set after a verified thumbnail rebuild only
};

struct EditorSaveCloseoutRequest {
    QUuid recordID{};  // the save's record in the recovery journal
    std::string destination{};
    // The row's own path for a refresh, the destination for an insert; none: no catalogue change.
    std::optional<std::string> cataloguePath{};
    bool insert = false;
    editing::AtomicExportFileWriter::FileContentProof proof{};  // as the journal holds it
    bool hasPostSaveDebt = false;  // the save holds its claim on the post-save analysis
    bool mayClearThumbnailBuildDebt = false;
};

struct EditorSaveCloseoutServices {
    EditorSaveRecoveryJournal* journal = nullptr;
    EditorRecipeStore* recipes = nullptr;
    EditorPersonLabelStore* personLabels = nullptr;
    EditorSaveCatalogueStep catalogue{};
    std::function<void()> thumbnailCacheDidChange{};
    platform::Preferences* preferences = nullptr;
};

// The closeout of a save whose pixels are installed: the stored edit and person labels of the
// old pixels forgotten, the catalogue row inserted or refreshed, the old thumbnails removed and
// one made again from the saved file. The journal is asked before each phase, and after each
// that touched the catalogue or the cache, whether the destination is still the proved file; the
// first failed answer stops the closeout with a sentence saying what is left pending. Never
// throws and undoes nothing but a thumbnail it can no longer trust. Main thread.
QCoro::Task<EditorSaveCloseoutResult> runEditorSaveCloseout(EditorSaveCloseoutRequest request,
                                                            EditorSaveCloseoutServices services);

// Removes the cached thumbnail of `path` when there is one; the failure's text, none when it is
// gone. Blocks.
std::optional<std::string> removeCachedThumbnail(const std::string& path);
// Removes the cached thumbnail of `path`, dropping any error. Blocks.
void discardCachedThumbnail(const std::string& path);

}  // namespace ovelmere

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/FileIO/AtomicExportFileWriter.h"
#include "app/editor/common/FloatingViewerFallbackReason.h"
#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/EditorSaveCompanionPlan.h"
#include "app/editor/save/EditorSaveTypes.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class EditorRecipeStore;
class EditorPersonLabelStore;
class EditorStoreNoticeBox;
class EditorSaveRecoveryJournal;
class EditorMaskBakeStore;
class EditorMLRuntimes;
namespace editing {
class QXSceneAnalysisEngine;
class SegmentationService;
class PersonRegionRuntimeStore;
}

// What every editor window shares, made once by the application: preferences, the two stores
// and their notices, the source claims, the catalogue's RAW partner lookup, the file-manager
// reveal and the settings clipboard. Main thread.
struct EditorServices {
    platform::Preferences* preferences = nullptr;
    EditorRecipeStore* recipes = nullptr;
    EditorPersonLabelStore* personLabels = nullptr;
    // Frozen mask combinations; none: layers cannot be flattened.
    EditorMaskBakeStore* maskBakes = nullptr;
    EditorStoreNoticeBox* notices = nullptr;
    EditorSaveDestinationCoordinator* claims = nullptr;
    // The catalogued partner of a photo of a RAW+JPEG pair, by file path.
    std::function<QCoro::Task<std::optional<coreapi::ImageRecord>>(std::string filePath)> findPartner{};
    std::function<void(std::vector<std::string> paths)> reveal{};
    // Whether film-negative detection marked the photo a negative; none: no photo is.
    std::function<bool(int64_t imageID)> isFilmNegative{};
    // Saving: the recovery journal, the "Save Edited Photo" panel (none: cancelled) and the
    // catalogue step of a saved photo (its row, and an issue sentence unless it was catalogued).
    EditorSaveRecoveryJournal* saveJournal = nullptr;
    std::function<QCoro::Task<std::optional<EditorSaveChoice>>(QWidget* window, std::string sourcePath, int editedLongEdge)>
        presentSavePanel{};
    EditorSaveCatalogueStep catalogueSavedPhoto{};
    // Tells the views that catalogue rows changed (the saved photo's tags were written).
    std::function<void()> catalogueDidChange{};
    // Tells the views that cached thumbnails changed (a save ended its hold on the saved paths' files).
    std::function<void()> thumbnailCacheDidChange{};
    // The photos the open editor windows edit (a save must not replace another editor's).
    std::function<std::vector<std::string>()> openEditorPaths{};
    // The active folders a save keeps its sidecar and catalogue row in, and the grant prompt.
    EditorSaveFolderAccess folderAccess{};
    // Opens, at a cataloguing save's commit, the culling debt of its recovery record, and answers
    // how to schedule the saved photo's analysis once the closeout catalogued it; culling records
    // the journal's analysis phase when that pass completes. None: the phase is recorded at once.
    std::function<std::function<void(int64_t imageID)>(QUuid recoveryRecordID)> owePostSaveAnalysis{};
    // An online-only original downloaded before editing: its thumbnail made again and the views told.
    std::function<void(const coreapi::ImageRecord& record)> originalDownloaded{};
    // How a missing volume was last seen, to say why an original could not be read; none: never.
    FloatingViewerFallbackReason::RememberedType rememberedVolumeType{};
    // The editor's tile models; none: the process-wide holder over the models folder.
    EditorMLRuntimes* mlRuntimes = nullptr;
    // The scene analysis of semantic masks; none: the process-wide engine over the models folder.
    editing::QXSceneAnalysisEngine* sceneAnalysis = nullptr;
    // People and object instances, and person regions; none: the process-wide services over the
    // models folder.
    editing::SegmentationService* instanceSegmentation = nullptr;
    editing::PersonRegionRuntimeStore* personRegions = nullptr;
    // The settings copied with "Copy Settings", shared by every editor window of the process.
    std::optional<editing::NegativeConversionRecipe> settingsClipboard{};
};

}  // namespace ovelmere

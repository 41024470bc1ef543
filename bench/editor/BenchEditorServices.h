#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include <QUndoStack>
#include <qcoro/qcorotask.h>

#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::bench {

// The record an editor opens for the benchmark's photo file.
inline coreapi::ImageRecord benchPhotoRecord(const std::filesystem::path& photo)
{
    coreapi::ImageRecord record{};
    record.filePath = photo.string();
    record.fileName = photo.filename().string();
    record.fileExtension = photo.extension().string().substr(1);
    return record;
}

// The stores and services one editor window needs, in the benchmark's folder `root`.
struct BenchEditorServices {
    explicit BenchEditorServices(const std::filesystem::path& root)
        : recipes(root / "data", notices)
        , labels(root / "data", notices)
        , bakes(root / "data" / "EditorMaskBakes")
        , preferences(root / "preferences.json")
    {
        registerPreferenceDefaults(preferences);
        services.preferences = &preferences;
        services.recipes = &recipes;
        services.personLabels = &labels;
        services.notices = &notices;
        services.claims = &claims;
        services.maskBakes = &bakes;
    }

    EditorStoreNoticeBox notices;
    EditorRecipeStore recipes;
    EditorPersonLabelStore labels;
    EditorMaskBakeStore bakes;
    platform::Preferences preferences;
    EditorSaveDestinationCoordinator claims;
    EditorServices services;
};

// An editor model of the photo that has run its open flow, recording its steps on `undo`; none,
// said on stderr, when the photo did not open.
inline std::unique_ptr<FloatingImageEditorModel> openBenchModel(const std::filesystem::path& photo, EditorServices& services,
                                                                QUndoStack& undo)
{
    auto model = std::make_unique<FloatingImageEditorModel>(benchPhotoRecord(photo), services);
    model->setUndoStack(&undo);
    QCoro::waitFor(model->load());
    if (!model->proxySource()) {
        std::fputs("The photo did not open.\n", stderr);
        return nullptr;
    }
    return model;
}

}  // namespace ovelmere::bench

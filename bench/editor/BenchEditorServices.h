#pragma once

#include <filesystem>

#include "app/editor/EditorMaskBakeStore.h"
#include "app/editor/EditorPersonLabelStore.h"
#include "app/editor/EditorRecipeStore.h"
#include "app/editor/EditorServices.h"
#include "app/editor/EditorStoreNotices.h"
#include "app/gallery/EditorSaveDestinationCoordinator.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::bench {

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

}  // namespace ovelmere::bench

#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <QImage>
#include <QUndoStack>
#include <qcoro/qcorotask.h>

#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

// Every message the window's progress presentation shows from now on, in order, for the model's
// lifetime; operations show at once, however quickly they end.
inline const std::vector<QString>& recordProgressMessages(FloatingImageEditorModel& model)
{
    model.editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    auto messages = std::make_shared<std::vector<QString>>();  // lives with the connection
    QObject::connect(&model.editorProgress(), &EditorProgressCoordinator::presentationChanged, &model, [&model, messages] {
        if (const auto& shown = model.editorProgress().presentation())
            messages->push_back(shown->message);
    });
    return *messages;
}

// A data folder with the editor's stores, preferences and a JPEG written on the spot.
struct EditorFixture {
    TempDir dir;
    EditorStoreNoticeBox notices;
    EditorRecipeStore recipes{dir.path() / "data", notices};
    EditorPersonLabelStore labels{dir.path() / "data", notices};
    EditorMaskBakeStore maskBakes{dir.path() / "data" / "EditorMaskBakes"};
    platform::Preferences preferences{dir.path() / "preferences.json"};
    EditorSaveDestinationCoordinator claims;
    EditorServices services;

    EditorFixture()
    {
        ensureApplication();
        std::filesystem::create_directories(dir.path() / "photos");
        registerPreferenceDefaults(preferences);
        services.preferences = &preferences;
        services.recipes = &recipes;
        services.personLabels = &labels;
        services.maskBakes = &maskBakes;
        services.notices = &notices;
        services.claims = &claims;
    }

    coreapi::ImageRecord photo(const std::string& name, int width = 96, int height = 64, int32_t rotation = 0)
    {
        const std::filesystem::path path = dir.path() / "photos" / name;
        if (!std::filesystem::exists(path))
            writeJpegFixture(path, width, height, nullptr);
        coreapi::ImageRecord record{};
        record.id = 1;
        record.filePath = path.string();
        record.fileName = name;
        record.fileExtension = path.extension().string().substr(1);
        record.fileSize = std::filesystem::file_size(path);
        record.rotation = rotation;
        return record;
    }

    // A clear blue sky over its upper two fifths, noisy green land below, as a JPEG.
    coreapi::ImageRecord clearSkyPhoto(const std::string& name, int width = 300, int height = 200)
    {
        QImage photo(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int noise = (x * 7919 + y * 104729) % 61;
                photo.setPixel(x, y, y < height * 2 / 5 ? qRgb(70, 130, 220) : qRgb(40 + noise / 2, 110 + noise, 30 + noise / 3));
            }
        photo.save(QString::fromStdString((dir.path() / "photos" / name).string()), "JPEG", 95);
        return this->photo(name);
    }

    // A model that has run its open flow, with an undo stack of its own.
    std::unique_ptr<FloatingImageEditorModel> openModel(const coreapi::ImageRecord& record, QUndoStack* undo = nullptr)
    {
        auto model = std::make_unique<FloatingImageEditorModel>(record, services);
        model->setUndoStack(undo);
        QCoro::waitFor(model->load());
        return model;
    }
};

}  // namespace ovelmere::testing

#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "EditingCore/ModelPasses/DenoisePass.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"

namespace ovelmere {

// The editor's tile models, loaded once per process in the background and shared by every editor
// window. A missing inpainting or denoise file leaves its classical stand-in in place (under its
// own version tag); a missing sharpen file leaves sharpen unavailable. Main thread.
class EditorMLRuntimes : public QObject {
    Q_OBJECT
public:
    enum class ModelState { unavailable, preparing, ready };

    // Over the models folder beside the program.
    static EditorMLRuntimes& shared();
    explicit EditorMLRuntimes(std::filesystem::path modelsFolder);

    // Starts loading the three models, once; later calls do nothing.
    void loadIfNeeded();

    // The inpainting model, absent until it loads.
    std::shared_ptr<editing::MLTileRuntime> healRuntime() const { return m_healRuntime; }
    // What heals model spots now: the model once loaded, else the classical stand-in.
    std::shared_ptr<const editing::TileInpainter> healInpainter() const;
    // The denoise pass over the model or, when its file is missing, over the stand-in.
    std::shared_ptr<editing::DenoisePass> denoisePass() const { return m_denoisePass; }
    bool denoiseUsesStandIn() const { return m_denoiseUsesStandIn; }
    std::shared_ptr<editing::DenoisePass> sharpenPass() const { return m_sharpenPass; }

    ModelState healState() const { return m_healState; }
    ModelState denoiseState() const { return m_denoiseState; }
    ModelState sharpenState() const { return m_sharpenState; }
    std::optional<std::chrono::system_clock::time_point> denoisePreparationStartedAt() const { return m_denoiseStartedAt; }
    bool denoisePreparationIsComplete() const { return m_denoisePreparationIsComplete; }

    // The time between the denoise pass existing and its state turning ready (tests shorten it).
    void setDenoiseReadyDelay(std::chrono::milliseconds delay) { m_denoiseReadyDelay = delay; }

signals:
    void stateChanged();
    // One model (or stand-in) became ready; editors resume work that waited for it.
    void editorMLRuntimeDidBecomeReady();

private:
    QCoro::Task<void> loadHeal();
    QCoro::Task<void> loadDenoise();
    QCoro::Task<void> loadSharpen();
    void setState(ModelState& state, ModelState value);
    void useDenoiseStandIn();

    std::filesystem::path m_modelsFolder;
    std::shared_ptr<editing::MLTileRuntime> m_healRuntime{};
    std::shared_ptr<const editing::TileInpainter> m_standInInpainter;
    std::shared_ptr<editing::DenoisePass> m_denoisePass{};
    std::shared_ptr<editing::DenoisePass> m_sharpenPass{};
    bool m_denoiseUsesStandIn = false;
    ModelState m_healState = ModelState::unavailable;
    ModelState m_denoiseState = ModelState::unavailable;
    ModelState m_sharpenState = ModelState::unavailable;
    std::optional<std::chrono::system_clock::time_point> m_denoiseStartedAt{};
    bool m_denoisePreparationIsComplete = false;
    bool m_loadKicked = false;
    std::chrono::milliseconds m_denoiseReadyDelay{250};
};

}  // namespace ovelmere

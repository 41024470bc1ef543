/*
 * Looks for three model files, loads those present in coroutines and publishes the results through
 * states and two signals. loadIfNeeded() starts the work; loadHeal(), loadDenoise() and
 * loadSharpen() each wait for a runtime, store it and only then turn their state ready, so a
 * listener to the ready signal finds the object in place. Where denoise gets no runtime,
 * useDenoiseStandIn() leads to the same ready state.
 */
#include "app/editor/passes/EditorMLRuntimes.h"

#include <QPointer>
#include <QTimer>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "app/editor/common/EditorFutures.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere {

using editing::MLTileRuntime;

EditorMLRuntimes& EditorMLRuntimes::shared()
{
    static EditorMLRuntimes* runtimes = new EditorMLRuntimes(platform::modelsFolderBesideProgram());  // lives until exit
    return *runtimes;
}

EditorMLRuntimes::EditorMLRuntimes(std::filesystem::path modelsFolder)
    : m_modelsFolder(std::move(modelsFolder)), m_standInInpainter(std::make_shared<editing::ClassicalInpainter>())
{
}

std::shared_ptr<const editing::TileInpainter> EditorMLRuntimes::healInpainter() const
{
    if (m_healRuntime)
        return m_healRuntime;
    return m_standInInpainter;
}

// Takes the member by reference so one function serves all three states. An unchanged value emits
// nothing, and callers that alter other members emit stateChanged() themselves.
void EditorMLRuntimes::setState(ModelState& state, ModelState value)
{
    if (state == value)
        return;
    state = value;
    emit stateChanged();
}

void EditorMLRuntimes::loadIfNeeded()
{
    if (m_loadKicked)
        return;
    // Set before the first signal, so a listener that calls back in returns at once.
    m_loadKicked = true;
    const auto availability = [&](const editing::TileModelInfo& info) {
        return MLTileRuntime::isAvailable(m_modelsFolder, info) ? ModelState::preparing : ModelState::unavailable;
    };
    setState(m_healState, availability(MLTileRuntime::inpaintingInfo()));
    setState(m_denoiseState, availability(MLTileRuntime::denoiseInfo()));
    setState(m_sharpenState, availability(MLTileRuntime::sharpenInfo()));
    if (m_denoiseState == ModelState::preparing) {
        m_denoiseStartedAt = std::chrono::system_clock::now();
        // setState() already signalled preparing, but before the start time existed; this second
        // signal lets listeners read it.
        emit stateChanged();
    } else {
        // Turns the state from unavailable to ready, so the preparing check below skips
        // loadDenoise().
        useDenoiseStandIn();
    }
    if (m_healState == ModelState::preparing)
        loadHeal();
    if (m_denoiseState == ModelState::preparing)
        loadDenoise();
    if (m_sharpenState == ModelState::preparing)
        loadSharpen();
}

void EditorMLRuntimes::useDenoiseStandIn()
{
    m_denoisePass = std::make_shared<editing::DenoisePass>(std::make_shared<editing::ClassicalDenoiseModel>());
    m_denoiseUsesStandIn = true;
    setState(m_denoiseState, ModelState::ready);
    emit editorMLRuntimeDidBecomeReady();
}

QCoro::Task<void> EditorMLRuntimes::loadHeal()
{
    QPointer<EditorMLRuntimes> self(this);
    auto loading = awaitStdFuture(MLTileRuntime::load(m_modelsFolder, MLTileRuntime::inpaintingInfo()));
    std::shared_ptr<MLTileRuntime> runtime = co_await std::move(loading);
    // The object may have been destroyed during the wait; no member is touched before this check.
    if (!self)
        co_return;
    if (!runtime) {
        setState(m_healState, ModelState::unavailable);
        co_return;
    }
    m_healRuntime = std::move(runtime);
    emit stateChanged();
    setState(m_healState, ModelState::ready);
    emit editorMLRuntimeDidBecomeReady();
}

QCoro::Task<void> EditorMLRuntimes::loadDenoise()
{
    QPointer<EditorMLRuntimes> self(this);
    auto loading = awaitStdFuture(MLTileRuntime::load(m_modelsFolder, MLTileRuntime::denoiseInfo()));
    std::shared_ptr<MLTileRuntime> runtime = co_await std::move(loading);
    if (!self)
        co_return;
    if (!runtime) {
        // A file that is there but does not load: the stand-in takes over, as for a missing file.
        useDenoiseStandIn();
        co_return;
    }
    m_denoisePass = std::make_shared<editing::DenoisePass>(std::move(runtime));
    // denoisePass() returns the model's pass from here on while the state still reads preparing;
    // it turns ready after m_denoiseReadyDelay, 250 ms unless changed.
    m_denoisePreparationIsComplete = true;
    emit stateChanged();
    // With this as the context object, the callback is dropped if the object is destroyed first.
    QTimer::singleShot(m_denoiseReadyDelay, this, [this] {
        setState(m_denoiseState, ModelState::ready);
        emit editorMLRuntimeDidBecomeReady();
    });
}

QCoro::Task<void> EditorMLRuntimes::loadSharpen()
{
    QPointer<EditorMLRuntimes> self(this);
    auto loading = awaitStdFuture(MLTileRuntime::load(m_modelsFolder, MLTileRuntime::sharpenInfo()));
    std::shared_ptr<MLTileRuntime> runtime = co_await std::move(loading);
    if (!self)
        co_return;
    if (!runtime) {
        setState(m_sharpenState, ModelState::unavailable);
        co_return;
    }
    m_sharpenPass = std::make_shared<editing::DenoisePass>(std::move(runtime));
    emit stateChanged();
    setState(m_sharpenState, ModelState::ready);
    emit editorMLRuntimeDidBecomeReady();
}

}  // namespace ovelmere

/*
 * Renders a layer's components at full resolution into one grey image, saves it under a key made
 * from the components and the photo's identity, and notes that key and the component count in the
 * recipe. The components stay in the layer, so unflattening just clears the two fields. Saving and
 * loading run as coroutines that may resume after the model has moved on, and a session number
 * tells a flatten run whether it still counts. verifyFlattenedMasks checks keys and starts loads,
 * filling the bitmap map from which loadComponentMasks gives renders one frozen component in place
 * of the covered ones. Until an image is in memory, the layer renders from its live components.
 */
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "EditingCore/ConversionModels/MaskBitmap.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/stores/EditorMaskBakeStore.h"

// Flattening a layer's combination into one stored full-resolution mask, keeping flattened
// layers valid (changed components, a changed photo, a bake that cannot be read back) and the
// component masks every render of a flattened layer receives.

namespace ovelmere {

using editing::FloatImage;
using editing::ImageHandle;
using editing::MaskComponent;
using editing::MaskLayer;

namespace {

// Seconds from 1970 to 1 January 2001 00:00 UTC.
constexpr int64_t kReferenceDateOffset = 978307200;
// Each entry holds four floats a pixel, about 32 MB at 2000 by 1000, so few are kept.
constexpr size_t kScaledCacheLimit = 6;

// Part of the source identity and so of every key. Changing the text gives new keys, and layers
// flattened under the old one go back to live components when verifyFlattenedMasks checks them.
const char* const kSceneAnalysisIdentity = "qx-scene-analysis-detr448-consensus-14+qx-scene-token-projection-4+"
                                           "qx-scene-family-refinement-24+qx-water-layered-surface-1+qx-sky-evidence-core-4+"
                                           "qx-sam2.1s-compose-4";

// One 8-bit grey channel from the mask's red plane (0 unselected, 255 selected).
QImage greyImage(const FloatImage& mask)
{
    QImage grey(mask.width(), mask.height(), QImage::Format_Grayscale8);
    // A null image means the pixels could not be allocated; it is passed on for the caller to
    // test.
    if (grey.isNull())
        return grey;
    for (int y = 0; y < mask.height(); ++y) {
        // One float in four is read, the red one. The value is limited before rounding, so 0.5
        // becomes 128 and 1.2 becomes 255.
        const float* row = mask.row(y);
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            out[x] = uchar(std::lround(std::clamp(row[x * 4], 0.0f, 1.0f) * 255.0f));
    }
    return grey;
}

// The grey image as the renderer's component mask: red, green and blue the mask, alpha 1.
ImageHandle maskImage(const QImage& grey)
{
    const QImage eight = grey.convertToFormat(QImage::Format_Grayscale8);
    // The buffer starts uninitialised, so the loop has to write all four channels of every pixel.
    auto image = std::make_shared<FloatImage>(FloatImage::uninitialized(eight.width(), eight.height()));
    for (int y = 0; y < eight.height(); ++y) {
        const uchar* in = eight.constScanLine(y);
        float* row = image->row(y);
        for (int x = 0; x < eight.width(); ++x) {
            const float value = float(in[x]) / 255.0f;
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = value;
            row[x * 4 + 3] = 1.0f;
        }
    }
    return image;
}

// The 8-bit grey mask as the blank test reads it: its own geometry and bytes.
editing::BitmapBytesView bytesOf(const QImage& grey)
{
    // The view borrows the image's memory, so the image must outlive it. The line length is passed
    // along because QImage pads rows to four bytes: a grey row of 5 pixels takes 8.
    return {grey.width(), grey.height(), grey.depth(), grey.bytesPerLine(),
            std::span<const uint8_t>(grey.constBits(), std::size_t(grey.sizeInBytes()))};
}

}  // namespace

// Describes the photo by path, file facts, full size and analysis versions; a difference in any of
// them gives another key. Without a path or a full size there is no identity and nothing can be
// flattened. If stat fails, the four file facts stay at -1 and the identity is still returned.
std::optional<std::string> EditorMaskModel::flattenSourceIdentity() const
{
    const std::string& path = m_editor.editedPath();
    const int64_t width = m_editor.fullSourceWidth(), height = m_editor.fullSourceHeight();
    if (path.empty() || width <= 0 || height <= 0)
        return std::nullopt;
    // The whole-second time alone misses a same-size rewrite within one second: the inode
    // and the nanoseconds tell such a file apart.
    int64_t size = -1, seconds = -1, inode = -1, nanoseconds = -1;
    struct stat facts {};
    if (::stat(path.c_str(), &facts) == 0) {
        size = int64_t(facts.st_size);
        // The fraction is included before rounding, so 10.6 seconds after the reference date is
        // written as 11. The nanoseconds follow as a field of their own.
        const double since2001 = double(facts.st_mtim.tv_sec - kReferenceDateOffset) + double(facts.st_mtim.tv_nsec) / 1e9;
        seconds = int64_t(std::llround(since2001));
        inode = int64_t(facts.st_ino);
        nanoseconds = int64_t(facts.st_mtim.tv_nsec);
    }
    std::string identity = path + "|" + std::to_string(size) + "|" + std::to_string(seconds) + "|" + std::to_string(inode) + "|" +
                           std::to_string(nanoseconds) + "|" + std::to_string(width) + "x" + std::to_string(height);
    for (const char* tag : {kSceneAnalysisIdentity, "qx-sky-evidence-core-4", "qx-scene-token-projection-4",
                            "range-mask-linear-srgb-lab-d65-v1", "vision-fg1-person1-face3"})
        identity += std::string("|") + tag;
    return identity;
}

// Gives the contributions and samples default-made ids in a copy, so the ids they were created
// with do not enter the key. The layer's own components are not touched.
std::optional<std::string> EditorMaskModel::flattenKey(const std::vector<MaskComponent>& components, const std::string& identity)
{
    std::vector<MaskComponent> copies = components;
    for (MaskComponent& component : copies) {
        if (component.colorRangeContributions)
            for (editing::MaskColorRangeContribution& contribution : *component.colorRangeContributions) {
                contribution.id = Uuid();
                for (editing::MaskColorSample& sample : contribution.representatives)
                    sample.id = Uuid();
            }
        if (component.luminanceRangeContributions)
            for (editing::MaskLuminanceRangeContribution& contribution : *component.luminanceRangeContributions)
                contribution.id = Uuid();
    }
    return EditorMaskBakeStore::bakeKey(copies, identity);
}

bool EditorMaskModel::canFlattenCombination(const MaskLayer& layer) const
{
    // One component alone has nothing to combine, and a layer that is already frozen must be
    // unflattened first. One flatten runs at a time for the whole model, not one per layer.
    return frozenComponentCount(layer) == 0 && layer.components.size() >= 2 && !m_flattenRunning && m_store &&
           flattenSourceIdentity().has_value();
}

void EditorMaskModel::setFlattenProgress(std::optional<double> fraction, const QString& message, const EditorProgressToken& token)
{
    m_flattenProgress = fraction;
    m_flattenProgressMessage = message;
    m_editor.editorProgress().update(token, message, fraction);
    notify();
}

void EditorMaskModel::clearFlattenFailure()
{
    if (!m_flattenFailure)
        return;
    m_flattenFailure.reset();
    notify();
}

void EditorMaskModel::flattenCombination(const Uuid& layerID)
{
    if (m_flattenRunning)
        return;
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index || !canFlattenCombination(recipe().maskLayers[*index]))
        return;
    // A copy, because the recipe can change while the flatten waits; the run compares its
    // components with the recipe again at the end.
    const MaskLayer layer = recipe().maskLayers[*index];
    const std::optional<std::string> identity = flattenSourceIdentity();
    if (!identity)
        return;
    const std::optional<std::string> key = flattenKey(layer.components, *identity);
    if (!key)
        return;
    dropCanvasTools();
    clearFlattenFailure();
    const QString name = QString::fromStdString(layer.name);
    const QString message = QStringLiteral("Flattening “") + name + QStringLiteral("” — freezing its combination…");
    // Takes the token out of the member before ending it, so the member is already empty while the
    // old progress entry closes.
    m_editor.editorProgress().end(std::exchange(m_flattenProgressToken, std::nullopt));
    const EditorProgressToken token =
        m_editor.editorProgress().begin(EditorProgressKind::maskFlatten, EditorProgressMode::reported, message,
                                        QStringLiteral("Flattened “") + name + QStringLiteral("”."), std::chrono::seconds(3));
    m_flattenProgressToken = token;
    setFlattenProgress(0.05, message, token);
    // Set before the call because the coroutine starts running at once and clears the flag itself
    // when it finishes.
    m_flattenRunning = true;
    runFlatten(token, layer.components, m_editor.editedPath(), layer, *key, ++m_flattenSession);
}

void EditorMaskModel::failFlatten(const QString& message, const EditorProgressToken& token)
{
    m_flattenProgressMessage = message;
    m_flattenProgress.reset();
    m_flattenFailure = message;
    // The member is cleared just when it still holds this run's token, so another run's progress
    // entry stays in place.
    if (m_flattenProgressToken == token)
        m_flattenProgressToken.reset();
    m_editor.editorProgress().finish(token, message, EditorProgressOutcome::failure);
    notify();
}

// Carries one flatten from the components to the saved image and the recipe change. The arguments
// are taken by value because the coroutine outlives its caller's locals. Every co_await may return
// after the model is destroyed or another session has begun, so cancelled() is asked after each
// one before a member is used. A failure reports its message, releases the running flag and leaves
// the recipe as it was.
QCoro::Task<void> EditorMaskModel::runFlatten(EditorProgressToken token, std::vector<MaskComponent> components, std::string path,
                                              MaskLayer layer, std::string key, int64_t session)
{
    QPointer<EditorMaskModel> self(this);
    const auto cancelled = [&self, session] { return !self || self->m_flattenSession != session; };
    // A cancelled run must not clear the flag of a newer one, hence the comparison of session
    // numbers.
    const auto finishTask = [&self, session] {
        if (self && self->m_flattenSession == session)
            self->m_flattenRunning = false;
    };

    setFlattenProgress(0.12, QStringLiteral("Preparing the mask components…"), token);
    auto preparing = m_editor.segmentation().prepareMasks(components);
    const EditorSegmentation::Preparation prepared = co_await std::move(preparing);
    if (cancelled())
        co_return;
    // One selector that cannot be resolved stops the whole flatten, since the key covers every
    // component and the image has to as well.
    if (!prepared.messages.isEmpty()) {
        // A changed source names no selector: its sentence stands in for the names.
        const QStringList& names = prepared.sourceChanged ? prepared.messages : prepared.unavailableSelectors;
        failFlatten(QStringLiteral("This mask could not be flattened because one or more requested selectors are unavailable. ") +
                        names.join(QLatin1Char(' ')),
                    token);
        finishTask();
        co_return;
    }
    const editing::ComponentMaskMap& semanticMasks = prepared.masks;

    setFlattenProgress(0.3, QStringLiteral("Reading the full-resolution photograph…"), token);
    ImageHandle full;
    // A read that throws and one that returns an empty image end in the same message below.
    try {
        auto loading = awaitStdFuture(editing::NegativeImageLoader::loadFullResolution(path));
        full = co_await std::move(loading);
    } catch (const std::exception&) {
        full.reset();
    }
    if (cancelled())
        co_return;
    if (!full || full->empty()) {
        failFlatten(QStringLiteral("Could not re-read this photograph to flatten the mask."), token);
        finishTask();
        co_return;
    }

    setFlattenProgress(0.45, QStringLiteral("Rendering the exact mask combination…"), token);
    // The key covers the components and the photo but not crop, rotation, straightening or spots.
    // These are taken out so that the stored image spans the whole source frame and stays usable
    // when they change.
    Recipe renderRecipe = recipe();
    renderRecipe.rotationDegrees = 0;
    renderRecipe.cropRect.reset();
    renderRecipe.straightenDegrees = 0;
    renderRecipe.spots.clear();
    MaskLayer renderLayer = layer;
    renderLayer.inverted = false;  // the layer's inversion keeps acting on the frozen image
    // With the key and count cleared, the render works from the live components.
    renderLayer.flattenedMaskKey.reset();
    renderLayer.flattenedComponentCount = 0;
    renderLayer.components.clear();
    bool contributes = false;
    for (size_t i = 0; i < components.size(); ++i) {
        const MaskComponent& component = components[i];
        // A brush that intersects or excludes is left out while nothing before it has contributed.
        // In [empty sky, excluding brush, radial] the brush is skipped and the radial kept; the
        // first component goes in regardless. The key and the stored count still cover the full
        // list.
        if (i >= 1 && component.kind == Kind::brush && component.mode != Mode::add && !contributes)
            continue;
        renderLayer.components.push_back(component);
        contributes = contributes || componentContributes(component, semanticMasks, full->width(), full->height());
    }
    auto analysing = m_editor.negativeAnalysis(renderRecipe);
    const std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(analysing);
    if (cancelled())
        co_return;
    editing::ConversionEngine& engine = m_editor.engine();
    // The work runs on the engine's queue, so the closure holds its own copies of the layer,
    // recipe, analysis and masks; just the engine is held by reference.
    auto rendering = awaitStdFuture(editing::onEngineQueue<FloatImage>(
        engine, [&engine, renderLayer, renderRecipe, full, analysis, semanticMasks] {
            return editing::maskPreviewImage(engine.caches(), renderLayer, renderRecipe, full, analysis, semanticMasks);
        }));
    editing::EngineResult<FloatImage> rendered = co_await std::move(rendering);
    if (cancelled())
        co_return;
    if (!rendered.ok()) {
        failFlatten(QStringLiteral("The mask could not be rendered at full resolution."), token);
        finishTask();
        co_return;
    }

    setFlattenProgress(0.7, QStringLiteral("Preparing the flattened mask…"), token);
    const QImage grey = greyImage(*rendered.value);
    rendered = editing::EngineResult<FloatImage>(editing::EngineError::renderFailed);  // frees the float mask
    if (grey.isNull()) {
        failFlatten(QStringLiteral("The flattened mask could not be prepared for storage."), token);
        finishTask();
        co_return;
    }
    if (editing::MaskBitmap::isBlank(bytesOf(grey))) {
        failFlatten(QStringLiteral("This mask selects nothing at the moment, so there is nothing to flatten."), token);
        finishTask();
        co_return;
    }

    setFlattenProgress(0.85, QStringLiteral("Writing the reversible mask sidecar…"), token);
    auto saving = awaitStdFuture(m_store->save(key, grey));
    const bool saved = co_await std::move(saving);
    if (cancelled())
        co_return;
    if (!saved) {
        failFlatten(QStringLiteral("The flattened mask could not be saved."), token);
        finishTask();
        co_return;
    }

    const std::optional<size_t> index = layerIndex(layer.id);
    // The layer is looked up again because it may have moved, changed or gone during the waits.
    // Components alone are compared, so a new name or new adjustments do not void the result, and
    // they survive because the commit starts from the current recipe. If the components differ,
    // the image just written is removed again.
    if (!index || recipe().maskLayers[*index].components != components) {
        m_store->remove(key);
        failFlatten(QStringLiteral("The mask changed while it was being flattened — nothing was frozen."), token);
        finishTask();
        co_return;
    }
    // The image and its key are registered before the commit, so renders that follow find the
    // bitmap and verifyFlattenedMasks neither recomputes the key nor loads the image.
    m_flattenBitmaps[key] = grey;
    m_flattenLoadsRequested.insert(key);
    m_flattenVerifiedKeys.insert(key);
    m_flattenScaled.clear();
    Recipe changed = recipe();
    changed.maskLayers[*index].flattenedMaskKey = key;
    // The count marks how many components from the front the image covers; components added behind
    // them later stay live.
    changed.maskLayers[*index].flattenedComponentCount = int64_t(components.size());
    commitSystemCorrection(changed, QStringLiteral("Flatten Combination"));
    const QString done = QStringLiteral("Flattened “") + QString::fromStdString(layer.name) + QStringLiteral("”.");
    m_flattenProgress = 1;
    m_flattenProgressMessage = done;
    if (m_flattenProgressToken == token)
        m_flattenProgressToken.reset();
    m_editor.editorProgress().finish(token, done, EditorProgressOutcome::success);
    m_flattenProgress.reset();
    notify();
    finishTask();
}

// Polls the running flag every 10 ms and returns at once when no flatten is running. The guarded
// pointer ends the loop if the model is destroyed during a wait.
QCoro::Task<void> EditorMaskModel::waitForFlatten()
{
    QPointer<EditorMaskModel> self(this);
    while (self && self->m_flattenRunning) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        co_await timer;
    }
}

void EditorMaskModel::unflattenCombination(const Uuid& layerID)
{
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index || !recipe().maskLayers[*index].flattenedMaskKey)
        return;
    clearFlattenFailure();
    Recipe changed = recipe();
    // The components were kept, so clearing these two fields is enough to make them live again.
    // The stored image is left alone, and an undo that restores the key can use it.
    changed.maskLayers[*index].flattenedMaskKey.reset();
    changed.maskLayers[*index].flattenedComponentCount = 0;
    commit(changed, QStringLiteral("Unflatten Combination"));
    m_flattenProgress.reset();
    m_editor.editorProgress().end(std::exchange(m_flattenProgressToken, std::nullopt));
    notify();
}

void EditorMaskModel::cancelBackgroundWork()
{
    // Raising the number makes a waiting runFlatten leave at its next check. Such a run touches
    // neither flag nor progress, so both are cleared here.
    ++m_flattenSession;
    m_flattenRunning = false;
    m_flattenProgress.reset();
    m_flattenProgressToken.reset();
    ++m_overlayGeneration;
}

// ---------------------------------------------------------------- validity

EditorMaskModel::Recipe EditorMaskModel::invalidateChangedFlattenedMasks(const Recipe& recipe, const Recipe& previous)
{
    if (std::none_of(recipe.maskLayers.begin(), recipe.maskLayers.end(),
                     [](const MaskLayer& layer) { return layer.flattenedComponentCount > 0; }))
        return recipe;
    Recipe corrected = recipe;
    for (MaskLayer& layer : corrected.maskLayers) {
        const int64_t n = layer.flattenedComponentCount;
        if (n <= 0)
            continue;
        // The count may not exceed the components present, or the image would cover some that are
        // gone.
        bool stale = int64_t(layer.components.size()) < n;
        if (!stale) {
            const auto old = std::find_if(previous.maskLayers.begin(), previous.maskLayers.end(),
                                          [&](const MaskLayer& candidate) { return candidate.id == layer.id; });
            // Compares the covered components with the same layer in the previous recipe. With a
            // count of 2, changing the second component unfreezes the layer, while adding or
            // changing a third does not. A layer that the previous recipe lacks, or had with fewer
            // components, is not judged here.
            stale = old != previous.maskLayers.end() && int64_t(old->components.size()) >= n &&
                    !std::equal(layer.components.begin(), layer.components.begin() + n, old->components.begin());
        }
        if (stale) {
            layer.flattenedMaskKey.reset();
            layer.flattenedComponentCount = 0;
        }
    }
    return corrected;
}

void EditorMaskModel::verifyFlattenedMasks()
{
    // These pointers reach into the current recipe and hold just as long as it is not replaced, so
    // nothing in the checking loop changes it.
    std::vector<const MaskLayer*> flattened;
    for (const MaskLayer& layer : recipe().maskLayers)
        if (layer.flattenedMaskKey && layer.flattenedComponentCount >= 1)
            flattened.push_back(&layer);
    if (flattened.empty())
        return;
    // Without an identity the keys cannot be checked; the layers are then left flattened and their
    // images are still loaded.
    if (const std::optional<std::string> identity = flattenSourceIdentity()) {
        std::vector<Uuid> stale;
        for (const MaskLayer* layer : flattened) {
            if (m_flattenVerifiedKeys.contains(*layer->flattenedMaskKey))
                continue;
            const int64_t n = layer->flattenedComponentCount;
            std::optional<std::string> key;
            // With fewer components than the count, the key stays empty, differs from the stored
            // one and marks the layer stale.
            if (int64_t(layer->components.size()) >= n)
                key = flattenKey({layer->components.begin(), layer->components.begin() + n}, *identity);
            if (key == layer->flattenedMaskKey)
                m_flattenVerifiedKeys.insert(*key);
            else
                stale.push_back(layer->id);
        }
        if (!stale.empty()) {
            // The correction is queued, so it runs from the event loop and not in the middle of
            // this check. It carries ids instead of pointers, which may no longer hold by then. No
            // loads are started in this pass.
            QMetaObject::invokeMethod(this, [this, stale] { unflattenStaleCombinations(stale); }, Qt::QueuedConnection);
            return;
        }
    }
    if (!m_store)
        return;
    for (const MaskLayer* layer : flattened) {
        const std::string& key = *layer->flattenedMaskKey;
        if (m_flattenBitmaps.contains(key) || m_flattenLoadsRequested.contains(key))
            continue;
        // Marked before the load starts, so later checks do not ask for the same key again while
        // the image is on its way.
        m_flattenLoadsRequested.insert(key);
        loadFlattenedMask(key, layer->id);
    }
}

void EditorMaskModel::unflattenStaleCombinations(const std::vector<Uuid>& layerIDs)
{
    // Starts from the recipe as it is when the queued call runs. Layers deleted or unflattened
    // since then are passed over, and if none is left there is no correction and no message.
    Recipe changed = recipe();
    bool any = false;
    for (const Uuid& id : layerIDs)
        for (MaskLayer& layer : changed.maskLayers)
            if (layer.id == id) {
                if (layer.flattenedMaskKey) {
                    layer.flattenedMaskKey.reset();
                    layer.flattenedComponentCount = 0;
                    any = true;
                }
                break;
            }
    if (!any)
        return;
    commitSystemCorrection(changed, QStringLiteral("Unflatten Combination"));
    m_flattenFailure = QStringLiteral("A flattened mask no longer matches this picture, so its components are live again. "
                                      "Flatten it again to re-freeze it.");
    notify();
}

QCoro::Task<void> EditorMaskModel::loadFlattenedMask(std::string key, Uuid layerID)
{
    QPointer<EditorMaskModel> self(this);
    auto loading = awaitStdFuture(m_store->load(key));
    std::optional<QImage> image = co_await std::move(loading);
    if (!self)
        co_return;
    if (!image) {
        revertFlattenedLayer(layerID, QStringLiteral("A flattened mask could not be read back, so its components are live again. "
                                                     "Flatten it again to re-freeze it."));
        co_return;
    }
    const auto& layers = recipe().maskLayers;
    // Looks for the key in all layers, not just the one that asked, since another layer may carry
    // the same key and use the image.
    if (std::none_of(layers.begin(), layers.end(), [&](const MaskLayer& layer) { return layer.flattenedMaskKey == key; }))
        co_return;  // unflattened meanwhile: the image is not kept
    m_flattenBitmaps[key] = image->convertToFormat(QImage::Format_Grayscale8);
    // Renders made so far used the live components, so the preview is asked for again now that the
    // frozen image is there.
    m_editor.schedulePreviewRender();
    if (m_editor.activeTool() == EditorTool::mask)
        refreshOverlay();
}

void EditorMaskModel::revertFlattenedLayer(const Uuid& layerID, const QString& message)
{
    // The layer may have been deleted or unflattened while the load was waiting; then there is
    // nothing to revert and no message to show.
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index || !recipe().maskLayers[*index].flattenedMaskKey)
        return;
    Recipe changed = recipe();
    changed.maskLayers[*index].flattenedMaskKey.reset();
    changed.maskLayers[*index].flattenedComponentCount = 0;
    commitSystemCorrection(changed, QStringLiteral("Unflatten Combination"));
    m_flattenFailure = message;
    notify();
}

// ---------------------------------------------------------------- component masks

std::pair<EditorMaskModel::Recipe, editing::ComponentMaskMap>
EditorMaskModel::loadComponentMasks(const Recipe& input, editing::ComponentMaskMap masks, int width, int height)
{
    // Returns a recipe for one render in which a flattened layer holds one frozen component
    // followed by its uncovered ones, plus the map with that component's image. With 2 of 3
    // components covered, the list becomes [frozen, third]. The input recipe is not changed.
    if (input.maskLayers.empty() || width < 1 || height < 1)
        return {input, std::move(masks)};
    Recipe recipe = input;
    for (MaskLayer& layer : recipe.maskLayers) {
        const size_t n = frozenComponentCount(layer);
        if (n == 0)
            continue;
        const std::string& key = *layer.flattenedMaskKey;
        const auto full = m_flattenBitmaps.find(key);
        if (full == m_flattenBitmaps.end())
            continue;  // rendered live until the stored image arrives
        // Images are cached by key and size, so a preview and a larger render of the same mask
        // have separate entries.
        const std::string scaledKey = key + "@" + std::to_string(width) + "x" + std::to_string(height);
        ImageHandle image;
        if (const auto cached = m_flattenScaled.find(scaledKey); cached != m_flattenScaled.end()) {
            image = cached->second;
        } else {
            const QImage& frozen = full->second;
            // The aspect ratio is ignored so that the mask has exactly the requested width and
            // height.
            const QImage sized = frozen.width() == width && frozen.height() == height
                                     ? frozen
                                     : frozen.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (sized.isNull())
                continue;
            image = maskImage(sized);
            // The cache is emptied whole when full. Images already placed in the map are shared
            // handles and stay alive.
            if (m_flattenScaled.size() >= kScaledCacheLimit)
                m_flattenScaled.clear();
            m_flattenScaled[scaledKey] = image;
        }
        MaskComponent frozenComponent(Kind::subject);
        // The id comes from the key, so it is the same in every render of this image, and the map
        // entry below is filed under it.
        frozenComponent.id = EditorMaskBakeStore::componentID(key);
        std::vector<MaskComponent> components{frozenComponent};
        components.insert(components.end(), layer.components.begin() + std::ptrdiff_t(n), layer.components.end());
        layer.components = std::move(components);
        masks[frozenComponent.id] = image;
    }
    // Pruning needs the frozen images already in the map. The items of a braced list are evaluated
    // left to right, so the map is read before it is handed over.
    return {recipePrunedOfInertBrushComponents(recipe, masks, width, height), std::move(masks)};
}

}  // namespace ovelmere

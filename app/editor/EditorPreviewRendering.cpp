/*
 * Renders the current recipe into the images the editor shows. An edit raises m_renderGeneration,
 * starts a proxy render at once and restarts the timer for a sharper settle render. Both tiers
 * take the same path: a source from the model passes, component masks sized to it, the engine,
 * then the display image and the histogram. The coroutines may resume after the model is gone, so
 * they hold a QPointer and test it before touching members again; generations and tokens taken
 * before a wait tell whether a result still counts. The loupe keeps its own full-resolution source
 * and renders a small tile of it.
 */
#include <algorithm>
#include <memory>

#include <QApplication>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "app/editor/EditorFutures.h"
#include "app/editor/EditorMaskModel.h"
#include "app/editor/EditorSegmentation.h"
#include "app/editor/FloatingImageEditorModel.h"

// The preview tiers of the editor model: proxy renders at once (coalesced), settle renders after
// a pause, the histogram of what is shown, the compare image and the detail loupe.

namespace ovelmere {

namespace {

using editing::ImageHandle;
using editing::PreviewBitmap;

// Least time between histogram updates while proxy renders follow each other without a gap.
constexpr auto kHistogramInterval = std::chrono::milliseconds(150);
// Upper limit for the side of the loupe tile, in pixels of the full-resolution photo.
constexpr int kLoupeSide = 512;

// Wraps the bitmap without copying it; the image owns the bytes.
QImage toQImage(PreviewBitmap bitmap)
{
    if (bitmap.width <= 0 || bitmap.height <= 0)
        return {};
    // The vector moves to the heap so that its address stays valid while copies of the QImage
    // share it; the cleanup function deletes it with the last one. Rows are tightly packed, hence
    // a stride of width * 4.
    auto* bytes = new std::vector<uint8_t>(std::move(bitmap.rgba));
    return QImage(bytes->data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888,
                  [](void* owned) { delete static_cast<std::vector<uint8_t>*>(owned); }, bytes);
}

}  // namespace

// Size of a reduced source relative to the full photo: 1500 pixels out of 6000 give 0.25. Without
// a source or a known full width the answer is 1.0, which also avoids a division by zero.
double FloatingImageEditorModel::detailScaleFor(const ImageHandle& source) const
{
    if (!source || m_fullSourceWidth < 1)
        return 1.0;
    return double(source->width()) / double(m_fullSourceWidth);
}

void FloatingImageEditorModel::schedulePreviewRender()
{
    m_masks->verifyFlattenedMasks();
    m_segmentation->startIfNeeded();
    // The new generation makes a settle render that is already running drop its result. Recipe and
    // generation are stored together, so the later settle render works on exactly this edit.
    ++m_renderGeneration;
    m_settleRecipe = previewRecipe();
    m_settleGeneration = m_renderGeneration;
    renderProxyPreview();
    m_settleTimer.start();  // restarting cancels the pending settle render
}

// At most one proxy render runs at a time. Requests made meanwhile fold into one flag: ten edits
// during a render cause one more render, which takes the recipe as it is by then.
void FloatingImageEditorModel::renderProxyPreview()
{
    if (!m_proxySource)
        return;
    if (m_proxyRenderInFlight) {
        m_proxyRenderFollowUpQueued = true;
        return;
    }
    m_proxyRenderInFlight = true;
    runProxyRender(m_proxySource, previewRecipe());
}

QCoro::Task<void> FloatingImageEditorModel::runProxyRender(ImageHandle source, Recipe recipe)
{
    QPointer<FloatingImageEditorModel> self(this);
    // Kept unchanged because `recipe` may lose its spots below, while the mask model must be told
    // which recipe was asked for.
    const Recipe requested = recipe;
    auto sourcing = m_modelPasses->renderSource(source, MLTier::proxy, recipe, m_sourceGeneration,
                                                m_activeTool == EditorTool::detail);
    const EditorModelPasses::Source passed = co_await std::move(sourcing);
    if (!self)
        co_return;
    if (passed.healApplied)
        recipe.spots.clear();  // already healed into the source
    // The masks are made for the size of passed.image, the pixels really rendered, which need not
    // be those of `source`. The recipe that comes back replaces the one handed in.
    std::pair<Recipe, editing::ComponentMaskMap> loaded =
        m_masks->loadComponentMasks(recipe, m_segmentation->componentMasks(), passed.image->width(), passed.image->height());
    auto rendering = editing::renderPreview(*m_engine, passed.image, std::move(loaded.first), std::nullopt,
                                            std::move(loaded.second), detailScaleFor(source));
    auto waiting = awaitStdFuture(std::move(rendering));
    editing::EngineResult<PreviewBitmap> result = co_await std::move(waiting);
    if (!self)
        co_return;
    // Both flags are reset before the follow-up starts; with m_proxyRenderInFlight still set,
    // renderProxyPreview() would only queue again.
    m_proxyRenderInFlight = false;
    const bool followUp = std::exchange(m_proxyRenderFollowUpQueued, false);
    // A failure is held back while a follow-up waits, since the newer render reports its own
    // outcome. A success is reported either way.
    if (result.ok() || !followUp)
        m_masks->previewRenderFinished(requested, result.ok());
    if (result.ok()) {
        QImage image = toQImage(std::move(*result.value));
        setDisplayImage(image);
        emit previewRendered(EditorRenderTier::proxy);
        // The last render of a run updates the histogram in any case. Within a run with a render
        // every 60 ms, those at 60 and 120 ms are skipped and the one at 180 ms passes the 150 ms
        // limit.
        if (!followUp || std::chrono::steady_clock::now() - m_lastHistogramUpdate > kHistogramInterval)
            requestHistogram(image);
    }
    if (followUp)
        renderProxyPreview();
}

void FloatingImageEditorModel::settleAfterPause()
{
    // Differing generations mean that the stored recipe is no longer the latest one.
    if (m_settleGeneration != m_renderGeneration || !m_settleSource)
        return;
    setIsSettling(true);
    runSettleRender(m_settleGeneration, m_settleRecipe);
}

QCoro::Task<void> FloatingImageEditorModel::runSettleRender(int64_t generation, Recipe recipe)
{
    QPointer<FloatingImageEditorModel> self(this);
    ImageHandle source = m_settleSource;
    auto sourcing = m_modelPasses->renderSource(source, MLTier::settle, recipe, m_sourceGeneration,
                                                m_activeTool == EditorTool::detail);
    const EditorModelPasses::Source passed = co_await std::move(sourcing);
    if (!self)
        co_return;
    Recipe rendered = recipe;
    if (passed.healApplied)
        rendered.spots.clear();  // already healed into the source
    std::pair<Recipe, editing::ComponentMaskMap> loaded =
        m_masks->loadComponentMasks(rendered, m_segmentation->componentMasks(), passed.image->width(), passed.image->height());
    auto rendering = editing::renderPreview(*m_engine, passed.image, std::move(loaded.first), std::nullopt,
                                            std::move(loaded.second), detailScaleFor(source));
    auto waiting = awaitStdFuture(std::move(rendering));
    editing::EngineResult<PreviewBitmap> result = co_await std::move(waiting);
    if (!self)
        co_return;
    // An edit arrived during the render, so this image would replace a newer proxy image with an
    // older state.
    if (generation != m_renderGeneration) {
        setIsSettling(false);
        co_return;
    }
    if (result.ok()) {
        QImage image = toQImage(std::move(*result.value));
        setDisplayImage(image);
        emit previewRendered(EditorRenderTier::settle);
        // No interval test here: the settled image always gets its histogram, and the raised
        // generation discards one still being computed from a proxy image.
        ++m_histogramGeneration;
        refreshHistogram(image, m_histogramGeneration);
    }
    // Settling ends only after the compare image is up to date as well.
    co_await refreshOriginalImage(source, recipe);
    if (self)
        self->setIsSettling(false);
}

void FloatingImageEditorModel::requestHistogram(const QImage& image)
{
    m_lastHistogramUpdate = std::chrono::steady_clock::now();
    refreshHistogram(image, ++m_histogramGeneration);
}

QCoro::Task<void> FloatingImageEditorModel::refreshHistogram(QImage image, int64_t generation)
{
    QPointer<FloatingImageEditorModel> self(this);
    // The lambda holds its own QImage, which shares the pixels and keeps them alive on the worker
    // thread. Computations can finish out of order, so the generation test after the wait lets
    // only the newest one through.
    auto computing = QtConcurrent::run(&editorWaitPool(), [image] {
        return computeHistogram(image.constBits(), image.width(), image.height(), image.bytesPerLine());
    });
    HistogramData data = co_await computing;
    if (!self || generation != self->m_histogramGeneration)
        co_return;
    self->m_histogram = data;
    emit self->histogramChanged();
}

QCoro::Task<void> FloatingImageEditorModel::refreshOriginalImage(ImageHandle source, Recipe recipe)
{
    QPointer<FloatingImageEditorModel> self(this);
    EditorDisplayTransform transform;
    transform.degrees = normalizedDegrees(recipe.rotationDegrees);
    transform.straighten = editing::CropGeometry::clampedStraightenDegrees(recipe.straightenDegrees);
    // An edit that changes neither angle reuses the compare image. The source is not part of this
    // comparison.
    if (m_originalImageTransform && m_originalImageTransform->degrees == transform.degrees &&
        m_originalImageTransform->straighten == transform.straighten && !m_originalImage.isNull())
        co_return;
    // The photo with its quarter turn and straighten only, in display sRGB.
    editing::SharedImage turned = source;
    try {
        if (transform.degrees != 0 || transform.straighten != 0)
        {
            auto turning = awaitStdFuture(editing::NegativeImageLoader::rotated(source, transform.degrees, transform.straighten));
            turned = co_await std::move(turning);
        }
    } catch (const std::exception&) {
        co_return;  // the previous compare image stays
    }
    if (!turned)
        co_return;
    auto making = QtConcurrent::run(&editorWaitPool(), [turned] { return editing::previewBitmap(*turned); });
    PreviewBitmap bitmap = co_await making;
    if (!self)
        co_return;
    self->m_originalImage = toQImage(std::move(bitmap));
    self->m_originalImageTransform = transform;
    emit self->originalImageChanged();
}

// ---------------------------------------------------------------- detail loupe

void FloatingImageEditorModel::refreshDetailPreview()
{
    if (m_activeTool != EditorTool::detail)
        return;
    // The first request starts the load and returns, and requests during the load do nothing.
    // loadDetailSource() calls this method again once the pixels are there.
    if (!m_loupeFullSource) {
        if (!m_loupeSourceLoading && !m_editedPath.empty())
            loadDetailSource();
        return;
    }
    // Crop, angles, spots and masks are laid out for the whole photo, but the engine gets just a
    // tile cut from the unturned source, so they are taken out of a copy of the recipe.
    Recipe reduced = m_recipe;
    reduced.cropRect.reset();
    reduced.straightenDegrees = 0;
    reduced.rotationDegrees = 0;
    reduced.spots.clear();
    reduced.maskLayers.clear();
    reduced.maskCompounds.clear();
    // One progress operation from the source load through every render that replaces the last.
    if (!m_loupeProgressToken || !m_editorProgress.contains(*m_loupeProgressToken))
        m_loupeProgressToken = m_editorProgress.begin(EditorProgressKind::loupe, EditorProgressMode::estimated,
                                                      QStringLiteral("Rendering the full-resolution detail preview…"),
                                                      QStringLiteral("Detail preview ready."), std::chrono::milliseconds(700));
    else
        m_editorProgress.update(m_loupeProgressToken, QStringLiteral("Rendering the full-resolution detail preview…"), std::nullopt);
    // Raising the token makes earlier loupe renders return at their next check, without touching
    // the progress operation that this render now uses.
    runLoupeRender(m_loupeFullSource, reduced, ++m_loupeToken);
}

void FloatingImageEditorModel::endLoupeProgress()
{
    // The member is emptied before end() runs, so a listener to the progress change does not find
    // the removed token here.
    m_editorProgress.end(std::exchange(m_loupeProgressToken, std::nullopt));
}

QCoro::Task<void> FloatingImageEditorModel::loadDetailSource()
{
    QPointer<FloatingImageEditorModel> self(this);
    m_loupeSourceLoading = true;
    const int64_t token = m_loupeToken;
    endLoupeProgress();
    m_loupeProgressToken = m_editorProgress.begin(EditorProgressKind::loupe, EditorProgressMode::estimated,
                                                  QStringLiteral("Preparing the full-resolution detail sample…"),
                                                  QStringLiteral("Detail preview ready."), std::chrono::milliseconds(700));
    ImageHandle full;
    try {
        auto loading = awaitStdFuture(editing::NegativeImageLoader::loadFullResolution(m_editedPath));
        full = co_await std::move(loading);
    } catch (const std::exception&) {
        full.reset();
    }
    if (!self)
        co_return;
    // Cleared ahead of the exits below, so that a later request can start a new load after a
    // failure or a change of tool.
    self->m_loupeSourceLoading = false;
    if (!full && token == self->m_loupeToken) {
        self->m_editorProgress.finish(std::exchange(self->m_loupeProgressToken, std::nullopt),
                                      QStringLiteral("The full-resolution detail sample could not be prepared."),
                                      EditorProgressOutcome::failure);
        co_return;
    }
    // Leaving the detail tool or a changed token during the load discards the pixels; the next
    // request loads them again.
    if (!full || self->m_activeTool != EditorTool::detail || token != self->m_loupeToken)
        co_return;
    self->m_loupeFullSource = full;
    self->refreshDetailPreview();
}

QCoro::Task<void> FloatingImageEditorModel::runLoupeRender(ImageHandle full, Recipe recipe, int64_t token)
{
    QPointer<FloatingImageEditorModel> self(this);
    // For a 6000 x 4000 photo and a centre of 0.5, 0.5 the tile is 512 wide and starts at 3000 -
    // 256 = 2744 and 2000 - 256 = 1744. A centre at x = 1 would start at 5744 and is held at 5488,
    // so the tile stays inside. A photo 300 pixels wide gives a tile of 300, which keeps the upper
    // bounds from going negative.
    const int side = std::min({kLoupeSide, full->width(), full->height()});
    const int ox = std::clamp(int(std::lround(m_loupeCenter.x * full->width())) - side / 2, 0, full->width() - side);
    const int oy = std::clamp(int(std::lround(m_loupeCenter.y * full->height())) - side / 2, 0, full->height() - side);
    auto cutting = QtConcurrent::run(&editorWaitPool(), [full, side, ox, oy] {
        // Uninitialized memory is enough, as the loop fills every row. The count comes from the
        // tile, so only its part of each source row is copied.
        auto tile = std::make_shared<editing::FloatImage>(editing::FloatImage::uninitialized(side, side));
        for (int y = 0; y < side; ++y)
            std::copy_n(full->pixel(ox, oy + y), tile->rowFloats(), tile->row(y));
        return ImageHandle(std::move(tile));
    });
    ImageHandle tile = co_await cutting;
    // Tested before the engine is called, so a tile that was overtaken costs no render.
    if (!self || token != self->m_loupeToken)
        co_return;
    // The tile has full-resolution pixels, hence scale 1.0; the mask map is empty because the
    // reduced recipe has no mask layers.
    auto rendering = editing::renderPreview(*self->m_engine, tile, std::move(recipe), std::nullopt, {}, 1.0);
    auto waiting = awaitStdFuture(std::move(rendering));
    editing::EngineResult<PreviewBitmap> result = co_await std::move(waiting);
    if (!self || token != self->m_loupeToken || self->m_activeTool != EditorTool::detail)
        co_return;
    if (!result.ok()) {
        self->m_editorProgress.finish(std::exchange(self->m_loupeProgressToken, std::nullopt),
                                      QStringLiteral("The detail preview could not be rendered."), EditorProgressOutcome::failure);
        co_return;
    }
    self->m_loupeImage = toQImage(std::move(*result.value));
    emit self->loupeImageChanged();
    // The finished operation stays in the coordinator for its hold time, and update() ignores
    // finished ones. Emptying the token makes the next refresh begin a new operation instead.
    self->m_editorProgress.finish(std::exchange(self->m_loupeProgressToken, std::nullopt), std::nullopt,
                                  EditorProgressOutcome::success);
}

}  // namespace ovelmere

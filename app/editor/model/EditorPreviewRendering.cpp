/*
 * Produces the pictures the editor shows, through coroutines that hand pixel work to worker
 * threads or the engine's render queue and then resume to update the model. An edit takes a recipe
 * snapshot and a new generation number, renders a small proxy and later a settled version. The
 * loupe runs separately: it loads the full-resolution source once, cuts a tile, passes it through
 * optional denoise and sharpen stages and renders it. After a wait the model's coroutines check
 * that the model still exists, and mostly compare a counter, so that outdated results are dropped.
 */
#include <algorithm>
#include <bit>
#include <future>
#include <memory>

#include <QApplication>
#include <QFuture>
#include <QPromise>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/ModelPasses/HistogramService.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/passes/EditorRawDisplayDecode.h"

// The preview tiers of the editor model: proxy renders at once (coalesced), settle renders after
// a pause, the histogram of what is shown, the compare image and the detail loupe.

namespace ovelmere {

namespace {

using editing::ImageHandle;
using editing::PointD;
using editing::PreviewBitmap;
using editing::PreviewLayout;
using editing::RasterHandle;
using editing::RectD;

// Least time between histogram refreshes while proxy renders follow one another without a break.
constexpr auto kHistogramInterval = std::chrono::milliseconds(150);
// Longest edge of the loupe's tile, in pixels of the full-resolution source.
constexpr int kLoupeSide = 512;

static_assert(std::endian::native == std::endian::little, "a premultiplied B, G, R, A preview is Qt's ARGB32 word on little-endian machines");

// Wraps the bitmap without copying it; the image owns the bytes.
QImage toQImage(PreviewBitmap bitmap)
{
    if (bitmap.width <= 0 || bitmap.height <= 0)
        return {};
    const QImage::Format format =
        bitmap.layout == PreviewLayout::bgraPremultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888;
    // The pixels need an address that outlives this function, so the vector moves to the heap. Qt
    // calls the cleanup function when the last image sharing the buffer is gone.
    auto* bytes = new std::vector<uint8_t>(std::move(bitmap.rgba));
    return QImage(bytes->data(), bitmap.width, bitmap.height, bitmap.width * 4, format,
                  [](void* owned) { delete static_cast<std::vector<uint8_t>*>(owned); }, bytes);
}

// A future the engine's render queue finishes once the jobs queued before it have run: the queue's
// own thread tells the main thread, so no other thread waits in between. A queue that drops the job
// cancels the future, which ends the wait as well.
QFuture<void> renderQueueReached(editing::ConversionEngine& engine)
{
    // Held by shared pointer because both this function and the queued job use it; if the job is
    // dropped, destroying the last reference cancels the unfinished promise.
    auto reached = std::make_shared<QPromise<void>>();
    reached->start();
    QFuture<void> future = reached->future();
    engine.submitRenderWork([reached] { reached->finish(); });
    return future;
}

// Suspends the calling task until `reached` is finished, then gives `future`'s value (or exception):
// for a future of a job queued on the render queue before `reached`, ready by then.
template <typename T>
QCoro::Task<T> awaitRenderQueue(QFuture<void> reached, std::future<T> future)
{
    co_await reached;
    // get() would block the thread if the value were missing, so it has to come after the wait.
    co_return future.get();
}

}  // namespace

// Tells the renderer how much smaller the source is than the full photo: 2000 pixels of an 8000
// pixel width give 0.25. Without a source or a known full width it falls back to 1.0.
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
    // The number is raised before it is stored with the recipe, so the two match until the next
    // edit. Settle work that finds them different knows it is outdated.
    ++m_renderGeneration;
    m_settleRecipe = previewRecipe();
    m_settleGeneration = m_renderGeneration;
    renderProxyPreview();
    m_settleTimer.start();  // restarting cancels the pending settle render
}

// At most one proxy render runs at a time. Requests during a render collapse into one flag, so
// five edits in that time cause a single further render, which reads the recipe afresh and skips
// the states in between.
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
    // Becomes null when the model is destroyed during a wait; members may be touched after a wait
    // only once it has been checked.
    QPointer<FloatingImageEditorModel> self(this);
    // Kept unchanged because the recipe below may lose its spots, while the mask model is told
    // about the recipe that was asked for.
    const Recipe requested = recipe;
    auto sourcing = m_modelPasses->renderSource(source, MLTier::proxy, recipe, m_sourceGeneration,
                                                m_activeTool == EditorTool::detail, !m_displayImage.isNull());
    const EditorModelPasses::Source passed = co_await std::move(sourcing);
    if (!self)
        co_return;
    if (passed.holdDisplay) {  // the refresh's landing renders again
        m_proxyRenderInFlight = false;
        // The flag is cleared before the call, since the new render starts at once and may need to
        // set it again.
        if (std::exchange(m_proxyRenderFollowUpQueued, false))
            renderProxyPreview();
        co_return;
    }
    if (passed.healApplied)
        recipe.spots.clear();  // already healed into the source
    auto analysing = negativeAnalysis(recipe);
    std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(analysing);
    if (!self)
        co_return;
    // The masks are loaded at the size of the image the model passes returned, as that is the
    // image rendered next.
    std::pair<Recipe, editing::ComponentMaskMap> loaded =
        m_masks->loadComponentMasks(recipe, m_segmentation->componentMasks(), passed.image->width(), passed.image->height());
    // Laid out as the canvas's backing store draws it, without a conversion of each pixel.
    auto rendering = editing::renderPreview(*m_engine, passed.image, std::move(loaded.first), std::move(analysis),
                                            std::move(loaded.second), detailScaleFor(source), PreviewLayout::bgraPremultiplied);
    // The marker job is submitted after the render job. In the opposite order the wait could end
    // before the render is done and get() would block.
    auto waiting = awaitRenderQueue(renderQueueReached(*m_engine), std::move(rendering));
    editing::EngineResult<PreviewBitmap> result = co_await std::move(waiting);
    if (!self)
        co_return;
    m_proxyRenderInFlight = false;
    const bool followUp = std::exchange(m_proxyRenderFollowUpQueued, false);
    // A failure is left unreported while another render is owed, since that one will give its own
    // result; a success is reported in either case.
    if (result.ok() || !followUp)
        m_masks->previewRenderFinished(requested, result.ok());
    // A good result is shown even when a follow-up waits, so the picture keeps moving during a
    // long drag.
    if (result.ok()) {
        QImage image = toQImage(std::move(*result.value));
        setDisplayImage(image);
        emit previewRendered(EditorRenderTier::proxy);
        // The last render of a run refreshes the histogram regardless of time. In between, with
        // results landing every 40 ms, the fourth after a refresh is the first past 150 ms.
        if (!followUp || std::chrono::steady_clock::now() - m_lastHistogramUpdate > kHistogramInterval)
            requestHistogram(image);
    }
    if (followUp)
        renderProxyPreview();
}

// Puts a quick look on screen while the photo is still loading. The load can finish or another
// image can appear during any wait, so phase and display are tested again after each one and the
// quick look gives way.
QCoro::Task<void> FloatingImageEditorModel::showOpeningImage(std::string path, Recipe recipe)
{
    QPointer<FloatingImageEditorModel> self(this);
    auto decoding = awaitStdFuture(editing::NegativeImageLoader::loadQuickPreview(path, kProxyLongEdge));
    editing::NegativeImageLoader::QuickPreview quick;
    try {
        quick = co_await std::move(decoding);
    } catch (const std::exception&) {
        co_return;  // the full decode tells what is wrong
    }
    // The full width is tested here because the scale below divides by it.
    if (!self || m_phase != RecipePersistencePhase::loading || !m_displayImage.isNull() || !quick.image || quick.fullWidth < 1)
        co_return;
    const double detailScale = double(quick.image->width()) / double(quick.fullWidth);
    // Set only once there is something to render. Each later exit with the model still alive has
    // to clear it.
    m_openingRenderInFlight = true;
    // Before the proxy exists a negative is analysed on the first look itself.
    std::optional<editing::NegativeAutoAnalysis> analysis;
    if (recipe.conversionStage == editing::ConversionStage::logDensity) {
        auto analysing = awaitStdFuture(m_engine->analyzeNegative(quick.image, analysisOptions(recipe)));
        editing::EngineResult<editing::NegativeAutoAnalysis> analysed = co_await std::move(analysing);
        if (!self)
            co_return;
        if (m_phase != RecipePersistencePhase::loading || !m_displayImage.isNull()) {
            m_openingRenderInFlight = false;
            co_return;
        }
        // A failed analysis is not fatal: the render goes ahead without one.
        if (analysed.ok())
            analysis = *analysed.value;
    }
    auto rendering = editing::renderPreview(*m_engine, quick.image, std::move(recipe), std::move(analysis), {}, detailScale);
    auto waiting = awaitStdFuture(std::move(rendering));
    editing::EngineResult<PreviewBitmap> result = co_await std::move(waiting);
    // Cleared ahead of the checks below, so a result that is then discarded does not leave the
    // flag set.
    if (self)
        m_openingRenderInFlight = false;
    if (!self || m_phase != RecipePersistencePhase::loading || !m_displayImage.isNull() || !result.ok())
        co_return;
    setOpeningImage(toQImage(std::move(*result.value)));
}

// Runs the settle render for the snapshot taken by the last scheduled edit. A snapshot older than
// the current generation is skipped, as is a call made before a settle source exists.
void FloatingImageEditorModel::settleAfterPause()
{
    if (m_settleGeneration != m_renderGeneration || !m_settleSource)
        return;
    setIsSettling(true);
    runSettleRender(m_settleGeneration, m_settleRecipe);
}

// Renders the settle source for one generation. The number is compared again after each wait up to
// the display, and an outdated run ends its settling state without showing anything.
QCoro::Task<void> FloatingImageEditorModel::runSettleRender(int64_t generation, Recipe recipe)
{
    QPointer<FloatingImageEditorModel> self(this);
    ImageHandle source = m_settleSource;
    auto sourcing = m_modelPasses->renderSource(source, MLTier::settle, recipe, m_sourceGeneration,
                                                m_activeTool == EditorTool::detail, !m_displayImage.isNull());
    const EditorModelPasses::Source passed = co_await std::move(sourcing);
    if (!self)
        co_return;
    if (passed.holdDisplay || generation != m_renderGeneration) {  // held, or a newer render is owed
        setIsSettling(false);
        co_return;
    }
    // A separate copy loses the spots, so the compare image at the end still gets the recipe as
    // requested.
    Recipe rendered = recipe;
    if (passed.healApplied)
        rendered.spots.clear();  // already healed into the source
    auto analysing = negativeAnalysis(rendered);
    std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(analysing);
    if (!self)
        co_return;
    if (generation != m_renderGeneration) {  // not queued ahead of the newer proxy renders
        setIsSettling(false);
        co_return;
    }
    std::pair<Recipe, editing::ComponentMaskMap> loaded =
        m_masks->loadComponentMasks(rendered, m_segmentation->componentMasks(), passed.image->width(), passed.image->height());
    // Laid out as the canvas's backing store draws it, without a conversion of each pixel.
    auto rendering = editing::renderPreview(*m_engine, passed.image, std::move(loaded.first), std::move(analysis),
                                            std::move(loaded.second), detailScaleFor(source), PreviewLayout::bgraPremultiplied);
    auto waiting = awaitRenderQueue(renderQueueReached(*m_engine), std::move(rendering));
    editing::EngineResult<PreviewBitmap> result = co_await std::move(waiting);
    if (!self)
        co_return;
    // An edit made during the render has already started a newer proxy; showing this result would
    // put the older state back on screen.
    if (generation != m_renderGeneration) {
        setIsSettling(false);
        co_return;
    }
    if (result.ok()) {
        QImage image = toQImage(std::move(*result.value));
        setDisplayImage(image);
        emit previewRendered(EditorRenderTier::settle);
        // Refreshed without the interval test, because this is the final picture for the edit. The
        // new number also makes a proxy histogram still being computed outdated.
        ++m_histogramGeneration;
        refreshHistogram(image, m_histogramGeneration);
    }
    // The settling state lasts until the compare image is ready too, including when the render
    // itself failed.
    co_await refreshOriginalImage(source, recipe);
    if (self)
        self->setIsSettling(false);
}

void FloatingImageEditorModel::requestHistogram(const QImage& image)
{
    // The interval is measured from the request, not from when the result arrives.
    m_lastHistogramUpdate = std::chrono::steady_clock::now();
    refreshHistogram(image, ++m_histogramGeneration);
}

// Computes the histogram away from the calling thread and publishes it only if no newer one was
// requested meanwhile. When no data comes back, the previous histogram stays.
QCoro::Task<void> FloatingImageEditorModel::refreshHistogram(QImage image, int64_t generation)
{
    QPointer<FloatingImageEditorModel> self(this);
    // `image` lives in this frame until the histogram's thread is done with its pixels.
    const PreviewLayout layout =
        image.format() == QImage::Format_ARGB32_Premultiplied ? PreviewLayout::bgraPremultiplied : PreviewLayout::rgba;
    // constBits reads the shared pixels in place, where bits would first detach and copy them.
    auto computing =
        awaitStdFuture(editing::HistogramService::compute(image.constBits(), image.width(), image.height(), image.bytesPerLine(), layout));
    std::optional<HistogramData> data = co_await std::move(computing);
    if (!self || generation != self->m_histogramGeneration || !data)
        co_return;
    self->m_histogram = *data;
    emit self->histogramChanged();
}

// Builds the unedited picture for comparison with the same geometry as the preview: it turns the
// source, converts it for display and then cuts the crop in pixels.
QCoro::Task<void> FloatingImageEditorModel::refreshOriginalImage(ImageHandle source, Recipe recipe)
{
    QPointer<FloatingImageEditorModel> self(this);
    // `recipe` is the preview recipe: without crop and straighten while the crop tool is active.
    EditorDisplayTransform transform;
    transform.degrees = normalizedDegrees(recipe.rotationDegrees);
    transform.straighten = editing::CropGeometry::clampedStraightenDegrees(recipe.straightenDegrees);
    std::optional<editing::RectD> crop;
    if (recipe.cropRect)
        crop = editing::CropGeometry::validatedCropRect(recipe.cropRect->rect());
    if (crop)
        transform.crop = *crop;
    // Edits that leave the geometry alone, such as a change of tone, end here because the compare
    // image does not depend on them.
    if (m_originalImageTransform == transform && !m_originalImage.isNull())
        co_return;
    // The photo with its geometry only (quarter turn, straighten, crop), in display sRGB.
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
    if (!turned || !source)
        co_return;
    // A quarter turn swaps the sides, so a source of 4000 by 3000 is measured as 3000 by 4000
    // before the crop is placed.
    const bool quarter = transform.degrees == 90 || transform.degrees == 270;
    const editing::SizeD turnedSize = quarter ? editing::SizeD{double(source->height()), double(source->width())}
                                              : editing::SizeD{double(source->width()), double(source->height())};
    const std::optional<editing::RectD> cut =
        editing::CropGeometry::effectivePixelCropRect(crop, transform.degrees, transform.straighten, turnedSize);
    // The lambda holds its own reference to the image, which keeps the pixels alive until the
    // conversion is done.
    auto making = QtConcurrent::run(&editorWaitPool(), [turned] { return editing::previewBitmap(*turned); });
    PreviewBitmap bitmap = co_await making;
    if (!self)
        co_return;
    QImage image = toQImage(std::move(bitmap));
    if (cut && cut->width >= 1 && cut->height >= 1) {
        // Position and size are rounded separately and can overshoot: x 10.5 and width 99.5 become
        // 11 and 100, ending at 111 in an image 110 wide. The intersection removes the extra
        // column.
        const QRect pixels =
            QRect(qRound(cut->x), qRound(cut->y), qRound(cut->width), qRound(cut->height)).intersected(image.rect());
        if (!pixels.isEmpty())
            image = image.copy(pixels);
    }
    // Image and transform are stored together, since the early exit above relies on the transform
    // describing the stored image.
    self->m_originalImage = std::move(image);
    self->m_originalImageTransform = transform;
    emit self->originalImageChanged();
}

// ---------------------------------------------------------------- detail loupe

namespace {

const QString kLoupePreparing = QStringLiteral("Preparing the full-resolution detail sample…");
const QString kLoupeRendering = QStringLiteral("Rendering the full-resolution detail preview…");
const QString kLoupeReady = QStringLiteral("Detail preview ready.");
const QString kLoupeRenderFailed = QStringLiteral("The detail preview could not be rendered.");
// Duration given to the progress display as an estimate; nothing here stops when it has passed.
constexpr auto kLoupeExpected = std::chrono::milliseconds(700);

// How a stage of the loupe ended when it produced no image.
enum class LoupeStop { none, cancelled, failed };

// `input` mixed with a model's output; none when the blend fails.
QCoro::Task<ImageHandle> loupeBlend(ImageHandle input, RasterHandle processed, double amount, editing::DenoisePass::BlendMode mode)
{
    auto blending = QtConcurrent::run(&editorWaitPool(), [input, processed, amount, mode]() -> ImageHandle {
        const auto original = std::make_shared<const editing::Raster16>(editing::rasterFromImage(*input));
        // This get() blocks a worker thread of the pool, not the thread that awaits the blend.
        auto blended = editing::DenoisePass::blended(original, processed, amount, mode).get();
        // A null image with no cancellation mark is what the render later treats as a failure.
        if (!blended.ok())
            return nullptr;
        return std::make_shared<const editing::FloatImage>(editing::imageFromRaster(**blended.value));
    });
    co_return co_await std::move(blending);
}

}  // namespace

// Places a square tile around the centre, given in fractions of the image, and slides it inside
// the edges. In 6000 by 4000 a centre of 0.5, 0.5 starts the tile at 2744, 1744, while 1.0 across
// starts it at 5488 instead of 5744. An image smaller than 512 gives a tile as large as its
// shorter side, and an empty one gives side 0.
RectD FloatingImageEditorModel::loupeTileRect(int64_t width, int64_t height, PointD center)
{
    const int64_t side = std::min({width, height, int64_t(kLoupeSide)});
    const int64_t half = side / 2;
    const int64_t cx = std::llround(center.x * double(width));
    const int64_t cy = std::llround(center.y * double(height));
    const int64_t x0 = std::min(std::max(cx - half, int64_t(0)), width - side);
    const int64_t y0 = std::min(std::max(cy - half, int64_t(0)), height - side);
    return RectD{double(x0), double(y0), double(side), double(side)};
}

void FloatingImageEditorModel::setLoupeModelRunning(bool running)
{
    if (m_loupeModelRunning == running)
        return;
    m_loupeModelRunning = running;
    emit loupeModelRunningChanged();
}

// Compares handles, not pixels, so setting the same image again sends no signal.
void FloatingImageEditorModel::setLoupeFullSource(ImageHandle source)
{
    if (m_loupeFullSource == source)
        return;
    m_loupeFullSource = std::move(source);
    emit loupeFullSourceChanged();
}

// With no operation open the stored token is empty and the answer is false for any token.
bool FloatingImageEditorModel::isLoupeTokenCurrent(const EditorProgressToken& token) const
{
    return m_loupeProgressToken == token;
}

// Makes the current render outdated by raising the sequence and cancels its request for the model
// lane. A model already running is not interrupted here; its result is handled when it arrives.
void FloatingImageEditorModel::cancelLoupeRender()
{
    ++m_loupeRenderSequence;
    // The member is emptied as the object is taken out, so a second call finds nothing left to
    // cancel.
    if (m_loupeLaneCancel)
        std::exchange(m_loupeLaneCancel, nullptr)->cancel();
}

// Waits for the shared lane, converts the tile and runs the model while holding the lane. On
// success the running flag stays set, because the caller clears it after storing the output; the
// stops that find the model alive clear it here.
QCoro::Task<FloatingImageEditorModel::LoupeModelRun> FloatingImageEditorModel::runLoupeModel(
    std::shared_ptr<editing::DenoisePass> pass, ImageHandle input, std::shared_ptr<EditorMLLaneCancellation> laneCancel,
    int64_t sequence)
{
    QPointer<FloatingImageEditorModel> self(this);
    setLoupeModelRunning(true);
    auto acquiring = EditorMLLane::shared().acquire(laneCancel);
    EditorMLLaneHold hold = co_await std::move(acquiring);
    if (!self)
        co_return LoupeModelRun{};
    // The wait for the lane can be long, so a render superseded in the meantime gives the lane
    // back without running the model.
    if (!hold.holds() || sequence != m_loupeRenderSequence) {
        hold.release();
        setLoupeModelRunning(false);
        co_return LoupeModelRun{nullptr, true};
    }
    auto converting = QtConcurrent::run(&editorWaitPool(), [input] {
        return RasterHandle(std::make_shared<const editing::Raster16>(editing::rasterFromImage(*input)));
    });
    const RasterHandle raster = co_await std::move(converting);
    auto running = awaitStdFuture(pass->denoisedImage(raster));
    const editing::ModelPassResult<RasterHandle> result = co_await std::move(running);
    // Released before the model's existence is checked, so the lane is freed for others even if
    // the editor has gone.
    hold.release();
    if (!self)
        co_return LoupeModelRun{};
    if (!result.ok()) {
        setLoupeModelRunning(false);
        co_return LoupeModelRun{nullptr, result.failure->cancelled};
    }
    co_return LoupeModelRun{*result.value, false};
}

// Gets a stage's model output from the cache or by running the model, then blends it with the
// input. The amount affects only the blend, so with a cached output a new amount needs no model
// run.
QCoro::Task<FloatingImageEditorModel::LoupeStageOutcome> FloatingImageEditorModel::runLoupeStage(
    RasterHandle cached, std::function<void(RasterHandle)> store, std::shared_ptr<editing::DenoisePass> pass, ImageHandle input,
    double amount, editing::DenoisePass::BlendMode mode, std::shared_ptr<EditorMLLaneCancellation> laneCancel, int64_t sequence)
{
    QPointer<FloatingImageEditorModel> self(this);
    RasterHandle output = std::move(cached);
    if (!output) {
        auto running = runLoupeModel(std::move(pass), input, laneCancel, sequence);
        const LoupeModelRun run = co_await std::move(running);
        // The store callback below works on the model, so it must not be reached once the model is
        // gone.
        if (!self || !run.image)
            co_return LoupeStageOutcome{nullptr, run.cancelled};
        output = run.image;
        store(output);  // kept even when this render was superseded meanwhile
        setLoupeModelRunning(false);
    }
    // Tested after storing, not before: the finished output can serve the next render, while the
    // blend for this one would be wasted.
    if (sequence != m_loupeRenderSequence)
        co_return LoupeStageOutcome{nullptr, true};
    auto blending = loupeBlend(input, output, amount, mode);
    ImageHandle blended = co_await std::move(blending);
    co_return LoupeStageOutcome{std::move(blended), false};
}

void FloatingImageEditorModel::startLoupeSourceLoad()
{
    // Nothing is started when the source is present, is already being loaded, or no photo is open.
    if (m_loupeFullSource || m_loupeSourceLoading || m_editedPath.empty())
        return;
    m_editorProgress.end(m_loupeProgressToken);
    const EditorProgressToken token =
        m_editorProgress.begin(EditorProgressKind::loupe, EditorProgressMode::estimated, kLoupePreparing, kLoupeReady, kLoupeExpected);
    m_loupeProgressToken = token;
    // Set before the call, because the coroutine starts running at once; a second request then
    // leaves this load alone.
    m_loupeSourceLoading = true;
    loadLoupeFullSource(m_editedPath, token, ++m_loupeLoadSequence);
}

// Entry point for a new loupe picture. Without the full source it only starts the load, which
// calls back here with its progress token when done, so callers need not know which of the two
// steps is due.
void FloatingImageEditorModel::requestLoupeRender(std::optional<EditorProgressToken> progressToken)
{
    if (m_activeTool != EditorTool::detail)
        return;
    if (!m_loupeFullSource) {
        startLoupeSourceLoad();
        return;
    }
    // Comes before the sequence is read below, so the new render receives the raised number and
    // the old one no longer matches.
    cancelLoupeRender();
    // A current token from the load is kept, which makes loading and rendering appear as one
    // operation. Otherwise a new operation begins.
    if (!progressToken || !isLoupeTokenCurrent(*progressToken))
        m_loupeProgressToken = m_editorProgress.begin(EditorProgressKind::loupe, EditorProgressMode::estimated, kLoupeRendering,
                                                      kLoupeReady, kLoupeExpected, m_loupeProgressToken);
    // Each render gets its own object, since cancelling the previous render used up the old one.
    m_loupeLaneCancel = std::make_shared<EditorMLLaneCancellation>();
    runLoupeRender(*m_loupeProgressToken, m_loupeRenderSequence, m_loupeLaneCancel);
}

void FloatingImageEditorModel::closeDetailToolKeepingSettings()
{
    if (m_activeTool != EditorTool::detail)
        return;
    m_loupeSessionBaseline.reset();
    setActiveTool(std::nullopt);
    // Scheduled after the tool has changed, because rendering asks whether the detail tool is
    // active.
    schedulePreviewRender();
}

void FloatingImageEditorModel::mlRuntimeDidBecomeReady()
{
    if (!m_proxySource)
        return;
    // Only recipes with spots, denoise or sharpening are rendered again; the others ask nothing of
    // the models.
    if (!m_recipe.spots.empty() || m_recipe.denoiseAmount > 0 || m_recipe.sharpenAmount > 0)
        schedulePreviewRender();
    requestLoupeRender();  // only while the detail tool is open
}

// Makes both a running render and a running load outdated, then closes the progress and drops the
// full source.
void FloatingImageEditorModel::closeLoupe()
{
    cancelLoupeRender();
    ++m_loupeLoadSequence;
    // Cleared here because an outdated load leaves the flag alone when it ends; without this the
    // next load would be refused.
    m_loupeSourceLoading = false;
    m_editorProgress.end(std::exchange(m_loupeProgressToken, std::nullopt));
    setLoupeFullSource(nullptr);
}

// Decodes the photo at full resolution and converts it off the calling thread, then hands over to
// the render. A failed decode leaves the image empty, and both outcomes meet in the checks below.
QCoro::Task<void> FloatingImageEditorModel::loadLoupeFullSource(std::string path, EditorProgressToken token, int64_t sequence)
{
    QPointer<FloatingImageEditorModel> self(this);
    auto decoding = awaitStdFuture(decodeRAWDisplay(path));
    const RawDisplayDecodeResult decoded = co_await std::move(decoding);
    ImageHandle full;
    if (decoded.ok()) {
        auto converting = QtConcurrent::run(&editorWaitPool(), [raster = decoded.image] {
            return ImageHandle(std::make_shared<const editing::FloatImage>(editing::imageFromRaster(*raster)));
        });
        full = co_await std::move(converting);
    }
    if (!self)
        co_return;
    const bool cancelled = sequence != m_loupeLoadSequence;
    const bool current = isLoupeTokenCurrent(token);
    // Only the load that is still current may clear the flag, which by now can belong to a newer
    // load.
    if (!cancelled)
        m_loupeSourceLoading = false;
    if (!full) {
        // A cancelled load closes its progress without a message. A real failure is announced only
        // if its token is current, because otherwise another operation is on display.
        if (cancelled) {
            m_editorProgress.end(token);
            if (current)
                m_loupeProgressToken.reset();
        } else if (current) {
            m_editorProgress.finish(token, QStringLiteral("The full-resolution detail sample could not be prepared."),
                                    EditorProgressOutcome::failure);
            m_loupeProgressToken.reset();
        }
        co_return;
    }
    // The decoded image is dropped if the tool was closed, another photo was opened or the
    // progress was replaced during the decode.
    if (cancelled || m_activeTool != EditorTool::detail || m_editedPath != path || !current) {
        m_editorProgress.end(token);
        if (current)
            m_loupeProgressToken.reset();
        co_return;
    }
    // The source has to be in place before the request below, which would otherwise start another
    // load.
    setLoupeFullSource(full);
    m_editorProgress.update(token, kLoupeRendering, 0.0);
    requestLoupeRender(token);
}

// Carries one tile from the full source to the screen. Each stage takes the previous stage's
// image, and the sequence given here tells whether a newer request has replaced this render.
QCoro::Task<void> FloatingImageEditorModel::runLoupeRender(EditorProgressToken token, int64_t sequence,
                                                           std::shared_ptr<EditorMLLaneCancellation> laneCancel)
{
    QPointer<FloatingImageEditorModel> self(this);
    // This handle keeps the source alive for the render even if the loupe is closed and the member
    // is emptied.
    const ImageHandle full = m_loupeFullSource;
    if (!full) {
        m_editorProgress.end(token);
        co_return;
    }
    // One snapshot serves all stages, so an edit during the waits cannot mix old and new settings
    // in a single tile.
    const Recipe recipe = m_recipe;
    const auto isCancelled = [&self, sequence] { return !self || sequence != self->m_loupeRenderSequence; };
    // Ends the operation: quietly for a cancellation, with the failure message for a failure.
    const auto stop = [&self, token](LoupeStop how) {
        if (!self)
            return;
        // Read before the operation is closed, so that only this render's own token is reset and a
        // newer one stays.
        const bool current = self->isLoupeTokenCurrent(token);
        if (how == LoupeStop::cancelled)
            self->m_editorProgress.end(token);
        else if (current)
            self->m_editorProgress.finish(token, kLoupeRenderFailed, EditorProgressOutcome::failure);
        if (current)
            self->m_loupeProgressToken.reset();
    };

    const RectD rect = loupeTileRect(full->width(), full->height(), m_loupeCenter);
    if (rect.width < 1 || rect.height < 1) {
        stop(LoupeStop::failed);
        co_return;
    }
    auto cutting = QtConcurrent::run(&editorWaitPool(), [full, rect] {
        const int side = int(rect.width);
        const int ox = int(rect.x);
        const int oy = int(rect.y);
        // Left unfilled on purpose, as the loop below writes the rows one by one.
        auto tile = std::make_shared<editing::FloatImage>(editing::FloatImage::uninitialized(side, side));
        for (int y = 0; y < side; ++y)
            std::copy_n(full->pixel(ox, oy + y), tile->rowFloats(), tile->row(y));
        return ImageHandle(std::move(tile));
    });
    ImageHandle stage = co_await std::move(cutting);
    if (!self)
        co_return;

    EditorMLRuntimes& runtimes = mlRuntimes();
    const std::shared_ptr<editing::DenoisePass> denoisePass = runtimes.denoisePass();
    // The version is part of the cache key, so a tile made by one model is not reused for another.
    const std::string modelVersion = denoisePass ? denoisePass->modelVersion() : std::string();
    const LoupeTileKey tileKey{rect, modelVersion};
    const bool denoising = recipe.denoiseAmount > 0 && denoisePass;

    // Each stage's outcome: a stop ends the render, else the stage's image feeds the next.
    const auto stopped = [&](const LoupeStageOutcome& run) {
        if (run.image)
            return false;
        stop(run.cancelled ? LoupeStop::cancelled : LoupeStop::failed);
        return true;
    };
    if (denoising) {
        const editing::RasterHandle cached =
            m_loupeDenoisedTile && m_loupeDenoisedTile->first == tileKey ? m_loupeDenoisedTile->second : nullptr;
        // Amount and chroma choice stay out of the cache key because they act in the blend, after
        // the model.
        auto staging = runLoupeStage(cached, [this, tileKey](RasterHandle output) { m_loupeDenoisedTile = std::pair(tileKey, output); },
                                     denoisePass, stage, recipe.denoiseAmount,
                                     recipe.denoiseChromaOnly ? editing::DenoisePass::BlendMode::chromaOnly
                                                              : editing::DenoisePass::BlendMode::full,
                                     laneCancel, sequence);
        const LoupeStageOutcome run = co_await std::move(staging);
        if (!self || stopped(run))
            co_return;
        stage = run.image;
    }

    const std::shared_ptr<editing::DenoisePass> sharpenPass = runtimes.sharpenPass();
    if (recipe.sharpenAmount > 0 && sharpenPass) {
        // The sharpen model saw the denoise actually applied; the tile key names the denoise model.
        const LoupeSharpenKey key{tileKey, denoising ? recipe.denoiseAmount : 0.0, denoising ? recipe.denoiseChromaOnly : true};
        // The sharpen input is the blended denoise result, so its amount is in the key: going from
        // 0.4 to 0.6 reuses the denoised tile but runs the sharpen model again. Without denoising
        // the fixed values 0.0 and true keep one entry valid whatever the chroma setting says.
        const editing::RasterHandle cached =
            m_loupeSharpenedTile && m_loupeSharpenedTile->first == key ? m_loupeSharpenedTile->second : nullptr;
        auto staging = runLoupeStage(cached, [this, key](RasterHandle output) { m_loupeSharpenedTile = std::pair(key, output); },
                                     sharpenPass, stage, recipe.sharpenAmount,
                                     recipe.sharpenLumaOnly ? editing::DenoisePass::BlendMode::lumaOnly
                                                            : editing::DenoisePass::BlendMode::full,
                                     laneCancel, sequence);
        const LoupeStageOutcome run = co_await std::move(staging);
        if (!self || stopped(run))
            co_return;
        stage = run.image;
    }
    // Catches a render superseded during the last blend, which the stages themselves do not test
    // for afterwards.
    if (isCancelled()) {
        stop(LoupeStop::cancelled);
        co_return;
    }

    // The tile at 100 %: no crop, straighten, spots or masks; the quarter turn stays.
    Recipe tileRecipe = recipe;
    // These settings describe places in the whole photo and would land wrongly on a tile cut from
    // it.
    tileRecipe.cropRect.reset();
    tileRecipe.straightenDegrees = 0;
    tileRecipe.spots.clear();
    tileRecipe.maskLayers.clear();
    tileRecipe.maskCompounds.clear();
    // The analysis is asked for with the recipe alone; the tile is not passed to it.
    auto analysing = negativeAnalysis(tileRecipe);
    std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(analysing);
    if (!self)
        co_return;
    // The scale is 1.0 because the tile's pixels are those of the full-resolution source.
    auto rendering = editing::renderPreview(*m_engine, stage, std::move(tileRecipe), std::move(analysis), {}, 1.0);
    auto waiting = awaitStdFuture(std::move(rendering));
    editing::EngineResult<PreviewBitmap> result = co_await std::move(waiting);
    if (!self)
        co_return;
    // The last test before anything is shown: a newer render, a closed tool or a replaced token
    // all end this one quietly, even if it rendered well.
    if (isCancelled() || m_activeTool != EditorTool::detail || !isLoupeTokenCurrent(token)) {
        stop(LoupeStop::cancelled);
        co_return;
    }
    if (!result.ok()) {
        stop(LoupeStop::failed);
        co_return;
    }
    m_loupeImage = toQImage(std::move(*result.value));
    emit loupeImageChanged();
    m_editorProgress.finish(token, kLoupeReady, EditorProgressOutcome::success);
    // Emptied after success, so the next request opens a new operation instead of continuing the
    // finished one.
    m_loupeProgressToken.reset();
}

}  // namespace ovelmere

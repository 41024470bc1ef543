/*
 * Carries one decoded photograph through up to three steps and returns it in the engine's image
 * form, or throws when the save is stopped or a step fails. savePassInputs gathers the passes, the
 * inpainter and any matching cached results beforehand, so the coroutine runSavePasses works from
 * its own copies across its suspensions. Between awaits it checks whether the save is still wanted
 * and whether its source still holds. Results worth keeping go back through queued calls that
 * compare them with the model's state on delivery. cancelSavePasses reaches a running save through
 * a stop flag and a lane cancellation that both hold.
 */
#include <algorithm>

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "EditingCore/ModelPasses/DenoisePass.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/passes/QXHealCompositor.h"
#include "app/editor/save/EditorSaveTypes.h"

// The full-resolution passes of a save: the recipe's heal spots, the model denoise and the model
// sharpen applied to the freshly decoded photo, in the recipe's order. Every model run holds the
// shared model lane, so a save and the editors' own model work take turns; the blends and the
// source checks do not. Cached full-resolution results of the editor are reused when they belong
// to this source and recipe, and fresh ones are offered back to it.

namespace ovelmere {

namespace {

using editing::ImageHandle;
using editing::RasterHandle;
using BlendMode = editing::DenoisePass::BlendMode;

// Converts on the wait pool. The lambda holds its own copy of the handle, which keeps the raster
// alive until the worker is done with it. The handle must not be null, because the worker
// dereferences it.
QCoro::Task<ImageHandle> imageOf(RasterHandle raster)
{
    auto converting = QtConcurrent::run(&editorWaitPool(), [raster] {
        return ImageHandle(std::make_shared<const editing::FloatImage>(editing::imageFromRaster(*raster)));
    });
    co_return co_await std::move(converting);
}

// The way back from imageOf, with the same ownership and the same need for a non-null handle.
QCoro::Task<RasterHandle> rasterOf(ImageHandle image)
{
    auto converting = QtConcurrent::run(&editorWaitPool(), [image] {
        return RasterHandle(std::make_shared<const editing::Raster16>(editing::rasterFromImage(*image)));
    });
    co_return co_await std::move(converting);
}

// A pass, bake or blend that gave no result ends the save: silently when it was stopped.
[[noreturn]] void throwPassFailure(const editing::ModelPassFailure& failure)
{
    // A stop gets its own exception type, so a caller can tell it from a real failure, which
    // carries the pass's message.
    if (failure.cancelled)
        throw EditorSaveCancelled();
    throw std::runtime_error(failure.message);
}

// One model run holding the lane, which passes on however the run ends. A save stopped while it
// waited gives up its place and runs nothing.
template <typename T>
QCoro::Task<editing::ModelPassResult<T>> runHoldingLane(std::shared_ptr<EditorMLLaneCancellation> laneCancel,
                                                        editing::PassCancellation cancelled,
                                                        std::function<std::future<editing::ModelPassResult<T>>()> start)
{
    // The lane is requested before start() is called, so a waiting save has no model work under
    // way yet.
    auto acquiring = EditorMLLane::shared().acquire(laneCancel);
    EditorMLLaneHold hold = co_await std::move(acquiring);
    // The flag is read after the wait as well, since a stop can arrive when the lane has already
    // been granted. The failure is marked cancelled, which throwPassFailure turns into
    // EditorSaveCancelled without looking at the error kind or the empty message.
    if (!hold.holds() || cancelled->load())
        co_return editing::ModelPassResult<T>{std::nullopt,
                                              editing::ModelPassFailure{editing::ModelPassErrorKind::contextCreationFailed, {}, true}};
    auto running = awaitStdFuture(start());
    editing::ModelPassResult<T> result = co_await std::move(running);
    // Released as soon as the result is in, so the next in line does not wait for this coroutine's
    // caller to go on.
    hold.release();
    co_return result;
}

// The raster is asked first; the image is dereferenced only when the raster is null, so at least
// one of the two must be set.
int64_t widthOf(const ImageHandle& image, const RasterHandle& raster) { return raster ? raster->width : image->width(); }
int64_t heightOf(const ImageHandle& image, const RasterHandle& raster) { return raster ? raster->height : image->height(); }

}  // namespace

// A pass that the runtimes do not supply is handed on as nullopt instead of a version.
FloatingImageEditorModel::Recipe FloatingImageEditorModel::recipeWithModelVersions(const Recipe& recipe) const
{
    const EditorMLRuntimes& runtimes = mlRuntimes();
    const auto denoise = runtimes.denoisePass();
    const auto sharpen = runtimes.sharpenPass();
    return recipeForStoring(recipe, denoise ? std::optional(denoise->modelVersion()) : std::nullopt,
                            sharpen ? std::optional(sharpen->modelVersion()) : std::nullopt);
}

// Queued to this object's thread, so the cache is touched from the event loop and not in the
// middle of a save step. Qt drops the call if the model is destroyed before it is delivered.
void FloatingImageEditorModel::rememberFullResolutionHeal(ImageHandle image, std::vector<editing::HealSpot> spots)
{
    QMetaObject::invokeMethod(
        this,
        [this, image = std::move(image), spots = std::move(spots)]() mutable {
            // The recipe may have been edited since the save took its snapshot; a result for other
            // spots is discarded. The comparison has to come before spots is moved from.
            if (m_recipe.spots == spots)
                m_modelPasses->rememberCanonicalHeal(std::move(spots), std::move(image));
        },
        Qt::QueuedConnection);
}

// Without a key there is nothing to match the result against later, so it is not kept. That
// happens when the recipe denoises first and no denoise pass was supplied.
void FloatingImageEditorModel::rememberFullResolutionDenoise(RasterHandle image, std::optional<EditorDenoiseCacheKey> key)
{
    if (!key)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, image = std::move(image), key = std::move(*key)]() mutable {
            // The key tells which input was denoised. A healed key is current while the recipe
            // still has the same spots; a source key is current while the source generation is
            // unchanged, whatever the spots are.
            const auto* healed = std::get_if<EditorDenoiseHealedKey>(&key);
            const bool current = healed ? m_recipe.spots == healed->spots
                                        : std::get<EditorDenoiseSourceKey>(key).generation == m_sourceGeneration;
            if (current)
                m_canonicalDenoisedFull = std::make_pair(std::move(key), std::move(image));
        },
        Qt::QueuedConnection);
}

// The flag stops passes that poll it and runs that have just received the lane, while the lane
// cancellation reaches a save still waiting for its turn. Both pointers may be null when no save
// has set them.
void FloatingImageEditorModel::cancelSavePasses()
{
    if (m_saveCancelled)
        m_saveCancelled->store(true);
    if (m_saveLaneCancellation)
        m_saveLaneCancellation->cancel();
    if (m_isPresentingCuration)
        scheduleCurationDismissal();
}

// Collected from the model's members in one go, so that the save later compares sizes and amounts
// against a fixed set of inputs instead of members that editing can change.
FloatingImageEditorModel::SavePassInputs FloatingImageEditorModel::savePassInputs(const Recipe& snapshot) const
{
    const EditorMLRuntimes& runtimes = mlRuntimes();
    SavePassInputs inputs;
    inputs.denoise = runtimes.denoisePass();
    inputs.sharpen = runtimes.sharpenPass();
    inputs.inpainter = runtimes.healInpainter();
    // The cached heal counts only for exactly the same spots. Its size is checked later, in
    // runSavePasses, against the decoded photo.
    if (const auto& healed = m_modelPasses->canonicalHealedFull(); healed && healed->first == snapshot.spots)
        inputs.healed = healed->second;
    // When healing comes first, the denoise input depends on the spots, so they form the key. When
    // denoising comes first, the spots play no part and the key is the source generation, model
    // version and full source size.
    if (!EditorModelPasses::isDenoiseFirst(snapshot.denoiseModelVersion))
        inputs.denoiseKey = EditorDenoiseHealedKey{snapshot.spots};
    else if (inputs.denoise)
        inputs.denoiseKey = EditorDenoiseSourceKey{m_sourceGeneration, inputs.denoise->modelVersion(), m_fullSourceWidth,
                                                   m_fullSourceHeight};
    // Equal keys mean the same kind of input as well as the same values: a result made from the
    // healed photo never matches a key for the untouched source.
    if (inputs.denoiseKey && m_canonicalDenoisedFull && m_canonicalDenoisedFull->first == *inputs.denoiseKey)
        inputs.denoised = m_canonicalDenoisedFull->second;
    return inputs;
}

QCoro::Task<ImageHandle> FloatingImageEditorModel::runSavePasses(QUuid saveID, std::string source,
                                                                 editing::AtomicExportFileWriter::ExistingFileIdentity identity,
                                                                 RasterHandle decoded, Recipe snapshot, SavePassInputs inputs)
{
    // The model can be destroyed while this coroutine is suspended. The guarded pointer then reads
    // null, and checkCancelled throws before it touches a member.
    QPointer<FloatingImageEditorModel> self(this);
    const auto checkCancelled = [&] {
        if (!self || !self->isStillEditing(saveID, source))
            throw EditorSaveCancelled();
    };
    // Copies held in the coroutine frame keep referring to this save's flag, lane cancellation and
    // token, even if the members are later given others.
    const editing::PassCancellation cancelled = m_saveCancelled;
    const std::shared_ptr<EditorMLLaneCancellation> laneCancel = m_saveLaneCancellation;
    const std::optional<EditorProgressToken> token = m_saveProgressToken;
    // A pass's fraction p as the save's progress from `base` over `span`, on the main thread while
    // this save still owns the strip.
    const auto relay = [self, token](QString message, double base, double span) -> editing::PassProgress {
        // Maps a pass's own 0 to 1 onto its slice of the save. Denoising has base 0.38 and span
        // 0.2, so p = 0.5 gives 0.48; p above 1 is held at 0.58, and zero, negative or NaN gives
        // the base.
        return [self, token, message, base, span](double p) {
            const double fraction = p > 0 ? base + span * std::min(p, 1.0) : base;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, token, message, fraction] {
                    // Tested on delivery, not when the pass reports: a late call from an earlier
                    // save finds a different token and leaves the strip alone.
                    if (self && self->m_saveProgressToken == token)
                        self->reportSaveProgress(message, fraction);
                },
                Qt::QueuedConnection);
        };
    };

    // The snapshot's model version decides the order: denoise, heal, sharpen for a denoise-first
    // version, otherwise heal, denoise, sharpen. Sharpening is last in both.
    const bool denoiseFirst = EditorModelPasses::isDenoiseFirst(snapshot.denoiseModelVersion);
    enum class Step { heal, denoise, sharpen };
    const Step order[] = {denoiseFirst ? Step::denoise : Step::heal, denoiseFirst ? Step::heal : Step::denoise, Step::sharpen};
    // The current image, in the passes' raster form, the engine's form, or both; the form a step
    // lacks is made on a worker, and a superseded image is released at once.
    RasterHandle raster = std::move(decoded);
    ImageHandle image;
    bool untouched = true;  // the current image is the decoded source

    for (const Step step : order) {
        if (step == Step::heal && !snapshot.spots.empty()) {
            checkCancelled();
            // A cached heal was made from the decoded source, so it fits only while no earlier
            // step has changed the image. After a denoise that was applied, the spots have to be
            // baked again.
            if (untouched && inputs.healed && inputs.healed->width() == widthOf(image, raster) &&
                inputs.healed->height() == heightOf(image, raster)) {
                reportSaveProgress(QStringLiteral("Using the healed photograph…"), 0.30);
                checkCancelled();
                image = inputs.healed;
                raster.reset();
            } else {
                reportSaveProgress(QStringLiteral("Healing at full resolution…"), 0.28);
                if (!image) {
                    // The exchange gives up this frame's reference to the raster, so its memory
                    // can go once the conversion is finished.
                    auto converting = imageOf(std::exchange(raster, nullptr));
                    image = co_await std::move(converting);
                }
                raster.reset();
                auto compositor = std::make_shared<QXHealCompositor>(*m_engine, inputs.inpainter);
                // The lambda owns the compositor, the image and a copy of the spots, because
                // baking goes on while this coroutine is suspended.
                auto baking = runHoldingLane<ImageHandle>(laneCancel, cancelled, [compositor, image, spots = snapshot.spots] {
                    return compositor->bakedImage(image, spots);
                });
                const editing::ModelPassResult<ImageHandle> baked = co_await std::move(baking);
                checkCancelled();
                if (!baked.ok())
                    throwPassFailure(*baked.failure);
                co_await checkSaveSource(saveID, source, identity);
                image = *baked.value;
                // Only a heal of the untouched source is offered to the cache, which matches the
                // condition for reusing one above.
                if (untouched)
                    rememberFullResolutionHeal(image, snapshot.spots);
                checkCancelled();
            }
            reportSaveProgress(QStringLiteral("Full-resolution healing complete…"), 0.38);
            untouched = false;
            continue;
        }
        const bool denoise = step == Step::denoise;
        const std::shared_ptr<editing::DenoisePass> pass = denoise ? inputs.denoise : inputs.sharpen;
        const double amount = denoise ? snapshot.denoiseAmount : snapshot.sharpenAmount;
        // An empty heal step ends up here and is skipped, as is a step without a pass. Writing the
        // test as !(amount > 0) also skips a NaN amount.
        if (step == Step::heal || !pass || !(amount > 0))
            continue;
        checkCancelled();
        RasterHandle processed;
        // No untouched test is needed here, since the denoise key already names the input: the
        // spots, or the source itself. The size still has to agree with the current image.
        if (denoise && inputs.denoised && inputs.denoised->width == widthOf(image, raster) &&
            inputs.denoised->height == heightOf(image, raster)) {
            reportSaveProgress(QStringLiteral("Using the denoised photograph…"), 0.44);
            checkCancelled();
            processed = inputs.denoised;
        } else {
            const QString message =
                denoise ? QStringLiteral("Denoising at full resolution…") : QStringLiteral("Sharpening at full resolution…");
            const double base = denoise ? 0.38 : 0.58;
            reportSaveProgress(message, base);
            // After a heal only the engine's form exists, so the model's raster input is made from
            // it. The image is kept until the blend has replaced it.
            if (!raster) {
                auto converting = rasterOf(image);
                raster = co_await std::move(converting);
            }
            const editing::PassProgress progress = relay(message, base, denoise ? 0.2 : 0.15);
            auto running = runHoldingLane<RasterHandle>(laneCancel, cancelled, [pass, raster, progress, cancelled] {
                return pass->denoisedImage(raster, progress, cancelled);
            });
            const editing::ModelPassResult<RasterHandle> run = co_await std::move(running);
            checkCancelled();
            if (!run.ok())
                throwPassFailure(*run.failure);
            co_await checkSaveSource(saveID, source, identity);
            processed = *run.value;
            if (denoise) {
                // The full-strength model output is what gets remembered, before blending, so a
                // later save with another amount can reuse it.
                rememberFullResolutionDenoise(processed, inputs.denoiseKey);
                checkCancelled();
            }
        }
        // Reached without a raster when the denoised photo came from the cache after a heal; the
        // blend still needs the unprocessed side.
        if (!raster) {
            auto converting = rasterOf(image);
            raster = co_await std::move(converting);
        }
        const BlendMode mode = !denoise                    ? (snapshot.sharpenLumaOnly ? BlendMode::lumaOnly : BlendMode::full)
                               : snapshot.denoiseChromaOnly ? BlendMode::chromaOnly
                                                            : BlendMode::full;
        // The raster from before this step is the base, and processed is laid over it by amount.
        // Sharpening can be limited to luma and denoising to chroma.
        auto blending = awaitStdFuture(editing::DenoisePass::blended(raster, std::move(processed), amount, mode));
        const editing::ModelPassResult<RasterHandle> blended = co_await std::move(blending);
        checkCancelled();
        if (!blended.ok())
            throwPassFailure(*blended.failure);
        raster = *blended.value;
        // The image still shows the state before the blend. Left in place, it would be taken as
        // current by the next heal or by the return.
        image.reset();
        co_await checkSaveSource(saveID, source, identity);
        untouched = false;
    }
    // Converts when the last applied step left a raster, or when no step applied and the decoded
    // photo goes out as it came. A heal with nothing applied after it has already left an image.
    if (!image) {
        auto converting = imageOf(std::exchange(raster, nullptr));
        image = co_await std::move(converting);
    }
    co_return image;
}

}  // namespace ovelmere

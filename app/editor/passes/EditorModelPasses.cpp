/*
 * Resolves the image an editor render starts from by taking the source through denoise, heal and
 * sharpen. renderSource looks for each stage's result in a per-tier cache; a missing denoise or
 * sharpen is started in the background through startRun and runPass, and the render usually goes
 * on without it. A finished run publishes a full-strength raster and emits resultLanded, so the
 * next render finds it and only blends. Runs sit in one slot per pass and tier, carry a token, and
 * share the model lane with the heals. After a co_await, members may be touched only once the
 * QPointer, and for runs the token, is checked.
 */
#include "app/editor/passes/EditorModelPasses.h"

#include <cmath>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorosignal.h>

#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"
#include "EditingCore/ModelPasses/DenoisePass.h"
#include "EditingCore/ModelPasses/HealRuns.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/passes/EditorRawDisplayDecode.h"
#include "app/editor/passes/QXHealCompositor.h"

namespace ovelmere {

using editing::ImageHandle;
using editing::RasterHandle;

namespace {

QString runMessage(bool denoise, bool local)
{
    // Tested before the pass kind because a localized refresh is a denoise run too and would
    // otherwise announce the full image.
    if (local)
        return QStringLiteral("Refreshing denoise after the healing repair…");
    return denoise ? QStringLiteral("Denoising the full image — this takes a moment…") : QStringLiteral("Sharpening the full image…");
}

// Dereferences the handle, so the image must not be null. Both callers run it on the wait pool,
// which keeps the conversion of a large image off the main thread.
editing::RasterHandle rasterOf(const ImageHandle& image)
{
    return std::make_shared<const editing::Raster16>(editing::rasterFromImage(*image));
}

// The photo at full resolution for a bake; none when it cannot be read.
QCoro::Task<ImageHandle> decodedFullSource(std::filesystem::path file)
{
    auto decoding = awaitStdFuture(decodeRAWDisplay(std::move(file)));
    const RawDisplayDecodeResult decoded = co_await std::move(decoding);
    if (!decoded.ok())
        co_return ImageHandle{};
    // The lambda holds its own reference to the decoded raster, so the pixels stay alive for the
    // worker whatever happens to the decode result.
    auto converting = QtConcurrent::run(&editorWaitPool(), [raster = decoded.image] {
        return ImageHandle(std::make_shared<const editing::FloatImage>(editing::imageFromRaster(*raster)));
    });
    co_return co_await std::move(converting);
}

// QCoro moves from the expression a co_return names; returning a copy keeps cached images intact.
ImageHandle copyOf(const ImageHandle& image) { return image; }

}  // namespace

EditorModelPasses::EditorModelPasses(editing::NegativeConversionEngine& engine, EditorProgressCoordinator& progress,
                                     EditorMLRuntimes& runtimes, EditorMLLane& lane, QObject* parent)
    : QObject(parent), m_engine(engine), m_progress(progress), m_runtimes(runtimes), m_lane(lane)
{
}

// Coroutines still suspended here resume later with a null QPointer and return without reaching
// the members.
EditorModelPasses::~EditorModelPasses() { cancelAll(); }

bool EditorModelPasses::isDenoiseFirst(const std::optional<std::string>& denoiseModelVersion)
{
    static const std::string suffix = "-denoise-first-v1";
    // The size test comes first so that the subtraction cannot wrap below zero. With the
    // 17-character suffix, "m2-denoise-first-v1" has 19 characters and is compared from index 2. A
    // version without the suffix, an empty one included, means heal first.
    return !denoiseModelVersion ||
           (denoiseModelVersion->size() >= suffix.size() &&
            denoiseModelVersion->compare(denoiseModelVersion->size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::string EditorModelPasses::modelHealEngineTag() const
{
    return m_runtimes.healInpainter()->modelVersion() + editing::kFullFeatherWideSuffix;
}

void EditorModelPasses::cancelSlot(PassKind kind, MLTier tier)
{
    // The slot is emptied before the signals go out, so isCurrent is already false for the run
    // when it resumes. Two signals are needed: the lane cancellation ends a wait for the lane, the
    // atomic flag reaches a model call already under way.
    if (std::optional<RunSlot> running = std::exchange(slot(kind, tier), std::nullopt)) {
        running->cancel->store(true);
        running->laneCancel->cancel();
    }
}

void EditorModelPasses::cancelAll()
{
    for (PassKind kind : {PassKind::denoise, PassKind::sharpen}) {
        cancelSlot(kind, MLTier::proxy);
        cancelSlot(kind, MLTier::settle);
        // The token is taken out of the array as it is ended, so a later run of this kind does not
        // end it a second time.
        m_progress.end(std::exchange(m_progressTokens[int(kind)], std::nullopt));
        setPassProgress(kind, std::nullopt);
    }
}

void EditorModelPasses::stopForClose()
{
    cancelAll();
    // The bake is removed before its lane is cancelled and before the signal below. Waiters in
    // canonicalHealedImage test m_canonicalBake when they wake and would go back to waiting if it
    // were still set.
    if (std::optional<CanonicalBake> bake = std::exchange(m_canonicalBake, std::nullopt))
        bake->laneCancel->cancel();
    m_canonicalBakeRendersOnLanding = false;
    m_canonicalHealedFull.reset();
    m_healBakeFullSource.reset();
    for (std::optional<EditorDenoiseLocalFailureKey>& failure : m_localFailures)
        failure.reset();
    m_denoiseDeferredForHealTool = false;
    emit canonicalBakeEnded();
}

bool EditorModelPasses::startDenoise(MLTier tier, ImageHandle source, EditorDenoiseCacheKey key)
{
    return startRun(PassKind::denoise, tier, std::move(source), std::move(key));
}

void EditorModelPasses::startSharpen(MLTier tier, ImageHandle source, EditorSharpenKey key)
{
    startRun(PassKind::sharpen, tier, std::move(source), std::move(key));
}

// Returns true when a run for the key occupies the slot afterwards. The checks are ordered so that
// the early refusals, for a null source, a recorded failure or a deferral, leave a run already in
// the slot untouched; only past them is it cancelled.
bool EditorModelPasses::startRun(PassKind kind, MLTier tier, ImageHandle source, RunKey key)
{
    if (!source)
        return false;
    // Renders repeat the request on each cache miss, so a run with the same key is left to finish.
    // Restarting it would throw away its progress each time.
    if (slot(kind, tier) && slot(kind, tier)->key == key)
        return true;
    std::optional<EditorLocalDenoisePlan> plan;
    // Only a denoise of a healed image can be refreshed locally. A source key or a sharpen key
    // leaves the plan empty and means a full pass.
    if (const auto* denoiseKey = std::get_if<EditorDenoiseCacheKey>(&key)) {
        if (const auto* healed = std::get_if<EditorDenoiseHealedKey>(denoiseKey)) {
            plan = localDenoisePlan(tier, healed->spots, source);
            // A refresh of these spots already failed on this tier: render on without it.
            if (plan && m_localFailures[int(tier)] && m_localFailures[int(tier)]->spots == healed->spots)
                return false;
        }
    }
    const bool healTool = m_healToolActive && m_healToolActive();
    if (kind == PassKind::denoise && healTool && !plan) {  // no full pass while healing
        m_denoiseDeferredForHealTool = true;
        return false;
    }
    cancelSlot(kind, tier);
    const auto pass = kind == PassKind::denoise ? m_runtimes.denoisePass() : m_runtimes.sharpenPass();
    if (!pass)
        return false;
    // Counts from 1 across both tiers, so the first run is already above the published value of 0.
    // mayPublishDenoise compares these numbers to keep an older result from replacing a newer one.
    const int64_t sequence = kind == PassKind::denoise ? ++m_denoiseSequenceCounter : 0;
    std::optional<EditorProgressToken> progressToken;
    if (tier == MLTier::settle) {
        const bool local = plan.has_value();
        const bool denoise = kind == PassKind::denoise;
        // A superseded run may still be suspended and unable to close its own progress yet, so its
        // entry is ended here before the new one begins.
        m_progress.end(m_progressTokens[int(kind)]);
        progressToken = m_progress.begin(local     ? EditorProgressKind::denoiseLocalized
                                         : denoise ? EditorProgressKind::denoise
                                                   : EditorProgressKind::sharpen,
                                         EditorProgressMode::reported, runMessage(kind == PassKind::denoise, local),
                                         local     ? QStringLiteral("Denoise refreshed.")
                                         : denoise ? QStringLiteral("Denoising complete.")
                                                   : QStringLiteral("Sharpening complete."),
                                         std::chrono::milliseconds(local ? 1200 : 4000));
        m_progressTokens[int(kind)] = progressToken;
    }
    const QUuid token = QUuid::createUuid();
    // Must be filled before runPass is called: QCoro tasks start running at once, and runPass
    // copies this slot before its first suspension.
    slot(kind, tier) = RunSlot{std::move(key), token, std::make_shared<std::atomic<bool>>(false),
                               std::make_shared<EditorMLLaneCancellation>(), std::move(plan), healTool, sequence, progressToken};
    runPass(kind, tier, std::move(source), token);
    // Asks the slot again instead of assuming success, since runPass has already run up to its
    // first real suspension, or further, by now.
    return slot(kind, tier).has_value();
}

// Works out which rectangles of the tier's published denoise have to be redone for the added
// spots. It needs a published entry under a healed key with exactly the source's size, because the
// old pixels are reused outside those rectangles.
std::optional<EditorLocalDenoisePlan> EditorModelPasses::localDenoisePlan(MLTier tier, const std::vector<editing::HealSpot>& spots,
                                                                          const ImageHandle& source) const
{
    const std::optional<DenoisedEntry>& published = denoised(tier);
    const auto* healed = published ? std::get_if<EditorDenoiseHealedKey>(&published->key) : nullptr;
    const int64_t width = source->width();
    const int64_t height = source->height();
    if (!healed || published->image->width != width || published->image->height != height)
        return std::nullopt;
    // No value means the new spots do not simply extend the old ones; an empty list means nothing
    // was added. Neither leaves anything to patch.
    const std::optional<std::vector<editing::HealSpot>> delta = QXHealCompositor::spotDelta(healed->spots, spots);
    if (!delta || delta->empty())
        return std::nullopt;
    std::vector<editing::RectD> rects;
    // Only the size of the canonical heal is used, so it does not matter which spots it was made
    // for. Undenoised tier heals are scaled down from that resolution, so the touched area is
    // measured there and mapped to the tier.
    const ImageHandle canonical = m_canonicalHealedFull ? m_canonicalHealedFull->second : nullptr;
    if (canonical && canonical->width() >= width && canonical->height() >= height) {
        const double sx = double(width) / canonical->width();
        const double sy = double(height) / canonical->height();
        for (const editing::RectD& r : editing::healDirtyRects(*delta, canonical->width(), canonical->height())) {
            // Rounds outwards with 4 pixels of margin, then clamps to the image. With a canonical
            // width of 8192 and a tier width of 2048, sx is 0.25: a rectangle from 1000 to 1200
            // becomes 246 to 304, and one starting at 8 gives -2 and is clamped to 0.
            const double x0 = std::max(std::floor(sx * r.x - 4), 0.0);
            const double y0 = std::max(std::floor(sy * r.y - 4), 0.0);
            const double x1 = std::min(std::ceil(sx * (r.x + r.width) + 4), double(width));
            const double y1 = std::min(std::ceil(sy * (r.y + r.height) + 4), double(height));
            // Drops rectangles that clamping has left without area.
            if (x0 < x1 && y0 < y1)
                rects.push_back({x0, y0, x1 - x0, y1 - y0});
        }
    } else {
        rects = editing::healDirtyRects(*delta, width, height);
    }
    if (rects.empty())
        return std::nullopt;
    // A refresh that would end up as a full pass is not offered as a local one. startRun then
    // treats the run as full, and so defers it while the heal tool is active.
    if (const auto pass = m_runtimes.denoisePass(); pass && pass->localUpdateEstimate(width, height, rects).wouldUseFullPass)
        return std::nullopt;
    return EditorLocalDenoisePlan{published->image, std::move(rects)};
}

void EditorModelPasses::publish(PassKind kind, MLTier tier, const RunKey& key, RasterHandle image)
{
    if (kind == PassKind::denoise) {
        // A fresh denoise on this tier makes the recorded failure obsolete, so localized refreshes
        // may be tried again.
        m_localFailures[int(tier)].reset();
        (tier == MLTier::proxy ? m_denoisedProxy : m_denoisedSettle) = DenoisedEntry{std::get<EditorDenoiseCacheKey>(key), image};
        // The cached blend was mixed from the raster just replaced. It is looked up by key alone,
        // so after a second result under the same key it would still match and show old pixels.
        if (tier == MLTier::proxy)
            m_denoiseBlendProxy.reset();
    } else {
        (tier == MLTier::proxy ? m_sharpenedProxy : m_sharpenedSettle) = SharpenedEntry{std::get<EditorSharpenKey>(key), image};
        if (tier == MLTier::proxy)
            m_sharpenBlendProxy.reset();
    }
}

bool EditorModelPasses::mayPublishDenoise(MLTier tier, const RunSlot& run) const
{
    // With sequence 5 already published on the tier, a run numbered 3 that lands late is dropped.
    if (run.sequence <= m_publishedDenoiseSequence[int(tier)])
        return false;
    // A localized refresh is stored even if more spots have been added meanwhile. Its key names
    // the spots it covers, so no render mistakes it for the current ones, and it can serve as the
    // base for the next local plan.
    if (run.plan)
        return true;
    const auto& key = std::get<EditorDenoiseCacheKey>(run.key);
    // Without the callback there is no recipe to compare with and the result is accepted; the
    // generation test below treats a missing callback the same way.
    if (const auto* healed = std::get_if<EditorDenoiseHealedKey>(&key))
        return !m_currentSpots || m_currentSpots() == healed->spots;
    return !m_currentSourceGeneration || m_currentSourceGeneration() == std::get<EditorDenoiseSourceKey>(key).generation;
}

// Valid for denoise runs only, since std::get throws on a sharpen key. No recorded failure
// together with a source key counts as a match, a failure or a healed key alone does not, and with
// both present the spots decide.
bool EditorModelPasses::failureMatches(MLTier tier, const RunSlot& run) const
{
    const auto* healed = std::get_if<EditorDenoiseHealedKey>(&std::get<EditorDenoiseCacheKey>(run.key));
    const std::optional<EditorDenoiseLocalFailureKey>& failure = m_localFailures[int(tier)];
    if (!failure || !healed)
        return !failure && !healed;
    return failure->spots == healed->spots;
}

void EditorModelPasses::endProgress(PassKind kind, const std::optional<EditorProgressToken>& token)
{
    // A newer run may have put its own token here already; clearing it regardless would lose track
    // of that run's progress.
    if (m_progressTokens[int(kind)] == token)
        m_progressTokens[int(kind)].reset();
    m_progress.end(token);
}

void EditorModelPasses::setDenoisePassProgress(std::optional<double> fraction)
{
    if (m_denoisePassProgress == fraction)
        return;
    m_denoisePassProgress = fraction;
    emit denoisePassProgressChanged();
}

void EditorModelPasses::setPassProgress(PassKind kind, std::optional<double> fraction)
{
    if (kind == PassKind::denoise) {
        setDenoisePassProgress(fraction);
        return;
    }
    if (m_sharpenPassProgress == fraction)
        return;
    m_sharpenPassProgress = fraction;
    emit sharpenPassProgressChanged();
}

// Must build the key exactly as renderSource does, or runPass would discard finished sharpens as
// outdated. Denoise settings without effect are normalized: amount 0 with chroma-only off still
// gives 0.0 and true, so toggling that option changes no key.
std::optional<EditorSharpenKey> EditorModelPasses::currentSharpenKey() const
{
    if (!m_currentRecipe)
        return std::nullopt;
    const editing::NegativeConversionRecipe& recipe = m_currentRecipe();
    if (m_runtimes.denoisePass() && recipe.denoiseAmount > 0)
        return EditorSharpenKey{recipe.spots, recipe.denoiseAmount, recipe.denoiseChromaOnly};
    return EditorSharpenKey{recipe.spots, 0.0, true};
}

// Carries one run from the lane to the cache. Each suspension may outlive the object or the run,
// so the QPointer is tested first and the token next; a run that lost its slot closes its own
// progress and publishes nothing.
QCoro::Task<void> EditorModelPasses::runPass(PassKind kind, MLTier tier, ImageHandle source, QUuid token)
{
    QPointer<EditorModelPasses> self(this);
    const bool denoise = kind == PassKind::denoise;
    const std::shared_ptr<editing::DenoisePass> pass = denoise ? m_runtimes.denoisePass() : m_runtimes.sharpenPass();
    // A copy, because the slot can be emptied or handed to another run while this one is
    // suspended. The shared cancel flags in the copy remain the ones cancelSlot sets.
    const RunSlot run = *slot(kind, tier);
    const bool local = run.plan.has_value();
    const QString message = runMessage(denoise, local);
    const std::optional<EditorProgressToken> progressToken = run.progress;
    auto acquiring = m_lane.acquire(run.laneCancel);
    EditorMLLaneHold hold = co_await std::move(acquiring);
    if (!self)
        co_return;
    if (!hold.holds() || !isCurrent(kind, tier, token)) {  // cancelled or superseded while waiting
        endProgress(kind, progressToken);
        co_return;
    }
    auto converting = QtConcurrent::run(&editorWaitPool(), [source] { return rasterOf(source); });
    const RasterHandle raster = co_await std::move(converting);
    if (!self)
        co_return;
    if (!isCurrent(kind, tier, token)) {
        endProgress(kind, progressToken);
        co_return;
    }
    editing::PassProgress relay;
    if (progressToken) {
        // The pass may report from another thread, so the update is queued to the object's own
        // thread. By the time it is delivered the run may be over, hence the second check; without
        // it a late fraction would bring back progress already cleared.
        relay = [self, kind, token, tier, progressToken, message](double fraction) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, kind, token, tier, progressToken, message, fraction] {
                    if (!self || !self->isCurrent(kind, tier, token))
                        return;
                    self->setPassProgress(kind, fraction);
                    self->m_progress.update(progressToken, message, fraction);
                },
                Qt::QueuedConnection);
        };
    }
    editing::ModelPassResult<RasterHandle> result;
    if (local) {
        // A refresh begun while the heal tool was active passes false here, as it has to stay
        // local. The localUpdateRequiresFullPass failure is handled further down.
        auto updating = awaitStdFuture(
            pass->updatedDenoisedImage(raster, run.plan->previousDenoised, run.plan->dirtyRects, !run.healToolAtStart,
                                       std::move(relay), run.cancel));
        const editing::ModelPassResult<editing::LocalUpdateResult> updated = co_await std::move(updating);
        result.failure = updated.failure;
        if (updated.ok())
            result.value = updated.value->image;
    } else {
        auto waiting = awaitStdFuture(pass->denoisedImage(raster, std::move(relay), run.cancel));
        result = co_await std::move(waiting);
    }
    // The model call is over, so the lane is given up before the result is handled; the render
    // that resultLanded triggers may need it for the next stage.
    hold.release();
    // A run cancelled before or after its call records nothing. A refresh that would need a full
    // pass while healing waits for the heal tool to be left; any other failure is recorded.
    const bool cancelled = run.cancel->load() || (!result.ok() && result.failure->cancelled);
    const bool needsFullPass = local && !result.ok() && !cancelled &&
                               result.failure->kind == editing::ModelPassErrorKind::localUpdateRequiresFullPass &&
                               run.healToolAtStart;
    // The tool was in use at the start but has been left since. Setting the deferred flag now
    // would be too late for the moment of leaving, so this case asks for a render below instead.
    const bool toolLeft = needsFullPass && self && !(m_healToolActive && m_healToolActive());
    if (self && needsFullPass && !toolLeft)
        m_denoiseDeferredForHealTool = true;
    // Remembered per tier so that startRun refuses the same refresh on later renders instead of
    // failing again each time.
    if (self && local && !result.ok() && !cancelled && !needsFullPass)
        m_localFailures[int(tier)] = EditorDenoiseLocalFailureKey{std::get<EditorDenoiseHealedKey>(std::get<EditorDenoiseCacheKey>(run.key)).spots};
    if (!self)
        co_return;
    if (!isCurrent(kind, tier, token)) {  // superseded: ends silently
        endProgress(kind, progressToken);
        co_return;
    }
    // Emptied before any signal goes out. A render triggered by resultLanded would otherwise find
    // the same key in the slot and take the finished run for a running one.
    slot(kind, tier).reset();
    if (tier == MLTier::settle)
        setPassProgress(kind, std::nullopt);
    if (progressToken && m_progressTokens[int(kind)] == progressToken)
        m_progressTokens[int(kind)].reset();
    if (!result.ok()) {
        if (result.failure->cancelled || needsFullPass)
            m_progress.end(progressToken);
        else
            m_progress.finish(progressToken,
                              local     ? QStringLiteral("The localized denoise refresh could not be completed.")
                              : denoise ? QStringLiteral("Denoising could not be completed.")
                                        : QStringLiteral("Sharpening could not be completed."),
                              EditorProgressOutcome::failure);
        // A failed full run emits nothing: its failure is not recorded, so another render would
        // miss the cache and start the same pass again. A local one can render again because
        // startRun now declines it.
        if (local && (!needsFullPass || toolLeft || failureMatches(tier, run)))
            emit resultLanded();  // renders on without the refresh, or asks for a full run once the tool is left
        co_return;
    }
    m_progress.finish(progressToken, std::nullopt, EditorProgressOutcome::success);
    // The finished result no longer fits the recipe or is older than the published one. Rendering
    // again lets the stage start a run for the current key.
    if (denoise && !mayPublishDenoise(tier, run)) {
        if (failureMatches(tier, run))
            emit resultLanded();
        co_return;
    }
    if (!denoise) {
        const std::optional<EditorSharpenKey> wanted = currentSharpenKey();
        if (wanted && *wanted != std::get<EditorSharpenKey>(run.key))
            co_return;  // the recipe moved on: dropped, no render
    }
    // Entry and sequence are stored before the signal, so the render it causes finds them.
    publish(kind, tier, run.key, *result.value);
    if (denoise)
        m_publishedDenoiseSequence[int(tier)] = run.sequence;
    emit resultLanded();
}

QCoro::Task<std::optional<ImageHandle>> EditorModelPasses::blendWith(ImageHandle input, RasterHandle processed, double amount, int mode)
{
    // The get() call blocks, which is acceptable on the wait pool but would freeze the main
    // thread. The lambda captures the handles by value, so both images outlive the caller's
    // copies.
    auto blending = QtConcurrent::run(&editorWaitPool(), [input, processed, amount, mode]() -> std::optional<ImageHandle> {
        auto blended = editing::DenoisePass::blended(rasterOf(input), processed, amount, editing::DenoisePass::BlendMode(mode)).get();
        if (!blended.ok())
            return std::nullopt;
        return std::make_shared<const editing::FloatImage>(editing::imageFromRaster(**blended.value));
    });
    co_return co_await std::move(blending);
}

// Clears `ready` on a cache miss, which keeps renderSource from sharpening an image whose denoise
// is pending. `blendKey` is set only when a blended image is returned. Both refer to locals of the
// awaiting renderSource, so they stay valid across the suspension here.
QCoro::Task<std::optional<ImageHandle>> EditorModelPasses::denoiseStage(ImageHandle input, MLTier tier, EditorDenoiseCacheKey key,
                                                                       double amount, bool chromaOnly, bool detailToolActive,
                                                                       bool& ready, std::optional<EditorDenoiseBlendKey>& blendKey)
{
    QPointer<EditorModelPasses> self(this);
    const std::optional<DenoisedEntry>& entry = denoised(tier);
    if (!entry || !(entry->key == key)) {
        // With the detail tool active a miss starts nothing; a later render without the tool
        // starts the run.
        if (!detailToolActive)
            startDenoise(tier, input, key);
        ready = false;
        co_return std::nullopt;
    }
    const EditorDenoiseBlendKey wanted{key, amount, chromaOnly};
    // Only the proxy tier keeps its last blend, so repeated proxy renders at an unchanged amount
    // skip the mixing. The settle tier blends anew each time.
    if (tier == MLTier::proxy && m_denoiseBlendProxy && m_denoiseBlendProxy->first == wanted) {
        blendKey = wanted;
        co_return copyOf(m_denoiseBlendProxy->second);
    }
    const auto mode = chromaOnly ? editing::DenoisePass::BlendMode::chromaOnly : editing::DenoisePass::BlendMode::full;
    auto blending = blendWith(input, entry->image, amount, int(mode));
    std::optional<ImageHandle> image = co_await std::move(blending);
    if (!self || !image)
        co_return std::nullopt;  // a failed blend leaves the input; the heal base stays absent
    blendKey = wanted;
    if (tier == MLTier::proxy)
        m_denoiseBlendProxy = std::make_pair(wanted, *image);
    co_return image;
}

// The cached raster is sharpened at full strength and the amount enters only in the blend, so
// moving the slider costs a blend and no model run. A miss returns none, and the caller keeps its
// unsharpened input.
QCoro::Task<std::optional<ImageHandle>> EditorModelPasses::sharpenStage(ImageHandle input, MLTier tier, EditorSharpenKey key,
                                                                       double amount, bool lumaOnly, bool detailToolActive)
{
    QPointer<EditorModelPasses> self(this);
    const std::optional<SharpenedEntry>& entry = sharpened(tier);
    if (!entry || !(entry->key == key)) {
        if (!detailToolActive)
            startSharpen(tier, input, key);
        co_return std::nullopt;
    }
    if (tier == MLTier::proxy && m_sharpenBlendProxy && m_sharpenBlendProxy->key == key && m_sharpenBlendProxy->amount == amount &&
        m_sharpenBlendProxy->lumaOnly == lumaOnly)
        co_return copyOf(m_sharpenBlendProxy->image);
    const auto mode = lumaOnly ? editing::DenoisePass::BlendMode::lumaOnly : editing::DenoisePass::BlendMode::full;
    auto blending = blendWith(input, entry->image, amount, int(mode));
    std::optional<ImageHandle> image = co_await std::move(blending);
    if (!self || !image)
        co_return std::nullopt;
    if (tier == MLTier::proxy)
        m_sharpenBlendProxy = SharpenBlend{key, amount, lumaOnly, *image};
    co_return image;
}

// Has two routes. A heal over a denoised base depends on that tier's blended pixels and is baked
// from them directly while holding the lane. Any other heal is scaled down from the canonical one,
// so both tiers share a single bake.
QCoro::Task<std::optional<ImageHandle>> EditorModelPasses::healedImage(MLTier tier, ImageHandle source,
                                                                      std::vector<editing::HealSpot> spots, EditorHealCacheKey key)
{
    QPointer<EditorModelPasses> self(this);
    std::optional<ImageHandle> healed;
    if (key.denoisedBase || m_editedFile.empty()) {  // no file: sources were installed directly
        auto acquiring = m_lane.acquire();
        EditorMLLaneHold hold = co_await std::move(acquiring);
        if (!self)
            co_return std::nullopt;
        auto compositor = std::make_shared<QXHealCompositor>(m_engine, m_runtimes.healInpainter());
        auto baking = awaitStdFuture(compositor->bakedImage(source, std::move(spots)));
        const editing::ModelPassResult<ImageHandle> result = co_await std::move(baking);
        if (result.ok())
            healed = *result.value;
    } else {
        // Undenoised heals are cut down from the canonical heal of the full-resolution source.
        auto canonical = canonicalHealedImage(std::move(spots));
        std::optional<ImageHandle> full = co_await std::move(canonical);
        if (!self || !full)
            co_return std::nullopt;
        auto shrinking = awaitStdFuture(editing::NegativeImageLoader::downsampled(*full, tier == MLTier::proxy ? 2048 : 4096));
        healed = co_await std::move(shrinking);
    }
    // The second test catches a null handle inside a present optional, which must not be cached as
    // a heal.
    if (!self || !healed || !*healed)
        co_return std::nullopt;
    (tier == MLTier::proxy ? m_healedProxy : m_healedSettle) = HealedEntry{std::move(key), *healed};
    co_return healed;
}

QCoro::Task<std::optional<ImageHandle>> EditorModelPasses::canonicalHealedImage(std::vector<editing::HealSpot> spots)
{
    QPointer<EditorModelPasses> self(this);
    if (m_canonicalHealedFull && m_canonicalHealedFull->first == spots)
        co_return copyOf(m_canonicalHealedFull->second);
    if (!startCanonicalHealBake(spots, false))
        co_return std::nullopt;
    // The signal tells that some bake ended, not which one, so the condition is tested again after
    // each wake. The loop also stops when a bake for other spots has taken over.
    while (self && m_canonicalBake && m_canonicalBake->spots == spots) {
        auto ending = qCoro(this, &EditorModelPasses::canonicalBakeEnded);
        co_await std::move(ending);
    }
    // The end of the wait does not imply success: the bake may have failed, been superseded or
    // been dropped because the recipe changed. Only a stored heal for these very spots counts.
    if (self && m_canonicalHealedFull && m_canonicalHealedFull->first == spots)
        co_return copyOf(m_canonicalHealedFull->second);
    co_return std::nullopt;
}

bool EditorModelPasses::startCanonicalHealBake(std::vector<editing::HealSpot> spots, bool rendersOnLanding)
{
    // Set before the check for a running bake, so a render can join one that was started without
    // this wish. The flag also stays set when a bake for other spots replaces the current one.
    if (rendersOnLanding)
        m_canonicalBakeRendersOnLanding = true;
    if (m_canonicalBake && m_canonicalBake->spots == spots)
        return true;
    if (m_editedFile.empty())
        return false;
    if (m_canonicalBake)
        m_canonicalBake->laneCancel->cancel();
    const QUuid token = QUuid::createUuid();
    // Has to be in place before runCanonicalBake starts, which reads the lane cancellation from it
    // at once.
    m_canonicalBake = CanonicalBake{spots, token, std::make_shared<EditorMLLaneCancellation>()};
    runCanonicalBake(std::move(spots), token, m_healToolActive && m_healToolActive());
    return true;
}

void EditorModelPasses::endCanonicalBake(const QUuid& token)
{
    // A superseded bake carries an older token and must not remove its successor. The signal goes
    // out either way, so waiters look at the state again.
    if (m_canonicalBake && m_canonicalBake->token == token) {
        m_canonicalBake.reset();
        m_canonicalBakeRendersOnLanding = false;
    }
    emit canonicalBakeEnded();
}

// Decodes first and asks for the lane afterwards, so a slow decode does not keep other model work
// waiting. Cancellation is checked after the decode and while waiting for the lane; a bake already
// started runs to its end and is discarded by the token check.
QCoro::Task<void> EditorModelPasses::runCanonicalBake(std::vector<editing::HealSpot> spots, QUuid token, bool healToolAtStart)
{
    QPointer<EditorModelPasses> self(this);
    // Taken before the first suspension, while m_canonicalBake is certain to be this bake's own
    // entry.
    const auto laneCancel = m_canonicalBake->laneCancel;
    const auto inpainter = m_runtimes.healInpainter();
    ImageHandle full = m_healBakeFullSource;
    if (!full) {
        auto decoding = decodedFullSource(m_editedFile);
        full = co_await std::move(decoding);
        if (!self)
            co_return;
        if (!full) {
            endCanonicalBake(token);
            co_return;
        }
        // Further strokes while the heal tool stays in use skip the decode.
        if (healToolAtStart && m_healToolActive && m_healToolActive() && !laneCancel->isCancelled())
            m_healBakeFullSource = full;
    }
    if (laneCancel->isCancelled()) {
        endCanonicalBake(token);
        co_return;
    }
    auto acquiring = m_lane.acquire(laneCancel);
    EditorMLLaneHold hold = co_await std::move(acquiring);
    if (!self)
        co_return;
    if (!hold.holds()) {
        endCanonicalBake(token);
        co_return;
    }
    auto compositor = std::make_shared<QXHealCompositor>(m_engine, inpainter);
    auto baking = awaitStdFuture(compositor->bakedImage(full, spots));
    const editing::ModelPassResult<ImageHandle> result = co_await std::move(baking);
    hold.release();
    if (!self)
        co_return;
    if (!m_canonicalBake || m_canonicalBake->token != token) {
        emit canonicalBakeEnded();
        co_return;
    }
    // The flag is read and the bake cleared before any signal is emitted, since a handler may
    // start the next bake straight away and set both again.
    const bool renders = m_canonicalBakeRendersOnLanding;
    const bool stillTheRecipes = !m_currentSpots || m_currentSpots() == spots;
    m_canonicalBake.reset();
    m_canonicalBakeRendersOnLanding = false;
    // The heal is stored first, then the render is requested, then waiters are woken, so both find
    // the new image in place.
    if (result.ok() && !laneCancel->isCancelled() && stillTheRecipes) {
        m_canonicalHealedFull = std::make_pair(spots, *result.value);
        if (renders)
            emit resultLanded();
    }
    emit canonicalBakeEnded();
}

// Runs denoise then heal, or heal then denoise, as the recipe's version asks, with sharpen last. A
// stage without a result passes its input on, so the returned image can be partly processed until
// the missing runs land.
QCoro::Task<EditorModelPasses::Source> EditorModelPasses::renderSource(ImageHandle source, MLTier tier,
                                                                       editing::NegativeConversionRecipe recipe,
                                                                       int64_t sourceGeneration, bool detailToolActive,
                                                                       bool displayShown)
{
    QPointer<EditorModelPasses> self(this);
    const std::vector<editing::HealSpot> spots = recipe.spots;
    const double amount = recipe.denoiseAmount;
    const bool chromaOnly = recipe.denoiseChromaOnly;
    const bool denoiseFirst = isDenoiseFirst(recipe.denoiseModelVersion);
    const std::shared_ptr<editing::DenoisePass> pass = m_runtimes.denoisePass();
    Source result{source, spots.empty()};
    bool denoiseReady = true;
    std::optional<EditorDenoiseBlendKey> healBase;

    if (denoiseFirst && amount > 0 && pass) {
        const EditorDenoiseCacheKey key =
            EditorDenoiseSourceKey{sourceGeneration, pass->modelVersion(), source->width(), source->height()};
        auto staging = denoiseStage(source, tier, key, amount, chromaOnly, detailToolActive, denoiseReady, healBase);
        std::optional<ImageHandle> blended = co_await std::move(staging);
        if (!self)
            co_return result;
        if (blended)
            result.image = *blended;
    }
    if (!spots.empty()) {
        // In denoise-first order the key includes the blend it was made over, so a new denoise
        // amount calls for a new heal. If the denoise is still missing the base is empty and the
        // undenoised heal is used; once it lands the key differs and the heal is redone over the
        // denoised image.
        const EditorHealCacheKey key{spots, denoiseFirst ? healBase : std::nullopt};
        const std::optional<HealedEntry>& cached = healed(tier);
        if (cached && cached->key == key) {
            result.image = cached->image;
            result.healApplied = true;
        } else if (!displayShown) {
            // The first picture comes without the heal rather than after the whole bake.
            if (!(denoiseFirst && amount > 0 && pass))
                startCanonicalHealBake(spots, true);
        } else if (!detailToolActive) {
            auto healing = healedImage(tier, result.image, spots, key);
            std::optional<ImageHandle> image = co_await std::move(healing);
            if (!self)
                co_return result;
            if (image) {
                result.image = *image;
                result.healApplied = true;
            }
        }
    }
    if (!denoiseFirst && amount > 0 && pass) {
        // The denoise key below names the spots. Denoising an image that lacks them would store an
        // unhealed result under a healed key, so this render ends here and leaves out sharpening
        // as well.
        if (!result.healApplied)
            co_return result;
        const EditorDenoiseCacheKey key = EditorDenoiseHealedKey{spots};
        const std::optional<DenoisedEntry>& entry = denoised(tier);
        // The order of the conditions matters: startDenoise has side effects and is reached only
        // on a miss, and its true result guarantees the filled slot that the next operand
        // dereferences. A full run has no plan, so it falls through and the healed picture is
        // shown meanwhile.
        if (!(entry && entry->key == key) && !detailToolActive && startDenoise(tier, result.image, key) &&
            slot(PassKind::denoise, tier)->plan && displayShown) {
            result.holdDisplay = true;  // the refresh lands soon; the healed, denoised picture stays
            co_return result;
        }
        std::optional<EditorDenoiseBlendKey> unused;
        // On a miss this asks for the same denoise again. startRun recognizes the key of a run
        // started just above and leaves it alone.
        auto staging = denoiseStage(result.image, tier, key, amount, chromaOnly, detailToolActive, denoiseReady, unused);
        std::optional<ImageHandle> blended = co_await std::move(staging);
        if (!self)
            co_return result;
        if (blended)
            result.image = *blended;
    }
    // Sharpen runs only over a loaded sharpen model, on a finished denoise and heal.
    if (recipe.sharpenAmount > 0 && m_runtimes.sharpenPass() && denoiseReady && result.healApplied) {
        const bool denoised = pass && amount > 0;
        // Same normalization as currentSharpenKey. Because the key records the denoise settings,
        // the input must really carry that denoise, which is why a pending one postpones the
        // sharpen to the render after its landing.
        const EditorSharpenKey key{spots, denoised ? amount : 0.0, denoised ? chromaOnly : true};
        auto sharpening = sharpenStage(result.image, tier, key, recipe.sharpenAmount, recipe.sharpenLumaOnly, detailToolActive);
        std::optional<ImageHandle> sharpenedImage = co_await std::move(sharpening);
        if (!self)
            co_return result;
        if (sharpenedImage)
            result.image = *sharpenedImage;
    }
    co_return result;
}

}  // namespace ovelmere

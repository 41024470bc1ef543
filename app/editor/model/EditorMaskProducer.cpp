/*
 * Turns a list of mask keys into bitmaps, each stored with an outcome that says whether something
 * was found, nothing was found, the selection was empty or the mask could not be made. A coroutine
 * takes the keys one after another: the subject has its own analysis, while scene kinds share one
 * that comes from the cache or is awaited once. For a scene key the SAM delineation is tried
 * first, and the grid mask is composed only when that delivers nothing. Worker queues do the pixel
 * work, and the coroutine alone writes the output.
 */
#include <exception>

#include "EditingCore/Render/MaskLayerStage.h"
#include "EditingCore/SceneAnalysis/ColourGuidedSky.h"
#include "EditingCore/SceneAnalysis/SceneClassMasks.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/passes/QXSAMDelineation.h"

namespace ovelmere {

using editing::MaskKind;
using editing::QXSceneModelStatus;
using Result = editing::QXSceneAnalysis::Result;

namespace {

// The key's seed-only mask from the analysis, on the calling thread; none when no bitmap can be made.
editing::ImageHandle composeSceneMask(const EditorSegmentationKey& key, const Result& analysis, const editing::FloatImage& proxy)
{
    try {
        // Sky is built from the analysis together with the proxy's pixels; the other kinds are
        // looked up by their tokens, so their grid mask does not depend on the proxy.
        const editing::GreyMaskImage grey = key.kind == MaskKind::sky
                                                ? editing::QXSkyMask::skyMaskImage(analysis, sceneImageOf(proxy))
                                                : editing::QXSemanticMask::mask(key.tokens, key.kind, analysis);
        return maskImageOf(grey.bytes, grey.width, grey.height);
    } catch (const std::exception&) {
        // An exception becomes the same empty handle as a failed bitmap, so the producer reports
        // this one key as unavailable and goes on with the rest.
        return {};
    }
}

// The key's mask delineated by SAM at the proxy's size, on the delineation queue: none when no
// composition is delivered (the grid mask then stands), an empty handle when its bitmap cannot be made.
std::optional<editing::ImageHandle> delineatedSceneMask(const EditorSegmentationKey& key, const Result& analysis,
                                                        const editing::FloatImage& proxy)
{
    using QXSAMDelineation::Family;
    const editing::SceneImage image = sceneImageOf(proxy);
    const std::set<int32_t> classIDs = editing::QXSemanticMask::classIDs(key.tokens, key.kind);
    std::optional<QXSAMDelineation::ComposedPixels> composed;
    switch (key.kind) {
    case MaskKind::sky:
        composed = QXSAMDelineation::composedSkyPixels(analysis, image);
        break;
    case MaskKind::water:
        composed = QXSAMDelineation::composedWaterPixels(analysis, classIDs, image);
        break;
    case MaskKind::land:
        composed = QXSAMDelineation::composedScenePixels(analysis, Family::land, classIDs, image);
        break;
    case MaskKind::vegetation:
        composed = QXSAMDelineation::composedScenePixels(analysis, Family::vegetation, classIDs, image);
        break;
    case MaskKind::buildings:
        composed = QXSAMDelineation::composedScenePixels(analysis, Family::buildings, classIDs, image);
        break;
    // Kinds without a delineation of their own leave the result empty, which sends them to the
    // grid mask.
    default:
        break;
    }
    if (!composed)
        return std::nullopt;
    // From here the optional holds a value even if the handle in it is empty, so the producer does
    // not fall back to the grid mask but records the key as unavailable.
    return maskImageOf(composed->pixels, composed->width, composed->height);
}

}  // namespace

QCoro::Task<EditorSegmentationOutput> makeSegmentationOutput(EditorMaskProducerInputs inputs)
{
    EditorSegmentationOutput output;
    const int64_t proxyWidth = inputs.proxy ? inputs.proxy->width() : 0, proxyHeight = inputs.proxy ? inputs.proxy->height() : 0;
    const auto [blankWidth, blankHeight] = analysisMaskSize(proxyWidth, proxyHeight);
    const auto blankMask = [](int64_t width, int64_t height) {
        return maskImageOf(std::vector<uint8_t>(size_t(width * height), 0), width, height);
    };
    // Progress moves before the mask is checked, so a key whose bitmap cannot be made still counts
    // as finished. Mask and outcome are written together, which keeps both maps on the same keys.
    const auto record = [&output, progress = inputs.progress](const EditorSegmentationKey& key, editing::ImageHandle mask,
                                                              EditorSegmentationOutcome outcome) {
        if (progress) {  // the key's mask is delivered, or cannot be
            progress->advance();
            progress->finishKey();
        }
        if (!mask)
            return;  // not even a blank mask could be made: nothing is recorded
        output.masks[key] = std::move(mask);
        output.outcomes[key] = std::move(outcome);
    };

    std::shared_ptr<const Result> analysis = inputs.cachedAnalysis;
    // Set before the wait, so a task that yields null is awaited for one key only; later scene
    // keys go straight to the unavailable outcome.
    bool awaitedTask = false;
    for (const EditorSegmentationKey& key : inputs.keys) {  // key order, a stable kind order
        if (key.kind == MaskKind::subject) {
            if (!inputs.proxy)
                continue;
            auto analysing = awaitStdFuture(inputs.subjectAnalysis(inputs.proxy));
            EditorSubjectAnalysisResult subject = co_await std::move(analysing);
            if (subject.mask) {
                const bool blank = editing::isBlankMaskBitmap(subject.mask);
                record(key, subject.mask, blank ? EditorSegmentationOutcome::absent() : EditorSegmentationOutcome::present());
            } else {
                // A failed analysis is no finding: the subject is unavailable, not absent.
                record(key, blankMask(proxyWidth, proxyHeight), EditorSegmentationOutcome::unavailable(subject.error));
            }
            continue;
        }
        // No tokens means that no class is chosen, which is a cleared mask and not a failure. Sky
        // passes because it is selected without tokens.
        if (key.tokens.empty() && key.kind != MaskKind::sky) {
            record(key, blankMask(blankWidth, blankHeight), EditorSegmentationOutcome::cleared());
            continue;
        }
        // Tested before the wait below, so a key with an unknown token does not wait for the scene
        // analysis. One unknown token refuses the whole key, even beside known ones.
        if (const std::vector<std::string> unknown = unrecognizedTokens(key); !unknown.empty()) {
            record(key, blankMask(blankWidth, blankHeight),
                   EditorSegmentationOutcome::unavailable(unrecognizedSelectorMessage(key, unknown)));
            continue;
        }
        if (!analysis && inputs.analysisTask && !awaitedTask) {
            awaitedTask = true;
            auto waiting = awaitSharedFuture(inputs.analysisTask->result);
            analysis = co_await std::move(waiting);
        }
        if (!analysis || !inputs.proxy) {
            record(key, blankMask(blankWidth, blankHeight),
                   EditorSegmentationOutcome::unavailable(
                       sceneUnavailableMessage(key.kind, QStringLiteral("The shared analysis producer returned no result."))));
            continue;
        }
        output.sceneAnalysis = analysis;
        output.sceneAnalysisKey = inputs.analysisKey;

        // The lambda holds its own copies of the key and of both shared pointers, so the analysis
        // and the pixels stay alive for as long as the worker needs them.
        auto delineating = QtConcurrent::run(&QXSAMDelineation::delineationQueue(), [key, analysis, proxy = inputs.proxy] {
            return delineatedSceneMask(key, *analysis, *proxy);
        });
        std::optional<editing::ImageHandle> delineated = co_await delineating;
        editing::ImageHandle mask;
        if (delineated) {
            mask = std::move(*delineated);
        } else {
            auto composing = QtConcurrent::run(&editorWaitPool(),
                                               [key, analysis, proxy = inputs.proxy] { return composeSceneMask(key, *analysis, *proxy); });
            mask = co_await composing;
        }
        const QXSceneModelStatus& status = analysis->modelStatus;
        if (!mask) {  // whatever the model's status: the analysis gave no mask to show
            record(key, blankMask(blankWidth, blankHeight),
                   EditorSegmentationOutcome::unavailable(
                       sceneUnavailableMessage(key.kind, QStringLiteral("The mask bitmap could not be created."))));
            continue;
        }
        const bool blank = editing::isBlankMaskBitmap(mask);
        EditorSegmentationOutcome outcome = blank ? EditorSegmentationOutcome::absent() : EditorSegmentationOutcome::present();
        // Cancelled overrides the finding for every kind, even when the mask has pixels. An
        // unavailable model spares a sky mask with pixels, which stays present, whereas a blank
        // sky or a land mask becomes unavailable. The bitmap is recorded in each case.
        if (status.value == QXSceneModelStatus::Case::cancelled)
            outcome = EditorSegmentationOutcome::unavailable(
                sceneUnavailableMessage(key.kind, QStringLiteral("Scene analysis was cancelled before it completed.")));
        else if (status.value == QXSceneModelStatus::Case::unavailable && (key.kind != MaskKind::sky || blank))
            outcome = EditorSegmentationOutcome::unavailable(sceneUnavailableMessage(key.kind, QString::fromStdString(status.message)));
        record(key, std::move(mask), std::move(outcome));
    }
    // A cached analysis may have served no key, for example when only the subject was asked for;
    // it is still handed back with its key.
    if (analysis && !output.sceneAnalysis) {
        output.sceneAnalysis = analysis;
        output.sceneAnalysisKey = inputs.analysisKey;
    }
    co_return output;
}

}  // namespace ovelmere

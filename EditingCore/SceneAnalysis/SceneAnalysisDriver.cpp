/*
 * Turns an image into a map with one class per analysis cell. analyze queues a job whose body,
 * analyzeScene, measures the pixels on a reduced grid, runs the model on the full frame and then
 * on each crop, and passes the grids to resolveScene. There the votes are merged and then refined
 * by the family, water and sky stages, with building and pavement cells written last. Cancellation
 * and expected failures leave early but still return a Result of full size. The loaded model is
 * the state that jobs share, which is why they run one after another.
 */
#include "EditingCore/SceneAnalysis/SceneAnalysisDriver.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "EditingCore/SceneAnalysis/ConsensusResolution.h"
#include "EditingCore/SceneAnalysis/CropLayout.h"
#include "EditingCore/SceneAnalysis/FamilyRefinement.h"
#include "EditingCore/SceneAnalysis/PersonPavementBands.h"
#include "EditingCore/SceneAnalysis/ProtectedBuildingStructure.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "EditingCore/SceneAnalysis/SkyOwnership.h"
#include "EditingCore/SceneAnalysis/WaterSurface.h"

namespace ovelmere::editing {

namespace QXSceneAnalysis {

namespace {

constexpr float kLogLumaFloor = -8.317766f;  // the log of 2^-12

// -1 marks a cell without a class. An empty list passes, so callers compare the size separately.
bool inRange(const std::vector<int32_t>& ids)
{
    return std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id >= -1 && id <= 200; });
}

// Gives nothing when the rectangle is empty or leaves the image, which the caller records as a
// failed crop. Rows are copied one by one at four bytes per pixel: for x 2, y 1 and width 3 in an
// image 10 wide, the first copy starts at byte (1 * 10 + 2) * 4 = 48 and takes 12 bytes.
std::optional<SceneImage> cutCrop(const SceneImage& image, const PixelRect& rect)
{
    if (rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1 || rect.x + rect.width > image.width ||
        rect.y + rect.height > image.height)
        return std::nullopt;
    SceneImage crop{rect.width, rect.height, std::vector<uint8_t>(size_t(rect.width * rect.height * 4))};
    for (int64_t row = 0; row < rect.height; ++row)
        std::copy_n(image.rgba.begin() + std::ptrdiff_t(((rect.y + row) * image.width + rect.x) * 4), rect.width * 4,
                    crop.rgba.begin() + std::ptrdiff_t(row * rect.width * 4));
    return crop;
}

// Builds the result of a cancelled job without running any resolving stage: every class is -1 and
// every family is other, while the features keep whatever was measured so far. The sizes must be
// read before features is moved into the result.
std::shared_ptr<const Result> cancelledResult(const QXSceneAnalysisKey& key, QXSceneImageFeatures features,
                                              int64_t sourceWidth, int64_t sourceHeight)
{
    auto result = std::make_shared<Result>();
    const int64_t w = std::max<int64_t>(1, sourceWidth), h = std::max<int64_t>(1, sourceHeight);
    const size_t n = size_t(features.width * features.height);
    result->key = key;
    result->width = features.width;
    result->height = features.height;
    result->features = std::move(features);
    result->cropPredictions = placeholderCropPredictions(w, h, CropPrediction::Status::notAttempted);
    result->fullClassIDs.assign(n, -1);
    result->resolvedClassIDs.assign(n, -1);
    result->families.assign(n, QXSceneFamily::other);
    result->modelStatus = QXSceneModelStatus::cancelled();
    result->cropLayoutHasCompleteCoverage = layoutHasCompleteCoverage(w, h);
    result->cropConsensusCoverageFraction = consensusCoverageFraction(w, h);
    result->waterSurfaceSubtypes.assign(n, -1);
    result->analysisSourceWidth = w;
    result->analysisSourceHeight = h;
    return result;
}

}  // namespace

// A 4000 by 3000 image has scale 0.192 and gives 768 by 576. The minimum of 8 wins over the
// proportions: 1536 by 4 gives 768 by 8, and a 4 by 4 image gets a grid larger than itself. The
// inner maximum of 1 keeps a zero size from dividing by zero.
std::pair<int64_t, int64_t> analysisGridSize(int64_t width, int64_t height)
{
    const double scale = std::min(1.0, 768.0 / double(std::max<int64_t>(1, std::max(width, height))));
    return {std::max<int64_t>(8, int64_t(std::round(scale * double(width)))),
            std::max<int64_t>(8, int64_t(std::round(scale * double(height))))};
}

QXSceneImageFeatures computeImageFeatures(const SceneImage& image)
{
    if (!image.isValid())
        throw QXSceneAnalysisError();
    const auto [w, h] = analysisGridSize(image.width, image.height);
    cv::Mat drawn;
    // OpenCV's exception is turned into QXSceneAnalysisError, the one type analyzeScene catches
    // around this call to report an unusable image buffer.
    try {
        // The matrix wraps the caller's pixels without copying them. Its constructor wants a
        // mutable pointer, hence the cast; the resize only reads them.
        const cv::Mat source(int(image.height), int(image.width), CV_8UC4, const_cast<uint8_t*>(image.rgba.data()));
        // One shrinking side is enough to choose area averaging, even when the minimum of 8
        // enlarges the other. Linear interpolation is left for grids that shrink in neither
        // direction.
        const bool shrinking = w < image.width || h < image.height;
        cv::resize(source, drawn, cv::Size(int(w), int(h)), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    } catch (const cv::Exception&) {
        throw QXSceneAnalysisError();
    }
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(w, h);
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* row = drawn.ptr<uint8_t>(int(y));
        for (int64_t x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            const float r = float(row[4 * x]) / 255.0f, g = float(row[4 * x + 1]) / 255.0f, b = float(row[4 * x + 2]) / 255.0f;
            const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            f.luma[i] = luma;
            // The floor keeps the logarithm finite for black cells, and the gradients computed
            // from it below.
            f.logLuma[i] = luma <= 1.0f / 4096.0f ? kLogLumaFloor : std::log(luma);
            const float sum = r + g + b;
            // Almost black cells keep the neutral chroma, since dividing by so small a sum would
            // magnify noise.
            if (sum > 0.0001f) {
                f.chromaR[i] = r / sum;
                f.chromaG[i] = g / sum;
                f.chromaB[i] = b / sum;
            }
            const float high = std::max({r, g, b}), low = std::min({r, g, b});
            f.saturation[i] = high <= 0.0001f ? 0.0f : (high - low) / high;
        }
    }
    // A second pass is needed because each cell reads the logLuma of the row below it. The
    // outermost cells lack a full ring of neighbours and keep their neutral gradient and texture.
    if (w > 2 && h > 2)
        for (int64_t y = 1; y <= h - 2; ++y)
            for (int64_t x = 1; x <= w - 2; ++x) {
                const auto at = [&](int64_t dy, int64_t dx) { return f.logLuma[size_t((y + dy) * w + x + dx)]; };
                // Sobel differences of log luma respond to brightness ratios, so an edge scores
                // alike in light and shade. The weights add up to 8 for a slope of 1 per cell,
                // which 0.125 undoes: a slope of 0.1 gives gx 0.8 and a magnitude of 0.1.
                const float gx = (at(-1, 1) + 2 * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2 * at(0, -1) + at(1, -1));
                const float gy = (at(1, -1) + 2 * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2 * at(-1, 0) + at(-1, 1));
                f.gradientMagnitude[size_t(y * w + x)] = std::min(1.0f, std::sqrt(gx * gx + gy * gy) * 0.125f);
                // The mean absolute difference from the centre cell, which itself adds zero but is
                // counted in the 9: eight neighbours that each differ by 0.18 give 1.44 / 9 =
                // 0.16.
                float texture = 0;
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx)
                        texture += std::fabs(at(dy, dx) - at(0, 0));
                f.localTexture[size_t(y * w + x)] = std::min(1.0f, texture / 9.0f);
            }
    return f;
}

bool isValidWaterOutput(const QXWaterMask::Output& water, int64_t cellCount)
{
    return water.diagnostics.inputWasValid && int64_t(water.classIDs.size()) == cellCount && inRange(water.classIDs) &&
           int64_t(water.surfaceSubtypes.size()) == cellCount &&
           std::all_of(water.surfaceSubtypes.begin(), water.surfaceSubtypes.end(),
                       [](int32_t id) { return id == -1 || id == 148 || id == 155 || id == 178; });
}

// Runs the stages in a fixed order, each reading the map left by the one before. It also serves
// the failure paths, where fullGrid is empty, so a result has the same shape with or without a
// model. Every output that is a map is checked for size before use, and a rejected one is replaced
// by the previous map or by -1.
std::shared_ptr<const Result> resolveScene(const QXSceneAnalysisKey& key, QXSceneImageFeatures features,
                                           int64_t sourceWidth, int64_t sourceHeight,
                                           const std::optional<ClassGrid>& fullGrid,
                                           const std::vector<CropPrediction>& predictions, QXSceneModelStatus status)
{
    const int64_t n = features.width * features.height;
    const std::vector<CropPrediction> crops = alignCropPredictions(predictions, sourceWidth, sourceHeight);
    const ClassFamilyTable table = classFamilyTable();
    // Crops vote only beside a full-frame grid. Without one they are withheld here, though the
    // result still lists them.
    const Resolution r = resolveConsensus(fullGrid, fullGrid ? crops : std::vector<CropPrediction>{}, features.width,
                                          features.height, sourceWidth, sourceHeight, table);
    const QXSceneFamilyRefinement::Output out =
        QXSceneFamilyRefinement::refine(features, r.fullClassIDs, r.resolvedClassIDs, r.cropOverrode, r.winningVotes,
                                        r.voteMargins, r.winningFamilies, r.familyWinningVotes, r.familyVoteMargins,
                                        r.rawCropEvidence);
    // These defaults stand when the refinement rejects its input: no protected cells, no pavement
    // mask and no water subtypes.
    std::vector<int32_t> current;
    std::vector<bool> protectedCells(size_t(n), false), clear;
    std::vector<int32_t> subtypes(size_t(n), -1);
    QXWaterMaskDiagnostics waterDiagnostics;
    if (out.diagnostics.inputWasValid) {
        current = out.classIDs;
        // Water is delineated before building cells are written into current, so it sees the
        // refined map as it was. Only its subtypes and diagnostics are taken; its class ids are
        // checked but never copied into the map.
        const QXWaterMask::Output water =
            QXWaterMask::delineate(features, r.fullClassIDs, current, r.resolvedClassIDs, r.cropOverrode,
                                   r.winningVotes, r.voteMargins, r.rawCropEvidence);
        if (isValidWaterOutput(water, n))
            subtypes = water.surfaceSubtypes;
        else
            writeConsoleLine("QXSceneAnalysis: Water surface output was invalid; delivering no surface");
        waterDiagnostics = water.diagnostics;
        clear = QXSceneFamilyRefinement::personColouredPavementMask(features, r.fullClassIDs, r.resolvedClassIDs,
                                                                    r.rawCropEvidence);
        if (out.protectedBuiltWaterPixels.size() == current.size()) {
            const std::vector<bool> structure =
                QXSceneFamilyRefinement::protectedBuildingStructure(features, r.fullClassIDs, r.resolvedClassIDs, current);
            for (size_t i = 0; i < current.size(); ++i)
                if (out.protectedBuiltWaterPixels[i] || (i < structure.size() && structure[i])) {
                    // Written before the sky stage so that it sees these cells as building, and
                    // remembered so that they can be restored after it.
                    current[i] = 197;
                    protectedCells[i] = true;
                }
        } else {
            writeConsoleLine("QXSceneAnalysis: Protected Building structure was invalid; preserving family resolution");
        }
    } else {
        writeConsoleLine("QXSceneAnalysis: Family refinement rejected inconsistent evidence; preserving full-frame ownership");
        current = r.fullClassIDs;
    }
    // From here on the map has exactly one entry per cell, which the sky stage and the loops over
    // final rely on.
    if (int64_t(current.size()) != n)
        current.assign(size_t(std::max<int64_t>(0, n)), -1);

    QXSkyMask::RefineResult sky = QXSkyMask::refine(features, r.fullClassIDs, current, status.isAvailable(),
                                                    r.rawCropEvidence, r.cropOverrode, subtypes);
    std::vector<int32_t> final = current;
    if (sky.classIDs.size() == current.size() && inRange(sky.classIDs))
        final = std::move(sky.classIDs);
    else
        writeConsoleLine("QXSceneAnalysis: Sky refinement returned an invalid ownership map; preserving semantic resolution");
    // The sky stage may have given protected cells another class, so building is put back over its
    // answer.
    for (size_t i = 0; i < final.size(); ++i)
        if (protectedCells[i])
            final[i] = 197;
    // Pavement clearing comes last and therefore wins: a cell that is both protected and in this
    // mask ends as -1, not 197.
    if (clear.size() == final.size())
        for (size_t i = 0; i < final.size(); ++i)
            if (clear[i])
                final[i] = -1;

    auto result = std::make_shared<Result>();
    result->key = key;
    result->width = features.width;
    result->height = features.height;
    // The move must wait until all stages have read features and the width and height have been
    // copied.
    result->features = std::move(features);
    result->fullPrediction = fullGrid;
    result->cropPredictions = crops;
    result->fullClassIDs = r.fullClassIDs;
    // Families are derived from the finished map, before it is moved away, so they always agree
    // with the resolved classes.
    result->families.reserve(final.size());
    for (int32_t id : final)
        result->families.push_back(familyOf(table, id));
    result->resolvedClassIDs = std::move(final);
    result->modelStatus = std::move(status);
    result->cropLayoutHasCompleteCoverage = layoutHasCompleteCoverage(sourceWidth, sourceHeight);
    result->cropConsensusCoverageFraction = consensusCoverageFraction(sourceWidth, sourceHeight);
    result->waterDiagnostics = waterDiagnostics;
    result->skyDiagnostics = sky.diagnostics;
    result->waterSurfaceSubtypes =
        subtypes.size() == result->resolvedClassIDs.size() ? subtypes : std::vector<int32_t>(size_t(n), -1);
    result->analysisSourceWidth = sourceWidth < 1 ? result->width : sourceWidth;
    result->analysisSourceHeight = sourceHeight < 1 ? result->height : sourceHeight;
    return result;
}

}  // namespace QXSceneAnalysis

using namespace QXSceneAnalysis;

QXSceneAnalysisEngine::QXSceneAnalysisEngine(std::filesystem::path modelsFolder, std::function<void()> onFirstModelLoad)
    : m_store(std::move(modelsFolder)),
      m_onFirstModelLoad(std::move(onFirstModelLoad)),
      m_queue("com.quenmoor.Ovelmere.qxsceneanalysis", "qxsceneanalys")
{
}

QXSceneAnalysisEngine::~QXSceneAnalysisEngine() = default;

// The job owns its image, key, reporter and token, so the caller may drop its own at once. It
// holds the engine only as a plain pointer, which works because the queue is the first member to
// be destroyed.
void QXSceneAnalysisEngine::analyze(SceneImage image, QXSceneAnalysisKey key,
                                    std::shared_ptr<SceneAnalysisProgress> reporter,
                                    std::shared_ptr<CancellationToken> token, Completion completion)
{
    // The job dereferences the token unconditionally, so a missing one is replaced by a token
    // nobody can cancel.
    if (!token)
        token = std::make_shared<CancellationToken>();
    m_queue.async([this, image = std::move(image), key = std::move(key), reporter = std::move(reporter),
                   token = std::move(token), completion = std::move(completion)] {
        if (reporter)
            reporter->jobStarted();
        std::shared_ptr<const Result> result;
        try {
            result = analyzeScene(image, key, reporter.get(), *token);
        } catch (const std::exception& error) {
            writeConsoleLine(std::string("QXSceneAnalysis: Scene analysis failed: ") + error.what());
            // The fallback takes its sizes from the key and uses neutral features, so it depends
            // on nothing the failed analysis had computed.
            const auto [w, h] = analysisGridSize(key.proxyWidth, key.proxyHeight);
            result = resolveScene(key, QXSceneImageFeatures::neutral(w, h), std::max<int64_t>(1, key.proxyWidth),
                                  std::max<int64_t>(1, key.proxyHeight), std::nullopt, {},
                                  QXSceneModelStatus::unavailable(error.what()));
        }
        // Standing outside the try block, the completion cannot have its own exception mistaken
        // for a failed analysis and be called a second time.
        completion(std::move(result));
    });
}

// Loads on first use. A load that returns without a model is stored too and not repeated, so
// callers must test load.model; if the load throws, nothing is stored and the next analysis tries
// again. The reference stays valid because the value is never replaced.
DetrModelLoad& QXSceneAnalysisEngine::model()
{
    if (!m_model)
        m_model = loadDETRModel(m_store);
    return *m_model;
}

// The cheap checks come first, so a mismatched key or unusable image never causes a model load.
// The token is tested between the costly steps, not inside them, so a cancelled job first finishes
// the step it is in. Cancelled exits complete no further step on the reporter.
std::shared_ptr<const Result> QXSceneAnalysisEngine::analyzeScene(const SceneImage& image, const QXSceneAnalysisKey& key,
                                                                 SceneAnalysisProgress* reporter,
                                                                 const CancellationToken& token)
{
    const auto report = [&](EditorSegmentationStep step) {
        if (reporter)
            reporter->complete(step);
    };
    const auto [gridWidth, gridHeight] = analysisGridSize(image.width, image.height);
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(gridWidth, gridHeight);
    const int64_t srcW = image.width, srcH = image.height;
    if (token.isCancelled())
        return cancelledResult(key, std::move(features), srcW, srcH);
    const int64_t keyW = std::max<int64_t>(1, key.proxyWidth), keyH = std::max<int64_t>(1, key.proxyHeight);
    // The key must describe exactly this image, as a result stored under another size or version
    // would mislead its reader. The crop placeholders follow the key's size, while the neutral
    // grid follows the image's.
    if (key.analysisVersion != analysisVersion() || key.proxyWidth != srcW || key.proxyHeight != srcH) {
        auto result = resolveScene(key, std::move(features), keyW, keyH, std::nullopt,
                                   placeholderCropPredictions(keyW, keyH, CropPrediction::Status::notAttempted),
                                   QXSceneModelStatus::unavailable("The scene-analysis source key does not match this image proxy."));
        report(EditorSegmentationStep::sceneResolution);
        return result;
    }
    try {
        // If this throws, the assignment never happens and features still holds the neutral planes
        // made above.
        features = computeImageFeatures(image);
    } catch (const QXSceneAnalysisError&) {
        auto result = resolveScene(key, std::move(features), keyW, keyH, std::nullopt,
                                   placeholderCropPredictions(keyW, keyH, CropPrediction::Status::notAttempted),
                                   QXSceneModelStatus::unavailable("The scene-analysis image buffer could not be created."));
        report(EditorSegmentationStep::photometricAnalysis);
        return result;
    }
    report(EditorSegmentationStep::photometricAnalysis);
    if (token.isCancelled())
        return cancelledResult(key, std::move(features), srcW, srcH);
    DetrModelLoad& load = model();
    // Only the first analysis to get this far completes the modelLoad step. The flag is set before
    // the callback, so a callback that throws is not run again.
    if (!m_modelLoadReported) {
        m_modelLoadReported = true;
        report(EditorSegmentationStep::modelLoad);
        if (m_onFirstModelLoad)
            m_onFirstModelLoad();
    }
    if (token.isCancelled())
        return cancelledResult(key, std::move(features), srcW, srcH);
    // Without a model the measured features are still passed on, so the stages in resolveScene
    // work from real pixels but no class votes.
    if (!load.model) {
        auto result = resolveScene(key, std::move(features), srcW, srcH, std::nullopt,
                                   placeholderCropPredictions(srcW, srcH, CropPrediction::Status::modelUnavailable),
                                   QXSceneModelStatus::unavailable(load.failureMessage));
        report(EditorSegmentationStep::sceneResolution);
        return result;
    }
    // An empty grid does not end the job: the crops still run and are listed, but resolveScene
    // keeps them out of the vote.
    const std::optional<ClassGrid> fullGrid = runDETR(image, *load.model, reporter);
    if (token.isCancelled())
        return cancelledResult(key, std::move(features), srcW, srcH);
    std::vector<CropPrediction> predictions;
    for (const CropPlacement& placement : cropLayout(srcW, srcH)) {
        if (token.isCancelled())
            return cancelledResult(key, std::move(features), srcW, srcH);
        // The entry starts as cropCreationFailed and keeps that status if no crop can be cut.
        // Failed crops are appended as well, so every placement has one entry.
        CropPrediction prediction{placement.row, placement.column, placement.rect, std::nullopt,
                                  CropPrediction::Status::cropCreationFailed};
        if (const std::optional<SceneImage> crop = cutCrop(image, placement.rect)) {
            prediction.grid = runDETR(*crop, *load.model, reporter);
            prediction.status = prediction.grid ? CropPrediction::Status::available : CropPrediction::Status::inferenceFailed;
        }
        predictions.push_back(std::move(prediction));
    }
    // Catches a cancellation during the last crop, which the test inside the loop would miss.
    // After this point the job runs to its end.
    if (token.isCancelled())
        return cancelledResult(key, std::move(features), srcW, srcH);
    // Availability depends on the full frame alone; failed crops show only in their own status.
    QXSceneModelStatus status =
        fullGrid ? QXSceneModelStatus::available()
                 : QXSceneModelStatus::unavailable("DETR full-frame inference did not produce a valid semantic map.");
    auto result = resolveScene(key, std::move(features), srcW, srcH, fullGrid, predictions, std::move(status));
    report(EditorSegmentationStep::sceneResolution);
    return result;
}

}  // namespace ovelmere::editing

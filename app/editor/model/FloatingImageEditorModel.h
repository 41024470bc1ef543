#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/FileIO/AtomicExportFileWriter.h"
#include "EditingCore/ModelPasses/DenoisePass.h"
#include "app/editor/common/EditorModelTypes.h"
#include "app/editor/common/EditorProgressCoordinator.h"
#include "app/editor/model/EditorSectionExpansion.h"
#include "app/editor/model/EditorSegmentationProgress.h"
#include "app/editor/model/EditorStartingPoints.h"
#include "app/editor/model/EditorToneCurveEditScope.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"
#include "app/editor/passes/EditorModelPasses.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

#include <QUndoStack>
#include <QWidget>

namespace ovelmere {

struct EditorServices;
class EditorMaskModel;
class SinglePhotoDownload;
class EditorSegmentation;
class EditorRangeSession;
class EditorSemanticInstanceController;
class EditorMLLaneCancellation;

// Long edges of the two working images: the proxy rendered at once, the settle source after a pause.
inline constexpr int kProxyLongEdge = 2048;
inline constexpr int kSettleLongEdge = 4096;

// The state of one editor window: the photo, its recipe, the decoded sources, the preview
// renders, undo bookkeeping and recipe persistence. Main thread only; the engine renders on its
// own queue and results come back through coroutines that check `this` still exists.
// Observed properties notify through their signals only when the value changes.
class FloatingImageEditorModel : public QObject {
    Q_OBJECT
public:
    using Recipe = editing::NegativeConversionRecipe;

    // Delays of the open editor: settle render after the last request, recipe write after the
    // last change, the window within which continuous edits join one undo step.
    static constexpr std::chrono::milliseconds settleDelay{500};
    static constexpr std::chrono::milliseconds persistDelay{800};
    static constexpr std::chrono::milliseconds coalesceWindow{800};

    FloatingImageEditorModel(coreapi::ImageRecord record, EditorServices& services, QObject* parent = nullptr);
    ~FloatingImageEditorModel() override;

    // --- source and identity
    const coreapi::ImageRecord& record() const { return m_record; }
    const std::string& editedPath() const { return m_editedPath; }
    int64_t fullSourceWidth() const { return m_fullSourceWidth; }
    int64_t fullSourceHeight() const { return m_fullSourceHeight; }
    const editing::ImageHandle& proxySource() const { return m_proxySource; }
    const editing::ImageHandle& settleSource() const { return m_settleSource; }
    int64_t sourceGeneration() const { return m_sourceGeneration; }
    const std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity>& sourceContentIdentity() const
    {
        return m_sourceContentIdentity;
    }

    // --- loading and persistence
    bool isLoading() const { return m_isLoading; }
    // The download of an online-only original before editing, while it runs.
    const std::shared_ptr<SinglePhotoDownload>& materializeDownload() const { return m_materializeDownload; }
    bool isMaterializing() const { return m_materializeDownload != nullptr; }
    // Stops that download (the open then fails as not downloaded).
    void cancelMaterialize();
    bool isSettling() const { return m_isSettling; }
    // A proxy render has been started and has not landed yet.
    bool isProxyRenderInFlight() const { return m_proxyRenderInFlight; }
    const std::optional<QString>& loadFailureMessage() const { return m_loadFailureMessage; }
    RecipePersistencePhase recipePersistencePhase() const { return m_phase; }
    uint64_t recipeGeneration() const { return m_recipeGeneration; }
    uint64_t persistedRecipeGeneration() const { return m_persistedRecipeGeneration; }

    // The open flow: stored recipe, source identity, full decode, proxy and settle images, the
    // second identity check, the first render. Does nothing unless the phase is `loading`.
    QCoro::Task<void> load();
    // Asks whether to download an online-only original at `path` (a photo library's, when it has
    // the library's identifier) and downloads it with its progress and Cancel; whether the file
    // is now on disk.
    QCoro::Task<bool> offerCloudDownload(std::optional<std::string> assetIdentifier, std::string path);
    void failLoad(const QString& message);
    // Window teardown: stops renders and timers, writes a recipe not yet stored, phase `closed`.
    void stopBackgroundWork();
    void closeRecipePersistence();

    // --- recipe and undo
    const Recipe& recipe() const { return m_recipe; }
    // Assigns the recipe; a change runs the funnel once a proxy source exists.
    void setRecipeValue(const Recipe& recipe);
    // One discrete, named edit (an enclosing pending name wins).
    void setRecipe(const Recipe& recipe, const QString& undoName);
    // The undo handler: assigns without registering a step.
    void restoreRecipe(const Recipe& recipe);
    void setUndoStack(QUndoStack* stack) { m_undoStack = stack; }
    QUndoStack* undoStack() const { return m_undoStack; }
    void beginUndoBracket(const QString& name);
    void endUndoBracket();

    // --- tone curve scopes, starting points and crop edits (EditorModelToolActions.cpp)
    editing::ToneCurveSettings toneCurveSettings(const EditorToneCurveEditScope& scope) const;
    // Without a name the ordinary undo rules apply; a mask scope whose layer is gone changes nothing.
    void setToneCurve(const editing::ToneCurveSettings& settings, const EditorToneCurveEditScope& scope);
    void setToneCurve(const editing::ToneCurveSettings& settings, const EditorToneCurveEditScope& scope, const QString& undoName);
    void resetToneCurveChannel(editing::ToneCurveChannel channel, const EditorToneCurveEditScope& scope);
    // Every change from begin to end is one undo step under the name; a second begin does nothing.
    void beginToneCurveGraphGesture(const QString& undoName);
    void endToneCurveGraphGesture();
    bool toneCurveGraphGestureOpen() const { return m_toneCurveGraphGestureOpen; }
    void applyToneStartingPoint(EditorToneStartingPoint point);
    void applyColorStartingPoint(EditorColorStartingPoint point);
    // A crop as the overlay shows it (unit rectangle on the turned, straightened photo) and the
    // angle: stored as the recipe's crop (none when it is unusable or the whole frame).
    void setCrop(const editing::RectD& rect, double angleDegrees);
    void resetCrop();
    // Leaves the active tool (nothing without one) and renders again.
    void closeActiveTool();
    // Denoise amount 0 and chroma-only off; the loupe session stays open.
    void resetDetailControls();
    // OK of the detail surface: the values now set stay when the tool closes.
    void applyDetailSession();

    // --- tools and edit actions
    std::optional<EditorTool> activeTool() const { return m_activeTool; }
    void setActiveTool(std::optional<EditorTool> tool);
    void toggleCropTool();
    void toggleHealTool();
    void toggleDetailTool();
    void toggleMaskTool();
    void clearHealSpots();
    // A finished heal stroke: points in display unit coordinates, the radius a fraction of the
    // displayed width. Each point becomes a model heal spot of one new stroke, as one "Heal" step.
    void addHealStroke(const std::vector<editing::PointD>& points, double radius);
    void setMonochrome(bool on);
    EditorCropAspect cropAspect() const { return m_cropAspect; }
    void selectCropAspect(EditorCropAspect aspect);
    void flipCropAspect();
    double healBrushRadius() const { return m_healBrushRadius; }
    void setHealBrushRadius(double radius);
    void rotateClockwise();
    void rotateCounterClockwise();
    // The recipe the canvas renders: without crop and straighten while the crop tool is open.
    Recipe previewRecipe() const;

    // --- display
    const QImage& displayImage() const { return m_displayImage; }
    // While the photo opens: a first look at it, decoded small and rendered with the recipe, until
    // the first preview replaces it (or the open fails). Null otherwise.
    const QImage& openingImage() const { return m_openingImage; }
    const QImage& originalImage() const { return m_originalImage; }
    const std::optional<HistogramData>& histogram() const { return m_histogram; }
    EditorZoomMode zoomMode() const { return m_zoomMode; }
    void setZoomMode(EditorZoomMode mode);
    EditorCompareMode compareMode() const { return m_compareMode; }
    void setCompareMode(EditorCompareMode mode);
    // The photo's rectangle in window coordinates while the canvas shows it fitted; the pointer
    // over it while a canvas tool is armed. The rectangle notifies only when its value changes; the
    // overlays follow the pointer through their own mouse events, so nothing watches its copy here.
    const std::optional<QRectF>& canvasFittedRectInWindow() const { return m_canvasFittedRectInWindow; }
    void setCanvasFittedRectInWindow(std::optional<QRectF> rect);
    const std::optional<QPointF>& canvasPointerInWindow() const { return m_canvasPointerInWindow; }
    void setCanvasPointerInWindow(std::optional<QPointF> point);
    // A tool that works by pointing at the photo is armed: the white-balance tool, or, with the
    // mask tool, a live mask white-balance pick, a range session or a pending linear placement
    // for the selected layer.
    bool isCanvasToolArmed() const;
    // The split divider as a fraction of the compare view's width; kept while the mode changes.
    double splitPosition() const { return m_splitPosition; }
    void setSplitPosition(double position) { m_splitPosition = position; }
    std::optional<EditorDisplayTransform> currentDisplayTransform() const;
    // The pixel size of the image the canvas shows (the preview recipe's) and of what a full
    // save writes (the recipe's); none until the full source size is known.
    std::optional<editing::SizeD> canvasPixelSize() const;
    std::optional<editing::SizeD> outputPixelSize() const;
    std::optional<editing::PointD> sourceUnitPoint(editing::PointD display) const;
    std::optional<editing::PointD> displayUnitPoint(editing::PointD source) const;

    // --- negative analysis
    // What a negative's conversion renders with: measured on the proxy source once per source
    // and analysis options, then kept for every render, measurement and save of the photo. None
    // for a positive, before the sources exist, or when the analysis fails (the conversion then
    // only inverts).
    QCoro::Task<std::optional<editing::NegativeAutoAnalysis>> negativeAnalysis(Recipe recipe);
    // The recipe's analysis options: film type, profile, pre-saturation, edge exclusion and
    // film-base sample, the numbers as the analysis uses them.
    static editing::NegativeAnalysisOptions analysisOptions(const Recipe& recipe);

    // --- preview rendering
    // Every re-render goes through here: the proxy tier at once (one running, one owed), the
    // settle tier 0.5 s after the last request; a newer request makes older settle results stale.
    void schedulePreviewRender();
    int64_t renderGeneration() const { return m_renderGeneration; }

    // --- detail loupe
    editing::PointD loupeCenter() const { return m_loupeCenter; }
    // Clamps the centre into the unit square and renders the loupe again, also when it did not move.
    void setLoupeCenter(editing::PointD center);
    const QImage& loupeImage() const { return m_loupeImage; }
    std::optional<editing::RectD> loupeDisplayUnitRect() const;
    // A denoise or sharpen model runs for the loupe.
    bool loupeModelRunning() const { return m_loupeModelRunning; }
    const editing::ImageHandle& loupeFullSource() const { return m_loupeFullSource; }
    // The last model outputs of the loupe, one entry each, with what they were computed for.
    const std::optional<std::pair<LoupeTileKey, editing::RasterHandle>>& loupeDenoisedTile() const { return m_loupeDenoisedTile; }
    const std::optional<std::pair<LoupeSharpenKey, editing::RasterHandle>>& loupeSharpenedTile() const
    {
        return m_loupeSharpenedTile;
    }
    // The loupe's square in pixels of a `width` × `height` source: at most 512 on a side, around
    // the centre (unit coordinates), kept inside the image.
    static editing::RectD loupeTileRect(int64_t width, int64_t height, editing::PointD center);
    // Renders the loupe again while the detail tool is open (loading its source first when needed);
    // a running render gives way. A current token keeps its progress operation, else a new one
    // carries on from the last loupe operation.
    void requestLoupeRender(std::optional<EditorProgressToken> progressToken = std::nullopt);
    // Closes the detail tool keeping the denoise settings now set (the reset of all edits).
    void closeDetailToolKeepingSettings();

    // --- segmentation progress
    // The fraction of the mask search shown (none while no search runs) and its message.
    const std::optional<double>& segmentationProgress() const { return m_segmentationProgress; }
    const std::optional<QString>& segmentationProgressMessage() const { return m_segmentationProgressMessage; }
    const std::shared_ptr<EditorSegmentationProgressReporter>& segmentationReporter() const { return m_segmentationReporter; }
    void setSegmentationReporter(std::shared_ptr<EditorSegmentationProgressReporter> reporter)
    {
        m_segmentationReporter = std::move(reporter);
    }
    // A search begins: a new "segmentation" operation, and a driver that turns the reporter's
    // state into the shown fraction eight times a second.
    void beginSegmentationProgress(const QString& message);
    // The search delivered its masks: "Mask search complete.".
    void finishSegmentationProgress();
    // The search was cancelled: the operation ends without a message.
    void cancelSegmentationProgress();

    // --- saving
    // The save command: does nothing without an image, a source, its identity or its size, or
    // while a save runs; otherwise starts the one save task.
    void saveEditedPhoto();
    const QString& savingStatus() const { return m_savingStatus; }
    // The "Tag the Saved Photo" prompt: the save waits while the window shows the sheet for
    // this record, until the window calls endCurationPresentation or the save is cancelled
    // (once is enough; a second call does nothing).
    const std::optional<coreapi::ImageRecord>& curationRecord() const { return m_curationRecord; }
    bool isPresentingCuration() const { return m_isPresentingCuration; }
    QCoro::Task<void> presentCurationAndWait(coreapi::ImageRecord record);
    void endCurationPresentation();
    // --- save state (the save pipeline sets these)
    bool isSaving() const { return m_isSaving; }
    bool isSaveWriteCommitted() const { return m_isSaveWriteCommitted; }
    void setSaving(bool saving);
    void setSaveWriteCommitted(bool committed) { m_isSaveWriteCommitted = committed; }
    // The recipe with the versions of the denoise and sharpen passes now loaded stamped where
    // it applies them and names none: what a save snapshots and compares.
    Recipe recipeWithModelVersions(const Recipe& recipe) const;
    // Full-resolution results a save computed, offered back from a later main-thread turn: each
    // is kept only while it still matches the edit (the recipe's spots, or the source generation
    // of a source-keyed denoise); an absent key keeps nothing.
    void rememberFullResolutionHeal(editing::ImageHandle image, std::vector<editing::HealSpot> spots);
    void rememberFullResolutionDenoise(editing::RasterHandle image, std::optional<EditorDenoiseCacheKey> key);
    // The model's full-strength denoise of the full-resolution photo under its key.
    const std::optional<std::pair<EditorDenoiseCacheKey, editing::RasterHandle>>& canonicalDenoisedFull() const
    {
        return m_canonicalDenoisedFull;
    }

    EditorSectionExpansion& sectionExpansion() { return m_sectionExpansion; }
    // The masks' selection, tools, brush and flattening.
    EditorMaskModel& masks() { return *m_masks; }
    EditorSegmentation& segmentation() const { return *m_segmentation; }
    EditorRangeSession& rangeSession() const { return *m_rangeSession; }
    // People and object masks: the chooser, its analyses and the stored components' masks.
    EditorSemanticInstanceController& semanticInstances() const { return *m_semanticInstances; }
    editing::ConversionEngine& engine() { return *m_engine; }
    // Set around a recipe change the system makes by itself (a finished flatten, an unfreeze).
    bool isApplyingSystemRecipeCorrection() const { return m_isApplyingSystemRecipeCorrection; }
    void setApplyingSystemRecipeCorrection(bool applying) { m_isApplyingSystemRecipeCorrection = applying; }
    EditorProgressCoordinator& editorProgress() { return m_editorProgress; }
    EditorModelPasses& modelPasses() { return *m_modelPasses; }
    // The white-balance eyedropper, its status line and the measured colour starting points.
    EditorWhiteBalancePicker& whiteBalance() { return *m_whiteBalance; }
    EditorMLRuntimes& mlRuntimes() const;
    EditorServices& services() { return m_services; }

    // Set by the window controller.
    void setHostWindow(QWidget* window) { m_hostWindow = window; }
    QWidget* hostWindow() const { return m_hostWindow; }
    void setOnRequestWindowClose(std::function<void()> close) { m_onRequestWindowClose = std::move(close); }

    // Runs between the decode and the second identity read (tests change the file there).
    void setAfterDecodeHook(std::function<void()> hook) { m_afterDecodeHook = std::move(hook); }
    // Installs decoded sources directly (benchmarks and tests of the render tiers).
    void installSourcesForTesting(editing::ImageHandle full, editing::ImageHandle proxy, editing::ImageHandle settle);

signals:
    void materializeDownloadChanged();
    // The save task ended, whatever its outcome.
    void saveFinished();
    void savingStatusChanged();
    void isPresentingCurationChanged();
    void curationEnded();
    void recipeChanged();
    void displayImageChanged();
    void openingImageChanged();
    void originalImageChanged();
    void histogramChanged();
    void isLoadingChanged();
    void isSettlingChanged();
    void loadFailureMessageChanged();
    void activeToolChanged();
    void zoomModeChanged();
    void compareModeChanged();
    void canvasFittedRectInWindowChanged();
    void cropAspectChanged();
    void healBrushRadiusChanged();
    void loupeImageChanged();
    void loupeModelRunningChanged();
    void loupeCenterChanged();
    // The full-resolution source arrived or was let go.
    void loupeFullSourceChanged();
    void segmentationProgressChanged();
    void phaseChanged();
    void isSavingChanged();
    // A render of the tier reached the display image.
    void previewRendered(ovelmere::EditorRenderTier tier);

private:
    void hideOverlayForMaskCurve(const EditorToneCurveEditScope& scope);
    void funnelRecipeChange(const Recipe& previous);
    void recordRecipeUndo(const Recipe& previous);
    void registerRecipeUndo(const QString& actionName, const Recipe& previous);
    void registerAdjustmentUndo(const Recipe& previous);
    void schedulePersistRecipe();
    void persistRecipeAfterPause();
    void activeToolDidChange(std::optional<EditorTool> old);
    void withPendingUndoName(const QString& name, const std::function<void()>& action);
    void applyCropAspect(bool flipOriginal);

    QCoro::Task<void> runSave(QUuid saveID, std::string source, int editedLongEdge,
                              editing::AtomicExportFileWriter::ExistingFileIdentity identity);
    QCoro::Task<void> presentSaveAlert(QString title, QString text);
    // "Some masks can’t be prepared": true when the user chose "Save Without Those Masks".
    QCoro::Task<bool> confirmSaveWithUnavailableMasks(QString detail);
    // The semantic masks of the snapshot for the export render; none when some cannot be
    // prepared and the user does not save without them.
    QCoro::Task<std::optional<editing::ComponentMaskMap>> confirmMasksForSave(Recipe snapshot);
    // The editor still runs this save on this source (else the save is cancelled).
    bool isStillEditing(const QUuid& saveID, const std::string& source) const;
    // Throws a cancellation when the editor moved on, the writer's source errors when the file changed.
    QCoro::Task<void> checkSaveSource(QUuid saveID, std::string source,
                                      editing::AtomicExportFileWriter::ExistingFileIdentity identity);
    void setSavingStatus(const QString& status);  // tells observers only of a change
    void reportSaveProgress(const QString& message, double fraction);

    // What a save's full-resolution passes take of the editor, once, when its masks are ready:
    // the pass objects as they are then (an absent one is skipped), the inpainter, and the cached
    // full-resolution heal and denoise that belong to this recipe and source.
    struct SavePassInputs {
        std::shared_ptr<editing::DenoisePass> denoise{};
        std::shared_ptr<editing::DenoisePass> sharpen{};
        std::shared_ptr<const editing::TileInpainter> inpainter{};
        editing::ImageHandle healed{};
        std::optional<EditorDenoiseCacheKey> denoiseKey{};
        editing::RasterHandle denoised{};
    };
    SavePassInputs savePassInputs(const Recipe& snapshot) const;
    // Heals, denoises and sharpens the decoded photo in the recipe's order, each model run on
    // the shared model lane; the image to render. Throws the save's cancellation, the source
    // check's errors or the failing pass's error.
    QCoro::Task<editing::ImageHandle> runSavePasses(QUuid saveID, std::string source,
                                                    editing::AtomicExportFileWriter::ExistingFileIdentity identity,
                                                    editing::RasterHandle decoded, Recipe snapshot, SavePassInputs inputs);
    // Stops the running save's model passes, before or while they hold the lane, and its wait
    // on the "Tag the Saved Photo" prompt.
    void cancelSavePasses();
    // Ends the prompt from the next turn of the main loop; nothing when the model is gone by then.
    void scheduleCurationDismissal();

    void renderProxyPreview();
    QCoro::Task<void> runProxyRender(editing::ImageHandle source, Recipe recipe);
    // The opening image of a JPEG opened with `recipe`, which needs no model passes or masks.
    QCoro::Task<void> showOpeningImage(std::string path, Recipe recipe);
    void setOpeningImage(QImage image);
    void settleAfterPause();
    QCoro::Task<void> runSettleRender(int64_t generation, Recipe recipe);
    void requestHistogram(const QImage& image);
    QCoro::Task<void> refreshHistogram(QImage image, int64_t generation);
    QCoro::Task<void> refreshOriginalImage(editing::ImageHandle source, Recipe recipe);
    struct LoupeModelRun {
        editing::RasterHandle image{};
        bool cancelled = false;  // without an image: cancelled, else failed
    };
    void startLoupeSourceLoad();
    QCoro::Task<void> loadLoupeFullSource(std::string path, EditorProgressToken token, int64_t sequence);
    QCoro::Task<void> runLoupeRender(EditorProgressToken token, int64_t sequence, std::shared_ptr<EditorMLLaneCancellation> laneCancel);
    struct LoupeStageOutcome {
        editing::ImageHandle image{};
        bool cancelled = false;  // without an image: cancelled, else failed
    };
    // One model stage of the loupe: the cached output or a model run (stored through `store`),
    // blended with `input`.
    QCoro::Task<LoupeStageOutcome> runLoupeStage(editing::RasterHandle cached, std::function<void(editing::RasterHandle)> store,
                                             std::shared_ptr<editing::DenoisePass> pass, editing::ImageHandle input, double amount,
                                             editing::DenoisePass::BlendMode mode,
                                             std::shared_ptr<EditorMLLaneCancellation> laneCancel, int64_t sequence);
    QCoro::Task<LoupeModelRun> runLoupeModel(std::shared_ptr<editing::DenoisePass> pass, editing::ImageHandle input,
                                             std::shared_ptr<EditorMLLaneCancellation> laneCancel, int64_t sequence);
    void cancelLoupeRender();
    // Leaving the tool: stops the load and render, ends the operation, drops the full source.
    void closeLoupe();
    bool isLoupeTokenCurrent(const EditorProgressToken& token) const;
    // A tile model finished loading: the loupe and a preview that wants denoise or sharpen render again.
    void mlRuntimeDidBecomeReady();
    void setLoupeModelRunning(bool running);
    void setLoupeFullSource(editing::ImageHandle source);
    double detailScaleFor(const editing::ImageHandle& source) const;

    void driveSegmentationProgress();
    void setSegmentationProgress(std::optional<double> fraction);

    // The analysis of one source under one set of options, shared by every task that asks for it
    // while it runs and afterwards.
    struct NegativeAnalysisEntry {
        int64_t sourceGeneration = 0;
        editing::NegativeAnalysisOptions options{};
        std::shared_future<editing::EngineResult<editing::NegativeAutoAnalysis>> result{};
    };

    void setDisplayImage(QImage image);
    void setIsLoading(bool loading);
    void setIsSettling(bool settling);
    void installSources(editing::ImageHandle full, editing::ImageHandle proxy, editing::ImageHandle settle);

    coreapi::ImageRecord m_record;
    EditorServices& m_services;
    std::string m_editedPath;
    EditorSectionExpansion m_sectionExpansion;
    EditorProgressCoordinator m_editorProgress;
    std::optional<EditorProgressToken> m_loupeProgressToken{};

    Recipe m_recipe{};
    bool m_isRestoringRecipe = false;
    bool m_isApplyingSystemRecipeCorrection = false;
    bool m_isInsideRecipeFunnel = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastEditAt{};
    QPointer<QUndoStack> m_undoStack{};
    std::optional<QString> m_pendingDiscreteUndoName{};
    int m_bracketedUndoDepth = 0;
    bool m_bracketedUndoDidPush = false;
    QString m_bracketedUndoName = QStringLiteral("Adjustment");
    bool m_toneCurveGraphGestureOpen = false;

    std::optional<EditorTool> m_activeTool{};
    double m_healBrushRadius = 12.0;
    EditorCropAspect m_cropAspect = EditorCropAspect::free;

    QImage m_displayImage{};
    QImage m_openingImage{};
    bool m_openingRenderInFlight = false;  // the first look's render, until its result is back
    QImage m_originalImage{};
    std::optional<EditorDisplayTransform> m_originalImageTransform{};
    std::optional<HistogramData> m_histogram{};
    std::unique_ptr<editing::ConversionEngine> m_engine;
    std::unique_ptr<EditorMaskModel> m_masks;
    std::unique_ptr<EditorModelPasses> m_modelPasses;
    std::unique_ptr<EditorWhiteBalancePicker> m_whiteBalance;
    std::unique_ptr<EditorSegmentation> m_segmentation;
    std::unique_ptr<EditorRangeSession> m_rangeSession;
    std::unique_ptr<EditorSemanticInstanceController> m_semanticInstances;
    int64_t m_renderGeneration = 0;
    QTimer m_settleTimer;
    int64_t m_settleGeneration = 0;
    Recipe m_settleRecipe{};
    bool m_proxyRenderInFlight = false;
    bool m_proxyRenderFollowUpQueued = false;
    int64_t m_histogramGeneration = 0;
    std::chrono::steady_clock::time_point m_lastHistogramUpdate{};
    EditorZoomMode m_zoomMode = EditorZoomMode::fit;
    EditorCompareMode m_compareMode = EditorCompareMode::edited;
    double m_splitPosition = 0.5;
    std::optional<QRectF> m_canvasFittedRectInWindow{};
    std::optional<QPointF> m_canvasPointerInWindow{};

    bool m_isLoading = true;
    std::shared_ptr<SinglePhotoDownload> m_materializeDownload;
    bool m_materializeCancelled = false;
    // The "model ready" reaction, from the open flow until the window's teardown.
    QMetaObject::Connection m_mlReadyConnection{};
    bool m_isSettling = false;
    std::optional<QString> m_loadFailureMessage{};
    RecipePersistencePhase m_phase = RecipePersistencePhase::loading;
    uint64_t m_recipeGeneration = 0;
    uint64_t m_persistedRecipeGeneration = 0;
    QTimer m_persistTimer;
    Recipe m_persistSnapshot{};
    uint64_t m_persistGeneration = 0;

    int64_t m_fullSourceWidth = 0;
    int64_t m_fullSourceHeight = 0;
    editing::ImageHandle m_proxySource{};
    editing::ImageHandle m_settleSource{};
    int64_t m_sourceGeneration = 0;
    std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity> m_sourceContentIdentity{};
    std::optional<NegativeAnalysisEntry> m_negativeAnalysis{};

    editing::PointD m_loupeCenter{0.5, 0.5};
    editing::ImageHandle m_loupeFullSource{};
    bool m_loupeSourceLoading = false;
    int64_t m_loupeLoadSequence = 0;
    int64_t m_loupeRenderSequence = 0;
    std::shared_ptr<EditorMLLaneCancellation> m_loupeLaneCancel{};
    bool m_loupeModelRunning = false;
    std::optional<std::pair<LoupeTileKey, editing::RasterHandle>> m_loupeDenoisedTile{};
    std::optional<std::pair<LoupeSharpenKey, editing::RasterHandle>> m_loupeSharpenedTile{};
    QImage m_loupeImage{};
    std::optional<std::pair<double, bool>> m_loupeSessionBaseline{};

    std::optional<double> m_segmentationProgress{};
    std::optional<QString> m_segmentationProgressMessage{};
    std::shared_ptr<EditorSegmentationProgressReporter> m_segmentationReporter{};
    QTimer m_segmentationProgressDriver;
    EditorSegmentationRamp m_segmentationRamp{};
    std::optional<EditorProgressToken> m_segmentationProgressToken{};

    bool m_isSaving = false;
    QString m_savingStatus = QStringLiteral("Saving the edited photo…");
    std::optional<QUuid> m_saveWorkID{};
    std::optional<EditorProgressToken> m_saveProgressToken{};
    std::optional<coreapi::ImageRecord> m_curationRecord{};
    bool m_isPresentingCuration = false;
    bool m_isSaveWriteCommitted = false;
    // Set when the editor stops: the running save's passes end and its source checks fail.
    std::shared_ptr<std::atomic<bool>> m_saveCancelled{};
    std::shared_ptr<EditorMLLaneCancellation> m_saveLaneCancellation{};
    std::optional<std::pair<EditorDenoiseCacheKey, editing::RasterHandle>> m_canonicalDenoisedFull{};

    QPointer<QWidget> m_hostWindow{};
    std::function<void()> m_onRequestWindowClose{};
    std::function<void()> m_afterDecodeHook{};
};

}  // namespace ovelmere

Q_DECLARE_METATYPE(ovelmere::EditorRenderTier)

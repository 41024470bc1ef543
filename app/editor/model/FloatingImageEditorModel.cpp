/*
 * Holds the recipe being edited and turns its changes into undo steps, renders and delayed writes.
 * Once a proxy source is installed, a change from outside the funnel passes through
 * funnelRecipeChange, which stamps versions, records undo, lets masks and segmentation catch up,
 * decides on a render, schedules the write and then emits recipeChanged. Tool changes run through
 * setActiveTool, which informs the white-balance picker, the model's own reaction and the masks in
 * that order. Asynchronous work is matched against generation counters for the source, the recipe
 * and the render, so late results can be told from current ones.
 */
#include "app/editor/model/FloatingImageEditorModel.h"

#include <algorithm>
#include <cmath>

#include <QUndoStack>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/RecipeUndoCommand.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "platform/log/Logger.h"

namespace ovelmere {

using editing::PointD;
using editing::RectD;
using editing::SizeD;
namespace CropGeometry = editing::CropGeometry;

namespace {

// Serves the colour record as well as the tone record in funnelRecipeChange.
const char* const kToneStartingPointCustom = "custom";

// Width ÷ height of a fixed aspect; none for free and original.
std::optional<double> presetRatio(EditorCropAspect aspect)
{
    // No image size is at hand here, hence the zeros. The original aspect depends on the size, so
    // it is sorted out first and applyCropAspect works it out itself.
    return aspect == EditorCropAspect::original ? std::nullopt : cropAspectRatio(aspect, 0, 0);
}

}  // namespace

// The edited path is read from m_record because the parameter has been moved from by then; this
// relies on m_record being declared before m_editedPath.
FloatingImageEditorModel::FloatingImageEditorModel(coreapi::ImageRecord record, EditorServices& services, QObject* parent)
    : QObject(parent), m_record(std::move(record)), m_services(services), m_editedPath(m_record.filePath),
      m_engine(std::make_unique<editing::ConversionEngine>(true)),
      m_masks(std::make_unique<EditorMaskModel>(*this, services.maskBakes))
{
    // Qt needs the type registered before it can carry it through a queued connection.
    qRegisterMetaType<EditorRenderTier>();
    m_settleTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the settle render waits the whole pause.
    m_settleTimer.setTimerType(Qt::PreciseTimer);
    m_settleTimer.setInterval(settleDelay);
    connect(&m_settleTimer, &QTimer::timeout, this, &FloatingImageEditorModel::settleAfterPause);
    // Each recipe change restarts this timer, so a run of quick edits leads to one write after the
    // pause.
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setInterval(persistDelay);
    connect(&m_persistTimer, &QTimer::timeout, this, &FloatingImageEditorModel::persistRecipeAfterPause);
    m_segmentationProgressDriver.setTimerType(Qt::PreciseTimer);
    // Eight progress steps a second.
    m_segmentationProgressDriver.setInterval(std::chrono::milliseconds(125));
    connect(&m_segmentationProgressDriver, &QTimer::timeout, this, &FloatingImageEditorModel::driveSegmentationProgress);
    m_modelPasses = std::make_unique<EditorModelPasses>(*m_engine, m_editorProgress, mlRuntimes(), EditorMLLane::shared());
    m_modelPasses->setEditedFile(m_editedPath);
    // The passes receive functions rather than values, so they read the recipe, source generation
    // and tool as these are at the time of asking.
    m_modelPasses->setCurrentSpots([this] { return m_recipe.spots; });
    m_modelPasses->setCurrentRecipe([this]() -> const Recipe& { return m_recipe; });
    m_modelPasses->setCurrentSourceGeneration([this] { return m_sourceGeneration; });
    m_modelPasses->setHealToolActive([this] { return m_activeTool == EditorTool::heal; });
    connect(m_modelPasses.get(), &EditorModelPasses::resultLanded, this, &FloatingImageEditorModel::schedulePreviewRender);
    // Created after m_masks, since the picker connects to the mask model in its constructor.
    m_whiteBalance = std::make_unique<EditorWhiteBalancePicker>(*this);
    // A service supplied by the caller takes precedence over the shared one. The same instance
    // service goes to both the segmentation and the semantic controller below.
    editing::SegmentationService& instances =
        m_services.instanceSegmentation ? *m_services.instanceSegmentation : sharedInstanceSegmentation();
    m_segmentation = std::make_unique<EditorSegmentation>(
        *this, m_services.sceneAnalysis ? *m_services.sceneAnalysis : sharedSceneAnalysisEngine(),
        instanceSubjectAnalysis(instances));
    connect(m_segmentation.get(), &EditorSegmentation::masksCommitted, this, &FloatingImageEditorModel::schedulePreviewRender);
    connect(m_segmentation.get(), &EditorSegmentation::masksCommitted, m_masks.get(), &EditorMaskModel::refreshOverlay);
    connect(m_segmentation.get(), &EditorSegmentation::outcomesChanged, m_masks.get(), &EditorMaskModel::stateChanged);
    m_rangeSession = std::make_unique<EditorRangeSession>(*this);
    m_semanticInstances = std::make_unique<EditorSemanticInstanceController>(
        *this, instances,
        m_services.personRegions ? *m_services.personRegions : editing::PersonRegionRuntimeStore::shared(), m_services.personLabels);
    // setActiveTool stores the new tool before it emits, so this sees the tool being entered and
    // ends the session on leaving the mask tool.
    connect(this, &FloatingImageEditorModel::activeToolChanged, m_semanticInstances.get(), [this] {
        if (m_activeTool != EditorTool::mask)
            m_semanticInstances->cancelSession();
    });
}

FloatingImageEditorModel::~FloatingImageEditorModel() { cancelSavePasses(); }

EditorMLRuntimes& FloatingImageEditorModel::mlRuntimes() const
{
    return m_services.mlRuntimes ? *m_services.mlRuntimes : EditorMLRuntimes::shared();
}

// ---------------------------------------------------------------- recipe funnel

void FloatingImageEditorModel::setRecipeValue(const Recipe& recipe)
{
    // An equal recipe ends here: no signal, undo step, render or write.
    if (recipe == m_recipe)
        return;
    const Recipe previous = std::exchange(m_recipe, recipe);
    // Before a source is installed there is nothing to render, and inside the funnel the outer run
    // finishes the job. In both cases the value is stored and announced without an undo step of
    // its own.
    if (!m_proxySource || m_isInsideRecipeFunnel) {
        emit recipeChanged();
        return;
    }
    funnelRecipeChange(previous);
}

void FloatingImageEditorModel::setRecipe(const Recipe& recipe, const QString& undoName)
{
    // An undo name already set by an outer action wins: a call made inside withPendingUndoName is
    // recorded under the outer name. The earlier state is put back afterwards.
    const std::optional<QString> remembered = m_pendingDiscreteUndoName;
    if (!m_pendingDiscreteUndoName)
        m_pendingDiscreteUndoName = undoName;
    setRecipeValue(recipe);
    m_pendingDiscreteUndoName = remembered;
}

void FloatingImageEditorModel::restoreRecipe(const Recipe& recipe)
{
    // The flag keeps the funnel from recording the restoration as a new undo step; rendering and
    // persistence go on as for other changes.
    m_isRestoringRecipe = true;
    setRecipeValue(recipe);
    m_isRestoringRecipe = false;
}

// The change is answered (recipeChanged) once its renders are queued, so the render runs while the
// inspector and the canvas follow it. A change made inside the funnel is answered at once.
void FloatingImageEditorModel::funnelRecipeChange(const Recipe& previous)
{
    // From here until the flag is cleared, setRecipeValue stores directly, so corrections made by
    // the masks or segmentation do not start a second funnel.
    m_isInsideRecipeFunnel = true;

    Recipe stamped = EditorMaskModel::invalidateChangedFlattenedMasks(m_recipe, previous);
    // The version is stamped at the moment the effect is first used. A recipe that already used
    // presence without a version keeps it absent, so editing such a recipe does not alter which
    // version it names. Dehaze follows the same rule.
    if (!stamped.presenceAlgorithmVersion && !previous.presenceAlgorithmVersion && !recipeUsesPresence(previous) &&
        recipeUsesPresence(stamped))
        stamped.presenceAlgorithmVersion = "presence-v1";
    if (!stamped.dehazeAlgorithmVersion && !previous.dehazeAlgorithmVersion && !recipeUsesDehaze(previous) &&
        recipeUsesDehaze(stamped))
        stamped.dehazeAlgorithmVersion = "dehaze-v1";
    // Applying a preset changes the record together with the tone, so a tone change under an
    // unchanged record must come from elsewhere. A recipe recorded as "deep", version 1, becomes
    // "custom" without a version once a tone control is moved.
    if (stamped.toneStartingPointID == previous.toneStartingPointID &&
        stamped.toneStartingPointVersion == previous.toneStartingPointVersion && !hasSameTone(stamped, previous)) {
        stamped.toneStartingPointID = kToneStartingPointCustom;
        stamped.toneStartingPointVersion.reset();
    }
    // The same test for temperature, tint and the balances, kept apart from tone so that a colour
    // edit leaves the tone preset's record standing.
    if (stamped.colorStartingPointID == previous.colorStartingPointID &&
        stamped.colorStartingPointVersion == previous.colorStartingPointVersion && !hasSameColor(stamped, previous)) {
        stamped.colorStartingPointID = kToneStartingPointCustom;
        stamped.colorStartingPointVersion.reset();
    }
    m_recipe = std::move(stamped);  // answered with the change itself

    if (!m_isRestoringRecipe)
        recordRecipeUndo(previous);
    // Runs after m_recipe holds the stamped value, and is told whether the change is a restoration
    // or a system correction.
    m_masks->reconcileAfterRecipeChange(previous, m_isRestoringRecipe, m_isApplyingSystemRecipeCorrection);
    // Semantic masks: stale runs stop, and a selector's outcome is sought even when nothing renders.
    m_segmentation->cancelStaleWork();
    m_segmentation->startIfNeeded();

    // Render decision: a change of masks that show no adjustment leaves the image as it was;
    // while cropping, crop rectangle and straighten changes alone are drawn by the crop overlay.
    bool render = !EditorMaskModel::changeLeavesRenderUnchanged(previous, m_recipe);
    if (m_activeTool == EditorTool::crop) {
        Recipe before = previous;
        Recipe now = m_recipe;
        // Both copies get the same neutral crop and angle, so what remains is a difference in
        // other settings. Straightening from 2° to 3° compares equal and renders nothing, while a
        // rotation still renders.
        before.cropRect.reset();
        now.cropRect.reset();
        before.straightenDegrees = 0;
        now.straightenDegrees = 0;
        render = render && before != now;
    }
    if (render)
        schedulePreviewRender();
    // The loupe is asked for separately from the preview, so it also follows changes that leave
    // the preview as it was.
    if (m_activeTool == EditorTool::detail)
        requestLoupeRender();
    // Comes late so that the snapshot includes corrections made to m_recipe earlier in the funnel.
    schedulePersistRecipe();
    // Cleared before the signal, so a listener that changes the recipe in response gets a full
    // funnel run of its own.
    m_isInsideRecipeFunnel = false;
    emit recipeChanged();
}

void FloatingImageEditorModel::recordRecipeUndo(const Recipe& previous)
{
    // Three cases in order of precedence: a named action gets its own step, an open bracket gets
    // one step in total, and other edits are merged by time. Clearing m_lastEditAt keeps the next
    // slider edit from merging across the named step.
    if (m_pendingDiscreteUndoName) {
        m_lastEditAt.reset();
        registerRecipeUndo(*m_pendingDiscreteUndoName, previous);
        return;
    }
    // The first change in a bracket pushes the state from before it. Later ones add nothing, so
    // one undo returns to where the bracket began.
    if (m_bracketedUndoDepth >= 1) {
        if (m_bracketedUndoDidPush)
            return;
        m_bracketedUndoDidPush = true;
        registerRecipeUndo(m_bracketedUndoName, previous);
        return;
    }
    registerAdjustmentUndo(previous);
}

void FloatingImageEditorModel::registerRecipeUndo(const QString& actionName, const Recipe& previous)
{
    // QUndoStack::push calls the command's redo at once. When that happens within the funnel, a
    // recipe set from there is stored without recording another step.
    if (m_undoStack)
        m_undoStack->push(new RecipeUndoCommand(*this, actionName, previous));
}

void FloatingImageEditorModel::registerAdjustmentUndo(const Recipe& previous)
{
    const auto now = std::chrono::steady_clock::now();
    // The gap is measured from the latest edit, not the first, so a long drag stays one step.
    // Edits at 0, 0.6 and 1.2 windows make one step, because no gap between them reaches a full
    // window.
    if (!m_lastEditAt || now - *m_lastEditAt >= coalesceWindow)
        registerRecipeUndo(QStringLiteral("Adjustment"), previous);
    m_lastEditAt = now;
}

void FloatingImageEditorModel::beginUndoBracket(const QString& name)
{
    // Brackets can nest; the outermost one supplies the name and marks where the single undo step
    // begins and ends.
    if (++m_bracketedUndoDepth == 1) {
        m_bracketedUndoDidPush = false;
        m_bracketedUndoName = name;
        m_lastEditAt.reset();
    }
}

void FloatingImageEditorModel::endUndoBracket()
{
    // An end without a matching begin is ignored, so the depth cannot fall below zero.
    if (m_bracketedUndoDepth == 0)
        return;
    if (--m_bracketedUndoDepth == 0) {
        m_bracketedUndoDidPush = false;
        m_bracketedUndoName = QStringLiteral("Adjustment");
        // Edits after the bracket start a new step instead of joining the last one before it.
        m_lastEditAt.reset();
    }
}

// ---------------------------------------------------------------- persistence

void FloatingImageEditorModel::schedulePersistRecipe()
{
    // While the recipe is loading, has failed to load or is closed, changes are not written.
    if (m_phase != RecipePersistencePhase::ready)
        return;
    ++m_recipeGeneration;
    m_persistTimer.stop();
    // The snapshot is taken now, together with its generation, so that when the write is confirmed
    // it is known which state reached the store.
    m_persistSnapshot = recipeWithModelVersions(m_recipe);
    m_persistGeneration = m_recipeGeneration;
    if (m_editedPath.empty())
        return;
    m_persistTimer.start();
}

void FloatingImageEditorModel::persistRecipeAfterPause()
{
    if (!m_services.recipes)
        return;
    // The store's answer may come after the window has closed, so the callback holds a QPointer
    // and queues the update onto the application's thread before looking at the model.
    QPointer<FloatingImageEditorModel> self(this);
    const uint64_t generation = m_persistGeneration;
    m_services.recipes->setRecipe(m_persistSnapshot, m_editedPath, [self, generation](EditorRecipeStoreOutcome outcome) {
        if (outcome)
            return;  // the generation stays behind; closing writes again
        QMetaObject::invokeMethod(
            qApp, [self, generation] {
                // The comparison stops a late answer for an older generation from lowering the
                // number already confirmed.
                if (self && self->m_persistedRecipeGeneration < generation)
                    self->m_persistedRecipeGeneration = generation;
            },
            Qt::QueuedConnection);
    });
}

void FloatingImageEditorModel::closeRecipePersistence()
{
    cancelMaterialize();  // a download still running for this window stops
    m_persistTimer.stop();
    // Worked out before the phase changes. A write that has started but is not yet confirmed
    // counts as pending, so the latest recipe is handed over again rather than left to chance.
    const bool pending = m_phase == RecipePersistencePhase::ready && m_persistedRecipeGeneration < m_recipeGeneration &&
                         !m_editedPath.empty();
    m_phase = RecipePersistencePhase::closed;
    emit phaseChanged();
    // Writes the current recipe, not the timer's snapshot, and asks for no answer since nothing
    // here would use it.
    if (pending && m_services.recipes)
        m_services.recipes->setRecipe(recipeWithModelVersions(m_recipe), m_editedPath, {});
}

// Stops timers, renders, model passes and sessions but writes nothing; saving the recipe is left
// to closeRecipePersistence.
void FloatingImageEditorModel::stopBackgroundWork()
{
    disconnect(std::exchange(m_mlReadyConnection, {}));
    m_settleTimer.stop();
    ++m_renderGeneration;  // renders still running finish into nothing
    closeLoupe();
    m_masks->cancelBackgroundWork();
    m_modelPasses->stopForClose();
    m_canonicalDenoisedFull.reset();
    cancelSavePasses();
    m_segmentation->reset();
    m_rangeSession->endRangeMaskSession();
    m_editorProgress.reset();
}

// ---------------------------------------------------------------- tools and actions

void FloatingImageEditorModel::setActiveTool(std::optional<EditorTool> tool)
{
    if (tool == m_activeTool)
        return;
    // The new tool is in place before the signal, so listeners and the three reactions below read
    // the tool being entered, and the old one is passed on by value.
    const std::optional<EditorTool> old = std::exchange(m_activeTool, tool);
    emit activeToolChanged();
    // White-balance picking starts or ends before the other tools enter or leave.
    m_whiteBalance->activeToolDidChange(tool == EditorTool::whiteBalance, old == EditorTool::whiteBalance);
    activeToolDidChange(old);
    m_masks->activeToolDidChange(tool == EditorTool::mask, old == EditorTool::mask);
}

void FloatingImageEditorModel::activeToolDidChange(std::optional<EditorTool> old)
{
    // Opening a tool returns the view to fit and to the edited image; closing one leaves both as
    // they are.
    if (m_activeTool) {
        setZoomMode(EditorZoomMode::fit);
        setCompareMode(EditorCompareMode::edited);
    }
    if (old == EditorTool::heal) {
        // The heal tool's full-size source is released on leaving. A denoise put off while the
        // tool was open is made up for by a fresh render.
        m_modelPasses->clearHealBakeFullSource();
        if (m_modelPasses->takeDenoiseDeferredForHealTool())
            schedulePreviewRender();
    }
    if (m_activeTool == EditorTool::detail) {
        // Remembers the denoise settings from before the session, so that trying values in the
        // loupe can be undone on leaving.
        m_loupeSessionBaseline = std::pair(m_recipe.denoiseAmount, m_recipe.denoiseChromaOnly);
        m_modelPasses->cancelAll();  // the loupe alone runs models while the tool is open
        // Loads the full source first when there is none. Called once: a load that fails at once ends
        // before this returns, and a second call would start it again and report the failure twice.
        requestLoupeRender();
    }
    if (old == EditorTool::detail) {
        // If the baseline is still held on leaving, amount and chroma choice go back to it: opened
        // at 0 and tried at 40, denoise returns to 0. Other settings changed meanwhile are kept.
        // The exchange empties the baseline, so it is used once.
        if (std::optional<std::pair<double, bool>> baseline = std::exchange(m_loupeSessionBaseline, std::nullopt)) {
            if (m_recipe.denoiseAmount != baseline->first || m_recipe.denoiseChromaOnly != baseline->second) {
                Recipe restored = m_recipe;
                restored.denoiseAmount = baseline->first;
                restored.denoiseChromaOnly = baseline->second;
                setRecipeValue(restored);
            }
        }
        closeLoupe();
        schedulePreviewRender();
    }
}

void FloatingImageEditorModel::toggleCropTool()
{
    if (!m_proxySource)
        return;
    setActiveTool(m_activeTool == EditorTool::crop ? std::nullopt : std::optional(EditorTool::crop));
    // Needed in both directions: previewRecipe drops the crop and the straightening while the tool
    // is open and includes them again once it closes.
    schedulePreviewRender();
}

void FloatingImageEditorModel::toggleHealTool()
{
    if (!m_proxySource)
        return;
    // Read before the tool changes. Leaving crop brings the crop back into the preview and so
    // needs a render. The detail and mask toggles do the same.
    const bool wasCrop = m_activeTool == EditorTool::crop;
    setActiveTool(m_activeTool == EditorTool::heal ? std::nullopt : std::optional(EditorTool::heal));
    if (wasCrop)
        schedulePreviewRender();
}

void FloatingImageEditorModel::toggleDetailTool()
{
    if (!m_proxySource)
        return;
    const bool wasCrop = m_activeTool == EditorTool::crop;
    setActiveTool(m_activeTool == EditorTool::detail ? std::nullopt : std::optional(EditorTool::detail));
    if (wasCrop)
        schedulePreviewRender();
}

void FloatingImageEditorModel::toggleMaskTool()
{
    if (!m_proxySource)
        return;
    const bool wasCrop = m_activeTool == EditorTool::crop;
    setActiveTool(m_activeTool == EditorTool::mask ? std::nullopt : std::optional(EditorTool::mask));
    if (wasCrop)
        schedulePreviewRender();
}

void FloatingImageEditorModel::clearHealSpots()
{
    if (m_recipe.spots.empty())
        return;
    Recipe cleared = m_recipe;
    cleared.spots.clear();
    setRecipe(cleared, QStringLiteral("Clear Heal Spots"));
}

void FloatingImageEditorModel::setMonochrome(bool on)
{
    if (m_recipe.monochrome == on)
        return;
    Recipe changed = m_recipe;
    changed.monochrome = on;
    setRecipe(changed, on ? QStringLiteral("Convert to Black and White") : QStringLiteral("Restore Color"));
}

// Recipe changes made by the action through setRecipeValue are recorded under this name instead of
// being merged as adjustments. If an outer name is already pending, that one stays in force.
void FloatingImageEditorModel::withPendingUndoName(const QString& name, const std::function<void()>& action)
{
    const std::optional<QString> remembered = m_pendingDiscreteUndoName;
    if (!m_pendingDiscreteUndoName)
        m_pendingDiscreteUndoName = name;
    action();
    m_pendingDiscreteUndoName = remembered;
}

void FloatingImageEditorModel::selectCropAspect(EditorCropAspect aspect)
{
    // The choice is remembered even when the crop tool is closed, though applyCropAspect then
    // changes nothing. Choosing the same aspect again still reapplies it to the present crop.
    if (aspect != m_cropAspect) {
        m_cropAspect = aspect;
        emit cropAspectChanged();
    }
    withPendingUndoName(QStringLiteral("Crop Aspect"), [this] { applyCropAspect(false); });
}

void FloatingImageEditorModel::flipCropAspect()
{
    const std::optional<EditorCropAspect> flipped = flippedAspect(m_cropAspect);
    if (!flipped)
        return;
    withPendingUndoName(QStringLiteral("Flip Crop Aspect"), [this, flipped] {
        // The original aspect has no flipped case to switch to, so the selection stays and
        // applyCropAspect turns the ratio. For the others the selection itself changes and is
        // applied in the usual way.
        const bool original = m_cropAspect == EditorCropAspect::original;
        if (!original && m_cropAspect != *flipped) {
            m_cropAspect = *flipped;
            emit cropAspectChanged();
        }
        applyCropAspect(original);
    });
}

// Brings the stored crop from source coordinates into the displayed, rotated and straightened
// frame, cuts it to the chosen ratio about its centre, and converts it back. It stores through
// setRecipeValue because the callers have set the undo name.
void FloatingImageEditorModel::applyCropAspect(bool flipOriginal)
{
    if (m_activeTool != EditorTool::crop || m_fullSourceWidth < 1 || m_fullSourceHeight < 1)
        return;
    const int degrees = normalizedDegrees(m_recipe.rotationDegrees);
    // At a quarter turn width and height trade places, so a 6000×4000 photo is treated as
    // 4000×6000.
    const SizeD size = (degrees % 180 == 90) ? SizeD{double(m_fullSourceHeight), double(m_fullSourceWidth)}
                                             : SizeD{double(m_fullSourceWidth), double(m_fullSourceHeight)};
    const double angle = CropGeometry::clampedStraightenDegrees(m_recipe.straightenDegrees);
    RectD crop{0, 0, 1, 1};
    // A missing or invalid crop counts as the full frame.
    if (m_recipe.cropRect)
        if (std::optional<RectD> valid = CropGeometry::validatedCropRect(m_recipe.cropRect->rect()))
            crop = CropGeometry::rotatedRect(*valid, degrees);
    if (angle != 0)
        crop = CropGeometry::straightenedCropRect(crop, angle, size);
    // A straightened photo is drawn on a canvas of another size, and the unit crop refers to that
    // canvas.
    const SizeD bounds = angle != 0 ? CropGeometry::straightenedCanvasSize(size, angle) : size;
    std::optional<double> ratio;
    if (!flipOriginal) {
        ratio = m_cropAspect == EditorCropAspect::original ? std::optional(size.width / size.height) : presetRatio(m_cropAspect);
    } else if (m_cropAspect == EditorCropAspect::original) {
        const double a = size.width / size.height;
        // Flips against the crop's present shape, measured in pixels. With a 3:2 photo a wide or
        // square crop gets 0.667, and a tall one gets 1.5, so repeated flips alternate.
        ratio = (crop.height * bounds.height <= crop.width * bounds.width) ? std::min(a, 1 / a) : std::max(a, 1 / a);
    } else if (std::optional<double> preset = presetRatio(m_cropAspect)) {
        ratio = 1 / *preset;
    }
    // The free aspect has no ratio, so the crop stays as it is.
    if (!ratio || *ratio <= 0)
        return;
    const double cw = crop.width * bounds.width;
    const double ch = crop.height * bounds.height;
    // Takes the largest rectangle of the ratio that fits inside the present crop. For 3000×3000
    // pixels and a ratio of 1.5, min(3000, 4500) gives 3000 wide and 2000 high; for 0.5 it gives
    // 1500 by 3000.
    const double nw = std::min(cw, *ratio * ch);
    const double nh = nw / *ratio;
    // Keeps the centre and goes back to unit coordinates. The 3000×2000 result on a 3000×3000
    // canvas becomes x 0, y 0.167, width 1 and height 0.667.
    RectD display{crop.x + crop.width / 2 - nw / bounds.width / 2, crop.y + crop.height / 2 - nh / bounds.height / 2,
                  nw / bounds.width, nh / bounds.height};
    if (angle != 0)
        display = CropGeometry::straightenedCropRect(display, angle, size);
    Recipe changed = m_recipe;
    // The crop was fitted for the clamped angle, so that angle is stored with it.
    changed.straightenDegrees = angle;
    // Stored crops refer to the unrotated source. A rectangle that fails validation is stored as
    // no crop.
    const std::optional<RectD> source = CropGeometry::validatedCropRect(CropGeometry::unrotatedRect(display, degrees));
    changed.cropRect = source ? std::optional(editing::StoredRect::from(*source)) : std::nullopt;
    setRecipeValue(changed);
}

void FloatingImageEditorModel::setHealBrushRadius(double radius)
{
    // std::clamp does not help with NaN, so values that are not finite become 12 first. Otherwise
    // 2 becomes 4 and 100 becomes 60.
    const double sanitized = std::isfinite(radius) ? std::clamp(radius, 4.0, 60.0) : 12.0;
    if (sanitized == m_healBrushRadius)
        return;
    m_healBrushRadius = sanitized;
    emit healBrushRadiusChanged();
}

void FloatingImageEditorModel::rotateClockwise()
{
    withPendingUndoName(QStringLiteral("Rotate Clockwise"), [this] {
        Recipe changed = m_recipe;
        // Stored degrees count counter-clockwise, so a clockwise turn subtracts. The crop needs no
        // change because it is kept in coordinates of the unrotated source.
        changed.rotationDegrees = normalizedDegrees(m_recipe.rotationDegrees - 90);
        setRecipeValue(changed);
    });
}

void FloatingImageEditorModel::rotateCounterClockwise()
{
    withPendingUndoName(QStringLiteral("Rotate Counter-Clockwise"), [this] {
        Recipe changed = m_recipe;
        changed.rotationDegrees = normalizedDegrees(m_recipe.rotationDegrees + 90);
        setRecipeValue(changed);
    });
}

FloatingImageEditorModel::Recipe FloatingImageEditorModel::previewRecipe() const
{
    Recipe preview = m_recipe;
    // With the crop tool open the whole frame is rendered level so that the overlay can draw the
    // rectangle on it. Rotation stays in effect.
    if (m_activeTool == EditorTool::crop) {
        preview.cropRect.reset();
        preview.straightenDegrees = 0;
    }
    return preview;
}

// ---------------------------------------------------------------- display

void FloatingImageEditorModel::setZoomMode(EditorZoomMode mode)
{
    if (mode == m_zoomMode)
        return;
    m_zoomMode = mode;
    emit zoomModeChanged();
}

void FloatingImageEditorModel::setCompareMode(EditorCompareMode mode)
{
    if (mode == m_compareMode)
        return;
    m_compareMode = mode;
    emit compareModeChanged();
}

std::optional<EditorDisplayTransform> FloatingImageEditorModel::currentDisplayTransform() const
{
    // Without a proxy there is no transform, and the point conversions below are handed that
    // absence.
    if (!m_proxySource)
        return std::nullopt;
    return displayTransform(m_recipe, m_proxySource->width(), m_proxySource->height());
}

std::optional<SizeD> FloatingImageEditorModel::canvasPixelSize() const
{
    // Follows what the canvas draws, so it is the uncropped size while the crop tool is open;
    // outputPixelSize keeps the crop throughout.
    return ovelmere::displayedOutputSize(previewRecipe(), m_fullSourceWidth, m_fullSourceHeight);
}

std::optional<SizeD> FloatingImageEditorModel::outputPixelSize() const
{
    return ovelmere::displayedOutputSize(m_recipe, m_fullSourceWidth, m_fullSourceHeight);
}

std::optional<PointD> FloatingImageEditorModel::sourceUnitPoint(PointD display) const
{
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return ovelmere::sourceUnitPoint(currentDisplayTransform(), display);
}

std::optional<PointD> FloatingImageEditorModel::displayUnitPoint(PointD source) const
{
    return ovelmere::displayUnitPoint(currentDisplayTransform(), source);
}

void FloatingImageEditorModel::setLoupeCenter(PointD center)
{
    const PointD clamped{std::clamp(center.x, 0.0, 1.0), std::clamp(center.y, 0.0, 1.0)};
    if (clamped != m_loupeCenter) {
        m_loupeCenter = clamped;
        emit loupeCenterChanged();
    }
    // Requested even when the centre has not moved.
    requestLoupeRender();
}

std::optional<RectD> FloatingImageEditorModel::loupeDisplayUnitRect() const
{
    const std::optional<EditorDisplayTransform> transform = currentDisplayTransform();
    if (!m_loupeFullSource || !transform)
        return std::nullopt;
    const double w = m_loupeFullSource->width();
    const double h = m_loupeFullSource->height();
    // The loupe shows at most 512 source pixels a side, less when the photo is smaller. That also
    // keeps the upper clamp limits below from going negative.
    const double side = std::min(512.0, std::min(w, h));
    // The window is pushed back inside the photo at its edges: on a 6000-pixel width a centre of 0
    // would start at -256 and is moved to 0. The frame's centre is then taken from the moved
    // window, not from the requested point.
    const double ox = std::clamp(std::round(m_loupeCenter.x * w) - std::floor(side / 2), 0.0, w - side);
    const double oy = std::clamp(std::round(m_loupeCenter.y * h) - std::floor(side / 2), 0.0, h - side);
    const std::optional<PointD> centre = ovelmere::displayUnitPoint(transform, {(ox + side / 2) / w, (oy + side / 2) / h});
    if (!centre)
        return std::nullopt;
    // The transform works in proxy pixels, so the side is scaled first: 512 of 6000 source pixels
    // are 128 on a 1500-pixel proxy. Divided by an uncropped width of 1500, this gives about 0.085
    // of the display.
    const double proxySide = side * ((m_proxySource ? m_proxySource->width() : w) / w);
    const double width = proxySide / (transform->boundingSize.width * transform->crop.width);
    const double height = proxySide / (transform->boundingSize.height * transform->crop.height);
    return RectD{centre->x - width / 2, centre->y - height / 2, width, height};
}

void FloatingImageEditorModel::failLoad(const QString& message)
{
    // A failure reported after the editor became ready or was closed is ignored.
    if (m_phase != RecipePersistencePhase::loading)
        return;
    m_phase = RecipePersistencePhase::failed;
    emit phaseChanged();
    setIsLoading(false);
    m_loadFailureMessage = message;
    emit loadFailureMessageChanged();
    setOpeningImage({});
}

void FloatingImageEditorModel::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void FloatingImageEditorModel::setSaving(bool saving)
{
    if (saving == m_isSaving)
        return;
    m_isSaving = saving;
    emit isSavingChanged();
}

void FloatingImageEditorModel::setIsSettling(bool settling)
{
    if (settling == m_isSettling)
        return;
    m_isSettling = settling;
    emit isSettlingChanged();
}

void FloatingImageEditorModel::setDisplayImage(QImage image)
{
    m_displayImage = std::move(image);
    emit displayImageChanged();
    // The opening image is let go after the real one has been announced, so a view can switch
    // without a gap. A null display image leaves it in place.
    if (!m_displayImage.isNull())
        setOpeningImage({});
}

void FloatingImageEditorModel::setOpeningImage(QImage image)
{
    if (image.isNull() && m_openingImage.isNull())
        return;
    m_openingImage = std::move(image);
    emit openingImageChanged();
}

editing::NegativeAnalysisOptions FloatingImageEditorModel::analysisOptions(const Recipe& recipe)
{
    editing::NegativeAnalysisOptions options;
    options.inputSource = recipe.inputSource;
    options.filmType = recipe.filmType;
    options.profile = recipe.conversionProfile;
    options.preSaturation = recipe.preSaturation;
    options.edgeExclusion = recipe.analysisEdgeExclusion;
    options.filmBaseSample = recipe.filmBaseSample;
    // The values the analysis reads, so that options that act alike compare equal (NaN included).
    options.preSaturation = options.effectivePreSaturation();
    options.edgeExclusion = options.effectiveEdgeExclusion();
    return options;
}

QCoro::Task<std::optional<editing::NegativeAutoAnalysis>> FloatingImageEditorModel::negativeAnalysis(Recipe recipe)
{
    // Other conversion stages use no such analysis, and without a proxy there is nothing to
    // analyse. Callers get nullopt and carry on without one.
    if (recipe.conversionStage != editing::ConversionStage::logDensity || !m_proxySource)
        co_return std::nullopt;
    const editing::NegativeAnalysisOptions options = analysisOptions(recipe);
    // One result is kept for the current source and options. Callers with equal options share its
    // future, even while it is still running.
    const bool asked = !m_negativeAnalysis || m_negativeAnalysis->sourceGeneration != m_sourceGeneration ||
                       !(m_negativeAnalysis->options == options);
    // Replacing the entry does not disturb earlier callers, because each holds its own copy of the
    // shared future. A failed result stays in the entry too and is not tried again merely because
    // it is asked for again.
    if (asked)
        m_negativeAnalysis =
            NegativeAnalysisEntry{m_sourceGeneration, options, m_engine->analyzeNegative(m_proxySource, options).share()};
    // Only the local copies are used after the wait: the model may be gone by then.
    const std::shared_future<editing::EngineResult<editing::NegativeAutoAnalysis>> result = m_negativeAnalysis->result;
    const std::string path = m_record.filePath;
    editing::EngineResult<editing::NegativeAutoAnalysis> analysed;
    // A finished result is taken without suspending, so the caller goes on in the same turn of the
    // event loop.
    if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        analysed = result.get();
    } else {
        auto waiting = awaitSharedFuture(result);
        analysed = co_await std::move(waiting);
    }
    if (analysed.ok())
        co_return *analysed.value;
    // The caller that started the analysis reports its failure; those sharing the result stay
    // silent, so one failure gives one warning.
    if (asked)
        platform::Logger(std::string(platform::kAppLogSubsystem), "Editor")
            .warning("The negative analysis of " + path + " failed (" + std::string(editing::errorDescription(*analysed.error)) +
                     "); the scan is converted by inversion alone.");
    co_return std::nullopt;
}

void FloatingImageEditorModel::installSourcesForTesting(editing::ImageHandle full, editing::ImageHandle proxy,
                                                        editing::ImageHandle settle)
{
    // Takes the place of a load: installs the images directly and declares the model ready, after
    // which edits go through the funnel and are scheduled for writing.
    installSources(std::move(full), std::move(proxy), std::move(settle));
    m_phase = RecipePersistencePhase::ready;
    emit phaseChanged();
    setIsLoading(false);
}

void FloatingImageEditorModel::installSources(editing::ImageHandle full, editing::ImageHandle proxy, editing::ImageHandle settle)
{
    // The full image's size is noted here and the image itself is not stored. Without one both
    // sides are 0, which makes applyCropAspect do nothing.
    m_fullSourceWidth = full ? full->width() : 0;
    m_fullSourceHeight = full ? full->height() : 0;
    m_proxySource = std::move(proxy);
    m_settleSource = std::move(settle);
    // Raised before the dependents are refreshed, so a negative analysis of the earlier source no
    // longer matches and segmentation starts again from nothing.
    ++m_sourceGeneration;
    m_segmentation->reset();
    m_masks->refreshOverlay();  // drawn again from the new source
}

}  // namespace ovelmere

/*
 * Corrects white balance from measurements of the full-resolution photo, either at a clicked patch
 * or over the photo as a whole. Both routes refuse to start while m_sampling is set, copy the
 * recipe, open a progress step and start a coroutine that loads the full source, awaits the
 * negative analysis and measures. A shared Work flag carries cancellation into the coroutine, and
 * a QPointer tells it whether the picker still exists. Before a result is written, the model's
 * file and recipe are compared with those the run started from, and finishWhiteBalanceWork then
 * frees the picker for the next run. Signals from the model and its masks end a mask-scoped target
 * that no longer applies.
 */
#include "app/editor/model/EditorWhiteBalancePicker.h"

#include <algorithm>
#include <exception>

#include <QPointer>

#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/WhiteBalanceMeasurement.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

namespace {

using editing::NegativeConversionRecipe;
using editing::WhiteBalanceError;

// A failure of the pick or analysis task: the text shown, or a cancellation (no text).
struct WorkFailure {
    std::optional<QString> text{};
};

// Turns a failed outcome into display text. The measurement's own error comes first, then the
// render error, and an outcome with neither reads as nonFinite, so the caller gets an error's text
// in each case.
template <typename T>
QString outcomeFailureText(const editing::WhiteBalanceOutcome<T>& outcome)
{
    if (outcome.error)
        return QString::fromUtf8(editing::errorDescription(*outcome.error));
    if (outcome.renderError)
        return QString::fromUtf8(editing::errorDescription(*outcome.renderError));
    return QString::fromUtf8(editing::errorDescription(WhiteBalanceError::nonFinite));
}

// The pointer leads into the recipe's own layer vector, so it holds only while that recipe lives
// and its layers are not added to or removed. Null means that no layer has the id.
const editing::MaskLayer* layerWithID(const NegativeConversionRecipe& recipe, const editing::Uuid& id)
{
    const auto found = std::find_if(recipe.maskLayers.begin(), recipe.maskLayers.end(),
                                    [&](const editing::MaskLayer& layer) { return layer.id == id; });
    return found == recipe.maskLayers.end() ? nullptr : &*found;
}

struct AutomaticPoint {
    editing::AutomaticWhiteBalanceMode mode;
    // Added to the measured temperature before runAnalysis clamps the sum to -100…100.
    double temperatureOffset;
};

// Tells measured presets from the others: a value means the photo must be analysed, nullopt that
// it must not. applyAutomaticColorStartingPoint uses this as its gate. Warm and cool share the
// bestNeutral measurement and differ from autoNeutral by the offset alone, so a solved temperature
// of 10 becomes 38 or -18.
std::optional<AutomaticPoint> automaticPoint(EditorColorStartingPoint point)
{
    using Mode = editing::AutomaticWhiteBalanceMode;
    switch (point) {
    case EditorColorStartingPoint::autoNeutral: return AutomaticPoint{Mode::bestNeutral, 0};
    case EditorColorStartingPoint::autoWarm: return AutomaticPoint{Mode::bestNeutral, 28};
    case EditorColorStartingPoint::autoCool: return AutomaticPoint{Mode::bestNeutral, -28};
    case EditorColorStartingPoint::averageNeutral: return AutomaticPoint{Mode::averageNeutral, 0};
    case EditorColorStartingPoint::asShot:
    case EditorColorStartingPoint::custom: return std::nullopt;
    }
    return std::nullopt;
}

const QString kPickFailed = QStringLiteral("White balance could not be completed");
const QString kAnalysisFailed = QStringLiteral("Color analysis could not be completed");

}  // namespace

// Both signals lead to the same check because either can end a mask target: the mask model by a
// changed selection or canvas tool, the recipe by a removed layer. The model's masks must already
// exist here.
EditorWhiteBalancePicker::EditorWhiteBalancePicker(FloatingImageEditorModel& model) : QObject(&model), m_model(model)
{
    connect(&m_model.masks(), &EditorMaskModel::stateChanged, this, &EditorWhiteBalancePicker::maskStateChanged);
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorWhiteBalancePicker::maskStateChanged);
}

EditorWhiteBalancePicker::~EditorWhiteBalancePicker()
{
    // A suspended coroutine shares ownership of this Work, so the flag stays readable to it after
    // the picker is gone.
    if (m_work)
        m_work->cancelled = true;
}

bool EditorWhiteBalancePicker::resolvedWhiteBalanceScope() const
{
    // No target means nothing is armed, even while the white-balance tool is open.
    if (!m_target)
        return false;
    if (m_target->isGlobal())
        return m_model.activeTool() == EditorTool::whiteBalance;
    // The layer is looked up in the current recipe as well, because a selected id alone does not
    // prove that the layer still exists.
    return m_model.activeTool() == EditorTool::mask && m_model.masks().selectedLayerID() == m_target->maskLayerID &&
           layerWithID(m_model.recipe(), *m_target->maskLayerID) != nullptr;
}

void EditorWhiteBalancePicker::armWhiteBalancePicker(const EditorWhiteBalanceScope& scope)
{
    if (m_model.displayImage().isNull())
        return;
    if (scope.isGlobal()) {
        // The target is set before the tool is switched. Entering the tool calls
        // activeToolDidChange, which disarms a mask-scoped target still in place but leaves a
        // global one.
        setTarget(scope);
        if (m_model.activeTool() != EditorTool::whiteBalance)
            m_model.setActiveTool(EditorTool::whiteBalance);
        return;
    }
    const editing::Uuid id = *scope.maskLayerID;
    // Unlike the global branch, this one does not open the tool it needs: the mask tool must be
    // active already.
    if (!layerWithID(m_model.recipe(), id) || m_model.activeTool() != EditorTool::mask)
        return;
    EditorMaskModel& masks = m_model.masks();
    if (masks.selectedLayerID() != id)
        masks.selectMaskLayer(id, false);
    // The eyedropper canvas tool goes in before the target. With the order reversed, a state
    // change signalled in between would reach maskStateChanged with a mask target and no matching
    // eyedropper, and the picker would be disarmed at once.
    masks.setActiveCanvasTool(EditorMaskCanvasTool{EditorMaskCanvasTool::Kind::whiteBalance, id, std::nullopt});
    setTarget(scope);
    setMarker(std::nullopt);
    setMessage(QStringLiteral("Click a neutral gray or white area — the mask's own Temp. and Tint follow."), false);
    if (masks.overlayVisible())
        masks.setOverlayVisible(false);
}

void EditorWhiteBalancePicker::pickWhiteBalance(editing::PointD displayUnitPoint)
{
    // One run at a time: m_sampling stays set until the running coroutine has ended, even after a
    // disarm, so clicks made meanwhile are dropped.
    if (!resolvedWhiteBalanceScope() || m_sampling || !m_target)
        return;
    // The click is mapped back through the current display transform to the unrotated source.
    // Without a transform or a matching source point nothing starts.
    const std::optional<editing::PointD> sourcePoint = m_model.sourceUnitPoint(displayUnitPoint);
    if (!sourcePoint || m_model.editedPath().empty())
        return;
    const EditorWhiteBalanceScope target = *m_target;
    // This copy has two uses: the patch is measured against it, and the finished result is
    // accepted only if the model's recipe still equals it.
    const NegativeConversionRecipe snapshot = m_model.recipe();
    if (!target.isGlobal() && !layerWithID(snapshot, *target.maskLayerID))
        return;
    setSampling(true);
    setMessage(std::nullopt, false);
    EditorProgressCoordinator& progress = m_model.editorProgress();
    m_progressToken = progress.begin(EditorProgressKind::whiteBalance, EditorProgressMode::staged,
                                     QStringLiteral("Preparing the full-resolution white-balance sample…"),
                                     QStringLiteral("White balance corrected"), std::chrono::milliseconds(1100));
    progress.update(m_progressToken, std::nullopt, 0.06);
    // Each run gets a Work of its own, so a cancellation set on an earlier run cannot reach this
    // one.
    m_work = std::make_shared<Work>();
    runPick(*m_progressToken, m_model.editedPath(), snapshot, *sourcePoint, target, m_work);
}

// Parameters are taken by value because the coroutine outlives the call that starts it; references
// could dangle after the first suspension. The caller does not await the task, so failures have to
// be handled in here.
QCoro::Task<void> EditorWhiteBalancePicker::runPick(EditorProgressToken token, std::string path, NegativeConversionRecipe snapshot,
                                                    editing::PointD sourcePoint, EditorWhiteBalanceScope target,
                                                    std::shared_ptr<Work> work)
{
    QPointer<EditorWhiteBalancePicker> self(this);
    std::optional<WorkFailure> failure;
    std::optional<editing::WhiteBalanceSolution> solution;
    try {
        editing::SharedImage source = co_await loadWhiteBalanceFullSource(path, work);
        // After each wait the picker may be gone or the run cancelled, so both are checked before
        // a member is touched. An empty WorkFailure jumps to the common ending without text to
        // show.
        if (!self || work->cancelled)
            throw WorkFailure{};
        auto analysing = m_model.negativeAnalysis(snapshot);
        std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(analysing);
        if (!self || work->cancelled)
            throw WorkFailure{};
        m_model.editorProgress().update(token, QStringLiteral("Measuring the neutral patch…"), 0.24);
        // The solver starts from the temperature and tint being corrected: the recipe's for a
        // global pick, the layer's for a mask pick.
        double startTemperature = snapshot.temperature;
        double startTint = snapshot.tint;
        editing::WhiteBalanceMeasurementScope scope = editing::WhiteBalanceMeasurementScope::global();
        if (!target.isGlobal()) {
            // Not checked for null: pickWhiteBalance has already found this layer in the same
            // snapshot.
            const editing::MaskLayer* layer = layerWithID(snapshot, *target.maskLayerID);
            startTemperature = layer->temperature;
            startTint = layer->tint;
            scope = editing::WhiteBalanceMeasurementScope::mask(*layer);
        }
        auto measuring = awaitStdFuture(editing::measureWhiteBalancePatch(m_model.engine(), source, snapshot, std::move(analysis),
                                                                          sourcePoint, std::move(scope)));
        const auto measurement = co_await std::move(measuring);
        if (!self || work->cancelled)
            throw WorkFailure{};
        if (!measurement.ok())
            throw WorkFailure{outcomeFailureText(measurement)};
        m_model.editorProgress().update(token, QStringLiteral("Solving white balance…"), 0.62);
        // The solve runs on a pool thread and captures plain copies, so it does not depend on the
        // picker's lifetime.
        auto solving = QtConcurrent::run(&editorWaitPool(), [m = *measurement.value, startTemperature, startTint] {
            return editing::solveWhiteBalance(m, startTemperature, startTint);
        });
        solution = co_await solving;
        if (!self || work->cancelled)
            throw WorkFailure{};
        // A solution that did not converge still holds numbers, but they are rejected here rather
        // than applied.
        if (solution->status != editing::WhiteBalanceSolveStatus::converged)
            throw WorkFailure{QString::fromUtf8(editing::errorDescription(WhiteBalanceError::nonConvergent))};
    } catch (const WorkFailure& caught) {
        failure = caught;
    } catch (const std::exception& error) {
        failure = WorkFailure{QString::fromUtf8(error.what())};
    }
    // With the picker gone its members, the model reference among them, can no longer be used, so
    // the coroutine leaves without clearing up.
    if (!self)
        co_return;
    EditorProgressCoordinator& progress = m_model.editorProgress();
    if (failure) {
        // An error is shown while the same file is open and the picker is still live. A cancelled
        // run, or one whose target has gone, closes its progress step quietly.
        if (failure->text && resolvedWhiteBalanceScope() && m_model.editedPath() == path) {
            setMessage(*failure->text, true);
            progress.finish(token, kPickFailed, EditorProgressOutcome::failure);
        } else {
            progress.end(token);
        }
    } else if (!resolvedWhiteBalanceScope() || m_target != target || m_model.editedPath() != path || m_model.recipe() != snapshot) {
        // The solution belongs to the snapshot, so it is discarded when the target, file or recipe
        // has moved on. Applying it would overwrite edits made while the patch was measured.
        progress.end(token);
        setMessage(QStringLiteral("The photo changed while the patch was measured. Pick it again."), true);
    } else {
        progress.update(token, QStringLiteral("Applying white balance…"), 0.9);
        NegativeConversionRecipe next = snapshot;
        if (target.isGlobal()) {
            next.temperature = solution->temperature;
            next.tint = solution->tint;
            // Measured values match no named preset, so the record becomes custom without a
            // version. The mask branch leaves this record alone because the photo's own balance
            // does not change there.
            next.colorStartingPointID = std::string(rawValue(EditorColorStartingPoint::custom));
            next.colorStartingPointVersion.reset();
        } else {
            for (editing::MaskLayer& layer : next.maskLayers)
                if (layer.id == *target.maskLayerID) {
                    layer.temperature = solution->temperature;
                    layer.tint = solution->tint;
                    break;
                }
            if (m_model.masks().overlayVisible())
                m_model.masks().setOverlayVisible(false);
        }
        // The whole correction goes through as one named recipe change. If the solved values equal
        // the present ones, setRecipe does nothing, yet the marker and the success message still
        // follow.
        m_model.setRecipe(next, QStringLiteral("White Balance"));
        setMarker(sourcePoint);
        setMessage(target.isGlobal() ? QStringLiteral("White balance corrected.") : QStringLiteral("Mask white balance corrected."), false);
        progress.finish(token, QStringLiteral("White balance corrected"), EditorProgressOutcome::success);
    }
    finishWhiteBalanceWork(token);
}

void EditorWhiteBalancePicker::applyAutomaticColorStartingPoint(EditorColorStartingPoint point)
{
    // Presets without a measurement, such as asShot, stop here. The check also lets runAnalysis
    // dereference automaticPoint without a test.
    if (!automaticPoint(point) || m_sampling || m_model.editedPath().empty() || m_model.displayImage().isNull())
        return;
    const NegativeConversionRecipe snapshot = m_model.recipe();
    // Set before the tool is closed below: closing it disarms the picker, which drops the cached
    // full source unless sampling is on. This order lets a photo decoded for an earlier pick be
    // used again.
    setSampling(true);
    if (m_model.activeTool() == EditorTool::whiteBalance)
        m_model.setActiveTool(std::nullopt);
    setMessage(std::nullopt, false);
    EditorProgressCoordinator& progress = m_model.editorProgress();
    m_progressToken = progress.begin(EditorProgressKind::whiteBalance, EditorProgressMode::staged,
                                     QStringLiteral("Preparing the full-resolution color analysis…"),
                                     QStringLiteral("Color starting point applied"), std::chrono::milliseconds(1400));
    progress.update(m_progressToken, std::nullopt, 0.06);
    // Created after the tool was closed, because that disarm cancels whichever Work is current.
    m_work = std::make_shared<Work>();
    runAnalysis(*m_progressToken, m_model.editedPath(), snapshot, point, m_work);
}

// Follows the same path as runPick with fewer steps: the engine call returns a finished solution,
// so no separate solve is needed, and no target has to stay armed.
QCoro::Task<void> EditorWhiteBalancePicker::runAnalysis(EditorProgressToken token, std::string path, NegativeConversionRecipe snapshot,
                                                        EditorColorStartingPoint point, std::shared_ptr<Work> work)
{
    QPointer<EditorWhiteBalancePicker> self(this);
    const AutomaticPoint chosen = *automaticPoint(point);
    std::optional<WorkFailure> failure;
    std::optional<editing::WhiteBalanceSolution> solution;
    try {
        editing::SharedImage source = co_await loadWhiteBalanceFullSource(path, work);
        if (!self || work->cancelled)
            throw WorkFailure{};
        auto negative = m_model.negativeAnalysis(snapshot);
        std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(negative);
        if (!self || work->cancelled)
            throw WorkFailure{};
        m_model.editorProgress().update(token, QStringLiteral("Analyzing neutral color…"), 0.24);
        auto analysing =
            awaitStdFuture(editing::automaticWhiteBalance(m_model.engine(), source, snapshot, std::move(analysis), chosen.mode));
        const auto result = co_await std::move(analysing);
        if (!self || work->cancelled)
            throw WorkFailure{};
        if (!result.ok())
            throw WorkFailure{outcomeFailureText(result)};
        solution = result.value->solution;
    } catch (const WorkFailure& caught) {
        failure = caught;
    } catch (const std::exception& error) {
        failure = WorkFailure{QString::fromUtf8(error.what())};
    }
    if (!self)
        co_return;
    EditorProgressCoordinator& progress = m_model.editorProgress();
    const QString name = label(point);
    if (failure) {
        if (failure->text && m_model.editedPath() == path) {
            setMessage(*failure->text, true);
            progress.finish(token, kAnalysisFailed, EditorProgressOutcome::failure);
        } else {
            progress.end(token);
        }
    } else if (m_model.editedPath() != path || m_model.recipe() != snapshot) {
        progress.end(token);
        setMessage(QStringLiteral("The photo changed during analysis. Choose the starting point again."), true);
    } else {
        progress.update(token, QStringLiteral("Applying the color starting point…"), 0.9);
        NegativeConversionRecipe next = snapshot;
        // The offset can carry the sum out of range: a solved 85 with the warm offset of 28 gives
        // 113 and is stored as 100.
        next.temperature = std::clamp(solution->temperature + chosen.temperatureOffset, -100.0, 100.0);
        next.tint = solution->tint;
        next.redBalance = next.greenBalance = next.blueBalance = 0;
        // The record is written along with the values. funnelRecipeChange reads a colour change
        // under an unchanged record as a hand edit and marks it custom.
        next.colorStartingPointID = std::string(rawValue(point));
        next.colorStartingPointVersion = 2;
        m_model.setRecipe(next, name);
        setMessage(name + QStringLiteral(" applied."), false);
        progress.finish(token, name + QStringLiteral(" applied"), EditorProgressOutcome::success);
    }
    finishWhiteBalanceWork(token);
}

// Keeps one decoded photo, keyed by its path, for both kinds of run. Failures leave as exceptions
// through the awaiting coroutine and are caught there.
QCoro::Task<editing::SharedImage> EditorWhiteBalancePicker::loadWhiteBalanceFullSource(std::string path, std::shared_ptr<Work> work)
{
    if (m_fullSource && m_fullSourcePath == path) {
        editing::SharedImage cached = m_fullSource;  // a copy: GCC 12 moves from a member named in co_return
        co_return cached;
    }
    QPointer<EditorWhiteBalancePicker> self(this);
    auto loading = awaitStdFuture(editing::NegativeImageLoader::loadFullResolution(path));
    editing::SharedImage image = co_await std::move(loading);
    // Checked before the cache is written, so a decode that finishes after a cancellation is
    // neither kept nor counted.
    if (!self || work->cancelled)
        throw WorkFailure{};
    m_fullSource = image;
    m_fullSourcePath = path;
    ++m_decodeCount;
    co_return image;
}

// The common ending of both coroutines. A token that no longer matches means the picker was
// disarmed during the run and has already cleared its progress and Work.
void EditorWhiteBalancePicker::finishWhiteBalanceWork(const EditorProgressToken& token)
{
    setSampling(false);
    if (m_progressToken == token) {
        m_progressToken.reset();
        m_work.reset();
    }
    // While the picker is still live the decode is kept for the next click; otherwise its memory
    // is released.
    if (!resolvedWhiteBalanceScope())
        dropFullSource();
}

void EditorWhiteBalancePicker::disarmWhiteBalancePicker()
{
    // A pick and an automatic analysis share m_work, so this cancels whichever is running.
    // m_sampling is left set, and the cancelled coroutine clears it when it ends.
    if (m_work)
        m_work->cancelled = true;
    m_work.reset();
    m_model.editorProgress().end(std::exchange(m_progressToken, std::nullopt));
    setTarget(std::nullopt);
    setMarker(std::nullopt);
    setMessage(std::nullopt, false);
    // During a run the cached source is left for finishWhiteBalanceWork to drop.
    if (!m_sampling)
        dropFullSource();
}

void EditorWhiteBalancePicker::reconcileWhiteBalanceTarget()
{
    if (!m_target || m_target->isGlobal())
        return;
    // Disarming first clears the target, so a state signal raised by dropping the canvas tool
    // finds nothing to reconcile and does not come back here.
    disarmWhiteBalancePicker();
    const std::optional<EditorMaskCanvasTool>& tool = m_model.masks().activeCanvasTool();
    if (tool && tool->kind == EditorMaskCanvasTool::Kind::whiteBalance)
        m_model.masks().dropCanvasTools();
}

void EditorWhiteBalancePicker::setWhiteBalanceScope(const EditorWhiteBalanceResetScope& reset)
{
    if (!resolvedWhiteBalanceScope() || !m_target)
        return;
    if (m_target->isGlobal()) {
        // Resetting one mask layer leaves a global picker open. A full reset closes the tool, and
        // the tool change then disarms the picker.
        if (!reset.maskLayerID && m_model.activeTool() == EditorTool::whiteBalance)
            m_model.setActiveTool(std::nullopt);
        return;
    }
    // A mask picker ends on a full reset or a reset of its own layer; resetting another layer does
    // not disturb it.
    if (!reset.maskLayerID || reset.maskLayerID == m_target->maskLayerID)
        reconcileWhiteBalanceTarget();
}

void EditorWhiteBalancePicker::activeToolDidChange(bool enteredWhiteBalance, bool leftWhiteBalance)
{
    if (enteredWhiteBalance)
        setMessage(std::nullopt, false);
    if (leftWhiteBalance)
        disarmWhiteBalancePicker();
    // Runs on each tool change, because a mask-scoped pick depends on the mask tool staying open.
    reconcileWhiteBalanceTarget();
}

void EditorWhiteBalancePicker::maskStateChanged()
{
    // A mask-scoped picker never outlives its layer, its selection or its eyedropper tool.
    if (!m_target || m_target->isGlobal())
        return;
    const std::optional<EditorMaskCanvasTool>& tool = m_model.masks().activeCanvasTool();
    const bool eyedropperActive = tool && tool->kind == EditorMaskCanvasTool::Kind::whiteBalance && tool->layerID == m_target->maskLayerID;
    if (!resolvedWhiteBalanceScope() || !eyedropperActive)
        reconcileWhiteBalanceTarget();
}

void EditorWhiteBalancePicker::setMessage(std::optional<QString> message, bool isError)
{
    // Text and error flag are compared together, so the same text changing from notice to error is
    // still announced.
    if (message == m_message && isError == m_messageIsError)
        return;
    m_message = std::move(message);
    m_messageIsError = isError;
    emit stateChanged();
}

void EditorWhiteBalancePicker::setSampling(bool sampling)
{
    // std::exchange stores the new value and returns the old one, so the signal goes out on a real
    // change alone. setTarget and setMarker work the same way.
    if (std::exchange(m_sampling, sampling) != sampling)
        emit stateChanged();
}

void EditorWhiteBalancePicker::setTarget(std::optional<EditorWhiteBalanceScope> target)
{
    if (std::exchange(m_target, target) != target)
        emit stateChanged();
}

void EditorWhiteBalancePicker::setMarker(std::optional<editing::PointD> point)
{
    if (std::exchange(m_markerSourcePoint, point) != point)
        emit stateChanged();
}

void EditorWhiteBalancePicker::dropFullSource()
{
    // Image and path are cleared together so that the cache key cannot outlast its image. A
    // running coroutine holds its own handle.
    m_fullSource.reset();
    m_fullSourcePath.reset();
}

}  // namespace ovelmere

/*
 * Carries out the editor's tool actions on the recipe: tone curves, starting points, crop and
 * detail settings, plus closing tools and tracking the canvas position. A recipe edit is made on a
 * copy of m_recipe, which then goes back through setRecipeValue, or through setRecipe when the
 * change has an undo name. Curve edits share one lookup that finds either the photo's own curve or
 * that of a mask layer.
 */
#include "app/editor/model/FloatingImageEditorModel.h"

#include "app/editor/model/EditorMaskModel.h"

#include "EditingCore/ConversionModels/CropGeometry.h"

namespace ovelmere {

namespace {

using editing::ToneCurveSettings;

// The tone curve the scope names in `recipe`, or null for a mask layer that is gone.
ToneCurveSettings* scopedCurve(editing::NegativeConversionRecipe& recipe, const EditorToneCurveEditScope& scope)
{
    // A scope without a layer id means the photo's own curve. The pointer returned leads into the
    // recipe passed in, so it is valid only while that recipe lives and its layers are not
    // rearranged.
    if (!scope.maskLayerID)
        return &recipe.toneCurve;
    for (editing::MaskLayer& layer : recipe.maskLayers)
        if (layer.id == *scope.maskLayerID)
            return &layer.toneCurve;
    return nullptr;
}

}  // namespace

ToneCurveSettings FloatingImageEditorModel::toneCurveSettings(const EditorToneCurveEditScope& scope) const
{
    // scopedCurve needs a recipe it may change, so this const method looks the curve up in a copy.
    // A layer that is gone yields default settings, not an error.
    Recipe copy = m_recipe;
    const ToneCurveSettings* curve = scopedCurve(copy, scope);
    return curve ? *curve : ToneCurveSettings{};
}

// A mask layer's curve is judged on the photo itself, so its overlay steps aside.
void FloatingImageEditorModel::hideOverlayForMaskCurve(const EditorToneCurveEditScope& scope)
{
    if (scope.maskLayerID && m_masks->overlayVisible())
        m_masks->setOverlayVisible(false);
}

void FloatingImageEditorModel::setToneCurve(const ToneCurveSettings& settings, const EditorToneCurveEditScope& scope)
{
    Recipe next = m_recipe;
    // When the layer is gone, neither the overlay nor the recipe is touched.
    if (ToneCurveSettings* curve = scopedCurve(next, scope)) {
        hideOverlayForMaskCurve(scope);
        *curve = settings;
        setRecipeValue(next);
    }
}

void FloatingImageEditorModel::setToneCurve(const ToneCurveSettings& settings, const EditorToneCurveEditScope& scope,
                                            const QString& undoName)
{
    Recipe next = m_recipe;
    if (ToneCurveSettings* curve = scopedCurve(next, scope)) {
        hideOverlayForMaskCurve(scope);
        *curve = settings;
        setRecipe(next, undoName);
    }
}

void FloatingImageEditorModel::resetToneCurveChannel(editing::ToneCurveChannel channel, const EditorToneCurveEditScope& scope)
{
    const ToneCurveSettings before = toneCurveSettings(scope);
    ToneCurveSettings cleared = before;
    cleared.clearPoints(channel);
    // A channel that is already clear leaves the recipe alone, so no "Reset Curve" change is made
    // for nothing.
    if (cleared != before)
        setToneCurve(cleared, scope, QStringLiteral("Reset Curve"));
}

void FloatingImageEditorModel::beginToneCurveGraphGesture(const QString& undoName)
{
    // The flag allows one open bracket at a time: a second begin is ignored and its undo name
    // dropped. Calls do not nest, so the first end closes the gesture.
    if (m_toneCurveGraphGestureOpen)
        return;
    m_toneCurveGraphGestureOpen = true;
    beginUndoBracket(undoName);
}

void FloatingImageEditorModel::endToneCurveGraphGesture()
{
    // Clears the flag and tests its old value in one step, so an end without a begin never closes
    // a bracket that something else opened.
    if (!std::exchange(m_toneCurveGraphGestureOpen, false))
        return;
    endUndoBracket();
}

void FloatingImageEditorModel::applyToneStartingPoint(EditorToneStartingPoint point)
{
    // Custom describes a state and is no preset, so there is nothing to apply.
    if (point == EditorToneStartingPoint::custom)
        return;
    const Recipe applied = appliedToneStartingPoint(point, m_recipe);
    if (applied != m_recipe)
        setRecipe(applied, QStringLiteral("Tone Starting Point"));
}

void FloatingImageEditorModel::applyColorStartingPoint(EditorColorStartingPoint point)
{
    if (point != EditorColorStartingPoint::asShot) {
        m_whiteBalance->applyAutomaticColorStartingPoint(point);
        return;
    }
    if (m_activeTool == EditorTool::whiteBalance)
        setActiveTool(std::nullopt);
    // Computed after the white balance tool is closed, so anything that closing changes in
    // m_recipe is part of the base.
    const Recipe applied = appliedColorStartingPoint(point, m_recipe);
    if (applied == m_recipe)
        return;
    setRecipe(applied, label(point));
    m_whiteBalance->setMessage(label(point) + QStringLiteral(" applied."), false);
}

void FloatingImageEditorModel::setCrop(const editing::RectD& rect, double angleDegrees)
{
    namespace CropGeometry = editing::CropGeometry;
    Recipe next = m_recipe;
    next.straightenDegrees = CropGeometry::clampedStraightenDegrees(angleDegrees);
    // The rectangle arrives as seen in the rotated picture and is stored in unrotated terms, so a
    // stored crop does not depend on the current rotation. If it fails validation the crop is
    // removed, but the new straighten angle is still kept.
    const editing::RectD stored = CropGeometry::unrotatedRect(rect, normalizedDegrees(m_recipe.rotationDegrees));
    if (std::optional<editing::RectD> valid = CropGeometry::validatedCropRect(stored))
        next.cropRect = editing::StoredRect::from(*valid);
    else
        next.cropRect.reset();
    setRecipeValue(next);
}

void FloatingImageEditorModel::resetCrop()
{
    Recipe next = m_recipe;
    // Clears the crop and the straighten angle only; rotationDegrees stays.
    next.cropRect.reset();
    next.straightenDegrees = 0;
    setRecipe(next, QStringLiteral("Reset Crop"));
}

void FloatingImageEditorModel::closeActiveTool()
{
    if (!m_activeTool)
        return;
    setActiveTool(std::nullopt);
    schedulePreviewRender();
}

void FloatingImageEditorModel::resetDetailControls()
{
    Recipe next = m_recipe;
    next.denoiseAmount = 0;
    next.denoiseChromaOnly = false;
    setRecipeValue(next);
}

void FloatingImageEditorModel::applyDetailSession()
{
    // Dropped before the tool closes, so code that runs on the tool change no longer finds a
    // baseline. With no tool open, the change handler is called directly.
    m_loupeSessionBaseline.reset();
    if (m_activeTool)
        setActiveTool(std::nullopt);
    else
        activeToolDidChange(std::nullopt);
}

void FloatingImageEditorModel::setCanvasFittedRectInWindow(std::optional<QRectF> rect)
{
    // An unchanged rectangle emits nothing, which spares listeners repeated layout reports.
    if (rect == m_canvasFittedRectInWindow)
        return;
    m_canvasFittedRectInWindow = rect;
    emit canvasFittedRectInWindowChanged();
}

void FloatingImageEditorModel::setCanvasPointerInWindow(std::optional<QPointF> point)
{
    // Stored without a signal, so readers get the position only when they ask for it.
    m_canvasPointerInWindow = point;
}

}  // namespace ovelmere

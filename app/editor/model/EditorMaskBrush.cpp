/*
 * Turns painted strokes into recipe changes and keeps the on-canvas overlay in step with them. A
 * stroke commit compares the old and new recipes to learn whether the image, the overlay or both
 * need redrawing, opens a progress entry tied to the new recipe and a fresh generation id, and
 * then commits. The preview render and the overlay refresh are matched to that entry, which
 * succeeds only when both halves are finished. One overlay render runs at a time: a request made
 * meanwhile is remembered as owed, and a counter marks results that have gone stale.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <QPointer>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Render/MaskLayerStage.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/FloatingImageEditorModel.h"

// The mask brush: its settings and keys, stroke commits, the painted-mask progress that ends with
// "Painted mask updated.", the pruning of brush components with nothing to act on, and the
// on-canvas overlay that the progress waits for.

namespace ovelmere {

using editing::MaskComponent;
using editing::MaskLayer;

namespace {

const char* const kPaintedMessage = "Updating the painted mask…";
const char* const kPaintedDone = "Painted mask updated.";

// Tests the first three of the four floats of a pixel and ignores the fourth, so an opaque black
// image counts as empty. The scan stops at the first value above zero.
bool anyNonZero(const editing::FloatImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const float* row = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x * 4] > 0 || row[x * 4 + 1] > 0 || row[x * 4 + 2] > 0)
                return true;
    }
    return false;
}

QImage toQImage(editing::PreviewBitmap bitmap)
{
    if (bitmap.width <= 0 || bitmap.height <= 0)
        return {};
    // The QImage does not copy these bytes. The vector moves to the heap and is deleted by the
    // cleanup function once the last QImage sharing the data is gone.
    auto* bytes = new std::vector<uint8_t>(std::move(bitmap.rgba));
    return QImage(bytes->data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888,
                  [](void* owned) { delete static_cast<std::vector<uint8_t>*>(owned); }, bytes);
}

}  // namespace

// An unchanged value sends no notification. The radius is stored as given; adjustBrushSize limits
// it before calling here.
void EditorMaskModel::setBrushRadius(double radius)
{
    if (radius == m_brushRadius)
        return;
    m_brushRadius = radius;
    notify();
}

void EditorMaskModel::setBrushFeather(double feather)
{
    if (feather == m_brushFeather)
        return;
    m_brushFeather = feather;
    notify();
}

void EditorMaskModel::setBrushIntensity(double intensity)
{
    if (intensity == m_brushIntensity)
        return;
    m_brushIntensity = intensity;
    notify();
}

// Returns whether the key belongs to the current tool, not whether a value changed: with the heal
// tool a feather step is accepted and does nothing.
bool EditorMaskModel::adjustBrushSize(int steps, bool adjustsFeather)
{
    const std::optional<EditorTool> tool = m_editor.activeTool();
    if (tool == EditorTool::heal) {
        if (!adjustsFeather) {
            const double old = m_editor.healBrushRadius();
            // One step is 12 percent of the radius but at least 1, so small brushes still move: 5
            // goes to 6, and 50 goes to 56. Several steps are all measured from the old radius, so
            // two from 50 give 62, held to 60.
            m_editor.setHealBrushRadius(std::clamp(old + std::max(old * 0.12, 1.0) * steps, 4.0, 60.0));
        }
        return true;
    }
    if (tool != EditorTool::mask || !activeBrushComponent())
        return false;
    if (adjustsFeather)
        setBrushFeather(std::clamp(m_brushFeather + 0.05 * steps, 0.0, 1.0));
    else
        setBrushRadius(std::clamp(m_brushRadius + std::max(m_brushRadius * 0.12, 1.0) * steps, 4.0, 120.0));
    return true;
}

void EditorMaskModel::commitBrushStroke(const std::vector<editing::PointD>& displayPoints, double radiusFraction)
{
    // Returning here leaves no undo step and no progress entry for a stroke this faint.
    if (m_brushIntensity < 0.005)
        return;
    const auto target = activeBrushComponent();
    const editing::ImageHandle& proxy = m_editor.proxySource();
    if (!target || !proxy)
        return;
    const std::optional<Lookup> found = componentIndex(target->first, target->second);
    if (!found)
        return;
    // Points without a counterpart in the source are skipped and the rest are held to the unit
    // square. A stroke that loses all its points is dropped.
    std::vector<editing::MaskBrushPoint> points;
    for (const editing::PointD& display : displayPoints)
        if (const std::optional<editing::PointD> source = m_editor.sourceUnitPoint(display))
            points.push_back({std::clamp(source->x, 0.0, 1.0), std::clamp(source->y, 0.0, 1.0)});
    if (points.empty())
        return;
    const double w = proxy->width(), h = proxy->height();
    if (w < 1)
        return;
    // The radius arrives as a fraction of the displayed width but is stored as a fraction of the
    // source width, so quarter turn, straightening and crop all have to be converted.
    const int quarter = normalizedDegrees(recipe().rotationDegrees);
    const double theta = editing::CropGeometry::clampedStraightenDegrees(recipe().straightenDegrees) * M_PI / 180;
    const bool turned = quarter == 90 || quarter == 270;
    double displayWidth = turned ? h : w;
    // Straightening widens the frame to the bounding box of the tilted image: 3000 by 2000 at 10
    // degrees is about 3302 wide.
    if (theta != 0)
        displayWidth = displayWidth * std::abs(std::cos(theta)) + (turned ? w : h) * std::abs(std::sin(theta));
    const std::optional<EditorDisplayTransform> transform = m_editor.currentDisplayTransform();
    const double cropWidth = transform ? transform->crop.width : 1.0;
    // For a 3000 by 2000 proxy turned by 90 degrees and cropped to half its width, a fraction of
    // 0.06 gives 0.06 * 2000 * 0.5 / 3000 = 0.02.
    const double radius = std::clamp(radiusFraction * displayWidth * cropWidth / w, 0.0005, 0.5);

    Recipe changed = recipe();
    MaskComponent& component = changed.maskLayers[found->layer].components[found->component];
    const bool base = !isStackedComponent(target->first, target->second);
    // Only the base component marks its strokes as erasing. A stacked component in subtract mode
    // stores plain strokes, its mode being kept on the component itself.
    const bool erase = base && component.mode == Mode::subtract;
    component.brushStrokes.emplace_back(std::move(points), radius, std::clamp(m_brushFeather, 0.0, 1.0),
                                        std::clamp(m_brushIntensity, 0.0, 1.0), erase);
    const QString undoName = component.mode == Mode::add         ? QStringLiteral("Paint Mask")
                             : component.mode == Mode::intersect ? QStringLiteral("Intersect Mask")
                                                                 : QStringLiteral("Erase Mask");
    const bool imageUnchanged = changeLeavesRenderUnchanged(recipe(), changed);
    // The overlay counts as waiting only if it can be seen for this layer; otherwise the entry
    // would wait for a redraw nobody needs.
    const bool overlayNeedsUpdate =
        m_overlayVisible && m_editor.activeTool() == EditorTool::mask && m_selectedLayerID == target->first;
    // Opened before the commit, so that a refresh started by the commit can already match the new
    // recipe and pick up the generation.
    beginBrushProgress(changed, !imageUnchanged, overlayNeedsUpdate);
    commit(changed, undoName);
}

// True when two recipes differ only in masks that have no effect on the image. Doubtful cases
// answer false, which costs a wait for the render; identical recipes answer false as well.
bool EditorMaskModel::changeLeavesRenderUnchanged(const Recipe& from, const Recipe& to)
{
    Recipe a = from, b = to;
    a.maskLayers.clear();
    a.maskCompounds.clear();
    b.maskLayers.clear();
    b.maskCompounds.clear();
    if (a != b)
        return false;
    // The maps below are keyed by id and keep the first of two equal ids, so a duplicate would go
    // uncompared.
    const auto distinct = [](const std::vector<MaskLayer>& layers) {
        std::unordered_set<Uuid> seen;
        for (const MaskLayer& layer : layers)
            if (!seen.insert(layer.id).second)
                return false;
        return true;
    };
    if (!distinct(from.maskLayers) || !distinct(to.maskLayers))
        return false;
    std::unordered_map<Uuid, const MaskLayer*> old, now;
    for (const MaskLayer& layer : from.maskLayers)
        old.emplace(layer.id, &layer);
    for (const MaskLayer& layer : to.maskLayers)
        now.emplace(layer.id, &layer);
    // Layers present on both sides must keep their relative order. From A, B, C to C, A the shared
    // lists are A, C and C, A, so the answer is false; inserting X between A and B passes on to
    // the next check.
    std::vector<Uuid> sharedOld, sharedNew;
    for (const MaskLayer& layer : from.maskLayers)
        if (now.contains(layer.id))
            sharedOld.push_back(layer.id);
    for (const MaskLayer& layer : to.maskLayers)
        if (old.contains(layer.id))
            sharedNew.push_back(layer.id);
    if (sharedOld != sharedNew)
        return false;
    // A layer that is equal on both sides passes. One that was changed, added or removed passes
    // only if neither its old nor its new state has renderable adjustments, so clearing the last
    // adjustment still counts as a change to the image.
    const auto check = [&](const Uuid& id) {
        const auto before = old.find(id);
        const auto after = now.find(id);
        const bool both = before != old.end() && after != now.end();
        if (both && *before->second == *after->second)
            return true;
        if (before != old.end() && before->second->hasRenderableAdjustments())
            return false;
        return !(after != now.end() && after->second->hasRenderableAdjustments());
    };
    for (const auto& [id, layer] : old)
        if (!check(id))
            return false;
    for (const auto& [id, layer] : now)
        if (!check(id))
            return false;
    // With equal layers, the compounds are the only thing left that can differ.
    if (from.maskLayers == to.maskLayers)
        return from.maskCompounds != to.maskCompounds;
    return true;
}

// ---------------------------------------------------------------- painted-mask progress

void EditorMaskModel::beginBrushProgress(const Recipe& recipe, bool imageNeedsUpdate, bool overlayNeedsUpdate)
{
    // Only one stroke is tracked. Late reports for the one replaced here carry its old generation
    // and are ignored.
    finishBrushRecompositionProgress();
    if (!imageNeedsUpdate && !overlayNeedsUpdate)
        return;
    const EditorProgressToken token =
        m_editor.editorProgress().begin(EditorProgressKind::brushRecomposition, EditorProgressMode::estimated,
                                        QString::fromUtf8(kPaintedMessage), QString::fromUtf8(kPaintedDone), std::chrono::milliseconds(800));
    // A half with nothing to redraw starts out finished, so a stroke on a layer without
    // adjustments waits for the overlay alone.
    m_brushProgress = EditorBrushRecompositionProgress{token, recipe, QUuid::createUuid(), !overlayNeedsUpdate, !imageNeedsUpdate};
    notify();
}

// Closes the entry with neither success nor failure, for a stroke that has been replaced or whose
// result is no longer awaited.
void EditorMaskModel::finishBrushRecompositionProgress()
{
    if (!m_brushProgress)
        return;
    m_editor.editorProgress().end(m_brushProgress->token);
    m_brushProgress.reset();
    notify();
}

void EditorMaskModel::brushImageDidFinish(const std::optional<QUuid>& generation, bool succeeded)
{
    // A report without a generation, or with that of an earlier stroke, must not close the current
    // entry.
    if (!generation || !m_brushProgress || m_brushProgress->generation != *generation)
        return;
    // One failed half closes the whole entry at once; the other half's later report then finds
    // nothing to finish.
    if (!succeeded) {
        m_editor.editorProgress().finish(m_brushProgress->token, QStringLiteral("The painted image preview could not be updated."),
                                         EditorProgressOutcome::failure);
        m_brushProgress.reset();
        notify();
        return;
    }
    m_brushProgress->imageFinished = true;
    completeBrushProgressIfDone();
}

void EditorMaskModel::brushOverlayDidFinish(const std::optional<QUuid>& generation, bool succeeded)
{
    if (!generation || !m_brushProgress || m_brushProgress->generation != *generation)
        return;
    if (!succeeded) {
        m_editor.editorProgress().finish(m_brushProgress->token, QStringLiteral("The painted mask preview could not be updated."),
                                         EditorProgressOutcome::failure);
        m_brushProgress.reset();
        notify();
        return;
    }
    m_brushProgress->overlayFinished = true;
    completeBrushProgressIfDone();
}

void EditorMaskModel::completeBrushProgressIfDone()
{
    // The two halves may finish in either order; whichever comes last passes this test.
    if (!m_brushProgress || !m_brushProgress->overlayFinished || !m_brushProgress->imageFinished)
        return;
    m_editor.editorProgress().finish(m_brushProgress->token, QString::fromUtf8(kPaintedDone), EditorProgressOutcome::success);
    m_brushProgress.reset();
    notify();
}

// Once the recipe has moved on, by an undo for example, renders of the new state no longer match
// the entry and could not complete it.
void EditorMaskModel::abandonStaleBrushProgress()
{
    if (m_brushProgress && recipe() != m_brushProgress->recipe)
        finishBrushRecompositionProgress();
}

// A preview render is known by its recipe, not by a generation, so one of an older recipe is
// passed over here.
void EditorMaskModel::previewRenderFinished(const Recipe& rendered, bool succeeded)
{
    if (m_brushProgress && rendered == m_brushProgress->recipe)
        brushImageDidFinish(m_brushProgress->generation, succeeded);
}

// ---------------------------------------------------------------- pruning

bool EditorMaskModel::componentContributes(const MaskComponent& component, const editing::ComponentMaskMap& bitmaps, int width,
                                           int height)
{
    switch (component.kind) {
    case Kind::linearGradient:
        // The ends must lie more than half a pixel apart along one axis. At a width of 1000, a
        // horizontal distance of 0.0004 is 0.4 pixels and does not count, while 0.001 does.
        return std::abs(component.startX - component.endX) * width > 0.5 || std::abs(component.startY - component.endY) * height > 0.5;
    case Kind::radialGradient: return true;
    case Kind::brush:
        return std::any_of(component.brushStrokes.begin(), component.brushStrokes.end(),
                           [](const editing::MaskBrushStroke& stroke) { return !stroke.points.empty(); });
    case Kind::luminanceRange:
    case Kind::colorRange: {
        // A range without a version counts; one with a version not listed here does not.
        const std::optional<std::string>& version = component.rangeSemanticsVersion;
        return !version || *version == "range-mask-linear-srgb-lab-d65-v1" ||
               *version == "range-mask-contribution-union-linear-srgb-lab-d65-v2" ||
               *version == "range-mask-contribution-union-lstar-d65-v3";
    }
    default: {
        // The remaining kinds depend on a bitmap, and count as contributing nothing while it is
        // absent.
        const auto found = bitmaps.find(component.id);
        if (found == bitmaps.end() || !found->second)
            return false;
        // The pixels are scanned when the component is either inverted or of the background kind,
        // but not both. In the other cases having the bitmap is enough.
        if (component.inverted != (component.kind == Kind::background))
            return anyNonZero(*found->second);
        return true;
    }
    }
}

// Drops a subtracting or intersecting brush when no component kept before it contributes, since it
// has nothing to act on. In an empty adding brush, a subtracting brush and a radial gradient, the
// second goes; with the gradient first, the brush stays. The first component is kept whatever it
// is.
EditorMaskModel::Recipe EditorMaskModel::recipePrunedOfInertBrushComponents(const Recipe& recipe,
                                                                           const editing::ComponentMaskMap& bitmaps, int width,
                                                                           int height)
{
    Recipe pruned = recipe;
    for (MaskLayer& layer : pruned.maskLayers) {
        std::vector<MaskComponent> kept;
        bool contributes = false;
        for (size_t i = 0; i < layer.components.size(); ++i) {
            const MaskComponent& component = layer.components[i];
            if (i >= 1 && component.kind == Kind::brush && component.mode != Mode::add && !contributes)
                continue;
            kept.push_back(component);
            contributes = contributes || componentContributes(component, bitmaps, width, height);
        }
        if (kept.size() != layer.components.size())
            layer.components = std::move(kept);
    }
    return pruned;
}

// ---------------------------------------------------------------- overlay

void EditorMaskModel::setOverlayVisible(bool visible)
{
    if (visible != m_overlayVisible) {
        m_overlayVisible = visible;
        notify();
    }
    // Runs even if the visibility is unchanged, so calling this again with the same value still
    // refreshes.
    refreshOverlay();
}

void EditorMaskModel::setPlateActive(bool active)
{
    if (active != m_plateActive) {
        m_plateActive = active;
        notify();
    }
    // Activating the plate also shows the overlay; deactivating it leaves the overlay as it is.
    if (active && !m_overlayVisible)
        setOverlayVisible(true);
}

void EditorMaskModel::clearOverlayImage()
{
    if (m_overlayImage.isNull())
        return;
    m_overlayImage = QImage();
    emit overlayImageChanged();
}

// While a batch is open, refresh requests are only noted. Batches may nest: the flag is left alone
// until the outermost one closes, which then runs a single refresh for all of them. The model must
// outlive the batch.
EditorMaskModel::OverlayRefreshBatch::OverlayRefreshBatch(EditorMaskModel& masks) : m_masks(masks)
{
    ++m_masks.m_overlayBatchDepth;
}

EditorMaskModel::OverlayRefreshBatch::~OverlayRefreshBatch()
{
    if (--m_masks.m_overlayBatchDepth == 0 && std::exchange(m_masks.m_overlayBatchOwed, false))
        m_masks.refreshOverlay();
}

void EditorMaskModel::refreshOverlay()
{
    if (m_overlayBatchDepth > 0) {
        m_overlayBatchOwed = true;
        return;
    }
    if (!m_overlayVisible) {
        ++m_overlayGeneration;  // cancels a render in flight: it shows nothing
        m_overlayOwed = false;
        clearOverlayImage();
        // A hidden overlay has nothing left to draw for the stroke.
        if (m_brushProgress && m_brushProgress->recipe == recipe())
            brushOverlayDidFinish(m_brushProgress->generation, true);
        return;
    }
    // Without the tool, a layer or a source there is nothing to draw, and the stroke's entry is
    // closed without an outcome. The checks also guard runOverlayRefresh, which dereferences the
    // proxy and the selected layer id.
    if (m_editor.activeTool() != EditorTool::mask || !selectedLayer() || !m_editor.proxySource()) {
        ++m_overlayGeneration;
        m_overlayOwed = false;
        clearOverlayImage();
        finishBrushRecompositionProgress();
        return;
    }
    // However many requests arrive during a render, one follow-up serves them. The generation is
    // not raised, so the running render may still be shown first and the overlay keeps moving
    // during a drag.
    if (m_overlayRunning) {
        m_overlayOwed = true;
        return;
    }
    runOverlayRefresh(m_overlayGeneration);
}

// Leaves the present image on screen and the running flag set; the coroutine clears that flag
// itself when it resumes.
void EditorMaskModel::cancelOverlayRefresh()
{
    ++m_overlayGeneration;
    m_overlayOwed = false;
    m_overlayBatchOwed = false;  // a refresh held by an open batch is dropped too
}

// Unlike cancelOverlayRefresh, this removes the image and leaves an owed follow-up in place.
void EditorMaskModel::dropOverlayImage()
{
    ++m_overlayGeneration;
    clearOverlayImage();
}

void EditorMaskModel::showOverlayPreview(editing::PreviewBitmap bitmap)
{
    ++m_overlayGeneration;  // a refresh still running finds itself stale
    m_overlayImage = toQImage(std::move(bitmap));
    emit overlayImageChanged();
}

editing::ImageHandle EditorMaskModel::downscaledForShaping(const editing::ImageHandle& proxy)
{
    if (!proxy)
        return proxy;
    const int longer = std::max(proxy->width(), proxy->height());
    if (longer <= 1024)
        return proxy;
    const double scale = 1024.0 / longer;
    // A proxy of 3000 by 2000 becomes 1024 by 683. The lower limit of 1 keeps a very thin image
    // from rounding to a height or width of 0.
    const int width = std::max(1, int(std::lround(proxy->width() * scale)));
    const int height = std::max(1, int(std::lround(proxy->height() * scale)));
    return std::make_shared<const editing::FloatImage>(editing::resized(*proxy, width, height, editing::ResampleFilter::area));
}

void EditorMaskModel::setShapingGestureActive(bool active)
{
    if (active == m_shapingGesture)
        return;
    m_shapingGesture = active;
    if (!active)
        refreshOverlay();  // the last state of the drag at full size
}

QCoro::Task<void> EditorMaskModel::runOverlayRefresh(int64_t generation)
{
    QPointer<EditorMaskModel> self(this);
    // Set before the first suspension, so requests arriving from here on are queued and do not
    // start a second render.
    m_overlayRunning = true;
    // Missing semantic masks are sought but not awaited: their commit refreshes the overlay again.
    m_editor.segmentation().startIfNeeded();
    const Recipe current = recipe();
    editing::ImageHandle proxy = m_editor.proxySource();
    if (m_shapingGesture) {
        // The reduced copy is kept with the proxy it was made from, so a drag resizes once and not
        // at each refresh. The component masks below are then loaded at this smaller size.
        if (m_shapingSource.first != proxy)
            m_shapingSource = {proxy, downscaledForShaping(proxy)};
        proxy = m_shapingSource.second;
    }
    std::pair<Recipe, editing::ComponentMaskMap> loaded =
        loadComponentMasks(current, m_editor.segmentation().componentMasks(), proxy->width(), proxy->height());
    const Uuid layerID = *m_selectedLayerID;
    std::optional<MaskLayer> layer;
    for (const MaskLayer& candidate : loaded.first.maskLayers)
        if (candidate.id == layerID)
            layer = candidate;
    if (!layer)
        layer = selectedLayer();
    // Only a render of the stroke's own recipe may report for it; for another recipe the id stays
    // empty and the report is ignored.
    const std::optional<QUuid> progressGeneration =
        m_brushProgress && current == m_brushProgress->recipe ? std::optional(m_brushProgress->generation) : std::nullopt;
    auto analysing = m_editor.negativeAnalysis(current);
    std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(analysing);
    if (!self)
        co_return;
    auto rendering = editing::renderMaskPreview(m_editor.engine(), layer.value_or(MaskLayer{}), loaded.first, proxy, std::move(analysis),
                                                std::move(loaded.second));
    auto waiting = awaitStdFuture(std::move(rendering));
    editing::EngineResult<editing::PreviewBitmap> result = co_await std::move(waiting);
    if (!self)
        co_return;
    // Must be cleared before the owed refresh below, which would otherwise only queue itself
    // again.
    m_overlayRunning = false;
    const bool succeeded = result.ok();
    // A cancelled render, or one for another selection, shows nothing; a queued follow-up
    // renders the state of that moment.
    const bool shown = succeeded && generation == m_overlayGeneration && m_selectedLayerID == layerID;
    if (shown) {
        m_overlayImage = toQImage(std::move(*result.value));
        emit overlayImageChanged();
    }
    // The follow-up reports for the stroke in place of this run, even if this run failed.
    if (std::exchange(m_overlayOwed, false)) {
        refreshOverlay();
        co_return;
    }
    // A render cancelled meanwhile did not fail: whatever cancelled it reports for the stroke.
    const bool cancelled = generation != m_overlayGeneration || m_selectedLayerID != layerID;
    brushOverlayDidFinish(progressGeneration, shown || cancelled);
}

}  // namespace ovelmere

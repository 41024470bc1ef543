/*
 * Turns mask edits into replacements of the whole recipe: a method finds its layer or component by
 * id, copies the current recipe, changes the copy and hands it to commit with an undo name or to
 * assignLive without one. An id that is not found ends the method before that point, so it leaves
 * no undo step. Commands that also move the selection, overlay or canvas tool to something new do
 * so after the commit, when the recipe already holds the new ids. Person, object and range masks
 * are not built here: the instance chooser or the range session takes over. Edits to range
 * components are committed through the range session, which may be sampling on them.
 */
#include <algorithm>
#include <cmath>

#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"

// The mask model's layer and component commands (one named undo step each) and its live edits
// (handle and slider drags, which take the recipe setter's own undo rules).

namespace ovelmere {

using editing::MaskComponent;
using editing::MaskCompound;
using editing::MaskLayer;
using ToolKind = EditorMaskCanvasTool::Kind;

namespace {

// Subtract reads as “Exclude” to the user, so switching a component to it records the undo step
// “Exclude Component”.
QString modeWord(editing::MaskCombineMode mode)
{
    switch (mode) {
    case editing::MaskCombineMode::add: return QStringLiteral("Add");
    case editing::MaskCombineMode::intersect: return QStringLiteral("Intersect");
    case editing::MaskCombineMode::subtract: return QStringLiteral("Exclude");
    }
    // Reached by a mode value not listed above; it also gives every path a return value.
    return QStringLiteral("Add");
}

QString kindName(editing::MaskKind kind)
{
    return QString::fromUtf8(editing::displayName(kind));
}

// Both limits are included: with 0.02 and 1, a value of 0 gives 0.02 and 3 gives 1.
double clampTo(double value, double low, double high)
{
    return value <= low ? low : std::min(value, high);
}

}  // namespace

// The batch object lives until the function ends, so it spans the selection, overlay and tool
// changes together.
void EditorMaskModel::showLayer(const Uuid& layerID)
{
    const OverlayRefreshBatch batch(*this);
    setSelectedLayerID(layerID);
    setOverlayVisible(true);
    ensureMaskTool();
}

// The counter rises with every call, so revealing the same layer twice still gives two distinct
// events. The event is stored before notify and the signal, so a listener to either reads the new
// one.
void EditorMaskModel::reveal(EditorMaskRevealEvent::Kind kind, const Uuid& layerID)
{
    m_revealEvent = EditorMaskRevealEvent{++m_revealTokenCounter, kind, layerID};
    notify();
    emit revealRequested();
}

// Unlike showLayer, this neither selects the layer nor asks for the mask tool. The overlay goes on
// first, so it is already set when listeners hear of the reveal.
void EditorMaskModel::revealCreatedLayer(const Uuid& layerID)
{
    setOverlayVisible(true);
    reveal(EditorMaskRevealEvent::Kind::creation, layerID);
}

// ---------------------------------------------------------------- layers

void EditorMaskModel::addMaskLayer(Kind kind)
{
    if (!m_editor.proxySource())
        return;
    // People and object masks are made by the instance chooser, ranges by their first sample.
    if (kind == Kind::person || kind == Kind::object) {
        m_editor.semanticInstances().beginSession(kind, EditorSemanticMaskIntent::createLayer());
        return;
    }
    if (kind == Kind::luminanceRange || kind == Kind::colorRange) {
        m_editor.rangeSession().beginRangeMaskSession(kind, std::nullopt, Mode::add, true);
        return;
    }
    MaskLayer layer(std::string(editing::displayName(kind)));
    layer.components.push_back(makeMaskComponent(kind));
    // Both ids are copied out now because the layer is moved into the recipe below and must not be
    // read after that.
    const Uuid layerID = layer.id;
    const Uuid componentID = layer.components.front().id;
    Recipe changed = recipe();
    changed.maskLayers.push_back(std::move(layer));
    commit(changed, QStringLiteral("Add ") + kindName(kind) + QStringLiteral(" Mask"));
    // These steps need the commit to have happened: they name the new layer and component by id,
    // and the ids are in the recipe from then on.
    showLayer(layerID);
    reveal(EditorMaskRevealEvent::Kind::creation, layerID);
    activateComponentTool(kind, layerID, componentID);
}

void EditorMaskModel::setMaskLayerEnabled(bool enabled, const Uuid& layerID)
{
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index || recipe().maskLayers[*index].enabled == enabled)
        return;
    Recipe changed = recipe();
    changed.maskLayers[*index].enabled = enabled;
    commit(changed, enabled ? QStringLiteral("Show Mask") : QStringLiteral("Hide Mask"));
}

// A press on a layer that is not selected just selects it. On the selected layer it works as a
// switch: it puts the tools down when the brush is already aimed there and starts a refinement
// otherwise.
void EditorMaskModel::toggleRefineWithBrush(const Uuid& layerID)
{
    if (!layerIndex(layerID))
        return;
    if (m_selectedLayerID != layerID) {
        selectMaskLayerWithReveal(layerID, false);
        return;
    }
    if (isBrushTargetLayer(layerID)) {
        dropCanvasTools();
        return;
    }
    beginBrushRefinement(layerID);
}

void EditorMaskModel::beginBrushRefinement(Uuid layerID)
{
    const std::optional<size_t> index = layerIndex(layerID);
    // The check for an empty component list also guards the back() call below, which needs at
    // least one element.
    if (!index || recipe().maskLayers[*index].components.empty())
        return;
    const MaskLayer& layer = recipe().maskLayers[*index];
    const MaskComponent& last = layer.components.back();
    // An empty brush at the end of the list is taken up again unless it is frozen, so repeated
    // calls do not pile up unused brushes. For example, [radial, brush without strokes] aims at
    // that brush, while [radial, brush with strokes] gets a second brush in Add mode.
    if (last.kind == Kind::brush && last.brushStrokes.empty() && !isComponentFrozen(layerID, last.id)) {
        refineWithBrush(layerID, last.id);
        return;
    }
    addMaskComponent(Kind::brush, Mode::add, layerID);
}

void EditorMaskModel::deleteMaskLayer(const Uuid& layerID)
{
    if (!layerIndex(layerID))
        return;
    // A placement still waiting on this layer would name something that no longer exists after the
    // commit.
    if (m_pendingLinearPlacement && m_pendingLinearPlacement->layerID == layerID)
        setPendingPlacement(std::nullopt);
    Recipe changed = recipe();
    std::erase_if(changed.maskLayers, [&](const MaskLayer& layer) { return layer.id == layerID; });
    // A group that lists the layer is removed whole rather than shortened; its other member layers
    // stay in the recipe as ordinary layers.
    std::erase_if(changed.maskCompounds, [&](const MaskCompound& group) {
        return std::find(group.memberLayerIDs.begin(), group.memberLayerIDs.end(), layerID) != group.memberLayerIDs.end();
    });
    commit(changed, QStringLiteral("Delete Mask"));
    // Runs after the commit so that the selection is compared with the list that no longer has the
    // layer.
    reconcileSelection();
}

// The id is taken by value because it is used again after the commit. A reference into the
// recipe's own layer could dangle once the commit has replaced that recipe; the copy stays good.
// Other commands that use their id after the commit do the same.
void EditorMaskModel::invertMaskLayer(Uuid layerID)
{
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index)
        return;
    Recipe changed = recipe();
    changed.maskLayers[*index].inverted = !changed.maskLayers[*index].inverted;
    commit(changed, QStringLiteral("Invert Mask"));
    showLayer(layerID);
}

void EditorMaskModel::duplicateMaskLayer(const Uuid& layerID, bool inverting)
{
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index)
        return;
    Recipe changed = recipe();
    MaskLayer copy = changed.maskLayers[*index].duplicated(inverting);
    // The name is chosen before the copy joins the list, so it is compared with the existing
    // layers and not with itself.
    copy.name = uniqueCopyName(changed.maskLayers[*index].name, changed.maskLayers);
    const Uuid copyID = copy.id;
    setPendingPlacement(std::nullopt);
    // The copy goes directly behind its original: for index 1 it is inserted at position 2, and
    // later layers move up by one.
    changed.maskLayers.insert(changed.maskLayers.begin() + std::ptrdiff_t(*index + 1), std::move(copy));
    commit(changed, inverting ? QStringLiteral("Duplicate and Invert Mask") : QStringLiteral("Duplicate Mask"));
    showLayer(copyID);
    reveal(EditorMaskRevealEvent::Kind::creation, copyID);
}

void EditorMaskModel::resetMaskAdjustments(Uuid layerID)
{
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index || !recipe().maskLayers[*index].hasAdjustments())
        return;
    m_editor.whiteBalance().setWhiteBalanceScope({layerID});
    Recipe changed = recipe();
    changed.maskLayers[*index].resetAdjustments();
    commit(changed, QStringLiteral("Reset Mask Adjustments"));
    {
        // In contrast to showLayer, the overlay is switched off here. The braces end the batch
        // before the mask tool is asked for.
        const OverlayRefreshBatch batch(*this);
        setSelectedLayerID(layerID);
        setOverlayVisible(false);
    }
    ensureMaskTool();
}

void EditorMaskModel::clearAllMasks()
{
    if (recipe().maskLayers.empty())
        return;
    // The placement, the brush target and both sessions can refer to layers that are about to go,
    // so they are ended before the commit; the selection is dropped once the list is empty.
    setPendingPlacement(std::nullopt);
    setActiveBrushComponentID(std::nullopt);
    m_editor.rangeSession().endRangeMaskSession();  // an armed "new range mask" would otherwise outlive the list
    m_editor.semanticInstances().cancelSession();
    Recipe changed = recipe();
    changed.maskLayers.clear();
    // Groups refer to layers by id, so none can remain when the layers are gone.
    changed.maskCompounds.clear();
    commit(changed, QStringLiteral("Clear All Masks"));
    setSelectedLayerID(std::nullopt);
}

void EditorMaskModel::renameMaskLayer(const Uuid& layerID, const QString& name)
{
    const std::string trimmed = name.trimmed().toStdString();
    const std::optional<size_t> index = layerIndex(layerID);
    // The trimmed text is compared, so entering “ Sky ” for a layer called “Sky” records nothing,
    // and a name made of spaces alone is refused.
    if (trimmed.empty() || !index || recipe().maskLayers[*index].name == trimmed)
        return;
    Recipe changed = recipe();
    changed.maskLayers[*index].name = trimmed;
    commit(changed, QStringLiteral("Rename Mask"));
}

// ---------------------------------------------------------------- components

void EditorMaskModel::addMaskComponent(Kind kind, Mode mode, Uuid layerID)
{
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index)
        return;
    // For the session kinds the layer and the mode travel with the request, and nothing is
    // committed here.
    if (kind == Kind::person || kind == Kind::object) {
        m_editor.semanticInstances().beginSession(kind, EditorSemanticMaskIntent::addComponent(layerID, mode));
        return;
    }
    if (kind == Kind::luminanceRange || kind == Kind::colorRange) {
        m_editor.rangeSession().beginRangeMaskSession(kind, layerID, mode, false);
        return;
    }
    MaskComponent component = makeMaskComponent(kind);
    // The first component has nothing before it to intersect with or subtract from, so it is
    // stored as Add whatever mode was asked for.
    component.mode = recipe().maskLayers[*index].components.empty() ? Mode::add : mode;
    const Uuid componentID = component.id;
    Recipe changed = recipe();
    changed.maskLayers[*index].components.push_back(std::move(component));
    commit(changed, modeWord(mode) + QStringLiteral(" ") + kindName(kind));
    {
        const OverlayRefreshBatch batch(*this);
        setSelectedLayerID(layerID);
        setOverlayVisible(true);
    }
    ensureMaskTool();
    reveal(EditorMaskRevealEvent::Kind::creation, layerID);
    activateComponentTool(kind, layerID, componentID);
}

void EditorMaskModel::removeMaskComponent(const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return;
    // The pending placement and the brush target are released before the component goes, so that
    // neither keeps an id the recipe no longer has.
    if (m_pendingLinearPlacement && m_pendingLinearPlacement->componentID == componentID)
        setPendingPlacement(std::nullopt);
    if (m_activeBrushComponentID == componentID)
        setActiveBrushComponentID(std::nullopt);
    Recipe changed = recipe();
    // The layer stays even when this was its last component; addMaskComponent then treats the next
    // one as the first.
    std::erase_if(changed.maskLayers[found->layer].components,
                  [&](const MaskComponent& component) { return component.id == componentID; });
    commit(changed, QStringLiteral("Remove Mask Component"));
}

void EditorMaskModel::setMaskComponentInverted(bool inverted, const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found || recipe().maskLayers[found->layer].components[found->component].inverted == inverted)
        return;
    Recipe changed = recipe();
    changed.maskLayers[found->layer].components[found->component].inverted = inverted;
    // Sampling armed on this very component stays armed through the change.
    m_editor.rangeSession().withSessionEdit(layerID, componentID, [&] { commit(changed, QStringLiteral("Invert Mask Component")); });
}

void EditorMaskModel::setMaskComponentMode(Mode mode, const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found || recipe().maskLayers[found->layer].components[found->component].mode == mode)
        return;
    Recipe changed = recipe();
    changed.maskLayers[found->layer].components[found->component].mode = mode;
    // Goes through the range session for the same reason as the inversion above: sampling armed on
    // this component outlives the change.
    m_editor.rangeSession().withSessionEdit(layerID, componentID, [&] { commit(changed, modeWord(mode) + QStringLiteral(" Component")); });
}

void EditorMaskModel::selectAllSceneElements(const Uuid& layerID, const Uuid& componentID, const std::vector<std::string>& tokens)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return;
    const MaskComponent& component = recipe().maskLayers[found->layer].components[found->component];
    // The lists are compared in order, so the same tokens arranged differently count as a change.
    // The caller's list is stored as given, without the reordering that toggleSceneElement does.
    if (!editing::isSceneRegion(component.kind) || component.semanticClassTokens == tokens)
        return;
    Recipe changed = recipe();
    changed.maskLayers[found->layer].components[found->component].semanticClassTokens = tokens;
    commit(changed, QStringLiteral("Select All Elements"));
}

// Flips one token of a scene region and stores the selection in the order of the class table, not
// in the order of clicks. With a table of a, b, c and a stored list of c, a, toggling b stores a,
// b, c. A token the table does not have is refused, and stored ones it does not have drop out on
// the rebuild.
void EditorMaskModel::toggleSceneElement(const std::string& token, const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return;
    const MaskComponent& component = recipe().maskLayers[found->layer].components[found->component];
    if (!editing::isSceneRegion(component.kind))
        return;
    const std::vector<SceneClass>& table = sceneClasses(component.kind);
    const auto entry = std::find_if(table.begin(), table.end(), [&](const SceneClass& c) { return token == c.token; });
    if (entry == table.end())
        return;
    std::set<std::string> selected(component.semanticClassTokens.begin(), component.semanticClassTokens.end());
    // One call both tests and removes: erase returns 1 when the token was selected and 0 when it
    // was not, in which case it is added.
    const bool present = selected.erase(token) > 0;
    if (!present)
        selected.insert(token);
    std::vector<std::string> tokens;
    for (const SceneClass& sceneClass : table)
        if (selected.contains(sceneClass.token))
            tokens.emplace_back(sceneClass.token);
    Recipe changed = recipe();
    changed.maskLayers[found->layer].components[found->component].semanticClassTokens = std::move(tokens);
    commit(changed, (present ? QStringLiteral("Remove ") : QStringLiteral("Add ")) + QString::fromUtf8(entry->displayName));
}

// The component itself stays in the layer with no strokes; if it is the last one,
// beginBrushRefinement can take it up again.
void EditorMaskModel::clearBrushStrokes(const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found || recipe().maskLayers[found->layer].components[found->component].brushStrokes.empty())
        return;
    Recipe changed = recipe();
    changed.maskLayers[found->layer].components[found->component].brushStrokes.clear();
    commit(changed, QStringLiteral("Clear Brush Strokes"));
}

// Aims the canvas tool at an existing gradient. The method changes nothing in the recipe, so it
// commits no undo step; the live edits below do the moving.
void EditorMaskModel::editGradient(const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return;
    const Kind kind = recipe().maskLayers[found->layer].components[found->component].kind;
    if (kind != Kind::linearGradient && kind != Kind::radialGradient)
        return;
    selectMaskLayer(layerID, false);
    setActiveCanvasTool({kind == Kind::linearGradient ? ToolKind::linearGradient : ToolKind::radialGradient, layerID, componentID});
}

// Arms the tool and records a pending placement while the stored line keeps its present points.
// They change when a live edit such as collapseLinearGradient or setLinearGradientEnd runs.
void EditorMaskModel::redrawLinearGradient(const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found || recipe().maskLayers[found->layer].components[found->component].kind != Kind::linearGradient)
        return;
    selectMaskLayer(layerID, false);
    setActiveCanvasTool({ToolKind::linearGradient, layerID, componentID});
    setPendingPlacement(EditorLinearPlacement{layerID, componentID, std::nullopt});
}

void EditorMaskModel::toggleBrushTarget(const Uuid& layerID, const Uuid& componentID)
{
    // Layer and component must both match for the press to count as switching the brush off; any
    // other target moves the brush there.
    if (activeBrushComponent() == std::pair(layerID, componentID)) {
        dropCanvasTools();
        return;
    }
    refineWithBrush(layerID, componentID);
}

namespace {

// Reads what has already been recorded and starts no analysis. No entry means “not known yet”,
// which the callers below keep apart from an outcome of absent.
std::optional<EditorSegmentationOutcome> recordedOutcome(const EditorSegmentation& segmentation, const EditorSegmentationKey& key)
{
    const auto found = segmentation.outcomes().find(key);
    if (found == segmentation.outcomes().end())
        return std::nullopt;
    return found->second;
}

}  // namespace

// False covers both an unknown result and every recorded outcome other than absent, so it does not
// prove that the region was found.
bool EditorMaskModel::isSegmentationAbsent(Kind kind) const
{
    const std::optional<EditorSegmentationOutcome> outcome = recordedOutcome(m_editor.segmentation(), {kind, {}});
    return outcome && outcome->value == EditorSegmentationOutcome::Case::absent;
}

std::optional<QString> EditorMaskModel::skySegmentationUnavailableMessage() const
{
    const std::optional<EditorSegmentationOutcome> outcome = recordedOutcome(m_editor.segmentation(), {Kind::sky, {}});
    if (outcome && outcome->value == EditorSegmentationOutcome::Case::unavailable)
        return outcome->message;
    return std::nullopt;
}

// A component that is not a scene region gives false without a lookup.
bool EditorMaskModel::isSegmentationAbsent(const MaskComponent& component) const
{
    if (!editing::isSceneRegion(component.kind))
        return false;
    const std::optional<EditorSegmentationOutcome> outcome = m_editor.segmentation().outcome(component);
    return outcome && outcome->value == EditorSegmentationOutcome::Case::absent;
}

std::optional<QString> EditorMaskModel::segmentationUnavailableMessage(const MaskComponent& component) const
{
    // Sky's reason is the workspace's notice; people and objects say for themselves whether they resolve.
    if (!editing::isSceneRegion(component.kind) && component.kind != Kind::subject && component.kind != Kind::background)
        return std::nullopt;
    const std::optional<EditorSegmentationOutcome> outcome = m_editor.segmentation().outcome(component);
    if (outcome && outcome->value == EditorSegmentationOutcome::Case::unavailable)
        return outcome->message;
    return std::nullopt;
}

// ---------------------------------------------------------------- range settings

namespace {

// The version stored in a component is compared with these whole strings. Changing one would turn
// the components that carry it into a format that is no longer recognised.
const char* const kRangeV1 = "range-mask-linear-srgb-lab-d65-v1";
const char* const kRangeV2 = "range-mask-contribution-union-linear-srgb-lab-d65-v2";
const char* const kRangeV3 = "range-mask-contribution-union-lstar-d65-v3";

}  // namespace

// Looks at the version alone, not at the kind: a V3 colour range passes here but is refused by
// isEditableRange. A component with no version counts as supported in both.
bool EditorMaskModel::isRangeFormatSupported(const MaskComponent& component)
{
    const std::optional<std::string>& version = component.rangeSemanticsVersion;
    return !version || *version == kRangeV1 || *version == kRangeV2 || *version == kRangeV3;
}

bool EditorMaskModel::isEditableRange(const MaskComponent& component)
{
    const std::optional<std::string>& version = component.rangeSemanticsVersion;
    // L* bounds exist for tones only: a V3 colour range is a format this editor cannot read.
    return !version || *version == kRangeV1 || *version == kRangeV2 ||
           (*version == kRangeV3 && component.kind == Kind::luminanceRange);
}

// Gives the range edits a private copy in a form they can change; the recipe is untouched until
// commitRangeComponent stores the copy. A missing component or one of another kind returns empty
// in silence, while an unreadable format is also reported to the range session.
std::optional<MaskComponent> EditorMaskModel::editableRangeCopy(const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return std::nullopt;
    MaskComponent component = recipe().maskLayers[found->layer].components[found->component];
    if (component.kind != Kind::luminanceRange && component.kind != Kind::colorRange)
        return std::nullopt;
    if (!isEditableRange(component)) {
        m_editor.rangeSession().reportUnsupportedFormat();
        return std::nullopt;
    }
    const bool v3 = component.kind == Kind::luminanceRange && component.rangeSemanticsVersion == kRangeV3;
    // A range with no version or with V1 is upgraded here, whereas V2 ranges and V3 tone ranges
    // pass through as they are. An edit of an older range therefore stores the upgraded form along
    // with the new value.
    if (!v3 && component.rangeSemanticsVersion != kRangeV2)
        component.upgradeLegacyRangeSemantics();
    return component;
}

// Replaces the stored component whole, so the one passed in has to be a fresh copy from the
// current recipe; anything changed there since would be overwritten. With an undo name this is one
// named step, without it a live edit.
void EditorMaskModel::commitRangeComponent(const Uuid& layerID, const MaskComponent& component, const std::optional<QString>& undoName)
{
    const std::optional<Lookup> found = componentIndex(layerID, component.id);
    if (!found)
        return;
    Recipe changed = recipe();
    changed.maskLayers[found->layer].components[found->component] = component;
    m_editor.rangeSession().withSessionEdit(layerID, component.id, [&] {
        if (undoName)
            commit(changed, *undoName);
        else
            assignLive(changed);
    });
}

void EditorMaskModel::setRangeValue(RangeSetting setting, double value, const Uuid& layerID, const Uuid& componentID)
{
    std::optional<MaskComponent> component = editableRangeCopy(layerID, componentID);
    if (!component)
        return;
    switch (setting) {
    case RangeSetting::lowExpansion: component->luminanceRangeLowExpansion = value; break;
    case RangeSetting::highExpansion: component->luminanceRangeHighExpansion = value; break;
    // The percent cases store the same fields as the two feather cases below, divided by 100 and
    // limited to 0 to 1: 25 becomes 0.25 and 150 becomes 1.
    case RangeSetting::lowFadePercent: component->rangeLowFeather = std::clamp(value / 100, 0.0, 1.0); break;
    case RangeSetting::highFadePercent: component->rangeHighFeather = std::clamp(value / 100, 0.0, 1.0); break;
    case RangeSetting::lowFeather: component->rangeLowFeather = std::clamp(value, 0.0, 1.0); break;
    case RangeSetting::highFeather: component->rangeHighFeather = std::clamp(value, 0.0, 1.0); break;
    case RangeSetting::colorExpansion: {
        const double widened = std::clamp(value, -300.0, 300.0);
        // Values closer to zero than half a unit snap to exactly 0, so 0.4 and -0.4 both store 0
        // while 0.5 is kept.
        component->colorRangeExpansion = std::abs(widened) < 0.5 ? 0 : widened;
        break;
    }
    case RangeSetting::colorFeather: component->colorFeather = std::clamp(value, 0.0, 100.0); break;
    }
    commitRangeComponent(layerID, *component, std::nullopt);
}

void EditorMaskModel::clearRangeSamples(const Uuid& layerID, const Uuid& componentID)
{
    std::optional<MaskComponent> component = editableRangeCopy(layerID, componentID);
    if (!component)
        return;
    if (component->kind == Kind::luminanceRange) {
        // A missing list and an empty one are treated alike: there is nothing to clear, so no undo
        // step is made.
        if (component->luminanceRangeContributions.value_or(std::vector<editing::MaskLuminanceRangeContribution>{}).empty())
            return;
        // Leaves a list that is present but empty, rather than no list at all.
        component->luminanceRangeContributions.emplace();
        // A cleared tone range starts again in the L* form new samples are taken in.
        if (component->rangeSemanticsVersion != kRangeV3) {
            component->rangeSemanticsVersion = std::string(kRangeV3);
            // Expansions and feathers set under the former version are not carried over. Both
            // feathers start at 0.05, which is 5 in the percent form of setRangeValue. A range
            // already in V3 skips this block and keeps its settings.
            component->luminanceRangeLowExpansion = 0;
            component->luminanceRangeHighExpansion = 0;
            component->rangeLowFeather = component->rangeHighFeather = 0.05;
        }
    } else {
        if (component->colorRangeContributions.value_or(std::vector<editing::MaskColorRangeContribution>{}).empty())
            return;
        component->colorRangeContributions.emplace();
    }
    commitRangeComponent(layerID, *component, QStringLiteral("Clear Range Samples"));
}

// Works on a plain copy instead of editableRangeCopy, so removing a sample does not upgrade the
// range or report its format.
void EditorMaskModel::removeRangeSample(const Uuid& layerID, const Uuid& componentID, const Uuid& sampleID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return;
    MaskComponent component = recipe().maskLayers[found->layer].components[found->component];
    const std::optional<std::string>& version = component.rangeSemanticsVersion;
    // Serves both list types. It returns true just when the id was in the list, and a commit
    // follows in that case alone.
    const auto removeFrom = [&sampleID](auto& list) {
        if (!list || std::none_of(list->begin(), list->end(), [&](const auto& c) { return c.id == sampleID; }))
            return false;
        std::erase_if(*list, [&](const auto& c) { return c.id == sampleID; });
        return true;
    };
    // Only the contribution forms hold samples; an older range is left as it is.
    bool removed = false;
    if (component.kind == Kind::luminanceRange && (version == kRangeV2 || version == kRangeV3))
        removed = removeFrom(component.luminanceRangeContributions);
    else if (component.kind == Kind::colorRange && version == kRangeV2)
        removed = removeFrom(component.colorRangeContributions);
    if (removed)
        commitRangeComponent(layerID, component, QStringLiteral("Remove Range Sample"));
}

// ---------------------------------------------------------------- live edits

template <typename Change>
void EditorMaskModel::editComponent(const Uuid& layerID, const Uuid& componentID, Change change)
{
    // The shared path of the live edits: the change runs on the component inside the copied
    // recipe, so it can read the present values, as the radius and rotation edits do. The model
    // sees the result when assignLive is called.
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return;
    Recipe changed = recipe();
    change(changed.maskLayers[found->layer].components[found->component]);
    assignLive(changed);
}

void EditorMaskModel::setComponentEdgeFeather(double value, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [value](MaskComponent& c) { c.edgeFeather = value; });
}

// The lower limit of 0.02 keeps the feather above zero.
void EditorMaskModel::setComponentFeather(double value, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [value](MaskComponent& c) { c.feather = clampTo(value, 0.02, 1); });
}

// The conditional picks the field itself, not its value, so one pair of assignments serves either
// end of the line.
void EditorMaskModel::setLinearGradientPoint(bool isStart, double x, double y, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [=](MaskComponent& c) {
        (isStart ? c.startX : c.endX) = x;
        (isStart ? c.startY : c.endY) = y;
    });
}

void EditorMaskModel::setLinearGradientEnd(double x, double y, const Uuid& layerID, const Uuid& componentID)
{
    setLinearGradientPoint(false, x, y, layerID, componentID);
}

// Puts both ends on one point, giving a line of no length that setLinearGradientEnd can then draw
// out from there.
void EditorMaskModel::collapseLinearGradient(double x, double y, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [=](MaskComponent& c) {
        c.startX = c.endX = x;
        c.startY = c.endY = y;
    });
}

// Adds the offset to the points passed in, not to the stored ones, so repeated calls in one drag
// do not add up. With a start x of 0.2, offsets of 0.1 and then 0.15 end at 0.35. The caller
// therefore passes the same start and end throughout and the total offset so far.
void EditorMaskModel::translateLinearGradient(const Uuid& layerID, const Uuid& componentID, editing::PointD start,
                                              editing::PointD end, editing::PointD offset)
{
    editComponent(layerID, componentID, [=](MaskComponent& c) {
        c.startX = start.x + offset.x;
        c.startY = start.y + offset.y;
        c.endX = end.x + offset.x;
        c.endY = end.y + offset.y;
    });
}

void EditorMaskModel::setRadialCenter(double x, double y, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [=](MaskComponent& c) {
        c.centerX = x;
        c.centerY = y;
    });
}

// Projects the handle's distance from the centre onto the ellipse's own first axis. Dividing dy by
// aspect puts it in the units of dx, so aspect must not be zero. At 90 degrees, with an aspect of
// 1.5 and dy of 0.3, the radius is 0.2. The absolute value lets the handle lie on either side of
// the centre.
void EditorMaskModel::setRadialRadiusX(double handleX, double handleY, double aspect, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [=](MaskComponent& c) {
        const double theta = c.radialAngleDegrees * M_PI / 180;
        const double dx = handleX - c.centerX, dy = handleY - c.centerY;
        c.radiusX = clampTo(std::abs(dx * std::cos(theta) + (dy / aspect) * std::sin(theta)), 0.01, 1);
    });
}

void EditorMaskModel::setRadialRadiusY(double handleX, double handleY, double aspect, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [=](MaskComponent& c) {
        const double theta = c.radialAngleDegrees * M_PI / 180;
        const double dx = handleX - c.centerX, dy = handleY - c.centerY;
        // The same projection onto the second axis, multiplied by aspect to return to vertical
        // units. At 0 degrees the two aspects cancel and the radius is the size of dy; at 90
        // degrees, with an aspect of 1.5, a dx of 0.1 gives 0.15.
        c.radiusY = clampTo(aspect * std::abs((dy / aspect) * std::cos(theta) - dx * std::sin(theta)), 0.01, 1);
    });
}

void EditorMaskModel::rotateRadialGradient(double degrees, const Uuid& layerID, const Uuid& componentID)
{
    editComponent(layerID, componentID, [degrees](MaskComponent& c) {
        // An ellipse looks the same after half a turn, so the stored angle is first brought above
        // -90 and up to 90. fmod keeps the sign and leaves less than a full turn, the next two
        // tests reach -180 to 180, and the last two take off the half turn: 200 becomes -160 and
        // then 20.
        double n = std::fmod(c.radialAngleDegrees, 360.0);
        if (n > 180)
            n -= 360;
        if (n < -180)
            n += 360;
        if (n > 90)
            n -= 180;
        if (n <= -90)
            n += 180;
        // The turn is added to the normalised angle and stops at the limits instead of wrapping:
        // 80 plus 20 gives 90.
        c.radialAngleDegrees = clampTo(n + degrees, -90, 90);
    });
}

// The member pointer lets one method serve any double field of a layer. The value is stored as
// given, with no range check here.
void EditorMaskModel::setMaskLayerValue(const Uuid& layerID, double MaskLayer::*field, double value)
{
    const std::optional<size_t> index = layerIndex(layerID);
    if (!index)
        return;
    Recipe changed = recipe();
    changed.maskLayers[*index].*field = value;
    assignLive(changed);
}

}  // namespace ovelmere

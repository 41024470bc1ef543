/*
 * Edits masks by copying the editor's recipe, changing the copy and handing it back through commit
 * with an undo name, then selecting by id, because the lookups read the recipe afresh. Selection
 * is three linked values, a group id, a set of layer ids and one primary layer, which
 * writeSelection sets together. The canvas tool refers to its layer and component by id, so it can
 * outlive what it points at. reconcileAfterRecipeChange therefore repairs the tool first, then the
 * selection and overlay, and activeToolDidChange does the matching work when the mask tool is
 * entered or left.
 */
#include "app/editor/model/EditorMaskModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"
#include "app/editor/model/FloatingImageEditorModel.h"

// The mask model's selection, flattened groups, canvas tools and the reconciliation that keeps
// them in line with the recipe after every change.

namespace ovelmere {

using editing::MaskCompound;
using editing::MaskLayer;
using ToolKind = EditorMaskCanvasTool::Kind;

EditorMaskModel::EditorMaskModel(FloatingImageEditorModel& editor, EditorMaskBakeStore* store, QObject* parent)
    : QObject(parent), m_editor(editor), m_store(store)
{
}

EditorMaskModel::~EditorMaskModel() = default;

const EditorMaskModel::Recipe& EditorMaskModel::recipe() const
{
    return m_editor.recipe();
}

void EditorMaskModel::commit(const Recipe& recipe, const QString& undoName)
{
    m_editor.setRecipe(recipe, undoName);
}

// Raises the editor's correction flag just for the setRecipe call. The earlier value is put back
// rather than false, so a call made inside another correction leaves the outer one still marked.
void EditorMaskModel::commitSystemCorrection(const Recipe& recipe, const QString& undoName)
{
    const bool previous = m_editor.isApplyingSystemRecipeCorrection();
    m_editor.setApplyingSystemRecipeCorrection(true);
    m_editor.setRecipe(recipe, undoName);
    m_editor.setApplyingSystemRecipeCorrection(previous);
}

// Unlike commit, this takes no undo name and goes through setRecipeValue instead of setRecipe.
void EditorMaskModel::assignLive(const Recipe& recipe)
{
    m_editor.setRecipeValue(recipe);
}

// Gives the first match, so with a duplicated id the later layers are never found here. Callers
// that need exactly one layer ask isUniqueLayerID first. The index refers to the current recipe
// and must be looked up again after a commit.
std::optional<size_t> EditorMaskModel::layerIndex(const Uuid& layerID) const
{
    const std::vector<MaskLayer>& layers = recipe().maskLayers;
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const MaskLayer& layer) { return layer.id == layerID; });
    if (found == layers.end())
        return std::nullopt;
    return size_t(found - layers.begin());
}

std::optional<EditorMaskModel::Lookup> EditorMaskModel::componentIndex(const Uuid& layerID, const Uuid& componentID) const
{
    const std::optional<size_t> layer = layerIndex(layerID);
    if (!layer)
        return std::nullopt;
    const auto& components = recipe().maskLayers[*layer].components;
    const auto found = std::find_if(components.begin(), components.end(),
                                    [&](const editing::MaskComponent& component) { return component.id == componentID; });
    if (found == components.end())
        return std::nullopt;
    return Lookup{*layer, size_t(found - components.begin())};
}

// ---------------------------------------------------------------- list and selection

std::vector<EditorMaskListEntry> EditorMaskModel::listEntries() const
{
    return maskListEntries(recipe());
}

// The change test has to run before the fields are overwritten. m_isUpdatingSelection tells
// setSelectedLayerID to leave the id set and the group alone; without it, that call would shrink
// the set just stored to one layer and clear the group.
void EditorMaskModel::writeSelection(std::set<Uuid> ids, std::optional<Uuid> compound, std::optional<Uuid> layer)
{
    const bool changed = m_selectedCompoundID != compound || m_selectedLayerIDs != ids;
    m_isUpdatingSelection = true;
    m_selectedCompoundID = compound;
    m_selectedLayerIDs = std::move(ids);
    setSelectedLayerID(layer);
    m_isUpdatingSelection = false;
    if (changed)
        notify();
}

// Called on its own, this makes the given layer the whole selection: the set becomes that one id,
// or empty for no id, and the group is cleared. Called from writeSelection, it changes just the
// primary layer.
void EditorMaskModel::setSelectedLayerID(std::optional<Uuid> id)
{
    const bool changed = id != m_selectedLayerID;
    m_selectedLayerID = id;
    if (!m_isUpdatingSelection) {
        std::set<Uuid> single;
        if (id)
            single.insert(*id);
        m_selectedLayerIDs = std::move(single);
        m_selectedCompoundID.reset();
    }
    // A tool bound to another layer can't stay active once the primary layer moves. A tool with no
    // layer id is left running.
    if (changed && m_activeCanvasTool && m_activeCanvasTool->layerID && m_activeCanvasTool->layerID != id)
        dropCanvasTools();
    // Outside writeSelection the set or group may have changed even when the primary id did not,
    // so listeners are told in that case too.
    if (changed || !m_isUpdatingSelection)
        notify();
    if (changed)
        refreshOverlay();
}

// Searches the well-formed groups, so the result can be empty while m_selectedCompoundID is still
// set, for instance when the group has gone and reconcileSelection has not yet run.
std::optional<MaskCompound> EditorMaskModel::selectedCompound() const
{
    if (!m_selectedCompoundID)
        return std::nullopt;
    for (const MaskCompound& group : recipe().wellFormedMaskCompounds())
        if (group.id == *m_selectedCompoundID)
            return group;
    return std::nullopt;
}

// Walks the recipe instead of the set, because the set is sorted by id. canFlattenMasks needs ids
// in recipe order, and this supplies them that way.
std::vector<editing::Uuid> EditorMaskModel::orderedSelectedLayerIDs() const
{
    std::vector<Uuid> ids;
    for (const MaskLayer& layer : recipe().maskLayers)
        if (m_selectedLayerIDs.contains(layer.id))
            ids.push_back(layer.id);
    return ids;
}

bool EditorMaskModel::isUniqueLayerID(const Uuid& id) const
{
    const auto& layers = recipe().maskLayers;
    return std::count_if(layers.begin(), layers.end(), [&](const MaskLayer& layer) { return layer.id == id; }) == 1;
}

// Empty unless exactly one layer is meant: a selected group, two or more selected layers, or a
// duplicated id all give nothing. The uniqueness test has already found the id, so layerIndex has
// a value to dereference.
std::optional<MaskLayer> EditorMaskModel::selectedLayer() const
{
    if (m_selectedCompoundID || m_selectedLayerIDs.size() >= 2 || !m_selectedLayerID || !isUniqueLayerID(*m_selectedLayerID))
        return std::nullopt;
    return recipe().maskLayers[*layerIndex(*m_selectedLayerID)];
}

void EditorMaskModel::ensureMaskTool()
{
    if (m_editor.activeTool() != EditorTool::mask)
        m_editor.setActiveTool(EditorTool::mask);
}

// An unknown, malformed or empty group leaves everything as it was. The first member becomes the
// primary layer, and the overlay is hidden because it shows single layers, not groups.
void EditorMaskModel::selectMaskCompound(const Uuid& id)
{
    std::optional<MaskCompound> group;
    for (const MaskCompound& candidate : recipe().wellFormedMaskCompounds())
        if (candidate.id == id)
            group = candidate;
    if (!group || group->memberLayerIDs.empty())
        return;
    const OverlayRefreshBatch batch(*this);
    dropCanvasTools();
    writeSelection({group->memberLayerIDs.begin(), group->memberLayerIDs.end()}, group->id, group->memberLayerIDs.front());
    setOverlayVisible(false);
    ensureMaskTool();
}

// Extending adds to the current layers and never toggles one off. With a group selected, extending
// starts from an empty set, so the group's members are not carried over. A missing or duplicated
// id is ignored.
void EditorMaskModel::selectMaskLayer(const Uuid& id, bool extending)
{
    if (!isUniqueLayerID(id))
        return;
    const OverlayRefreshBatch batch(*this);
    std::set<Uuid> selection = extending && !m_selectedCompoundID ? m_selectedLayerIDs : std::set<Uuid>{};
    selection.insert(id);
    // The tool survives only when it already works on this layer and the layer ends up selected
    // alone. Extending {A} with B gives two layers, so even a tool on A is dropped.
    if (m_activeCanvasTool && !(m_activeCanvasTool->layerID == id && selection.size() < 2))
        dropCanvasTools();
    if (m_pendingLinearPlacement && m_pendingLinearPlacement->layerID != id)
        setPendingPlacement(std::nullopt);
    // The size is taken now because the set is moved from on the next line.
    const size_t count = selection.size();
    writeSelection(std::move(selection), std::nullopt, id);
    // Going from {A, B} with A primary to A alone leaves the primary id unchanged, so
    // setSelectedLayerID does not refresh. The explicit refresh covers that case; a hidden overlay
    // is switched on instead.
    if (count < 2) {
        if (m_overlayVisible)
            refreshOverlay();
        else
            setOverlayVisible(true);
    } else if (m_overlayVisible) {
        setOverlayVisible(false);
    } else {
        refreshOverlay();
    }
    ensureMaskTool();
}

// Compares the primary layer before and after, so choosing the layer that is already primary, or
// extending to several layers, sends no reveal event.
void EditorMaskModel::selectMaskLayerWithReveal(const Uuid& id, bool extending)
{
    const std::optional<Uuid> remembered = m_selectedLayerID;
    selectMaskLayer(id, extending);
    if (m_selectedLayerID && m_selectedLayerID != remembered && m_selectedLayerIDs.size() == 1)
        reveal(EditorMaskRevealEvent::Kind::selection, *m_selectedLayerID);
}

void EditorMaskModel::applyCompoundSelection(const MaskCompound& group)
{
    if (group.memberLayerIDs.empty())
        return;
    writeSelection({group.memberLayerIDs.begin(), group.memberLayerIDs.end()}, group.id, group.memberLayerIDs.front());
}

// Finds the closest selection that still exists, trying in order: the selected group, a group
// whose members equal the surviving layers, a group holding the primary layer, the primary layer
// alone, then the first usable layer in the recipe. Two or more surviving layers that match no
// group stay selected together.
void EditorMaskModel::reconcileSelection()
{
    // A chooser making a new mask selects it itself once it is made; nothing is chosen meanwhile.
    if (const std::optional<EditorSemanticChooserSession>& chooser = m_editor.semanticInstances().session();
        chooser && chooser->intent.value == EditorSemanticMaskIntent::Case::createLayer && !m_selectedLayerID)
        return;
    const std::vector<MaskCompound> groups = recipe().wellFormedMaskCompounds();
    if (m_selectedCompoundID) {
        for (const MaskCompound& group : groups)
            if (group.id == *m_selectedCompoundID) {
                applyCompoundSelection(group);
                return;
            }
        // Clears just the group id. The former members stay in m_selectedLayerIDs, so the steps
        // below can keep them selected as plain layers.
        m_selectedCompoundID.reset();
        notify();
    }
    // Layers sharing an id can't be told apart by selection, so an id counted twice is treated as
    // if it were gone.
    std::unordered_map<Uuid, int> counts;
    for (const MaskLayer& layer : recipe().maskLayers)
        ++counts[layer.id];
    const auto unique = [&counts](const Uuid& id) { return counts.contains(id) && counts.at(id) == 1; };
    std::set<Uuid> kept;
    for (const Uuid& id : m_selectedLayerIDs)
        if (unique(id))
            kept.insert(id);
    // Compared as sets, so member order does not matter: surviving layers {A, B} select a group
    // listing B then A.
    for (const MaskCompound& group : groups)
        if (std::set<Uuid>(group.memberLayerIDs.begin(), group.memberLayerIDs.end()) == kept) {
            applyCompoundSelection(group);
            return;
        }
    // A layer inside a group is not selected by itself here. If the primary layer belongs to a
    // group, the whole group is taken, even when other layers were selected with it.
    if (m_selectedLayerID)
        for (const MaskCompound& group : groups)
            if (std::find(group.memberLayerIDs.begin(), group.memberLayerIDs.end(), *m_selectedLayerID) != group.memberLayerIDs.end()) {
                applyCompoundSelection(group);
                return;
            }
    // If A was selected and then deleted, nothing is kept and A is no longer unique, so the loop
    // takes the first unique layer, or the group that owns it. The selection ends up empty only
    // when the recipe has no layer with a unique id.
    if (kept.size() < 2) {
        if (m_selectedLayerID && unique(*m_selectedLayerID)) {
            writeSelection({*m_selectedLayerID}, std::nullopt, m_selectedLayerID);
            return;
        }
        for (const MaskLayer& layer : recipe().maskLayers) {
            if (!unique(layer.id))
                continue;
            for (const MaskCompound& group : groups)
                if (std::find(group.memberLayerIDs.begin(), group.memberLayerIDs.end(), layer.id) != group.memberLayerIDs.end()) {
                    applyCompoundSelection(group);
                    return;
                }
            writeSelection({layer.id}, std::nullopt, layer.id);
            return;
        }
        writeSelection({}, std::nullopt, std::nullopt);
        return;
    }
    // The primary layer stays if it survived; otherwise the first surviving layer in recipe order
    // takes over, so a multiple selection always has a primary member.
    std::optional<Uuid> head = m_selectedLayerID && kept.contains(*m_selectedLayerID) ? m_selectedLayerID : std::nullopt;
    if (!head)
        for (const MaskLayer& layer : recipe().maskLayers)
            if (kept.contains(layer.id)) {
                head = layer.id;
                break;
            }
    writeSelection(std::move(kept), std::nullopt, head);
}

// ---------------------------------------------------------------- flattened groups

bool EditorMaskModel::canFlattenMasks(const std::vector<Uuid>& ids) const
{
    if (m_selectedCompoundID || ids.size() < 2)
        return false;
    if (std::set<Uuid>(ids.begin(), ids.end()).size() != ids.size())
        return false;
    std::optional<size_t> first;
    for (size_t k = 0; k < ids.size(); ++k) {
        const std::optional<size_t> position = layerIndex(ids[k]);
        if (!position)
            return false;
        if (!first)
            first = position;
        // With layers A, B, C, D, the ids B, C sit at 1 and 2 and pass. B, D fails because D is at
        // 3 where 2 is expected, and C, B fails because B is at 1 where 3 is expected.
        if (*position != *first + k)
            return false;
    }
    // Reads the stored groups rather than the well-formed ones, so membership in a malformed group
    // also blocks flattening.
    for (const MaskCompound& group : recipe().maskCompounds)
        for (const Uuid& id : ids)
            if (std::find(group.memberLayerIDs.begin(), group.memberLayerIDs.end(), id) != group.memberLayerIDs.end())
                return false;
    return true;
}

// Adds a group record that lists the ids; the layers keep their place and content, which is why
// unflattenMaskCompound can undo it by erasing the record. A name of nothing but spaces is
// refused.
void EditorMaskModel::flattenSelectedMasks(const std::vector<Uuid>& ids, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !canFlattenMasks(ids))
        return;
    Recipe changed = recipe();
    MaskCompound group(Uuid::random(), 1, trimmed.toStdString(), ids, std::nullopt);
    changed.maskCompounds.push_back(group);
    commit(changed, QStringLiteral("Flatten Selected Masks"));
    // Has to follow the commit, since selectMaskCompound looks the new group up in the recipe.
    selectMaskCompound(group.id);
}

QString EditorMaskModel::nextCombinedMaskName() const
{
    return ovelmere::nextCombinedMaskName(recipe());
}

void EditorMaskModel::renameMaskCompound(const Uuid& id, const QString& name)
{
    const std::string trimmed = name.trimmed().toStdString();
    if (trimmed.empty())
        return;
    Recipe changed = recipe();
    const auto found = std::find_if(changed.maskCompounds.begin(), changed.maskCompounds.end(),
                                    [&](const MaskCompound& group) { return group.id == id; });
    // Returning on an equal name avoids an undo step that changes nothing. A group with another
    // format version is not renamed.
    if (found == changed.maskCompounds.end() || found->formatVersion != 1 || found->name == trimmed)
        return;
    found->name = trimmed;
    commit(changed, QStringLiteral("Rename Mask"));
    selectMaskCompound(id);
}

// A group counts as hidden while enabledMemberLayerIDsBeforeHide holds a list. With A enabled and
// B disabled, hiding stores [A] and disables both; showing enables A, leaves B disabled and
// removes the list.
void EditorMaskModel::setMaskCompoundShown(const Uuid& id, bool shown)
{
    std::optional<MaskCompound> valid;
    for (const MaskCompound& group : recipe().wellFormedMaskCompounds())
        if (group.id == id)
            valid = group;
    // Two lookups are needed: the well-formed copy proves the group is usable, while the edit must
    // go to the stored entry inside the copied recipe.
    Recipe changed = recipe();
    const auto stored = std::find_if(changed.maskCompounds.begin(), changed.maskCompounds.end(),
                                     [&](const MaskCompound& group) { return group.id == id; });
    if (!valid || stored == changed.maskCompounds.end())
        return;
    const bool hidden = stored->enabledMemberLayerIDsBeforeHide.has_value();
    // Showing needs a hidden group and hiding a visible one. Hiding twice would otherwise record
    // the members as all disabled and lose the state to restore.
    if (shown != hidden)
        return;
    const auto isMember = [&](const Uuid& layerID) {
        return std::find(stored->memberLayerIDs.begin(), stored->memberLayerIDs.end(), layerID) != stored->memberLayerIDs.end();
    };
    if (shown) {
        const std::vector<Uuid> enabled = stored->enabledMemberLayerIDsBeforeHide.value_or(std::vector<Uuid>{});
        for (MaskLayer& layer : changed.maskLayers)
            if (isMember(layer.id))
                layer.enabled = std::find(enabled.begin(), enabled.end(), layer.id) != enabled.end();
        stored->enabledMemberLayerIDsBeforeHide.reset();
    } else {
        std::vector<Uuid> enabled;
        for (const Uuid& member : stored->memberLayerIDs)
            if (const std::optional<size_t> index = layerIndex(member); index && recipe().maskLayers[*index].enabled)
                enabled.push_back(member);
        // Stored even when empty: if no member was enabled, the presence of the empty list is
        // still what marks the group as hidden.
        stored->enabledMemberLayerIDsBeforeHide = enabled;
        for (MaskLayer& layer : changed.maskLayers)
            if (isMember(layer.id))
                layer.enabled = false;
    }
    commit(changed, shown ? QStringLiteral("Show Combined Mask") : QStringLiteral("Hide Combined Mask"));
    selectMaskCompound(id);
}

// Removes the grouping and keeps the layers. The group was copied into a local before the commit,
// so its first member can still be selected once the record is gone.
void EditorMaskModel::unflattenMaskCompound(const Uuid& id)
{
    std::optional<MaskCompound> valid;
    for (const MaskCompound& group : recipe().wellFormedMaskCompounds())
        if (group.id == id)
            valid = group;
    if (!valid)
        return;
    Recipe changed = recipe();
    std::erase_if(changed.maskCompounds, [&](const MaskCompound& group) { return group.id == id; });
    commit(changed, QStringLiteral("Unflatten Selected Masks"));
    if (!valid->memberLayerIDs.empty())
        selectMaskLayer(valid->memberLayerIDs.front(), false);
}

// Deletes the member layers together with the group, then lets reconcileSelection choose what to
// select, since the old selection may name layers that no longer exist.
void EditorMaskModel::deleteMaskCompound(const Uuid& id)
{
    std::optional<MaskCompound> valid;
    for (const MaskCompound& group : recipe().wellFormedMaskCompounds())
        if (group.id == id)
            valid = group;
    if (!valid)
        return;
    const std::set<Uuid> removed(valid->memberLayerIDs.begin(), valid->memberLayerIDs.end());
    Recipe changed = recipe();
    std::erase_if(changed.maskLayers, [&](const MaskLayer& layer) { return removed.contains(layer.id); });
    // Also drops any other stored group that shares a deleted layer. Deleting a group of A and B
    // removes a second group listing B and C, which would otherwise refer to a missing layer, but
    // layer C itself stays.
    std::erase_if(changed.maskCompounds, [&](const MaskCompound& group) {
        return group.id == id || std::any_of(group.memberLayerIDs.begin(), group.memberLayerIDs.end(),
                                             [&](const Uuid& member) { return removed.contains(member); });
    });
    commit(changed, QStringLiteral("Delete Combined Mask"));
    reconcileSelection();
}

// ---------------------------------------------------------------- canvas tools

void EditorMaskModel::setToolValue(std::optional<EditorMaskCanvasTool> tool)
{
    if (tool == m_activeCanvasTool)
        return;
    m_activeCanvasTool = tool;
    notify();
}

void EditorMaskModel::setPendingPlacement(std::optional<EditorLinearPlacement> placement)
{
    if (placement == m_pendingLinearPlacement)
        return;
    m_pendingLinearPlacement = placement;
    notify();
}

void EditorMaskModel::setActiveBrushComponentID(std::optional<Uuid> id)
{
    if (id == m_activeBrushComponentID)
        return;
    m_activeBrushComponentID = id;
    notify();
}

// Ends whatever canvas interaction is under way: brush progress, the tool, the range session, a
// half-made gradient placement and the brush target. The setters return early on an unchanged
// value, so clearing what is already clear sends no notification from them.
void EditorMaskModel::dropCanvasTools()
{
    finishBrushRecompositionProgress();
    setToolValue(std::nullopt);
    m_editor.rangeSession().endRangeMaskSession();
    m_editor.whiteBalance().reconcileWhiteBalanceTarget();
    setPendingPlacement(std::nullopt);
    setActiveBrushComponentID(std::nullopt);
}

bool EditorMaskModel::isCanvasToolActive(ToolKind kind, const Uuid& layerID, const Uuid& componentID) const
{
    return m_activeCanvasTool == EditorMaskCanvasTool{kind, layerID, componentID};
}

// Frozen components come first in a layer, so comparing the index with the count is enough: with a
// count of 2, components 0 and 1 are frozen and 2 is not. An unknown component reports false.
bool EditorMaskModel::isComponentFrozen(const Uuid& layerID, const Uuid& componentID) const
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    return found && found->component < frozenComponentCount(recipe().maskLayers[found->layer]);
}

// An active brush tool is not enough to paint. Its layer must also be the primary selection, and
// its component must still exist, be a brush and lie beyond the frozen ones. The brush mode
// functions and isBrushTargetOnlyChange rely on these checks.
std::optional<std::pair<editing::Uuid, editing::Uuid>> EditorMaskModel::activeBrushComponent() const
{
    if (!m_activeCanvasTool || m_activeCanvasTool->kind != ToolKind::brush || !m_activeCanvasTool->layerID ||
        !m_activeCanvasTool->componentID || m_selectedLayerID != m_activeCanvasTool->layerID)
        return std::nullopt;
    const std::optional<Lookup> found = componentIndex(*m_activeCanvasTool->layerID, *m_activeCanvasTool->componentID);
    if (!found)
        return std::nullopt;
    const MaskLayer& layer = recipe().maskLayers[found->layer];
    if (layer.components[found->component].kind != Kind::brush || found->component < frozenComponentCount(layer))
        return std::nullopt;
    return std::pair(*m_activeCanvasTool->layerID, *m_activeCanvasTool->componentID);
}

// An intersecting brush has no paint or erase mode to report, so it gives nothing, just as when
// there is no target.
std::optional<editing::MaskCombineMode> EditorMaskModel::activeBrushMode() const
{
    const auto target = activeBrushComponent();
    if (!target)
        return std::nullopt;
    const Lookup found = *componentIndex(target->first, target->second);
    const Mode mode = recipe().maskLayers[found.layer].components[found.component].mode;
    if (mode == Mode::intersect)
        return std::nullopt;
    return mode;
}

// False for the bottom component of a layer with nothing frozen, because nothing lies beneath it,
// and also for an unknown component. Component 0 counts as stacked once the layer has any frozen
// components.
bool EditorMaskModel::isStackedComponent(const Uuid& layerID, const Uuid& componentID) const
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return false;
    return !(found->component == 0 && frozenComponentCount(recipe().maskLayers[found->layer]) == 0);
}

// The mode belongs to a whole component, so switching a brush that has strokes would turn its
// painted strokes into erased ones. A stacked brush with strokes therefore gets a new empty brush
// right after it; an empty brush, or one at the bottom of the layer, is switched in place.
void EditorMaskModel::setActiveBrushMode(Mode mode)
{
    const auto target = activeBrushComponent();
    if (mode == Mode::intersect || !target)
        return;
    const Lookup found = *componentIndex(target->first, target->second);
    Recipe changed = recipe();
    auto& components = changed.maskLayers[found.layer].components;
    editing::MaskComponent& component = components[found.component];
    if (component.mode == mode)
        return;
    const QString undoName = mode == Mode::subtract ? QStringLiteral("Use Erase Brush") : QStringLiteral("Use Paint Brush");
    Uuid receiving = component.id;
    const bool inPlace = !isStackedComponent(target->first, target->second) || component.brushStrokes.empty();
    if (inPlace) {
        component.mode = mode;
        commit(changed, undoName);
    } else {
        editing::MaskComponent added = makeMaskComponent(Kind::brush);
        added.mode = mode;
        added.edgeFeather = component.edgeFeather;
        // The new id is kept in a local, and the feather copied beforehand, because the insert
        // below can move the vector's storage and leave the component reference dangling.
        receiving = added.id;
        components.insert(components.begin() + std::ptrdiff_t(found.component + 1), added);
        commit(changed, undoName);
        // The commit comes first so that the new id can be found in the recipe. The brush target
        // and the tool must then both move to it, or strokes would keep going to the old
        // component.
        setActiveBrushComponentID(receiving);
        setActiveCanvasTool({ToolKind::brush, target->first, receiving});
    }
    resetBrushIntensityForEmptyBrush(target->first, receiving);
}

bool EditorMaskModel::isBrushTargetLayer(const Uuid& layerID) const
{
    const auto target = activeBrushComponent();
    return target && target->first == layerID;
}

// Clears what belongs to other kinds of tool before storing the new one: brush progress and target
// unless it is a brush, the range session unless it is a range tool. Setting the tool that is
// already active does nothing.
void EditorMaskModel::setActiveCanvasTool(const EditorMaskCanvasTool& tool)
{
    if (m_activeCanvasTool == tool)
        return;
    m_editor.semanticInstances().cancelSession();  // a canvas tool ends the people or object chooser
    // A pending placement is kept only when it is for the very component the gradient tool is
    // opened on; one for another component is discarded.
    if (tool.kind == ToolKind::linearGradient) {
        if (!(m_pendingLinearPlacement && tool.layerID == m_pendingLinearPlacement->layerID &&
              tool.componentID == m_pendingLinearPlacement->componentID))
            setPendingPlacement(std::nullopt);
    } else {
        setPendingPlacement(std::nullopt);
    }
    if (tool.kind != ToolKind::brush) {
        finishBrushRecompositionProgress();
        setActiveBrushComponentID(std::nullopt);
    }
    if (tool.kind != ToolKind::range)
        m_editor.rangeSession().endRangeMaskSession();
    setToolValue(tool);
}

void EditorMaskModel::activateComponentTool(Kind kind, const Uuid& layerID, const Uuid& componentID)
{
    switch (kind) {
    case Kind::linearGradient:
        setActiveCanvasTool({ToolKind::linearGradient, layerID, componentID});
        // Follows the tool change on purpose, because setActiveCanvasTool may clear the pending
        // placement. No first point is set yet, so the next beginLinearPlacement will supply it.
        setPendingPlacement(EditorLinearPlacement{layerID, componentID, std::nullopt});
        return;
    case Kind::radialGradient: setActiveCanvasTool({ToolKind::radialGradient, layerID, componentID}); return;
    case Kind::brush:
        setActiveCanvasTool({ToolKind::brush, layerID, componentID});
        setActiveBrushComponentID(componentID);
        resetBrushIntensityForEmptyBrush(layerID, componentID);
        return;
    // Component kinds with no tool of their own here end whichever tool was active.
    default: dropCanvasTools(); return;
    }
}

void EditorMaskModel::refineWithBrush(const Uuid& layerID, const Uuid& componentID)
{
    // Must be read before the selection changes, since selectMaskLayer can drop the tool. It keeps
    // the user's intensity when this brush was already in use.
    const bool already = m_activeBrushComponentID == componentID && isCanvasToolActive(ToolKind::brush, layerID, componentID);
    if (m_selectedLayerID == layerID)
        ensureMaskTool();
    else
        selectMaskLayer(layerID, false);
    setActiveCanvasTool({ToolKind::brush, layerID, componentID});
    setActiveBrushComponentID(componentID);
    if (!already)
        resetBrushIntensityForEmptyBrush(layerID, componentID);
}

// Returns the intensity to full for a brush without strokes. A brush that has been painted on
// leaves the current setting alone.
void EditorMaskModel::resetBrushIntensityForEmptyBrush(const Uuid& layerID, const Uuid& componentID)
{
    const std::optional<Lookup> found = componentIndex(layerID, componentID);
    if (!found)
        return;
    const editing::MaskComponent& component = recipe().maskLayers[found->layer].components[found->component];
    if (component.kind == Kind::brush && component.brushStrokes.empty())
        setBrushIntensity(1.0);
}

editing::MaskComponent EditorMaskModel::makeMaskComponent(Kind kind)
{
    editing::MaskComponent component(kind);
    // Both ends sit on one point, so a new gradient has no length until a placement moves them
    // apart.
    if (kind == Kind::linearGradient)
        component.startX = component.startY = component.endX = component.endY = 0.5;
    if (editing::isSceneRegion(kind))
        component.semanticClassTokens = sceneClassTokens(kind);
    if (kind == Kind::luminanceRange || kind == Kind::colorRange)
        component.rangeSemanticsVersion = "range-mask-linear-srgb-lab-d65-v1";
    return component;
}

// Not a plain getter: a placement whose layer or component has been removed is cleared on the way,
// so both placement steps begin from a target that exists.
std::optional<EditorLinearPlacement> EditorMaskModel::validatedPendingLinearPlacement()
{
    if (!m_pendingLinearPlacement)
        return std::nullopt;
    if (!componentIndex(m_pendingLinearPlacement->layerID, m_pendingLinearPlacement->componentID)) {
        setPendingPlacement(std::nullopt);
        return std::nullopt;
    }
    return m_pendingLinearPlacement;
}

// Fixes the start point and collapses the gradient onto it. Once a first point is stored, further
// calls are ignored until the placement is completed or cleared.
void EditorMaskModel::beginLinearPlacement(double x, double y)
{
    std::optional<EditorLinearPlacement> placement = validatedPendingLinearPlacement();
    if (!placement || placement->firstSourcePoint)
        return;
    placement->firstSourcePoint = editing::PointD{x, y};
    setPendingPlacement(placement);
    collapseLinearGradient(x, y, placement->layerID, placement->componentID);
}

void EditorMaskModel::completeLinearPlacement(double x, double y)
{
    const std::optional<EditorLinearPlacement> placement = validatedPendingLinearPlacement();
    if (!placement || !placement->firstSourcePoint)
        return;
    // Too short a drag does not finish the placement, which stays pending. From (0.5, 0.5), an end
    // at (0.503, 0.5) is 0.003 away and is ignored, while (0.51, 0.5) is 0.01 away and completes
    // it.
    if (std::hypot(x - placement->firstSourcePoint->x, y - placement->firstSourcePoint->y) <= 0.004)
        return;
    setLinearGradientEnd(x, y, placement->layerID, placement->componentID);
    setPendingPlacement(std::nullopt);
}

// ---------------------------------------------------------------- reconciliation

void EditorMaskModel::reconcileCanvasToolTarget()
{
    if (!m_activeCanvasTool || !m_activeCanvasTool->layerID)
        return;
    const std::optional<size_t> index = layerIndex(*m_activeCanvasTool->layerID);
    if (!index) {
        dropCanvasTools();
        return;
    }
    const MaskLayer& layer = recipe().maskLayers[*index];
    if (m_activeCanvasTool->kind != ToolKind::brush) {
        if (m_activeCanvasTool->componentID && !componentIndex(layer.id, *m_activeCanvasTool->componentID))
            dropCanvasTools();
        return;
    }
    const size_t frozen = frozenComponentCount(layer);
    const auto liveBrush = [&](const std::optional<Uuid>& id) {
        if (!id)
            return false;
        // Starts past the frozen components, so a brush that has become frozen no longer counts as
        // a target.
        for (size_t i = frozen; i < layer.components.size(); ++i)
            if (layer.components[i].id == *id)
                return layer.components[i].kind == Kind::brush;
        return false;
    };
    if (liveBrush(m_activeBrushComponentID)) {
        if (m_activeCanvasTool->componentID != m_activeBrushComponentID)
            setToolValue(EditorMaskCanvasTool{ToolKind::brush, layer.id, m_activeBrushComponentID});
        return;
    }
    if (liveBrush(m_activeCanvasTool->componentID))
        return;
    // The size test also keeps back() from being called on an empty list. Only the last component
    // is considered; a brush lower in the layer is not picked up.
    if (layer.components.size() > frozen && layer.components.back().kind == Kind::brush) {
        setToolValue(EditorMaskCanvasTool{ToolKind::brush, layer.id, layer.components.back().id});
        return;
    }
    dropCanvasTools();
}

// Tells whether two recipes differ only by work on the active brush. It copies the old recipe,
// carries over the four fields that brush work may change and compares the whole, so a difference
// anywhere else makes the result false.
bool EditorMaskModel::isBrushTargetOnlyChange(const Recipe& from, const Recipe& to) const
{
    const auto target = activeBrushComponent();
    if (!target)
        return false;
    const auto find = [&](const Recipe& recipe) -> std::optional<Lookup> {
        for (size_t i = 0; i < recipe.maskLayers.size(); ++i)
            if (recipe.maskLayers[i].id == target->first)
                for (size_t j = 0; j < recipe.maskLayers[i].components.size(); ++j)
                    if (recipe.maskLayers[i].components[j].id == target->second)
                        return Lookup{i, j};
        return std::nullopt;
    };
    const std::optional<Lookup> before = find(from);
    const std::optional<Lookup> after = find(to);
    if (!before || !after)
        return false;
    Recipe copy = from;
    editing::MaskComponent& component = copy.maskLayers[before->layer].components[before->component];
    const editing::MaskComponent& updated = to.maskLayers[after->layer].components[after->component];
    component.brushStrokes = updated.brushStrokes;
    component.mode = updated.mode;
    component.edgeFeather = updated.edgeFeather;
    component.inverted = updated.inverted;
    if (copy == to)
        return true;
    // Allows the one structural change setActiveBrushMode makes: from [base, brush] to [base,
    // brush, empty brush] passes. The added component must directly follow the target and have no
    // strokes, and the rest must still match once it is inserted into the copy.
    const auto& newComponents = to.maskLayers[after->layer].components;
    const size_t next = before->component + 1;
    if (after->layer < to.maskLayers.size() &&
        newComponents.size() == from.maskLayers[before->layer].components.size() + 1 && next < newComponents.size() &&
        newComponents[next].kind == Kind::brush && newComponents[next].brushStrokes.empty()) {
        auto& copyComponents = copy.maskLayers[before->layer].components;
        copyComponents.insert(copyComponents.begin() + std::ptrdiff_t(next), newComponents[next]);
        return copy == to;
    }
    return false;
}

// The tool target is repaired first, because isBrushTargetOnlyChange judges the change by the
// active brush component. The batch is declared at the top so that it spans all the overlay work
// below.
void EditorMaskModel::reconcileAfterRecipeChange(const Recipe& previous, bool restoring, bool systemCorrection)
{
    const OverlayRefreshBatch batch(*this);
    reconcileCanvasToolTarget();
    abandonStaleBrushProgress();
    // An edit made elsewhere ends brushing, while the brush's own strokes and mode switches do
    // not. Restored recipes and system corrections are exempt, so the brush stays if its target
    // survived the repair above.
    if (!restoring && !systemCorrection && m_activeCanvasTool && m_activeCanvasTool->kind == ToolKind::brush &&
        !isBrushTargetOnlyChange(previous, recipe()))
        dropCanvasTools();
    m_editor.rangeSession().recipeDidChange(systemCorrection);
    // Outside the mask tool the selection is left as it is and may be stale; activeToolDidChange
    // reconciles it on the next entry.
    if (m_editor.activeTool() == EditorTool::mask) {
        reconcileSelection();
        refreshOverlay();
    }
}

// Selection is reconciled before the overlay is decided, since that choice depends on whether one
// layer, several or a group came out of it.
void EditorMaskModel::activeToolDidChange(bool enteredMask, bool leftMask)
{
    const OverlayRefreshBatch batch(*this);
    if (enteredMask) {
        reconcileSelection();
        // The overlay shows the one selected layer; a group or several layers show none.
        setOverlayVisible(!m_selectedCompoundID && m_selectedLayerIDs.size() == 1);
    }
    if (leftMask) {
        // Ends any shaping gesture along with the tools, so that none is still marked as running
        // when the mask tool is entered again.
        m_shapingGesture = false;
        dropCanvasTools();
        setPlateActive(false);
        // Outside the mask tool the overlay shows nothing: a render in flight is cancelled.
        refreshOverlay();
    }
}

}  // namespace ovelmere

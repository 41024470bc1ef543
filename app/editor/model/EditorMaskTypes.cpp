/*
 * Derives what the mask list shows from a recipe: its rows, free names for combined and copied
 * masks, and the wording for kinds and components. The functions change nothing they are given and
 * return copies, apart from the class tables, which are static and handed out by reference. Rows
 * and combined names both rest on the recipe's well-formed groups, so a group left out there hides
 * no layers and reserves no name.
 */
#include "app/editor/model/EditorMaskTypes.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace ovelmere {

using editing::MaskCompound;
using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;

const std::vector<SceneClass>& sceneClasses(MaskKind kind)
{
    // The first string of each pair is the token stored in components, so rewording it would cut
    // off recipes that already hold it; the second is only the label. The order here is the
    // display order.
    static const std::vector<SceneClass> land{{"mountain", "Mountain"}, {"rock", "Rock"},     {"dirt", "Dirt"},
                                              {"sand", "Sand"},         {"gravel", "Gravel"}, {"snow", "Snow"}};
    static const std::vector<SceneClass> water{{"sea", "Sea"}, {"river", "River"}, {"water", "Other water"}};
    static const std::vector<SceneClass> vegetation{
        {"tree", "Trees"}, {"grass", "Grass"}, {"flower", "Flowers"}, {"potted-plant", "Potted Plants"}};
    static const std::vector<SceneClass> buildings{
        {"building", "Building"}, {"house", "House"},       {"roof", "Roof"},         {"wall", "Walls"},
        {"window", "Windows"},    {"door", "Doors"},        {"fence", "Fence"},       {"bridge", "Bridge"},
        {"stairs", "Stairs"},     {"tent", "Tent"},         {"road", "Road"},         {"pavement", "Pavement"},
        {"railroad", "Railroad"}, {"platform", "Platform"}};
    // A static empty list lets kinds without classes return a reference that stays valid, like the
    // others.
    static const std::vector<SceneClass> none;
    switch (kind) {
    case MaskKind::land: return land;
    case MaskKind::water: return water;
    case MaskKind::vegetation: return vegetation;
    case MaskKind::buildings: return buildings;
    default: return none;
    }
}

std::vector<std::string> sceneClassTokens(MaskKind kind)
{
    std::vector<std::string> tokens;
    for (const SceneClass& sceneClass : sceneClasses(kind))
        tokens.emplace_back(sceneClass.token);
    return tokens;
}

size_t frozenComponentCount(const MaskLayer& layer)
{
    // Without a key nothing counts as frozen, whatever the stored count says.
    if (!layer.flattenedMaskKey)
        return 0;
    // The count is stored apart from the components and may not fit them: with 3 components, 5
    // becomes 3 and -1 becomes 0. frozenComponents relies on this bound, since an iterator past
    // the end would be undefined behaviour.
    return size_t(std::clamp<int64_t>(layer.flattenedComponentCount, 0, int64_t(layer.components.size())));
}

std::vector<editing::MaskComponent> frozenComponents(const MaskLayer& layer)
{
    return {layer.components.begin(), layer.components.begin() + std::ptrdiff_t(frozenComponentCount(layer))};
}

std::vector<EditorMaskListEntry> maskListEntries(const editing::NegativeConversionRecipe& recipe)
{
    // byHead keeps pointers into this vector, so it must stay unchanged until the rows are built.
    const std::vector<MaskCompound> groups = recipe.wellFormedMaskCompounds();
    std::unordered_map<Uuid, const MaskCompound*> byHead;
    std::unordered_set<Uuid> grouped;
    for (const MaskCompound& group : groups) {
        if (!group.memberLayerIDs.empty())
            byHead.emplace(group.memberLayerIDs.front(), &group);
        grouped.insert(group.memberLayerIDs.begin(), group.memberLayerIDs.end());
    }
    std::unordered_map<Uuid, const MaskLayer*> layers;
    for (const MaskLayer& layer : recipe.maskLayers)
        layers.emplace(layer.id, &layer);  // the first of a shared id wins

    std::vector<EditorMaskListEntry> entries;
    for (size_t position = 0; position < recipe.maskLayers.size(); ++position) {
        const MaskLayer& layer = recipe.maskLayers[position];
        // The position keeps row ids distinct when two layers share an id. It counts layers and
        // not rows, so the numbers can have gaps.
        const std::string suffix = "-" + std::to_string(position);
        // With layers A, B, C, D and a group of B and D, the rows are layer A at 0, the compound
        // at 1 and layer C at 2. D is grouped but heads nothing, so it gets no row of its own.
        if (const auto head = byHead.find(layer.id); head != byHead.end()) {
            EditorMaskListEntry::Compound compound{*head->second, {}};
            // Members follow the group's order, not the recipe's, and an id without a layer is
            // left out.
            for (const Uuid& member : head->second->memberLayerIDs)
                if (const auto found = layers.find(member); found != layers.end())
                    compound.members.push_back(*found->second);
            entries.push_back({"compound-" + head->second->id.toString() + suffix, std::move(compound)});
        } else if (!grouped.contains(layer.id)) {
            entries.push_back({"layer-" + layer.id.toString() + suffix, layer});
        }
    }
    return entries;
}

QString nextCombinedMaskName(const editing::NegativeConversionRecipe& recipe)
{
    std::set<std::string> names;
    for (const MaskLayer& layer : recipe.maskLayers)
        names.insert(layer.name);
    for (const MaskCompound& group : recipe.wellFormedMaskCompounds())
        names.insert(group.name);
    const std::string base = "Combined Mask";
    if (!names.contains(base))
        return QString::fromStdString(base);
    // Takes the first gap: with "Combined Mask" and "Combined Mask 3" in use the result is
    // "Combined Mask 2". The set is finite, so the loop ends.
    for (int n = 2;; ++n)
        if (const std::string name = base + " " + std::to_string(n); !names.contains(name))
            return QString::fromStdString(name);
}

std::string uniqueCopyName(const std::string& name, const std::vector<MaskLayer>& layers)
{
    const auto taken = [&layers](const std::string& candidate) {
        return std::any_of(layers.begin(), layers.end(), [&](const MaskLayer& layer) { return layer.name == candidate; });
    };
    // The suffix goes onto the name as it stands, so copying "Sky Copy" gives "Sky Copy Copy".
    // Only layer names are compared here; group names are not, unlike in nextCombinedMaskName.
    const std::string copy = name + " Copy";
    if (!taken(copy))
        return copy;
    for (int n = 2;; ++n)
        if (const std::string candidate = copy + " " + std::to_string(n); !taken(candidate))
            return candidate;
}

QString maskComponentFallbackSummary(const editing::MaskComponent& component)
{
    if (component.kind == MaskKind::object)
        return QStringLiteral("Click-guided object");
    QString people;
    // The flag wins over the anchors, whose number matters only without it.
    if (component.selectsAllDetectedPeople)
        people = QStringLiteral("All detected people — ");
    else if (component.semanticAnchors.size() == 1)
        people = QStringLiteral("1 person — ");
    else
        people = QString::number(component.semanticAnchors.size()) + QStringLiteral(" people — ");
    QStringList regions;
    for (editing::PersonRegion region : editing::normalizedPersonRegions(component.personRegions))
        regions << QString::fromUtf8(editing::displayName(region));
    // An empty region list stands for the whole person, not for an empty selection.
    return people + (regions.isEmpty() ? QStringLiteral("Entire Person") : regions.join(QStringLiteral(" + ")));
}

QString maskKindHelpText(MaskKind kind)
{
    switch (kind) {
    case MaskKind::subject: return QStringLiteral("Select the main subject the camera focused on");
    case MaskKind::background: return QStringLiteral("Select everything except the main subject");
    case MaskKind::sky: return QStringLiteral("Select the sky");
    case MaskKind::person:
        return QStringLiteral("Find the people in the photograph, then choose which of them this mask follows");
    case MaskKind::object:
        return QStringLiteral("Find the foreground objects, then click the one in the photograph this mask follows");
    case MaskKind::linearGradient:
        return QStringLiteral("Fade the effect across the picture — click where it is at full strength, then where it fades away");
    case MaskKind::radialGradient:
        return QStringLiteral("Fade the effect out from an oval — drag the center to move it, the outer dots to resize");
    case MaskKind::brush: return QStringLiteral("Paint the area by hand — switch the brush to Erase to take parts back out");
    // Kinds without a sentence of their own, such as land or water, get one built around their
    // display name.
    default: return QStringLiteral("Add a ") + QString::fromUtf8(editing::displayName(kind)) + QStringLiteral(" component to this mask");
    }
}

}  // namespace ovelmere

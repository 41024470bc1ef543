/*
 * Holds the constant table linking scene-class tokens to model class ids, and derives the
 * id-to-family table from it. Token lookups scan the entries of one mask kind, so a token of
 * another kind is ignored. Family registration walks the same entries, which keeps masks and
 * families in agreement when a class is added.
 */
#include "EditingCore/SceneAnalysis/SceneClasses.h"

#include <algorithm>

namespace ovelmere::editing {

namespace QXSemanticMask {

std::vector<SceneClass> sceneClasses(MaskKind kind)
{
    switch (kind) {
    case MaskKind::land:
        return {{"mountain", "Mountain", {192}}, {"rock", "Rock", {198}},     {"dirt", "Dirt", {194}},
                {"sand", "Sand", {154}},         {"gravel", "Gravel", {125}}, {"snow", "Snow", {159}}};
    case MaskKind::water:
        return {{"sea", "Sea", {155}}, {"river", "River", {148}}, {"water", "Other water", {178}}};
    case MaskKind::vegetation:
        return {{"tree", "Trees", {184}},
                {"grass", "Grass", {193}},
                {"flower", "Flowers", {119}},
                {"potted-plant", "Potted Plants", {64}}};
    case MaskKind::buildings:
        return {{"building", "Building", {197}},
                {"house", "House", {128}},
                {"roof", "Roof", {151}},
                {"wall", "Walls", {171, 175, 176, 177, 199}},
                {"window", "Windows", {180, 181}},
                {"door", "Doors", {112}},
                {"fence", "Fence", {185}},
                {"bridge", "Bridge", {95}},
                {"stairs", "Stairs", {161}},
                {"tent", "Tent", {166}},
                {"road", "Road", {149}},
                {"pavement", "Pavement", {191}},
                {"railroad", "Railroad", {147}},
                {"platform", "Platform", {144}}};
    default:
        return {};
    }
}

std::vector<std::string> tokens(MaskKind kind)
{
    std::vector<std::string> result;
    // sceneClasses returns a fresh vector on each call, so its tokens can be moved out without
    // touching shared data.
    for (SceneClass& sceneClass : sceneClasses(kind))
        result.push_back(std::move(sceneClass.token));
    return result;
}

std::vector<std::string> supportedTokens(const std::vector<std::string>& given, MaskKind kind)
{
    const std::vector<std::string> known = tokens(kind);
    // The set both drops duplicates and sorts: for land, sand, dirt, sand and sea give dirt, sand.
    std::set<std::string> result;
    for (const std::string& token : given)
        if (std::find(known.begin(), known.end(), token) != known.end())
            result.insert(token);
    return {result.begin(), result.end()};
}

std::set<int32_t> classIDs(const std::vector<std::string>& given, MaskKind kind)
{
    const std::vector<SceneClass> classes = sceneClasses(kind);
    std::set<int32_t> result;
    for (const std::string& token : given) {
        // Unknown tokens add nothing. For buildings, wall and window together give 171, 175, 176,
        // 177, 180, 181 and 199.
        const auto found = std::find_if(classes.begin(), classes.end(),
                                        [&](const SceneClass& sceneClass) { return sceneClass.token == token; });
        if (found != classes.end())
            result.insert(found->classIDs.begin(), found->classIDs.end());
    }
    return result;
}

}  // namespace QXSemanticMask

namespace QXSceneAnalysis {

ClassFamilyTable classFamilyTable()
{
    ClassFamilyTable table;
    // Registration fills only entries that are still other, so this must run first. The order of
    // the calls below decides which family wins if an id is listed twice, and 187 is set before
    // them all.
    table.fill(QXSceneFamily::other);
    table[187] = QXSceneFamily::sky;
    registerFamilyClasses(QXSemanticMask::sceneClasses(MaskKind::land), QXSceneFamily::land, table);
    registerFamilyClasses(QXSemanticMask::sceneClasses(MaskKind::water), QXSceneFamily::water, table);
    registerFamilyClasses(QXSemanticMask::sceneClasses(MaskKind::vegetation), QXSceneFamily::vegetation, table);
    registerFamilyClasses(QXSemanticMask::sceneClasses(MaskKind::buildings), QXSceneFamily::builtEnvironment, table);
    return table;
}

void registerFamilyClasses(const std::vector<QXSemanticMask::SceneClass>& classes, QXSceneFamily family,
                           ClassFamilyTable& table)
{
    for (const QXSemanticMask::SceneClass& sceneClass : classes)
        for (int32_t id : sceneClass.classIDs) {
            // Must come before the cast to size_t, which would turn a negative id into a huge
            // index.
            if (id < 0 || id > 200)
                continue;
            QXSceneFamily& entry = table[size_t(id)];
            // An id repeated within the same family passes silently; only a different family is
            // logged, and the earlier entry stays.
            if (entry == QXSceneFamily::other)
                entry = family;
            else if (entry != family)
                writeConsoleLine("QXSceneAnalysis: class " + std::to_string(id) +
                                 " appears in multiple scene families; preserving " + std::string(familyName(entry)));
        }
}

}  // namespace QXSceneAnalysis

}  // namespace ovelmere::editing

#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/MaskKind.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace ovelmere::editing {

// The scene classes of the four scene-region mask kinds: tokens stored in mask components,
// display names, and the model class ids each stands for. Pure functions of a constant table.
namespace QXSemanticMask {

struct SceneClass {
    std::string token;
    std::string displayName;
    std::vector<int32_t> classIDs;
    friend bool operator==(const SceneClass&, const SceneClass&) = default;
};

// The kind's classes in table order; empty for kinds without classes.
std::vector<SceneClass> sceneClasses(MaskKind kind);
std::vector<std::string> tokens(MaskKind kind);
// The distinct tokens both given and of the kind, in ascending text order.
std::vector<std::string> supportedTokens(const std::vector<std::string>& tokens, MaskKind kind);
// The union of the class ids of the kind's classes named (exactly, case-sensitive) by the tokens.
std::set<int32_t> classIDs(const std::vector<std::string>& tokens, MaskKind kind);

}  // namespace QXSemanticMask

// Family of each class id 0...200.
using ClassFamilyTable = std::array<QXSceneFamily, 201>;

namespace QXSceneAnalysis {

// A new table: 187 sky, then the land, water, vegetation and buildings classes of the scene-class
// table; every other id other.
ClassFamilyTable classFamilyTable();
// Fills `family` for the classes' ids still other; a clash keeps the first family and logs it.
void registerFamilyClasses(const std::vector<QXSemanticMask::SceneClass>& classes, QXSceneFamily family,
                           ClassFamilyTable& table);

// -1 and ids outside 0...200 are other.
inline QXSceneFamily familyOf(const ClassFamilyTable& table, int32_t id)
{
    return id >= 0 && id <= 200 ? table[size_t(id)] : QXSceneFamily::other;
}
// -1 or one of the unlabelled ids.
inline bool isUnlabelledClass(int32_t id)
{
    return id == -1 || isInUnlabelledClassIDs(id);
}
// A labelled id of family other: a thing such as a person, car or boat rather than scenery.
inline bool isObjectClass(const ClassFamilyTable& table, int32_t id)
{
    return id >= 0 && id <= 200 && !isInUnlabelledClassIDs(id) && table[size_t(id)] == QXSceneFamily::other;
}

}  // namespace QXSceneAnalysis

}  // namespace ovelmere::editing

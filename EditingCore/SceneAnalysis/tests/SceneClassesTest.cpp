/*
 * Checks how user-facing tokens become class ids, how class ids fall into families, and how both
 * turn into grid masks. Tokens are looked up within a mask kind, the resulting ids select cells of
 * a Result, and the mask comes out at the grid's size. Water is the exception: its mask follows
 * the separate water-surface array, and cells in that array are withheld from other kinds.
 */
#include "EditingCore/SceneAnalysis/SceneClasses.h"

#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/SceneClassMasks.h"

namespace ovelmere::editing {
namespace {

using Tokens = std::vector<std::string>;

TEST(QXSemanticMask, TokensPerKind)
{
    const Tokens buildings = QXSemanticMask::tokens(MaskKind::buildings);
    ASSERT_EQ(buildings.size(), 14u);
    EXPECT_EQ((Tokens{buildings[0], buildings[1], buildings[2]}), (Tokens{"building", "house", "roof"}));
    EXPECT_TRUE(QXSemanticMask::tokens(MaskKind::sky).empty());
    EXPECT_TRUE(QXSemanticMask::tokens(MaskKind::brush).empty());
    EXPECT_EQ(QXSemanticMask::sceneClasses(MaskKind::water)[2].displayName, "Other water");
}

TEST(QXSemanticMask, ClassIDsOfTokens)
{
    struct Case { Tokens tokens; MaskKind kind; std::set<int32_t> ids; };
    // The kind decides what a token means: wall and window name seven classes for buildings and
    // none for land. The capitalised "Sea" finds nothing because the lookup is case-sensitive.
    const Case cases[] = {
        {{"wall", "window"}, MaskKind::buildings, {171, 175, 176, 177, 199, 180, 181}},
        {{"wall", "window"}, MaskKind::land, {}},
        {{"Sea"}, MaskKind::water, {}},
        {{"water"}, MaskKind::water, {178}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens[0]);
        EXPECT_EQ(QXSemanticMask::classIDs(c.tokens, c.kind), c.ids);
    }
    // Tree is dropped as no water token, the repeated sea is kept once, and the result does not
    // follow the order of the request.
    EXPECT_EQ(QXSemanticMask::supportedTokens({"sea", "tree", "sea", "river"}, MaskKind::water), (Tokens{"river", "sea"}));
}

TEST(QXSceneAnalysis, FamilyTableFollowsTheSceneClasses)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    // One counter per family, indexed by the enum's value, which runs from 0 to 5.
    int counts[6] = {};
    for (QXSceneFamily family : table)
        ++counts[int(family)];
    EXPECT_EQ(counts[int(QXSceneFamily::sky)], 1);
    EXPECT_EQ(counts[int(QXSceneFamily::land)], 6);
    EXPECT_EQ(counts[int(QXSceneFamily::water)], 3);
    EXPECT_EQ(counts[int(QXSceneFamily::vegetation)], 4);
    EXPECT_EQ(counts[int(QXSceneFamily::builtEnvironment)], 19);
    // Ids such as -1 and 250 map to the other family, so callers need not check the range first.
    EXPECT_EQ(QXSceneAnalysis::familyOf(table, -1), QXSceneFamily::other);
    EXPECT_EQ(QXSceneAnalysis::familyOf(table, 250), QXSceneFamily::other);
    EXPECT_TRUE(QXSceneAnalysis::isObjectClass(table, 1));
    EXPECT_FALSE(QXSceneAnalysis::isObjectClass(table, 0));  // unlabelled
    EXPECT_FALSE(QXSceneAnalysis::isObjectClass(table, 184));
}

TEST(QXSceneAnalysis, RegisteringAClassTwiceKeepsItsFirstFamily)
{
    ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    // 184 already belongs to vegetation, so offering it again as land changes nothing. The order
    // of registration therefore matters.
    QXSceneAnalysis::registerFamilyClasses({{"x", "X", {184, 300}}}, QXSceneFamily::land, table);
    EXPECT_EQ(table[184], QXSceneFamily::vegetation);
}

QXSceneAnalysis::Result twoByTwo(std::vector<int32_t> resolved, std::vector<int32_t> subtypes)
{
    // Cells run row by row. A subtype of -1 means the cell has no water surface.
    QXSceneAnalysis::Result result;
    result.width = 2;
    result.height = 2;
    result.resolvedClassIDs = std::move(resolved);
    result.waterSurfaceSubtypes = std::move(subtypes);
    return result;
}

TEST(SceneClassMasks, WaterSurfaceCellsBelongOnlyToTheWaterMask)
{
    // Cell 0 resolves to sea but has no surface, so it is in no water mask. Cell 1 resolves to
    // sand but has surface 148, so neither sand nor sea takes it. Cell 2 has surface 155 and is
    // the only sea cell.
    const auto result = twoByTwo({155, 154, 155, 184}, {-1, 148, 155, -1});
    EXPECT_EQ(QXSemanticMask::mask({"sea"}, MaskKind::water, result).bytes, (std::vector<uint8_t>{0, 0, 255, 0}));
    EXPECT_EQ(QXSemanticMask::mask({"sand"}, MaskKind::land, result).bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(QXSemanticMask::mask({"tree"}, MaskKind::vegetation, result).bytes, (std::vector<uint8_t>{0, 0, 0, 255}));
    // No tokens means an empty selection, which still gives a mask of the full grid size.
    const GreyMaskImage none = QXSemanticMask::mask({}, MaskKind::land, result);
    EXPECT_EQ(none.width, 2);
    EXPECT_EQ(none.bytes, (std::vector<uint8_t>(4, 0)));
    EXPECT_EQ(QXSceneAnalysis::classMask(result, {}), (std::vector<uint8_t>(4, 0)));
}

TEST(SceneClassMasks, InconsistentSizesThrow)
{
    EXPECT_THROW(QXSceneAnalysis::makeMaskImage(std::vector<uint8_t>(12), 4, 4), QXSceneAnalysisError);
    // Zero bytes do match a 0 x 0 size, but an empty image is refused all the same.
    EXPECT_THROW(QXSceneAnalysis::makeMaskImage({}, 0, 0), QXSceneAnalysisError);
    // Three entries for a four-cell grid.
    auto broken = twoByTwo({155, 154, 155}, {-1, -1, -1});
    EXPECT_THROW(QXSemanticMask::mask({"sand"}, MaskKind::land, broken), QXSceneAnalysisError);
}

}  // namespace
}  // namespace ovelmere::editing

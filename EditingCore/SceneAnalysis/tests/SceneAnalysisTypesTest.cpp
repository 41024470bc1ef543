/*
 * Pins down the small value types of the scene analysis: when keys and statuses compare equal, how
 * raw values convert back to enum cases, and which fixed class ids belong to which set.
 */
#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

#include <gtest/gtest.h>

namespace ovelmere::editing {
namespace {

TEST(QXSceneAnalysisKey, EqualOnlyWhenAllFourFieldsAre)
{
    const Uuid generation = Uuid::random();
    const QXSceneAnalysisKey key{generation, 2048, 1365, QXSceneAnalysis::analysisVersion()};
    QXSceneAnalysisKey otherVersion = key;
    // Results from another analysis version must not be taken for current ones, even for the same
    // image.
    otherVersion.analysisVersion = "qx-scene-analysis-detr448-consensus-13+";
    QXSceneAnalysisKey otherHeight = key;
    // A single pixel matters: 1366 is not rounded to 1365.
    otherHeight.proxyHeight = 1366;
    EXPECT_EQ(key, QXSceneAnalysisKey(key));
    EXPECT_EQ(key.hashValue(), QXSceneAnalysisKey(key).hashValue());
    EXPECT_NE(key, otherVersion);
    EXPECT_NE(key, otherHeight);
}

TEST(QXSceneAnalysis, VersionJoinsEveryStageTag)
{
    // Six stage tags are joined by plus signs in a fixed order. Changing a stage's tag changes the
    // whole string, so this expectation has to change with it.
    EXPECT_EQ(QXSceneAnalysis::analysisVersion(),
              "qx-scene-analysis-detr448-consensus-14+qx-scene-token-projection-4+qx-scene-family-refinement-24+"
              "qx-water-layered-surface-1+qx-sky-evidence-core-4+qx-sam2.1s-compose-4");
}

TEST(QXSceneAnalysis, RawValuesAcceptOnlyTheirCases)
{
    EXPECT_EQ(sceneFamilyFromRawValue(5), QXSceneFamily::builtEnvironment);
    // 6 is the first value past the last case and 255 the largest a byte can hold; both give an
    // empty result.
    EXPECT_FALSE(sceneFamilyFromRawValue(6));
    EXPECT_FALSE(sceneFamilyFromRawValue(255));
    EXPECT_EQ(cropStatusFromRawValue("notAttempted"), QXSceneCropStatus::notAttempted);
    // Matching is case-sensitive.
    EXPECT_FALSE(cropStatusFromRawValue("Available"));
    EXPECT_EQ(rawValue(QXSceneCropStatus::cropCreationFailed), "cropCreationFailed");
}

TEST(QXSceneModelStatus, UnavailableCompareByMessage)
{
    EXPECT_EQ(QXSceneModelStatus::unavailable("a"), QXSceneModelStatus::unavailable("a"));
    EXPECT_NE(QXSceneModelStatus::unavailable("a"), QXSceneModelStatus::unavailable("b"));
    EXPECT_NE(QXSceneModelStatus::available(), QXSceneModelStatus::cancelled());
}

TEST(QXSceneAnalysis, ConstantClassSets)
{
    EXPECT_EQ(QXSceneAnalysis::unlabelledClassIDs().size(), 68u);
    EXPECT_TRUE(QXSceneAnalysis::isInUnlabelledClassIDs(183));
    EXPECT_FALSE(QXSceneAnalysis::isInUnlabelledClassIDs(187));
    // The unresolved marker -1 is a legal argument and belongs to no set.
    EXPECT_FALSE(QXSceneAnalysis::isInUnlabelledClassIDs(-1));
    EXPECT_TRUE(QXSceneAnalysis::isPersonOrBoatClass(9));
}

}  // namespace
}  // namespace ovelmere::editing

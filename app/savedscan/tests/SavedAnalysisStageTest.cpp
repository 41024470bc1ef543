/*
 * Checks that a stored analysis stage counts only for the catalogue it was written for, and that
 * the search and film-negative gates follow it. The fixture shares its preferences, registry and
 * in-flight set with the stage object; the tests change these directly and ask again, so the
 * answers must come from current state.
 */
#include "app/savedscan/SavedAnalysisStage.h"

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Stage = SavedAnalysisStage::Stage;

namespace {

// `stage` is built from the members above it, so they must stay declared before it.
struct Fixture {
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences{folder / "preferences.json"};
    CatalogueBindingRegistry registry;
    std::set<std::string> inFlight;
    SavedAnalysisStage stage{preferences, registry, inFlight};
    const ScanCatalogueBindingValue a{"inc-A", "file"};
    Fixture() { registry.setBaseline(a); }
};

}  // namespace

TEST(SavedAnalysisStage, ReadsOnlyTheCurrentCataloguesStage)
{
    Fixture f;
    f.stage.write(Stage::awaitingSearch, f.a);
    EXPECT_EQ(f.stage.read(), Stage::awaitingSearch);

    // Only the incarnation differs, and the file identity is the same; that alone hides the stage.
    f.registry.setBaseline(ScanCatalogueBindingValue{"inc-B", "file"});
    EXPECT_FALSE(f.stage.read());
    EXPECT_FALSE(f.stage.negativesMustWait(false)) << "no stage: the film-negative pass may run";
    EXPECT_FALSE(f.stage.canSettleSearch(false));
    EXPECT_TRUE(f.preferences.value(SavedAnalysisStage::kPreferenceKey)) << "left in place";

    f.registry.setBaseline(f.a);
    // The baseline matches again, yet no stage is read while invalidating. Unlike the case with no
    // stage above, the negatives now have to wait.
    f.registry.setInvalidating(true);
    EXPECT_FALSE(f.stage.read());
    EXPECT_TRUE(f.stage.negativesMustWait(false));
    f.registry.setInvalidating(false);

    // Both identity fields match, so only the capital letter in the stage name can cause the
    // refusal: names are matched by exact case.
    f.preferences.set(SavedAnalysisStage::kPreferenceKey,
                      nlohmann::json{{"incarnation", "inc-A"}, {"fileIdentity", "file"}, {"stage", "AwaitingSearch"}});
    EXPECT_FALSE(f.stage.read());
}

TEST(SavedAnalysisStage, GatesFollowTheStageAndTheWorkInFlight)
{
    Fixture f;
    f.preferences.setBool("negativeDetectionPassPending", false);
    f.preferences.set("negativeDetectionScanLookTotal", nlohmann::json::object());
    f.stage.beginAnalysis(f.a);
    EXPECT_EQ(f.stage.read(), Stage::importing);
    EXPECT_TRUE(f.preferences.boolValue("negativeDetectionPassPending"));
    EXPECT_TRUE(f.preferences.boolValue("searchIndexPassPending"));
    EXPECT_FALSE(f.preferences.value("negativeDetectionScanLookTotal"));
    EXPECT_TRUE(f.stage.negativesMustWait(false));

    f.stage.write(Stage::awaitingSearch, f.a);
    f.preferences.setBool("thumbnailBuildInProgress", false);
    // With the thumbnail flag down, the job in flight is what holds the search back. Further down,
    // passing true blocks it with the set empty.
    f.inFlight.insert("JOB");
    EXPECT_FALSE(f.stage.canSettleSearch(false));
    EXPECT_TRUE(f.stage.searchMustWait(false));
    f.inFlight.clear();
    EXPECT_TRUE(f.stage.canSettleSearch(false));
    EXPECT_FALSE(f.stage.searchMustWait(false));
    EXPECT_FALSE(f.stage.canSettleSearch(true));
    EXPECT_TRUE(f.stage.searchMustWait(true));

    f.stage.discardStale();
    EXPECT_EQ(f.stage.read(), Stage::awaitingSearch) << "only an importing stage is discarded";
    f.stage.write(Stage::awaitingNegatives, f.a);
    EXPECT_FALSE(f.stage.negativesMustWait(false));
    f.stage.write(Stage::importing, f.a);
    f.stage.discardStale();
    EXPECT_FALSE(f.preferences.value(SavedAnalysisStage::kPreferenceKey));
}

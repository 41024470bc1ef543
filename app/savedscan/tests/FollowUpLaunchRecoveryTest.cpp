/*
 * Runs the launch recovery repeatedly over one catalogue, one worklist and one preferences file,
 * changing the worklist's stage between runs and checking what arrives in the preference. State
 * carries over from step to step, so the steps cannot be reordered freely: several checks depend
 * on a flag or stage left by an earlier one.
 */
#include "app/savedscan/FollowUpLaunchRecovery.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Stage = SavedAnalysisStage::Stage;

// One catalogue, relaunched in spirit: the binding bootstraps, the recovery runs over each
// stage the worklist can hold.
TEST(FollowUpLaunchRecovery, CopiesTheWorklistStageIntoThePreference)
{
    // QCoreApplication keeps references to `argc` and `argv`, so they must live as long as the
    // static application object.
    static int argc = 1;
    static char name[] = "FollowUpLaunchRecoveryTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ovelmere::testing::TempDir folder;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));

    CatalogueBindingRegistry registry;
    ScanCatalogueBinding binding(folder / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                 CatalogueIncarnationCalls::core());
    QCoro::waitFor(binding.bootstrap());
    ASSERT_TRUE(binding.baseline()) << binding.lastFailure().value_or("");
    const ScanCatalogueBindingValue pair = *binding.baseline();

    platform::Preferences preferences(folder / "preferences.json");
    std::set<std::string> inFlight;
    SavedAnalysisStage stage(preferences, registry, inFlight);
    ScanSavedFollowUp followUp(registry);
    ScanWorklistCore core = ScanWorklistCore::live();
    // Reports exactly the reserve as free space, so the outcome does not depend on the disk the
    // test runs on.
    core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
    auto recover = [&] { QCoro::waitFor(recoverFollowUpAtLaunch(binding, stage, preferences, followUp, core)); };

    // The preference claims a stage while the worklist holds no job yet. The recovery must drop
    // the claim and leave the search flag down.
    stage.write(Stage::awaitingSearch, pair);
    preferences.setBool("searchIndexPassPending", false);
    recover();
    EXPECT_FALSE(preferences.value(SavedAnalysisStage::kPreferenceKey)) << "no job: the stage is removed";
    EXPECT_FALSE(preferences.boolValue("searchIndexPassPending"));

    auto created = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity, {{.rootPath = "/r"}}, "J", {}, {}, {});
    ASSERT_TRUE(created.value);
    // An ASSERT in this lambda returns from the lambda only, so the test body would carry on after
    // a failed write.
    auto setStage = [&](const std::string& json) {
        ASSERT_FALSE(created.value->performExpectingDone(
            {.value = coreapi::ScanWorklistOperation::WriteState{.key = "analysisStage", .value = json}}));
    };

    // The first run removed the preference, so the stage read below can only come from the
    // worklist. The flag is lowered first to show that the recovery raises it.
    setStage(encodeStateText("awaitingNegatives"));
    preferences.setBool("negativeDetectionPassPending", false);
    recover();
    EXPECT_EQ(stage.read(), Stage::awaitingNegatives);
    EXPECT_TRUE(preferences.boolValue("negativeDetectionPassPending"));
    EXPECT_FALSE(preferences.boolValue("searchIndexPassPending")) << "the search is not owed again";

    // Goes back from a later stage to an earlier one: the preference follows the worklist, not the
    // furthest stage reached.
    setStage(encodeStateText("awaitingSearch"));
    recover();
    EXPECT_EQ(stage.read(), Stage::awaitingSearch);
    EXPECT_TRUE(preferences.boolValue("searchIndexPassPending"));

    // No stage has this name. The recovery reports the failure and falls back to importing instead
    // of keeping the awaitingSearch left by the previous run.
    setStage(encodeStateText("halfway"));
    recover();
    EXPECT_EQ(followUp.lastFailureText(), "Ovelmere could not tell how far the work after this scan had got.");
    EXPECT_EQ(stage.read(), Stage::importing);
    EXPECT_TRUE(binding.reservationIDs().empty()) << "the admission is released on every way out";

    setStage(encodeStateText("complete"));
    recover();
    EXPECT_FALSE(preferences.value(SavedAnalysisStage::kPreferenceKey));

    // The worklist still says complete, which removed the preference a moment ago. That the newly
    // written stage survives shows the recovery held back while the registry is invalidating.
    registry.setInvalidating(true);
    stage.write(Stage::awaitingSearch, pair);
    recover();
    EXPECT_TRUE(preferences.value(SavedAnalysisStage::kPreferenceKey)) << "invalidating: nothing changes";
}

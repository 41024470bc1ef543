#include "app/negatives/NegativeDetectionInstallation.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::negatives {
namespace {

using Ending = ProcessingStatusWording::EarlierEnding;
using Step = ProcessingStatusWording::IdleStep;

TEST(NegativeDetectionInstallation, OnlyWholeCataloguePassesBecomeTheLastResult)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    ProcessingStatusSavedResults results(preferences, {.incarnation = {}, .nowSeconds = [] { return int64_t{1}; }});

    recordNegativeDetectionResult(results, true, false, false, 120, 4);
    recordNegativeDetectionResult(results, false, false, false, 3, 1);
    ProcessingStatusWording::EarlierRun run = results.earlierRun(Step::negatives);
    EXPECT_EQ(run.ending, Ending::finished);
    EXPECT_EQ(run.done, 120) << "a pass over three selected photos leaves the catalogue's result";
    EXPECT_EQ(run.found, 4);

    recordNegativeDetectionResult(results, true, true, false, 30, 0);
    run = results.earlierRun(Step::negatives);
    EXPECT_EQ(run.ending, Ending::stopped);
    EXPECT_EQ(run.done, 30);

    recordNegativeDetectionResult(results, true, true, true, 40, 0);
    EXPECT_EQ(results.earlierRun(Step::negatives).ending, Ending::stopped) << "a stop outweighs a failure";
    recordNegativeDetectionResult(results, true, false, true, 50, 0);
    EXPECT_EQ(results.earlierRun(Step::negatives).ending, Ending::problem);
}

}  // namespace
}  // namespace ovelmere::negatives

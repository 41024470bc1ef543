/*
 * Checks what gets logged, stored and queued when the whole-library thumbnail check could not read
 * the library. Each test builds a Fixture, calls reportOwedThumbnailPass() once, then compares the
 * captured error lines, the in-progress preference and the builder's state. The cases differ in
 * what the builder is doing at that moment: an idle one starts nothing and leaves the pass to the
 * next opening, a busy one gets a follow-up pass in this opening.
 */
#include "app/main/OwedThumbnailReport.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include "app/operationlog/CullingProgressTracker.h"
#include "app/operationlog/NewJobAdmission.h"
#include "app/operationlog/OperationLogNotifier.h"
#include "app/operationlog/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/PhotosThumbnailBuilder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Members are built top to bottom and destroyed bottom to top, so their order matters. The
// recorder takes the notifier, admission and culling above it, and the capture writes into lines,
// so it has to come after lines and go before it.
struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    std::unique_ptr<PhotosThumbnailBuilder> builder;
    std::vector<platform::LogMessage> lines;
    platform::ScopedLogCapture capture{[this](const platform::LogMessage& message) { lines.push_back(message); }};

    Fixture()
    {
        ovelmere::testing::ensureCoreApplication();
        // waitFor() runs a nested event loop until the catalogue is open, which is why the core
        // application object has to exist first.
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        builder = std::make_unique<PhotosThumbnailBuilder>(PhotosThumbnailBuilder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .hasRoom = [](uint64_t) { return std::optional(true); },
        });
    }

    // Keeps only error lines of the "Thumbnails" category, so other lines logged meanwhile cannot
    // upset the exact comparisons in the tests.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> texts;
        for (const platform::LogMessage& line : lines)
            if (line.level == platform::LogLevel::error && line.category == "Thumbnails")
                texts.push_back(line.text);
        return texts;
    }
};

}  // namespace

TEST(OwedThumbnailReport, AnIdleBuilderStartsNothingAndTheNextOpeningOwesThePass)
{
    Fixture fixture;
    reportOwedThumbnailPass(*fixture.builder, fixture.preferences, "additive restore",
                            "Thumbnail record inventory could not be verified.");
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{
                                    "Thumbnails are still owed: the whole-library check could not read the library. "
                                    "Nothing started. It runs again at the next opening. Route: additive restore. "
                                    "Detail: Thumbnail record inventory could not be verified."});
    // With no build running and no follow-up requested, this stored flag is what marks the pass as
    // owed.
    EXPECT_TRUE(fixture.preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey));
    EXPECT_FALSE(fixture.builder->isBuilding());
    EXPECT_FALSE(fixture.builder->followUpRequested());
}

TEST(OwedThumbnailReport, ARunningBuildGetsAWholeLibraryPassQueuedBehindIt)
{
    Fixture fixture;
    fixture.catalogue.add(1, (fixture.folders.root() / "a.jpg").string());
    fixture.builder->start({fixture.catalogue.records[0]}, false, false);  // runs until the event loop turns
    // Both conditions must hold before the call, or the follow-up seen afterwards could not be put
    // down to the report.
    ASSERT_TRUE(fixture.builder->isBuilding());
    ASSERT_FALSE(fixture.builder->followUpRequested());

    reportOwedThumbnailPass(*fixture.builder, fixture.preferences, "launch", "Thumbnail record inventory did not advance.");
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{
                                    "Thumbnails are still owed: the whole-library check could not read the library. "
                                    "A whole-library pass is queued behind the pass already running and runs in this "
                                    "opening. Route: launch. Detail: Thumbnail record inventory did not advance."});
    EXPECT_TRUE(fixture.builder->followUpRequested());
    EXPECT_TRUE(fixture.preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey));
    // Lets the running build and the queued pass finish while the catalogue and recorder they use
    // still exist.
    QCoro::waitFor(fixture.builder->waitUntilIdle());
}

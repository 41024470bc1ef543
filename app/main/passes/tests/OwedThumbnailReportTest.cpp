#include "app/main/passes/OwedThumbnailReport.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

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
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        builder = std::make_unique<PhotosThumbnailBuilder>(PhotosThumbnailBuilder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .hasRoom = [](uint64_t) { return std::optional(true); },
        });
    }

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
    EXPECT_TRUE(fixture.preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey));
    EXPECT_FALSE(fixture.builder->isBuilding());
    EXPECT_FALSE(fixture.builder->followUpRequested());
}

TEST(OwedThumbnailReport, ARunningBuildGetsAWholeLibraryPassQueuedBehindIt)
{
    Fixture fixture;
    fixture.catalogue.add(1, (fixture.folders.root() / "a.jpg").string());
    fixture.builder->start({fixture.catalogue.records[0]}, false, false);  // runs until the event loop turns
    ASSERT_TRUE(fixture.builder->isBuilding());
    ASSERT_FALSE(fixture.builder->followUpRequested());

    reportOwedThumbnailPass(*fixture.builder, fixture.preferences, "launch", "Thumbnail record inventory did not advance.");
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{
                                    "Thumbnails are still owed: the whole-library check could not read the library. "
                                    "A whole-library pass is queued behind the pass already running and runs in this "
                                    "opening. Route: launch. Detail: Thumbnail record inventory did not advance."});
    EXPECT_TRUE(fixture.builder->followUpRequested());
    EXPECT_TRUE(fixture.preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey));
    QCoro::waitFor(fixture.builder->waitUntilIdle());
}

TEST(OwedThumbnailPass, AnUnreadableLibraryIsReportedWithItsRouteAndStartsNothing)
{
    for (const std::string route : {"launch", "scan completion"}) {
        SCOPED_TRACE(route);
        Fixture fixture;
        fixture.catalogue.add(1, (fixture.folders.root() / "a.jpg").string());
        fixture.catalogue.checkedPage = [](int64_t, uint32_t) { return coreapi::ImageRecordsPageResult{.success = false}; };
        bool prompted = false;
        QCoro::waitFor(runOwedThumbnailPass(fixture.builder.get(), &fixture.catalogue, &fixture.preferences, route,
                                            [&](std::vector<std::string>) { prompted = true; }));
        EXPECT_EQ(fixture.errors(), std::vector<std::string>{
                                        "Thumbnails are still owed: the whole-library check could not read the library. "
                                        "Nothing started. It runs again at the next opening. Route: " + route +
                                        ". Detail: Thumbnail record inventory could not be verified."});
        EXPECT_TRUE(fixture.preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey));
        EXPECT_FALSE(prompted) << "nothing is asked for a library that could not be read";
        EXPECT_FALSE(fixture.builder->isBuilding());
    }
}

TEST(OwedThumbnailPass, AfterARestoreEveryPhotoIsOfferedForAccessBeforeTheWholeLibraryPassStarts)
{
    for (const bool auditPending : {true, false}) {
        SCOPED_TRACE(auditPending ? "restore with folders to check" : "ordinary launch");
        Fixture fixture;
        const std::string first = (fixture.folders.root() / "b" / "z.jpg").string();
        const std::string second = (fixture.folders.root() / "a" / "y.jpg").string();
        fixture.catalogue.add(3, first);
        fixture.catalogue.add(7, second);
        std::vector<std::string> offered;
        bool buildingWhenAsked = true;
        std::function<void(std::vector<std::string>)> prompt;
        if (auditPending)
            prompt = [&](std::vector<std::string> photos) {
                offered = std::move(photos);
                buildingWhenAsked = fixture.builder->isBuilding();
            };
        QCoro::waitFor(
            runOwedThumbnailPass(fixture.builder.get(), &fixture.catalogue, &fixture.preferences, "launch", prompt));
        if (auditPending) {
            EXPECT_EQ(offered, (std::vector<std::string>{first, second})) << "in record order";
            EXPECT_FALSE(buildingWhenAsked) << "the folders are asked for before the pass";
        }
        QCoro::waitFor(fixture.builder->waitUntilIdle());
        // The files are not there: the pass went over both and set them aside.
        ASSERT_EQ(fixture.errors().size(), 1u);
        EXPECT_TRUE(fixture.errors()[0].starts_with("Thumbnail build finished: 2 file(s) checked")) << fixture.errors()[0];
        EXPECT_FALSE(fixture.preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey))
            << "the whole-library pass clears what the launch owed";
    }
}

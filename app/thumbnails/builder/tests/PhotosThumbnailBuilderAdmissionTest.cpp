#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Builder = PhotosThumbnailBuilder;
using Coordinator = EditorSaveDestinationCoordinator;

namespace {

// A builder whose writer admission is the editor save coordinator's own wait, with an editor
// save holding the catalogue. The builder's clock is the fixture's; the coordinator's is real.
struct AdmissionFixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    ThumbnailTimingLog timing{&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string&) {}};
    Coordinator saves;
    // The coordinator's answers; shared, as a wait may outlive the fixture.
    std::shared_ptr<std::vector<std::optional<QUuid>>> answers = std::make_shared<std::vector<std::optional<QUuid>>>();
    int asked = 0;
    int released = 0;
    Builder::Clock::time_point clock = Builder::Clock::now();
    std::unique_ptr<Builder> builder;

    AdmissionFixture()
    {
        ovelmere::testing::ensureCoreApplication();
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        catalogue.add(1, (folders.root() / "a.jpg").string());
        saves.setWritersBusyCheck([] { return std::optional(false); });
        saves.setCatalogueBusy(true);
        builder = std::make_unique<Builder>(Builder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .writerBusy = [this] { return saves.hasCatalogueMutationInProgress(); },
            .acquireWriterAdmission = [this](std::function<bool()> cancelled) { return admit(std::move(cancelled)); },
            .releaseWriterAdmission = [this](QUuid id) {
                ++released;
                saves.releaseDeferredWriterAdmission({id});
            },
            .timing = &timing,
            .now = [this] { return clock; },
            .writerPoll = std::chrono::milliseconds(1),
        });
    }

    QCoro::Task<std::optional<QUuid>> admit(std::function<bool()> cancelled)
    {
        ++asked;
        auto answered = answers;
        auto waiting = saves.acquireDeferredWriterAdmission(std::nullopt, [] { return true; },
                                                            Coordinator::kDeferredAdmissionLimit, std::move(cancelled));
        const auto granted = co_await std::move(waiting);
        const std::optional<QUuid> id = granted ? std::optional(granted->id) : std::nullopt;
        answered->push_back(id);
        co_return id;
    }
};

}  // namespace

// A build that stops waiting for its writer admission, by giving up after its limit or by going
// away, ends the coordinator's wait with it: long before the coordinator's own deadline, with
// nothing held and no refusal line.
TEST(PhotosThumbnailBuilderAdmission, ABuildThatStopsWaitingEndsTheCoordinatorsWait)
{
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&lines](const platform::LogMessage& message) {
        if (message.text.starts_with("[writer admission]"))
            lines.push_back(message.text);
    });
    for (const bool builderGoes : {false, true}) {
        SCOPED_TRACE(builderGoes ? "the builder goes" : "the build gives up");
        AdmissionFixture fixture;
        fixture.builder->start({fixture.catalogue.records[0]}, false, false, [] {});
        ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return fixture.asked == 1; }, 20000));
        EXPECT_TRUE(fixture.answers->empty()) << "still waiting while the editor save holds the catalogue";
        if (builderGoes) {
            fixture.builder.reset();
        } else {
            fixture.clock += Builder::kWriterAdmissionWait;
            ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return fixture.builder->lastFailureNotice().has_value(); },
                                                     20000));
        }
        // The editor save still holds the catalogue: only the builder's leaving ends the wait in time.
        ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !fixture.answers->empty(); }, 20000));
        EXPECT_EQ(*fixture.answers, std::vector<std::optional<QUuid>>{std::nullopt});
        EXPECT_FALSE(fixture.saves.hasDeferredWriterAdmission());
        EXPECT_EQ(fixture.released, 0);
    }
    EXPECT_TRUE(lines.empty());
}

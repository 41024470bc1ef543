#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Builder = PhotosThumbnailBuilder;

namespace {

// A catalogue whose capture-detail writes wait for `letGo` while it is set.
class HeldLabelCatalogue : public ovelmere::testing::FakeThumbnailCatalogue {
public:
    QTimer* letGo = nullptr;
    int held = 0;  // writes waiting now

    QCoro::Task<coreapi::LabelFillResult> fillMissingImageLabels(std::vector<coreapi::ImageMetadata> labels) override
    {
        if (letGo) {
            ++held;
            co_await qCoro(letGo, &QTimer::timeout);
            --held;
        }
        auto writing = FakeThumbnailCatalogue::fillMissingImageLabels(std::move(labels));
        co_return co_await std::move(writing);
    }
};

struct LabelFixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    HeldLabelCatalogue catalogue;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    ThumbnailTimingLog timing{&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string&) {}};
    Builder::Clock::time_point clock = Builder::Clock::now();
    std::unique_ptr<Builder> builder;

    LabelFixture()
    {
        ovelmere::testing::ensureCoreApplication();
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        builder = std::make_unique<Builder>(Builder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .stampCovers = [](int64_t) { return true; },
            .hasRoom = [](uint64_t) -> std::optional<bool> { return true; },
            .timing = &timing,
            .now = [this] { return clock; },
        });
    }

    // A photo whose record matches its file and owes its capture details.
    void addPhoto()
    {
        const auto path = folders.root() / "photo.jpg";
        platform::RasterImage pixels = platform::RasterImage::make(640, 480, platform::PixelType::uint8);
        ASSERT_TRUE(platform::writeImage(pixels, path, {.format = platform::ImageFileFormat::jpeg}).ok());
        const std::optional<ThumbnailOriginalStat> facts = photoFileStat(path.string());
        ASSERT_TRUE(facts);
        coreapi::ImageRecord& record = (catalogue.add(1, path.string()), catalogue.records.back());
        record.fileSize = facts->size;
        record.createdTimestamp = facts->created;
        record.modifiedTimestamp = facts->modified;
    }
};

}  // namespace

// The lanes do not wait for a batch of capture details they hand to the catalogue; the run's
// end does, so a run whose only batch is still being written as the lanes end posts the change.
TEST(PhotosThumbnailBuilderLabels, ABatchStillBeingWrittenWhenTheLanesEndCountsForTheRun)
{
    LabelFixture fixture;
    fixture.addPhoto();
    QTimer letGo;
    letGo.setSingleShot(true);
    fixture.catalogue.letGo = &letGo;
    // The photo's batch falls due as its count comes in, so a lane's drain takes it.
    bool aged = false;
    QObject::connect(fixture.builder.get(), &Builder::stateChanged, [&] {
        if (!aged && fixture.builder->completed() == 1) {
            aged = true;
            fixture.clock += std::chrono::seconds(30);
        }
    });
    // The write goes on only once the main thread has nothing else to do: by then the lanes
    // have ended and whatever the run does without waiting for the write is done.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &letGo, [&] {
        if (fixture.catalogue.held > 0 && !letGo.isActive())
            letGo.start(0);
    });
    int changes = 0;
    QObject::connect(fixture.builder.get(), &Builder::catalogueDidChange, [&changes] { ++changes; });

    fixture.builder->start({}, true, true);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return fixture.catalogue.held == 0; }));
    ASSERT_EQ(fixture.catalogue.labelWrites.size(), 1u) << "the run's one batch";
    EXPECT_EQ(fixture.catalogue.labelWrites[0].size(), 1u);
    EXPECT_EQ(changes, 1) << "the catalogue change waited for the batch";
}

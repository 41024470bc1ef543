/*
 * Runs the shared-album cleanup against a fake catalogue whose callbacks record what they receive,
 * then checks the outcome, counts, log entries and removed ids. Of the five records, 2 and 4 are
 * reported as encumbered and 5 has a file on disk, which leaves 1 and 3 as the ones to remove. The
 * first three tests call the cleanup directly and block on its task; the last reaches it as a
 * follow-up step of an import. The fake answers from `CleanupCatalogue`, whose state is shared by
 * the callbacks, so it has to outlive the coordinator that holds them.
 */
#include "app/applephotos/ApplePhotosSharedAlbumCleanup.h"

#include <atomic>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <QCoreApplication>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/applephotos/testing/PhotosLibraryFixture.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// Wraps a plain value as a finished task, so that a fake callback answers without suspending. The
// value is a by-value parameter and therefore lives in the coroutine's own frame.
template <typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// New-job admission that is never given: the wait ends only when its cancellation is cancelled.
QCoro::Task<void> admittedNever(std::shared_ptr<AdmissionCancellationToken> cancellation, bool* waiting)
{
    // Lives in the coroutine's frame, so the reference held by the observer stays valid while the
    // wait is suspended.
    AdmissionSettleSignal cancelled;
    // Without a token, or when `observe` returns false, there is nothing to wait for and the task
    // ends at once with `*waiting` false. Otherwise the flag is raised before suspending, which is
    // what lets a test see that the wait has begun.
    if (cancellation && cancellation->observe([&cancelled] { emit cancelled.settled(); })) {
        *waiting = true;
        co_await qCoro(&cancelled, &AdmissionSettleSignal::settled);
    }
    *waiting = false;
}

// Five shared-album records: 2 and 4 carry data, 5 has a file on disk; after a removal the catalogue
// still shows the ids in `remainingAfterRemoval`.
struct CleanupCatalogue {
    std::filesystem::path library;
    // Left empty, it makes the second reading report that no record is left.
    std::vector<int64_t> remainingAfterRemoval;
    std::vector<int64_t> removedIds;
    std::vector<std::string> events;
    std::vector<std::string> begunKinds;
    // Stays empty until `finishOperationLog` is called, so an empty value shows that no run was
    // finished.
    std::string outcome;
    // In the order total, succeeded, skipped, failed.
    std::vector<uint64_t> counts;
    std::string summary;
    int targetCalls = 0;

    // Each call returns a new set of callbacks over the same recorded state. Most capture `this`,
    // so this object must neither move nor die while a coordinator uses them.
    ApplePhotosImportCatalogue table()
    {
        ApplePhotosImportCatalogue catalogue;
        catalogue.beginOperationLog = [this](std::string kind) {
            // Every run gets the id 11; the callbacks that take a run id ignore it, so tests tell
            // runs apart by `begunKinds`.
            begunKinds.push_back(kind);
            return ready(std::optional<int64_t>(11));
        };
        catalogue.finishOperationLog = [this](int64_t, std::string outcomeText, uint64_t total, uint64_t succeeded,
                                              uint64_t skipped, uint64_t failed, std::optional<std::string> text) {
            outcome = outcomeText;
            counts = {total, succeeded, skipped, failed};
            summary = text.value_or("");
            return ready(true);
        };
        catalogue.appendOperationLogEntries = [this](int64_t, std::vector<coreapi::OperationLogEntryInput> entries) {
            for (const auto& entry : entries)
                events.push_back(entry.reasonCode + ": " + entry.message);
            return ready(uint64_t{1});
        };
        catalogue.sharedAlbumCleanupTargets = [this](std::string prefix) {
            coreapi::AppleSharedAlbumCleanupTargets targets;
            targets.ok = true;
            // The first call lists all five records and each later one lists
            // `remainingAfterRemoval`, which stands for the catalogue being read again after a
            // removal.
            const std::vector<int64_t> all = ++targetCalls == 1 ? std::vector<int64_t>{1, 2, 3, 4, 5}
                                                                : remainingAfterRemoval;
            for (int64_t id : all) {
                targets.imageIds.push_back(id);
                // Nothing is inserted between prefix and folder, so the prefix has to bring its
                // own trailing separator.
                targets.filePaths.push_back(prefix + "A/B/" + std::to_string(id) + ".jpg");
            }
            return ready(targets);
        };
        catalogue.sharedAlbumDependentCensus = [](std::vector<int64_t>) {
            coreapi::AppleSharedAlbumDependentCensus census;
            census.ok = true;
            // The same answer whichever ids are asked about.
            census.encumberedImageIds = {2, 4};
            return ready(census);
        };
        // Claims that every requested id was removed, whatever the next target reading shows. This
        // lets a test set the claimed count against what is really left.
        catalogue.removeImagesByIds = [this](std::vector<int64_t> ids) {
            removedIds = ids;
            return ready(uint64_t{ids.size()});
        };
        return catalogue;
    }
};

class SharedAlbumCleanupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_catalogue.library = m_dir.path() / "Test.photoslibrary";
        std::filesystem::create_directories(m_catalogue.library / "originals" / "A" / "B");
        // Only record 5 gets a file; the paths of the other four lead nowhere.
        std::ofstream(m_catalogue.library / "originals" / "A" / "B" / "5.jpg") << "present";
    }
    int m_argc = 0;
    QCoreApplication m_app{m_argc, nullptr};
    testing::TempDir m_dir;
    CleanupCatalogue m_catalogue;
};

TEST_F(SharedAlbumCleanupTest, DecliningEndsTheCleanupRunCancelled)
{
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), {});
    std::optional<ApplePhotosExclusionSummary::Confirmation> asked;
    SharedAlbumCleanupServices services{
        .confirm = [&asked](const ApplePhotosExclusionSummary::Confirmation& question) {
            asked = question;
            return false;
        },
        .removeCachedThumbnails = {},
    };
    // Declining is not a failure: the step still returns true.
    EXPECT_TRUE(QCoro::waitFor(cleanUpSharedAlbumRecords(m_catalogue.library, &coordinator, std::nullopt, services)));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->button, "Remove 2");
    EXPECT_EQ(m_catalogue.outcome, "cancelled");
    EXPECT_EQ(m_catalogue.summary, "Test.photoslibrary: 2 shared-album records could be removed; you chose not to "
                                   "this time.");
    // Records 2, 4 and 5 count as skipped. The two that were declined appear only in the total, so
    // the parts add up to 3 and not to 5.
    EXPECT_EQ(m_catalogue.counts, (std::vector<uint64_t>{5, 0, 3, 0}));
    EXPECT_TRUE(m_catalogue.removedIds.empty());
    ASSERT_EQ(m_catalogue.events.size(), 1u);
    EXPECT_EQ(m_catalogue.events[0], "apple_shared_album_dependents_kept: 3 shared-album records were kept in "
                                     "Test.photoslibrary: 2 because they carry keywords, faces or similar-photo data; "
                                     "1 because its file is on disk after all.");
    // The direct call leaves the phase at the cleanup step.
    EXPECT_EQ(coordinator.phase(), ApplePhotosImportPhase::removingSharedAlbumRecords);
}

TEST_F(SharedAlbumCleanupTest, ARecordLeftAfterRemovalFailsTheStep)
{
    // Record 1 has gone and 3 has not; 2, 4 and 5 were never up for removal.
    m_catalogue.remainingAfterRemoval = {2, 3, 4, 5};
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), {});
    std::vector<std::string> thumbnails;
    SharedAlbumCleanupServices services{
        .confirm = [](const ApplePhotosExclusionSummary::Confirmation&) { return true; },
        .removeCachedThumbnails = [&thumbnails](std::vector<std::string> paths) { thumbnails = paths; },
    };
    EXPECT_FALSE(QCoro::waitFor(cleanUpSharedAlbumRecords(m_catalogue.library, &coordinator, std::nullopt, services)));
    EXPECT_EQ(m_catalogue.removedIds, (std::vector<int64_t>{1, 3}));
    // Two paths are expected although only one record really went.
    EXPECT_EQ(thumbnails.size(), 2u);
    EXPECT_EQ(m_catalogue.outcome, "failed");
    // One removed, three kept and one failed, which adds up to 5. The fake reported two removals,
    // so the success count must come from the second reading.
    EXPECT_EQ(m_catalogue.counts, (std::vector<uint64_t>{5, 1, 3, 1}));
    EXPECT_EQ(m_catalogue.summary, "Test.photoslibrary: 1 shared-album record removed, 3 kept.");
    EXPECT_EQ(m_catalogue.events.back(), "apple_shared_album_cleanup_failed: 1 shared-album record in "
                                         "Test.photoslibrary could not be removed and is still in your library.");
}

TEST_F(SharedAlbumCleanupTest, AnOrchestratedImportDefersToTheMenuCommand)
{
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), {});
    coordinator.setOrchestrated(true);
    // The services are empty and the third argument is 3, where the other direct calls pass
    // nullopt. The step is expected to succeed by only noting the records for later.
    EXPECT_TRUE(QCoro::waitFor(cleanUpSharedAlbumRecords(m_catalogue.library, &coordinator, int64_t{3}, {})));
    EXPECT_EQ(coordinator.savedReceiptExclusions(),
              (std::vector<std::string>{"5 shared-album records retained for manual review"}));
    ASSERT_EQ(m_catalogue.events.size(), 1u);
    EXPECT_TRUE(m_catalogue.events[0].starts_with("apple_shared_album_cleanup_deferred: 5 shared-album records are "
                                                  "present in Test.photoslibrary;"));
    // The step must not finish a run in this case.
    EXPECT_TRUE(m_catalogue.outcome.empty());
}

TEST_F(SharedAlbumCleanupTest, AStopWhileWaitingForAdmissionOpensNoRunButStillAsksAndRemoves)
{
    ovelmere::testing::PhotosLibraryFixture library(m_dir.path());
    library.writeOriginal("A/B", "5.jpg", "present");
    library.close();
    bool waiting = false;
    ApplePhotosImportCatalogue catalogue = m_catalogue.table();
    // Replaces the admission callback before the catalogue is moved into the coordinator; the
    // other callbacks still record into `m_catalogue`.
    catalogue.waitForNewJobAdmissionUnlessCancelled = [&waiting](std::shared_ptr<AdmissionCancellationToken> cancel) {
        return admittedNever(std::move(cancel), &waiting);
    };
    bool asked = false;
    ApplePhotosImportFollowUps followUps{
        .removeSharedAlbumRecords = sharedAlbumCleanupStep({
            .confirm = [&asked](const ApplePhotosExclusionSummary::Confirmation&) {
                asked = true;
                return true;
            },
            .removeCachedThumbnails = {},
        }),
        .liftThumbnails = {},
    };
    ApplePhotosImportCoordinator coordinator(std::move(catalogue), std::move(followUps));
    int logChanges = 0;
    QObject::connect(&coordinator, &ApplePhotosImportCoordinator::operationLogDidChange, [&logChanges] { ++logChanges; });
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    coordinator.startImport(library.library(), {.cancelToken = stop});
    // Also ends when the import stops being busy, so a cleanup that never waits is caught by the
    // assertion below.
    ovelmere::testing::waitUntil([&] { return waiting || !isBusy(coordinator.phase()); });
    ASSERT_TRUE(waiting) << "the cleanup did not wait for admission";
    // The import's own run is already open, while the cleanup, still waiting, has opened none.
    EXPECT_EQ(m_catalogue.begunKinds, (std::vector<std::string>{"apple_import"}));

    // Cancelling ends the admission wait but not the cleanup: it goes on without a run, still
    // asks, and removes 1 and 3.
    stop->store(true);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !isBusy(coordinator.phase()); }));
    EXPECT_FALSE(waiting);
    EXPECT_EQ(m_catalogue.begunKinds, (std::vector<std::string>{"apple_import"})) << "the import's run only";
    EXPECT_TRUE(asked);
    EXPECT_EQ(m_catalogue.removedIds, (std::vector<int64_t>{1, 3}));
    // The fake would have recorded an entry for any run id, so an empty list shows that the append
    // callback received no entries.
    EXPECT_EQ(m_catalogue.events, std::vector<std::string>{}) << "an append without a run records nothing";
    EXPECT_EQ(logChanges, 0) << "nothing of the cleanup was finished";
}

}  // namespace
}  // namespace ovelmere

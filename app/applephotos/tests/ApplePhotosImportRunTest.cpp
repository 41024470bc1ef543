/*
 * Runs Apple Photos imports against a library fixture on disk and an in-memory catalogue, then
 * checks what was merged, counted, logged and left in the coordinator. A typical test fills the
 * fixture, closes it, hands the fake catalogue's function table to a coordinator, calls
 * startImport and turns the event loop until the phase settles. Tests that need their own chunk
 * size or cancel token call runApplePhotosImport directly and first set the preparing phase
 * themselves. The fake keeps its records in call order, so the expectations also pin the order of
 * merges, slices and events. A few tests need no library and drive only the wording helpers or the
 * coordinator's state.
 */
#include "app/applephotos/ApplePhotosImportRun.h"
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"

#include <chrono>
#include <map>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/applephotos/testing/PhotosLibraryFixture.h"
#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::FixtureAsset;
using testing::PhotosLibraryFixture;

// Answers like the catalogue would and remembers every call.
struct FakeCatalogue {
    // Gets one entry per merge, failed ones included, so right after the push its size is the
    // number of the current merge, counted from 1.
    std::vector<size_t> mergeSizes;
    std::vector<std::string> mergedPaths;
    // Codes and messages are pushed together, so one index in both vectors belongs to the same log
    // entry.
    std::vector<std::string> eventCodes;
    std::vector<std::string> eventMessages;
    std::vector<std::pair<std::string, size_t>> keywordSlices;      // label, slice size
    std::vector<std::pair<std::string, size_t>> collectionSlices;
    int verifications = 0;
    // Outcome and summary hold what the last finishOperationLog call passed; until then the
    // outcome is empty and the summary has no value.
    std::string outcome;
    std::optional<std::string> summary;
    // Ids count on across merges, so no two inserted records share one and none gets 0, an id that
    // makes the coordinator treat the whole set as incomplete.
    int64_t nextId = 1;
    // Merges that roll back whole, by their number from 1, with the reason each reports.
    std::map<size_t, std::optional<std::string>> failedMerges;

    // The returned functions capture this, so the fake must stay at the same address and outlive
    // any coordinator that holds the table. The capturing lambdas are plain functions, not
    // coroutines: they record at the call itself, whether or not the result is awaited, and pass
    // only a value on to ready().
    ApplePhotosImportCatalogue table()
    {
        return {
            .waitForNewJobAdmission = {},
            .beginOperationLog = [](std::string) -> QCoro::Task<std::optional<int64_t>> { co_return 7; },
            .finishOperationLog = [this](int64_t, std::string outcomeText, uint64_t, uint64_t, uint64_t, uint64_t,
                                         std::optional<std::string> summaryText) {
                outcome = outcomeText;
                summary = summaryText;
                return ready(true);
            },
            .appendOperationLogEntries = [this](int64_t, std::vector<coreapi::OperationLogEntryInput> entries) {
                for (const auto& entry : entries) {
                    eventCodes.push_back(entry.reasonCode);
                    eventMessages.push_back(entry.message);
                }
                return ready(uint64_t{entries.size()});
            },
            .mergeLightroomRecords = [this](std::vector<coreapi::ImageMetadata> records) {
                mergeSizes.push_back(records.size());
                for (const coreapi::ImageMetadata& record : records)
                    mergedPaths.push_back(record.filePath);
                coreapi::MergeChunkResult result;
                // The push above has already counted this merge: with failedMerges = {{2, "disk
                // full"}} the first call finds size 1 and succeeds, the second finds size 2 and
                // fails. A failed merge reports all its rows as failed, hands out no ids and
                // leaves nextId where it was.
                if (const auto failed = failedMerges.find(mergeSizes.size()); failed != failedMerges.end()) {
                    result.failedRows = records.size();
                    result.failureMessage = failed->second;
                    return ready(result);
                }
                result.inserted = records.size();
                // One id per record, in record order, so the number of ids agrees with the
                // inserted count.
                for (size_t i = 0; i < records.size(); ++i)
                    result.imageIds.push_back(nextId++);
                return ready(result);
            },
            .assignKeywordForIds = [this](std::vector<int64_t> ids, std::vector<std::string> segments) {
                // Only the first segment and the slice size are kept. at(0) throws on an empty
                // list, so a slice without a label cannot slip through unnoticed.
                keywordSlices.emplace_back(segments.at(0), ids.size());
                return ready(uint64_t{ids.size()});
            },
            .addCollectionLabelsForIds = [this](std::vector<int64_t> ids, std::vector<std::string> labels) {
                collectionSlices.emplace_back(labels.at(0), ids.size());
                return ready(uint64_t{ids.size()});
            },
            .verifyLibraryAssignments = [this](std::vector<int64_t>, std::vector<std::string>,
                                               coreapi::LibraryAssignmentKind) {
                // Confirms whatever it is asked about; the tests look only at how often it was
                // called.
                ++verifications;
                return ready(coreapi::LibraryAssignmentVerificationResult{.verified = true, .error = std::nullopt});
            },
        };
    }

    // Takes the value by copy or move into the coroutine's own frame, so a caller may pass a local
    // that is gone before the task is awaited.
    template <typename T>
    static QCoro::Task<T> ready(T value)
    {
        co_return value;
    }
};

// Follow-up steps that finish at once: the shared-album removal reports success and the thumbnail
// lift returns a default summary. A run can thus reach its end without either step touching
// anything.
ApplePhotosImportFollowUps settledFollowUps()
{
    return {
        .removeSharedAlbumRecords = [](std::filesystem::path, ApplePhotosImportCoordinator*,
                                       std::optional<int64_t>) -> QCoro::Task<bool> { co_return true; },
        .liftThumbnails = [](std::filesystem::path, std::map<std::string, ApplePhotosLiftAsset>, bool,
                             ApplePhotosImportCoordinator*) -> QCoro::Task<ApplePhotosLiftSummary> { co_return {}; },
    };
}

// Turns the event loop on this thread until the phase is no longer a busy one. After 60 seconds it
// gives up without failing, so the caller must check the phase next; a hung run then shows there.
// It returns at once for an idle coordinator, so it cannot be used to wait for a deferred start.
void waitUntilIdle(const ApplePhotosImportCoordinator& coordinator)
{
    QElapsedTimer timer;
    timer.start();
    while (isBusy(coordinator.phase()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ApplePhotosImportRunTest : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to this int, so it must be declared before m_app and live
    // as long.
    int m_argc = 0;
    QCoreApplication m_app{m_argc, nullptr};
    testing::TempDir m_dir;
    // A member, so it is destroyed only after the coordinators that the test bodies create from
    // its table.
    FakeCatalogue m_catalogue;
};

TEST_F(ApplePhotosImportRunTest, MergesInChunksAndWritesKeywordsAndAlbumsInSlices)
{
    PhotosLibraryFixture library(m_dir.path());
    // One transaction around thousands of inserts; SQLite would otherwise commit every statement
    // on its own, which is far slower.
    library.exec("BEGIN");
    // 4001 assets are two full chunks of 2000 and one left over, so the last, partly filled chunk
    // is covered too.
    for (int64_t pk = 1; pk <= 4001; ++pk)
        library.addAsset({.pk = pk, .fileName = "IMG_" + std::to_string(pk) + ".jpg", .favorite = pk == 1 ? 1 : 0});
    // Neither of these two may be merged. The one in the nested directory counts as a shared-album
    // photo and is reported; the trashed one is dropped without an event.
    library.addAsset({.pk = 5000, .directory = "A/B", .fileName = "shared.jpg"});
    library.addAsset({.pk = 5001, .fileName = "clip.mov", .trashed = 1});
    library.addKeyword(1, "Sea");
    for (int64_t pk = 1; pk <= 2500; ++pk)
        library.linkKeyword(pk, 1);
    library.addAlbum(10, "Trips", std::nullopt);
    library.addAlbum(11, "Coast", 10);
    for (int64_t pk = 1; pk <= 2100; ++pk)
        library.addToAlbum(11, pk);
    library.exec("COMMIT");
    // The only original on disk, which is why 1 asset counts as local and the other 4000 as
    // iCloud-only.
    library.writeOriginal("0", "IMG_1.jpg", "bytes");
    library.close();

    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), settledFollowUps());
    coordinator.startImport(library.library());
    // The phase has to change before startImport returns; that is what lets the second call below
    // see a busy coordinator. Were that call not ignored, the merge sizes would show a second run.
    EXPECT_EQ(coordinator.phase(), ApplePhotosImportPhase::preparing);
    coordinator.startImport(library.library());  // ignored while busy
    waitUntilIdle(coordinator);

    ASSERT_EQ(coordinator.phase(), ApplePhotosImportPhase::done) << coordinator.failureMessage();
    EXPECT_EQ(m_catalogue.mergeSizes, (std::vector<size_t>{2000, 2000, 1}));
    EXPECT_EQ(coordinator.insertedAssets(), 4001);
    EXPECT_EQ(coordinator.localCount(), 1);
    EXPECT_EQ(coordinator.cloudOnlyCount(), 4000);
    EXPECT_EQ(coordinator.importedImageIDs().size(), 4001u);
    ASSERT_TRUE(coordinator.exclusionNotice());
    EXPECT_EQ(coordinator.exclusionNotice()->reasonCode, "apple_shared_album_excluded");
    EXPECT_EQ(m_catalogue.eventCodes, (std::vector<std::string>{"apple_shared_album_excluded"}));

    using Slices = std::vector<std::pair<std::string, size_t>>;
    // Album labels are written both as keywords and as collection labels, while the plain keyword
    // Sea appears only here. Slices hold at most 2000 ids: 2500 links become 2000 + 500 and 2100
    // album members become 2000 + 100. Trips gets the same members as Coast because it is the
    // parent of Coast.
    EXPECT_EQ(m_catalogue.keywordSlices,
              (Slices{{"Sea", 2000}, {"Sea", 500}, {"Coast", 2000}, {"Coast", 100}, {"Trips", 2000}, {"Trips", 100}}));
    EXPECT_EQ(m_catalogue.collectionSlices, (Slices{{"Coast", 2000}, {"Coast", 100}, {"Trips", 2000}, {"Trips", 100}}));
    // One verification per written slice: 6 keyword slices and 4 collection slices.
    EXPECT_EQ(m_catalogue.verifications, 10);
    EXPECT_EQ(m_catalogue.outcome, "completed");
    EXPECT_EQ(m_catalogue.summary, "4001 new \u00b7 0 updated \u00b7 1 local \u00b7 4000 iCloud-only \u00b7 0 videos.");
    EXPECT_TRUE(coordinator.savedReceiptEligible());
    EXPECT_TRUE(coordinator.needsThumbnailHandOff());
}

TEST_F(ApplePhotosImportRunTest, AnUnreadableLibraryEndsFailedWithItsReason)
{
    // The folder exists but holds no database, so opening fails before the first merge. The
    // operation log is still closed, with the failed outcome and one event.
    std::filesystem::create_directories(m_dir.path() / "Broken.photoslibrary");
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), settledFollowUps());
    coordinator.startImport(m_dir.path() / "Broken.photoslibrary");
    waitUntilIdle(coordinator);
    ASSERT_EQ(coordinator.phase(), ApplePhotosImportPhase::failed);
    EXPECT_TRUE(coordinator.failureMessage().starts_with("Could not open the Photos library database: "));
    EXPECT_EQ(m_catalogue.eventCodes, (std::vector<std::string>{"import_failed"}));
    EXPECT_EQ(m_catalogue.outcome, "failed");
    EXPECT_TRUE(m_catalogue.mergeSizes.empty());
    EXPECT_FALSE(coordinator.needsThumbnailHandOff());
}

TEST_F(ApplePhotosImportRunTest, ARolledBackChunkIsReportedAndWithholdsTheReceipt)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.addAsset({.pk = 2, .fileName = "b.mov"});
    library.close();
    // Both assets fit into one chunk, so failing merge 1 loses both. A reason of nullopt must come
    // out as the "no reason reported" ending.
    m_catalogue.failedMerges = {{1, std::nullopt}};
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), settledFollowUps());
    coordinator.startImport(library.library());
    waitUntilIdle(coordinator);
    // The phase and the logged outcome differ on purpose here: the run got to its end, so the
    // phase is done, but the log entry says failed because records were lost.
    ASSERT_EQ(coordinator.phase(), ApplePhotosImportPhase::done);
    EXPECT_EQ(coordinator.rolledBackRecords(), 2u);
    EXPECT_EQ(m_catalogue.outcome, "failed");
    // The counters cover only records that were written: b.mov is a video, yet the summary says 0
    // videos because its chunk rolled back.
    EXPECT_EQ(m_catalogue.summary, "0 new \u00b7 0 updated \u00b7 0 local \u00b7 0 iCloud-only \u00b7 0 videos. 2 records "
                                   "could not be written to the catalog while importing your Apple Photos library.");
    ASSERT_EQ(m_catalogue.eventCodes, (std::vector<std::string>{"merge_chunk_rolled_back"}));
    EXPECT_TRUE(m_catalogue.eventMessages[0].starts_with("2 Apple Photos records could not be written"));
    EXPECT_TRUE(m_catalogue.eventMessages[0].ends_with("First failure: no reason reported"));
    EXPECT_FALSE(coordinator.savedReceiptEligible());
}

TEST_F(ApplePhotosImportRunTest, TheRolledBackEventNamesTheFirstReasonThatHasText)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.addAsset({.pk = 2, .fileName = "b.jpg"});
    library.close();
    struct Case {
        std::optional<std::string> first;
        std::optional<std::string> second;
        std::string ending;
    };
    // Both merges fail in each case. The reason named is the first one with text, so nullopt and
    // an empty string are both passed over in favour of the second merge's reason.
    const Case cases[] = {
        {std::nullopt, "disk full", "First failure: disk full"},
        {"", "disk full", "First failure: disk full"},
        {"database is locked", "disk full", "First failure: database is locked"},
        {std::nullopt, std::nullopt, "First failure: no reason reported"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.ending);
        // A new fake for each case, because merges are numbered by the length of mergeSizes; a
        // shared one would start the second case at merge 3 and neither failure would apply.
        FakeCatalogue catalogue;
        catalogue.failedMerges = {{1, row.first}, {2, row.second}};
        ApplePhotosImportCoordinator coordinator(catalogue.table(), settledFollowUps());
        // The run is called directly, so the phase that startImport would have set is set by hand.
        coordinator.setPhase(ApplePhotosImportPhase::preparing);
        // A chunk size of 1 turns the two assets into two merges, each with its own failure
        // reason.
        QCoro::waitFor(runApplePhotosImport(library.library(), &coordinator, {.chunkSize = 1}));
        ASSERT_EQ(catalogue.mergeSizes, (std::vector<size_t>{1, 1}));
        // Two failed merges still make one event, whose text counts the records of both.
        ASSERT_EQ(catalogue.eventCodes, (std::vector<std::string>{"merge_chunk_rolled_back"}));
        EXPECT_TRUE(catalogue.eventMessages[0].starts_with("2 Apple Photos records could not be written"));
        EXPECT_TRUE(catalogue.eventMessages[0].ends_with(row.ending)) << catalogue.eventMessages[0];
    }
}

// The catalogue takes an original of any kind (its thumbnail comes from the library's own
// preview); only a path that is there and is no regular file is left out, and named.
TEST_F(ApplePhotosImportRunTest, AssetsOfEveryKindAreMergedButAFolderOrSpecialFileIsLeftOut)
{
    PhotosLibraryFixture library(m_dir.path());
    // Assets 1, 3 and 4 never get a file on disk. A missing original is no reason to leave an
    // asset out; it is merged as iCloud-only.
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.addAsset({.pk = 2, .fileName = "DSC_0001.NRW"});
    library.addAsset({.pk = 3, .fileName = "clip.avi", .kind = 1});
    library.addAsset({.pk = 4, .fileName = "scan"});
    library.addAsset({.pk = 5, .fileName = "album.jpg"});
    library.addAsset({.pk = 6, .fileName = "pipe.heic"});
    library.close();
    library.writeOriginal("0", "DSC_0001.NRW", "raw");
    const std::filesystem::path originals = library.library() / "originals" / "0";
    std::filesystem::create_directories(originals / "album.jpg");
    // Opening a FIFO for reading normally blocks until a writer appears, so this entry has to be
    // recognised by its file type and not by reading it.
    ASSERT_EQ(::mkfifo((originals / "pipe.heic").c_str(), 0600), 0);

    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), settledFollowUps());
    coordinator.startImport(library.library());
    waitUntilIdle(coordinator);
    ASSERT_EQ(coordinator.phase(), ApplePhotosImportPhase::done) << coordinator.failureMessage();
    EXPECT_EQ(m_catalogue.mergedPaths, (std::vector<std::string>{(originals / "a.jpg").string(),
                                                                  (originals / "DSC_0001.NRW").string(),
                                                                  (originals / "clip.avi").string(),
                                                                  (originals / "scan").string()}));
    // Only DSC_0001.NRW is a regular file on disk. The folder and the FIFO exist as well but are
    // left out and do not count as local.
    EXPECT_EQ(coordinator.localCount(), 1);
    EXPECT_EQ(coordinator.videoCount(), 1);
    EXPECT_EQ(m_catalogue.eventCodes, (std::vector<std::string>{"asset_refused", "asset_refused"}));
    EXPECT_EQ(m_catalogue.eventMessages,
              (std::vector<std::string>{"Left out \"" + (originals / "album.jpg").string() + "\": it is a folder.",
                                        "Left out \"" + (originals / "pipe.heic").string()
                                            + "\": it is a special file, not a photo."}));
}

TEST_F(ApplePhotosImportRunTest, AStopRequestEndsCancelledWithoutMerging)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.close();
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), settledFollowUps());
    coordinator.setPhase(ApplePhotosImportPhase::preparing);
    // Already set before the run begins, so the result does not depend on timing: the run must
    // notice it before the first merge.
    auto token = std::make_shared<std::atomic<bool>>(true);
    QCoro::waitFor(runApplePhotosImport(library.library(), &coordinator, {.cancelToken = token}));
    EXPECT_EQ(coordinator.phase(), ApplePhotosImportPhase::cancelled);
    EXPECT_TRUE(m_catalogue.mergeSizes.empty());
    EXPECT_EQ(m_catalogue.outcome, "cancelled");
    EXPECT_TRUE(m_catalogue.summary->starts_with("Stopped before this library finished."));
    EXPECT_FALSE(coordinator.needsThumbnailHandOff());
}

TEST_F(ApplePhotosImportRunTest, AStartWhileAnEditorSaveRunsWaitsForItAndAWithdrawnOneNeverRuns)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.close();
    // Read through the reference captured below, so changing it later is enough to let the waiting
    // start go ahead.
    bool saving = true;
    // Declared before the coordinator that is given it, so it is destroyed after it.
    PollingWriterAdmission writers([&saving] { return saving; });
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), settledFollowUps());
    coordinator.setWriterAdmission(writers);

    coordinator.startImport(library.library());
    // A deferred start leaves the phase idle; only the waiting number shows that something is
    // pending.
    EXPECT_EQ(coordinator.phase(), ApplePhotosImportPhase::idle);
    EXPECT_EQ(coordinator.waitingDeferredStart(), 1);
    EXPECT_TRUE(coordinator.withdrawDeferredStart());
    coordinator.startImport(library.library());
    // The number identifies a start and is not a count: the withdrawn start was 1, so this one is
    // 2 although it waits alone. 0 means that none waits.
    EXPECT_EQ(coordinator.waitingDeferredStart(), 2);
    saving = false;
    QElapsedTimer timer;
    timer.start();
    // Idle is not a busy phase, so waitUntilIdle would return here before the start had been
    // admitted. This loop waits until the run has left idle.
    while (coordinator.phase() == ApplePhotosImportPhase::idle && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    waitUntilIdle(coordinator);
    EXPECT_EQ(coordinator.phase(), ApplePhotosImportPhase::done) << coordinator.failureMessage();
    // Only the second start ran: one merge of the one asset.
    EXPECT_EQ(m_catalogue.mergeSizes, (std::vector<size_t>{1}));
    EXPECT_EQ(coordinator.waitingDeferredStart(), 0);
    // The import must have given up its own claim as a writer by now, or later writers would go on
    // waiting.
    EXPECT_FALSE(writers.hasCatalogueMutationInProgress());
}

TEST_F(ApplePhotosImportRunTest, ARecordingRunKeepsEachPhotosSourceWithTheAssetsThatQualify)
{
    PhotosLibraryFixture library(m_dir.path());
    const std::string uuid = "6B2C2F0E-1D2A-4C61-9F1B-0B9E8D7C6A51";
    library.addAsset({.pk = 1, .uuid = uuid, .fileName = "a.jpg"});
    library.addAsset({.pk = 2, .fileName = "b.jpg"});                             // no UUID of its own
    // Has a proper UUID but a width of 0, so it fails on the size alone.
    library.addAsset({.pk = 3, .uuid = "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0", .fileName = "c.jpg", .width = 0});
    library.close();
    ApplePhotosImportCoordinator coordinator(m_catalogue.table(), settledFollowUps());
    coordinator.startImport(library.library(), {.recordsThumbnailSources = true});
    waitUntilIdle(coordinator);
    ASSERT_EQ(coordinator.phase(), ApplePhotosImportPhase::done) << coordinator.failureMessage();
    ASSERT_TRUE(coordinator.savedThumbnailSources());
    // Every merged asset keeps a source; those that do not qualify merely lack the appleAsset
    // part.
    ASSERT_EQ(coordinator.savedThumbnailSources()->size(), 3u);
    int withAsset = 0;
    for (const ScanLibraryThumbnailSource& source : *coordinator.savedThumbnailSources()) {
        if (!source.appleAsset)
            continue;
        ++withAsset;
        EXPECT_TRUE(source.path.ends_with("a.jpg"));
        EXPECT_EQ(source.appleAsset->uuid, QUuid::fromString(QString::fromStdString(uuid)));
        EXPECT_EQ(source.appleAsset->libraryPath, library.library().string());
        EXPECT_EQ(source.appleAsset->pixelWidth, 4032u);
        // The fixture's creation time counts from 2001-01-01 UTC. Adding 978307200 seconds turns
        // it into Unix time: 700000000 becomes 1678307200.
        EXPECT_EQ(source.appleAsset->createdTimestamp, 978307200 + 700000000);
    }
    EXPECT_EQ(withAsset, 1) << "only an asset with a UUID, a creation time and both sizes qualifies";

    // The same coordinator starts again without the option, so sources left over from the first
    // run would show up here.
    coordinator.startImport(library.library());
    waitUntilIdle(coordinator);
    EXPECT_FALSE(coordinator.savedThumbnailSources()) << "a run that was not asked keeps none";
}

TEST(ApplePhotosImportTexts, SingularAndPluralForms)
{
    EXPECT_EQ(catalogWriteFailureSummary(1, "x"), "1 record could not be written to the catalog while importing x.");
    EXPECT_TRUE(rolledBackChunksMessage(1, "disk full").starts_with("1 Apple Photos record could not"));
    EXPECT_TRUE(rolledBackChunksMessage(1, "disk full").ends_with("First failure: disk full"));
    // The leading space makes sure the count is exactly 1; without it a text ending in "11 video."
    // would pass as well.
    EXPECT_TRUE(applePhotosRunSummary(1, 0, 1, 0, 1, 0).ends_with(" 1 video."));
}

TEST(ApplePhotosImportCoordinatorState, ProgressAndHandOff)
{
    FakeCatalogue catalogue;
    // The follow-ups are left empty because no run is started; the test only calls the
    // coordinator's own state functions.
    ApplePhotosImportCoordinator coordinator(catalogue.table(), {});
    EXPECT_EQ(coordinator.progressFraction(), 0.0);
    coordinator.beginPhase(ApplePhotosImportPhase::importingKeywords, 4);
    // 9 of 4 would be 2.25; the fraction is capped at 1.0. Before any phase had a total it was
    // 0.0, not a division by zero.
    coordinator.setProcessed(9);
    EXPECT_EQ(coordinator.progressFraction(), 1.0);
    EXPECT_FALSE(coordinator.needsThumbnailHandOff());
    coordinator.setPhase(ApplePhotosImportPhase::done);
    EXPECT_TRUE(coordinator.needsThumbnailHandOff());  // nothing written, nothing rolled back
    coordinator.setOrchestrated(true);
    EXPECT_FALSE(coordinator.needsThumbnailHandOff());
    coordinator.setOrchestrated(false);
    // Two ids arrive for two inserted rows, but one of them is 0. That makes the set incomplete,
    // and the whole list is dropped, the usable 5 included.
    coordinator.recordImportedImageIDs(2, 0, {5, 0});
    EXPECT_FALSE(coordinator.importedIdentitiesComplete());
    EXPECT_TRUE(coordinator.importedImageIDs().empty());
}

// The end of an import records the times of the photos' folders outside a photo library. The
// whole-machine import reads done only once they are recorded; a menu import is done at once.
TEST_F(ApplePhotosImportRunTest, TheEndOfAnImportRecordsTheFolderTimesAwaitedOnlyWhenOrchestrated)
{
    for (const bool orchestrated : {true, false}) {
        SCOPED_TRACE(orchestrated ? "orchestrated" : "menu import");
        ApplePhotosImportCoordinator coordinator(m_catalogue.table(), {});
        coordinator.setOrchestrated(orchestrated);
        coordinator.setPhase(ApplePhotosImportPhase::importingAlbums);
        std::set<std::string> recorded;
        bool recordingEnded = false;
        // Stays without a value if done is never announced, so a missing signal cannot pass for
        // "recording had not ended".
        std::optional<bool> endedWhenDone;
        // Notes the state of the recording at the first signal that finds the phase done; later
        // signals leave it alone.
        QObject::connect(&coordinator, &ApplePhotosImportCoordinator::changed, [&] {
            if (!endedWhenDone && coordinator.phase() == ApplePhotosImportPhase::done)
                endedWhenDone = recordingEnded;
        });
        coordinator.setFolderTimeRecorder([&](std::set<std::string> folders) -> QCoro::Task<void> {
            recorded = std::move(folders);
            // The pause makes the recorder suspend. Without it the recording would end inside the
            // call, and the menu import could not be seen finishing ahead of it. The folders are
            // stored before the pause, so they can be checked in both cases.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            recordingEnded = true;
        });
        QCoro::waitFor(coordinator.finishImport({"/p/2024", "/p/Lib.photoslibrary/originals/A", "/q"}));
        // The folder inside Lib.photoslibrary is dropped; only folders outside a photo library
        // have their times recorded.
        EXPECT_EQ(recorded, (std::set<std::string>{"/p/2024", "/q"}));
        EXPECT_EQ(coordinator.phase(), ApplePhotosImportPhase::done);
        EXPECT_EQ(endedWhenDone, std::optional<bool>(orchestrated));
        // A menu import's recording still runs to its end.
        while (!recordingEnded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace
}  // namespace ovelmere

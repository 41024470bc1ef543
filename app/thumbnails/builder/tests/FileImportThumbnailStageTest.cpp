/*
 * Runs the thumbnail stage of an import job over real files on disk and checks three endings:
 * verified, waiting and stationary failure. A test writes pictures into temporary folders,
 * registers each folder with pick() and passes the picks to import(), which begins the job. The
 * job object calls back into the fixture twice: read() puts the files into the catalogue, then
 * runStage() lets the builder make the thumbnails. Answers, culling counts and status results
 * gather in the fixture, where the tests read them once import() returns.
 */
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <fstream>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/thumbnails/cache/CoreThumbnailServices.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheFolder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::settle;
namespace fs = std::filesystem;
using Kind = FileImportProcessingResult::Kind;

namespace {

// Drops the nanoseconds, so two times within the same second compare equal.
int64_t whole(const statx_timestamp& time)
{
    return time.tv_sec;
}

// What the File Import pass stores for a file: its facts and, unless told otherwise, its pixel
// size (the capture details a file without them lacks in the catalogue).
coreapi::ImageMetadata storedFacts(const fs::path& file, bool withDetails)
{
    // The struct keyword is required, because the function statx hides the type of the same name.
    struct statx status{};
    // A symbolic link is measured itself rather than its target. A failed call is recorded as a
    // test failure, but the zeroed struct is still used below.
    EXPECT_EQ(::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status), 0);
    coreapi::ImageMetadata facts;
    facts.filePath = file.string();
    facts.fileSize = status.stx_size;
    facts.fileName = file.filename().string();
    // Strips the leading dot, so ".jpg" is stored as "jpg". The file must have an extension: on an
    // empty string substr(1) throws.
    facts.fileExtension = file.extension().string().substr(1);
    // Not every filesystem reports a birth time. The returned mask tells whether it was filled in;
    // if not, the modification time stands in for it.
    facts.createdTimestamp = whole((status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime);
    facts.modifiedTimestamp = whole(status.stx_mtime);
    if (withDetails) {
        // A fixed size, whatever the file really holds: an 800 by 600 picture is also stored as
        // 1600 by 1200. A different width in the catalogue afterwards therefore cannot have come
        // from here.
        facts.pixelWidth = 1600;
        facts.pixelHeight = 1200;
    }
    return facts;
}

// A File Import job over real folders, carried through UnfinishedJobs into the builder.
struct Fixture {
    // Members are built in declaration order, and later ones use earlier ones: preferences needs
    // the root folder, and recorder needs notifier, admission and culling. Keep the folders first,
    // so that they are also destroyed last.
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    CoreThumbnailCatalogue catalogue;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    ThumbnailTimingLog timing{&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string&) {}};
    CatalogueBindingRegistry registry;
    std::unique_ptr<UnfinishedJobs> jobs;
    std::unique_ptr<PhotosThumbnailBuilder> builder;
    // The members from here on are destroyed before builder and jobs, although the callbacks given
    // to those two write into some of them. That is why the destructor body waits for the work to
    // end before any member goes.
    std::set<std::string> withoutDetails;
    std::map<std::string, QUuid> itemIDs;
    std::vector<FileImportProcessingResult> answers;
    // Runs once, just before the first thumbnail stage, when the files are already in the
    // catalogue.
    std::function<void()> beforeThumbnails{};
    int cullingHandOvers = 0;
    int cullingStarts = 0;
    std::vector<PhotosThumbnailBuilder::StatusResult> statusResults;

    Fixture()
    {
        ovelmere::testing::ensureCoreApplication();
        // The catalogue has to be open before its incarnation can be asked for. That incarnation
        // becomes the registry's baseline, and jobs and builder share this one registry.
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
        registry.setBaseline(ScanCatalogueBindingValue{.incarnation = incarnation.incarnation,
                                                       .fileIdentity = incarnation.fileIdentity});
        jobs = std::make_unique<UnfinishedJobs>(
            UnfinishedJobs::Services{.bindings = &registry, .isScanning = [] { return false; }});
        builder = std::make_unique<PhotosThumbnailBuilder>(PhotosThumbnailBuilder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .stampCovers = [](int64_t) { return true; },
            .hasRoom = [](uint64_t) { return std::optional<bool>(true); },
            .startCulling = [this] { ++cullingStarts; },
            .storedStatusEnding = [this] {
                // Reports the ending saved last in this fixture, or none before the first save, so
                // the builder reads back what it stored itself.
                return statusResults.empty() ? PhotosThumbnailBuilder::StatusResult::Ending::none
                                             : statusResults.back().ending;
            },
            .saveStatusResult = [this](const PhotosThumbnailBuilder::StatusResult& result) {
                statusResults.push_back(result);
            },
            .timing = &timing,
            .fileImport = {
                .bindings = &registry,
                .currentControl = [this](FileImportAttempt attempt) { return jobs->currentFileImportControl(attempt); },
                .updateControl = [this](FileImportAttempt attempt, std::function<void(FileImportJobControl&)> change) {
                    // The builder reads and changes the job's control through the jobs object, so
                    // both sides work on the same state and the fixture keeps no copy.
                    return jobs->updateFileImportControl(attempt, std::move(change));
                },
                .acceptCulling = [this](const FileImportAttempt&) {
                    ++cullingHandOvers;
                    return 0;
                },
            },
        });
        jobs->install([](const std::optional<FileImportReservation>&) { return false; });
        // The scoped picks are ignored, since the fixture reads the folders directly by path.
        jobs->installItemReader([this](std::vector<std::string> urls, FileImportAttempt attempt,
                                       std::vector<std::shared_ptr<FileImportScopedPick>>) { return read(urls, attempt); });
        jobs->installProcessingRunner(
            [this](FileImportStage, FileImportAttempt attempt) { return runStage(std::move(attempt)); });
    }

    // Nothing of a job may still be in flight when the jobs go: a waiting job retries its stage.
    ~Fixture()
    {
        // The order matters: quitting is announced first, then the job and the builder are given
        // time to stop, and last the event loop runs for another 300 milliseconds so that events
        // already queued are delivered while the members still exist.
        jobs->acceptQuit();
        settle([this] { return !jobs->isCarryingOn() && !builder->isBuilding(); }, 60000);
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Catalogues every file of the chosen folders under the attempt.
    QCoro::Task<ImportResult> read(std::vector<std::string> urls, FileImportAttempt attempt)
    {
        // The parameters are taken by value, so the coroutine keeps its own copies across the
        // co_await below.
        ImportResult result;
        for (const std::string& url : urls) {
            std::vector<coreapi::ImageMetadata> records;
            std::vector<fs::path> files;
            for (const auto& entry : fs::recursive_directory_iterator(url))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            // Directory iteration has no fixed order; sorting makes the batch the same on each
            // run.
            std::sort(files.begin(), files.end());
            // Matched by file name alone, so a listed name counts in any subfolder too.
            for (const fs::path& file : files)
                records.push_back(storedFacts(file, !withoutDetails.contains(file.filename().string())));
            const auto stored = co_await coreapi::ingestFileImportBatch(attempt.binding.key(), attempt.runId,
                                                                        attempt.attemptText(), records);
            EXPECT_TRUE(stored.ok) << url;
            result.imported += static_cast<uint32_t>(records.size());
            // The id comes from pick(), stored under the same path string. A path that was never
            // picked would get a null id here.
            result.rootResults.push_back({.path = url,
                                          .itemID = itemIDs[url],
                                          .disposition = FileImportRootResult::Disposition::completed,
                                          .discovered = static_cast<int64_t>(records.size()),
                                          .verified = static_cast<int64_t>(records.size())});
        }
        co_return result;
    }

    QCoro::Task<FileImportProcessingResult> runStage(FileImportAttempt attempt)
    {
        // The hook is emptied before it is called, so a stage that is run again does not repeat
        // it. Unmounting the same volume a second time would fail the test.
        if (beforeThumbnails)
            std::exchange(beforeThumbnails, {})();
        FileImportProcessingResult answer = co_await builder->startImportedRecords({}, std::nullopt, attempt, false);
        // Kept in order of the runs. A waiting job may run its stage again, so tests that care
        // about the first outcome look at the front entry.
        answers.push_back(answer);
        co_return answer;
    }

    FileImportPick pick(const fs::path& folder, std::optional<std::string> volumeRoot = std::nullopt)
    {
        // Call this before import(): read() looks the id up by folder. Picking the same folder
        // again replaces the earlier id.
        const QUuid id = QUuid::createUuid();
        itemIDs[folder.string()] = id;
        return {.itemID = id, .path = folder.string(), .kind = FileImportPick::Kind::directory,
                .volumeRoot = std::move(volumeRoot)};
    }

    std::optional<int64_t> import(const std::vector<FileImportPick>& picks)
    {
        std::optional<int64_t> closed;
        QObject::connect(jobs.get(), &UnfinishedJobs::jobClosed, [&closed](int64_t runId) { closed = runId; });
        const auto reserved = jobs->reserveMenuImport();
        EXPECT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
        std::vector<UnfinishedJobs::Selection> selections;
        for (const FileImportPick& chosen : picks)
            selections.push_back({chosen.path, chosen});
        const UnfinishedJobs::MenuImportOutcome outcome =
            QCoro::waitFor(jobs->beginMenuImport(selections, std::get<FileImportReservation>(reserved)));
        EXPECT_EQ(outcome.refusal, std::nullopt);
        // Ends at the first answer or at the closing, whichever comes first, because a job that
        // waits or fails need not close.
        settle([&] { return closed.has_value() || !answers.empty(); });
        // Only a verified last answer earns more time, up to 10000, for the job to close. With a
        // waiting answer the limit is 0, and the result is normally empty.
        settle([&] { return closed.has_value(); }, answers.empty() || answers.back().kind != Kind::verified ? 0 : 10000);
        return closed;
    }

    std::optional<coreapi::ImageRecord> record(const fs::path& file)
    {
        // Compares the full path as text, so the caller must spell it as the import did.
        for (const coreapi::ImageRecord& found : QCoro::waitFor(catalogue.loadAllImageRecords()))
            if (found.filePath == file.string())
                return found;
        return std::nullopt;
    }
};

void writeJpeg(const fs::path& file, int width, int height)
{
    platform::RasterImage pixels = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    EXPECT_TRUE(platform::writeImage(pixels, file, {.format = platform::ImageFileFormat::jpeg}).ok()) << file;
}

}  // namespace

TEST(FileImportThumbnailStage, AnImportIsProvenLabelledMovedOnAndHandsCullingOverOnce)
{
    Fixture fixture;
    const fs::path trip = fixture.folders.root() / "Trip";
    fs::create_directories(trip / "day2");
    writeJpeg(trip / "a.jpg", 1600, 1200);
    writeJpeg(trip / "day2" / "b.jpg", 1600, 1200);
    writeJpeg(trip / "bare.jpg", 1200, 900);
    fixture.withoutDetails = {"bare.jpg", "clip.mov"};
    // Without this file the later count of five could not be reached, so the test stops here if it
    // cannot be written.
    ASSERT_TRUE(ovelmere::testing::writeLinearDng(trip / "raw.dng", 1200, 800, 1, 1000));
    ovelmere::testing::writeVideoFixture(trip / "clip.mov", {.width = 640, .height = 360, .frames = 36});
    // Shows that the catalogue knows nothing of the file yet, so what is found later stems from
    // this import.
    ASSERT_FALSE(fixture.record(trip / "bare.jpg"));
    // The import's own build answers the job; it never marks a whole build as owed.
    bool markedOwed = false;
    QObject::connect(fixture.builder.get(), &PhotosThumbnailBuilder::stateChanged, [&] {
        // Once true it stays true, so a mark that is set and cleared again during the import is
        // still noticed.
        markedOwed = markedOwed || fixture.preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey);
    });

    const std::optional<int64_t> closed = fixture.import({fixture.pick(trip)});
    EXPECT_FALSE(markedOwed);

    ASSERT_EQ(fixture.answers.size(), 1u);
    EXPECT_EQ(fixture.answers[0].kind, Kind::verified);
    // The five are a.jpg, day2/b.jpg, bare.jpg, raw.dng and clip.mov, so subfolders, raw files and
    // videos count as well.
    EXPECT_EQ(fixture.answers[0].progress.coveredThumbnails, 5u) << "every added photo covered and labelled";
    EXPECT_TRUE(closed.has_value()) << "the job moved on to its closing";
    EXPECT_EQ(fixture.cullingHandOvers, 1) << "the culling request is handed over once";
    EXPECT_EQ(fixture.cullingStarts, 1) << "culling runs for the import";
    for (const char* name : {"a.jpg", "day2/b.jpg", "bare.jpg", "raw.dng", "clip.mov"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(decodedImage(ThumbnailCacheBuilder::cacheURL((trip / name).string())).has_value());
    }
    const std::optional<coreapi::ImageRecord> bare = fixture.record(trip / "bare.jpg");
    ASSERT_TRUE(bare);
    // 1200 is the real width of the file. The fixture stored no size for it, and would have stored
    // 1600 otherwise.
    EXPECT_EQ(bare->pixelWidth, 1200u) << "the missing capture details were written back";
    EXPECT_EQ(fixture.record(trip / "clip.mov")->pixelWidth, std::nullopt) << "a video owes no capture details";
    // Processing Status shows the import's build as the last run, never "No earlier run is recorded".
    ASSERT_EQ(fixture.statusResults.size(), 1u);
    EXPECT_EQ(fixture.statusResults[0].ending, PhotosThumbnailBuilder::StatusResult::Ending::finished);
    EXPECT_EQ(fixture.statusResults[0].total, 5);
    EXPECT_EQ(fixture.statusResults[0].done, 5);
}

TEST(FileImportThumbnailStage, AFolderWhoseVolumeWasUnmountedMakesTheJobWaitForThatRoot)
{
    Fixture fixture;
    const fs::path card = fixture.folders.root() / "Card";
    fs::create_directories(card);
    // A private mount namespace, so the volume is this test's own.
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "No mount namespace could be made here (" << std::strerror(errno) << "); the test needs one.";
    // The new namespace starts with the propagation settings of the old one, so the tree is made
    // private first; otherwise the tmpfs could show up outside. The second mount is tried only if
    // the first call succeeded.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("ovelmere-test", card.c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "Mounting a tmpfs was refused here (" << std::strerror(errno) << ").";
    // Created after the mount, so the folder and its pictures live on the tmpfs. Once it is
    // unmounted, Card is still there but DCIM is gone.
    fs::create_directories(card / "DCIM");
    writeJpeg(card / "DCIM" / "1.jpg", 800, 600);
    writeJpeg(card / "DCIM" / "2.jpg", 800, 600);
    const fs::path home = fixture.folders.root() / "Home";
    fs::create_directories(home);
    writeJpeg(home / "h.jpg", 800, 600);
    // The volume goes away between the intake and the thumbnails.
    fixture.beforeThumbnails = [&card] { EXPECT_EQ(::umount2(card.c_str(), MNT_DETACH), 0); };

    // The picked folder and its volume root differ: the pick is Card/DCIM, the root is Card. The
    // Home pick names no volume root.
    const FileImportPick cardPick = fixture.pick(card / "DCIM", card.string());
    fixture.import({cardPick, fixture.pick(home)});

    ASSERT_FALSE(fixture.answers.empty());
    const FileImportProcessingResult& answer = fixture.answers[0];
    EXPECT_EQ(answer.kind, Kind::waiting);
    // Names the mount point, not the picked folder below it, and leaves Home out.
    EXPECT_EQ(answer.roots, std::set<std::string>{card.string()});
    EXPECT_EQ(answer.items, std::set<QUuid>{cardPick.itemID});
    // The missing volume does not hold up the other folder: its thumbnail is made although the job
    // as a whole waits.
    EXPECT_TRUE(decodedImage(ThumbnailCacheBuilder::cacheURL((home / "h.jpg").string())).has_value());
    EXPECT_EQ(fixture.cullingHandOvers, 0);
}

// A thumbnail folder that cannot be made fails every try alike: the stage's answer says why,
// with the folder's path and what would help, for the job's line.
TEST(FileImportThumbnailStage, AThumbnailFolderThatCannotBeMadeFailsTheStageWithItsCause)
{
    Fixture fixture;
    // A file where the cache folder's parent should be. (A read-only mount would hold only for
    // this thread: a mount namespace is a thread's, and the build runs on pool threads.)
    const fs::path caches = ThumbnailCacheBuilder::cacheFolder().parent_path();
    // Makes the directories only down to the level above, leaving the name itself free for the
    // file.
    fs::create_directories(caches.parent_path());
    // The temporary stream closes at the end of the statement, so the file is in place before the
    // import begins.
    std::ofstream(caches) << "in the way";
    const fs::path trip = fixture.folders.root() / "Trip";
    fs::create_directories(trip);
    writeJpeg(trip / "a.jpg", 800, 600);
    writeJpeg(trip / "b.jpg", 800, 600);

    fixture.import({fixture.pick(trip)});

    ASSERT_FALSE(fixture.answers.empty());
    EXPECT_EQ(fixture.answers[0].kind, Kind::stationaryFailure);
    // Making a directory below a regular file fails with ENOTDIR, and the cause has to carry that
    // error together with the folder.
    EXPECT_EQ(fixture.answers[0].cause, thumbnailFolderCause(ThumbnailCacheBuilder::cacheFolder(), ENOTDIR));
    // The job's line in the window says it in place of the bare Try Again.
    settle([&] { return fixture.jobs->status().shownMessage().has_value(); });
    // The message is built from the picked folder and the stage's own cause, so the text shown
    // must match the answer word for word.
    EXPECT_EQ(fixture.jobs->status().shownMessage(),
              "File Import could not make the thumbnails for " + trip.string() + ". " + fixture.answers[0].cause);
    EXPECT_EQ(fixture.cullingHandOvers, 0);
}

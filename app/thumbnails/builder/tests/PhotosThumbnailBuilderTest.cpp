/*
 * Runs whole thumbnail builds, and single build lanes, on real pictures and videos in a temporary
 * folder, then checks what they leave behind. The shared fixture gives the builder a fake
 * catalogue and callbacks for disk room, the writer admission, culling and tickets, whose answers
 * a test sets through plain fields. A typical test writes files, starts a build, waits until the
 * builder is idle and reads the cache folder, the failure notice, the owed mark in the preferences
 * and the operation log. Time limits are tested on a clock that a test moves by hand, while the
 * event loop runs in real time. Builder calls return before their work is done, so the loop must
 * be run before results are read.
 */
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <QThread>
#include <qcoro/qcorotimer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/lanes/ThumbnailBuildLane.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "app/thumbnails/timing/DecodeMemoryBudget.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/crypto/Digest.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/log/Logger.h"
#include "platform/log/testing/LogLines.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using platform::PixelType;
using platform::RasterImage;
using Builder = PhotosThumbnailBuilder;

namespace {

// Left half red, right half blue: an upright thumbnail keeps red on the left.
RasterImage halves(int width, int height, PixelType type = PixelType::uint8)
{
    // Red or blue and the opaque alpha are written below; green and the other colour keep the
    // value that make gives them.
    RasterImage image = RasterImage::make(width, height, type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For a width of 1600 the columns 0 to 799 are red and 800 to 1599 blue. The hard edge
            // in the middle lets a test tell from two sampled pixels whether a thumbnail was
            // turned or mirrored.
            const bool left = x < width / 2;
            if (type == PixelType::uint16) {
                uint16_t* pixel = image.pixel<uint16_t>(x, y);
                // Channel 0 is red and channel 2 blue, so one index picks the colour; 65535 is the
                // full value of a 16-bit channel, as 255 is in the branch for 8 bits.
                pixel[left ? 0 : 2] = 65535;
                pixel[3] = 65535;
            } else {
                uint8_t* pixel = image.pixel<uint8_t>(x, y);
                pixel[left ? 0 : 2] = 255;
                pixel[3] = 255;
            }
        }
    return image;
}

// What a saved scan's ticket was told.
class RecordingTicket : public ThumbnailCompletionTicket {
public:
    // Messages are kept in the order they come, so a test can check both the wording and that a
    // run answered its ticket once. An empty list means the ticket was never told of a stop.
    std::vector<std::string> stopped;
    void thumbnailsStopped(const std::string& message) override { stopped.push_back(message); }
    void passUnsettled(const std::optional<std::string>&, bool) override {}
};

// Runs the event loop for a while: builds and preparations go on meanwhile.
void spin(std::chrono::milliseconds duration)
{
    // Waiting on a timer coroutine keeps the main thread's events flowing. A plain thread sleep
    // would freeze the builder's own coroutines, and the state under test would not move.
    QCoro::waitFor(QCoro::sleepFor(duration));
}

// Everything a builder needs, with its answers held in fields that the callbacks read at the
// moment they are called. The callbacks capture this fixture's address, so it must stay where it
// was made. The builder is declared after the catalogue, preferences, recorder and timing it
// refers to, and so is destroyed before them.
struct Fixture {
    // Must stay the first member: the preferences file and the photo folder below take their paths
    // from its root while they are initialised.
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    std::filesystem::path photos = folders.root() / "photos";
    ThumbnailTimingLog timing{&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string&) {}};
    // The answer to all room questions, whatever number of bytes is asked for. It is read off the
    // main thread during a build, so tests change it while no build is running.
    std::optional<bool> room = true;
    // Atomic because the room callback is expected on a worker thread while the test reads the
    // count on the main one.
    std::atomic<int> roomChecksOnMainThread{0};
    int cullingStarts = 0;
    // Serves as the stored status too: the ending of the last entry is what the builder reads back
    // as the previous result, so a second build in the same fixture sees how the first one ended.
    std::vector<Builder::StatusResult> statusResults;
    bool writerBusy = false;
    bool otherAdmissionHeld = false;  // another service holds the deferred writer admission
    // Read when the wait ends, not when the request is made. Resetting it turns the next answer
    // into a refusal.
    std::optional<QUuid> writerAdmission = QUuid::createUuid();  // what a writer-admission request gets
    bool admissionHeldBack = false;  // the other writer keeps the catalogue until this is cleared
    int admissionsReleased = 0;
    // The ticket lookup returns whatever this points to at that moment, for any job. Swapping it
    // between two steps therefore shows when a request took its ticket.
    std::shared_ptr<RecordingTicket> ticket = std::make_shared<RecordingTicket>();
    // Stands still unless a test adds to it, so limits of 200 or 300 seconds can be crossed at
    // once and are never crossed by a slow machine.
    Builder::Clock::time_point clock = Builder::Clock::now();
    std::unique_ptr<Builder> builder;
    int64_t nextId = 1;
    std::vector<bool> savedScanResumes;  // the owed mark as each resumption of the saved scan saw it

    Fixture()
    {
        // Comes before the catalogue is opened, because the wait below runs a Qt event loop, which
        // needs an application object.
        ovelmere::testing::ensureCoreApplication();
        std::filesystem::create_directories(photos);
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        // The poll of one millisecond is real time while the deadlines use the fixture's clock: a
        // changed flag or a moved clock is noticed almost at once. Callbacks that are not named
        // here keep their defaults.
        builder = std::make_unique<Builder>(Builder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .stampCovers = [](int64_t) { return true; },
            .hasRoom = [this](uint64_t) {
                // Counts the calls that arrive on the main thread, where measuring a slow volume
                // would block the interface; the test without room expects zero.
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    ++roomChecksOnMainThread;
                return room;
            },
            .startCulling = [this] { ++cullingStarts; },
            .storedStatusEnding = [this] {
                // Before a result has been saved there is no previous ending to report, and
                // calling back on an empty vector would be undefined.
                return statusResults.empty() ? Builder::StatusResult::Ending::none : statusResults.back().ending;
            },
            .saveStatusResult = [this](const Builder::StatusResult& result) { statusResults.push_back(result); },
            .writerBusy = [this] { return writerBusy; },
            .writerAdmissionHeld = [this] { return otherAdmissionHeld; },
            .acquireWriterAdmission = [this](std::function<bool()>) { return admit(); },
            .releaseWriterAdmission = [this](QUuid) { ++admissionsReleased; },
            .ticketFor = [this](const std::string&) -> std::shared_ptr<ThumbnailCompletionTicket> { return ticket; },
            .timing = &timing,
            .now = [this] { return clock; },
            .writerPoll = std::chrono::milliseconds(1),
            .resumeSavedScanAfterThumbnails = [this] { savedScanResumes.push_back(preferences.boolValue(Builder::kInProgressKey)); },
        });
    }

    // The writer admission answers after a moment, as another writer finishes.
    QCoro::Task<std::optional<QUuid>> admit()
    {
        // The pause makes the answer arrive after the request has returned, so tests really pass
        // through the waiting state rather than being granted at once.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // While held back it looks again about once a millisecond, for at most 30,000 rounds. A
        // test that never clears the flag thus ends after some half a minute or more instead of
        // hanging.
        for (int i = 0; admissionHeldBack && i < 30'000; ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return writerAdmission;
    }

    // Registers a file that is already on disk and returns its path as the catalogue holds it. The
    // file must exist and be fully written, since its size and date are read here; a missing file
    // makes file_size throw.
    std::string add(const std::string& name)
    {
        const auto path = photos / name;
        // The comma operator adds the record first and then takes the last element, so the
        // reference is to the new record. Use it before the next add, which may move the records.
        coreapi::ImageRecord& record = (catalogue.add(nextId++, path.string()), catalogue.records.back());
        record.fileSize = std::filesystem::file_size(path);
        // The record's date is the file's own, so catalogue and disk agree when a build starts. A
        // test that wants them to differ changes the file afterwards.
        record.modifiedTimestamp = *fileStamp(path);
        return path.string();
    }
    // Writes the pixels as given and stores the orientation beside them, so a value of 6 yields a
    // file whose pixels lie on their side. A failed write is reported but does not stop the test
    // here.
    std::string image(const std::string& name, const RasterImage& pixels, platform::ImageFileFormat format, int orientation = 1)
    {
        platform::ImageWriteOptions options{.format = format, .orientation = orientation};
        EXPECT_TRUE(platform::writeImage(pixels, photos / name, options).ok()) << name;
        return add(name);
    }
    // The operation log's runs, oldest first.
    std::vector<coreapi::OperationLogRun> logRuns()
    {
        std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(500));
        std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return runs;
    }
    // An empty record list with both flags set asks for the whole library. The wait also covers a
    // follow-up run that was requested meanwhile, so all results can be read on return.
    void buildAll()
    {
        builder->start({}, true, true);
        QCoro::waitFor(builder->waitUntilIdle());
    }
};

}  // namespace

// Makes one file for each decoding path, builds them together, then builds twice more: unchanged,
// to show nothing is decoded again, and with one original touched, to show that this one alone is
// remade.
TEST(PhotosThumbnailBuilder, BuildsOneUprightStampedPngPerPhotoAndThenDecodesNothing)
{
    Fixture fixture;
    const std::string plain = fixture.image("plain.jpg", halves(1600, 1200), platform::ImageFileFormat::jpeg);
    const std::string turned = fixture.image("turned.jpg", halves(1600, 1200), platform::ImageFileFormat::jpeg, 6);
    const std::string deep = fixture.image("deep.tif", halves(1000, 500, PixelType::uint16), platform::ImageFileFormat::tiff);
    const std::string phone = fixture.image("phone.heic", halves(1200, 1600), platform::ImageFileFormat::heif);
    // The picture embedded in this DNG is far smaller than the thumbnail wanted, which forces the
    // full decode of the 1200 by 800 image and the log line checked below.
    ASSERT_TRUE(ovelmere::testing::writeLinearDng(fixture.photos / "small-preview.dng", 1200, 800, 1, 120));
    const std::string dng = fixture.add("small-preview.dng");
    ovelmere::testing::writeVideoFixture(fixture.photos / "clip.mov", {.width = 960, .height = 540, .frames = 48});
    const std::string video = fixture.add("clip.mov");

    // Declared before the capture that writes to it, so the capture ends first when the test
    // returns.
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        // Only what the log shows by default.
        if (message.level >= platform::LogLevel::notice)
            lines.push_back(message.text);
    });
    fixture.buildAll();

    EXPECT_EQ(fixture.builder->built(), 6);
    EXPECT_EQ(fixture.builder->writeFailures(), 0);
    EXPECT_FALSE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_FALSE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "a clean whole build settles the owed flag";
    EXPECT_EQ(fixture.cullingStarts, 1);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.rfind("Thumbnails: 1 RAW file(s) had no picture inside them big enough", 0) == 0;
                           }),
              lines.end())
        << "the DNG is handed on to the lane of three";

    struct Expected { std::string path; int width; int height; };
    // The longer side of a photo is brought down to 800 and that of a video to 400. For the DNG,
    // 1200 by 800 gives 800 by 533.3, which is why the sizes are compared with a tolerance of one
    // pixel.
    const Expected expected[] = {
        {plain, 800, 600}, {turned, 600, 800}, {deep, 800, 400}, {phone, 600, 800}, {dng, 800, 533}, {video, 400, 225}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const auto cached = ThumbnailCacheBuilder::cacheURL(e.path);
        // The name is the digest of the path text, not of the picture: two paths to the same
        // content get two thumbnails, and a renamed photo gets a new one.
        EXPECT_EQ(cached.filename(), platform::sha256Hex(e.path) + ".png");
        const auto thumbnail = decodedImage(cached);
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_NEAR(thumbnail->width, e.width, 1);
        EXPECT_NEAR(thumbnail->height, e.height, 1);
        // The thumbnail takes over the original's date. That shared stamp is what lets a later
        // build see that a thumbnail still belongs to its photo.
        EXPECT_EQ(fileStamp(cached), fileStamp(e.path));
    }
    // Orientation 6 turns the picture a quarter clockwise: the red left half comes to the top.
    const auto upright = decodedImage(ThumbnailCacheBuilder::cacheURL(turned));
    // The upright result is 600 by 800, so both points lie on the middle column, one near the top
    // and one near the bottom. The limits leave room for JPEG losses.
    EXPECT_GT(upright->pixel<uint8_t>(300, 100)[0], 200);
    EXPECT_LT(upright->pixel<uint8_t>(300, 700)[0], 60);
    // The DNG decoded in full keeps its colours: red on the left, blue on the right.
    const auto developed = decodedImage(ThumbnailCacheBuilder::cacheURL(dng));
    // In a result of 800 by 533 these points are the middles of the left and right halves. Colour
    // is judged by the gap between red and blue, as developing raw data need not give pure values.
    const uint8_t* left = developed->pixel<uint8_t>(200, 266);
    const uint8_t* right = developed->pixel<uint8_t>(600, 266);
    EXPECT_GT(left[0], 150);
    EXPECT_GT(left[0], left[2] + 100);
    EXPECT_GT(right[2], 150);
    EXPECT_GT(right[2], right[0] + 100);

    ASSERT_EQ(fixture.statusResults.size(), 1u);
    EXPECT_EQ(fixture.statusResults[0].ending, Builder::StatusResult::Ending::finished);
    EXPECT_EQ(fixture.statusResults[0].done, 6);

    fixture.buildAll();
    // All six count as completed though none is built: completed follows the photos looked at,
    // built the thumbnails made.
    EXPECT_EQ(fixture.builder->built(), 0) << "a second build decodes nothing";
    EXPECT_EQ(fixture.builder->completed(), 6);
    EXPECT_EQ(fixture.statusResults.size(), 1u) << "a finished result is kept when nothing was built";

    // Only the file's date changes; the catalogue record keeps the old one. The rebuild therefore
    // follows from the file on disk, and the new thumbnail carries the new date.
    setFileDates(deep, 1'500'000'000);
    fixture.buildAll();
    EXPECT_EQ(fixture.builder->built(), 1) << "a touched original is rebuilt, alone";
    EXPECT_EQ(fileStamp(ThumbnailCacheBuilder::cacheURL(deep)), 1'500'000'000);
}

// With no room from the start, the build is refused before it touches the disk. The refusal has to
// reach four places: the notice, the ticket, the owed mark and the culling step, which must not
// start.
TEST(PhotosThumbnailBuilder, NoRoomStopsTheBuildAndKeepsItOwed)
{
    Fixture fixture;
    fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.room = false;
    bool completed = false;
    fixture.builder->start({}, true, true, [&] { completed = true; }, true, "saved-scan");
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_FALSE(completed);
    EXPECT_EQ(fixture.ticket->stopped,
              std::vector<std::string>{"Thumbnail processing stopped because the cache disk has insufficient space."});
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::diskFull);
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message,
              "Thumbnails stopped because the disk is nearly full. None were made. Culling and face indexing were NOT "
              "started, because they need those thumbnails. Free some space and Ovelmere will pick up where it stopped.");
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey));
    EXPECT_EQ(fixture.cullingStarts, 0);
    // Not even the empty folder is made, so the room check comes before any preparation of the
    // cache.
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheFolder()));
    // The count begins at position 52, right after the first sentence and its space. It also shows
    // the thousands separator: 1234 is written as 1,234.
    EXPECT_EQ(ThumbnailFailureNotice::diskFullMessage(1234).find("1,234 were made before it ran out. "), 52u);
    EXPECT_EQ(fixture.roomChecksOnMainThread.load(), 0) << "the volume is measured off the main thread";
}

// Nine and ten failures lie on either side of the limit. With nine the run still ends as
// completed, settles the owed mark and starts culling; with ten it fails, tells its ticket and
// stays owed.
TEST(PhotosThumbnailBuilder, UnwritableThumbnailsEndTheBuildByTheirNumber)
{
    struct Case { int photos; bool clean; const char* start; };
    for (const Case& c : {Case{9, true, "9 thumbnail(s) could not be saved. Everything else was built"},
                          Case{10, false, "10 thumbnails could not be saved. The thumbnail folder may be full"}}) {
        SCOPED_TRACE(c.photos);
        Fixture fixture;
        for (int i = 0; i < c.photos; ++i)
            fixture.image(std::to_string(i) + ".jpg", halves(60, 40), platform::ImageFileFormat::jpeg);
        // A file where the cache folder's parent should be: no thumbnail can be written.
        std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder().parent_path().parent_path());
        // A file where a parent folder belongs cannot be cured by moving the cache folder itself
        // aside, unlike a file at the folder's own place, so every save of this run fails.
        std::ofstream(ThumbnailCacheBuilder::cacheFolder().parent_path()) << "in the way";
        bool completed = false;
        fixture.builder->start({}, true, true, [&] { completed = true; }, false, "saved-scan");
        QCoro::waitFor(fixture.builder->waitUntilIdle());
        EXPECT_EQ(completed, c.clean);
        // The ticket hears of a stop only in the run of ten; the run of nine calls its completion
        // instead. A request gets one of the two answers, not both.
        EXPECT_EQ(fixture.ticket->stopped.size(), c.clean ? 0u : 1u);
        EXPECT_EQ(fixture.builder->writeFailures(), c.photos);
        ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
        // The kind is the same on both sides of the limit, so a caller that must know whether the
        // run went through cannot tell from the kind alone.
        EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::writeStorm);
        EXPECT_EQ(fixture.builder->lastFailureNotice()->message.rfind(c.start, 0), 0u)
            << fixture.builder->lastFailureNotice()->message;
        EXPECT_NE(fixture.builder->lastFailureNotice()->message.find(
                      "Thumbnails cannot be saved: the thumbnail folder \u201C" + ThumbnailCacheBuilder::cacheFolder().string() +
                      "\u201D could not be made."),
                  std::string::npos)
            << "the notice says why: " << fixture.builder->lastFailureNotice()->message;
        // Nine unsaved thumbnails do not keep the whole build owed; ten do, so the build is picked
        // up again later.
        EXPECT_EQ(fixture.preferences.boolValue(Builder::kInProgressKey), !c.clean);
        EXPECT_EQ(fixture.cullingStarts, c.clean ? 1 : 0);
        const auto runs = fixture.logRuns();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].kind, "thumbnail_build");
        EXPECT_EQ(runs[0].outcome, c.clean ? "completed" : "failed");
        EXPECT_EQ(runs[0].failedCount, static_cast<uint64_t>(c.photos)) << "thumbnails not saved";
        const auto entries = QCoro::waitFor(coreapi::operationLogEntries(runs[0].id, std::nullopt, 100, 0));
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const auto& entry) { return entry.reasonCode == "thumbnail_could_not_be_saved"; }),
                  c.photos);
        ASSERT_EQ(fixture.statusResults.size(), 1u);
        EXPECT_EQ(fixture.statusResults[0].ending,
                  c.clean ? Builder::StatusResult::Ending::finished : Builder::StatusResult::Ending::problem);
        EXPECT_EQ(fixture.statusResults[0].skipped, c.photos) << "thumbnails not saved count as skipped";
    }
}

// The obstacle sits at the cache folder's own path, where the builder can rename it and make the
// folder. The file's content must survive the move, as it may be something the user wants.
TEST(PhotosThumbnailBuilder, AFileInPlaceOfTheThumbnailFolderIsMovedAsideAndEveryThumbnailIsMade)
{
    Fixture fixture;
    for (int i = 0; i < 3; ++i)
        fixture.image(std::to_string(i) + ".jpg", halves(60, 40), platform::ImageFileFormat::jpeg);
    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheFolder();
    std::filesystem::create_directories(cache.parent_path());
    std::ofstream(cache) << "in the way";

    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    fixture.buildAll();

    EXPECT_EQ(fixture.builder->built(), 3);
    EXPECT_EQ(fixture.builder->writeFailures(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    std::vector<std::filesystem::path> asides;
    for (const auto& entry : std::filesystem::directory_iterator(cache.parent_path()))
        if (entry.path().filename().string().starts_with("thumbnails.unreadable-"))
            asides.push_back(entry.path());
    // Three photos find the same obstacle, yet one file is set aside: the repair is made once for
    // the run, not once for each photo.
    ASSERT_EQ(asides.size(), 1u) << "the file is kept beside the new folder under a dated name";
    std::ifstream kept(asides[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "in the way");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.find("had been replaced by a file") != std::string::npos &&
                                   line.find(asides[0].filename().string()) != std::string::npos;
                           }),
              lines.end())
        << "the build's log says what happened to the folder";
}

// Leaves two half-written files, one named after a process that has ended and one after this
// process. The build has to remove the first and leave the second, which a running save may still
// need.
TEST(PhotosThumbnailBuilder, ABuildSweepsTheThumbnailTemporariesOfAWriterThatIsGone)
{
    Fixture fixture;
    fixture.image("a.jpg", halves(60, 40), platform::ImageFileFormat::jpeg);
    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheFolder();
    std::filesystem::create_directories(cache);
    // A child that has ended supplies a process number that was real and is now free, rather than
    // an invented one that might belong to a running process.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    // Until it is waited for, an ended child still occupies its process number and would look
    // alive to the sweep.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string sha = platform::sha256Hex("/a/photo.jpg");
    // The name is a dot, the digest, the suffix, then the writer's process number and a counter.
    // The sweep can tell the two files apart by the process number alone, as both share one
    // digest.
    const std::filesystem::path leftover = cache / ("." + sha + ".png." + std::to_string(gone) + "-3.partial");
    const std::filesystem::path ours = cache / ("." + sha + ".png." + std::to_string(::getpid()) + "-7.partial");
    std::ofstream(leftover) << "half a png";
    std::ofstream(ours) << "being written";

    fixture.buildAll();

    EXPECT_EQ(fixture.builder->built(), 1);
    EXPECT_FALSE(std::filesystem::exists(leftover)) << "its writer is gone";
    EXPECT_TRUE(std::filesystem::exists(ours)) << "a write of this process may be using it";
}

namespace {

// The cache announcements made once a run had ended (not those while photos are built), each with
// what it found: whether more work was still owed, the owed mark, whether the observer had run.
struct EndNotices {
    // Taken at the moment of the announcement, because all three values may have changed by the
    // time the test looks.
    struct Notice {
        bool followUpOwed;
        bool owedMark;
        bool observerCalled;
        bool operator==(const Notice&) const = default;
    };
    std::vector<Notice> seen;
    QObject context;  // disconnects before `seen` goes

    // The connection keeps this object's address, so it must not be moved, and it follows the
    // builder the fixture holds now, not one put in its place later. Without a pointer to an
    // observer flag the last value is false.
    explicit EndNotices(Fixture& fixture, const bool* called = nullptr)
    {
        QObject::connect(fixture.builder.get(), &Builder::thumbnailCacheDidChange, &context, [this, &fixture, called] {
            // Announcements also come while photos are being built; their number depends on
            // timing, so those are left out and just the ones after the end can be compared
            // exactly.
            if (!fixture.builder->isBuilding())
                seen.push_back({fixture.builder->followUpRequested(),
                                fixture.preferences.boolValue(Builder::kInProgressKey), called && *called});
        });
    }
};

}  // namespace

// The second request arrives while the first is still building, so it is queued rather than
// refused or run beside it. Its completion must run, and its photo must be built, before the
// builder counts as idle.
TEST(PhotosThumbnailBuilder, RequestsDuringABuildBecomeItsFollowUp)
{
    Fixture fixture;
    bool called = false;
    const EndNotices ends(fixture, &called);
    fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.builder->start({fixture.catalogue.records[0]}, false, false);
    EXPECT_TRUE(fixture.builder->isBuilding());
    fixture.image("b.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.builder->start({fixture.catalogue.records[1]}, false, false, [&] { called = true; });
    EXPECT_TRUE(fixture.builder->followUpRequested());
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_TRUE(called);
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(fixture.catalogue.records[1].filePath)));
    // The run that handed over announces nothing; the last one does, after the mark and before
    // its observer.
    EXPECT_EQ(ends.seen, (std::vector<EndNotices::Notice>{{false, false, false}}));
}

// The first run made a thumbnail but left the announcement to its follow-up. When that follow-up
// is stopped before it runs, the announcement must still come, or the gallery would not show what
// was made.
TEST(PhotosThumbnailBuilder, AFollowUpStoppedBeforeItsRunStillAnnouncesTheThumbnailsMadeBeforeIt)
{
    Fixture fixture;
    const EndNotices ends(fixture);
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.builder->start({fixture.catalogue.records[0]}, false, false);
    const QUuid scope = fixture.builder->beginPreparedScope(1);  // holds the follow-up's preparation open
    ASSERT_TRUE(ovelmere::testing::settle([&] { return fixture.builder->isPreparingRecords(); }));
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
    EXPECT_TRUE(ends.seen.empty()) << "the follow-up is still to come";

    // Ends the open scope along with the preparation, which would otherwise go on waiting for
    // records. The mark stays set, as the second announced value shows.
    fixture.builder->stop();
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_FALSE(fixture.builder->isPreparedScopeLive(scope));
    EXPECT_EQ(ends.seen, (std::vector<EndNotices::Notice>{{false, true, false}})) << "once, when the chain stopped";
}

// Each resumption stores the mark as it was at that moment. One entry that is false thus proves
// both that it happened once and that the mark had been cleared before it.
TEST(PhotosThumbnailBuilder, OnlyABuildThatClearsTheOwedMarkLetsTheSavedScanGoOn)
{
    Fixture fixture;
    fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.preferences.setBool(Builder::kInProgressKey, true);
    // A build of some photos while a whole build is owed keeps the mark: the saved scan waits.
    fixture.builder->start({fixture.catalogue.records[0]}, false, false);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey));
    EXPECT_TRUE(fixture.savedScanResumes.empty());

    fixture.buildAll();
    EXPECT_EQ(fixture.savedScanResumes, std::vector<bool>{false}) << "once, after the mark was cleared";
}

// Runs a lane directly, without a builder. Ten pictures for three places make sure the lane has to
// hold some back, and its own high-water mark shows whether it did.
TEST(ThumbnailBuildLane, TheLaneOfThreeNeverRunsMoreThanThreeAtOnce)
{
    Fixture fixture;
    std::vector<coreapi::ImageRecord> records;
    for (int i = 0; i < 10; ++i) {
        fixture.image(std::to_string(i) + ".png", halves(400, 300), platform::ImageFileFormat::png);
        records.push_back(fixture.catalogue.records.back());
    }
    ThumbnailLaneScheduler scheduler;
    ThumbnailBuildLane lane({.width = 3, .fullDecode = true, .scheduler = &scheduler});
    const auto handedOn = QCoro::waitFor(lane.run(records));
    // This lane decodes in full and has no further lane to pass photos to, so nothing may be left
    // in the list it returns.
    EXPECT_TRUE(handedOn.empty());
    EXPECT_LE(lane.highestInFlight(), 3);
    EXPECT_EQ(lane.tally()[static_cast<size_t>(ThumbnailBuildOutcome::built)], 10);
    EXPECT_EQ(scheduler.buildRunning(), 0);

    coreapi::ImageRecord tiff;
    tiff.filePath = "/big.tif";
    tiff.fileSize = 150'000'000;
    // The estimate for a TIFF is four times its file size: 150,000,000 bytes become 600,000,000. A
    // raw file of the same size yields 0, so the factor depends on the kind of file.
    EXPECT_EQ(ThumbnailBuildLane::memoryEstimate(tiff, true), 600'000'000u);
    tiff.filePath = "/big.nef";
    EXPECT_EQ(ThumbnailBuildLane::memoryEstimate(tiff, true), 0u);
}

// Takes all the decode slots before the build starts, so both photos must queue. A thumbnail made
// outside the lanes then has to succeed while they wait, which shows that it does not share the
// queue.
TEST(PhotosThumbnailBuilder, ABuildsStillDecodesWaitForAFreeDecodeSlotAndOtherThumbnailsDoNot)
{
    Fixture fixture;
    const std::string first = fixture.image("first.jpg", halves(1600, 1200), platform::ImageFileFormat::jpeg);
    const std::string second = fixture.image("second.jpg", halves(1600, 1200), platform::ImageFileFormat::jpeg);
    // Every slot taken, as by the decodes of other lanes.
    std::vector<DecodeMemoryBudget::Hold> taken;
    // hardware_concurrency may return 0 when the number is unknown, hence the lower limit of one.
    // The holds are declared after the fixture, so a failed assertion gives the slots back before
    // the builder is destroyed.
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        taken.push_back(DecodeMemoryBudget::buildLaneDecodes().take(0));
    fixture.builder->start({}, true, true);
    ASSERT_TRUE(ovelmere::testing::waitUntil([] { return DecodeMemoryBudget::buildLaneDecodes().waiting() == 2; }, 30000))
        << "both photos' decodes wait for a slot";
    for (const std::string& photo : {first, second})
        EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(photo)));

    // A thumbnail made outside the build's lanes, as the gallery's and the editor's are, takes no slot.
    coreapi::ImageRecord tile;
    tile.id = 99;
    tile.filePath = (fixture.photos / "tile.jpg").string();
    ASSERT_TRUE(platform::writeImage(halves(1600, 1200), tile.filePath, {.format = platform::ImageFileFormat::jpeg}).ok());
    EXPECT_EQ(makeThumbnail(tile, {.side = 200}), ThumbnailBuildOutcome::built);

    // Destroying the holds frees the slots. This must come before the wait, which could not end
    // while both decodes are still queued.
    taken.clear();
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(fixture.builder->built(), 2);
    EXPECT_EQ(DecodeMemoryBudget::buildLaneDecodes().running(), 0u);
}

// Four lists that do not fit the reported row count or the catalogue are refused whole, with no
// thumbnail made even for the valid ids in them. The last list is sound and gets built.
TEST(PhotosThumbnailBuilder, InsertedPhotosAreBuiltOnlyWhenTheirIdsCanBeTrusted)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    const std::string b = fixture.image("b.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);

    struct Case { const char* name; std::vector<int64_t> ids; std::optional<uint32_t> rows; };
    for (const Case& c : {Case{"no row count", {1, 2}, std::nullopt}, Case{"fewer rows", {1, 2}, 1},
                          Case{"a repeated id", {1, 1}, 2}, Case{"an id the catalogue lacks", {1, 99}, 2}}) {
        SCOPED_TRACE(c.name);
        // Each refusal sets the mark, so it is cleared first; otherwise the check below would pass
        // on what the case before it left.
        fixture.preferences.setBool(Builder::kInProgressKey, false);
        fixture.builder->startInsertedImages(c.ids, c.rows);
        QCoro::waitFor(fixture.builder->waitUntilIdle());
        ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
        EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::recordLookup);
        EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "the build stays owed";
        EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
    }

    fixture.preferences.setBool(Builder::kInProgressKey, false);
    // The ids come in reverse, which is fine: they must be distinct, match the row count and
    // exist, but need not be sorted.
    fixture.builder->startInsertedImages({2, 1}, 2);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(fixture.builder->built(), 2);
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(b)));
    EXPECT_FALSE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "a clean build settles what it set";
    EXPECT_EQ(fixture.cullingStarts, 1) << "inserted photos go on to culling";
}

// One good and one unreadable file in the same run. The bad one must not hold up the good one nor
// keep the build owed, since trying again would fail the same way; it is reported by notice and by
// log entry instead.
TEST(PhotosThumbnailBuilder, AFileWithNoPictureIsSetAsideAndRecordedInTheOperationLog)
{
    Fixture fixture;
    fixture.image("fine.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    std::ofstream(fixture.photos / "broken.jpg") << "no picture in here";
    const std::string broken = fixture.add("broken.jpg");
    fixture.buildAll();

    EXPECT_EQ(fixture.builder->built(), 1);
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::filesSetAside);
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message,
              "A thumbnail could not be made for 1 file, because it could not be opened as a picture or video. The "
              "details are in View > Logging.");
    EXPECT_FALSE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "a set-aside file does not keep a build owed";
    const auto runs = fixture.logRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, "completed");
    // The counts add up: 2 in total are 1 made, 1 skipped and 0 failed. A file that is no picture
    // is skipped; failed is kept for thumbnails that could not be saved.
    EXPECT_EQ(runs[0].totalCount, 2u);
    EXPECT_EQ(runs[0].succeededCount, 1u);
    EXPECT_EQ(runs[0].skippedCount, 1u);
    EXPECT_EQ(runs[0].failedCount, 0u);
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(runs[0].id, std::nullopt, 100, 0));
    EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                           [&](const auto& entry) {
                               return entry.reasonCode == "thumbnail_file_not_a_picture" && entry.filePath == broken;
                           }),
              entries.end());
}

TEST(PhotosThumbnailBuilder, ThumbnailsAGalleryTileMadeFirstCountAsThereInTheRunRecord)
{
    Fixture fixture;
    const std::string shown = fixture.image("shown.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    std::ofstream(fixture.photos / "broken.jpg") << "no picture in here";
    fixture.add("broken.jpg");
    // The gallery makes a visible tile's thumbnail itself, before the build reaches the photo.
    ASSERT_EQ(makeThumbnail(fixture.catalogue.records[0], {}), ThumbnailBuildOutcome::built);
    fixture.buildAll();

    EXPECT_EQ(fixture.builder->built(), 0);
    EXPECT_EQ(fixture.builder->alreadyThere(), 1);
    const auto runs = fixture.logRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].totalCount, 2u);
    // The run record counts 0 built plus 1 already there as succeeded, while the summary text
    // below still says that 0 were made.
    EXPECT_EQ(runs[0].succeededCount, 1u) << "the photo has its thumbnail";
    EXPECT_EQ(runs[0].skippedCount, 1u);
    ASSERT_TRUE(runs[0].summary.has_value());
    EXPECT_NE(runs[0].summary->find("2 file(s) checked, 0 thumbnail(s) made, 1 file(s) set aside"),
              std::string::npos)
        << *runs[0].summary;
    ASSERT_EQ(fixture.statusResults.size(), 1u);
    EXPECT_EQ(fixture.statusResults[0].done, 0);
    EXPECT_EQ(fixture.statusResults[0].alreadyThere, 1);
}

// The return value says whether the notice was dealt with, not whether a build began. A completion
// that names a job is accepted without building, and the two other cases are turned down.
TEST(PhotosThumbnailBuilder, AScanCompletionBuildsTheInsertedPhotosOfNoJob)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    QVariantMap ownJob = scanCompletionBaseUserInfo({1}, 1);
    ownJob.insert(kScanCompletionJobID, QUuid::createUuid());

    struct Case { const char* name; QString notice; QVariantMap info; bool handled; };
    const Case cases[] = {
        {"another notice", "catalogueDidChange", scanCompletionBaseUserInfo({1}, 1), false},
        {"a job's own completion", "scanDidComplete", ownJob, true},
        {"neither a job nor ids", "scanDidComplete", QVariantMap{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fixture.builder->handleScanDidComplete(c.notice, c.info), c.handled);
        EXPECT_FALSE(fixture.builder->isBuilding());
    }
    // The same ids as in the first case, now under the right notice and without a job, do start a
    // build; the difference lies in the notice name and the job entry alone.
    EXPECT_TRUE(fixture.builder->handleScanDidComplete("scanDidComplete", scanCompletionBaseUserInfo({1}, 1)));
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
}

// Two ways for the paged read of the library to fail. Building what was read so far and calling
// the pass finished would hide the rest, so the pass has to end with nothing built, no status
// result and the mark set.
TEST(PhotosThumbnailBuilder, AWholeLibraryPassWhoseLibraryCannotBeReadBuildsNothingAndStaysOwed)
{
    Fixture fixture;
    const std::string photo = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.preferences.setBool(Builder::kInProgressKey, false);
    const struct {
        const char* name;
        std::function<coreapi::ImageRecordsPageResult(int64_t, uint32_t)> page;
        const char* detail;
    } cases[] = {
        {"unreadable page", [](int64_t, uint32_t) { return coreapi::ImageRecordsPageResult{.success = false}; },
         "Thumbnail record inventory could not be verified."},
        {"cursor stuck",
         [&](int64_t, uint32_t) {
             // The reading starts after id 0 and this page ends on id 0, so the next request would
             // be the same one again. Without a check for progress the read would go round for
             // ever.
             coreapi::ImageRecordsPageResult page{.success = true};
             page.records.push_back(fixture.catalogue.records[0]);
             page.records.back().id = 0;
             return page;
         },
         "Thumbnail record inventory did not advance."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.catalogue.checkedPage = c.page;
        // The results of the case before are dropped, so the check for an empty list speaks for
        // this pass alone.
        fixture.statusResults.clear();
        bool completed = false;
        platform::testing::startLogLines("Thumbnails");
        fixture.builder->start({}, true, true, [&] { completed = true; });
        QCoro::waitFor(fixture.builder->waitUntilIdle());
        const std::string logged = platform::testing::takeLogLines();
        EXPECT_NE(logged.find("Thumbnails are still owed: the whole-library check could not read the library, so "
                              "this pass did not start. Detail: " + std::string(c.detail)),
                  std::string::npos)
            << logged;
        EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "the pass stays owed";
        EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(photo)));
        EXPECT_TRUE(fixture.statusResults.empty()) << "no whole-library result is recorded";
        EXPECT_FALSE(completed);
        EXPECT_EQ(fixture.cullingStarts, 0);
        EXPECT_FALSE(fixture.builder->isBuilding());
    }
}

// The stopped read counts as a failed one: the pass stays owed, and the preparation is marked failed
// until the next start, without a log line.
TEST(PhotosThumbnailBuilder, AStopDuringTheWholeLibraryReadAsksForNoFurtherPageAndKeepsThePassOwed)
{
    Fixture fixture;
    const std::string first = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.image("b.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    // One record a page; the user stops the build while the first page is read.
    fixture.catalogue.checkedPage = [&](int64_t afterId, uint32_t) {
        // The cursor starts out as the one asked for and moves on when a record is found, so the
        // page after the last photo is empty and leaves it unchanged.
        coreapi::ImageRecordsPageResult page{.success = true, .nextAfterId = afterId};
        for (const coreapi::ImageRecord& record : fixture.catalogue.records)
            if (record.id > afterId) {
                page.records.push_back(record);
                page.nextAfterId = record.id;
                break;
            }
        fixture.preferences.setBool(Builder::kInProgressKey, false);  // so that only the stop can set it
        // Called from inside the read, so the builder learns of the stop when this page comes back
        // and must look for it before it asks for the next.
        fixture.builder->stop();
        return page;
    };
    platform::testing::startLogLines("Thumbnails");
    fixture.builder->start({}, true, true);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    const std::string logged = platform::testing::takeLogLines();
    // With one record a page and two photos, a read that went on would have asked again after id
    // 1. The single 0 shows that it did not.
    EXPECT_EQ(fixture.catalogue.checkedCursors, std::vector<int64_t>{0});
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(first)));
    EXPECT_FALSE(fixture.builder->isBuilding());
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey));
    EXPECT_TRUE(fixture.builder->importedRecordResolutionFailed());
    EXPECT_EQ(logged.find("whole-library check"), std::string::npos) << logged;
}

// 1,001 ids make two full batches and one of a single id, and that last id is the one the
// catalogue lacks. The failure thus comes after 1,000 records were read, and those must not be
// built on their own.
TEST(PhotosThumbnailBuilder, InsertedIdsAreReadInBatchesOf500AndAMissingOneStopsTheBuild)
{
    Fixture fixture;
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= 1'001; ++id) {
        // These paths point to no files. That does not matter here, as the run ends while records
        // are looked up and no photo is opened.
        if (id != 1'001)
            fixture.catalogue.add(id, (fixture.photos / ("absent" + std::to_string(id) + ".jpg")).string());
        ids.push_back(id);
    }
    fixture.builder->startInsertedImages(ids, 1'001);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(fixture.builder->preparationTotal(), 1'001);
    // The two full batches count towards the progress; the batch with the missing id adds nothing.
    EXPECT_EQ(fixture.builder->preparationCompleted(), 1'000);
    ASSERT_EQ(fixture.catalogue.idReads.size(), 3u);
    EXPECT_EQ(fixture.catalogue.idReads[0].size(), 500u);
    EXPECT_EQ(fixture.catalogue.idReads[1].size(), 500u);
    EXPECT_EQ(fixture.catalogue.idReads[2], std::vector<int64_t>{1'001});
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::recordLookup);
    EXPECT_FALSE(fixture.builder->isPreparingRecords());
    EXPECT_EQ(fixture.builder->completed(), 0) << "no build starts with part of its records";
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey));
}

// The importer announces records before it has them. From then on the builder counts as building
// and the mark is set, so an interruption between the announcement and the handover leaves the
// build owed.
TEST(PhotosThumbnailBuilder, APreparedScopeHoldsTheBuildOpenUntilItHandsItsRecordsOver)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    const QUuid scope = fixture.builder->beginPreparedScope(2);
    EXPECT_TRUE(fixture.builder->isBuilding());
    EXPECT_EQ(fixture.builder->preparationTotal(), 2);
    fixture.builder->notePreparedScopeProgress(scope, 1);
    EXPECT_EQ(fixture.builder->preparationCompleted(), 1);
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey));
    // Real time in which a preparation that did not wait would come to its end. The fixture's
    // clock stands still, so the scope cannot expire meanwhile.
    spin(std::chrono::milliseconds(120));
    EXPECT_TRUE(fixture.builder->isPreparingRecords()) << "the preparation waits while the scope is open";

    // One record is handed over although two were announced. The announced number serves the
    // progress display and is not held against the list.
    EXPECT_TRUE(fixture.builder->finishPreparedScope(scope, {fixture.catalogue.records[0]}));
    EXPECT_FALSE(fixture.builder->isPreparedScopeLive(scope));
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
    EXPECT_EQ(fixture.cullingStarts, 1) << "handed-over photos go on to culling";
    EXPECT_FALSE(fixture.preferences.boolValue(Builder::kInProgressKey));
}

TEST(PhotosThumbnailBuilder, APreparedScopePastItsDeadlineStopsThePreparationOnce)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    const QUuid scope = fixture.builder->beginPreparedScope(1);
    // Exactly 300 seconds already count as expired; the limit is inclusive.
    fixture.clock += std::chrono::seconds(300);
    EXPECT_TRUE(fixture.builder->hasExpiredPreparedScope());
    // A handover that comes too late is refused and its records are dropped. The caller has to
    // look at the result, as the photos will not be built by this run.
    EXPECT_FALSE(fixture.builder->finishPreparedScope(scope, {fixture.catalogue.records[0]}));
    // Copied before the second attempt, so the checks below describe what the first refusal left.
    const auto notice = fixture.builder->lastFailureNotice();
    EXPECT_FALSE(fixture.builder->finishPreparedScope(scope, {fixture.catalogue.records[0]}));
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->kind, Builder::FailureNotice::Kind::writerWait);
    EXPECT_EQ(notice->message, "Thumbnail preparation timed out. Run Build Thumbnail Cache to retry. Culling and face "
                               "indexing were not started.");
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a))) << "the records were dropped";
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey));
}

// Failing the resolution closes the open scope by itself, so a handover afterwards is refused. The
// importer's own text is shown unchanged in the notice.
TEST(PhotosThumbnailBuilder, AnImporterThatCannotResolveItsRecordsLeavesItsOwnNotice)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    const QUuid scope = fixture.builder->beginPreparedScope(1);
    fixture.builder->failImportedRecordResolution("Some imported records could not be read.");
    EXPECT_FALSE(fixture.builder->isPreparedScopeLive(scope));
    EXPECT_FALSE(fixture.builder->finishPreparedScope(scope, {fixture.catalogue.records[0]}));
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    ASSERT_TRUE(fixture.builder->lastFailureNotice());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::recordLookup);
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message, "Some imported records could not be read.");
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "the build stays owed";
}

// Three requests meet a busy writer: one is granted, one refused, and one granted but then stopped
// for want of room. The last also shows which ticket a delayed request answers.
TEST(PhotosThumbnailBuilder, ABuildWaitsForTheWriterAdmissionThenStartsOnce)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.image("b.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.writerBusy = true;
    int completions = 0;
    fixture.builder->start({fixture.catalogue.records[0]}, false, false, [&] { ++completions; });
    EXPECT_FALSE(fixture.builder->isBuilding()) << "nothing starts while another writer holds the catalogue";
    // The fixture grants the admission after about 20 milliseconds. Running the loop for 60 lets
    // the waiting start turn into a build before the test asks whether the builder is idle.
    spin(std::chrono::milliseconds(60));
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(fixture.admissionsReleased, 1);
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
    // This request named no job, so the builder uses an identity of its own with this prefix.
    EXPECT_TRUE(fixture.builder->statusJobIdentity().value_or("").starts_with("thumbnails:"));

    // With no id to hand out, the next request is answered with a refusal; the writer itself stays
    // busy throughout the test.
    fixture.writerAdmission.reset();
    fixture.builder->start({fixture.catalogue.records[1]}, false, false, [&] { ++completions; }, false, "saved-scan");
    spin(std::chrono::milliseconds(60));
    EXPECT_FALSE(fixture.builder->isBuilding());
    EXPECT_EQ(completions, 1) << "a refused admission starts nothing";
    EXPECT_EQ(fixture.ticket->stopped,
              std::vector<std::string>{"Thumbnail preparation stopped waiting for another catalog writer."});

    // The request's ticket is taken when it is made: a run that waited and then stopped for
    // want of room answers it, not one its job was given meanwhile.
    fixture.writerAdmission = QUuid::createUuid();
    fixture.room = false;
    const std::shared_ptr<RecordingTicket> asked = std::make_shared<RecordingTicket>();
    fixture.ticket = asked;
    fixture.builder->start({fixture.catalogue.records[1]}, false, false, [&] { ++completions; }, false, "saved-scan");
    const std::shared_ptr<RecordingTicket> later = std::make_shared<RecordingTicket>();
    // Put in place after the request was made but before the admission arrives, so a builder that
    // looked its ticket up late would answer this one.
    fixture.ticket = later;
    for (int i = 0; i < 30'000 && asked->stopped.empty() && later->stopped.empty(); ++i)
        spin(std::chrono::milliseconds(1));  // the admission comes, then the run stops for want of room
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(asked->stopped,
              std::vector<std::string>{"Thumbnail processing stopped because the cache disk has insufficient space."});
    EXPECT_TRUE(later->stopped.empty());
}

// The limit is approached in two steps, 199 seconds and then one more, so the test fails for a
// limit that is shorter as well as for one that is missing.
TEST(PhotosThumbnailBuilder, AStartGivesUpWaitingForTheWriterAdmissionAfter200SecondsAndHandsALateGrantBack)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.writerBusy = true;
    // The fixture's admission ignores the cancel callback it is given. The grant therefore still
    // comes after the builder has given up, which is the case to be tested.
    fixture.admissionHeldBack = true;
    int completions = 0;
    fixture.builder->start({fixture.catalogue.records[0]}, false, false, [&] { ++completions; }, false, "saved-scan");
    spin(std::chrono::milliseconds(40));
    fixture.clock += std::chrono::seconds(199);
    spin(std::chrono::milliseconds(40));
    EXPECT_FALSE(fixture.builder->lastFailureNotice().has_value()) << "still within its wait";

    fixture.clock += std::chrono::seconds(1);
    // The new time is noticed at the next poll, so the loop runs in steps of 5 milliseconds, for
    // 6,000 at most, and ends as soon as the notice appears.
    for (int i = 0; i < 6000 && !fixture.builder->lastFailureNotice(); ++i)
        spin(std::chrono::milliseconds(5));
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message,
              "Thumbnails stopped waiting for another operation to finish. Run Build Thumbnail Cache to retry. "
              "Culling and face indexing were not started.");
    EXPECT_EQ(fixture.ticket->stopped,
              std::vector<std::string>{"Thumbnail preparation stopped waiting for another catalog writer."});
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "the thumbnails stay owed";

    fixture.admissionHeldBack = false;
    for (int i = 0; i < 6000 && fixture.admissionsReleased == 0; ++i)
        spin(std::chrono::milliseconds(5));
    // An admission kept by a start that no longer exists would block other writers, so it must be
    // released even though no build used it.
    EXPECT_EQ(fixture.admissionsReleased, 1) << "the grant that came too late is given back";
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
}

// Here the preparation itself waits, with a limit of 300 seconds instead of the 200 for a start.
// Either of two signs holds it up, a running catalogue change or an admission held elsewhere, and
// each is tried with and without a happy end.
TEST(PhotosThumbnailBuilder, APreparationWaitsForABusyWriterAtMost300Seconds)
{
    const struct {
        const char* name;
        bool admissionHeld;  // else a catalogue mutation
        bool writerFinishes;
    } cases[] = {{"the writer finishes", false, true},
                 {"the writer stays busy", false, false},
                 {"another service's writer admission is given back", true, true},
                 {"another service keeps its writer admission", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool writerFinishes = c.writerFinishes;
        Fixture fixture;
        const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
        (c.admissionHeld ? fixture.otherAdmissionHeld : fixture.writerBusy) = true;
        fixture.builder->start({}, false, true, {}, false, "saved-scan:7");
        // The request has to reach its waiting state first. Freeing the writer or moving the clock
        // earlier would test a wait that had not begun.
        for (int i = 0; i < 200 && !fixture.builder->preparationWaitingForWriter(); ++i)
            spin(std::chrono::milliseconds(5));
        ASSERT_TRUE(fixture.builder->preparationWaitingForWriter());
        // While nothing is built yet, the status already shows the job the request named and
        // counts as active, so the wait is visible to the user.
        EXPECT_EQ(fixture.builder->statusJobIdentity(), "saved-scan:7");
        EXPECT_TRUE(fixture.builder->statusSnapshot().active);
        if (writerFinishes)
            fixture.writerBusy = fixture.otherAdmissionHeld = false;
        else
            fixture.clock += std::chrono::seconds(300);
        QCoro::waitFor(fixture.builder->waitUntilIdle());
        EXPECT_EQ(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)), writerFinishes);
        EXPECT_EQ(fixture.preferences.boolValue(Builder::kInProgressKey), !writerFinishes);
        if (!writerFinishes) {
            ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
            EXPECT_EQ(fixture.builder->lastFailureNotice()->message,
                      "Thumbnails stopped waiting for another operation to finish. Run Build Thumbnail Cache to retry. "
                      "Culling and face indexing were not started.");
        }
    }
}

// Gives the lane 205 photos and a room check that always says no. The first check falls due after
// 200, and from then on nothing may be launched.
TEST(ThumbnailBuildLane, TheRoomIsCheckedEvery200ThumbnailsOnTheBuildLane)
{
    Fixture fixture;
    const std::string kind = fixture.image("kind.jpg", halves(40, 30), platform::ImageFileFormat::jpeg);
    std::vector<coreapi::ImageRecord> records;
    for (int i = 0; i < 205; ++i) {
        coreapi::ImageRecord record = fixture.catalogue.records[0];
        record.id = i + 1;
        record.filePath = (fixture.photos / ("p" + std::to_string(i) + ".jpg")).string();
        // Links to one small file stand in for 205 photos at little cost. Size and date are the
        // same for all of them, so the copied record fits, while the different paths lead to
        // separate thumbnails.
        std::filesystem::create_hard_link(kind, record.filePath);
        records.push_back(record);
    }
    ThumbnailLaneScheduler scheduler;
    std::vector<int64_t> asked;
    bool offMainThread = true;
    int64_t slotsHeld = 0;
    ThumbnailLaneProgress::Counts published;
    int roomRanOut = 0;
    ThumbnailBuildLane lane({
        .width = 1,
        .scheduler = &scheduler,
        .publish = [&](ThumbnailLaneProgress::Counts counts, bool) {
            // Publications carry what was added since the last one, so they are summed; keeping
            // the latest would lose the earlier ones.
            published.processed += counts.processed;
            published.built += counts.built;
        },
        .roomForRemaining = [&](int64_t remaining) -> std::optional<bool> {
            asked.push_back(remaining);
            offMainThread = offMainThread && QThread::currentThread() != QCoreApplication::instance()->thread();
            // Read from inside the check, when the one photo place of this lane is the only
            // possible user of the scheduler. A value of 1 means the check itself occupies a slot.
            slotsHeld = scheduler.buildRunning();
            return false;
        },
        .roomRanOut = [&] { ++roomRanOut; },
    });
    QCoro::waitFor(lane.run(records));
    // 205 photos less the 200 made leave 5 to find room for. One entry also shows that there was
    // no second check after the refusal.
    EXPECT_EQ(asked, std::vector<int64_t>{5});
    EXPECT_TRUE(offMainThread);
    EXPECT_EQ(slotsHeld, 1) << "the check holds a build slot";
    EXPECT_EQ(roomRanOut, 1);
    // Exact because the lane has a width of 1: no other photo is in work when the check fails. A
    // wider lane could finish a few more.
    EXPECT_EQ(lane.tally()[static_cast<size_t>(ThumbnailBuildOutcome::built)], 200) << "nothing launched after no room";
    EXPECT_EQ(published.built, 200);
    EXPECT_EQ(published.processed, 200);
    EXPECT_EQ(scheduler.buildRunning(), 0);
}

// The order is a stable split: HEIF and AVIF pictures come first, whatever the case of their
// extension, and within both groups the photos stay as they were given.
TEST(ThumbnailBuildLane, TheWideLaneStartsHeifPicturesFirstAndKeepsTheRestInOrder)
{
    std::vector<coreapi::ImageRecord> records;
    for (const char* path : {"/p/1.jpg", "/p/2.HEIC", "/p/3.tif", "/p/4.avif", "/p/5.jpg"}) {
        coreapi::ImageRecord record;
        record.filePath = path;
        records.push_back(record);
    }
    const auto pathsOf = [](const std::vector<coreapi::ImageRecord>& list) {
        std::vector<std::string> paths;
        for (const auto& record : list)
            paths.push_back(record.filePath);
        return paths;
    };
    EXPECT_EQ(pathsOf(ThumbnailBuildLane::launchOrder(records, false)),
              (std::vector<std::string>{"/p/2.HEIC", "/p/4.avif", "/p/1.jpg", "/p/3.tif", "/p/5.jpg"}));
    EXPECT_EQ(pathsOf(ThumbnailBuildLane::launchOrder(records, true)), pathsOf(records)) << "the lane of three keeps its order";
}

// The whole builder, with several lanes, meets a volume that has room at the start and none at the
// next check. The run must stop early, keep what it made, stay owed and leave culling alone.
TEST(PhotosThumbnailBuilder, TheCacheVolumeFillingUpDuringABuildPausesItWithTheDiskFullNotice)
{
    Fixture fixture;
    const std::string kind = fixture.image("kind.jpg", halves(40, 30), platform::ImageFileFormat::jpeg);
    for (int i = 0; i < 260; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        // With the first file there are 261 photos, enough to pass the check at 200 with work left
        // over, so a build that ignored the answer would be noticed.
        std::filesystem::create_hard_link(kind, fixture.photos / name);
        fixture.add(name);
    }
    int roomChecks = 0;
    fixture.room = std::nullopt;
    // Takes the place of the fixture's builder before a build has run. Its room callback answers
    // yes to the first question and no from the second on; the rest is cut down to what this test
    // needs.
    fixture.builder = std::make_unique<Builder>(Builder::Services{
        .catalogue = fixture.catalogue,
        .preferences = fixture.preferences,
        .operationLog = fixture.recorder,
        .hasRoom = [&](uint64_t) -> std::optional<bool> { return ++roomChecks == 1; },
        .startCulling = [&] { ++fixture.cullingStarts; },
        .timing = &fixture.timing,
        .activeProcessors = 1,
    });
    // No count of built thumbnails can be -1, so the comparison below also fails when no
    // announcement came at all.
    int64_t builtWhenLastAnnounced = -1;
    QObject::connect(fixture.builder.get(), &Builder::thumbnailCacheDidChange,
                     [&] { builtWhenLastAnnounced = fixture.builder->built(); });
    fixture.buildAll();

    EXPECT_EQ(builtWhenLastAnnounced, fixture.builder->built()) << "the gallery hears of every thumbnail made";
    EXPECT_EQ(roomChecks, 2) << "once before the run, once after 200 built";
    EXPECT_TRUE(fixture.builder->diskGateTripped());
    EXPECT_GE(fixture.builder->built(), 200);
    // The lanes run side by side, so the exact number varies from run to run; the range allows for
    // photos that were already being made when the check failed.
    EXPECT_LE(fixture.builder->built(), 207) << "only the photos already in work finish once the room ran out";
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::diskFull);
    EXPECT_NE(fixture.builder->lastFailureNotice()->message.find(" were made before it ran out. "), std::string::npos);
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "the build stays owed";
    EXPECT_EQ(fixture.cullingStarts, 0);
}

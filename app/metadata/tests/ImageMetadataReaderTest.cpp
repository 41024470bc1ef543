/*
 * Checks the whole way of a read, from slot and pooled worker to the outcome, against two worker
 * programs. With the one at OVELMERE_TAGWELL_PATH the tests build small image files and compare
 * the properties or the reason given. With the fake one the file's extension picks the behaviour
 * and the contents do not matter. Each Harness has its own settings, slots and pool, so workers
 * are not shared between harnesses. After a read, active() shows whether the slot came back and
 * idleCount() whether the worker was kept or retired.
 */
#include "app/metadata/ImageMetadataReader.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/metadata/TIFFHeaderReader.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using namespace ovelmere::platform;
using Kind = MetadataReadOutcome::Kind;

// Short limits let the cases that hang end after about a second. Tests that need a longer wait,
// for a slot or for a real decoder, raise the single value they depend on.
MetadataReaderSettings quickSettings()
{
    MetadataReaderSettings settings;
    settings.exchangeTimeLimit = 1.0;
    settings.slotWait = 0.5;
    settings.launchFailurePause = 0.01;
    settings.retireGrace = 0.5;
    settings.terminateWait = 0.1;
    settings.killWait = 0.5;
    return settings;
}

// One reading setup, as the application object would hold it.
struct Harness {
    explicit Harness(std::filesystem::path worker = OVELMERE_TAGWELL_PATH,
                     MetadataReaderSettings readerSettings = quickSettings())
        : settings(readerSettings),
          admission(settings),
          pool(settings, admission),
          streak(settings),
          reader(std::move(worker), settings, admission, pool, streak, sampler)
    {
    }
    // The order matters: members are built from top to bottom and the later ones are given the
    // earlier ones. WorkerAdmission keeps a reference to `settings`, so that must come first; on
    // destruction the reader goes first and the settings last.
    MetadataReaderSettings settings;
    WorkerAdmission admission;
    ReaderPool pool;
    LaunchFailureStreak streak;
    OpenFileSampler sampler;
    ImageMetadataReader reader;
};

// The level of the first message that holds `part`; nothing when none does.
std::optional<LogLevel> levelOfMessage(const std::vector<LogMessage>& messages, std::string_view part)
{
    const auto found = std::find_if(messages.begin(), messages.end(), [&](const LogMessage& message) {
        return message.text.find(part) != std::string::npos;
    });
    return found == messages.end() ? std::nullopt : std::optional(found->level);
}

// The default text is enough for the fake worker, which goes by the extension and never reads the
// contents. The path is returned so that a file can be written inside the call that reads it.
std::filesystem::path writeFile(const std::filesystem::path& path, std::string_view text = "x")
{
    ovelmere::testing::writeFixtureBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

TEST(ImageMetadataReader, ReadsEachFormatThroughAWorkerAndReusesIt)
{
    ovelmere::testing::TempDir dir;
    const ovelmere::testing::FixtureTags tags;
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 64, 48, &tags);
    ovelmere::testing::writePngFixture(dir / "a.png", 40, 30, &tags);
    ovelmere::testing::writeTiffFixture(dir / "a.tif", 32, 24, &tags);
    ovelmere::testing::writeDngFixture(dir / "a.dng", 64, 40, &tags);
    std::vector<std::pair<std::string, int64_t>> files{{"a.jpg", 64}, {"a.png", 40}, {"a.tif", 32}, {"a.dng", 64}};
    // The HEIF fixture cannot be written everywhere, so this format joins the list only when its
    // file was made.
    if (ovelmere::testing::writeHeifFixture(dir / "a.heic", 48, 32, &tags))
        files.emplace_back("a.heic", 48);

    Harness harness;
    for (const auto& [name, width] : files) {
        SCOPED_TRACE(name);
        const MetadataReadOutcome outcome = harness.reader.readProperties(dir / name);
        ASSERT_EQ(outcome.kind, Kind::properties) << outcome.failure.message;
        EXPECT_EQ(*findProperty(outcome.properties, kImagePropertyPixelWidth), PropertyValue(width));
        const PropertyDictionary* gps = findGroup(outcome.properties, kImagePropertyGPSDictionary);
        ASSERT_TRUE(gps);
        EXPECT_EQ(*findProperty(*gps, kImagePropertyGPSLatitude), PropertyValue(51.51));
        // Checked after every file: one idle worker each time, not one more per format, shows that
        // the same worker went back to the pool and was taken again.
        EXPECT_EQ(harness.admission.active(), 0);
        EXPECT_EQ(harness.pool.idleCount(), 1u);
    }
}

TEST(ImageMetadataReader, TheTIFFHeaderReaderAndTheWorkerGiveTheSameProperties)
{
    ovelmere::testing::TempDir dir;
    const ovelmere::testing::FixtureTags tags;
    // The last argument asks for 16 bits per sample, which the depth check at the end of the test
    // looks for; the comparison alone would also pass if both readers gave the same wrong depth.
    ovelmere::testing::writeTiffFixture(dir / "a.tif", 32, 24, &tags, 16);
    Harness harness;
    MetadataReadOutcome outcome = harness.reader.readProperties(dir / "a.tif");
    ASSERT_EQ(outcome.kind, Kind::properties);
    const std::optional<PropertyDictionary> header = TIFFHeaderReader::properties(dir / "a.tif");
    ASSERT_TRUE(header);
    outcome.properties.erase(kImagePropertyIPTCDictionary);  // the header reader has no IPTC group
    // Whole dictionaries are compared, so a key or group that only one of the two readers writes
    // fails the test, as does a value of another type.
    EXPECT_EQ(*header, outcome.properties);
    EXPECT_EQ(*findProperty(*header, kImagePropertyDepth), PropertyValue(16));
}

TEST(ImageMetadataReader, AnswersUnreadableForWhatIsNoImage)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeFixtureBytes(dir / "empty.jpg", {});
    writeFile(dir / "text.jpg", "plain words");
    ovelmere::testing::writeJpegFixture(dir / "whole.jpg", 16, 16, nullptr);
    std::vector<uint8_t> cut = ovelmere::testing::readFixtureBytes(dir / "whole.jpg");
    // Thirty bytes keep the start of the JPEG, enough to be taken for an image but not to give its
    // properties. That is why its expected reason differs from the one for plain text.
    cut.resize(30);
    ovelmere::testing::writeFixtureBytes(dir / "cut.jpg", cut);
    // Good JPEG bytes under a RAW name: the name alone makes the file unreadable here.
    ovelmere::testing::writeJpegFixture(dir / "named.cr2", 16, 16, nullptr);
    std::filesystem::create_directory(dir / "folder.jpg");
    const std::filesystem::path huge = dir / "huge.tif";
    ovelmere::testing::writeTiffFixture(huge, 8, 8, nullptr);
    // Makes the file 1073741834 bytes long, ten more than 1 GiB, while the small TIFF at its start
    // stays as written. Only the size sets it apart from a readable file.
    std::filesystem::resize_file(huge, (int64_t{1} << 30) + 10);

    Harness harness;
    std::vector<LogMessage> logged;
    ScopedLogCapture capture([&](const LogMessage& message) { logged.push_back(message); });
    // Each with the reason the scan reports.
    struct Case { const char* name; const char* reason; };
    const Case cases[] = {
        {"empty.jpg", "it is empty"},
        {"missing.jpg", "No such file or directory"},
        {"folder.jpg", "it is a directory, not a regular file"},
        {"text.jpg", "no image reader took it for an image"},
        {"cut.jpg", "its image properties could not be read"},
        {"named.cr2", "no RAW reader took it for the kind its name says"},
        {"huge.tif", "its image properties could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MetadataReadOutcome outcome = harness.reader.readProperties(dir / c.name);
        EXPECT_EQ(outcome.kind, Kind::unreadable);
        EXPECT_EQ(outcome.reason, c.reason);
        // Also holds for the empty, missing and folder cases, so a refusal gives back any slot it
        // took, whatever the point at which it came.
        EXPECT_EQ(harness.admission.active(), 0);
    }
    EXPECT_EQ(levelOfMessage(logged, "No RAW reader on this computer took this file as the kind its name says"),
              LogLevel::notice);
    // The worker's verdicts leave it fit for the next photo.
    EXPECT_EQ(harness.pool.idleCount(), 1u);
    // The worker that gave the verdicts above must still read a good file.
    EXPECT_EQ(harness.reader.readProperties(dir / "whole.jpg").kind, Kind::properties);
}

TEST(ImageMetadataReader, ComparesExpectedAttributesBeforeTakingASlot)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 16, 16, nullptr);
    struct stat status {};
    ASSERT_EQ(::stat((dir / "a.jpg").c_str(), &status), 0);
    // Near present-day times a double can only step by about 0.24 microseconds, so the nanoseconds
    // do not survive exactly. The comparison therefore needs a tolerance: the cases below accept
    // 0.9 microseconds and refuse 10.
    const double modified = status.st_mtim.tv_sec + status.st_mtim.tv_nsec / 1e9;
    const StatSnapshot snapshot{.device = static_cast<int64_t>(status.st_dev),
                                .inode = status.st_ino,
                                .size = status.st_size,
                                .modifiedSeconds = status.st_mtim.tv_sec,
                                .modifiedNanoseconds = status.st_mtim.tv_nsec};
    // Size and date are both required for a match, while device and inode are compared only when
    // they are given; the cases without a size or a date must therefore fail although nothing in
    // them contradicts the file.
    struct Case {
        const char* what;
        ExpectedFileAttributes expected;
        bool match;
    };
    const Case cases[] = {
        {"all facts", {int64_t(status.st_dev), status.st_ino, status.st_size, modified}, true},
        {"size and date only", {std::nullopt, std::nullopt, status.st_size, modified}, true},
        {"date within a microsecond", {std::nullopt, std::nullopt, status.st_size, modified + 0.0000009}, true},
        {"date off by more", {std::nullopt, std::nullopt, status.st_size, modified + 0.00001}, false},
        {"no size", {std::nullopt, std::nullopt, std::nullopt, modified}, false},
        {"no date", {std::nullopt, std::nullopt, status.st_size, std::nullopt}, false},
        {"other inode", {std::nullopt, status.st_ino + 1, status.st_size, modified}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImageMetadataReader::attributesMatch(c.expected, snapshot), c.match);
    }
    Harness harness;
    // The size is one too large and the date is right, so the size alone must stop the read.
    const MetadataReadOutcome outcome =
        harness.reader.readProperties(dir / "a.jpg", ExpectedFileAttributes{.size = status.st_size + 1, .modificationDate = modified});
    ASSERT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.failure,
              MetadataReadFailure{.message = "The file changed before its metadata could be read. It remains "
                                             "available for retry."});
    EXPECT_EQ(harness.pool.idleCount(), 0u);  // no worker was started
}

TEST(ImageMetadataReader, NoticesAFileThatChangesAroundTheRead)
{
    ovelmere::testing::TempDir dir;
    MetadataReaderSettings settings = quickSettings();
    // With a single slot the test can hold it itself and so keep the second read waiting. The
    // longer slot wait keeps that read from giving up before the file has been replaced.
    settings.defaultSlots = 1;
    settings.slotWait = 5;
    Harness harness(OVELMERE_FAKE_WORKER_PATH, settings);

    // Changed after the worker answered: the answer is not used, the reader is.
    const MetadataReadOutcome touched = harness.reader.readProperties(writeFile(dir / "photo.touch"));
    EXPECT_EQ(touched.failure,
              MetadataReadFailure{.message = "The file changed while its metadata was being read. It remains "
                                             "available for retry."});
    EXPECT_EQ(harness.pool.idleCount(), 1u);

    // Replaced while the read waited for a slot.
    const auto file = writeFile(dir / "photo.ok", "first");
    // An empty answer from admit() means the slot was taken, hence ASSERT_FALSE. The release()
    // below has to pair with it, or the reading thread would only end by running out of slot wait.
    ASSERT_FALSE(harness.admission.admit());
    std::thread reading([&] {
        const MetadataReadOutcome outcome = harness.reader.readProperties(file);
        EXPECT_EQ(outcome.failure, MetadataReadFailure{.message = "The file changed while waiting for the metadata "
                                                                  "reader. It remains available for retry."});
    });
    // Gives the thread time to look at the file and reach the wait for a slot. Were the file
    // replaced earlier, the read would simply find the second one and see no change.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    writeFile(dir / "replacement", "second");
    // The rename puts another file under the same path in one step, so the path leads to a
    // different inode than the one first looked at.
    std::filesystem::rename(dir / "replacement", file);
    harness.admission.release();
    reading.join();
    EXPECT_EQ(harness.admission.active(), 0);
}

TEST(OpenFileSampler, SamplesAtMostOncePerInterval)
{
    OpenFileSampler sampler(300);
    std::vector<LogMessage> logged;
    ScopedLogCapture capture([&](const LogMessage& message) { logged.push_back(message); });
    // The first call is due at once, without an interval having passed. The second falls within
    // the 300 seconds and must neither sample nor log, so exactly one message is expected.
    EXPECT_TRUE(sampler.sampleIfDue());
    EXPECT_FALSE(sampler.sampleIfDue());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(levelOfMessage(logged, "Open files while reading metadata: "), LogLevel::notice);
}

// One misbehaviour of the fake worker and the failure it must lead to. `launchFailure` is true
// where the worker sent no ready marker, so the trouble counts against its start and not against
// the photo.
struct FakeCase {
    const char* extension;
    std::string message;
    bool launchFailure;
};

TEST(ImageMetadataReader, RetiresAWorkerThatHangsDiesOrAnswersJunk)
{
    ovelmere::testing::TempDir dir;
    const FakeCase cases[] = {
        {"hang", "The metadata reader exceeded its time limit. This file remains available for retry.", true},
        {"die", "The metadata reader stopped unexpectedly (signal 9) before it was ready. This file remains "
                "available for retry.", true},
        {"junk", "The metadata reader returned an invalid response. This file remains available for retry.", true},
        {"wrongid", "The metadata reader returned an invalid response. This file remains available for retry.", false},
        {"notplist", "The metadata reader returned an invalid response. This file remains available for retry.",
         false},
        {"oversized", "The metadata reader returned an oversized response. This file remains available for retry.",
         false},
        {"exit3", "The metadata reader failed (exit 3) before it was ready. This file remains available for retry.",
         true},
        {"exit0", "The metadata reader returned an invalid response. This file remains available for retry.", true},
    };
    // One harness serves all the cases, so its launch failure streak carries over from case to
    // case. The cases hang, die and junk fail at launch one after the other, and stopsImport must
    // still be false after each.
    Harness harness(OVELMERE_FAKE_WORKER_PATH);
    for (const FakeCase& c : cases) {
        SCOPED_TRACE(c.extension);
        const auto file = writeFile(dir / (std::string("photo.") + c.extension));
        const MetadataReadOutcome outcome = harness.reader.readProperties(file);
        ASSERT_EQ(outcome.kind, Kind::failed);
        EXPECT_EQ(outcome.failure.message, c.message);
        EXPECT_EQ(outcome.failure.isLaunchFailure, c.launchFailure);
        EXPECT_FALSE(outcome.failure.stopsImport);
        // No worker is kept after such an ending, not even one that still runs, so the next case
        // starts with a new process.
        EXPECT_EQ(harness.pool.idleCount(), 0u);
        EXPECT_EQ(harness.admission.active(), 0);
    }
    harness.pool.waitUntilClosed();
    EXPECT_TRUE(harness.admission.survivors().empty());
}

// Unlike hang and die above, these two cases send the ready marker first. The worker had thus
// started properly and this was its first photo, so the file is blamed and the outcome is
// unreadable, not failed.
TEST(ImageMetadataReader, AFileThatKillsOrOutrunsAFreshReaderIsUnreadable)
{
    ovelmere::testing::TempDir dir;
    struct Case { const char* extension; const char* reason; };
    const Case cases[] = {
        {"hangready", "the metadata reader ran past its time limit on it"},
        {"dieready", "the metadata reader stopped with signal 9 while reading it"},
    };
    Harness harness(OVELMERE_FAKE_WORKER_PATH);
    std::vector<std::string> logged;
    ScopedLogCapture capture([&](const LogMessage& message) { logged.push_back(message.text); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // The byte 0xFF never occurs in valid UTF-8, so the name cannot go into the log as it is.
        // The expected line holds the four characters \xFF in its place.
        const auto file = writeFile(dir / (std::string("bad\xFF.") + c.extension));
        const MetadataReadOutcome outcome = harness.reader.readProperties(file);
        EXPECT_EQ(outcome.kind, Kind::unreadable);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(harness.pool.idleCount(), 0u);
        EXPECT_EQ(harness.admission.active(), 0);
        // Logged once, with the name escaped.
        const std::string line = "Could not read \"" + (dir / "bad\\xFF.").string() + c.extension + "\": " +
                                 c.reason + ".";
        EXPECT_EQ(std::count(logged.begin(), logged.end(), line), 1);
    }
    // A reader that had served another photo gives no such verdict: a fresh one reads it again.
    ASSERT_EQ(harness.reader.readProperties(writeFile(dir / "first.ok")).kind, Kind::properties);
    // The worker that read first.ok is on its second request, so it sends the marker and hangs. A
    // fresh process sees the same file as its first request and answers, so the photo is read
    // after all.
    EXPECT_EQ(harness.reader.readProperties(writeFile(dir / "second.flakyhang")).kind, Kind::properties);
    harness.pool.waitUntilClosed();
    EXPECT_TRUE(harness.admission.survivors().empty());
}

TEST(ImageMetadataReader, AFileThatSpinsTheRawDecoderIsUnreadableOnceTheWorkerReachesItsCpuLimit)
{
    ovelmere::testing::TempDir dir;
    // A CR3 whose second box announces a 64-bit size of 0, on which LibRaw 0.20 never returns.
    std::vector<uint8_t> cr3(119, 0);
    // The count of 12 is needed because the text holds zero bytes, and the literal is split
    // because the f of ftyp would otherwise be read as part of the hex escape. The first box is
    // 0x1c, or 28, bytes long.
    std::memcpy(cr3.data(), "\0\0\0\x1c" "ftyp" "crx ", 12);
    // The second box starts at byte 28 with a big-endian 32-bit size, so byte 31 makes that size
    // 1. This announces a 64-bit size after the box type, and those bytes are all zero.
    cr3[31] = 1;
    ovelmere::testing::writeFixtureBytes(dir / "endless.cr3", cr3);
    ovelmere::testing::ScopedEnvironment environment;
    // Set before the harness exists, so that the worker it starts inherits the value.
    environment.set("OVELMERE_TAGWELL_REQUEST_CPU_SECONDS", "1");
    MetadataReaderSettings settings = quickSettings();
    settings.exchangeTimeLimit = 60;  // the worker's own limit ends it first
    Harness harness(OVELMERE_TAGWELL_PATH, settings);

    const MetadataReadOutcome outcome = harness.reader.readProperties(dir / "endless.cr3");
    EXPECT_EQ(outcome.kind, Kind::unreadable);
    // SIGXCPU shows that the worker's processor time limit ended it. A stop by the exchange's own
    // 60 seconds would give the time limit reason instead.
    EXPECT_EQ(outcome.reason, "the metadata reader stopped with signal " + std::to_string(SIGXCPU) + " while reading it");
    EXPECT_EQ(harness.admission.active(), 0);
}

TEST(ImageMetadataReader, GivesAPhotoAFreshReaderWhenASecondHandOneFails)
{
    ovelmere::testing::TempDir dir;
    Harness harness(OVELMERE_FAKE_WORKER_PATH);
    std::vector<LogMessage> logged;
    ScopedLogCapture capture([&](const LogMessage& message) { logged.push_back(message); });

    // Gives the pooled worker its first photo. The flaky extensions misbehave only from a
    // process's second request on, so without this read they would simply answer.
    ASSERT_EQ(harness.reader.readProperties(writeFile(dir / "first.ok")).kind, Kind::properties);
    // The same reader answers 66 for its second photo; a fresh one reads it fine.
    const MetadataReadOutcome outcome = harness.reader.readProperties(writeFile(dir / "second.flaky66"));
    EXPECT_EQ(outcome.kind, Kind::properties);
    EXPECT_EQ(levelOfMessage(logged, "A reader that had served 1 photos answered 66 for the next one"),
              LogLevel::notice);
    // A verdict the fresh reader gives too stands.
    ASSERT_EQ(harness.reader.readProperties(dir / "first.ok").kind, Kind::properties);
    // s66 answers 66 on every request, so the fresh reader repeats the verdict and the file is
    // unreadable. For flaky66 above, the fresh reader disagreed and its properties won.
    EXPECT_EQ(harness.reader.readProperties(writeFile(dir / "third.s66")).kind, Kind::unreadable);
    // A second-hand reader that times out is replaced with the full time limit.
    EXPECT_EQ(harness.reader.readProperties(writeFile(dir / "fourth.flakyhang")).kind, Kind::properties);
    // The searched text leaves out how many photos the reader had served, so this check does not
    // depend on the reads before it.
    EXPECT_EQ(levelOfMessage(logged, "photos did not give an ordinary answer for the next one"),
              LogLevel::notice);
}

TEST(ImageMetadataReader, RetiresReadersByCountAndMemory)
{
    ovelmere::testing::TempDir dir;
    const auto file = writeFile(dir / "photo.ok");
    MetadataReaderSettings settings = quickSettings();
    settings.keepPhotos = 3;
    {
        Harness harness(OVELMERE_FAKE_WORKER_PATH, settings);
        // With keepPhotos at 3 the worker goes back to the pool after the first and second photo.
        // It is retired after the third, although that read succeeded too.
        for (size_t idle : {1u, 1u, 0u}) {
            ASSERT_EQ(harness.reader.readProperties(file).kind, Kind::properties);
            EXPECT_EQ(harness.pool.idleCount(), idle);
        }
    }
    struct Case {
        const char* footprint;
        size_t idle;
    };
    // The two values sit on either side of the limit: a worker reporting 256 is kept and one
    // reporting 257 is retired after a single photo.
    for (const Case c : {Case{"256", 1}, Case{"257", 0}}) {
        SCOPED_TRACE(c.footprint);
        ovelmere::testing::ScopedEnvironment environment;
        // The fake worker reads the variable once per process, so it is set before the harness,
        // and each case has its own harness and thus a new process.
        environment.set("OVELMERE_FAKE_FOOTPRINT", c.footprint);
        Harness harness(OVELMERE_FAKE_WORKER_PATH);
        std::vector<std::string> logged;
        ScopedLogCapture capture([&](const LogMessage& message) { logged.push_back(message.text); });
        ASSERT_EQ(harness.reader.readProperties(file).kind, Kind::properties);
        EXPECT_EQ(harness.pool.idleCount(), c.idle);
        const bool retiredLine =
            std::find(logged.begin(), logged.end(),
                      "A reader is retired after 1 photos because it holds 257 MB of memory. The next photo gets a new "
                      "reader.") != logged.end();
        // The log line must appear when the worker is retired and must be absent when it is kept.
        EXPECT_EQ(retiredLine, c.idle == 0);
    }
}

TEST(ImageMetadataReader, NeverRunsMoreWorkersThanSlots)
{
    ovelmere::testing::TempDir dir;
    // A directory of its own, because the files in it are counted below: each fake worker leaves
    // one, named by its process id.
    ovelmere::testing::TempDir started;
    ovelmere::testing::ScopedEnvironment environment;
    environment.set("OVELMERE_FAKE_LOG_DIR", started.path().string());
    MetadataReaderSettings settings = quickSettings();
    settings.defaultSlots = 3;
    // Ten reads of 150 ms over 3 slots take four rounds, about 600 ms. The 0.5 seconds of the
    // quick settings could run out for the last readers, so the wait is raised to 10.
    settings.slotWait = 10;
    Harness harness(OVELMERE_FAKE_WORKER_PATH, settings);
    const auto file = writeFile(dir / "photo.slow");

    std::atomic<int> read{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&] {
            if (harness.reader.readProperties(file).kind == Kind::properties)
                ++read;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(read.load(), 10);
    const auto workers = std::distance(std::filesystem::directory_iterator(started.path()),
                                       std::filesystem::directory_iterator());
    // Counts the processes started during the whole test, not just those running at one moment. It
    // therefore also shows that waiting reads took over idle workers instead of starting new ones.
    EXPECT_LE(workers, 3);
    EXPECT_LE(harness.pool.idleCount(), 3u);
    EXPECT_EQ(harness.admission.active(), 0);
}

TEST(ImageMetadataReader, StopsAtOnceWhenTheWorkerCannotBeStarted)
{
    ovelmere::testing::TempDir dir;
    const auto file = writeFile(dir / "photo.ok");
    {
        // Nothing exists at this path, which gives a message of its own, apart from the one for a
        // worker that is present but will not run.
        Harness harness(dir / "absent-worker");
        const MetadataReadOutcome outcome = harness.reader.readProperties(file);
        EXPECT_EQ(outcome.failure.message, "The part of Ovelmere that reads photo details is missing from the "
                                           "application. Install Ovelmere again before continuing.");
        EXPECT_TRUE(outcome.failure.stopsImport);
    }
    // An executable file that is no program: the start fails for good.
    const auto broken = writeFile(dir / "broken-worker", "\x01\x02\x03 not a program");
    // Without the execute permission the start would fail for lack of access. The file must be
    // executable so that its contents are what the system rejects.
    std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
    Harness harness(broken);
    const MetadataReadOutcome outcome = harness.reader.readProperties(file);
    ASSERT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(outcome.failure.stopsImport);
    EXPECT_EQ(outcome.failure.message, withStopSuffix("Ovelmere could not start the part of itself that reads photo "
                                                      "details, so it stopped reading."));
    // Error 8 is ENOEXEC on Linux. The comparison stops at the bracket because the text after it
    // is the system's own wording.
    EXPECT_TRUE(outcome.failure.detail.starts_with(
        "The metadata reader could not start: posix_spawn failed with system error 8 ("));
    EXPECT_EQ(harness.admission.active(), 0);
}

TEST(ImageMetadataReader, KillsAWorkerThatIgnoresTermination)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::ScopedEnvironment environment;
    // With SIGTERM ignored, the worker outlasts the 0.1 seconds allowed for it and has to be
    // killed by a signal that no process can ignore.
    environment.set("OVELMERE_FAKE_IGNORE_TERM", "1");
    Harness harness(OVELMERE_FAKE_WORKER_PATH);
    const MetadataReadOutcome outcome = harness.reader.readProperties(writeFile(dir / "photo.hangready"));
    EXPECT_EQ(outcome.kind, Kind::unreadable);
    EXPECT_EQ(outcome.reason, "the metadata reader ran past its time limit on it");
    // An empty list shows that the killed worker was collected. Had it been left as a survivor,
    // admit() would refuse further reads.
    EXPECT_TRUE(harness.admission.survivors().empty());
}

}  // namespace
}  // namespace ovelmere

/*
 * Checks how one chosen file is read, either by its own path or through the folder or file that
 * was chosen. The tests build real files in a temporary folder, send a PathImportInput through
 * readImportInput and compare the kind of the result, and in places the exact log line, with what
 * is expected. The kinds split into metadata, which also covers files skipped as unreadable, and
 * those that bring none: notOpened, photoSetAside, verificationRefused and driveGone. Two small
 * tests at the end cover openingErrorCode and loggedPath alone.
 */
#include "app/scan/pass/ChosenFileRead.h"

#include <fstream>
#include <functional>
#include <future>
#include <system_error>

#include <sys/stat.h>

#include <QThreadPool>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/testing/LongPathFiles.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/testing/PoolHold.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/scan/picks/FileIdentityChecks.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using K = PathImportReadResult::Kind;

// Bundles what readImportInput needs and waits for its task to end, so a test can call it like a
// plain function. The lane and the snapshot notes belong to the object and are shared by the reads
// of one test.
struct Reader : testing::ReaderHarness {
    MetadataSwitch metadataSwitch;
    QThreadPool lane;
    UnreadableFileMemory::FailureSnapshotNotes snapshots;

    PathImportReadResult read(PathImportInput input, bool gateClosed = false,
                              std::function<bool()> isCancelled = {})
    {
        auto gate = std::make_shared<PathImportReaderGate>();
        if (gateClosed)
            gate->close();
        return QCoro::waitFor(readImportInput({reader, metadataSwitch, lane, snapshots}, std::move(input), gate,
                                              std::move(isCancelled)));
    }
};

// Gives each test its own chosen folder with a 64 by 48 still in Trip, a 96 by 64 video, and a
// broken.jpg of 2000 letters x that has an image's name but no image data.
class ChosenFileRead : public testing::FileImportTest {
protected:
    ChosenFileRead()
    {
        fs::create_directories(folder / "Trip");
        ovelmere::testing::writeJpegFixture(folder / "Trip" / "IMG_1.JPG", 64, 48, nullptr);
        ovelmere::testing::writeVideoFixture(folder / "clip.mp4", {.width = 96, .height = 64, .frames = 12});
        std::ofstream(folder / "broken.jpg") << std::string(2000, 'x');
    }

    // Joined as plain text, so odd pieces such as ".." or a double slash reach the reader as
    // written.
    PathImportInput inFolder(const std::string& relative) const
    {
        return {.path = folder.string() + "/" + relative, .basePath = folder.string(), .scope = scope};
    }

    ovelmere::testing::TempDir dir;
    fs::path folder = dir / "Chosen";
    // Members are initialised in their declared order, before the constructor body runs, so the
    // folder is created here first because the scoped pick opens it. A failed open leaves scope
    // null, which is why the tests assert it.
    std::shared_ptr<FileImportScopedPick> scope = (fs::create_directories(folder),
                                                   FileImportScopedPick::open(testing::folderPick(folder)));
    Reader reader;
};

TEST_F(ChosenFileRead, ReadsStillsAndVideosThroughTheChosenFolder)
{
    ASSERT_TRUE(scope);
    const PathImportReadResult still = reader.read(inFolder("Trip/IMG_1.JPG"));
    ASSERT_EQ(still.kind, K::metadata);
    ASSERT_EQ(still.outcome.outcome.kind, ScanRawOutcome::Kind::still);
    EXPECT_EQ(still.outcome.outcome.facts.pixelWidth, 64u);
    EXPECT_EQ(still.outcome.outcome.facts.filePath, folder.string() + "/Trip/IMG_1.JPG");

    const PathImportReadResult video = reader.read(inFolder("clip.mp4"));
    ASSERT_EQ(video.kind, K::metadata);
    ASSERT_EQ(video.outcome.outcome.kind, ScanRawOutcome::Kind::video);
    EXPECT_EQ(video.outcome.outcome.facts.pixelWidth, 96u);

    const PathImportReadResult byPath = reader.read({.path = (folder / "Trip" / "IMG_1.JPG").string()});
    ASSERT_EQ(byPath.kind, K::metadata);
    EXPECT_EQ(byPath.outcome.outcome.kind, ScanRawOutcome::Kind::still);

    // A file that opens but holds no image still comes back as metadata; the failure shows in the
    // inner outcome.
    const PathImportReadResult unreadable = reader.read(inFolder("broken.jpg"));
    ASSERT_EQ(unreadable.kind, K::metadata);
    EXPECT_EQ(unreadable.outcome.outcome.kind, ScanRawOutcome::Kind::skipped);
    EXPECT_EQ(reader.snapshots.takeSnapshots().count(folder.string() + "/broken.jpg"), 1u)
        << "unchanged during the read: remembered";

    EXPECT_EQ(reader.read(inFolder("Trip/IMG_1.JPG"), true).kind, K::notOpened);
    // A cancelled task opens nothing, by its path or through its folder; one cancelled while
    // the file was being opened lets it go unread.
    struct CancelCase {
        const char* what;
        PathImportInput input;
        // Number of the first ask answered with true; later asks are answered with true as well.
        int cancelledFromAsk;
        // How often the reader must have asked in all by the time it gives up.
        int asks;
    };
    // With cancelledFromAsk 2, ask 1 answers false and the opening goes ahead, then ask 2 answers
    // true and the file is dropped unread, so asked ends at 2.
    const CancelCase cancelCases[] = {
        {"by path, cancelled before", {.path = (folder / "Trip" / "IMG_1.JPG").string()}, 1, 1},
        {"by path, cancelled while opening", {.path = (folder / "Trip" / "IMG_1.JPG").string()}, 2, 2},
        {"in the folder, cancelled before", inFolder("Trip/IMG_1.JPG"), 1, 1},
        {"in the folder, cancelled while opening", inFolder("Trip/IMG_1.JPG"), 2, 2},
    };
    for (const CancelCase& c : cancelCases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        const PathImportReadResult cancelled =
            reader.read(c.input, false, [&] { return ++asked >= c.cancelledFromAsk; });
        EXPECT_EQ(cancelled.kind, K::notOpened);
        EXPECT_EQ(cancelled.path, c.input.path);
        EXPECT_EQ(asked, c.asks);
    }
    // Only a third ask would be answered with true; the final count of 2 shows that it never
    // comes.
    int asked = 0;
    EXPECT_EQ(reader.read(inFolder("Trip/IMG_1.JPG"), false, [&] { return ++asked > 2; }).kind, K::metadata)
        << "asked on entry and once the file is open, never after the read";
    EXPECT_EQ(asked, 2);

    // A size and no block on a local disk: a sparse file, said as such, never online-only.
    std::ofstream(folder / "sparse.jpg").close();
    // Growing an empty file to 1 << 30 = 1073741824 bytes writes no data. Whether its blocks stay
    // unallocated depends on the file system, so the checks run only where they do.
    fs::resize_file(folder / "sparse.jpg", 1 << 30);
    if (unallocatedLocalFileSize(folder / "sparse.jpg")) {
        const PathImportReadResult sparse = reader.read(inFolder("sparse.jpg"));
        ASSERT_EQ(sparse.kind, K::metadata);
        ASSERT_EQ(sparse.outcome.outcome.kind, ScanRawOutcome::Kind::skipped);
        EXPECT_EQ(sparse.outcome.outcome.reason, ImportSkipReason::unreadable);
        EXPECT_EQ(sparse.outcome.outcome.detail, "Could not read \"" + folder.string() + "/sparse.jpg\": it is 1073741824 "
                                                 "bytes long but has no blocks allocated on this disk (a sparse file).");
    }
}

TEST_F(ChosenFileRead, AReadStillQueuedWhenTheGateClosesReadsNothing)
{
    ASSERT_TRUE(scope);
    // Read, the broken file would be remembered as unreadable.
    const PathImportInput inputs[] = {{.path = (folder / "broken.jpg").string()}, inFolder("broken.jpg")};
    for (const PathImportInput& input : inputs) {
        SCOPED_TRACE(input.scope ? "in the chosen folder" : "by its path");
        auto gate = std::make_shared<PathImportReaderGate>();
        // Every thread of the queue is occupied first, so the read can only wait in line; without
        // the wait for all threads it might start before the gate closes.
        ovelmere::testing::PoolHold hold(blockingMetadataQueue());
        ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return hold.holdsEveryThread(); }));
        // Uses the held queue and not reader.lane, whose threads are free.
        auto reading = readImportInput(
            {reader.reader, reader.metadataSwitch, blockingMetadataQueue(), reader.snapshots}, input, gate);
        // Closing before releasing matters: in the other order the read could run while the gate
        // is still open.
        gate->close();
        hold.release();
        const PathImportReadResult read = QCoro::waitFor(std::move(reading));
        EXPECT_EQ(read.kind, K::notOpened);
        EXPECT_EQ(read.path, input.path);
        // An empty snapshot list shows that the broken file was never tried, not merely that its
        // result was dropped.
        EXPECT_TRUE(reader.snapshots.takeSnapshots().empty());
    }
}

TEST_F(ChosenFileRead, SaysAPathTooLongToOpenIsTooLongAndNeverOnlineOnly)
{
    ASSERT_TRUE(scope);
    for (const fs::path& source : {folder / "Trip" / "IMG_1.JPG", folder / "clip.mp4"}) {
        // The source is moved and not copied, so each one serves a single round of the outer loop.
        const std::optional<std::string> deep =
            ovelmere::testing::moveBeyondPathLimit(source, folder / "Deep", source.filename().string());
        ASSERT_TRUE(deep);
        const PathImportInput inside = inFolder(deep->substr(folder.string().size() + 1));
        for (const PathImportInput& input : {inside, PathImportInput{.path = *deep}}) {
            SCOPED_TRACE(source.filename().string() + (input.scope ? " in the chosen folder" : " by its path"));
            const PathImportReadResult read = reader.read(input);
            ASSERT_EQ(read.kind, K::metadata);
            ASSERT_EQ(read.outcome.outcome.kind, ScanRawOutcome::Kind::skipped);
            EXPECT_EQ(read.outcome.outcome.reason, ImportSkipReason::unreadable);
            EXPECT_EQ(read.outcome.outcome.detail, "Could not read \"" + *deep + "\": its path is too long to open.");
        }
    }
}

TEST_F(ChosenFileRead, SetsAsideFilesThatCannotBeOpenedInsideTheFolder)
{
    ASSERT_TRUE(scope);
    // This photo exists and is valid, so the cases that point at it are refused for the way their
    // path is made and not for a missing file.
    fs::create_directories(dir / "Elsewhere");
    ovelmere::testing::writeJpegFixture(dir / "Elsewhere" / "x.jpg", 8, 8, nullptr);
    fs::create_directory_symlink(dir / "Elsewhere", folder / "link");
    fs::create_symlink(folder / "loop.jpg", folder / "loop.jpg");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a read that
    // returns also shows that the reader does not hang on it.
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "Trip" / "pipe.jpg").c_str(), 0600), 0);
    std::vector<std::string> logged;
    const platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message.text); });

    const std::string linked = "a symbolic link stands on its path, and none is followed inside a chosen folder";
    struct Case { const char* name; PathImportInput input; std::string why; };
    // The zero byte case gives its length, 13, because a plain literal would end at the zero byte.
    // EINVAL is expected for a malformed path or a missing base folder, ESTALE for a path outside
    // the folder.
    const Case cases[] = {
        {"climbs out", inFolder("Trip/../../Elsewhere/x.jpg"), systemErrorText(EINVAL)},
        {"empty piece", inFolder("Trip//IMG_1.JPG"), systemErrorText(EINVAL)},
        {"zero byte", inFolder(std::string("Trip/IMG\0.JPG", 13)), systemErrorText(EINVAL)},
        {"not below the folder", {.path = (dir / "Elsewhere" / "x.jpg").string(), .basePath = folder.string(),
                                  .scope = scope}, systemErrorText(ESTALE)},
        {"no folder to open it in", {.path = (folder / "Trip" / "IMG_1.JPG").string(), .scope = scope},
         systemErrorText(EINVAL)},
        {"behind a symbolic link", inFolder("link/x.jpg"), linked},
        {"a link round in a loop", inFolder("loop.jpg"), linked},
        {"a FIFO", inFolder("pipe.jpg"), "it is a FIFO, not a photo"},
        {"a FIFO deeper down", inFolder("Trip/pipe.jpg"), "it is a FIFO, not a photo"},
        {"missing", inFolder("Trip/none.jpg"), systemErrorText(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        const PathImportReadResult result = reader.read(c.input);
        EXPECT_EQ(result.kind, K::photoSetAside);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], "File Import could not open " + c.input.path + " inside the chosen folder: " + c.why +
                                 ". It was set aside as unreadable.");
    }
}

TEST_F(ChosenFileRead, RefusesAChosenItemThatIsNoLongerTheOneChosen)
{
    const fs::path photo = dir / "single.jpg";
    ovelmere::testing::writeJpegFixture(photo, 20, 10, nullptr);
    const auto fileScope = FileImportScopedPick::open(testing::filePick(photo));
    ASSERT_TRUE(fileScope);
    const PathImportReadResult read = reader.read({.path = photo.string(), .scope = fileScope});
    ASSERT_EQ(read.kind, K::metadata);
    EXPECT_EQ(read.outcome.outcome.facts.pixelWidth, 20u);

    // Another file with the same name takes its place.
    ovelmere::testing::writeJpegFixture(dir / "other.jpg", 30, 10, nullptr);
    // The new photo is renamed over the old one, which keeps the path but changes the file behind
    // it; writing into the old file could keep its identity.
    fs::rename(dir / "other.jpg", photo);
    std::vector<std::string> logged;
    const platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message.text); });
    const PathImportReadResult replaced = reader.read({.path = photo.string(), .scope = fileScope});
    ASSERT_EQ(replaced.kind, K::verificationRefused);
    EXPECT_EQ(replaced.verification, (FileImportVerificationFailure{.path = photo.string(), .code = ESTALE, .isFolder = false}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "File Import could not confirm the chosen file " + photo.string() + " while reading " +
                             photo.string() + ": " + systemErrorText(ESTALE) + ". It stays open for another try.");

    // The same on a drive that is no longer mounted: the pass waits for the drive.
    FileImportPick onCard = testing::folderPick(folder);
    onCard.volumeRoot = "/media/nobody/GONE-CARD";
    // Opened while the original folder is still in place, so the pick is tied to that folder when
    // the swap below happens.
    const auto cardScope = FileImportScopedPick::open(onCard);
    ASSERT_TRUE(cardScope);
    // An empty folder takes the name of the moved one. This mismatch gives driveGone and not
    // verificationRefused because volumeRoot names a drive that is not mounted.
    fs::rename(folder, dir / "Chosen.moved");
    fs::create_directories(folder);
    logged.clear();
    const PathImportReadResult gone =
        reader.read({.path = folder.string() + "/x.jpg", .basePath = folder.string(), .scope = cardScope});
    EXPECT_EQ(gone.kind, K::driveGone);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("File Import: the drive that holds the chosen folder " + folder.string() +
                                      " could not be found (while reading "));
    EXPECT_TRUE(logged[0].ends_with("). It waits for the drive."));
}

// openingErrorCode takes the number from the exception when its category is one of system errors,
// else the thread's errno, and EIO when errno is 0.
TEST(ChosenFileReadErrors, AnUnexpectedOpeningFailureStandsForItsSystemErrorNumberOrTheThreadsOr5)
{
    struct Case {
        const char* what;
        std::exception_ptr error;
        int errnoBefore;
        int code;
    };
    // The first case sets errno to EBUSY and expects EACCES, so the exception's own number wins. A
    // future_errc carries a number too, but of another category, so errno is used instead.
    const Case cases[] = {
        {"a system error", std::make_exception_ptr(std::system_error(EACCES, std::generic_category())), EBUSY, EACCES},
        {"a file system error", std::make_exception_ptr(fs::filesystem_error("x", std::error_code(ENOENT,
                                                                            std::system_category()))), 0, ENOENT},
        {"another error kind", std::make_exception_ptr(std::system_error(std::make_error_code(std::future_errc::no_state))),
         EBUSY, EBUSY},
        {"no error number", std::make_exception_ptr(std::runtime_error("x")), EMFILE, EMFILE},
        {"nothing to go by", std::make_exception_ptr(std::runtime_error("x")), 0, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set right before the call, because SCOPED_TRACE and other library calls may change
        // errno.
        errno = c.errnoBefore;
        EXPECT_EQ(openingErrorCode(c.error), c.code);
    }
}

TEST_F(ChosenFileRead, LogsLongPathsShortened)
{
    const std::string longPath(3000, 'p');
    // A path of 3000 letters keeps its first 1024 and gains an ellipsis; a short one comes back
    // unchanged.
    EXPECT_EQ(loggedPath(longPath), std::string(1024, 'p') + "…");
    EXPECT_EQ(loggedPath("/short"), "/short");
}

}  // namespace
}  // namespace ovelmere

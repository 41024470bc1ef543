/*
 * Reads small real files through readVideoMetadata and checkVideoPreflight, and checks the outcome
 * together with what was logged. A movie without tracks is still a video, with its track values
 * empty, while files that cannot be opened or demuxed are skipped with a reason. Log lines are
 * captured for the lifetime of a LoggedLines object, so one is created just before each call under
 * test.
 */
#include "app/scan/reading/VideoMetadataRead.h"

#include <cmath>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "app/scan/common/CloudFileClass.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// The caller supplies these facts to the read, so the failing cases can share them whatever size
// their own files have.
const VideoPreflightFacts kPreflight{.fileSize = 136, .creationDate = 1625416205.0, .modificationDate = 1625416205.0};

// The lines the read logs while it runs, with their levels.
struct LoggedLines {
    // Declared before the capture, so it is built first and destroyed last, and the callback
    // always has a vector to write to. The callback holds `this`, so an object of this type must
    // stay where it was created.
    std::vector<platform::LogMessage> messages;
    platform::ScopedLogCapture capture{[this](const platform::LogMessage& message) { messages.push_back(message); }};
};

TEST(VideoMetadataRead, AMovieWithNoTrackIsAVideoWithEveryTrackValueEmpty)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir.path());
    const fs::path movie = dir / "Empty.MOV";
    // The movie is written with 2000 as its length and read back as 2.0 seconds.
    ovelmere::testing::writeTracklessMovie(movie, 2000);

    const ScanRawOutcome outcome = readVideoMetadata(movie.string(), std::nullopt, kPreflight);
    ASSERT_EQ(outcome.kind, ScanRawOutcome::Kind::video);
    const ImageMetadata& record = outcome.facts;
    EXPECT_TRUE(record.isVideo);
    // The name keeps its upper-case extension, while the video kind below is in lower case.
    EXPECT_EQ(record.fileName, "Empty.MOV");
    EXPECT_EQ(record.videoKind, "mov");
    EXPECT_EQ(record.fileSize, 136u);
    // The value is dereferenced on the next line, so a missing duration must stop the test here.
    ASSERT_TRUE(record.durationSeconds);
    EXPECT_NEAR(*record.durationSeconds, 2.0, 1e-6);
    EXPECT_EQ(record.pixelWidth, std::nullopt);
    EXPECT_EQ(record.pixelHeight, std::nullopt);
    EXPECT_EQ(record.frameRate, std::nullopt);
    EXPECT_EQ(record.videoBitrate, std::nullopt);
    EXPECT_EQ(record.videoCodec, std::nullopt);
    EXPECT_EQ(record.rotation, std::nullopt);
    EXPECT_EQ(record.hasAudio, false) << "no audio track is false, not unknown";
    EXPECT_EQ(record.audioCodec, std::nullopt);
    EXPECT_EQ(record.audioChannels, std::nullopt);
    // Values that are empty because there is no track are not substitutions, so no warning would
    // follow from this movie.
    EXPECT_TRUE(outcome.substitutions.empty());
}

// A file the read cannot open or demux is classified: a provider's placeholder behind a
// link is skipped as online-only, anything else as unreadable, with the reason when it
// could not be opened; each failure is one line at the default-visible level.
TEST(VideoMetadataRead, AFailedReadIsLoggedAndClassified)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir.path());
    // An ordinary blocking open of a FIFO waits for a writer, so a read that opened it that way
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    std::ofstream(dir / "junk.mov") << std::string(4096, 'x');
    const fs::path marked = dir / "marked.mov";
    std::ofstream(marked) << std::string(8192, 'm');
    // The placeholder mark sits on the target, not on the link. The read refuses the link itself,
    // yet the reason must come from the file behind it.
    fs::create_symlink(marked, dir / "link.mov");
    // The result is kept instead of skipping at once, so the cases that need no extended attribute
    // run everywhere.
    const bool placeholderMarked = ::setxattr(marked.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) == 0;

    // `opened` tells a file that was opened and then failed to demux from one that never opened;
    // the detail text is checked only for the latter.
    struct Case { const char* name; std::string failure; ImportSkipReason reason; bool opened; };
    std::vector<Case> cases{
        {"gone.mov", "No such file or directory", ImportSkipReason::unreadable, false},
        {"pipe.mov", "it is a FIFO, not a regular file", ImportSkipReason::unreadable, false},
        {"junk.mov", "Invalid data found when processing input", ImportSkipReason::unreadable, true},
    };
    if (placeholderMarked)
        cases.push_back({"link.mov", "it is a symbolic link", ImportSkipReason::onlineOnlyPlaceholder, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        LoggedLines logged;
        const ScanRawOutcome outcome = readVideoMetadata(path, std::nullopt, kPreflight);
        ASSERT_EQ(outcome.kind, ScanRawOutcome::Kind::skipped);
        EXPECT_EQ(outcome.reason, c.reason);
        if (c.reason == ImportSkipReason::unreadable && !c.opened) {
            EXPECT_EQ(outcome.detail, "Could not read \"" + path + "\": " + c.failure + ".");
        }
        // Exactly one line per failure: a second message about the same file would fail here, and
        // a missing one would make the index below invalid.
        ASSERT_EQ(logged.messages.size(), 1u);
        EXPECT_EQ(logged.messages[0].text, "AVFoundation failed to read " + path + ": " + c.failure);
        EXPECT_EQ(logged.messages[0].level, platform::LogLevel::notice);
    }
    // The skip comes last, after the other cases have been checked, and marks that the link case
    // did not run.
    if (!placeholderMarked)
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
}

// A video whose attributes cannot be read is skipped, and the scan's log says so where it is seen.
TEST(VideoMetadataRead, APreflightThatCannotReadTheAttributesSaysSo)
{
    ovelmere::testing::TempDir dir;
    const std::string path = (dir / "gone.mov").string();
    // The capture has to be in place before the call, since lines logged earlier are not seen.
    LoggedLines logged;
    const VideoPreflightOutcome outcome = checkVideoPreflight(path);
    EXPECT_EQ(outcome.kind, VideoPreflightOutcome::Kind::skipUnreadable);
    ASSERT_EQ(logged.messages.size(), 1u);
    EXPECT_EQ(logged.messages[0].text, "Failed to get file attributes for " + path);
    EXPECT_EQ(logged.messages[0].level, platform::LogLevel::notice);
}

}  // namespace
}  // namespace ovelmere

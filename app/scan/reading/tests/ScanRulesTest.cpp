/*
 * Checks the small rules a scan depends on by calling them with chosen inputs: which paths lie in
 * a photo library, whether a path still names an open file, how raw video values become a record,
 * which videos may be read, and which warnings follow. The tests share no state; those that need
 * files build them in a temporary folder of their own. The video record test hands in preflight
 * and video facts directly, so its range rules are exercised without decoding a movie.
 */
#include <cmath>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/scan/common/CloudFileClass.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/scan/picks/FileIdentityChecks.h"
#include "app/scan/reading/OperationLogEvents.h"
#include "app/scan/reading/VideoMetadataRead.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

TEST(PhotosLibraryPaths, FindsTheOutermostLibrary)
{
    struct Case { const char* path; std::optional<std::string> root; };
    // The suffix must end a whole path component and is matched without regard to case, so
    // "photoslibrary" without a dot and "a.photoslibrary.old" do not count. The root comes back as
    // the input spelled it, doubled slash included, and with nested libraries the outer one wins.
    const Case cases[] = {
        {"/Users/a/Pictures/Photos Library.photoslibrary/masters/x.heic", "/Users/a/Pictures/Photos Library.photoslibrary"},
        {"/x/Family.PHOTOSLIBRARY", "/x/Family.PHOTOSLIBRARY"},
        {"/x/photoslibrary/y", std::nullopt},
        {"/x/a.photoslibrary.old/y", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"a.photoslibrary/b", "a.photoslibrary"},
        {"/x//a.photoslibrary/b", "/x//a.photoslibrary"},
        {"/o.photoslibrary/i.photoslibrary/z", "/o.photoslibrary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(photosLibraryRootPath(c.path), c.root);
        // The yes-or-no form must agree with the root lookup on every row, so a new case covers
        // both.
        EXPECT_EQ(pathIsInsidePhotosLibrary(c.path), c.root.has_value());
    }
}

TEST(FileIdentityChecks, TellsTheSameFileFromAReplacementALinkAndAFolder)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir.path());
    const fs::path file = dir / "a.jpg";
    std::ofstream(file) << "first";
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // No value means the path still names the held file; otherwise the answer is an errno value
    // giving the reason.
    EXPECT_EQ(confirmSameFile(held, file.string()), std::nullopt);

    fs::create_symlink(file, dir / "link.jpg");
    // The link leads to the held file and is still refused: the path itself may not be a symbolic
    // link.
    EXPECT_EQ(confirmSameFile(held, (dir / "link.jpg").string()), ELOOP);
    fs::create_directory(dir / "folder");
    EXPECT_EQ(confirmSameFile(held, (dir / "folder").string()), ESTALE);
    // Renaming keeps the first file alive, both under its new name and through the open
    // descriptor. The file written next at the old path therefore cannot reuse its inode number,
    // and the mismatch is certain.
    fs::rename(file, dir / "moved.jpg");
    std::ofstream(file) << "second";
    EXPECT_EQ(confirmSameFile(held, file.string()), ESTALE);
    EXPECT_EQ(confirmSameFile(held, (dir / "missing.jpg").string()), ENOENT);
    ::close(held);

    // Having no drive path, a relative path or an existing root is not evidence that a drive has
    // gone.
    EXPECT_FALSE(isDriveGone(std::string("/")));
    EXPECT_FALSE(isDriveGone(std::nullopt));
    EXPECT_FALSE(isDriveGone(std::string("relative")));
    EXPECT_FALSE(isDriveGone(std::string("/proc")));
    // A trailing slash changes the answer: "/proc" is present, "/proc/" counts as gone.
    EXPECT_TRUE(isDriveGone(std::string("/proc/")));
    EXPECT_TRUE(isDriveGone(std::string("/media/NoSuchCard")));
    EXPECT_EQ(systemErrorText(ENOENT), "system error 2 (No such file or directory)");
}

TEST(VideoRecord, RangeRulesAndSubstitutions)
{
    // The fractions show which way dates are cut: -0.5 must become 0, where rounding down would
    // give -1, and 1625416205.9 must not round up.
    const VideoPreflightFacts preflight{.fileSize = 1234, .creationDate = -0.5, .modificationDate = 1625416205.9};
    // Nearly every value sits on an edge: a zero duration, a half pixel, a negative height, a data
    // rate beyond the signed 64-bit range, a transform that is not a number, and zero audio
    // channels.
    platform::VideoFacts facts{.durationSeconds = 0.0, .hasVideoTrack = true, .naturalWidth = 1919.5,
                               .naturalHeight = -1080.0, .nominalFrameRate = 29.97f, .videoDataRate = 1e19,
                               .transformA = NAN, .transformB = 1, .hasAudioTrack = true, .audioChannels = 0,
                               .audioSampleRate = 48000.9, .audioDataRate = 128000.7};
    const ScanRawOutcome outcome = videoOutcomeFromFacts("/v/Clip.MOV", preflight, facts);
    ASSERT_EQ(outcome.kind, ScanRawOutcome::Kind::video);
    const ImageMetadata& record = outcome.facts;
    EXPECT_EQ(record.fileName, "Clip.MOV");
    EXPECT_EQ(record.fileExtension, "mov");
    EXPECT_EQ(record.videoKind, "mov");
    EXPECT_EQ(record.createdTimestamp, 0) << "truncated toward zero";
    EXPECT_EQ(record.modifiedTimestamp, 1625416205);
    // A duration of zero is kept as unknown, and the substitutions checked below do not mention
    // it.
    EXPECT_EQ(record.durationSeconds, std::nullopt);
    // 1919.5 rounds up to 1920, and the height of -1080 loses its sign.
    EXPECT_EQ(record.pixelWidth, 1920u);
    EXPECT_EQ(record.pixelHeight, 1080u);
    // The frame rate arrives as a float, and widening 29.97f does not give the double 29.97, so
    // the expected value is widened the same way.
    EXPECT_EQ(record.frameRate, double(29.97f));
    // 1e19 is larger than the greatest int64_t, about 9.22e18, so the rate is left empty and
    // flagged.
    EXPECT_EQ(record.videoBitrate, std::nullopt);
    // The unusable transform yields rotation 0 together with the rotation flag, which tells this 0
    // from one that was read.
    EXPECT_EQ(record.rotation, 0);
    EXPECT_EQ(record.audioChannels, std::nullopt);
    EXPECT_EQ(record.audioSampleRate, 48000);
    EXPECT_EQ(record.audioBitrate, 128000);
    EXPECT_EQ(outcome.substitutions.rawValue,
              VideoMetadataSubstitutions::rotation | VideoMetadataSubstitutions::bitrate);

    // Without a video track the rotation stays absent instead of falling back to 0. The channel
    // count, 2147483648, is one past the 32-bit signed maximum and is flagged as a substitution.
    const ScanRawOutcome audioOnly = videoOutcomeFromFacts(
        "/v/a.mov", preflight, platform::VideoFacts{.hasAudioTrack = true, .audioChannels = int64_t(1) << 31});
    EXPECT_EQ(audioOnly.facts.rotation, std::nullopt);
    EXPECT_EQ(audioOnly.facts.hasAudio, true);
    EXPECT_EQ(audioOnly.substitutions.rawValue, VideoMetadataSubstitutions::audioChannels);
    const ScanRawOutcome negativeChannels =
        videoOutcomeFromFacts("/v/b.mov", preflight, platform::VideoFacts{.hasAudioTrack = true, .audioChannels = -2});
    // A negative channel count is dropped like a zero one, without a flag; only the oversized
    // count above raises it.
    EXPECT_EQ(negativeChannels.facts.audioChannels, std::nullopt);
    EXPECT_TRUE(negativeChannels.substitutions.empty());

    EXPECT_EQ(readVideoMetadata("/v/clip.avi", "/elsewhere", preflight).kind, ScanRawOutcome::Kind::skipped);
}

TEST(VideoPreflight, LocalFilesProceedAndOthersAreSkippedWithTheirReason)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir.path());
    const fs::path local = dir / "clip.mov";
    std::ofstream(local) << std::string(4321, 'v');
    // A whole-second time is set explicitly so that the date can be compared exactly as a double.
    const timespec times[2] = {{.tv_sec = 1625416205, .tv_nsec = 0}, {.tv_sec = 1625416205, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
    const VideoPreflightOutcome proceed = checkVideoPreflight(local.string());
    ASSERT_EQ(proceed.kind, VideoPreflightOutcome::Kind::proceed);
    EXPECT_EQ(proceed.facts.fileSize, 4321u);
    EXPECT_EQ(proceed.facts.modificationDate, 1625416205.0);
    // utimensat cannot set a creation time, so the test asks only for a positive one.
    EXPECT_GT(proceed.facts.creationDate, 0);

    const VideoPreflightOutcome gone = checkVideoPreflight((dir / "gone.mov").string());
    EXPECT_EQ(gone.kind, VideoPreflightOutcome::Kind::skipUnreadable);
    EXPECT_EQ(gone.reason, ImportSkipReason::unreadable);

    const fs::path marked = dir / "marked.mov";
    std::ofstream(marked) << std::string(8192, 'm');
    // The skip leaves the test here, after the local and missing files have been checked; only the
    // placeholder check depends on extended attributes.
    if (::setxattr(marked.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    EXPECT_EQ(checkVideoPreflight(marked.string()).kind, VideoPreflightOutcome::Kind::skipPlaceholder);
}

TEST(VideoWarnings, EventsRestrictionsAndTheCap)
{
    const VideoMetadataSubstitutions both{VideoMetadataSubstitutions::rotation | VideoMetadataSubstitutions::audioBitrate};
    const std::vector<OperationLogEvent> events = videoSubstitutionEvents("/v/a.mov", both);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].reasonCode, "video_rotation_unreadable");
    EXPECT_EQ(events[1].reasonCode, "video_audio_bitrate_unreadable");
    EXPECT_TRUE(events[0].readsFileFacts);

    // Both spellings show the same accented name: one code point (C3 A9) against a plain e
    // followed by a combining accent (CC 81). The bytes differ, so the match below must treat
    // canonically equal paths as one.
    const std::string composed = "/v/caf\xC3\xA9.mov";
    const std::string decomposed = "/v/cafe\xCC\x81.mov";
    const std::vector<PendingVideoWarning> pending{{composed, both}, {"/v/b.mov", both}, {"/v/b.mov", both}};
    // Each pending video carries two substitutions. The stored list names two paths and b.mov
    // counts once although it is pending twice, giving 2 + 2 = 4 events.
    EXPECT_EQ(videoSubstitutionWarnings(pending, std::vector<std::string>{decomposed, "/v/b.mov"}).size(), 4u);
    // An empty stored list means nothing was stored, so nothing is reported. An absent list means
    // no restriction, and all three entries report: 3 x 2 = 6.
    EXPECT_EQ(videoSubstitutionWarnings(pending, std::vector<std::string>{}).size(), 0u);
    EXPECT_EQ(videoSubstitutionWarnings(pending, std::nullopt).size(), 6u);
    const std::vector<OperationLogEvent> caveats = prefixedVideoWarningEvents({{composed, both}});
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(caveats[0].message.rfind("If the library stored this video, the following warning applies.\n", 0), 0u);
    EXPECT_FALSE(caveats[0].readsFileFacts);

    VideoSubstitutionWarningCap cap;
    // One event more than the cap: 500 are kept and the last is only counted.
    cap.append(std::vector<OperationLogEvent>(501, events[0]));
    EXPECT_EQ(cap.events.size(), 500u);
    EXPECT_EQ(cap.rowsSuppressed, 1);
    EXPECT_TRUE(videoWarningOverflowEvents(0).empty());
    const std::vector<OperationLogEvent> overflow = videoWarningOverflowEvents(1);
    ASSERT_EQ(overflow.size(), 1u);
    EXPECT_EQ(overflow[0].message, "1 further video metadata warning(s) are not listed individually — only the first "
                                   "500 are, so this log stays readable.");
}

}  // namespace
}  // namespace ovelmere

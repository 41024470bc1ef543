/*
 * Checks the container reader, the value rules and the poster-frame reader. The file-based tests
 * write their input into a temporary directory with the fixture writer, or by hand for broken
 * files, then read it back and compare with what was asked for. The value-rule tests need no files
 * and run literal inputs through the functions. ASSERT is used where later lines depend on the
 * result, such as before an optional is dereferenced, and EXPECT elsewhere.
 */
#include "platform/video/VideoFacts.h"

#include <cmath>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"
#include "platform/video/PosterFrame.h"
#include "platform/video/VideoValueRules.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace ovelmere::platform {
namespace {

using ovelmere::testing::VideoFixture;

TEST(VideoFacts, ReadsTheTrackAndContainerValuesOfMp4AndMov)
{
    ovelmere::testing::TempDir dir;
    // 24 pictures at 24 per second make one second of video, the duration expected below.
    const VideoFixture fixture{.width = 96, .height = 64, .frames = 24, .framesPerSecond = 24, .rotationDegrees = 90,
                               .creationTime = "2021-07-04T18:30:05Z", .location = "+48.8584+002.2945+035.000/",
                               .withAudio = true};
    // Both containers are run because each has its own way of storing tags, and the facts should
    // come out alike.
    for (const char* name : {"clip.mp4", "clip.mov"}) {
        SCOPED_TRACE(name);
        ovelmere::testing::writeVideoFixture(dir / name, fixture);
        const VideoFactsResult result = readVideoFacts(dir / name);
        ASSERT_EQ(result.error, std::nullopt);
        const VideoFacts& facts = result.facts;
        ASSERT_TRUE(facts.durationSeconds);
        // The tolerance leaves room for sound that fills whole AAC frames: 44 frames of 1024
        // samples last about 1.02 seconds.
        EXPECT_NEAR(*facts.durationSeconds, 1.0, 0.1);
        EXPECT_TRUE(facts.hasVideoTrack);
        EXPECT_EQ(facts.naturalWidth, 96.0);
        EXPECT_EQ(facts.naturalHeight, 64.0);
        EXPECT_EQ(facts.nominalFrameRate, 24.0f);
        EXPECT_TRUE(facts.videoDataRate && *facts.videoDataRate > 0);
        // Covers the matrix's whole path: attached to the stream by the writer, stored by the
        // muxer, read back as two transform entries and turned into degrees.
        EXPECT_EQ(videoRotationDegrees(facts.transformA, facts.transformB), 90);
        // "mp4v" has no common name in videoCodecName, so the code itself comes back.
        EXPECT_EQ(facts.videoCodec, "mp4v");
        EXPECT_EQ(facts.colorPrimaries, "bt709");
        EXPECT_EQ(facts.colorMatrix, "bt709");
        EXPECT_TRUE(facts.hasAudioTrack);
        EXPECT_EQ(facts.audioCodec, "aac");
        EXPECT_EQ(facts.audioChannels, 2);
        EXPECT_EQ(facts.audioSampleRate, 44100.0);
        EXPECT_EQ(facts.captureDate, "2021:07:04 18:30:05");
        ASSERT_TRUE(facts.locationText);
        // The place is compared as numbers because a container may store the text with different
        // padding or precision.
        const std::optional<Iso6709Place> place = parseIso6709(*facts.locationText);
        ASSERT_TRUE(place);
        EXPECT_NEAR(place->latitude, 48.8584, 1e-4);
        EXPECT_NEAR(place->longitude, 2.2945, 1e-4);
    }
}

TEST(VideoFacts, AVideoWithoutSoundOrDateHasNoAudioAndNoCaptureDate)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeVideoFixture(dir / "plain.mp4", VideoFixture{});
    const VideoFactsResult result = readVideoFacts(dir / "plain.mp4");
    ASSERT_EQ(result.error, std::nullopt);
    EXPECT_FALSE(result.facts.hasAudioTrack);
    EXPECT_EQ(result.facts.captureDate, std::nullopt);
    // The flag is true although no date exists, which separates "none present" from "not read".
    EXPECT_TRUE(result.facts.captureDateWasRead);
    // No matrix is stored here, so this rests on the transform's default values of 1 and 0.
    EXPECT_EQ(videoRotationDegrees(result.facts.transformA, result.facts.transformB), 0);
}

TEST(VideoFacts, AMovieWithNoTrackIsReadWithItsDurationAndNoTrackValues)
{
    ovelmere::testing::TempDir dir;
    std::filesystem::create_directories(dir.path());
    // The duration is in milliseconds, so 2500 must read back as 2.5 seconds even though no track
    // can supply it.
    ovelmere::testing::writeTracklessMovie(dir / "empty.mov", 2500);
    const VideoFactsResult result = readVideoFacts(dir / "empty.mov");
    ASSERT_EQ(result.error, std::nullopt);
    EXPECT_FALSE(result.facts.hasVideoTrack);
    EXPECT_FALSE(result.facts.hasAudioTrack);
    ASSERT_TRUE(result.facts.durationSeconds);
    EXPECT_NEAR(*result.facts.durationSeconds, 2.5, 1e-6);
    EXPECT_EQ(result.facts.naturalWidth, std::nullopt);
    EXPECT_EQ(result.facts.videoCodec, std::nullopt);
    EXPECT_EQ(result.facts.audioCodec, std::nullopt);
}

TEST(VideoFacts, FilesThatAreNotVideosAreErrorsNotCrashes)
{
    ovelmere::testing::TempDir dir;
    std::filesystem::create_directories(dir.path());
    { std::ofstream(dir / "empty.mp4"); }
    { std::ofstream(dir / "junk.mov") << std::string(4096, 'x'); }
    ovelmere::testing::writeVideoFixture(dir / "whole.mp4", VideoFixture{.frames = 48});
    std::filesystem::copy_file(dir / "whole.mp4", dir / "cut.mp4");
    // 200 bytes keep the start of the file but not the movie box, which the muxer writes at the
    // end, so the container is recognisable yet has no index.
    std::filesystem::resize_file(dir / "cut.mp4", 200);
    for (const char* name : {"empty.mp4", "junk.mov", "cut.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        // Only the presence of an error is checked, since the four files fail at different stages
        // and with different texts.
        EXPECT_TRUE(readVideoFacts(dir / name).error);
    }
}

TEST(VideoFacts, ReadsThroughTheDescriptorOnlyAndRefusesWhatIsNoRegularFile)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeVideoFixture(dir / "clip.mp4", VideoFixture{});
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    // The link points to a good video, so an error can only come from the link itself.
    std::filesystem::create_symlink(dir / "clip.mp4", dir / "link.mp4");

    // Neither waits on the FIFO nor follows the link.
    struct Case { const char* name; const char* error; };
    const Case cases[] = {
        {"pipe.mp4", "The file cannot be opened: it is a FIFO, not a regular file."},
        {"link.mp4", "The file cannot be opened: it is a symbolic link."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readVideoFacts(dir / c.name).error, c.error);
        // The poster reader must refuse the same paths with the same words.
        EXPECT_EQ(readPosterFrame(dir / c.name, 64).error, c.error);
    }

    // Through a caller's descriptor, whose offset stays where it was; the name only hints.
    const int descriptor = ::open((dir / "clip.mp4").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // An offset other than zero reveals both a reader that moves the offset and one that rewinds
    // the file when done.
    ASSERT_EQ(::lseek(descriptor, 5, SEEK_SET), 5);
    const VideoFactsResult read = readVideoFacts(descriptor, "named-anything.mp4");
    EXPECT_EQ(read.error, std::nullopt);
    EXPECT_TRUE(read.facts.hasVideoTrack);
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 5);
    ::close(descriptor);
}

TEST(VideoValueRules, CaptureDateTexts)
{
    struct Case { const char* text; std::optional<std::string> expected; };
    // A fraction and zone are dropped without shifting the clock. A space in place of the "T" is
    // refused, and so is a text of 18 characters.
    const Case cases[] = {
        {"2021-07-04T18:30:05Z", "2021:07:04 18:30:05"},
        {"2021-07-04T18:30:05.250+02:00", "2021:07:04 18:30:05"},
        {"2021-07-04 18:30:05", std::nullopt},
        {"2021-07-04T18:30:0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(exifDateText(c.text), c.expected);
    }
    // The same moment as 18:30:05 at +02:00, this time converted to UTC.
    EXPECT_EQ(exifDateTextUtc(1625416205), "2021:07:04 16:30:05");
}

TEST(VideoValueRules, PlaceTexts)
{
    // Exact comparison works because the padded text and the literal denote the same decimal and
    // so parse to the same double.
    EXPECT_EQ(parseIso6709("+48.8584+002.2945+035.000/"), (Iso6709Place{48.8584, 2.2945, 35.0}));
    EXPECT_EQ(parseIso6709("+48.8584+002.2945/"), (Iso6709Place{48.8584, 2.2945, std::nullopt}));
    EXPECT_EQ(parseIso6709("-33.8688+151.2093"), (Iso6709Place{-33.8688, 151.2093, std::nullopt}));
    // A bad altitude costs only the altitude, while a bad latitude, as in the last case, costs the
    // whole place.
    EXPECT_EQ(parseIso6709("+48.8584+002.2945+abc/"), (Iso6709Place{48.8584, 2.2945, std::nullopt}));
    EXPECT_EQ(parseIso6709("+48.8584/"), std::nullopt);
    EXPECT_EQ(parseIso6709("+4x+002/"), std::nullopt);
}

TEST(VideoValueRules, RotationsAndNames)
{
    struct Case { double a, b; std::optional<int32_t> degrees; };
    // Just under a full turn: it rounds up to four quarters and must come back as 0, not 360.
    const double turn = 359.6 * M_PI / 180;
    // The infinite case matters because atan2 would give a finite angle for it.
    const Case cases[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {std::cos(turn), std::sin(turn), 0},
                          {NAN, 1, std::nullopt}, {1, INFINITY, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << "," << c.b);
        EXPECT_EQ(readableVideoRotation(c.a, c.b), c.degrees);
    }
    EXPECT_EQ(videoRotationDegrees(NAN, 0), 0);

    EXPECT_EQ(videoCodecName(fourCc("apcn")), "prores");
    EXPECT_EQ(videoCodecName(fourCc("hvc1")), "hevc");
    EXPECT_EQ(videoCodecName(fourCc("dvh1")), "hevc");
    // "hev1" is deliberately expected unchanged, unlike "hvc1".
    EXPECT_EQ(videoCodecName(fourCc("hev1")), "hev1");
    EXPECT_EQ(videoCodecName(fourCc("avc1")), "h264");
    EXPECT_EQ(videoCodecName(fourCc("AV01")), "av01");
    EXPECT_EQ(videoCodecName(0), "unknown");
    // The padding space of a three-letter code is trimmed.
    EXPECT_EQ(fourCcText(fourCc("aac ")), "aac");
    EXPECT_EQ(videoKind("m4v"), "mp4");
    EXPECT_EQ(videoKind("mov"), "mov");
    EXPECT_EQ(videoKind("avi"), "avi");
    EXPECT_EQ(videoKind(""), std::nullopt);

    // All zero except byte 17, whose low three bits carry the depth: 0xFA & 7 = 2, plus 8 is 10.
    std::vector<uint8_t> hvcc(23, 0);
    hvcc[17] = 0xFA;  // reserved bits set, luma depth minus 8 = 2
    EXPECT_EQ(videoBitDepth(fourCc("hvc1"), hvcc), 10u);
    EXPECT_EQ(videoBitDepth(fourCc("ap4h"), {}), 12u);
    EXPECT_EQ(videoBitDepth(fourCc("avc1"), {}), std::nullopt);
    // The profile sits in the third byte above its lowest bit: 0x10 >> 1 = 8. The two-byte record
    // after it ends before that byte.
    const std::vector<uint8_t> dvcc{1, 0, 0x10, 0};
    EXPECT_EQ(dolbyVisionProfile(dvcc), 8);
    EXPECT_EQ(dolbyVisionProfile(std::vector<uint8_t>{1, 0}), std::nullopt);
}

}  // namespace
}  // namespace ovelmere::platform

namespace ovelmere::platform {
namespace {

TEST(PosterFrame, TakesAPictureAtATimeAndReportsTheDisplayTurn)
{
    ovelmere::testing::TempDir dir;
    // 48 pictures at the default 24 per second last two seconds, so the one-second mark falls
    // inside the video.
    ovelmere::testing::writeVideoFixture(dir / "turned.mov", ovelmere::testing::VideoFixture{
        .width = 96, .height = 64, .frames = 48, .rotationDegrees = 90});
    const PosterFrameResult second = readPosterFrame(dir / "turned.mov", 1000, 1.0);
    ASSERT_EQ(second.error, std::nullopt);
    EXPECT_EQ(second.frame.width, 96) << "the picture as stored; the caller turns it";
    EXPECT_EQ(second.frame.rotationDegrees, 90);

    // Six pictures last only a quarter of a second, well short of the time requested.
    ovelmere::testing::writeVideoFixture(dir / "short.mp4", ovelmere::testing::VideoFixture{.frames = 6});
    const PosterFrameResult past = readPosterFrame(dir / "short.mp4", 1000, 1.0);
    EXPECT_EQ(past.error, std::nullopt) << "a video shorter than the time gives its last picture";
    EXPECT_EQ(past.frame.rotationDegrees, 0);
}

TEST(PosterFrame, DecodesTheFirstPictureScaledToFit)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeVideoFixture(dir / "clip.mov", ovelmere::testing::VideoFixture{.width = 96, .height = 64});
    // The limit of 1000 is larger than the picture, which must keep its own size and not be
    // enlarged.
    const PosterFrameResult whole = readPosterFrame(dir / "clip.mov", 1000);
    ASSERT_EQ(whole.error, std::nullopt);
    EXPECT_EQ(whole.frame.width, 96);
    EXPECT_EQ(whole.frame.height, 64);
    // Three bytes per pixel with no padding between rows.
    EXPECT_EQ(whole.frame.rgb.size(), 96u * 64u * 3u);
    // Limiting the longer side to 48 halves 96 by 64 to 48 by 32, so the proportions are kept.
    const PosterFrameResult small = readPosterFrame(dir / "clip.mov", 48);
    ASSERT_EQ(small.error, std::nullopt);
    EXPECT_EQ(small.frame.width, 48);
    EXPECT_EQ(small.frame.height, 32);
    // The picture varies across the frame, as encoded.
    EXPECT_NE(whole.frame.rgb[0], whole.frame.rgb[(64 * 96 - 1) * 3]);

    { std::ofstream(dir / "junk.mp4") << std::string(1000, 'j'); }
    // A file that is no video must give an error here as well.
    EXPECT_TRUE(readPosterFrame(dir / "junk.mp4", 100).error);
}

}  // namespace
}  // namespace ovelmere::platform
